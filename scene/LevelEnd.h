#pragma once
// The end of a level, and of a prefab's own tree: one scope for every way they give their
// entities back (a World's Clear, its release, a failed map load's take-back, a prefab's tree
// going). While it is open no World is current (the one that was is current again at its end,
// unless a script made another current), so the "Delete" functions it runs can tell their level
// is ending and what they make joins no World. It notes what is made outside every World and what, outside every
// World, leaves its parent (a "Delete" dropping what it carries). Its end gives back, pass after
// pass, the first reference of each entity it noted that is left with no parent outside every
// World (its "Delete" runs, and may make or let go more); a World's clear walks the World's
// entities in each pass too, so what a "Delete" makes in the World goes as well. A reference a
// script took (AddRef) keeps an entity, and so does a parent that lives on. The scripts run
// between the passes may load, release, clear or re-parent anything: each entry is read afresh,
// and an entity that dies leaves its entry empty (Entity::levelend). Passes stop when one gives
// nothing back. "Delete" functions that go on making entities (one that makes copies of itself)
// meet a bound: MaxPasses passes, or more entities made since the scope opened than MadeFloor
// plus MadePerEntity for each entity the level had to give back when its passes began. Checked
// as each entity is made and before each "Delete" runs, it is met within a pass; from then on
// no "Delete" of the level runs while the scope is open (nor in any scope opened meanwhile;
// one of another World that a script releases meanwhile still runs), so what is left
// is given back without it, and one "Error: " line names the script whose "Delete" made the
// entity that met the bound.
#include <cstddef>
#include <vector>

namespace Corvantis {

class Entity;
class World;

class LevelEnd {
public:
    static constexpr int MaxPasses = 64;
    static constexpr unsigned long long MadeFloor = 1000;
    static constexpr unsigned long long MadePerEntity = 8;

    // Gives back what it notes.
    LevelEnd();
    // A World's Clear (force: each entity deleted) or, from its destructor, its release: each
    // pass walks the World's entities as well.
    LevelEnd(World* world, bool force);
    // A failed load's take-back: the entities of serials from first to the serial the next
    // entity gets are the load's. Dying, one of them lets a child older than the load go as a
    // root, with its first reference: a script put it there.
    explicit LevelEnd(unsigned long long first);
    // Ends the scope as End does.
    ~LevelEnd();
    LevelEnd(const LevelEnd&) = delete;
    LevelEnd& operator=(const LevelEnd&) = delete;

    // An entity given back at the end when it is left with no parent outside every World.
    void Note(Entity* entity);
    // An entity of the load being taken back: given back whatever its World, unless it is under
    // another of them; its children older than the load are let go first.
    void Take(Entity* entity);
    // The passes; what is left that another scope may still give back is handed to the scope
    // under this one.
    void End();

    // A new entity outside every World: noted by the innermost scope.
    static void Loose(Entity* entity);
    // An entity outside every World that left its parent: noted by the innermost scope when it is
    // the ending level's (noted already, made since the scope opened, or let go from under a noted
    // entity: an enemy of a prefab's tree dropping its weapon). One older that the game made and
    // keeps outside every World is the game's, whatever a "Delete" does with it.
    static void LetGo(Entity* entity, const Entity* parent);
    // A noted entity is being destroyed.
    static void Forget(Entity* entity);
    // Whether a dying parent lets this child go without its first reference (the load's window).
    static bool FreesChild(const Entity* parent, const Entity* child);
    // Whether the "Delete" of an entity whose destruction begins is to run: not for the level's
    // entities once a scope's bound is met (this may be the check that meets it).
    static bool RunsDelete(Entity* entity);

    // Open while an entity's "Delete" runs: what is made meanwhile is its script's doing.
    class Deleting {
    public:
        explicit Deleting(Entity* entity);
        ~Deleting();
        Deleting(const Deleting&) = delete;
        Deleting& operator=(const Deleting&) = delete;

    private:
        Entity* previous;
    };

    // Open while an engine part makes entities outside every World that it keeps for itself (a
    // prefab's tree or a model file's as it is read, a projected shadow's camera and model):
    // nothing made or let go meanwhile is noted.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;
    };

private:
    struct Entry {
        Entity* entity;
        bool taken;
    };
    std::vector<Entry> entries;
    World* world = nullptr;  // the World cleared; held while its Clear runs (held)
    bool force = false;
    bool held = false;
    bool ended = false;
    bool window = false;
    bool quiet = false;  // the bound is met: no "Delete" runs
    int pass = 0;        // the pass running; 0 before the passes begin
    unsigned long long budget = 0;
    unsigned long long oldfirst = 0, oldend = 0;
    unsigned long long opened;
    World* previous;  // current when the scope opened; one reference held

    void Add(Entity* entity, bool taken);
    bool Over(int passes) const;
    void Quieten(Entity* maker);
    bool GiveBack(size_t i);
    void Close();
};

}  // namespace Corvantis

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
// nothing back; each entity is given back once, so passes that give back what the level had
// end.
//
// The innermost scope counts every entity made while it is open, wherever it goes (outside
// every World, or into a World a script made current): what an inner level makes is its own,
// never its outer level's. An entity made during the "Delete" of one of generation g in this
// scope is of generation g + 1 (the level's own entities, and those another scope made, are of
// generation 0; so is what is made with no "Delete" running). "Delete" functions that go on
// making entities, generation after generation (copies of copies), meet a bound as an entity is
// made: a generation of MaxGenerations, or more entities of generation 2 and over made by a
// script whose "Delete" made one of the maker's forebears too (Entity::lineage, any number of
// scripts told apart by their paths) than MadeFloor plus MadePerEntity for each entity the level
// had when its passes began and each of generation 1 (a fixed number of pieces for each entity,
// each leaving a fixed number more by a script of its own, never meets it, however many). From
// then on no "Delete" of the level runs while the scope is open (nor in any scope opened
// meanwhile; one of another World that a script releases meanwhile still runs), so what is left
// is given back without it, and one "Error: " line names the script whose "Delete" made the
// entity that met the bound. A tree of one script that comes to an end (asteroids breaking into
// smaller ones) meets the bound too in a level large enough: no count tells it from a runaway
// before its last generation. Passes in which something other
// than a "Delete" made entities (a class's "Cleanup", a finalizer) are bounded too: after
// MaxPasses of them no "Delete" runs, after twice as many the passes stop and what is left is
// kept.
//
// Noting: the Entity constructor notes every entity made outside every World, and
// DetachFromParent every such entity of the level that leaves its parent (one noted already,
// made since the scope opened, or let go from under a noted entity; an older one the game keeps
// outside every World stays the game's). A noted entity names its scope and slot
// (Entity::levelend, levelslot), which its destructor empties, so no script frees what the
// scope reads. Each pass takes what was noted before it began, and passes go on while one gives
// something back. The count of what is made is one inline test in the Entity constructor
// (LevelEnd::Made: counting is null with no scope open or a Pause innermost), so a level ended
// inside another's "Delete" counts its own. An entity's generation is kept with the scope's
// number (Entity::generation, generationscope). What one script's "Delete" functions make from
// one lineage shares one, which Lineage looks up once for each "Delete" that makes something,
// keeping the last script and lineage it met. Once quiet, RunsDelete (asked by
// Entity::BeginDestruction) answers false for the level's entities, and the "Error: " line
// spells the script's path as the disk does (ScriptCalls::ScriptFile). What is left when a
// nested scope ends is handed to the one under it. Engine parts that keep world-less entities
// for themselves (a prefab's or model file's tree as it is read, a projected shadow's camera
// and model) make them under a Pause.
//
// Why the bound stays as it is: a bound that kept the guide's trees running in any level (80
// for each entity of the level: breaking into 4 for four sizes makes 80) would stop 2,000
// enemies copying themselves 10 times at 161,000 copies of copies instead of 177,000 (20 times:
// instead of 337,000), but let a slime that splits in two make 80 for each entity where it
// makes 24 now (8 for it and for each of its 2 of generation 1). The guide says where ordinary
// trees meet it and what a runaway costs.
#include <cstddef>
#include <forward_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvantis {

class Entity;
class World;

// The scripts whose "Delete" made an entity and its forebears in a level end (Entity::lineage):
// their numbers in that scope, sorted. The scope makes each once and keeps it while it is open.
struct ScriptLineage {
    std::vector<unsigned> scripts;
    // Its number among the scope's lineages.
    unsigned index = 0;
    bool Has(unsigned script) const;
};

class LevelEnd {
public:
    static constexpr unsigned MaxGenerations = 64;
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

    // Every new entity: counted by the innermost scope, and noted by it when it is outside
    // every World.
    static void Made(Entity* entity) {
        if (counting) Count(entity);
    }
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
    // The innermost scope; null when none is open or a pause is innermost.
    static LevelEnd* counting;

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
    bool quiet = false;    // the bound is met: no "Delete" runs
    int pass = 0;          // the pass running; 0 before the passes begin
    int makingpasses = 0;  // passes in which something other than a "Delete" made entities
    bool making = false;   // this pass, something other than a "Delete" made entities
    // The entities the level had to give back when the passes began; those made of generation 1,
    // and of generation 2 and over.
    unsigned long long size = 0, firstmade = 0, latermade = 0;
    // The paths of the scripts whose "Delete" made entities here, each numbered in the order met.
    std::unordered_map<std::string, unsigned> scripts;
    // The lineages of what was made here (the empty one, of the level's own entities and other
    // scopes', is shared by every scope), and each one's lineage grown by a script: what one
    // script's "Delete" functions make from one lineage shares one.
    std::forward_list<ScriptLineage> lineages;
    unsigned lineagesmade = 0;
    std::vector<const ScriptLineage*> firsts;
    std::unordered_map<unsigned long long, const ScriptLineage*> grown;
    // The last script looked up and the last lineage grown, as "Delete" functions of one script
    // (an enemy's, its pieces') come one after the other.
    const std::string* lastpath = nullptr;  // a key of scripts
    unsigned lastscript = 0;
    const ScriptLineage* lastfrom = nullptr;
    unsigned lastgrownby = 0;
    const ScriptLineage* lastgrown = nullptr;
    bool lastcopies = false;
    unsigned long long id;  // this scope's own number: an entity's generation names it
    Entity* below;          // the "Delete" running when the scope opened, not the level's
    unsigned long long oldfirst = 0, oldend = 0;
    unsigned long long opened;
    World* previous;  // current when the scope opened; one reference held

    void Add(Entity* entity, bool taken);
    static void Count(Entity* entity);
    // The lineage of what a maker's "Delete" makes (its own grown by its script), and whether
    // its script is in its own lineage already (what it makes are copies of copies).
    const ScriptLineage* Lineage(Entity* maker, bool ours, bool& copies);
    static void Innermost();
    void Quieten(Entity* maker);
    bool GiveBack(size_t i);
    void Close();
};

}  // namespace Corvantis

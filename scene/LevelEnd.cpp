#include "scene/LevelEnd.h"

#include <algorithm>
#include <string>

#include "core/System.h"
#include "scene/Entity.h"
#include "scene/EntityWalk.h"
#include "scene/ScriptCalls.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The scopes open, the innermost last; a pause is a null entry.
std::vector<LevelEnd*> scopes;

// How many open scopes met their bound: while any is open, no "Delete" runs.
int quietscopes = 0;

// The entity whose "Delete" is running, the innermost; null when none is.
Entity* deleting = nullptr;

// The lineage of what it makes, whether what it makes are copies of copies, and the scope they
// are of: looked up once, at the first entity it makes there (0: not yet).
const ScriptLineage* deletinglineage = nullptr;
bool deletingcopies = false;
unsigned long long deletingscope = 0;

// The lineage of the level's own entities, and of those other scopes counted.
const ScriptLineage nolineage;

// The number the next scope opened gets.
unsigned long long scopesopened = 0;

// The window of the load being taken back: entities of serials in [first, end) are its own.
unsigned long long windowfirst = 0, windowend = 0;

// Lets each entity under e that was made before the load go as a root, with its subtree;
// parents first, with a stack of its own (a hierarchy may be thousands deep).
void LetOlderGo(Entity* e, unsigned long long first) {
    struct Pending {
        Entity* child;
        Entity* parent;  // the parent it had when its parent's children were read
    };
    std::vector<Pending> pending;
    auto push = [&](Entity* parent) {
        for (auto it = parent->kids.rbegin(); it != parent->kids.rend(); ++it) pending.push_back({*it, parent});
    };
    push(e);
    while (!pending.empty()) {
        const Pending p = pending.back();
        pending.pop_back();
        if (p.child->parent != p.parent) continue;
        if (p.child->serial < first)
            p.child->SetParent(nullptr, true);
        else
            push(p.child);
    }
}

}  // namespace

LevelEnd* LevelEnd::counting = nullptr;

void LevelEnd::Innermost() { counting = scopes.empty() ? nullptr : scopes.back(); }

LevelEnd::LevelEnd()
    : id(++scopesopened), below(deleting), opened(Entity::NextSerial()), previous(World::GetCurrent()) {
    // The "Delete" functions run with no World current: they can tell their level is ending,
    // and what they make joins no World. The World that was current is held meanwhile (one of
    // them may release it) and is current again at the end.
    if (previous && previous->GetRefCount() > 0)
        previous->AddRef();
    else
        previous = nullptr;
    World::SetCurrent(nullptr);
    scopes.push_back(this);
    counting = this;
}

LevelEnd::LevelEnd(World* world, bool force) : LevelEnd() {
    // A "Delete" may release the World it clears: it is held until the last pass is done.
    // Being released itself, it is not.
    this->world = world;
    this->force = force;
    if (world->GetRefCount() > 0) {
        world->AddRef();
        held = true;
    }
}

LevelEnd::LevelEnd(unsigned long long first) : LevelEnd() {
    window = true;
    oldfirst = windowfirst;
    oldend = windowend;
    windowfirst = first;
    windowend = opened;
}

LevelEnd::~LevelEnd() { End(); }

void LevelEnd::Add(Entity* entity, bool taken) {
    if (entity->levelend == this) {
        entries[entity->levelslot].taken = entries[entity->levelslot].taken || taken;
        return;
    }
    // Noted by another scope (an outer one, or an inner one that ended and handed it on).
    if (entity->levelend) entity->levelend->entries[entity->levelslot].entity = nullptr;
    entity->levelend = this;
    entity->levelslot = entries.size();
    entries.push_back({entity, taken});
}

void LevelEnd::Note(Entity* entity) { Add(entity, false); }

void LevelEnd::Take(Entity* entity) { Add(entity, true); }

void LevelEnd::Count(Entity* entity) {
    LevelEnd* scope = counting;
    if (!entity->world) scope->Note(entity);
    // The "Delete" running when the scope opened (the one that ends this level) is not the
    // level's: what it makes is of generation 0, as is what is made with no "Delete" running.
    Entity* maker = deleting != scope->below ? deleting : nullptr;
    if (!maker) {
        scope->making = scope->making || scope->pass > 0;
        return;
    }
    const bool ours = maker->generationscope == scope->id;
    const unsigned generation = ours ? maker->generation + 1 : 1;
    // The lineage of what it makes holds its makers' scripts: a fixed tree of effects (an
    // enemy's pieces, each piece's sparks) never meets its own script in its lineage, however
    // wide; copies of copies do.
    if (deletingscope != scope->id) {
        deletinglineage = scope->Lineage(maker, ours, deletingcopies);
        deletingscope = scope->id;
    }
    entity->generationscope = scope->id;
    entity->generation = generation;
    entity->lineage = deletinglineage;
    if (generation == 1)
        ++scope->firstmade;
    else if (deletingcopies)
        ++scope->latermade;
    if (scope->pass > 0 && !scope->quiet &&
        (generation >= MaxGenerations ||
         scope->latermade > MadeFloor + MadePerEntity * (scope->size + scope->firstmade)))
        scope->Quieten(maker);
}

bool ScriptLineage::Has(unsigned script) const { return std::binary_search(scripts.begin(), scripts.end(), script); }

const ScriptLineage* LevelEnd::Lineage(Entity* maker, bool ours, bool& copies) {
    // The script file's path names it (its shared record may go and come back elsewhere between
    // generations, when none of its entities is left). Looked up once for each "Delete" that
    // makes something, not for each entity made.
    const std::string* path = maker->component ? ScriptCalls::ScriptPath(maker->component) : nullptr;
    static const std::string none;
    const std::string& key = path ? *path : none;
    if (!lastpath || key != *lastpath) {
        const auto at = scripts.try_emplace(key, static_cast<unsigned>(scripts.size())).first;
        lastpath = &at->first;
        lastscript = at->second;
    }
    const unsigned script = lastscript;
    // The maker's lineage is this scope's when the maker is of a generation here.
    const ScriptLineage* from = ours ? maker->lineage : &nolineage;
    if (from == lastfrom && script == lastgrownby) {
        copies = lastcopies;
        return lastgrown;
    }
    lastfrom = from;
    lastgrownby = script;
    lastcopies = copies = from->Has(script);
    if (copies) return lastgrown = from;
    // Generation 1's lineages, one script each, by the script's number; the others by both numbers.
    const ScriptLineage** at;
    if (from == &nolineage) {
        if (firsts.size() <= script) firsts.resize(script + 1);
        at = &firsts[script];
    } else {
        at = &grown.try_emplace(static_cast<unsigned long long>(from->index) << 32 | script, nullptr).first->second;
    }
    if (!*at) {
        ScriptLineage& next = lineages.emplace_front();
        next.scripts.reserve(from->scripts.size() + 1);
        next.scripts = from->scripts;
        next.scripts.insert(std::upper_bound(next.scripts.begin(), next.scripts.end(), script), script);
        next.index = ++lineagesmade;
        *at = &next;
    }
    return lastgrown = *at;
}

void LevelEnd::LetGo(Entity* entity, const Entity* parent) {
    if (scopes.empty() || !scopes.back()) return;
    LevelEnd* scope = scopes.back();
    bool ending = entity->levelend || entity->serial >= scope->opened;
    for (const Entity* p = parent; p && !ending; p = p->parent) ending = p->levelend != nullptr;
    if (ending) scope->Note(entity);
}

void LevelEnd::Forget(Entity* entity) {
    entity->levelend->entries[entity->levelslot].entity = nullptr;
    entity->levelend = nullptr;
}

bool LevelEnd::FreesChild(const Entity* parent, const Entity* child) {
    return parent->serial >= windowfirst && parent->serial < windowend && child->serial < windowfirst;
}

bool LevelEnd::RunsDelete(Entity* entity) {
    if (!entity->component || !quietscopes) return true;
    // The level's entities go without it: those outside every World, a load's, and those of a
    // World being cleared. One of another World that a script releases meanwhile (the "Delete"
    // that met the bound, a class's "Cleanup") is not the level's.
    if (!entity->world || entity->levelend) return false;
    for (LevelEnd* scope : scopes)
        if (scope && scope->world == entity->world) return false;
    return true;
}

LevelEnd::Deleting::Deleting(Entity* entity) : previous(deleting) {
    deleting = entity;
    deletingscope = 0;
}

LevelEnd::Deleting::~Deleting() {
    // The "Delete" this one ran inside looks its lineage up again if it makes more.
    deleting = previous;
    deletingscope = 0;
}

void LevelEnd::Quieten(Entity* maker) {
    quiet = true;
    ++quietscopes;
    const std::string path = maker && maker->component ? ScriptCalls::ScriptFile(maker->component) : std::string();
    System::Print("Error: " +
                  (!path.empty()
                       ? "The \"Delete\" of \"" + path + "\" went on making entities while its level ended"
                       : std::string("\"Delete\" functions went on making entities while their level ended")) +
                  "; the rest of the level goes without running its \"Delete\" functions.");
}

bool LevelEnd::GiveBack(size_t i) {
    const Entry entry = entries[i];
    Entity* e = entry.entity;
    if (!e || e->dying) return false;
    if (entry.taken) {
        // One under another entity of the load goes with it.
        if (Entity* p = e->parent; p && p->levelend == this && entries[p->levelslot].taken) return false;
        LetOlderGo(e, windowfirst);
    } else if (e->parent || e->world) {
        return false;
    }
    // A reference a script took keeps it; the first one may have been given back already.
    if (!e->TakeFirstReference()) return false;
    e->Release();
    return true;
}

void LevelEnd::End() {
    if (ended) return;
    // The bound grows with what the level has to give back: the World's entities, and each
    // noted entity with what is under it (a prefab's tree; a load's entities are each taken).
    size = world ? world->entities.size() : 0;
    for (const Entry& entry : entries) {
        if (!entry.entity) continue;
        ++size;
        if (!entry.taken)
            ForEachDescendant(entry.entity, [this](Entity*) {
                ++size;
                return true;
            });
    }
    for (pass = 1;; ++pass) {
        // Entries are read afresh: a "Delete" may make, destroy or note more. What is noted
        // during the pass waits for the next one, so that every pass ends.
        const size_t n = entries.size();
        making = false;
        bool gave = world && world->ClearPass(force);
        for (size_t i = 0; i < n; ++i) gave = GiveBack(i) || gave;
        if (!gave) break;
        // The "Delete" functions' own makes meet the bound as they are made; what a class's
        // "Cleanup" or a finalizer makes, pass after pass, meets this one: after MaxPasses such
        // passes no "Delete" runs, after twice as many what is left is kept.
        if (!making) continue;
        ++makingpasses;
        if (!quiet && makingpasses >= MaxPasses) Quieten(nullptr);
        if (makingpasses >= 2 * MaxPasses) break;
    }
    Close();
}

void LevelEnd::Close() {
    ended = true;
    scopes.pop_back();
    Innermost();
    if (quiet) --quietscopes;
    if (window) {
        windowfirst = oldfirst;
        windowend = oldend;
    }
    // What is left (held by a script or under a parent) is the next scope's to
    // give back when it is left with no owner there.
    LevelEnd* outer = scopes.empty() ? nullptr : scopes.back();
    for (const Entry& entry : entries) {
        Entity* e = entry.entity;
        if (!e) continue;
        e->levelend = nullptr;
        if (outer && !e->world) outer->Note(e);
    }
    entries.clear();
    // Unless a script made a World current meanwhile.
    if (!World::GetCurrent()) World::SetCurrent(previous);
    if (previous) previous->Release();
    if (held) world->Release();
}

LevelEnd::Pause::Pause() {
    scopes.push_back(nullptr);
    counting = nullptr;
}

LevelEnd::Pause::~Pause() {
    scopes.pop_back();
    Innermost();
}

}  // namespace Corvantis

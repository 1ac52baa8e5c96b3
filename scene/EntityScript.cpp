// Entity script links: the script instance of an entity (a script component whose instance
// table the entity's script value holds as "script") and the functions the engine calls on
// it by name, with self the instance table.
#include "scene/Entity.h"

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scene/ScriptCalls.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

bool Entity::HasScriptFunction(const std::string& name) { return ScriptCalls::HasFunction(this, name); }

void Entity::SetScriptString(const std::string& field, const std::string& value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

std::string Entity::GetScriptString(const std::string& field) { return ScriptCalls::GetString(this, field); }

void Entity::SetScriptObject(const std::string& field, Object* value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

Object* Entity::GetScriptObject(const std::string& field) { return ScriptCalls::GetObject(this, field); }

void Entity::SetScriptNumber(const std::string& field, float value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

float Entity::GetScriptNumber(const std::string& field) { return ScriptCalls::GetNumber(this, field); }

bool Entity::SetScript(const std::string& path, bool start) {
    // Once destruction has begun ("Delete" has run or is running) the entity takes no script
    // and joins no list.
    if (destructionbegun) return false;
    ReleaseComponent();
    if (!ScriptCalls::Attach(this, path)) return false;
    if (!renderable && (HasScriptFunction("Draw") || HasScriptFunction("DrawEach"))) {
        renderable = 1;
        AddRenderableCount(1);
    }
    // Back on every call list the World pruned it from: the next walks prune it again where
    // the new script has no such function.
    JoinWorldUpdateLists();
    if (start) StartScope::Start(this);
    return true;
}

namespace {

// A list of entities that a destroyed entity leaves (its entries become null), with where
// each stands, so that forgetting one costs as little however long the list.
struct StartList {
    std::vector<Entity*> entries;
    std::unordered_map<const Object*, std::vector<size_t>> where;

    void Add(Entity* entity) {
        where[entity].push_back(entries.size());
        entries.push_back(entity);
    }
    void Forget(const Object* object) {
        auto found = where.find(object);
        if (found == where.end()) return;
        for (size_t slot : found->second) entries[slot] = nullptr;
        where.erase(found);
    }
    // Takes the entry at slot out of the list (the entity may stand in later slots too).
    void Take(size_t slot) {
        auto found = where.find(entries[slot]);
        entries[slot] = nullptr;
        if (found == where.end()) return;
        std::erase(found->second, slot);
        if (found->second.empty()) where.erase(found);
    }
    void Swap(StartList& other) {
        entries.swap(other.entries);
        where.swap(other.where);
    }
};

// The open StartScopes, and the "Start" functions waiting for the outermost to end.
int startdepth = 0;
StartList waitingstarts;
// Per waiting start: asked for with no World current (a prefab file's own tree), and so run
// with none, as it would have run at once.
std::vector<char> waitingworldless;
// Per waiting start: the script a copy gives the entity (empty: it has its script already).
// A copy attaches none while it is under way: a script file's first load runs the file, and
// a finalizer may run there, either of which could free what the copy still works on.
std::vector<std::string> waitingscripts;
// The lists a destroyed entity leaves: the waiting starts, the batch being run and the
// entities the finishing scopes hand out.
std::set<StartList*>& StartLists() {
    static std::set<StartList*> lists{&waitingstarts};
    return lists;
}

void ForgetStart(Object* object) {
    for (StartList* list : StartLists()) list->Forget(object);
}

void* ForgetStartHook() { return reinterpret_cast<void*>(&ForgetStart); }

// Runs the waiting starts. The batch is taken first: what a "Start" copies or loads runs
// its own at its own end.
void RunWaitingStarts() {
    StartList batch;
    std::vector<char> worldless;
    std::vector<std::string> scripts;
    batch.Swap(waitingstarts);
    worldless.swap(waitingworldless);
    scripts.swap(waitingscripts);
    StartLists().insert(&batch);
    // The copies' scripts first, all of them before any "Start" runs (as each copy had its
    // script when it was made); one destroyed meanwhile is passed by.
    for (size_t i = 0; i < batch.entries.size(); ++i)
        if (Entity* e = batch.entries[i]; e && !scripts[i].empty()) e->SetScript(scripts[i], false);
    for (size_t i = 0; i < batch.entries.size(); ++i) {
        Entity* e = batch.entries[i];
        if (!e) continue;
        batch.Take(i);
        e->RemoveHook(DestroyHook, ForgetStartHook());
        World* current = World::GetCurrent();
        if (!worldless[i] || !current) {
            e->CallFunction("Start", nullptr);
            continue;
        }
        World::Hold hold(current);
        World::SetCurrent(nullptr);
        e->CallFunction("Start", nullptr);
        if (!World::GetCurrent()) World::SetCurrent(current);
    }
    StartLists().erase(&batch);
}

}  // namespace

void StartScope::Start(Entity* entity) {
    if (startdepth == 0) {
        entity->CallFunction("Start", nullptr);
        return;
    }
    waitingstarts.Add(entity);
    waitingworldless.push_back(World::GetCurrent() == nullptr);
    waitingscripts.emplace_back();
    entity->AddHook(DestroyHook, ForgetStartHook());
}

void StartScope::Attach(Entity* entity, const std::string& path) {
    if (startdepth == 0) {
        entity->SetScript(path, true);
        return;
    }
    waitingstarts.Add(entity);
    waitingworldless.push_back(World::GetCurrent() == nullptr);
    waitingscripts.push_back(path);
    entity->AddHook(DestroyHook, ForgetStartHook());
}

namespace {

// The depth of the scopes open when the innermost script's load began (0: none, or none open).
int scriptloaddepth = 0;

// What an OwnStarts set aside: the waiting starts and the depths, innermost last. Each list
// stays among the lists a destroyed entity leaves.
struct SetAside {
    StartList starts;
    std::vector<char> worldless;
    std::vector<std::string> scripts;
    int depth;
    int loaddepth;
};
std::vector<std::unique_ptr<SetAside>> setaside;

}  // namespace

StartScope::ScriptLoad::ScriptLoad() : previous(std::exchange(scriptloaddepth, startdepth)) {}

StartScope::ScriptLoad::~ScriptLoad() { scriptloaddepth = previous; }

StartScope::OwnStarts::OwnStarts() {
    if (startdepth == 0 || startdepth != scriptloaddepth) return;
    aside = true;
    auto saved = std::make_unique<SetAside>();
    saved->starts.Swap(waitingstarts);
    saved->worldless.swap(waitingworldless);
    saved->scripts.swap(waitingscripts);
    saved->depth = std::exchange(startdepth, 0);
    saved->loaddepth = std::exchange(scriptloaddepth, 0);
    StartLists().insert(&saved->starts);
    setaside.push_back(std::move(saved));
}

StartScope::OwnStarts::~OwnStarts() {
    if (!aside) return;
    std::unique_ptr<SetAside> saved = std::move(setaside.back());
    setaside.pop_back();
    StartLists().erase(&saved->starts);
    // Every scope the read opened has ended and run what it waited for: nothing waits here.
    // Whatever might still wait keeps its place after what was set aside.
    for (size_t i = 0; i < waitingstarts.entries.size(); ++i) {
        if (Entity* e = waitingstarts.entries[i]) {
            saved->starts.Add(e);
            saved->worldless.push_back(waitingworldless[i]);
            saved->scripts.push_back(waitingscripts[i]);
        }
    }
    waitingstarts.Swap(saved->starts);
    waitingworldless.swap(saved->worldless);
    waitingscripts.swap(saved->scripts);
    startdepth = saved->depth;
    scriptloaddepth = saved->loaddepth;
}

StartScope::StartScope() { ++startdepth; }

StartScope::~StartScope() {
    if (open) Finish(nullptr);
}

Entity* StartScope::Finish(Entity* result) {
    if (!open) return result;
    open = false;
    if (--startdepth > 0) return result;
    if (waitingstarts.entries.empty()) return result;
    StartList handedout;
    if (result) {
        handedout.Add(result);
        result->AddHook(DestroyHook, ForgetStartHook());
    } else {
        handedout.entries.push_back(nullptr);
    }
    StartLists().insert(&handedout);
    RunWaitingStarts();
    StartLists().erase(&handedout);
    if (handedout.entries[0]) handedout.entries[0]->RemoveHook(DestroyHook, ForgetStartHook());
    return handedout.entries[0];
}

bool Entity::CallFunction(const std::string& name, Object* extra) {
    if (!component) return false;
    ScriptValue argument(extra);
    return ScriptCalls::Call(this, name, &argument, extra ? 1 : 0);
}

bool Entity::CallCollisionFunction(const std::string& name, Entity* other, const Vec3& position, const Vec3& normal,
                                   float speed) {
    if (!component) return false;
    const ScriptValue arguments[] = {ScriptValue(other), ScriptValue(position), ScriptValue(normal),
                                     ScriptValue(speed)};
    return ScriptCalls::Call(this, name, arguments, 4);
}

void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

Component* Entity::GetComponent(const std::string&) { return component; }

void Entity::ReleaseComponent() {
    if (!component) return;
    Component* c = component;
    component = nullptr;
    ScriptCalls::Detach(c);
}

std::string Entity::Debug() {
    std::string text = "{0xhexaddress=" + GetAddress(this);
    text += ",position=" + position.Debug() + ",rotation=" + rotation.Debug() + ",scale=" + scale.Debug();
    text += ",mat=" + mat.Debug() + ",localaabb=" + localaabb.Debug() + ",aabb=" + aabb.Debug();
    text += ",recursiveaabb=" + recursiveaabb.Debug();
    text += ",color={0=" + color[0].Debug() + ",1=" + color[1].Debug() + ",2=" + color[2].Debug() + "}";
    text += ",parent=" + GetAddress(parent);
    text += ",kids={";
    int index = 0;
    for (Entity* child : kids) {
        if (index) text += ",";
        text += "[" + std::to_string(index++) + "]=" + GetAddress(child);
    }
    return text + "}}";
}

}  // namespace Corvantis

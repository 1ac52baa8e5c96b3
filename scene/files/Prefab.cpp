#include "scene/files/Prefab.h"

#include <map>
#include <set>
#include <vector>

#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "scene/EntityWalk.h"
#include "scene/Entity.h"
#include "scene/LevelEnd.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The prefab files being read: a file that places itself, directly or through others,
// would be read forever.
std::set<std::string>& Reading() {
    static std::set<std::string> paths;
    return paths;
}

// The prefab of each loaded tree by its root. A script may release a tree's root (one a
// "Start" of the file kept): the prefab is then left without a tree.
std::map<Object*, PrefabBase*>& Roots() {
    static std::map<Object*, PrefabBase*> roots;
    return roots;
}

void RootDestroyed(Object* object) {
    auto found = Roots().find(object);
    if (found == Roots().end()) return;
    found->second->root = nullptr;
    Roots().erase(found);
}

// The cached prefab of the key whose destruction has begun (its last holder let go), or null.
PrefabBase* Dying(Driver* driver, const std::string& key) {
    auto found = driver->assetcache.find(key);
    if (found == driver->assetcache.end() || !found->second || found->second->GetRefCount() > 0) return nullptr;
    return dynamic_cast<PrefabBase*>(found->second);
}

}  // namespace

PrefabBase::~PrefabBase() {
    if (!path.empty()) System::Print("Deleting prefab \"" + LogPath() + "\"");
    Reset();
}

std::string PrefabBase::GetClassName() { return "Prefab"; }

void PrefabBase::Reset() {
    if (!root) return;
    Entity* tree = root;
    root = nullptr;
    Roots().erase(tree);
    // The tree goes as it was read, with no World current, and takes along what its "Delete"
    // functions make and let go of (an enemy's "Delete" dropping its weapon), which nothing
    // else owns, unless a script took a reference to it or put it under an entity of a World.
    LevelEnd end;
    end.Note(tree);
}

Asset* PrefabBase::Copy() { return nullptr; }

void PrefabBase::MarkPrefabSubtree(Entity* entity) {
    entity->fromprefab = 1;
    ForEachDescendant(entity, [](Entity* child) {
        child->fromprefab = 1;
        return true;
    });
}

bool PrefabBase::Reload(int flags) {
    Reset();
    World* previous = World::GetCurrent();
    // The file's scripts (main chunks, "Delete" functions) may release the world.
    World::Hold hold(previous);
    // The line names the file as its storage spells it: the stream the read opened.
    Stream* stream = ReadOwnFile();
    System::Print("Loading prefab \"" + LogPath() + "\"...");
    if (!stream) {
        System::Print("Error: Failed to read file \"" + path + "\".");
        return false;
    }
    Map* map = new Map;
    map->path = path;
    map->stream = stream;
    World::SetCurrent(nullptr);
    bool ok;
    {
        // The tree is the prefab's: none of it is a level's to give back.
        LevelEnd::Pause pause;
        ok = map->Read(flags | Map::LoadQuiet);
    }
    {
        // What the file made beside the kept tree goes: the other top-level entities, and the
        // root too when the read failed, with what their "Delete" functions make or let go of.
        // They may destroy any of the load: the map's lists forget what dies, so the root is
        // read afresh.
        LevelEnd end;
        for (Entity* e : map->loaded)
            if (e && !e->parent && (!ok || e != map->root)) end.Note(e);
    }
    ok = ok && map->root;
    if (ok) {
        root = map->root;
        Roots()[root] = this;
        root->AddHook(DestroyHook, reinterpret_cast<void*>(&RootDestroyed));
        MarkPrefabSubtree(root);
    }
    delete map;
    World::SetCurrent(previous);
    delete stream;
    return ok;
}

long long PrefabBase::CountEntities() const {
    long long count = 0;
    std::vector<Entity*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        Entity* e = pending.back();
        pending.pop_back();
        ++count;
        pending.insert(pending.end(), e->kids.begin(), e->kids.end());
    }
    return count;
}

Entity* PrefabBase::Instance() {
    // A tree whose destruction has begun is copied no more.
    if (!root || root->dying) return nullptr;
    // The copy counts toward what the load under way makes, before it is made.
    if (!Map::Make(CountEntities())) return nullptr;
    // The copy's "Start" functions wait until it holds its reference and names this prefab:
    // one may load this prefab again, or release every other instance of it.
    StartScope starts;
    Entity* instance = root->Instance(true);
    if (!instance) return nullptr;
    AddRef();
    instance->prefab = this;
    return starts.Finish(instance);
}

std::string Prefab::Key(const std::string& path) { return String::Lower(FileSystem::RealPath(path)); }

PrefabBase* Prefab::Cached(const std::string& key) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    return driver ? dynamic_cast<PrefabBase*>(driver->FindAsset(key)) : nullptr;
}

bool Prefab::BeingRead(const std::string& key) { return Reading().count(key) > 0; }

PrefabBase* Prefab::Acquire(const std::string& path, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    std::string real = FileSystem::RealPath(path);
    std::string key = String::Lower(real);
    // Without a graphics driver there is no cache: the prefab is loaded on its own.
    bool managed = driver && !(flags & Asset::Unmanaged);
    if (managed) {
        // A prefab whose destruction has begun is handed out no more, and its file is not read
        // again until it is gone: a fresh copy made by its own tree's "Delete" would run the
        // same "Delete" when it goes, and load again.
        if (Dying(driver, key)) {
            System::Print("Error: Prefab \"" + real + "\" is being deleted.");
            return nullptr;
        }
        if (Asset* cached = driver->FindAsset(key)) {
            if (PrefabBase* prefab = dynamic_cast<PrefabBase*>(cached)) {
                prefab->AddRef();
                return prefab;
            }
            // Another kind of asset under the same path: this one stays out of the cache.
            managed = false;
        }
    }
    if (Reading().count(key)) {
        System::Print("Error: Prefab \"" + real + "\" places itself.");
        return nullptr;
    }
    // Reading the file is work of the load under way.
    if (!Map::Work(1)) return nullptr;
    PrefabBase* prefab = new PrefabBase;
    prefab->driver = driver;
    prefab->path = real;
    Reading().insert(key);
    bool ok;
    {
        // Read for a script's load, the file's own "Start" functions run at the end of the read
        // even while the operation that runs the script waits for its own.
        StartScope::OwnStarts own;
        ok = prefab->Reload(flags);
    }
    Reading().erase(key);
    if (ok || (flags & Asset::CreateNew)) {
        if (managed) {
            driver->assetcache[key] = prefab;
            // A cached prefab without a tree keeps a reference of its own and stays cached:
            // no instance will hold one.
            if (!prefab->root) prefab->AddRef();
        }
        return prefab;
    }
    prefab->path.clear();
    prefab->Release();
    System::Print("Error: Failed to load prefab \"" + real + "\".");
    return nullptr;
}

// The "Start" functions of the file's entities run when its read is done, before any
// instance exists, also when a script runs this load while a load or a copy is under way;
// those of the instance when the copy is (inside a scene file's load or a copy, at the end
// of that operation).
Entity* Prefab::Load(const std::string& path, int flags) {
    StartScope::ScriptLoad scriptload;
    PrefabBase* prefab = Acquire(path, flags);
    if (!prefab) return nullptr;
    // The instance's "Start" may load this prefab again: each load gives back its own
    // reference, whatever the others hold.
    Entity* instance = prefab->Instance();
    prefab->Release();
    return instance;
}

}  // namespace Corvantis

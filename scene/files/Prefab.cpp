#include "scene/files/Prefab.h"

#include <set>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "scene/Entity.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The prefab files being read: a file that places itself, directly or through others,
// would be read forever.
std::set<std::string>& Reading() {
    static std::set<std::string> paths;
    return paths;
}

}  // namespace

PrefabBase::~PrefabBase() {
    if (!path.empty()) System::Print("Deleting prefab \"" + path + "\"");
    Reset();
}

std::string PrefabBase::GetClassName() { return "Prefab"; }

void PrefabBase::Reset() {
    if (!root) return;
    // The tree's root names this prefab without holding a reference.
    root->prefab = nullptr;
    root->Release();
    root = nullptr;
}

Asset* PrefabBase::Copy() { return nullptr; }

void PrefabBase::MarkPrefabSubtree(Entity* entity) {
    entity->fromprefab = 1;
    for (Entity* child : entity->kids) MarkPrefabSubtree(child);
}

bool PrefabBase::Reload(int flags) {
    Reset();
    World* previous = World::GetCurrent();
    System::Print("Loading prefab \"" + path + "\"...");
    Stream* stream = FileSystem::ReadFile(path);
    if (!stream) {
        System::Print("Error: Failed to read file \"" + path + "\".");
        return false;
    }
    Map* map = new Map;
    map->path = path;
    map->stream = stream;
    World::SetCurrent(nullptr);
    bool ok = map->Read(flags | Map::LoadQuiet) && map->root;
    if (ok) {
        root = map->root;
        root->prefab = this;
        MarkPrefabSubtree(root);
    }
    // What the file made beside the kept tree goes: the other top-level entities.
    std::vector<Entity*> strays;
    for (Entity* e : map->loaded)
        if (e && !e->parent && e != root) strays.push_back(e);
    delete map;
    for (Entity* e : strays) e->Release();
    World::SetCurrent(previous);
    delete stream;
    return ok;
}

Entity* PrefabBase::Instance() {
    if (!root) return nullptr;
    Entity* instance = root->Instance(true);
    if (!instance) return nullptr;
    AddRef();
    instance->prefab = this;
    return instance;
}

Entity* Prefab::Load(const std::string& path, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    std::string real = FileSystem::RealPath(path);
    std::string key = String::Lower(real);
    // Without a graphics driver there is no cache: the prefab is loaded on its own.
    bool managed = driver && !(flags & Asset::Unmanaged);
    if (managed) {
        if (Asset* cached = driver->FindAsset(key)) {
            if (PrefabBase* prefab = dynamic_cast<PrefabBase*>(cached)) return prefab->Instance();
            // Another kind of asset under the same path: this one stays out of the cache.
            managed = false;
        }
    }
    if (Reading().count(key)) {
        System::Print("Error: Prefab \"" + real + "\" places itself.");
        return nullptr;
    }
    PrefabBase* prefab = new PrefabBase;
    prefab->driver = driver;
    prefab->path = real;
    Reading().insert(key);
    bool ok = prefab->Reload(flags);
    Reading().erase(key);
    if (ok || (flags & Asset::CreateNew)) {
        if (managed) driver->assetcache[key] = prefab;
        Entity* instance = prefab->Instance();
        // A cached prefab without a tree keeps its creation reference and stays cached.
        if (instance || !managed) {
            int left = prefab->Release();
            if (instance) Debug::Assert(left == 1);
        }
        return instance;
    }
    prefab->path.clear();
    prefab->Release();
    System::Print("Error: Failed to load prefab \"" + real + "\".");
    return nullptr;
}

}  // namespace Corvantis

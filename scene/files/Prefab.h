#pragma once
// Prefabs: a scene file holding one reusable entity tree, read once into a cached
// PrefabBase that keeps the tree outside every world; each Prefab::Load of the path gives
// a new instance of the tree in the current world, holding one reference to the prefab.
#include <string>

#include "files/Asset.h"
#include "scene/files/Map.h"

namespace Corvantis {

class Entity;

class PrefabBase : public Asset {
public:
    // Root of the loaded tree; owned.
    Entity* root = nullptr;

    ~PrefabBase() override;
    std::string GetClassName() override;
    // Reads the scene file at the path with no world current.
    bool Reload(int flags) override;
    // Deletes the tree.
    void Reset() override;
    // Null: prefabs hand out instances instead.
    Asset* Copy() override;
    // A copy of the tree in the current world holding one reference; null without a tree,
    // past the bound of the load under way, or when a "Start" of the copy destroyed it. The
    // copy's "Start" functions run once it holds its reference.
    virtual Entity* Instance();
    // The number of entities in the tree (0 without one).
    long long CountEntities() const;

    // Marks the entity and its descendants as coming from a prefab.
    static void MarkPrefabSubtree(Entity* entity);
};

// The script face of prefab loading.
class Prefab : public Map {
public:
    // An instance of the prefab file (cached in the graphics driver under the lower-cased
    // real path), or null with "Error: Failed to load prefab ...".
    static Entity* Load(const std::string& path, int flags = LoadScripts);
    // The prefab of the path with one reference for the caller: the cached one, or read now
    // (and cached); null with the error line when it cannot be loaded.
    static PrefabBase* Acquire(const std::string& path, int flags);
    // The name a prefab file is known by: its lower-cased real path.
    static std::string Key(const std::string& path);
    // The prefab cached under this key (no reference taken), or null.
    static PrefabBase* Cached(const std::string& key);
    // Whether the file of this key is being read (a prefab placing it places itself).
    static bool BeingRead(const std::string& key);
};

}  // namespace Corvantis

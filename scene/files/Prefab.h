#pragma once
// Prefabs: a scene file holding one reusable entity tree, read once into a cached
// PrefabBase that keeps the tree outside every world; each Prefab::Load of the path gives
// a new instance of the tree in the current world, holding one reference to the prefab.
//
// The tree's root names no prefab, and a script that destroys the root (a "Start" of the file
// kept it) leaves the prefab without a tree (a destroy hook). The tree goes with the prefab
// (Reset), with no World current as when it was read, and takes along what its "Delete"
// functions make and let go of (a scene/LevelEnd.h scope). A prefab whose destruction has begun
// is never handed out: Prefab::Acquire refuses a cached load of its key ("Error: Prefab ... is
// being deleted."), so a "Delete" of its tree starts no fresh copy, whose own tree would do the
// same when it goes. Acquire remembers a prefab that failed to load for the rest of the load,
// and the load holds a reference to each it placed until it ends. Record nesting is counted
// across every scene file being read (prefab files placing each other nest like one file) and
// refused past 256 levels. Copies of a tree (Entity::CopyKids) are made top down, so parenting
// a copy never walks a copied subtree again; a copy walks the tree as it was when it began: a
// target inside the tree takes each copy in front of its own children, and the walk leaves
// those out when it reaches the target; with no target the copies are roots. CopyKids and
// CopyTo keep a StartScope open, so no script runs while they still hold the source, the target
// or the children.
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

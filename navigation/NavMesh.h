#pragma once
// The navigation mesh of a World: a square grid of 32 x 32 tiles over a fixed 1024-unit
// region. This is the grid and its bookkeeping only: tiles are marked and queued for
// rebuilding, but no tile geometry is built yet, so no tile ever has a build thread, no
// path is found and the crowd has no agents.
#include <list>

#include "core/AABB.h"
#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class NavMesh;
class NavPath;
class Thread;
class World;

class NavTile : public Object {
public:
    NavMesh* navmesh = nullptr;
    int x = 0, z = 0;            // place in the grid
    AABB aabb;                   // the tile's extent
    Thread* thread = nullptr;    // the running build, null otherwise
    bool dirty = false;          // queued for rebuilding
    bool empty = true;           // no geometry was ever rasterized into the tile

    // Marks the tile dirty once and queues it on its mesh.
    virtual void Invalidate();
};

class NavMesh : public Object {
public:
    static constexpr int TileCount = 32;  // tiles per side

    float maxslope = 45.0f;
    float agentheight = 0.0f;
    float maxclimb = 0.0f;
    AABB aabb;
    float agentradius = 0.0f;
    NavTile* tiles[TileCount][TileCount] = {};
    int tilespersize = TileCount;
    World* world = nullptr;  // the owner, no reference
    float cellsize = 0.25f;
    std::list<NavTile*> dirtytiles;     // waiting for a build, oldest first
    std::list<NavTile*> buildingtiles;  // builds started, in start order

    ~NavMesh() override;
    std::string GetClassName() override { return "NavMesh"; }

    // The tile scheduler: starts at most one tile build and collects at most one finished
    // build.
    virtual void Update();
    // The crowd step.
    virtual void UpdateAgents(float timestep);
    // Grows the box by twice the agent radius in x and z and invalidates every non-empty
    // tile it meets.
    virtual void Invalidate(const AABB& box);
    virtual bool IsValid() { return true; }
    // Null: no path without built tiles.
    virtual NavPath* FindPath(const Vec3& start, const Vec3& end);

    // The mesh is always 1024 units on each axis around the centre; the sizes are not used.
    static NavMesh* Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                           float centerz, float agentradius, float agentheight, float maxclimb);
};

}  // namespace Corvantis

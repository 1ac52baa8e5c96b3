#pragma once
// The navigation mesh of a World: a square grid of tiles over the World's extent. This is
// the grid and its bookkeeping only: tiles are marked and queued for rebuilding, but no
// tile geometry is built yet, so no tile ever has a build thread.
#include <list>
#include <vector>

#include "core/AABB.h"
#include "core/Object.h"

namespace Corvantis {

class NavMesh;
class Thread;
class World;

class NavTile : public Object {
public:
    NavMesh* navmesh = nullptr;
    int x = 0, z = 0;            // index in the grid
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

    World* world = nullptr;
    AABB aabb;
    float agentradius = 0.0f;
    float agentheight = 0.0f;
    float maxclimb = 0.0f;
    NavTile* tiles[TileCount][TileCount] = {};
    std::list<NavTile*> dirtytiles;  // tiles queued for a build, oldest first

    ~NavMesh() override;
    std::string GetClassName() override { return "NavMesh"; }

    // The number of tiles per side.
    virtual int CountTiles() { return TileCount; }
    // Grows the box by twice the agent radius in x and z and invalidates every non-empty
    // tile it meets.
    virtual void Invalidate(const AABB& box);
    // Starts at most one tile build and collects at most one finished build.
    virtual void Update();
    // False while any tile has a build thread.
    virtual bool IsReady();

    static NavMesh* Create(World* world, float sizex, float sizey, float sizez, float centerx, float centery,
                           float centerz, float agentradius, float agentheight, float maxclimb);
};

}  // namespace Corvantis

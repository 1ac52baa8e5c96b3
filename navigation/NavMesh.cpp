// The navigation mesh: configuration, the tile scheduler, the geometry collection, the
// crowd step and path finding. Tile builds are in NavTile.cpp, agents and paths in
// Agent.cpp.
#include "navigation/NavMesh.h"

#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <cmath>
#include <vector>

#include "core/Debug.h"
#include "core/System.h"
#include "core/Thread.h"
#include "graphics/Surface.h"
#include "core/Shape.h"
#include "scene/Body.h"
#include "scene/Entity.h"
#include "scene/World.h"

namespace Corvantis {

// A Detour built with 64-bit references would lose their upper half in that field, so it must not
// compile.
static_assert(sizeof(dtPolyRef) == sizeof(unsigned int), "Agent::targetpoly holds a 32-bit Detour reference");

namespace {

// Include flags 1, exclude flags 0: the walkable polygons.
dtQueryFilter WalkableFilter() {
    dtQueryFilter filter;
    filter.setIncludeFlags(1);
    filter.setExcludeFlags(0);
    return filter;
}

AABB GrownXZ(const AABB& box, float grow) {
    AABB grown(box.min.x - grow, box.min.y, box.min.z - grow, box.max.x + grow, box.max.y, box.max.z + grow);
    grown.Update();
    return grown;
}

}  // namespace

NavMesh* NavMesh::Create(World* world, float, float, float, float centerx, float centery, float centerz,
                         float agentradius, float agentheight, float maxclimb) {
    NavMesh* mesh = new NavMesh;
    mesh->world = world;
    mesh->agentradius = agentradius;
    mesh->agentheight = agentheight;
    mesh->maxclimb = maxclimb;
    // 0.5 * 32 * 128 * 0.25 = 512, so the region reaches 512 units from the centre along each
    // axis.
    const float half = 0.5f * TileCount * CellsPerTile * mesh->cellsize;
    mesh->aabb = AABB(centerx - half, centery - half, centerz - half, centerx + half, centery + half, centerz + half);
    mesh->aabb.Update();

    mesh->context = new rcContext(false);
    rcConfig& c = *(mesh->config = new rcConfig{});
    c.cs = mesh->cellsize;
    c.ch = mesh->cellsize;
    c.walkableSlopeAngle = mesh->maxslope;
    // Height and radius round up and climb rounds down, so rounding errs on the strict side. With
    // 0.25 cells, height 1.8 gives 8 cells, radius 0.4 gives 2 and climb 0.3 gives 1.
    c.walkableHeight = static_cast<int>(std::ceil(agentheight / c.ch));
    c.walkableClimb = static_cast<int>(std::floor(maxclimb / c.ch));
    c.walkableRadius = static_cast<int>(std::ceil(agentradius / c.cs));
    c.maxEdgeLen = static_cast<int>(12 / c.cs);
    c.maxSimplificationError = 1.3f;
    c.minRegionArea = 8 * 8;
    c.mergeRegionArea = 20 * 20;
    c.maxVertsPerPoly = 6;
    c.tileSize = CellsPerTile;
    // The border lets the erosion by the agent radius see obstacles just outside the tile. A
    // radius of 2 cells gives a border of 3 and a field of 128 + 2 * 3 = 134 cells a side.
    c.borderSize = c.walkableRadius + 1;
    c.width = c.tileSize + 2 * c.borderSize;
    c.height = c.tileSize + 2 * c.borderSize;
    c.detailSampleDist = c.cs * 6;
    c.detailSampleMaxError = c.ch * 1;

    // 1024 / 32 = 32 units. This must equal the tileWidth and tileHeight given to Detour below
    // (128 * 0.25), or the two grids drift apart.
    const float side = 2 * half / TileCount;
    for (int i = 0; i < TileCount; ++i)
        for (int j = 0; j < TileCount; ++j) {
            NavTile* tile = new NavTile;
            tile->navmesh = mesh;
            tile->x = i;
            tile->z = j;
            const float x0 = mesh->aabb.min.x + i * side, z0 = mesh->aabb.min.z + j * side;
            tile->aabb = AABB(x0, mesh->aabb.min.y, z0, x0 + side, mesh->aabb.max.y, z0 + side);
            tile->aabb.Update();
            mesh->tiles[i][j] = tile;
        }

    mesh->navmesh = dtAllocNavMesh();
    if (!mesh->navmesh) Debug::Error("Could not allocate navmesh.");
    dtNavMeshParams params = {};
    params.orig[0] = mesh->aabb.min.x;
    params.orig[1] = mesh->aabb.min.y;
    params.orig[2] = mesh->aabb.min.z;
    params.tileWidth = CellsPerTile * mesh->cellsize;
    params.tileHeight = CellsPerTile * mesh->cellsize;
    // Tile number, polygon number and salt share a 32-bit reference: 1024 tiles take 10 bits, 640
    // polygons round up to 1024 and take 10 more, which leaves 12 for the salt. Detour's init
    // refuses fewer than 10 salt bits, which bounds both limits.
    params.maxTiles = TileCount * TileCount;
    params.maxPolys = 640;
    const dtStatus status = mesh->navmesh->init(&params);
    if (dtStatusFailed(status)) {
        if (status & DT_OUT_OF_MEMORY) System::Print("Error: Out of memory.");
        if (status & DT_INVALID_PARAM) System::Print("Error: Invalid parameter.");
        Debug::Error("Could not init navmesh.");
    }
    mesh->query = dtAllocNavMeshQuery();
    if (!mesh->query || dtStatusFailed(mesh->query->init(mesh->navmesh, 2048)))
        Debug::Error("Could not init Detour navmesh query");

    mesh->crowd = dtAllocCrowd();
    mesh->crowd->init(MaxAgents, agentradius, mesh->navmesh);
    const int divs[4] = {5, 5, 7, 7}, rings[4] = {2, 2, 2, 3}, depth[4] = {1, 2, 3, 3};
    const dtObstacleAvoidanceParams base = *mesh->crowd->getObstacleAvoidanceParams(0);
    for (int i = 0; i < 4; ++i) {
        dtObstacleAvoidanceParams p = base;
        p.velBias = 0.5f;
        p.adaptiveDivs = static_cast<unsigned char>(divs[i]);
        p.adaptiveRings = static_cast<unsigned char>(rings[i]);
        p.adaptiveDepth = static_cast<unsigned char>(depth[i]);
        mesh->crowd->setObstacleAvoidanceParams(i, &p);
    }
    return mesh;
}

NavMesh::~NavMesh() {
    for (auto& row : tiles)
        for (NavTile*& tile : row) {
            delete tile;
            tile = nullptr;
        }
    dirtytiles.clear();
    buildingtiles.clear();
    delete context;
    context = nullptr;
    delete config;
    config = nullptr;
    // Agents and paths belong to others: they are only told that the mesh is gone.
    for (Agent* agent : agents) {
        // Clearing both keeps ~Agent away from the freed crowd and from erasing its link in a list
        // already emptied.
        agent->index = -1;
        agent->navmesh = nullptr;
    }
    agents.clear();
    for (NavPath* path : paths) path->navmesh = nullptr;
    paths.clear();
    dtFreeCrowd(crowd);
    dtFreeNavMesh(navmesh);
    dtFreeNavMeshQuery(query);
    crowd = nullptr;
    navmesh = nullptr;
    query = nullptr;
    world = nullptr;
}

void NavMesh::Invalidate(const AABB& box) {
    // Walkable ground is cut back by the agent radius, so a change close to a border can alter the
    // neighbouring tile too. With radius 0.5 the box grows by 1 unit a side.
    const AABB grown = GrownXZ(box, 2 * agentradius);
    for (auto& row : tiles)
        for (NavTile* tile : row)
            if (!tile->dirty && tile->aabb.IntersectsAABB(grown, 0)) tile->Invalidate();
}

namespace {

// Queues the navigation geometry of the entity and its children on the tile; true when any
// was queued. Every entity that gave geometry, itself or below it, records the tile, so that
// turning a shapeless parent off or moving it rebuilds the tiles of its children.
bool QueueOwnGeometry(Entity* entity, NavTile* tile) {
    if (!entity->body || !entity->body->shape) return false;
    Surface* surface = entity->body->shape->GetSurface();
    if (!surface) return false;
    // Checked here, on the main thread, while the shape's reference holds: the worker never
    // reads a reference count.
    Debug::Assert(surface->GetRefCount() > 0, "Assert failed.");
    surface->AddRef();
    tile->geometry.emplace_front(surface, entity->GetMatrix(true));
    return true;
}

// Parents before their children, each entity recording the tile once its children are done,
// with a stack of its own: a hierarchy may be thousands deep.
bool CollectGeometry(Entity* top, NavTile* tile) {
    if (!top->navigationmode) return false;
    struct Level {
        Entity* entity;
        EntityList::iterator next;
        bool queued;
    };
    std::vector<Level> levels;
    levels.push_back({top, top->kids.begin(), QueueOwnGeometry(top, tile)});
    bool queued = false;
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next != level.entity->kids.end()) {
            // Advance before the push_back below: it may move the vector's storage and leave level
            // dangling, which is also why the loop fetches it afresh.
            Entity* child = *level.next++;
            if (child->navigationmode) {
                const bool own = QueueOwnGeometry(child, tile);
                levels.push_back({child, child->kids.begin(), own});
            }
            continue;
        }
        Entity* entity = level.entity;
        // Read out before pop_back destroys the level. The top entity is popped last, so queued
        // ends as the answer for the whole tree.
        queued = level.queued;
        levels.pop_back();
        if (queued) entity->navtiles.push_back(tile);
        // A shapeless parent of a child with a surface becomes true here and records the tile when
        // its own turn comes.
        if (!levels.empty()) levels.back().queued = levels.back().queued || queued;
    }
    return queued;
}

}  // namespace

void NavMesh::CollectTileGeometry(Entity* entity, Object* extra) {
    CollectGeometry(entity, static_cast<NavTile*>(extra));
}

// Geometry is gathered here on the main thread, then handed to a worker whose end is polled
// without waiting. Both loops leave by break after erasing, since erase invalidates their
// iterator.
void NavMesh::Update() {
    // Start one build.
    for (auto it = dirtytiles.begin(); it != dirtytiles.end(); ++it) {
        NavTile* tile = *it;
        // The previous build still uses this tile's data, so the tile keeps its place in the queue
        // and the next one is tried.
        if (tile->thread) continue;
        dirtytiles.erase(it);
        // Cleared before the build, so a change that comes while the worker runs can queue the
        // tile again.
        tile->dirty = 0;
        tile->queued = 0;
        if (tile->PrepareBuild() && world) {
            // The margin matches the one in Invalidate, so geometry near enough to queue the tile
            // is near enough to be gathered.
            world->ForEachEntityInAABBDo(GrownXZ(tile->aabb, 2 * agentradius), &NavMesh::CollectTileGeometry, tile);
        }
        if (!tile->geometry.empty() && tile->heightfield) {
            tile->thread = Thread::Create(&NavTile::BuildThreadEntry, tile);
            buildingtiles.push_back(tile);
        } else {
            // No geometry, or no Recast objects to build into: the tile becomes empty now.
            tile->ClearBuildData();
            tile->Commit();
        }
        break;
    }

    // Collect one build.
    for (auto it = buildingtiles.begin(); it != buildingtiles.end(); ++it) {
        NavTile* tile = *it;
        if (!tile->thread) {
            Debug::Error("Error: Navtile has no thread");
            buildingtiles.erase(it);
            tile->Commit();
            break;
        }
        // State 0 means the thread has ended. The first finished build in the list is taken, so a
        // slow one at the front holds up none behind it.
        if (tile->thread->GetState() == 0) {
            tile->thread->Release();
            tile->thread = nullptr;
            buildingtiles.erase(it);
            tile->Commit();
            break;
        }
    }
}

void NavMesh::UpdateAgents(float timestep) {
    // Rejoining comes before the step so that an agent back on the mesh can already move in it.
    for (Agent* agent : agents) agent->Rejoin();
    crowd->update(timestep, nullptr);
    for (Agent* agent : agents) {
        // The lines below use the slot unchecked, so agents without one are passed over and keep
        // their position.
        if (agent->index == -1) continue;
        const float* p = crowd->getAgent(agent->index)->npos;
        agent->position = Vec3(p[0], p[1], p[2]);
        if (agent->moving) agent->KeepTarget();
    }
}

// Works in three stages: the polygons nearest both points, a corridor of polygons between them,
// then the corner points of the line pulled tight through that corridor. Failure at any stage
// returns null before a path is made.
NavPath* NavMesh::FindPath(const Vec3& start, const Vec3& end) {
    const dtQueryFilter filter = WalkableFilter();
    const float extents[3] = {2.01f * agentradius, 2.01f * agentheight, 2.01f * agentradius};
    const float s[3] = {start.x, start.y, start.z};
    const float e[3] = {end.x, end.y, end.z};
    dtPolyRef startref = 0, endref = 0;
    if (!dtStatusSucceed(query->findNearestPoly(s, extents, &filter, &startref, nullptr)) || !startref) return nullptr;
    if (!dtStatusSucceed(query->findNearestPoly(e, extents, &filter, &endref, nullptr)) || !endref) return nullptr;

    constexpr int MaxPolys = 256;
    dtPolyRef corridor[MaxPolys];
    int count = 0;
    // findPath also succeeds with a partial corridor, when the goal is out of reach or the search
    // runs out of room. Only a corridor whose last polygon is the goal's is complete.
    if (dtStatusFailed(query->findPath(startref, endref, s, e, &filter, corridor, &count, MaxPolys)) || count == 0 ||
        corridor[count - 1] != endref)
        return nullptr;

    float corners[MaxPolys * 3];
    unsigned char flags[MaxPolys];
    dtPolyRef refs[MaxPolys];
    int n = 0;
    if (dtStatusFailed(query->findStraightPath(s, e, corridor, count, corners, flags, refs, &n, MaxPolys)) || n == 0)
        return nullptr;

    NavPath* path = new NavPath;
    paths.push_front(path);
    path->link = paths.begin();
    path->navmesh = this;
    path->surface = Surface::Create();
    if (path->surface) path->surface->drawmode = Surface::Lines;
    for (int i = 0; i < n; ++i) {
        const Vec3 point(corners[3 * i], corners[3 * i + 1] + 1, corners[3 * i + 2]);
        path->points.push_back(point);
        if (!path->surface) continue;
        // Lines are drawn from vertex pairs, so an inner corner ends one segment and starts the
        // next: 4 corners give 1 + 2 + 2 + 1 = 6 vertices, or 3 segments.
        const int copies = (i == 0 || i == n - 1) ? 1 : 2;
        for (int k = 0; k < copies; ++k) path->surface->AddVertex(point);
    }
    return path;
}

}  // namespace Corvantis

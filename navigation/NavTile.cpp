// One tile of a navigation mesh: Recast objects prepared on the main thread, the Recast
// chain on the tile's worker thread, the Detour tile swapped in on the main thread.
#include <DetourAlloc.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <RecastDebugDraw.h>

#include <algorithm>

#include "core/Debug.h"
#include "core/Math.h"
#include "core/System.h"
#include "core/Thread.h"
#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshDebugger.h"

namespace Corvantis {

namespace {

// The vertex in world space, exactly as Transform::Point(v, matrix, identity) gives it
// (the identity's inverse changes nothing), without the temporary matrices per vertex.
Vec3 WorldPoint(const Mat4& m, const Vec3& v) {
    // Sums in double and rounds to float once per component. With unit axes and t = (10, 0, 0),
    // the point (1, 2, 3) becomes (11, 2, 3).
    float r[3];
    for (int n = 0; n < 3; ++n)
        r[n] = static_cast<float>(static_cast<double>(v.x) * m.i[n] + static_cast<double>(v.y) * m.j[n] +
                                  static_cast<double>(v.z) * m.k[n] + 1.0 * m.t[n]);
    return Vec3(r[0], r[1], r[2]);
}

}  // namespace

static_assert(sizeof(dtTileRef) == sizeof(unsigned int), "the tile reference field holds a 32-bit Detour reference");

NavTile::NavTile() : config(new rcConfig{}), context(new rcContext(false)), debugger(new NavMeshDebugger) {}

NavTile::~NavTile() {
    // The worker reads config, context, geometry and the Recast objects, so it must have finished
    // before any of them is freed.
    if (thread) {
        thread->Wait();
        thread->Release();
        thread = nullptr;
    }
    ClearBuildData();
    delete debugger;
    delete context;
    delete config;
}

void NavTile::Invalidate() {
    // queued keeps the tile on the dirty list at most once, however many changes arrive before it
    // is taken off.
    if (queued) return;
    queued = 1;
    dirty = 1;
    navmesh->dirtytiles.push_back(this);
}

// Frees whatever a build left behind, complete or not, and nulls each pointer so that a second
// call is harmless. It also drops the surface references in geometry. The worker must not be
// running.
void NavTile::ClearBuildData() {
    if (tiledata) {
        dtFree(tiledata);
        tiledata = nullptr;
        tiledatasize = 0;
    }
    if (heightfield) rcFreeHeightField(heightfield);
    if (compactheightfield) rcFreeCompactHeightfield(compactheightfield);
    if (contourset) rcFreeContourSet(contourset);
    if (polymesh) rcFreePolyMesh(polymesh);
    if (detailmesh) rcFreePolyMeshDetail(detailmesh);
    heightfield = nullptr;
    compactheightfield = nullptr;
    contourset = nullptr;
    polymesh = nullptr;
    detailmesh = nullptr;
    for (NavGeom& geom : geometry) geom.surface->Release();
    geometry.clear();
}

const std::vector<Surface*>& NavTile::DebugSurfaces() const { return debugger->surfaces; }

// Copies only the tile's place, bounds and debug colour. Build data, thread and Detour reference
// stay behind, so the copy needs a build of its own before it has a mesh.
NavTile* NavTile::Copy() {
    NavTile* tile = new NavTile;
    tile->navmesh = navmesh;
    tile->x = x;
    tile->z = z;
    tile->aabb = aabb;
    tile->debugger->color = debugger->color;
    return tile;
}

// Must run before geometry is filled, because ClearBuildData empties that list. On false, whatever
// was allocated stays in the fields for the next ClearBuildData.
bool NavTile::PrepareBuild() {
    ClearBuildData();
    *config = *navmesh->config;
    // Widens the build area by the border on x and z only, so that geometry just past the edge
    // shapes this tile too. With a borderSize of 4 cells and a cs of 0.25, each side grows by 1
    // unit.
    const float b = config->borderSize * config->cs;
    config->bmin[0] = aabb.min.x - b;
    config->bmin[1] = aabb.min.y;
    config->bmin[2] = aabb.min.z - b;
    config->bmax[0] = aabb.max.x + b;
    config->bmax[1] = aabb.max.y;
    config->bmax[2] = aabb.max.z + b;
    heightfield = rcAllocHeightfield();
    if (!heightfield) return false;
    if (!rcCreateHeightfield(context, *heightfield, config->width, config->height, config->bmin, config->bmax,
                             config->cs, config->ch))
        return false;
    // These three allocations are not checked here; Build tests each pointer before its first use.
    compactheightfield = rcAllocCompactHeightfield();
    contourset = rcAllocContourSet();
    polymesh = rcAllocPolyMesh();
    detailmesh = rcAllocPolyMeshDetail();
    return true;
}

// Worker thread: reads the surface's index and position memory only.
void NavTile::RasterizeSurface(Surface* surface, const Mat4& matrix) {
    // Triangles are tested against the tile with their boxes padded sideways, so that those near
    // the edge still reach the border cells. An agent radius of 0.5 pads by 1 unit; height is not
    // padded.
    const float grow = 2 * navmesh->agentradius;
    const int count = surface->CountTriangles();
    for (int i = 0; i < count; ++i) {
        Vec3 p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = WorldPoint(matrix, surface->GetVertexPosition(surface->GetTriangleVertex(i, k)));
        AABB box(std::min({p[0].x, p[1].x, p[2].x}) - grow, std::min({p[0].y, p[1].y, p[2].y}),
                 std::min({p[0].z, p[1].z, p[2].z}) - grow, std::max({p[0].x, p[1].x, p[2].x}) + grow,
                 std::max({p[0].y, p[1].y, p[2].y}), std::max({p[0].z, p[1].z, p[2].z}) + grow);
        if (!aabb.IntersectsAABB(box, 0)) continue;
        // Triangle::GetNormal's normal, (V1 - V0) x (V2 - V0): the winding decides.
        const Vec3 n = (p[1] - p[0]).Cross(p[2] - p[0]).Normalize();
        // A level triangle facing up has n.y = 1 and angle 0; one facing down has n.y = -1 and the
        // largest angle. Triangles that are too steep are still rasterized with area 0, so they
        // block space without being walkable.
        const unsigned char area = Math::ACos(n.y) < navmesh->maxslope ? NavMesh::WalkableArea : 0;
        const float v0[3] = {p[0].x, p[0].y, p[0].z};
        const float v1[3] = {p[1].x, p[1].y, p[1].z};
        const float v2[3] = {p[2].x, p[2].y, p[2].z};
        // Recast winds the other way round.
        rcRasterizeTriangle(context, v0, v2, v1, area, *heightfield, 1);
    }
}

// Runs the Recast stages in sequence, each reading the result of the one before. Any early return
// leaves tiledata null, which is how Commit learns that there is no tile to add.
bool NavTile::Build() {
    for (NavGeom& geom : geometry) RasterizeSurface(geom.surface, geom.matrix);
    const rcConfig& c = *config;
    // The filters change span areas in the heightfield, so they must precede the compact
    // heightfield, which takes its areas from there.
    rcFilterLowHangingWalkableObstacles(context, c.walkableClimb, *heightfield);
    rcFilterLedgeSpans(context, c.walkableHeight, c.walkableClimb, *heightfield);
    rcFilterWalkableLowHeightSpans(context, c.walkableHeight, *heightfield);
    if (!compactheightfield ||
        !rcBuildCompactHeightfield(context, c.walkableHeight, c.walkableClimb, *heightfield, *compactheightfield))
        return false;
    // Pulls the walkable area back from walls and edges by the agent's radius, so that a path for
    // the agent's centre keeps its body clear.
    if (!rcErodeWalkableArea(context, c.walkableRadius, *compactheightfield)) return false;
    if (!rcBuildDistanceField(context, *compactheightfield)) return false;
    if (!rcBuildRegions(context, *compactheightfield, c.borderSize, c.minRegionArea, c.mergeRegionArea)) return false;
    if (!contourset || !rcBuildContours(context, *compactheightfield, c.maxSimplificationError, c.maxEdgeLen,
                                        *contourset, RC_CONTOUR_TESS_WALL_EDGES))
        return false;
    // No contours means nothing walkable in this tile.
    if (contourset->nconts == 0) return false;
    if (!polymesh || !rcBuildPolyMesh(context, *contourset, c.maxVertsPerPoly, *polymesh)) return false;
    // Detour's default query filter accepts a polygon only if its flags share a bit with the
    // filter's include flags, so a polygon left at 0 is never used.
    for (int i = 0; i < polymesh->npolys; ++i)
        if (polymesh->areas[i] == NavMesh::WalkableArea) polymesh->flags[i] = 1;
    if (!detailmesh || !rcBuildPolyMeshDetail(context, *polymesh, *compactheightfield, c.detailSampleDist,
                                              c.detailSampleMaxError, *detailmesh))
        return false;

    dtNavMeshCreateParams params = {};
    params.verts = polymesh->verts;
    params.vertCount = polymesh->nverts;
    params.polys = polymesh->polys;
    params.polyFlags = polymesh->flags;
    params.polyAreas = polymesh->areas;
    params.polyCount = polymesh->npolys;
    params.nvp = polymesh->nvp;
    params.detailMeshes = detailmesh->meshes;
    params.detailVerts = detailmesh->verts;
    params.detailVertsCount = detailmesh->nverts;
    params.detailTris = detailmesh->tris;
    params.detailTriCount = detailmesh->ntris;
    // Detour takes these three in world units, unlike the cell counts of the same names in config.
    params.walkableHeight = navmesh->agentheight;
    params.walkableRadius = navmesh->agentradius;
    params.walkableClimb = navmesh->maxclimb;
    params.tileX = x;
    // Detour's second tile coordinate runs along the world's z axis.
    params.tileY = z;
    params.tileLayer = 0;
    // These are the tile's own bounds, without the border that PrepareBuild added for rasterizing.
    params.bmin[0] = aabb.min.x;
    params.bmin[1] = aabb.min.y;
    params.bmin[2] = aabb.min.z;
    params.bmax[0] = aabb.max.x;
    params.bmax[1] = aabb.max.y;
    params.bmax[2] = aabb.max.z;
    params.cs = c.cs;
    params.ch = c.ch;
    params.buildBvTree = true;
    params.userId = 0;
    dtCreateNavMeshData(&params, &tiledata, &tiledatasize);
    return true;
}

// Build's result is dropped here; the outcome reaches the main thread through tiledata.
int NavTile::BuildThreadEntry(void* tile) {
    static_cast<NavTile*>(tile)->Build();
    return 0;
}

// Swaps the finished build in, and must run after the worker has ended. The old tile and its debug
// surfaces go even when the build produced nothing, so an emptied tile disappears from the mesh.
// Returns true only if a new tile was added.
bool NavTile::Commit() {
    for (void* hook : System::GetHooks(NavTileCommittedHook)) reinterpret_cast<void (*)()>(hook)();
    for (NavGeom& geom : geometry) geom.surface->Release();
    geometry.clear();
    debugger->Clear();
    ++navmesh->commits;
    if (tileref) {
        // The data was added with DT_TILE_FREE_DATA, so Detour frees it itself and no pointer
        // needs to come back.
        navmesh->navmesh->removeTile(tileref, nullptr, nullptr);
        tileref = 0;
    }
    if (!tiledata) return false;
    // Must come before polymesh is freed. Non-null tiledata proves that Build got past every
    // stage, so polymesh is set.
    duDebugDrawPolyMesh(debugger, *polymesh);
    rcFreeHeightField(heightfield);
    rcFreeCompactHeightfield(compactheightfield);
    rcFreeContourSet(contourset);
    rcFreePolyMesh(polymesh);
    rcFreePolyMeshDetail(detailmesh);
    heightfield = nullptr;
    compactheightfield = nullptr;
    contourset = nullptr;
    polymesh = nullptr;
    detailmesh = nullptr;
    unsigned char* data = tiledata;
    const int size = tiledatasize;
    // Clearing the field before addTile keeps ClearBuildData from freeing memory that Detour is
    // about to own.
    tiledata = nullptr;
    tiledatasize = 0;
    dtTileRef ref = 0;
    const dtStatus status = navmesh->navmesh->addTile(data, size, DT_TILE_FREE_DATA, 0, &ref);
    if (dtStatusFailed(status)) {
        // A failed addTile does not take the data over, so it is freed here. tileref stays 0, as
        // the old tile is already gone.
        dtFree(data);
        Debug::Error("dtNavMesh::addTile failed");
        return false;
    }
    tileref = ref;
    return true;
}

}  // namespace Corvantis

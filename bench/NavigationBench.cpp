// Navigation costs against the bare libraries.
// (1) One tile (a 32 x 32 floor with 20 boxes) rebuilt through the engine, from
//     NavMesh::Invalidate to the commit (worker thread included), against the same Recast
//     and Detour calls made directly on the same world-space triangles; the debug drawing of
//     the commit is counted apart.
// (2) 500 agents crossing built meshes: one crowd holds 64 agents, so eight worlds of 62-63
//     agents; NavMesh::UpdateAgents on all eight against bare dtCrowd::update on all eight.
// Counts user-space instructions of this thread and the threads it starts (the process's CPU
// time where the counter is unavailable, so that a busy machine's waits do not count) and
// prints the ratios.
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>
#include <RecastDebugDraw.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "core/Math.h"
#include "core/Shape.h"
#include "core/Thread.h"
#include "core/Transform.h"
#include "core/Triangle.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "navigation/NavMeshDebugger.h"
#include "scene/Body.h"
#include "scene/Pivot.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

// This thread and the tile-build threads it starts; CPU time where there is no counter.
class Counter : public InstructionCounter {
public:
    Counter() : InstructionCounter(true, true) {}
};

// The debug material, as if loaded: the display-free driver makes none, and a failed load
// (tried again at every batch) would print inside the measurement.
class PlainMaterial : public Material {
public:
    void Disable() override {}
    Asset* Copy() override { return nullptr; }
};

void GiveMaterial(NavMeshDebugger* debugger) {
    if (!debugger->material) debugger->material = new PlainMaterial;
}

// Runs the scheduler until nothing is queued or building.
void Settle(World* world) {
    world->ProcessChangedEntities();
    NavMesh* mesh = world->navmesh;
    while (!mesh->dirtytiles.empty() || !mesh->buildingtiles.empty()) {
        mesh->Update();
        if (!mesh->buildingtiles.empty() && mesh->buildingtiles.front()->thread)
            mesh->buildingtiles.front()->thread->Wait();
    }
}

Pivot* Solid(Shape* shape, float x, float y, float z) {
    Pivot* p = Pivot::Create();
    p->SetShape(shape);
    shape->Release();
    p->SetPosition(x, y, z, true);
    p->SetNavigationMode(true);
    return p;
}

// The tile at grid (16, 16): x and z in [0, 32]. A 32 x 32 floor with its top at 0 and 20
// boxes of 2 x 2 x 2 on it.
World* TileWorld() {
    World* world = World::Create();
    Solid(Shape::Box(0, 0, 0, 0, 0, 0, 32, 1, 32), 16, -0.5f, 16);
    for (int i = 0; i < 20; ++i)
        Solid(Shape::Box(0, 0, 0, 0, 0, 0, 2, 2, 2), 4.0f + (i % 5) * 6, 1, 4.0f + (i / 5) * 7);
    Settle(world);
    GiveMaterial(world->navmesh->tiles[16][16]->debugger);
    return world;
}

const AABB InTile(4, 0, 4, 28, 1, 28);

// (1) through the engine: invalidation, the start, the worker's build, the collection.
double EngineTile(Counter& counter, World* world) {
    NavMesh* mesh = world->navmesh;
    counter.Start();
    world->UpdateNavigation(InTile);
    mesh->Update();
    mesh->tiles[16][16]->thread->Wait();
    mesh->Update();
    return counter.Stop();
}

// The world-space triangles the tile at (16, 16) collects.
std::vector<float> TileTriangles(World* world) {
    std::vector<float> out;
    struct Gather {
        static void Each(Entity* e, Object* extra) {
            auto* v = reinterpret_cast<std::vector<float>*>(extra);
            if (!e->body || !e->body->shape || !e->body->shape->GetSurface()) return;
            Surface* s = e->body->shape->GetSurface();
            const Mat4 m = e->GetMatrix(true), identity;
            for (int i = 0; i < s->CountTriangles(); ++i)
                for (int k = 0; k < 3; ++k) {
                    const Vec3 p = Transform::Point(s->GetVertexPosition(s->GetTriangleVertex(i, k)), m, identity);
                    v->insert(v->end(), {p.x, p.y, p.z});
                }
        }
    };
    AABB box(-1, -512, -1, 33, 512, 33);
    world->ForEachEntityInAABBDo(box, &Gather::Each, reinterpret_cast<Object*>(&out));
    return out;
}

struct RawTile {
    rcPolyMesh* polymesh = nullptr;
    double cost = 0;
};

// (1) the same Recast chain and Detour swap made directly.
RawTile RawBuild(Counter& counter, const std::vector<float>& tris, const rcConfig& base, dtNavMesh* navmesh,
                 dtTileRef& ref, bool keep) {
    counter.Start();
    rcContext context(false);
    rcConfig c = base;
    const float b = c.borderSize * c.cs;
    c.bmin[0] = 0 - b, c.bmin[1] = -512, c.bmin[2] = 0 - b;
    c.bmax[0] = 32 + b, c.bmax[1] = 512, c.bmax[2] = 32 + b;
    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(&context, *hf, c.width, c.height, c.bmin, c.bmax, c.cs, c.ch);
    for (size_t i = 0; i + 9 <= tris.size(); i += 9) {
        const float* p = &tris[i];
        Triangle t(Vec3(p[0], p[1], p[2]), Vec3(p[3], p[4], p[5]), Vec3(p[6], p[7], p[8]));
        t.Update();
        const unsigned char area = Math::ACos(t.GetNormal().y) < 45 ? RC_WALKABLE_AREA : 0;
        rcRasterizeTriangle(&context, p, p + 6, p + 3, area, *hf, 1);
    }
    rcFilterLowHangingWalkableObstacles(&context, c.walkableClimb, *hf);
    rcFilterLedgeSpans(&context, c.walkableHeight, c.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&context, c.walkableHeight, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&context, c.walkableHeight, c.walkableClimb, *hf, *chf);
    rcErodeWalkableArea(&context, c.walkableRadius, *chf);
    rcBuildDistanceField(&context, *chf);
    rcBuildRegions(&context, *chf, c.borderSize, c.minRegionArea, c.mergeRegionArea);
    rcContourSet* cset = rcAllocContourSet();
    rcBuildContours(&context, *chf, c.maxSimplificationError, c.maxEdgeLen, *cset, RC_CONTOUR_TESS_WALL_EDGES);
    rcPolyMesh* pm = rcAllocPolyMesh();
    rcBuildPolyMesh(&context, *cset, c.maxVertsPerPoly, *pm);
    for (int i = 0; i < pm->npolys; ++i)
        if (pm->areas[i] == RC_WALKABLE_AREA) pm->flags[i] = 1;
    rcPolyMeshDetail* dm = rcAllocPolyMeshDetail();
    rcBuildPolyMeshDetail(&context, *pm, *chf, c.detailSampleDist, c.detailSampleMaxError, *dm);
    dtNavMeshCreateParams params = {};
    params.verts = pm->verts, params.vertCount = pm->nverts, params.polys = pm->polys;
    params.polyFlags = pm->flags, params.polyAreas = pm->areas, params.polyCount = pm->npolys, params.nvp = pm->nvp;
    params.detailMeshes = dm->meshes, params.detailVerts = dm->verts, params.detailVertsCount = dm->nverts;
    params.detailTris = dm->tris, params.detailTriCount = dm->ntris;
    params.walkableHeight = 1.8f, params.walkableRadius = 0.5f, params.walkableClimb = 0.5f;
    params.tileX = 16, params.tileY = 16;
    params.bmin[0] = 0, params.bmin[1] = -512, params.bmin[2] = 0;
    params.bmax[0] = 32, params.bmax[1] = 512, params.bmax[2] = 32;
    params.cs = c.cs, params.ch = c.ch, params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    dtCreateNavMeshData(&params, &data, &size);
    if (ref) navmesh->removeTile(ref, nullptr, nullptr);
    navmesh->addTile(data, size, DT_TILE_FREE_DATA, 0, &ref);
    rcFreeHeightField(hf);
    rcFreeCompactHeightfield(chf);
    rcFreeContourSet(cset);
    rcFreePolyMeshDetail(dm);
    RawTile result;
    if (keep)
        result.polymesh = pm;
    else
        rcFreePolyMesh(pm);
    result.cost = counter.Stop();
    return result;
}

void TileComparison() {
    CorvantisTest::TestGraphicsDriver graphics;
    Counter counter;
    World* world = TileWorld();
    const std::vector<float> tris = TileTriangles(world);
    dtNavMesh* navmesh = dtAllocNavMesh();
    navmesh->init(world->navmesh->navmesh->getParams());
    dtTileRef ref = 0;
    double engine = 1e300, raw = 1e300, drawing = 1e300;
    for (int i = 0; i < 5; ++i) {
        engine = std::min(engine, EngineTile(counter, world));
        RawTile r = RawBuild(counter, tris, *world->navmesh->config, navmesh, ref, true);
        raw = std::min(raw, r.cost);
        NavMeshDebugger debugger;
        GiveMaterial(&debugger);
        counter.Start();
        duDebugDrawPolyMesh(&debugger, *r.polymesh);
        debugger.Clear();
        drawing = std::min(drawing, counter.Stop());
        rcFreePolyMesh(r.polymesh);
    }
    std::printf("tile build: %zu triangles, %d polygons\n", tris.size() / 9,
                world->navmesh->navmesh->getTileAt(16, 16, 0)->header->polyCount);
    std::printf("tile build: engine %.0f %s, raw Recast and Detour %.0f, ratio %.3f\n", engine, counter.Unit(), raw,
                engine / raw);
    std::printf("tile build: debug drawing %.0f %s (%.1f%% of the engine's); engine without it %.0f, ratio %.3f\n",
                drawing, counter.Unit(), 100 * drawing / engine, engine - drawing, (engine - drawing) / raw);
    dtFreeNavMesh(navmesh);
    world->Release();
}

// (2) eight worlds, each a 60 x 60 floor around (16, 0, 16) with its agents on a grid, each
// sent to the mirrored point.
const int AgentCount = 500;
const int WorldCount = 8;
const int CrowdSteps = 120;

struct Crowds {
    std::vector<World*> worlds;
    std::vector<Agent*> agents;
    Crowds() {
        for (int w = 0; w < WorldCount; ++w) {
            World* world = World::Create();
            Solid(Shape::Box(0, 0, 0, 0, 0, 0, 60, 1, 60), 16, -0.5f, 16);
            Settle(world);
            worlds.push_back(world);
            const int count = AgentCount / WorldCount + (w < AgentCount % WorldCount ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                const float x = -10 + (i % 8) * 3.5f, z = -10 + (i / 8) * 3.5f;
                Agent* a = new Agent(world->navmesh, Vec3(x, 0, z));
                a->GoToPoint(32 - x, 0, 32 - z);
                agents.push_back(a);
            }
        }
    }
    ~Crowds() {
        for (Agent* a : agents) delete a;
        for (World* w : worlds) w->Release();
    }
};

double CrowdRun(Counter& counter, bool engine) {
    Crowds crowds;
    double total = 0;
    for (int s = 0; s < CrowdSteps; ++s)
        for (World* w : crowds.worlds) {
            counter.Start();
            if (engine)
                w->navmesh->UpdateAgents(1.0f / 60);
            else
                w->navmesh->crowd->update(1.0f / 60, nullptr);
            total += counter.Stop();
        }
    return total / (CrowdSteps * WorldCount);
}

void CrowdComparison() {
    CorvantisTest::TestGraphicsDriver graphics;
    Counter counter;
    double engine = 1e300, raw = 1e300;
    for (int i = 0; i < 3; ++i) {
        engine = std::min(engine, CrowdRun(counter, true));
        raw = std::min(raw, CrowdRun(counter, false));
    }
    std::printf(
        "crowd update (%d agents in %d worlds): engine %.0f %s per crowd update, bare dtCrowd::update %.0f, "
        "ratio %.3f\n",
        AgentCount, WorldCount, engine, counter.Unit(), raw, engine / raw);
}

void BM_EngineTileBuild(benchmark::State& state) {
    CorvantisTest::TestGraphicsDriver graphics;
    Counter counter;
    World* world = TileWorld();
    for (auto _ : state) state.counters["per_tile"] = EngineTile(counter, world);
    world->Release();
}
BENCHMARK(BM_EngineTileBuild)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_EngineCrowdUpdate(benchmark::State& state) {
    CorvantisTest::TestGraphicsDriver graphics;
    Counter counter;
    for (auto _ : state) state.counters["per_update"] = CrowdRun(counter, true);
}
BENCHMARK(BM_EngineCrowdUpdate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    TileComparison();
    CrowdComparison();
    return 0;
}

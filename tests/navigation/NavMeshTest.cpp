// The navigation mesh: its configuration, the tile queue and scheduler, the geometry the
// tiles collect, built tiles in the Detour mesh and path finding.
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>
#include <RecastDebugDraw.h>

#include <cstring>

#include "core/Driver.h"
#include "core/GraphicsDriver.h"
#include "core/System.h"
#include "core/Thread.h"
#include "graphics/Material.h"
#include "tests/support/TestSupport.h"
#include "navigation/NavMeshDebugger.h"
#include "tests/navigation/NavTestSupport.h"

using namespace NavTest;

namespace {

// A box inside the tile at (16, 16) only. (A pivot's own box is a sphere's around its
// shape, larger than the floor.)
const AABB InTile(4, 0, 4, 28, 1, 28);

// The expected numbers follow from cells of 0.25: a tile of 32 units spans 128 cells, and a border
// of 3 cells on both sides makes 128 + 2 * 3 = 134. An agent height of 1.8 is 7.2 cells, rounded
// up to 8, so a passage is never taken for higher than it is. Radius and climb of 0.5 give 2 cells
// each.
TEST_F(NavWorld, ConfigurationFollowsTheAgentAndSizesChangeNothing) {
    const rcConfig& c = *mesh->config;
    EXPECT_EQ(c.walkableHeight, 8);
    EXPECT_EQ(c.walkableClimb, 2);
    EXPECT_EQ(c.walkableRadius, 2);
    EXPECT_EQ(c.borderSize, 3);
    EXPECT_EQ(c.width, 134);
    EXPECT_EQ(c.height, 134);
    EXPECT_EQ(c.tileSize, 128);
    EXPECT_EQ(c.maxEdgeLen, 48);
    EXPECT_EQ(c.minRegionArea, 64);
    EXPECT_EQ(c.mergeRegionArea, 400);
    EXPECT_EQ(c.maxVertsPerPoly, 6);
    EXPECT_FLOAT_EQ(c.detailSampleDist, 1.5f);
    EXPECT_FLOAT_EQ(c.detailSampleMaxError, 0.25f);
    EXPECT_FLOAT_EQ(c.maxSimplificationError, 1.3f);
    EXPECT_FLOAT_EQ(c.walkableSlopeAngle, 45);
    // The grid starts at -512 on both axes and advances by 32, so index 16 begins at -512 + 16 *
    // 32 = 0 and index 15 ends there.
    EXPECT_EQ(mesh->tiles[0][0]->aabb.min.x, -512);
    EXPECT_EQ(mesh->tiles[16][15]->aabb.min.x, 0);
    EXPECT_EQ(mesh->tiles[16][15]->aabb.max.z, 0);

    // The sizes 10, 20, 30 differ from the fixture's mesh while the agent's values are those
    // expected above, so equal configurations, bounds and tiles show that the sizes have no
    // effect.
    NavMesh* other = NavMesh::Create(world, 10, 20, 30, 0, 0, 0, 0.5f, 1.8f, 0.5f);
    // Comparing bytes is sound here because rcConfig holds nothing but four-byte ints and floats
    // and so has no padding; the same goes for dtNavMeshParams below.
    EXPECT_EQ(std::memcmp(other->config, mesh->config, sizeof(rcConfig)), 0);
    EXPECT_EQ(other->aabb.ToString(), mesh->aabb.ToString());
    for (int x = 0; x < NavMesh::TileCount; ++x)
        for (int z = 0; z < NavMesh::TileCount; ++z)
            ASSERT_EQ(other->tiles[x][z]->aabb.ToString(), mesh->tiles[x][z]->aabb.ToString());
    const dtNavMeshParams* a = other->navmesh->getParams();
    const dtNavMeshParams* b = mesh->navmesh->getParams();
    EXPECT_EQ(std::memcmp(a, b, sizeof(dtNavMeshParams)), 0);
    EXPECT_EQ(a->maxTiles, 1024);
    EXPECT_EQ(a->maxPolys, 640);
    other->Release();
}

// The mesh ends at 512, so the first box misses it altogether. A tile's flags and its place in
// dirtytiles have to agree: a tile that is already dirty is not added a second time, which keeps
// the list at 1024 entries at most here, however often the whole mesh is invalidated.
TEST_F(NavWorld, InvalidationQueuesEachTouchedTileOnceAndUpdateStartsOne) {
    mesh->Invalidate(AABB(600, 0, 600, 700, 1, 700));
    EXPECT_TRUE(mesh->dirtytiles.empty()) << "a box beside the mesh";

    // Geometry centred on the origin touches four tiles, a box at (16, y, 16) one.
    mesh->Invalidate(AABB(-1, 0, -1, 1, 1, 1));
    EXPECT_EQ(mesh->dirtytiles.size(), 4u);
    mesh->Invalidate(AABB(2, 0, 2, 30, 1, 30));
    EXPECT_EQ(mesh->dirtytiles.size(), 4u) << "the tile at (16, 16) was dirty already";
    // Emptying the list by hand leaves the tiles' own flags set, so both are reset together;
    // otherwise the next Invalidate would meet tiles that count as dirty but stand in no list.
    mesh->dirtytiles.clear();
    for (auto& row : mesh->tiles)
        for (NavTile* tile : row) tile->dirty = tile->queued = 0;
    mesh->Invalidate(AABB(2, 0, 2, 30, 1, 30));
    ASSERT_EQ(mesh->dirtytiles.size(), 1u);
    EXPECT_EQ(mesh->dirtytiles.front(), mesh->tiles[16][16]);
    mesh->Update();
    EXPECT_TRUE(mesh->dirtytiles.empty());

    mesh->Invalidate(mesh->aabb);
    EXPECT_EQ(mesh->dirtytiles.size(), 1024u);
    EXPECT_EQ(mesh->dirtytiles.front(), mesh->tiles[0][0]);
    mesh->Invalidate(mesh->aabb);
    EXPECT_EQ(mesh->dirtytiles.size(), 1024u);
    // With the whole mesh queued, the length of the list shows the pace of the scheduler: one tile
    // leaves per Update, 1024 to 1023 to 1022.
    mesh->Update();
    EXPECT_EQ(mesh->dirtytiles.size(), 1023u);
    mesh->Update();
    EXPECT_EQ(mesh->dirtytiles.size(), 1022u);
}

// The second floor lies at x = 80, which is tile (80 + 512) / 32 = 18, and covers x from 66 to 94,
// inside that tile's 64 to 96. Both tiles are built once with open gates, then invalidated
// directly with closed gates, so that two builds are certain to be in progress together.
TEST_F(NavWorld, UpdateCollectsOneFinishedBuildAtATime) {
    GatedTile* a = Gate(16, 16);
    GatedTile* b = Gate(18, 16);
    TileFloor();
    Navigable(Floor(0, 0, 0, 14), 80, 0, 16);
    Settle();
    a->open = b->open = false;
    a->Invalidate();
    b->Invalidate();
    mesh->Update();
    EXPECT_NE(a->thread, nullptr);
    EXPECT_EQ(b->thread, nullptr) << "one start per Update";
    mesh->Update();
    EXPECT_NE(b->thread, nullptr);
    ASSERT_EQ(mesh->buildingtiles.size(), 2u);
    // Both builds finished: each Update commits one of them.
    a->open = b->open = true;
    // Waiting for both workers before the next Update takes timing out of the test: with two
    // finished builds at hand, a list that shrinks by one shows a limit of one commit per Update
    // and not a slow second worker.
    for (NavTile* t : {static_cast<NavTile*>(a), static_cast<NavTile*>(b)})
        while (t->thread->GetState() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mesh->Update();
    EXPECT_EQ(mesh->buildingtiles.size(), 1u);
    mesh->Update();
    EXPECT_TRUE(mesh->buildingtiles.empty());
    EXPECT_NE(a->tileref, 0u);
    EXPECT_NE(b->tileref, 0u);
}

// The committed hooks see each commit before the Detour mesh changes: each call records
// the watched tile's Detour reference at that moment.
std::vector<unsigned int> hookrefs;
// Null makes the hook ignore commits. The hook stays registered for the rest of the process, so
// this has to be cleared before the watched tile's world is destroyed.
NavTile* hooktile = nullptr;
void RecordCommit() {
    if (hooktile) hookrefs.push_back(hooktile->tileref);
}

// Follows one tile through its states: first build, rebuild, invalidation during a build, and
// removal. The gate holds the worker back wherever the state during a build is examined, because
// the commit empties the geometry list and frees the intermediate data.
TEST_F(NavWorld, AFloorBuildsOneTileThatReplacesItselfAndGoesWithItsGeometry) {
    // The static initialiser registers the hook once per process. If the test were repeated and
    // registered it again, a commit would be recorded twice and the counts of hookrefs below would
    // be wrong.
    static bool hooked = (System::AddHook(NavTileCommittedHook, reinterpret_cast<void*>(&RecordCommit)), true);
    (void)hooked;
    GatedTile* tile = Gate(16, 16);
    Pivot* floor = TileFloor();
    Settle();
    EXPECT_TRUE(world->IsNavigationReady());
    const unsigned int first = tile->tileref;
    ASSERT_NE(first, 0u);
    ASSERT_NE(mesh->navmesh->getTileAt(16, 16, 0), nullptr);
    EXPECT_GT(mesh->navmesh->getTileAt(16, 16, 0)->header->polyCount, 0);
    EXPECT_TRUE(tile->geometry.empty());
    EXPECT_EQ(tile->polymesh, nullptr) << "intermediates freed after the commit";
    EXPECT_FALSE(tile->debugger->surfaces.empty());
    // The floor covers x from 2 to 30. The border of the tile to the west reaches 3 cells, or
    // 0.75, past x = 0, so no triangle of the floor gets into it.
    EXPECT_EQ(mesh->navmesh->getTileAt(15, 16, 0), nullptr);

    // A rebuild: the box of the floor queues its one tile, which starts at once.
    hookrefs.clear();
    hooktile = tile;
    // Forgetting the tiles of the first build lets the check below show that collecting the
    // geometry registers the tile with the entity again.
    floor->navtiles.clear();
    tile->open = false;
    world->UpdateNavigation(InTile);
    ASSERT_EQ(mesh->dirtytiles.size(), 1u);
    mesh->Update();
    EXPECT_TRUE(mesh->dirtytiles.empty());
    ASSERT_NE(tile->thread, nullptr);
    EXPECT_FALSE(world->IsNavigationReady());
    EXPECT_EQ(tile->geometry.size(), 1u);
    ASSERT_EQ(floor->navtiles.size(), 1u);
    EXPECT_EQ(floor->navtiles[0], tile);
    tile->open = true;
    RunScheduler();
    ASSERT_EQ(hookrefs.size(), 1u);
    EXPECT_EQ(hookrefs[0], first) << "the hook ran before the old tile went";
    EXPECT_NE(tile->tileref, 0u);
    // A Detour tile reference contains a salt that changes when the tile is removed, so the old
    // reference no longer resolves although a new tile stands at the same place.
    EXPECT_EQ(mesh->navmesh->getTileByRef(first), nullptr);

    // Invalidated during its build: queued again and built after the commit.
    tile->open = false;
    world->UpdateNavigation(InTile);
    mesh->Update();
    ASSERT_NE(tile->thread, nullptr);
    // The running build has already collected its geometry, so a change at this point needs
    // another build. The tile is therefore in both lists at once, and the one recorded commit
    // becomes three: this build's and the one queued behind it.
    world->UpdateNavigation(InTile);
    EXPECT_EQ(mesh->dirtytiles.size(), 1u);
    mesh->Update();  // passes over the building tile
    EXPECT_EQ(mesh->dirtytiles.size(), 1u);
    EXPECT_EQ(mesh->buildingtiles.size(), 1u);
    EXPECT_EQ(hookrefs.size(), 1u);
    tile->open = true;
    RunScheduler();
    EXPECT_EQ(hookrefs.size(), 3u);

    // Navigation off: the tile has no geometry left and commits at once, empty.
    floor->SetNavigationMode(false);
    // Update is not called here: ProcessChangedEntities on its own brings the tile as far as its
    // commit, and without geometry no worker is started.
    world->ProcessChangedEntities();
    EXPECT_TRUE(mesh->buildingtiles.empty());
    EXPECT_EQ(tile->tileref, 0u);
    EXPECT_EQ(mesh->navmesh->getTileAt(16, 16, 0), nullptr);
    EXPECT_TRUE(tile->debugger->surfaces.empty());
    // The hook outlives this test, so it must not keep a pointer to a tile that goes with the
    // world.
    hooktile = nullptr;
}

// The child's own mode stays on throughout; what changes is the parent's. The parent has no shape
// and so adds no geometry of its own, which means that the tile's state depends on whether the
// child is left out.
TEST_F(NavWorld, AParentWithNavigationOffHidesItsChildren) {
    Pivot* parent = Pivot::Create();
    parent->SetPosition(16, 0, 16, true);
    Pivot* child = TileFloor();
    child->SetParent(parent, true);
    parent->SetNavigationMode(false);
    world->UpdateNavigation(AABB(2, 0, 2, 30, 1, 30));
    Settle();
    EXPECT_EQ(mesh->tiles[16][16]->tileref, 0u);

    parent->SetNavigationMode(true);
    world->UpdateNavigation(AABB(2, 0, 2, 30, 1, 30));
    Settle();
    EXPECT_NE(mesh->tiles[16][16]->tileref, 0u);
    // The last part relies on this: the parent is turned off without an UpdateNavigation call, and
    // the child's record of its tiles is what leads to the one to rebuild.
    EXPECT_FALSE(child->navtiles.empty());

    // The shapeless parent turned off again: the tiles built from its child are rebuilt.
    parent->SetNavigationMode(false);
    Settle();
    EXPECT_EQ(mesh->tiles[16][16]->tileref, 0u);
}

// An entity moved or turned off and deleted before the world drained its change: the tiles
// its geometry was built into are rebuilt without it.
TEST_F(NavWorld, ADeletedEntityLeavesTheTilesItWasBuiltInto) {
    for (bool move : {true, false}) {
        Pivot* floor = TileFloor();
        Settle();
        ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);
        if (move)
            floor->SetPosition(300, 0, 300, true);
        else
            floor->SetNavigationMode(false);
        // The release comes before Settle, so the world has not yet processed the move or the mode
        // change when the entity goes. Draining first would test an ordinary change instead.
        floor->Release();
        Settle();
        EXPECT_EQ(mesh->tiles[16][16]->tileref, 0u) << (move ? "moved" : "turned off");
    }
}

// The areas rasterised for single triangles, by their slope and winding.
TEST_F(NavWorld, TriangleSlopeAndWindingDecideWalkable) {
    struct Case {
        const char* name;
        Vec3 v[3];
        int area;
    } cases[] = {
        {"flat, facing up", {Vec3(8, 0, 8), Vec3(8, 0, 24), Vec3(24, 0, 8)}, NavMesh::WalkableArea},
        {"flat, facing down", {Vec3(8, 0, 8), Vec3(24, 0, 8), Vec3(8, 0, 24)}, 0},
        {"exactly 45 degrees", {Vec3(8, 0, 8), Vec3(8, 16, 24), Vec3(24, 0, 8)}, 0},
        {"30 degrees", {Vec3(8, 0, 8), Vec3(8, 9.2376f, 24), Vec3(24, 0, 8)}, NavMesh::WalkableArea},
    };
    NavTile* tile = mesh->tiles[16][16];
    for (const Case& c : cases) {
        // Preparing the tile again for each case keeps the spans of the case before from deciding
        // the result.
        ASSERT_TRUE(tile->PrepareBuild()) << c.name;
        Surface* s = Surface::Create();
        for (const Vec3& v : c.v) s->AddVertex(v);
        s->AddTriangle(0, 1, 2);
        // The vertices are already world positions inside the tile, hence the identity matrix.
        tile->RasterizeSurface(s, Mat4());
        s->Release();
        // The cell under (12, 10): inside the triangle in every case.
        const rcHeightfield& hf = *tile->heightfield;
        // Recast stores the columns row by row, so the index is x + z * width, counted from the
        // heightfield's own origin and not from the tile's corner. The point is 4 and 2 units from
        // the right-angled corner at (8, 8), and 4 + 2 is below the leg of 16, so it lies inside
        // the triangle.
        const int cx = static_cast<int>((12 - hf.bmin[0]) / hf.cs), cz = static_cast<int>((10 - hf.bmin[2]) / hf.cs);
        const rcSpan* span = hf.spans[cx + cz * hf.width];
        ASSERT_NE(span, nullptr) << c.name;
        EXPECT_EQ(static_cast<int>(span->area), c.area) << c.name;
    }
    // This tile was prepared by hand and is never committed, so its build data has to be released
    // here.
    tile->ClearBuildData();
}

// The same surface is rasterised under two matrices, first directly and then through two entities.
// Anything that identified geometry by its surface alone would lose one of the two places.
TEST_F(NavWorld, OneSurfaceQueuedTwiceIsRasterisedAtBothPlaces) {
    Surface* floor = Floor(0, 0, 0, 2);
    Mat4 a, b;
    a.SetTranslation(6, 0, 6);
    b.SetTranslation(26, 3, 26);
    GatedTile* tile = Gate(16, 16);
    ASSERT_TRUE(tile->PrepareBuild());
    tile->RasterizeSurface(floor, a);
    tile->RasterizeSurface(floor, b);
    const rcHeightfield& hf = *tile->heightfield;
    // Gives the top of the lowest span in the column at (x, z), or -1 for an empty column. The two
    // squares do not overlap, so one span per column is enough.
    auto top = [&](float x, float z) -> int {
        const rcSpan* s = hf.spans[static_cast<int>((x - hf.bmin[0]) / hf.cs) +
                                   static_cast<int>((z - hf.bmin[2]) / hf.cs) * hf.width];
        return s ? static_cast<int>(s->smax) : -1;
    };
    const int ground = static_cast<int>((0 - hf.bmin[1]) / hf.ch);
    EXPECT_NEAR(top(6, 6), ground, 1);
    // The second square is 3 units higher, which is 3 / 0.25 = 12 cells; the tolerance of one
    // allows for rounding to whole cells.
    EXPECT_NEAR(top(26, 26), ground + 12, 1);
    // The squares cover 4 to 8 and 24 to 28 on both axes, so the middle of the tile stays empty.
    EXPECT_EQ(top(16, 16), -1);
    tile->ClearBuildData();

    // Two entities sharing the shape queue the one surface twice, each with its own matrix.
    Shape* shape = Shape::PolyMesh(floor);
    floor->Release();
    Pivot* p = Pivot::Create();
    Pivot* q = Pivot::Create();
    p->SetShape(shape);
    q->SetShape(shape);
    shape->Release();
    p->SetPosition(6, 0, 6, true);
    q->SetPosition(26, 3, 26, true);
    p->SetNavigationMode(true);
    q->SetNavigationMode(true);
    Settle();
    // The closed gate keeps the build from finishing, so the geometry list can still be read after
    // Update.
    tile->open = false;
    world->UpdateNavigation(InTile);
    mesh->Update();
    ASSERT_EQ(tile->geometry.size(), 2u);
    EXPECT_EQ(tile->geometry.front().surface, tile->geometry.back().surface);
    // Adding the two x positions, 6 + 26 = 32, makes the check independent of the order in which
    // the entities were collected.
    EXPECT_EQ(tile->geometry.front().matrix.t.x + tile->geometry.back().matrix.t.x, 32);
    tile->open = true;
    RunScheduler();
}

// The floor covers 2 to 18 and the square 24 to 30 on both axes, so both islands are in the same
// built tile but nothing joins them. A failed search returns null and leaves no entry in the
// mesh's list of paths; a successful one hands the caller a path to delete, and deleting it takes
// it off that list.
TEST_F(NavWorld, FindPathKeepsToTheMeshAndItsReach) {
    // Two islands in one tile: a floor and a far square.
    Navigable(Floor(0, 0, 0, 8), 10, 0, 10);
    Navigable(Floor(0, 0, 0, 3), 27, 0, 27);
    Settle();
    ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);

    NavPath* path = mesh->FindPath(Vec3(5, 0, 5), Vec3(15, 0, 14));
    ASSERT_NE(path, nullptr);
    const int n = static_cast<int>(path->points.size());
    ASSERT_GE(n, 2);
    EXPECT_NEAR(path->points.front().x, 5, 0.01);
    EXPECT_NEAR(path->points.back().z, 14, 0.01);
    for (const Vec3& p : path->points) EXPECT_NEAR(p.y, 1, 0.3) << "one above the floor";
    ASSERT_NE(path->surface, nullptr);
    // Lines are drawn from pairs of vertices, so the corners between the ends appear twice: 2
    // points give 2 vertices, 3 points give 4.
    EXPECT_EQ(path->surface->CountVertices(), 2 * n - 2);
    EXPECT_EQ(path->surface->drawmode, Surface::Lines);
    EXPECT_EQ(mesh->paths.front(), path);
    delete path;
    EXPECT_TRUE(mesh->paths.empty());

    // One corner (start and end the same point): one line vertex.
    NavPath* still = mesh->FindPath(Vec3(6, 0, 6), Vec3(6, 0, 6));
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->points.size(), 1u);
    // The formula 2n - 2 would give 0 for a single point, so this case has a count of its own.
    EXPECT_EQ(still->surface->CountVertices(), 1);
    delete still;

    // Beside the floor's edge: FindPath searches 2.01 radii out, an agent's target 1.01.
    // (Detour's quantised box test widens both by up to two cells, half a unit.)
    const dtQueryFilter filter;
    const float centre[3] = {10, 0, 0}, far[3] = {5, 5, 5};
    float edge[3];
    dtPolyRef ref = 0;
    // The edge is measured, not assumed: the mesh is pulled in from the floor's border at z = 2 by
    // the agent's radius and shifted by whole cells. The search starts outside it at z = 0, so the
    // nearest point found lies on the edge.
    ASSERT_TRUE(dtStatusSucceed(mesh->query->findNearestPoly(centre, far, &filter, &ref, edge)) && ref);
    // With a radius of 0.5, 2.01 radii are 1.005, and half a unit of widening makes 1.505 at most,
    // so 1.25 can still be found and 1.8 cannot. For the agent 1.01 radii are 0.505, at most 1.005
    // when widened, so the same 1.25 is refused and 0.25 is accepted.
    NavPath* beside = mesh->FindPath(Vec3(5, 0, 5), Vec3(10, 0, edge[2] - 1.25f));
    EXPECT_NE(beside, nullptr) << "1.25 from the edge";
    delete beside;
    EXPECT_EQ(mesh->FindPath(Vec3(5, 0, 5), Vec3(10, 0, edge[2] - 1.8f)), nullptr) << "1.8 from the edge";
    Agent agent(mesh, Vec3(5, 0, 5));
    EXPECT_FALSE(agent.GoToPoint(10, 0, edge[2] - 1.25f));
    EXPECT_TRUE(agent.GoToPoint(10, 0, edge[2] - 0.25f));

    // Both ends lie on polygons here, so the null comes from the missing connection and not from
    // the search for a nearby polygon.
    EXPECT_EQ(mesh->FindPath(Vec3(5, 0, 5), Vec3(27, 0, 27)), nullptr) << "unreachable island";
    // (Detour's box test on quantised polygon bounds blurs the height limit by up to a unit:
    // the floor's polygons lie at 0.25, their quantised bounds at 0.5.)
    EXPECT_EQ(mesh->FindPath(Vec3(5, 0, 5), Vec3(5, 5, 5)), nullptr) << "above 2.01 heights";
    EXPECT_EQ(mesh->FindPath(Vec3(5, 0, 5), Vec3(5, 0, -1.5f)), nullptr) << "beyond 2.01 radii";
    // 2.01 heights of 1.8 are about 3.62, so a target 3.4 up is within reach, while the 5 above
    // stays out even with a unit of blur.
    NavPath* near = mesh->FindPath(Vec3(5, 0, 5), Vec3(5, 3.4f, 5));
    EXPECT_NE(near, nullptr) << "within 2.01 heights";
    delete near;
    EXPECT_TRUE(mesh->paths.empty());
}

// The floor is first built by an ordinary tile, so there is a Detour tile to lose. Replace carries
// the reference over, and the failed build must then remove that tile and drop the collected
// geometry without starting a thread.
TEST_F(NavWorld, AFailedPrepareBuildCommitsAnEmptyTile) {
    struct FailingTile : NavTile {
        bool PrepareBuild() override {
            ClearBuildData();
            return false;
        }
    };
    Pivot* floor = TileFloor();
    Settle();
    ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);
    FailingTile* failing = Replace<FailingTile>(16, 16);
    // The entity still points to the tile that Replace released, so it has to forget it before the
    // next build.
    floor->navtiles.clear();

    world->UpdateNavigation(InTile);
    mesh->Update();
    EXPECT_EQ(failing->thread, nullptr);
    EXPECT_TRUE(mesh->buildingtiles.empty());
    EXPECT_TRUE(failing->geometry.empty());
    EXPECT_EQ(failing->tileref, 0u);
    EXPECT_EQ(mesh->navmesh->getTileAt(16, 16, 0), nullptr);
}

// Nothing is checked after the release: the test passes if destroying the world neither hangs nor
// crashes while a build is in progress.
TEST_F(NavWorld, AWorldDestroyedMidBuildWaitsForIt) {
    TileFloor();
    Navigable(Floor(0, 0, 0, 14), 48, 0, 16);
    world->ProcessChangedEntities();
    world->ProcessChangedEntities();
    EXPECT_FALSE(mesh->buildingtiles.empty());
    world->Release();
    // TearDown releases a world that is not null, so the pointer is cleared to avoid a second
    // release.
    world = nullptr;
}

// Building tiles and finding paths must not depend on graphics; what is missing without a driver
// is just what would be drawn.
TEST_F(NavWorld, WithoutAGraphicsDriverPathsKeepPointsAndTilesNoSurfaces) {
    TileFloor();
    auto factory = DriverFactory<GraphicsDriver>::Get();
    // Both the factory and the current driver are cleared, so neither an existing driver nor a
    // newly made one is available.
    DriverFactory<GraphicsDriver>::Set(nullptr);
    GraphicsDriver::SetCurrent(nullptr);
    Settle();
    EXPECT_NE(mesh->tiles[16][16]->tileref, 0u);
    EXPECT_TRUE(mesh->tiles[16][16]->debugger->surfaces.empty());
    NavPath* path = mesh->FindPath(Vec3(5, 0, 5), Vec3(25, 0, 25));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->surface, nullptr);
    EXPECT_GE(path->points.size(), 2u);
    delete path;
    // These are global settings, so they are put back for the tests that follow in the same
    // process.
    DriverFactory<GraphicsDriver>::Set(factory);
    GraphicsDriver::SetCurrent(&graphics);
}

// Drives the debugger through Detour's drawing interface by hand. The driver is declared first so
// that it outlives the debugger and its surfaces.
TEST(NavMeshDebugger, BatchesBecomeFlatTrianglesAndLinesAreDropped) {
    CorvantisTest::TestGraphicsDriver graphics;
    NavMeshDebugger d;
    EXPECT_FLOAT_EQ(d.color.w, 0.5f);

    d.begin(DU_DRAW_TRIS);
    // Seven vertices are two whole triangles and one left over, which stays in the surface as a
    // vertex but belongs to no triangle.
    for (int i = 0; i < 7; ++i) d.vertex(static_cast<float>(i % 2), 0.0f, static_cast<float>(i / 2 % 2 ? 0 : 1), 0u);
    d.end();
    ASSERT_EQ(d.surfaces.size(), 1u);
    Surface* s = d.surfaces[0];
    EXPECT_EQ(s->CountTriangles(), 2);
    EXPECT_EQ(s->CountVertices(), 7);
    Vec3 n = s->GetTriangleNormal(0);
    // The triangles share no vertices, so a corner can carry its own triangle's normal, which
    // gives the flat look.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->GetVertexNormal(k).ToString(), n.ToString());
    // The colour passed with the vertices was 0, so white shows that the batch's own colours are
    // not used.
    EXPECT_EQ(s->GetVertexColor(0).ToString(), Vec4(1, 1, 1, 1).ToString());

    d.begin(DU_DRAW_QUADS);
    const float quad[4][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
    for (const auto& v : quad) d.vertex(v, 0u);
    d.end();
    ASSERT_EQ(d.surfaces.size(), 2u);
    EXPECT_EQ(d.surfaces[1]->CountTriangles(), 2);

    for (duDebugDrawPrimitives prim : {DU_DRAW_LINES, DU_DRAW_POINTS, DU_DRAW_TRIS}) {
        d.begin(prim);
        // This overload also takes texture coordinates; the triangle batch gets no vertex at all
        // and so stands for the empty one.
        if (prim != DU_DRAW_TRIS) d.vertex(0.0f, 0.0f, 0.0f, 0u, 0.0f, 0.0f);
        d.end();
    }
    EXPECT_EQ(d.surfaces.size(), 2u) << "lines, points and an empty batch are dropped";
    d.Clear();
    EXPECT_TRUE(d.surfaces.empty());

    rcPolyMesh empty;
    // The drawing function opens and closes its batches even when there are no polygons, so no
    // empty surface may remain from them.
    duDebugDrawPolyMesh(&d, empty);
    EXPECT_TRUE(d.surfaces.empty()) << "an empty polygon mesh keeps no surface";
}

// A display-free driver whose materials are real (without a driver of their own).
class PlainMaterial : public Material {
public:
    void Disable() override {}
    Asset* Copy() override { return nullptr; }
};
class MaterialDriver : public CorvantisTest::TestGraphicsDriver {
public:
    // Counts the materials made, which tells a second load from disk apart from one answered by
    // the cache.
    int made = 0;
    Material* CreateMaterial() override {
        ++made;
        return new PlainMaterial;
    }
};

TEST(NavMeshDebugger, TheMaterialLoadsAtTheFirstBatchOncePerDebugger) {
    CorvantisTest::ScratchDir game("navmat");
    CorvantisTest::CopyBaseAssets(game.Path());
    // The material is found relative to the working directory, so the test moves into the folder
    // with the copied assets. Being declared after the folder, this object leaves it before it is
    // removed.
    CorvantisTest::ScopedChdir in(game.Path());
    MaterialDriver graphics;
    NavMeshDebugger d;
    d.begin(DU_DRAW_LINES);  // dropped, but the first batch all the same
    d.vertex(0.0f, 0.0f, 0.0f, 0u);
    d.end();
    ASSERT_NE(d.material, nullptr);
    Material* first = d.material;
    d.begin(DU_DRAW_TRIS);
    for (int i = 0; i < 3; ++i) d.vertex(static_cast<float>(i == 1), 0.0f, static_cast<float>(i == 2), 0u);
    d.end();
    EXPECT_EQ(d.material, first);
    ASSERT_EQ(d.surfaces.size(), 1u);
    EXPECT_EQ(d.surfaces[0]->GetMaterial(), first);
    EXPECT_EQ(graphics.made, 1);
    {
        NavMeshDebugger other;
        other.begin(DU_DRAW_TRIS);
        // An empty batch is enough to trigger the load, although it leaves no surface.
        other.end();
        EXPECT_EQ(other.material, first) << "its own load, served by the cache";
    }
    EXPECT_EQ(graphics.made, 1);
}

}  // namespace

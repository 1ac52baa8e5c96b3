// Brushes: geometry built from scene-file records, smoothing, boxes and copies; static
// brushes merged into models by the map loader; invalid brush records refused.
#include <cmath>

#include "graphics/Surface.h"
#include "scene/Brush.h"
#include "scene/ConvexHull.h"
#include "scene/Face.h"
#include "scene/Model.h"
#include "scene/files/Map.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

class BrushTest : public SceneFixture {
protected:
    SceneGraphics graphics;
    CorvantisTest::ScratchDir dir{"brush"};
    CorvantisTest::ScopedChdir in{dir.Path()};
    World* world = nullptr;
    void SetUp() override {
        SceneFixture::SetUp();
        world = MakeWorld();
    }
    // The cube read from a map record with the mass given (so that it stays a brush).
    Brush* LoadCube(int smoothgroup, float smoothangle = 45) {
        Writer w(16);
        Record r = SceneFile::CubeBrush(w, "", smoothgroup);
        r.mass = 1;
        CorvantisTest::WriteFile(dir / "cube.map", w.File({r}));
        EXPECT_TRUE(Map::Load("cube.map", 0));
        for (Entity* e : world->entities)
            if (e->GetClass() == BrushClass) {
                Brush* b = static_cast<Brush*>(e);
                // The normals were computed during the load, so another angle has no effect until
                // UpdateNormals runs; at 45 the loaded brush is left as it is.
                if (smoothangle != 45) {
                    b->smoothangle = smoothangle;
                    b->UpdateNormals();
                }
                return b;
            }
        // No brush in the world; the callers assert on this before using the result.
        return nullptr;
    }
};

TEST_F(BrushTest, SmoothingGroupsShareNormalsAtTheCorners) {
    // At a cube's corner three perpendicular face normals meet; their sum, scaled to length 1, has
    // components of 1 / sqrt(3), about 0.577.
    const float d = 1.0f / std::sqrt(3.0f);
    struct Case {
        int group;
        float angle;
        // Whether corner normals are shared. The faces meet at 90 degrees: group 1 is expected to
        // share them at 45 but not at 180, and group 0 not at 45.
        bool smooth;
    } cases[] = {{1, 45, true}, {1, 180, false}, {0, 45, false}};
    for (const Case& c : cases) {
        // Packs both inputs into one number: 1045, 1180 and 45.
        SCOPED_TRACE(c.group * 1000 + c.angle);
        world->Clear();
        Brush* b = LoadCube(c.group, c.angle);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->CountFaces(), 6);
        for (int f = 0; f < 6; ++f) {
            Face* face = b->GetFace(f);
            ASSERT_NE(face->surface, nullptr);
            Vec3 n = face->plane.GetNormal();
            for (int k = 0; k < face->surface->CountVertices(); ++k) {
                Vec3 p = face->surface->GetVertexPosition(k);
                Vec3 got = face->surface->GetVertexNormal(k);
                // The cube is centred on the origin, so the signs of a corner's position give the
                // signs of its smoothed normal; a flat corner keeps the normal of its face's
                // plane.
                Vec3 want = c.smooth ? Vec3(p.x > 0 ? d : -d, p.y > 0 ? d : -d, p.z > 0 ? d : -d) : n;
                EXPECT_NEAR(got.x, want.x, 1e-4);
                EXPECT_NEAR(got.y, want.y, 1e-4);
                EXPECT_NEAR(got.z, want.z, 1e-4);
            }
        }
    }
}

TEST_F(BrushTest, BoxesCopiesAndVertexMoves) {
    Brush* b = LoadCube(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->aabb.min, Vec3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(b->localaabb.max, Vec3(0.5f, 0.5f, 0.5f));
    AABB before = b->aabb;
    // The hull's box is altered directly to see which boxes an update refreshes: with LocalAABB
    // the local box takes the 9s and the world box stays as it was.
    b->hull->aabb.max = Vec3(9, 9, 9);
    b->UpdateAABB(Entity::LocalAABB);
    EXPECT_EQ(b->aabb.max, before.max);
    EXPECT_EQ(b->localaabb.max, Vec3(9, 9, 9));
    Brush* copy = static_cast<Brush*>(b->Copy());
    // Moving a corner of the copy must not reach the original, which needs a hull of its own for
    // each brush.
    copy->SetVertexPosition(0, -2, -2, -2);
    EXPECT_EQ(b->GetVertexPosition(0), Vec3(-0.5f, -0.5f, -0.5f));
    EXPECT_NE(copy->hull, b->hull);
    b->TranslateVertices(1, 0, 0);
    // Moving every vertex by 1 takes the box's minimum from -0.5 to 0.5 without a separate call to
    // UpdateAABB.
    EXPECT_NEAR(b->aabb.min.x, 0.5f, 1e-6);
    EXPECT_NEAR(b->GetVertexPosition(7).x, 1.5f, 1e-6);
    copy->Release();
}

TEST_F(BrushTest, StaticBrushesCollapseIntoModels) {
    Writer w(16);
    CorvantisTest::WriteFile(dir / "Materials/stone.mat", "blendmode=0\n");
    Record a = SceneFile::CubeBrush(w);
    Record b = SceneFile::CubeBrush(w);
    // The second cube spans x = 2.5 to 3.5, so the merged surface reaches 3.5 only if the brush's
    // position went into its vertices.
    b.position[0] = 3;
    b.children = {[] {
        Record r;
        r.name = "child";
        r.position[1] = 1;
        return r;
    }()};
    Record heavy = SceneFile::CubeBrush(w);
    // With a mass this cube stays a brush, so one of the three is left out of the merge.
    heavy.mass = 2;
    heavy.name = "heavy";
    CorvantisTest::WriteFile(dir / "c.map", w.File({a, b, heavy}));
    std::vector<std::string> hooked;
    // Static because the hook is a lambda without captures and cannot hold the local vector; the
    // pointer is set before the load that calls it.
    static std::vector<std::string>* seen;
    seen = &hooked;
    ASSERT_TRUE(Map::LoadFile(
        "c.map", [](Entity* e, Object*) { seen->push_back(e->GetKeyValue("name")); }, nullptr, 0));
    int models = 0, brushes = 0;
    Model* collapsed = nullptr;
    Entity* child = nullptr;
    for (Entity* e : world->entities) {
        if (e->GetClass() == ModelClass) ++models, collapsed = static_cast<Model*>(e);
        if (e->GetClass() == BrushClass) ++brushes;
        if (e->GetKeyValue("name") == "child") child = e;
    }
    EXPECT_EQ(models, 1);
    EXPECT_EQ(brushes, 1);
    ASSERT_NE(collapsed, nullptr);
    EXPECT_TRUE(collapsed->collapsed);
    ASSERT_EQ(collapsed->CountSurfaces(), 1);
    // Two cubes of 6 faces with 2 triangles each make 24; the heavy cube adds none.
    EXPECT_EQ(collapsed->GetSurface(0)->CountTriangles(), 24);
    EXPECT_NEAR(collapsed->GetSurface(0)->GetAABB().max.x, 3.5f, 1e-5);
    // The child moved to the top level in place; collapsed brushes never reach the hook.
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, nullptr);
    // Its own offset of y = 1 plus its brush's x = 3: losing the parent must not move it.
    EXPECT_EQ(child->GetPosition(true), Vec3(3, 1, 0));
    EXPECT_EQ(hooked, (std::vector<std::string>{"child", "heavy"}));
}

TEST_F(BrushTest, HullIndicesOutsideTheVerticesAreRefused) {
    Writer w(16);
    Record bad = SceneFile::CubeBrush(w, "", 0, true);
    // The refused record has a child, which must be dropped with it: the world ends with the kept
    // entity alone.
    bad.children = {Record()};
    Record kept;
    kept.name = "kept";
    CorvantisTest::WriteFile(dir / "bad.map", w.File({bad, kept}));
    PrintLines capture;
    // The load still succeeds, since a version 16 file lets the loader pass over the bad record
    // and read on to the next.
    EXPECT_TRUE(Map::Load("bad.map", 0));
    EXPECT_TRUE(capture.Has("Error: Invalid brush record in map file."));
    ASSERT_EQ(world->entities.size(), 1u);
    EXPECT_EQ(world->entities.front()->GetKeyValue("name"), "kept");
    // Below version 10 nothing delimits the record: the load fails.
    Writer old(8);
    CorvantisTest::WriteFile(dir / "old.map", old.File({SceneFile::CubeBrush(old, "", 0, true)}));
    EXPECT_FALSE(Map::Load("old.map", 0));
}

}  // namespace

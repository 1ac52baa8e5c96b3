// Collision shapes on Bullet: primitives and their bounds, picks, the PHY reader with its
// errors, and the shape cache.
#include <gtest/gtest.h>

#include <cmath>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "files/FileSystem.h"
#include "physics/BulletInternal.h"
#include "physics/BulletPhysicsDriver.h"
#include "physics/BulletShape.h"
#include "scene/PickInfo.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/PrintLines.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace PhysicsTest;
using CorvantisTest::PrintLines;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using CorvantisTest::WriteFile;

namespace {

// Checks the Bullet shapes through the driver-neutral Shape interface and drops to BulletShape
// where the collision data itself matters. Each test takes the driver that SetUp registers, builds
// shapes by factory or loads them from files, compares bounds and pick results with sizes worked
// out by hand, then releases what it got. The file tests add a scratch directory and captured
// output, because the loader reports a failure both by a null result and by the lines it prints.
class Shapes : public ::testing::Test {
protected:
    // Registration comes before GetCurrent so that there is a driver to find. A fatal assertion in
    // SetUp makes gtest skip the test body, so the tests can use the driver without a null check.
    void SetUp() override {
        BulletPhysicsDriver::Register();
        driver = PhysicsDriver::GetCurrent();
        ASSERT_NE(driver, nullptr);
    }
    PhysicsDriver* driver = nullptr;
};

// Compares bounds one component at a time with non-fatal checks, so a wrong shape reports each bad
// axis in one run.
void ExpectBounds(Shape* s, Vec3 lo, Vec3 hi, float tolerance = 1e-4f) {
    EXPECT_NEAR(s->bounds.min.x, lo.x, tolerance);
    EXPECT_NEAR(s->bounds.min.y, lo.y, tolerance);
    EXPECT_NEAR(s->bounds.min.z, lo.z, tolerance);
    EXPECT_NEAR(s->bounds.max.x, hi.x, tolerance);
    EXPECT_NEAR(s->bounds.max.y, hi.y, tolerance);
    EXPECT_NEAR(s->bounds.max.z, hi.z, tolerance);
}

// The default shape is borrowed from the driver, so unlike the shapes made by the factories it is
// not released here.
TEST_F(Shapes, DriverNamesAndDefaultShape) {
    EXPECT_EQ(driver->GetName(), "Bullet");
    EXPECT_EQ(driver->GetClassName(), "NewtonDynamicsPhysicsDriver");
    ASSERT_NE(driver->defaultshape, nullptr);
    EXPECT_EQ(driver->defaultshape->kind, Shape::SphereKind);
    ExpectBounds(driver->defaultshape, Vec3(-0.5f), Vec3(0.5f));
}

// The nine arguments are position, rotation in degrees and full size, so a size of 2, 4, 6 gives
// bounds of plus and minus 1, 2, 3. The three-argument Box takes a position only and has unit
// size: at 1, 2, 3 it spans 0.5 to 1.5 on X.
TEST_F(Shapes, PrimitiveKindsAndBounds) {
    struct Case {
        Shape* shape;
        int kind;
        Vec3 lo, hi;
    } cases[] = {
        {Shape::Box(0, 0, 0, 0, 0, 0, 2, 4, 6), Shape::BoxKind, Vec3(-1, -2, -3), Vec3(1, 2, 3)},
        {Shape::Box(1, 2, 3), Shape::BoxKind, Vec3(0.5f, 1.5f, 2.5f), Vec3(1.5f, 2.5f, 3.5f)},
        {Shape::Sphere(), Shape::SphereKind, Vec3(-0.5f), Vec3(0.5f)},
        {Shape::Cylinder(0, 0, 0, 0, 0, 0, 2, 3, 2), Shape::CylinderKind, Vec3(-1, -1.5f, -1), Vec3(1, 1.5f, 1)},
        {Shape::Cone(0, 0, 0, 0, 0, 0, 2, 3, 2), Shape::ConeKind, Vec3(-1, -1.5f, -1), Vec3(1, 1.5f, 1)},
        // A box turned 90 degrees about Z lies along Y.
        {Shape::Box(0, 0, 0, 0, 0, 90, 4, 2, 2), Shape::BoxKind, Vec3(-1, -2, -1), Vec3(1, 2, 1)},
    };
    for (auto& c : cases) {
        ASSERT_NE(c.shape, nullptr);
        EXPECT_EQ(c.shape->kind, c.kind);
        EXPECT_EQ(c.shape->GetClassName(), "Shape");
        ExpectBounds(c.shape, c.lo, c.hi, 1e-3f);
        c.shape->Release();
    }
}

TEST_F(Shapes, CylinderStandsOnYForRaysAndScale) {
    Shape* cylinder = Shape::Cylinder(0, 0, 0, 0, 0, 0, 2, 3, 2);
    PickInfo pick;
    ASSERT_TRUE(cylinder->Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), pick, Vec3(0), false));
    // Height 3 is centred on the origin, so the ray down Y meets the cap at 1.5. The upward normal
    // tells the cap from the curved side.
    EXPECT_NEAR(pick.position.y, 1.5f, 1e-3f);
    EXPECT_NEAR(pick.normal.y, 1.0f, 1e-3f);
    ASSERT_TRUE(cylinder->Pick(Vec3(5, 0, 0), Vec3(-5, 0, 0), pick, Vec3(0), false));
    EXPECT_NEAR(pick.position.x, 1.0f, 0.01f);
    // Scaled for a body: radius 2, height 6.
    auto* b = static_cast<BulletShape*>(cylinder);
    // The caller owns the scaled collision and deletes it below, after the ray test has finished
    // with its shape.
    BulletCollision* scaled = b->BuildCollision(Vec3(2, 2, 2));
    btCollisionObject object;
    object.setCollisionShape(scaled->shape);
    // The callback needs the same end points as the transforms passed to rayTestSingle, because it
    // finds the hit point by interpolating between its own two. A hit at fraction 0.35 of the 20
    // units gives 10 - 7 = 3, the top of the scaled cylinder.
    btCollisionWorld::ClosestRayResultCallback down(btVector3(0, 10, 0), btVector3(0, -10, 0));
    btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), btVector3(0, 10, 0)),
                                    btTransform(btMatrix3x3::getIdentity(), btVector3(0, -10, 0)), &object,
                                    scaled->shape, btTransform::getIdentity(), down);
    ASSERT_TRUE(down.hasHit());
    EXPECT_NEAR(down.m_hitPointWorld.y(), 3.0f, 1e-3f);
    delete scaled;
    cylinder->Release();
}

TEST_F(Shapes, RayShortOfShapeMissesAndSweepWithoutClosestKeepsPick) {
    Shape* box = Shape::Box();
    PickInfo pick;
    // The segment ends at y = 1, above the box top at 0.5, so the ray must not be treated as
    // endless.
    EXPECT_FALSE(box->Pick(Vec3(0, 5, 0), Vec3(0, 1, 0), pick, Vec3(0), false));
    EXPECT_EQ(pick.triangle, -1);
    // With a radius of 0.25 and the last argument false, the sweep only answers whether something
    // was hit. The pick keeps its initial values, hence the exact comparison with zero.
    EXPECT_TRUE(box->Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), pick, Vec3(0.25f), false));
    EXPECT_EQ(pick.position.y, 0.0f);
    EXPECT_EQ(pick.triangle, -1);
    ASSERT_TRUE(box->Pick(Vec3(0, 5, 0), Vec3(0, -5, 0), pick, Vec3(0.25f), true));
    // The position is the centre of the swept sphere at contact, not the point on the surface: 0.5
    // for the box top plus the 0.25 radius.
    EXPECT_NEAR(pick.position.y, 0.75f, 0.05f);
    EXPECT_NEAR(pick.normal.y, 1.0f, 1e-3f);
    // A sphere sweep that passes beside the box misses.
    EXPECT_FALSE(box->Pick(Vec3(2, 5, 0), Vec3(2, -5, 0), pick, Vec3(0.25f), true));
    Shape* ball = Shape::Sphere();
    EXPECT_TRUE(box->PickTransformed(ball, Vec3(0, 5, 0), Vec3(0, -5, 0), pick, true));
    // Same rule with a whole shape as the sweeper: the ball's radius of 0.5 on the box top at 0.5
    // puts its centre at 1.
    EXPECT_NEAR(pick.position.y, 1.0f, 0.05f);
    ball->Release();
    box->Release();
}

TEST_F(Shapes, DebugPolygonsWindOutward) {
    for (Shape* s : {Shape::Box(), Shape::Cylinder(), Shape::Cone(), Shape::Sphere()}) {
        int polygons = 0;
        static_cast<BulletShape*>(s)->ForEachPolygon([&](const std::vector<Vec3>& p) {
            ASSERT_GE(p.size(), 3u);
            // The cross product of the first two edges gives the face normal. These shapes are
            // convex around the origin, so a normal that agrees with the direction from the origin
            // to the face points outward, and reversed winding makes the dot product negative.
            Vec3 n = (p[1] - p[0]).Cross(p[2] - p[0]);
            Vec3 centre = (p[0] + p[1] + p[2]) * (1.0f / 3.0f);
            EXPECT_GT(n.Dot(centre), 0.0f);
            ++polygons;
        });
        // A closed solid has at least four faces. The count also catches a ForEachPolygon that
        // never calls back, which would otherwise pass.
        EXPECT_GE(polygons, 4);
        s->Release();
    }
}

// Member order matters: cd is built from dir, so dir must be declared first, and destruction runs
// in reverse.
class ShapeFiles : public Shapes {
protected:
    ScratchDir dir{"phy"};
    ScopedChdir cd{dir.Path()};
    PrintLines out;
    // Writes into the scratch directory and returns the resolved path, which is the form the
    // loader prints even when it was given a relative name.
    std::string Write(const std::string& name, const std::string& bytes) {
        WriteFile(dir / name, bytes);
        return FileSystem::RealPath(name);
    }
};

TEST_F(ShapeFiles, HeaderAndVersionErrors) {
    struct Case {
        std::string bytes, error;
    } cases[] = {
        {PhyWriter(1).bytes, "Error: Unsupported shape file version."},
        {PhyWriter(2, "PHZ").bytes, "Error: Shape file header not found."},
        {std::string("PH"), "Error: Shape file header not found."},
    };
    for (auto& c : cases) {
        out.Clear();
        std::string real = Write("bad.phy", c.bytes);
        EXPECT_EQ(Shape::Load("bad.phy", Asset::Unmanaged), nullptr);
        // A failed load prints three lines: the announcement, the cause and the closing failure.
        // The count is fatal because the lines are indexed next.
        ASSERT_EQ(out.Lines().size(), 3u);
        EXPECT_EQ(out.Lines()[0], "Loading shape \"" + real + "...\"");
        EXPECT_EQ(out.Lines()[1], c.error);
        EXPECT_EQ(out.Lines()[2], "Error: Failed to load shape \"" + real + "\"");
    }
}

TEST_F(ShapeFiles, MissingFile) {
    EXPECT_EQ(Shape::Load("missing.phy"), nullptr);
    EXPECT_EQ(out.CountPrefix("Error: Failed to read file"), 1);
}

// Every case has a readable header but a body that contradicts itself. The huge counts must be
// refused by comparison with the bytes left: 1 << 29 points of three floats would take 6 GiB,
// which does not fit a 32-bit size.
TEST_F(ShapeFiles, LyingCountsAndIndicesFailCleanly) {
    std::vector<float> v;
    std::vector<int> t;
    Quad(1, 0, v, t);
    std::string cases[] = {
        PhyWriter().Int(1 << 30).bytes,                                         // part count beyond the bytes
        PhyWriter().Int(1).Int(5).Int(1 << 29).bytes,                           // hull points beyond the bytes
        PhyWriter().Int(1).Int(5).Int(-3).bytes,                                // negative count
        PhyWriter().Int(1).Int(6).Int(4).Int(1 << 28).Points(v).bytes,          // triangles beyond
        PhyWriter().Int(1).Mesh(v, {0, 1, 4}).bytes,                            // index past the vertices
        PhyWriter().Int(1).Mesh(v, {0, -1, 2}).bytes,                           // negative index
        PhyWriter().Int(2).Hull(BoxCorners(0, 0, 0, 1, 1, 1)).bytes,            // second part missing
        PhyWriter().Int(1).Hull({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, NAN}).bytes,  // not a number
    };
    for (const std::string& bytes : cases) {
        out.Clear();
        Write("lie.phy", bytes);
        EXPECT_EQ(Shape::Load("lie.phy", Asset::Unmanaged), nullptr);
        // One line for the cause and one for the failed load; the wording of the cause is left
        // open.
        EXPECT_EQ(out.CountPrefix("Error: "), 2);
    }
}

TEST_F(ShapeFiles, HullAndMeshPartsAndCache) {
    std::vector<float> v;
    std::vector<int> t;
    Quad(2, 0, v, t);
    Write("two.phy", PhyWriter().Int(2).Hull(BoxCorners(0, 0, 0, 1, 1, 1)).Hull(BoxCorners(2, 0, 0, 3, 1, 1)).bytes);
    Write("mesh.phy", PhyWriter().Int(1).Mesh(v, t).bytes);
    Write("empty.phy", PhyWriter().Int(0).bytes);
    Write("flat.phy", PhyWriter().Int(1).Hull({0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1}).bytes);

    auto* two = static_cast<BulletShape*>(Shape::Load("two.phy"));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->kind, Shape::ConvexHullKind);
    EXPECT_EQ(two->collisions.size(), 2u);
    // The bounds join both hulls, from 0 to 1 and from 2 to 3 on X, and so cover the gap between
    // them.
    ExpectBounds(two, Vec3(0, 0, 0), Vec3(3, 1, 1));
    EXPECT_EQ(Shape::Load("two.phy"), two);
    // Two loads return one object with a count of 2, so the cache adds no reference of its own and
    // each load needs its own Release. An unmanaged load bypasses the cache and yields a separate
    // object.
    EXPECT_EQ(two->GetRefCount(), 2);
    Shape* uncached = Shape::Load("two.phy", Asset::Unmanaged);
    ASSERT_NE(uncached, nullptr);
    EXPECT_NE(uncached, two);
    uncached->Release();
    two->Release();
    two->Release();

    auto* mesh = static_cast<BulletShape*>(Shape::Load("mesh.phy"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->kind, Shape::PolyMeshKind);
    EXPECT_EQ(mesh->trianglecount, 2);
    PickInfo pick;
    ASSERT_TRUE(mesh->Pick(Vec3(0.5f, 3, 0.5f), Vec3(0.5f, -3, 0.5f), pick, Vec3(0), false));
    EXPECT_NEAR(pick.position.y, 0.0f, 1e-4f);
    // For a mesh the pick also names the triangle hit, where the box picks above leave it at -1.
    EXPECT_EQ(pick.triangle, 0);
    mesh->Release();

    auto* empty = static_cast<BulletShape*>(Shape::Load("empty.phy"));
    ASSERT_NE(empty, nullptr);
    // Zero parts is a valid file: it yields a shape without collisions, not the null that a
    // damaged file gives.
    EXPECT_EQ(empty->kind, Shape::NoKind);
    EXPECT_TRUE(empty->collisions.empty());
    empty->Release();

    // A flat hull has no volume: the part becomes an empty collision.
    auto* flat = static_cast<BulletShape*>(Shape::Load("flat.phy"));
    ASSERT_NE(flat, nullptr);
    // The degenerate part still takes its slot in collisions, so the load succeeds with one entry;
    // all four points lie on y = 0.
    ASSERT_EQ(flat->collisions.size(), 1u);
    EXPECT_EQ(flat->collisions[0]->shape->getShapeType(), EMPTY_SHAPE_PROXYTYPE);
    flat->Release();
}

}  // namespace

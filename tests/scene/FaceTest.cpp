// Faces of a hull: planes, orientation, flipping and the planar texture mapping.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/Mat4.h"
#include "scene/ConvexHull.h"
#include "scene/Face.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

// A hull is given up through Release, not delete. Holding it in a unique_ptr also frees it when an
// ASSERT leaves the test early; the deleter is not called for null.
struct HullRelease {
    void operator()(ConvexHull* h) const { h->Release(); }
};
using HullPtr = std::unique_ptr<ConvexHull, HullRelease>;

// A hull holding one face over the given corners (all of them hull vertices).
HullPtr OneFace(const std::vector<Vec3>& corners) {
    HullPtr hull(ConvexHull::Create());
    // Hull vertices go in before the face, because the face refers to them by index: corner i is
    // hull vertex i. With no corners this gives an empty face whose plane the test sets itself.
    for (const Vec3& c : corners) hull->AddVertex(c.x, c.y, c.z);
    Face* face = hull->AddFace();
    for (int i = 0; i < int(corners.size()); ++i) face->AddVertex(i);
    // The planes and edges the tests read are ready after this call.
    hull->Update();
    return hull;
}

// (u, v) of a world point under the face's mapping planes.
Vec2 Map(Face* face, const Vec3& w) {
    // The distances enter with opposite signs: u subtracts d, v adds it. With normal (0, 0, 1) and
    // offset (1, 1), the point (2, 3, 0) gives u = -2 - 1 = -3 and v = -3 + 1 = -2.
    Plane u = face->GetTextureMappingPlane(0), v = face->GetTextureMappingPlane(1);
    return Vec2(u.GetNormal().Dot(w) - u.d, v.GetNormal().Dot(w) + v.d);
}

}  // namespace

// The quad runs counter-clockwise seen from +z, which gives the normal (0, 0, 1). Two corners span
// no plane, so the result is all zeros and not a division by a zero length.
TEST(FaceTest, PlanesOfQuadAndShortFaces) {
    HullPtr quad = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
    Face* f = quad->faces[0];
    EXPECT_FLOAT_EQ(f->plane.x, 0);
    EXPECT_FLOAT_EQ(f->plane.y, 0);
    EXPECT_FLOAT_EQ(f->plane.z, 1);
    EXPECT_FLOAT_EQ(f->plane.d, 0);
    EXPECT_EQ(f->CountVertices(), 4);

    HullPtr line = OneFace({Vec3(1, 2, 3), Vec3(4, 5, 6)});
    Plane p = line->faces[0]->plane;
    EXPECT_EQ(std::vector<float>({p.x, p.y, p.z, p.d}), std::vector<float>({0, 0, 0, 0}));
    // Edges of a single face have only one face.
    EXPECT_EQ(line->edges.size(), 1u);
}

// localindices has one entry per hull vertex: its corner number in this face, or -1 if the face
// does not use it. indices is the reverse, from corner to hull vertex.
TEST(FaceTest, AddVertexGrowsLocalIndices) {
    HullPtr hull(ConvexHull::Create());
    hull->AddVertex(0, 0, 0);
    Face* f = hull->AddFace();
    EXPECT_EQ(f->localindices, std::vector<int>({-1}));
    // Adding a hull vertex also extends the table of faces that already exist.
    hull->AddVertex(1, 0, 0);
    EXPECT_EQ(f->localindices, std::vector<int>({-1, -1}));
    // The return value is the number of corners after the call, not the index of the new one.
    EXPECT_EQ(f->AddVertex(1), 1);
    EXPECT_EQ(f->AddVertex(0), 2);
    // Hull vertex 0 became corner 1 and hull vertex 1 became corner 0.
    EXPECT_EQ(f->localindices, std::vector<int>({1, 0}));
    EXPECT_EQ(f->GetVertex(0), 1);
}

TEST(FaceTest, FixOrientationFlipsOnlyBeyondTolerance) {
    // A triangle facing -z, a fourth hull vertex behind it or in front of it (below).
    struct Case {
        // The z of the fourth vertex. The face looks toward -z from z = 0, so the vertex is
        // -height in front of it: 0.0005 is still tolerated, 0.002 is not.
        float height;
        bool flips;
    } cases[] = {{1, false}, {-0.0005f, false}, {-0.002f, true}, {-1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        HullPtr hull = OneFace({Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)});
        hull->AddVertex(0.2f, 0.2f, c.height);
        Face* f = hull->faces[0];
        // Three distinct values, so that the flip can be seen to reorder the coordinates with
        // their corners.
        f->texcoords1 = {Vec2(0, 0), Vec2(0, 1), Vec2(1, 0)};
        ASSERT_FLOAT_EQ(f->plane.z, -1);
        f->FixOrientation();
        if (!c.flips) {
            EXPECT_EQ(f->indices, std::vector<int>({0, 1, 2}));
            continue;
        }
        EXPECT_EQ(f->indices, std::vector<int>({2, 1, 0}));
        // The fourth hull vertex is not a corner and keeps its -1 through the flip.
        EXPECT_EQ(f->localindices, std::vector<int>({2, 1, 0, -1}));
        EXPECT_FLOAT_EQ(f->plane.z, 1);
        // The reversed list is (1, 0), (0, 1), (0, 0); the middle entry stays where it was.
        EXPECT_FLOAT_EQ(f->texcoords1[0].x, 1);
        EXPECT_FLOAT_EQ(f->texcoords1[1].y, 1);
    }
}

// Upright walls map v to -y, and u changes sign between opposite walls: x = 2 gives -2 on the +z
// wall and 2 on the -z wall. A scale of 2 halves the floor's (2, -3) to (1, -1.5).
TEST(FaceTest, TextureMappingOfWallsAndFloors) {
    struct Case {
        Vec3 normal;
        Vec2 offset, scale;
        Vec3 point;
        Vec2 uv;
    } cases[] = {
        {Vec3(0, 0, 1), Vec2(0, 0), Vec2(1, 1), Vec3(2, 3, 0), Vec2(-2, -3)},
        {Vec3(0, 0, 1), Vec2(1, 1), Vec2(1, 1), Vec3(2, 3, 0), Vec2(-3, -2)},
        {Vec3(0, 1, 0), Vec2(0, 0), Vec2(1, 1), Vec3(2, 0, 3), Vec2(2, -3)},
        {Vec3(0, 1, 0), Vec2(0, 0), Vec2(2, 2), Vec3(2, 0, 3), Vec2(1, -1.5f)},
        {Vec3(1, 0, 0), Vec2(0, 0), Vec2(1, 1), Vec3(0, 3, 2), Vec2(2, -3)},
        {Vec3(0, 0, -1), Vec2(0, 0), Vec2(1, 1), Vec3(2, 3, 0), Vec2(2, -3)},
    };
    for (const Case& c : cases) {
        HullPtr hull = OneFace({});
        Face* f = hull->faces[0];
        // The face has no corners, so the mapping follows from this plane and the settings alone.
        // Both must be set before UpdateTextureCoordinates, which turns them into the mapping
        // planes.
        f->plane = Plane(c.normal.x, c.normal.y, c.normal.z, 0);
        f->SetTextureOffset(c.offset.x, c.offset.y);
        f->SetTextureScale(c.scale.x, c.scale.y);
        f->UpdateTextureCoordinates(Mat4());
        Vec2 uv = Map(f, c.point);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-5);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-5);
    }
}

// When components tie, the later axis wins: Y over X in the first case, Z over both in the second.
// X is chosen in the third, where it is strictly largest.
TEST(FaceTest, ProjectionAxisTiesGoToYThenZ) {
    // The u direction of the chosen axis: Y projects onto (1, 0, 0) (negated i row of
    // Y positive), Z onto (-1, 0, 0).
    struct Case {
        Vec3 normal;
        Vec3 udirection;
    } cases[] = {
        {Vec3(1, 1, 0.8f), Vec3(1, 0, 0)},
        {Vec3(1, 1, 1), Vec3(-1, 0, 0)},
        {Vec3(1, 0.5f, 0.5f), Vec3(0, 0, 1)},
    };
    for (const Case& c : cases) {
        HullPtr hull = OneFace({});
        Face* f = hull->faces[0];
        // Equal components are scaled alike, so the ties survive normalizing.
        Vec3 n = c.normal.Normalize();
        f->plane = Plane(n.x, n.y, n.z, 0);
        f->UpdateTextureCoordinates(Mat4());
        // The u direction is enough to identify the axis, since it differs for each of the three.
        Vec3 a = f->GetTextureMappingPlane(0).GetNormal();
        EXPECT_NEAR(a.x, c.udirection.x, 1e-6);
        EXPECT_NEAR(a.y, c.udirection.y, 1e-6);
        EXPECT_NEAR(a.z, c.udirection.z, 1e-6);
    }
}

// Unrotated, this point maps to (-2, -3). A quarter turn makes the new u the old v, -3, and the
// new v the negated old u, 2.
TEST(FaceTest, RotationTurnsTheMapping) {
    HullPtr hull = OneFace({});
    Face* f = hull->faces[0];
    f->plane = Plane(0, 0, 1, 0);
    f->SetTextureRotation(90, 90);
    f->UpdateTextureCoordinates(Mat4());
    Vec2 uv = Map(f, Vec3(2, 3, 0));
    EXPECT_NEAR(uv.x, -3, 1e-5);
    EXPECT_NEAR(uv.y, 2, 1e-5);
}

// The settings are changed from the outside first, so that a copied value can be told from a
// default and a value left behind shows as well.
TEST(FaceTest, CopyKeepsGeometryAndMappingButNotMarkOrLightmaps) {
    HullPtr hull = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)});
    Face* f = hull->faces[0];
    f->SetTextureScale(2, 3);
    f->SetSmoothGroup(5);
    f->SetMarked(true);
    f->Hide();
    f->texcoords1 = {Vec2(1, 1)};
    Face* copy = f->Copy();
    EXPECT_EQ(copy->indices, f->indices);
    EXPECT_EQ(copy->localindices, f->localindices);
    EXPECT_FLOAT_EQ(copy->plane.z, 1);
    EXPECT_FLOAT_EQ(copy->GetTextureScale().y, 3);
    EXPECT_EQ(copy->GetSmoothGroup(), 5);
    EXPECT_TRUE(copy->Hidden());
    EXPECT_FALSE(copy->GetMarked());
    EXPECT_TRUE(copy->texcoords1.empty());
    EXPECT_EQ(copy->GetReference(0), nullptr);
    EXPECT_EQ(copy->hull, hull.get());
    // The copy names the same hull but the test has to delete it itself, here while that hull is
    // still alive.
    delete copy;
}

namespace {

// Each test gets its own driver, which outlives the hulls: they are locals of the test body and go
// before the fixture does.
class FaceSurfaces : public ::testing::Test {
protected:
    CorvantisTest::TestGraphicsDriver graphics;
};

}  // namespace

TEST_F(FaceSurfaces, FanOfTheCornersWithPlaneNormalsAndMapping) {
    HullPtr quad = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)});
    // Must precede BuildSurface, which asserts when the hull has no driver.
    quad->driver = &graphics;
    Face* f = quad->faces[0];
    f->texcoords1 = {Vec2(0.25f, 0.5f)};
    f->SetTextureOffset(1, 1);
    f->BuildSurface(Mat4());
    Surface* s = f->surface;
    ASSERT_EQ(s->CountVertices(), 4);
    // A face of n corners gives n - 2 triangles fanned around corner 0: two for the quad, none for
    // the line below.
    ASSERT_EQ(s->CountTriangles(), 2);
    EXPECT_EQ(std::vector<int>({s->GetTriangleVertex(0, 0), s->GetTriangleVertex(0, 1), s->GetTriangleVertex(0, 2),
                                s->GetTriangleVertex(1, 0), s->GetTriangleVertex(1, 1), s->GetTriangleVertex(1, 2)}),
              std::vector<int>({0, 1, 2, 0, 2, 3}));
    EXPECT_FLOAT_EQ(s->GetVertexNormal(3).z, 1);
    EXPECT_FLOAT_EQ(s->GetVertexTexCoords(0, 1).y, 0.5f);
    // Corner 2 at (1, 1, 0): u = -1 - 1, v = -1 + 1.
    EXPECT_FLOAT_EQ(f->GetVertexTexCoords(2).x, -2);
    EXPECT_FLOAT_EQ(f->GetVertexTexCoords(2).y, 0);
    // Tangent and binormal follow the u and v directions of the mapping, -x and -y for a face
    // looking along +z.
    EXPECT_FLOAT_EQ(s->GetVertexTangent(0).x, -1);
    EXPECT_FLOAT_EQ(s->GetVertexBinormal(0).y, -1);

    HullPtr line = OneFace({Vec3(1, 2, 3), Vec3(4, 5, 6)});
    line->driver = &graphics;
    line->faces[0]->BuildSurface(Mat4());
    EXPECT_EQ(line->faces[0]->surface->CountVertices(), 2);
    EXPECT_EQ(line->faces[0]->surface->CountTriangles(), 0);
}

// The fixture's driver exists but is not given to the hull, so having one around is not enough;
// the failed assertion surfaces as a runtime_error.
TEST_F(FaceSurfaces, BuildingWithoutADriverFailsTheAssertion) {
    HullPtr quad = OneFace({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)});
    EXPECT_THROW(quad->faces[0]->BuildSurface(Mat4()), std::runtime_error);
}

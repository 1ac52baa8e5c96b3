// Convex hull geometry: box construction, containment, segment and box tests, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <vector>
#include <stdexcept>

#include "scene/ConvexHull.h"
#include "scene/Edge.h"
#include "graphics/Material.h"
#include "scene/Face.h"
#include "scene/PickInfo.h"
#include "tests/scene/SceneGraphics.h"

using namespace Corvantis;

namespace {

// Checks hull geometry on shapes small enough to work out by hand: boxes and one corner
// tetrahedron. HullPtr owns each hull and gives it back through Release, since hulls are reference
// counted and must not be deleted directly. The helpers return hulls whose planes are up to date,
// which matters because containment, picking and intersection are answered from the face planes,
// while moving vertices leaves those planes as they were. The last tests set a graphics driver on
// the hull and follow the surfaces built from its faces.
struct HullRelease {
    void operator()(ConvexHull* h) const { h->Release(); }
};
using HullPtr = std::unique_ptr<ConvexHull, HullRelease>;

// Translate moves the vertices but not the face planes, so UpdatePlanes has to follow; without it,
// containment would still be judged at the origin.
HullPtr Box(float w, float h, float d, Vec3 centre = Vec3(0, 0, 0)) {
    HullPtr hull(ConvexHull::CreateBox(w, h, d));
    hull->Translate(centre.x, centre.y, centre.z);
    hull->UpdatePlanes();
    return hull;
}

// The corner tetrahedron x, y, z >= 0, x + y + z <= 1, its faces wound at random.
HullPtr Tetrahedron() {
    // Vertices go in before the faces, which refer to them by index. FixOrientation comes last,
    // when all four faces are there to be turned outward.
    HullPtr hull(ConvexHull::Create());
    hull->AddVertex(0, 0, 0);
    hull->AddVertex(1, 0, 0);
    hull->AddVertex(0, 1, 0);
    hull->AddVertex(0, 0, 1);
    for (auto corners : {std::vector<int>{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 2, 3}}) {
        Face* f = hull->AddFace();
        for (int c : corners) f->AddVertex(c);
    }
    hull->Update();
    hull->FixOrientation();
    return hull;
}

}  // namespace

TEST(ConvexHullTest, CreateBoxHasOutwardFacesAndClosedEdges) {
    HullPtr box = Box(2, 4, 6);
    ASSERT_EQ(box->CountVertices(), 8);
    ASSERT_EQ(box->CountFaces(), 6);
    // Six faces with four sides each make 24 sides, and each edge is shared by two: 12.
    ASSERT_EQ(box->edges.size(), 12u);
    // Each face lies on one side of the box, its normal pointing away from the centre.
    std::set<std::tuple<int, int, int, int>> planes;
    for (Face* f : box->faces) {
        const Plane& p = f->plane;
        // The planes of this box are whole numbers, so the cast to int loses nothing and the set
        // can be compared exactly. For an outward normal d is minus the half size, here -1, -2 or
        // -3.
        planes.insert({int(p.x), int(p.y), int(p.z), int(p.d)});
        EXPECT_LT(p.DistanceToPoint(0, 0, 0), 0);
        // GetLocalVertexIndex must be the inverse of GetVertex: from a hull vertex back to its
        // place in the face.
        for (int v = 0; v < f->CountVertices(); ++v) EXPECT_EQ(f->GetLocalVertexIndex(f->GetVertex(v)), v);
    }
    std::set<std::tuple<int, int, int, int>> expected = {{1, 0, 0, -1},  {-1, 0, 0, -1}, {0, 1, 0, -2},
                                                         {0, -1, 0, -2}, {0, 0, 1, -3},  {0, 0, -1, -3}};
    EXPECT_EQ(planes, expected);
    // Two different faces on every edge mean that the surface is closed.
    for (Edge* e : box->edges) {
        EXPECT_NE(e->face0, nullptr);
        EXPECT_NE(e->face1, nullptr);
        EXPECT_NE(e->face0, e->face1);
    }
    EXPECT_FLOAT_EQ(box->aabb.min.z, -3);
    EXPECT_FLOAT_EQ(box->aabb.max.y, 2);
}

TEST(ConvexHullTest, GetFaceOutOfRangeIsFatal) {
    HullPtr box = Box(1, 1, 1);
    EXPECT_EQ(box->GetFace(5), box->faces[5]);
    // Valid indices run from 0 to 5, so these are the nearest wrong ones on either side; a hull
    // with no faces has no valid index at all.
    for (int index : {-1, 6}) EXPECT_THROW(box->GetFace(index), std::runtime_error);
    HullPtr empty(ConvexHull::Create());
    EXPECT_THROW(empty->GetFace(0), std::runtime_error);
}

// A point is inside if no face plane has it further out than the tolerance, limit included. At x =
// 1.5 the distance to the plane x = 1 is 0.5, which tolerance 0.5 accepts; at 1.6 it is 0.6 and
// fails.
TEST(ConvexHullTest, ContainsPointWithTolerance) {
    HullPtr box = Box(2, 2, 2);
    EXPECT_TRUE(box->ContainsPoint(Vec3(0, 0, 0)));
    EXPECT_TRUE(box->ContainsPoint(Vec3(1, 1, 1)));
    EXPECT_FALSE(box->ContainsPoint(Vec3(1.5f, 0, 0)));
    EXPECT_TRUE(box->ContainsPoint(Vec3(1.5f, 0, 0), 0.5f));
    EXPECT_FALSE(box->ContainsPoint(1.6f, 0, 0, 0.5f));
    HullPtr empty(ConvexHull::Create());
    // With no faces nothing can reject a point, so an empty hull contains everything.
    EXPECT_TRUE(empty->ContainsPoint(Vec3(100, 100, 100)));
}

TEST(ConvexHullTest, IntersectsLineCases) {
    HullPtr box = Box(2, 2, 2);
    struct Case {
        Vec3 p0, p1;
        bool hit;
    } cases[] = {
        {Vec3(-0.5f, 0, 0), Vec3(0.5f, 0, 0), true},               // wholly inside
        {Vec3(-5, 0, 0), Vec3(5, 0, 0), true},                     // through
        {Vec3(0, 0, 0), Vec3(5, 0, 0), true},                      // starts inside
        {Vec3(-5, 2, 0), Vec3(5, 2, 0), false},                    // passes above
        {Vec3(-1.00005f, -3, -1), Vec3(-1.00005f, 1, -1), false},  // parallel, outside the box
        {Vec3(-1.5f, -0.5f, -1), Vec3(-0.5f, -1.5f, -1), true},    // touches the corner (-1, -1, -1)
    };
    // The parallel segment is only 0.00005 outside x = -1, so a generous tolerance would wrongly
    // report a hit. The last one touches the box at its midpoint alone, ((-1.5 - 0.5) / 2, (-0.5 -
    // 1.5) / 2) = (-1, -1), and still counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p0.x << "," << c.p0.y << "," << c.p0.z);
        EXPECT_EQ(box->IntersectsLine(c.p0, c.p1), c.hit);
    }
}

TEST(ConvexHullTest, IntersectsAABBCases) {
    HullPtr box = Box(2, 2, 2);
    struct Case {
        AABB other;
        bool hit;
    } cases[] = {
        {AABB(-0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f), true},  // inside
        {AABB(-5, -5, -5, 5, 5, 5), true},                    // encloses the hull
        {AABB(0.5f, 0.5f, 0.5f, 3, 3, 3), true},              // overlaps a corner
        {AABB(2, 2, 2, 3, 3, 3), false},                      // apart
        {AABB(-3, -0.5f, -0.5f, 3, 0.5f, 0.5f), true},        // a bar through, no corner inside
    };
    // Testing corners is not enough: the bar has none inside the hull and holds none of the
    // hull's, so only edges crossing faces reveal the overlap. The enclosing box needs the
    // opposite check, hull vertices inside the box.
    for (const Case& c : cases) EXPECT_EQ(box->IntersectsAABB(c.other), c.hit);

    // Boxes overlapping the tetrahedron's bounds: beyond the slanted face, across it.
    HullPtr tetra = Tetrahedron();
    // The lowest corner already sums to 3 * 0.85 = 2.55, more than 1, so the whole box is beyond
    // the slanted face although it lies within the hull's bounds.
    EXPECT_FALSE(tetra->IntersectsAABB(AABB(0.85f, 0.85f, 0.85f, 0.95f, 0.95f, 0.95f)));
    // This box straddles the slanted face: its lowest corner sums to 0.6 and its highest to 2.7.
    EXPECT_TRUE(tetra->IntersectsAABB(AABB(0.2f, 0.2f, 0.2f, 0.9f, 0.9f, 0.9f)));
    EXPECT_TRUE(tetra->IntersectsAABB(AABB(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f)));
}

TEST(ConvexHullTest, ContainsAABBRejectsOneCornerOutside) {
    HullPtr box = Box(2, 2, 2);
    EXPECT_TRUE(box->ContainsAABB(AABB(-1, -1, -1, 1, 1, 1)));
    EXPECT_TRUE(box->ContainsAABB(AABB(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)));
    // Only the corner (min x, min y, max z) lies outside: a hull cut by a plane through it.
    HullPtr cut(ConvexHull::CreateBox(2, 2, 2));
    // The added face has no vertices, only a plane set by hand. That is enough for containment,
    // but the planes must not be recomputed from vertices afterwards.
    cut->AddFace();
    cut->faces.back()->plane = Plane(Vec3(-0.9f, -0.9f, 0.9f), Vec3(-1, -1, 1).Normalize());
    AABB inner(-0.95f, -0.95f, -0.95f, 0.95f, 0.95f, 0.95f);
    EXPECT_TRUE(box->ContainsAABB(inner));
    // The corner (-0.95, -0.95, 0.95) is 3 * 0.05 / sqrt(3), about 0.09, outside the cut. A test
    // that skipped this one corner would accept the box, as the uncut hull rightly does.
    EXPECT_FALSE(cut->ContainsAABB(inner));
    for (const Vec3& corner : {Vec3(-0.95f, -0.95f, -0.95f), Vec3(0.95f, -0.95f, 0.95f), Vec3(-0.95f, 0.95f, 0.95f)})
        EXPECT_TRUE(cut->ContainsPoint(corner));
}

TEST(ConvexHullTest, IntersectsHullBothWaysForNestedBoxes) {
    HullPtr outer = Box(10, 10, 10);
    HullPtr inner = Box(1, 1, 1, Vec3(2, 2, 2));
    HullPtr apart = Box(1, 1, 1, Vec3(20, 0, 0));
    HullPtr crossing = Box(20, 1, 1);
    HullPtr bar = Box(1, 20, 1);
    // None of the outer box's vertices lie in the inner one, so the answer must not depend on
    // which hull is asked.
    EXPECT_TRUE(outer->IntersectsHull(inner.get()));
    EXPECT_TRUE(inner->IntersectsHull(outer.get()));
    EXPECT_FALSE(outer->IntersectsHull(apart.get()));
    // A cross of two bars: no vertex of either lies inside the other, only edges cut.
    EXPECT_TRUE(crossing->IntersectsHull(bar.get()));
    EXPECT_TRUE(bar->IntersectsHull(crossing.get()));
}

TEST(ConvexHullTest, BuildEdgesKeepsOneEdgePerPairWithTheLastFace) {
    HullPtr hull(ConvexHull::Create());
    // The points (i, i * i) lie on a parabola, so no three are in line and each face below has an
    // area.
    for (int i = 0; i < 4; ++i) hull->AddVertex(float(i), float(i * i), 0);
    Face* faces[3];
    for (int f = 0; f < 3; ++f) {
        faces[f] = hull->AddFace();
        faces[f]->AddVertex(0);
        faces[f]->AddVertex(1);
        // The third corners are 2, 3 and 3, so all three faces share the pair 0-1, one more than
        // an edge has room for.
        faces[f]->AddVertex(f + 2 < 4 ? f + 2 : 3);
    }
    hull->BuildEdges();
    // Asked for in reverse order: an edge is found whichever end is named first.
    Edge* e = hull->FindEdge(1, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->face0, faces[0]);
    // The first face keeps its slot, while the second slot is overwritten by each later face and
    // ends up with the third.
    EXPECT_EQ(e->face1, faces[2]);
    int pairs = 0;
    // A sum of 1 and a product of 0 pick out the ends 0 and 1 in either order.
    for (Edge* edge : hull->edges) pairs += (edge->vertex0 + edge->vertex1 == 1 && edge->vertex0 * edge->vertex1 == 0);
    EXPECT_EQ(pairs, 1);
}

TEST(ConvexHullTest, ScaleKeepsTheCentre) {
    HullPtr box = Box(2, 2, 2, Vec3(1, 1, 1));
    box->UpdateAABB();
    // Scaling is about the hull's own centre: size 2 becomes 4 and the low side goes to 1 - 2 =
    // -1. Scaling about the origin would have moved the centre to 2.
    box->Scale(2, 2, 2);
    EXPECT_FLOAT_EQ(box->aabb.center.x, 1);
    EXPECT_FLOAT_EQ(box->aabb.center.y, 1);
    EXPECT_FLOAT_EQ(box->aabb.center.z, 1);
    EXPECT_FLOAT_EQ(box->aabb.size.x, 4);
    EXPECT_FLOAT_EQ(box->aabb.size.y, 4);
    EXPECT_FLOAT_EQ(box->aabb.size.z, 4);
    EXPECT_FLOAT_EQ(box->aabb.min.z, -1);
}

TEST(ConvexHullTest, TranslateMovesVerticesAndBoxButNotPlanes) {
    HullPtr box(ConvexHull::CreateBox(2, 2, 2));
    float d = box->faces[0]->plane.d;
    box->Translate(5, 0, 0);
    EXPECT_FLOAT_EQ(box->GetVertexPosition(0).x, 4);
    EXPECT_FLOAT_EQ(box->aabb.center.x, 5);
    // The plane stays behind until UpdatePlanes is called, so callers of Translate must do that
    // before any test that reads planes.
    EXPECT_FLOAT_EQ(box->faces[0]->plane.d, d);
}

TEST(ConvexHullTest, CopyIsIndependentAndRepointsFaces) {
    HullPtr box = Box(2, 2, 2);
    HullPtr copy(box->Copy());
    ASSERT_EQ(copy->CountFaces(), 6);
    ASSERT_EQ(copy->edges.size(), 12u);
    for (size_t i = 0; i < copy->faces.size(); ++i) {
        EXPECT_NE(copy->faces[i], box->faces[i]);
        // Each copied face must point back at the copy; a pointer to the source would dangle once
        // the source is released.
        EXPECT_EQ(copy->faces[i]->hull, copy.get());
        EXPECT_EQ(copy->faces[i]->indices, box->faces[i]->indices);
    }
    for (size_t i = 0; i < copy->edges.size(); ++i) {
        // Compares faces by position in their own hull. If a copied edge still pointed at a face
        // of the source, the search would run to the end and give 6, which matches no valid index.
        auto index = [](ConvexHull* h, Face* f) {
            return std::find(h->faces.begin(), h->faces.end(), f) - h->faces.begin();
        };
        EXPECT_EQ(index(copy.get(), copy->edges[i]->face0), index(box.get(), box->edges[i]->face0));
        EXPECT_EQ(index(copy.get(), copy->edges[i]->face1), index(box.get(), box->edges[i]->face1));
    }
    // Changing the copy's vertex must leave the source at -1, which shows that the vertices are
    // not shared.
    copy->SetVertexPosition(0, Vec3(9, 9, 9));
    EXPECT_FLOAT_EQ(box->GetVertexPosition(0).x, -1);
}

TEST(ConvexHullTest, FixOrientationTurnsEveryFaceOutward) {
    HullPtr tetra = Tetrahedron();
    for (Face* f : tetra->faces) {
        // The point (0.2, 0.2, 0.2) sums to 0.6 and is inside the tetrahedron, so an outward face
        // has it at a negative distance.
        EXPECT_LT(f->plane.DistanceToPoint(0.2f, 0.2f, 0.2f), 0);
        // Turning a face changes the order of its corners, so the lookup from hull vertex to
        // corner has to match the new order.
        for (int c = 0; c < f->CountVertices(); ++c) EXPECT_EQ(f->GetLocalVertexIndex(f->GetVertex(c)), c);
    }
    // The sums 0.9 and 1.2 lie on either side of the slanted face x + y + z = 1.
    EXPECT_TRUE(tetra->ContainsPoint(Vec3(0.3f, 0.3f, 0.3f)));
    EXPECT_FALSE(tetra->ContainsPoint(Vec3(0.4f, 0.4f, 0.4f)));
}

TEST(ConvexHullTest, PickTakesTheEntryFaceOnly) {
    HullPtr box = Box(2, 2, 2);
    struct Case {
        Vec3 p0, p1;
        // Only the comparison with -1 is used: -2 and -3 both just mean that a pick is expected,
        // and the position tells which side was entered.
        int face;  // index, or -1 for no pick
        Vec3 position;
    } cases[] = {
        {Vec3(-5, 0, 0), Vec3(5, 0, 0), -2, Vec3(-1, 0, 0)},  // enters through x = -1
        {Vec3(0, 5, 0), Vec3(0, -5, 0), -3, Vec3(0, 1, 0)},   // enters through y = 1
        {Vec3(0, 0, 0), Vec3(5, 0, 0), -1, Vec3(0, 0, 0)},    // inside to outside
        {Vec3(-5, 1, 0), Vec3(5, 1, 0), -2, Vec3(-1, 1, 0)},  // along y = 1: never that face
        {Vec3(-5, 3, 0), Vec3(5, 3, 0), -1, Vec3(0, 0, 0)},   // misses
    };
    for (const Case& c : cases) {
        PickInfo pick;
        bool hit = box->Pick(c.p0, c.p1, pick);
        EXPECT_EQ(hit, c.face != -1);
        if (!hit) {
            EXPECT_EQ(pick.face, nullptr);
            continue;
        }
        // The normal is the entered face's plane normal, pointing back at the start.
        Vec3 n = pick.face->plane.GetNormal();
        EXPECT_FLOAT_EQ(pick.normal.x, n.x);
        EXPECT_FLOAT_EQ(pick.normal.y, n.y);
        // A negative product means that the segment runs against the normal, so it enters there.
        // Along y = 1 the product with that face's normal is 0, and leaving from the inside makes
        // it positive; neither is picked.
        EXPECT_LT(n.Dot(c.p1 - c.p0), 0);
        EXPECT_NEAR(pick.position.x, c.position.x, 1e-5);
        EXPECT_NEAR(pick.position.y, c.position.y, 1e-5);
    }
}

namespace {

using SceneTest::PlainMaterial;

// The driver is a member of the fixture and so outlives the hulls, which are locals of the tests
// and point to it.
class HullSurfaces : public ::testing::Test {
protected:
    CorvantisTest::TestGraphicsDriver graphics;
};

}  // namespace

TEST_F(HullSurfaces, SharedSurfacesFollowVisibleFacesAndMovedVertices) {
    HullPtr box = Box(2, 2, 2);
    box->driver = &graphics;
    // Hidden before the build, so that the face is left out: five faces give 5 * 4 = 20 vertices
    // and 5 * 2 = 10 triangles, and the hidden one has base -1. The outline keeps all 8 hull
    // vertices and 12 * 2 = 24 indices.
    box->faces[0]->Hide();
    box->BuildSharedSurfaces(Mat4());
    EXPECT_EQ(box->linesurface->drawmode, Surface::Lines);
    EXPECT_EQ(box->linesurface->CountVertices(), 8);
    EXPECT_EQ(box->linesurface->CountIndices(), 24);  // every edge touches a visible face
    EXPECT_EQ(box->trianglesurface->CountVertices(), 20);
    EXPECT_EQ(box->trianglesurface->CountTriangles(), 10);
    EXPECT_EQ(box->faces[0]->trianglesurfacebase, -1);
    EXPECT_EQ(box->faces[1]->trianglesurfacebase, 0);

    // A moved vertex moves in the outline, the triangles and every face surface.
    Face* face = box->faces[1];
    // The corner counts within the face and the vertex within the hull. The outline is indexed by
    // vertex, the face's surface by corner, and the shared triangles by the face's base plus the
    // corner.
    int corner = 2, vertex = face->GetVertex(corner);
    box->SetVertexPosition(vertex, 5, 5, 5, true);
    EXPECT_FLOAT_EQ(box->linesurface->GetVertexPosition(vertex).x, 5);
    EXPECT_FLOAT_EQ(face->surface->GetVertexPosition(corner).y, 5);
    EXPECT_FLOAT_EQ(box->trianglesurface->GetVertexPosition(face->trianglesurfacebase + corner).z, 5);
    // With the last argument false only the outline follows; the face's surface keeps the earlier
    // value 5.
    box->SetVertexPosition(vertex, 6, 6, 6, false);
    EXPECT_FLOAT_EQ(box->linesurface->GetVertexPosition(vertex).x, 6);
    EXPECT_FLOAT_EQ(face->surface->GetVertexPosition(corner).x, 5);

    HullPtr copy(box->Copy());
    ASSERT_NE(copy->trianglesurface, nullptr);
    // The copy gets surfaces of its own, so later changes to one hull don't show in the other.
    EXPECT_NE(copy->trianglesurface, box->trianglesurface);
    EXPECT_EQ(copy->trianglesurface->CountVertices(), 20);
    EXPECT_NE(copy->faces[1]->surface, face->surface);
}

TEST_F(HullSurfaces, MaterialSurfacesAndCastersOnlyPicks) {
    HullPtr box = Box(2, 2, 2);
    box->driver = &graphics;
    Material* stone = new PlainMaterial;
    Material* glass = new PlainMaterial;
    glass->SetShadowMode(false);
    // Four stone faces and two glass ones, so the stone surface holds 4 * 4 = 16 vertices, and
    // face 5, the second glass face, starts at vertex 4 of the glass surface.
    for (int i = 0; i < 6; ++i) box->faces[i]->SetMaterial(i < 4 ? stone : glass);
    box->BuildSharedSurfaces(Mat4());
    box->BuildSurfaces();
    ASSERT_EQ(box->materialsurfaces.size(), 2u);
    EXPECT_EQ(box->FindSurface(stone), 0);
    EXPECT_EQ(box->FindSurface(glass), 1);
    EXPECT_EQ(box->FindSurface(nullptr), -1);
    EXPECT_EQ(box->materialsurfaces[0]->CountVertices(), 16);
    EXPECT_EQ(box->faces[5]->materialsurfacebase, 4);

    // The same material keeps the surfaces; another one drops them.
    box->faces[0]->SetMaterial(stone);
    EXPECT_EQ(box->materialsurfaces.size(), 2u);
    // One changed face invalidates the grouping of all: even face 5, which kept its glass, loses
    // its surface index until the surfaces are built again.
    box->faces[0]->SetMaterial(glass);
    EXPECT_TRUE(box->materialsurfaces.empty());
    EXPECT_EQ(box->FindSurface(stone), -1);
    EXPECT_EQ(box->faces[5]->materialsurfaceindex, -1);

    // Faces 4 and 5 (z = -1, z = 1 after orientation) of glass cast no shadows.
    Face* zface = nullptr;
    // Found by its normal rather than by index, so the test doesn't depend on the order in which
    // CreateBox makes the faces.
    for (Face* f : box->faces)
        if (f->plane.z < -0.5f) zface = f;
    ASSERT_NE(zface, nullptr);
    zface->SetMaterial(glass);
    PickInfo pick;
    EXPECT_TRUE(box->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), pick));
    EXPECT_EQ(pick.face, zface);
    // The last argument limits the pick to faces that cast shadows. The entry face is glass and is
    // skipped, and the far side can't stand in for it, as the segment leaves there.
    EXPECT_FALSE(box->Pick(Vec3(0, 0, -5), Vec3(0, 0, 5), pick, 0, false, true));
    // The hull is released first, while the test still holds references to the materials its faces
    // use.
    box.reset();
    stone->Release();
    glass->Release();
}

/*
 * Covers the derived data of a Triangle, cutting it with a plane, and sweeping a segment or sphere
 * against it. Corners are the source of truth: the plane and box are filled from them by Update
 * and go stale when the corners change. Slice reports by its return code how the corners lie and
 * fills the output pieces only when it cuts. IntersectsLine treats the triangle as one-sided, with
 * the facing set by the winding.
 */
#include <gtest/gtest.h>

#include "core/Triangle.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;

namespace {
// Right triangle in the plane z = 0 facing +Z, with plane and box already filled by Update.
Triangle Unit() {
    Triangle t(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    t.Update();
    return t;
}

void ExpectCorners(const Triangle& t, const Vec3& a, const Vec3& b, const Vec3& c) {
    EXPECT_VEC3_NEAR(t.vertices[0], a.x, a.y, a.z, 1e-6);
    EXPECT_VEC3_NEAR(t.vertices[1], b.x, b.y, b.z, 1e-6);
    EXPECT_VEC3_NEAR(t.vertices[2], c.x, c.y, c.z, 1e-6);
}
}  // namespace

TEST(Triangle, UpdateNormalFlip) {
    Triangle raw(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
    // The constructor stores the corners only; plane and distance stay zero until Update runs.
    EXPECT_EQ(raw.plane.GetNormal(), Vec3(0, 0, 0));
    EXPECT_EQ(raw.plane.d, 0.0f);
    EXPECT_EQ(raw.tag, 0);
    Triangle t = Unit();
    EXPECT_EQ(t.plane.GetNormal(), Vec3(0, 0, 1));
    EXPECT_EQ(t.aabb.min, Vec3(0, 0, 0));
    EXPECT_EQ(t.aabb.max, Vec3(1, 1, 0));
    EXPECT_EQ(t.GetNormal(), Vec3(0, 0, 1));
    // Flip reverses the winding. GetNormal works from the corners and turns to -Z at once, while
    // the stored plane keeps +Z until the next Update.
    t.Flip();
    EXPECT_EQ(t.GetNormal(), Vec3(0, 0, -1));
    EXPECT_EQ(t.plane.GetNormal(), Vec3(0, 0, 1));
    // An index outside 0 to 2 falls back to vertex 0 instead of reading past the array.
    EXPECT_EQ(&t.GetVertex(5), &t.vertices[0]);
    EXPECT_EQ(&t.GetVertex(-1), &t.vertices[0]);
    EXPECT_EQ(&t.GetVertex(2), &t.vertices[2]);
    // The corners lie on one line, so the cross product of the edges is zero and the normal stays
    // zero rather than becoming NaN.
    Triangle degenerate(Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2));
    degenerate.Update();
    EXPECT_EQ(degenerate.plane.GetNormal(), Vec3(0, 0, 0));
}

TEST(Triangle, SliceWithoutCut) {
    Triangle t = Unit();
    // Filled with 9s so that a write by Slice would show; the check at the end finds a untouched.
    Triangle a(Vec3(9, 9, 9), Vec3(9, 9, 9), Vec3(9, 9, 9)), b = a, c = a;
    EXPECT_EQ(t.Slice(Plane(0, 0, 1, 0), &a, &b, &c, 0.01f), 2);  // all on the plane
    EXPECT_EQ(t.Slice(Plane(0, 0, 1, 1), &a, &b, &c, 0.01f), 2);  // in front
    // Vertex distances -1, -0.5 and -0.005.
    Triangle behind(Vec3(0, 0, -1), Vec3(1, 0, -0.5f), Vec3(0, 1, -0.005f));
    // -0.005 is within the tolerance of 0.01 and counts as on the plane, so no corner is in front
    // and nothing is cut.
    EXPECT_EQ(behind.Slice(Plane(0, 0, 1, 0), &a, &b, &c, 0.01f), -2);
    ExpectCorners(a, Vec3(9, 9, 9), Vec3(9, 9, 9), Vec3(9, 9, 9));
}

TEST(Triangle, SliceCodes) {
    Triangle t = Unit();
    Vec3 n = t.GetNormal();
    Triangle a, b, c;

    // Sides -1, +1, -1.
    ASSERT_EQ(t.Slice(Plane(1, 0, 0, -0.5f), &a, &b, &c, 0.01f), -1);
    // The distances to x = 0.5 are -0.5, 0.5 and -0.5, so the two edges that meet at vertex 1 are
    // cut at their midpoints. Piece c is the corner around that lone vertex. The code -1 is the
    // side of the other two vertices.
    const Vec3 p(0.5f, 0, 0), q(0.5f, 0.5f, 0);
    ExpectCorners(c, p, Vec3(1, 0, 0), q);
    for (Triangle* piece : {&a, &b, &c}) EXPECT_GT(piece->GetNormal().Dot(n), 0);

    // The same plane facing the other way: sides +1, -1, +1.
    ASSERT_EQ(t.Slice(Plane(-1, 0, 0, 0.5f), &a, &b, &c, 0.01f), 1);
    for (Triangle* piece : {&a, &b, &c}) EXPECT_GT(piece->GetNormal().Dot(n), 0);

    // Through vertex 2: sides +1, -1, 0.
    Triangle d, e, f(Vec3(7, 7, 7), Vec3(7, 7, 7), Vec3(7, 8, 7));
    // Normalized so that the tolerance of 0.01 is a real distance. The corners of skew lie at
    // about +0.707, -0.707 and 0.
    Plane diagonal(Vec3(0, 0, 0), Vec3(-1, 1, 0).Normalize());  // y = x
    Triangle skew(Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 1, 0));
    ASSERT_EQ(skew.Slice(diagonal, &d, &e, &f, 0.01f), 0);
    // a holds the side of V0, b the side of V1; both share V2 and the cut point, and
    // each is turned to face the way the whole did.
    auto has = [](const Triangle& t, const Vec3& p) {
        for (const Vec3& v : t.vertices)
            if ((v - p).Length() < 1e-6f) return true;
        return false;
    };
    const Vec3 mid(0.5f, 0.5f, 0);
    EXPECT_TRUE(has(d, Vec3(0, 1, 0)) && has(d, Vec3(1, 1, 0)) && has(d, mid));
    EXPECT_TRUE(has(e, Vec3(1, 0, 0)) && has(e, Vec3(1, 1, 0)) && has(e, mid));
    for (Triangle* piece : {&d, &e}) EXPECT_GT(piece->GetNormal().Dot(skew.GetNormal()), 0);
    EXPECT_EQ(f.vertices[2], Vec3(7, 8, 7));  // c is not written

    // The remaining sign patterns: the pieces always cover the whole area.
    struct Case {
        Triangle tri;
        int code;
    };
    const Plane cut(0, 0, 1, 0);
    const Case cases[] = {
        {Triangle(Vec3(0, 0, -1), Vec3(1, 0, -1), Vec3(0, 0, 1)), -1},
        {Triangle(Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(0, 0, -1)), 1},
        {Triangle(Vec3(0, 0, 1), Vec3(1, 0, -1), Vec3(0, 0, -1)), -1},
        {Triangle(Vec3(0, 0, -1), Vec3(1, 0, 1), Vec3(0, 0, 1)), 1},
    };
    for (const Case& k : cases) {
        Triangle x, y, z;
        EXPECT_EQ(const_cast<Triangle&>(k.tri).Slice(cut, &x, &y, &z, 0.01f), k.code);
        // Sums twice the area of each piece, and whole is doubled in the same way, so the two
        // compare directly. A gap or an overlap between the pieces would change the sum.
        float area = 0;
        for (Triangle* piece : {&x, &y, &z}) {
            area += (piece->vertices[1] - piece->vertices[0]).Cross(piece->vertices[2] - piece->vertices[0]).Length();
        }
        float whole = (k.tri.vertices[1] - k.tri.vertices[0]).Cross(k.tri.vertices[2] - k.tri.vertices[0]).Length();
        EXPECT_NEAR(area, whole, 1e-5);
    }
}

TEST(Triangle, SegmentTest) {
    Triangle t = Unit();
    Vec3 contact;
    EXPECT_TRUE(t.IntersectsLine(Vec3(0.2f, 0.2f, 1), Vec3(0.2f, 0.2f, -1), &contact, 0));
    EXPECT_VEC3_NEAR(contact, 0.2f, 0.2f, 0, 1e-6);
    // The same segment run from behind the face does not count as a hit.
    EXPECT_FALSE(t.IntersectsLine(Vec3(0.2f, 0.2f, -1), Vec3(0.2f, 0.2f, 1), &contact, 0));
    // Starts with values that cannot be the answer, to show that a miss still writes the point.
    Vec3 outside(5, 5, 5);
    EXPECT_FALSE(t.IntersectsLine(Vec3(2, 2, 1), Vec3(2, 2, -1), &outside, 0));
    EXPECT_VEC3_NEAR(outside, 2, 2, 0, 1e-6);  // the plane crossing stays behind
}

TEST(Triangle, SweptSphere) {
    Triangle t = Unit();
    struct Case {
        float x, y;
        bool hit;
    };
    // With a radius of 0.5 the distance to the triangle decides. (0.8, 0.8) is 0.6 / sqrt(2) =
    // 0.42 from the slanted edge and hits; (-0.2, -0.2) is 0.28 from a corner and hits; (-0.45,
    // -0.45) is 0.64 away and misses.
    const Case cases[] = {
        {0.2f, 0.2f, true},   {3, 0.2f, false},        {0.5f, -0.3f, true}, {0.8f, 0.8f, true},
        {-0.2f, -0.2f, true}, {-0.45f, -0.45f, false}, {1.3f, -0.3f, true}, {1.6f, -0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        Vec3 contact;
        EXPECT_EQ(t.IntersectsLine(Vec3(c.x, c.y, 2), Vec3(c.x, c.y, -2), &contact, 0.5f), c.hit);
    }
    Vec3 contact;
    ASSERT_TRUE(t.IntersectsLine(Vec3(0.2f, 0.2f, 2), Vec3(0.2f, 0.2f, -2), &contact, 0.5f));
    // The contact is the centre of the sphere, not the touched point, so it sits one radius above
    // the face.
    EXPECT_VEC3_NEAR(contact, 0.2f, 0.2f, 0.5f, 1e-5);
    ASSERT_TRUE(t.IntersectsLine(Vec3(-0.2f, -0.2f, 2), Vec3(-0.2f, -0.2f, -2), &contact, 0.5f));
    EXPECT_VEC3_NEAR(contact, -0.2f, -0.2f, 0.5f, 1e-5);
    // Beside an edge: the centre where the sphere first touches the edge.
    ASSERT_TRUE(t.IntersectsLine(Vec3(0.5f, -0.3f, 2), Vec3(0.5f, -0.3f, -2), &contact, 0.5f));
    // The path passes 0.3 beside the edge, so the centre is at height sqrt(0.25 - 0.09) = 0.4 on
    // first touch.
    EXPECT_VEC3_NEAR(contact, 0.5f, -0.3f, 0.4f, 1e-5);
    // A sphere that starts behind the face misses.
    EXPECT_FALSE(t.IntersectsLine(Vec3(0.2f, 0.2f, -2), Vec3(0.2f, 0.2f, 2), &contact, 0.5f));
}

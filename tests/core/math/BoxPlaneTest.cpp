/*
 * Checks the axis-aligned box and the plane: how they are built, their texts, and their tests
 * against points, segments, boxes and each other. Most box cases use the same unit cube, so
 * expected values can be worked out by hand. A plane stores a normal x, y, z and an offset d, and
 * a point's signed distance is the dot product with the normal plus d; the side and crossing tests
 * rest on that sign. Touching counts as hitting throughout the box cases, and a radius argument
 * widens the box.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/AABB.h"
#include "core/Plane.h"
#include "core/Triangle.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;

namespace {
AABB UnitBox() { return AABB(Vec3(0, 0, 0), Vec3(1, 1, 1)); }
}  // namespace

TEST(AABB, ConstructorsAndTexts) {
    AABB empty;
    EXPECT_EQ(empty.Debug(), "{min=_{0,0,0},max=_{0,0,0},center=_{0,0,0},size=_{0,0,0},radius=0}");
    EXPECT_EQ(empty.ToString(), "0.000000, 0.000000, 0.000000; 0.000000, 0.000000, 0.000000");
    EXPECT_EQ(empty.GetClassName(), "AABB");
    // The constructor taking six floats sorts each axis, while the one taking two vectors keeps
    // them as given, so swapped corners there lead to a negative size. The radius is half the
    // diagonal: sqrt(4 + 16 + 36) / 2.
    AABB sorted(1, 2, 3, -1, -2, -3);
    EXPECT_EQ(sorted.min, Vec3(-1, -2, -3));
    EXPECT_EQ(sorted.max, Vec3(1, 2, 3));
    EXPECT_EQ(sorted.center, Vec3(0, 0, 0));
    EXPECT_EQ(sorted.size, Vec3(2, 4, 6));
    EXPECT_NEAR(sorted.radius, std::sqrt(56.0) / 2, 1e-6);
    AABB unsorted(Vec3(1, 1, 1), Vec3(0, 0, 0));
    EXPECT_EQ(unsorted.min, Vec3(1, 1, 1));
    EXPECT_EQ(unsorted.size, Vec3(-1, -1, -1));
    EXPECT_EQ(UnitBox().Debug(), "{min=_{0,0,0},max=_{1,1,1},center=_{0.5,0.5,0.5},size=_{1,1,1},radius=0.866025}");
}

TEST(AABB, PointBoxAndContainment) {
    AABB box = UnitBox();
    EXPECT_TRUE(box.IntersectsPoint(Vec3(1, 1, 1)));
    EXPECT_FALSE(box.IntersectsPoint(Vec3(1.5f, 0, 0)));
    // The radius reaches the point exactly: 1.5 - 0.5 = 1, which lies on the face and counts as
    // inside.
    EXPECT_TRUE(box.IntersectsPoint(Vec3(1.5f, 0, 0), 0.5f));
    EXPECT_TRUE(box.IntersectsAABB(AABB(Vec3(1, 0, 0), Vec3(2, 1, 1))));
    EXPECT_FALSE(box.IntersectsAABB(AABB(Vec3(1.5f, 0, 0), Vec3(2, 1, 1))));
    EXPECT_TRUE(box.IntersectsAABB(AABB(Vec3(1.5f, 0, 0), Vec3(2, 1, 1)), 0.5f));
    EXPECT_TRUE(box.ContainsAABB(box));
    EXPECT_FALSE(box.ContainsAABB(AABB(Vec3(0.5f, 0.5f, 0.5f), Vec3(1.5f, 1, 1))));
    EXPECT_TRUE(box == UnitBox());
    EXPECT_FALSE(box == AABB(Vec3(0, 0, 0), Vec3(1, 1, 2)));
}

TEST(AABB, PlaneSides) {
    AABB box = UnitBox();
    struct Case {
        Plane plane;
        int side;
    };
    // The result is the side the box lies on: 1 in front, -1 behind, 0 when split. Touching does
    // not split: for (0, 1, 0, 0) the corner distances run from 0 to 1, giving 1. For (0, 1, 0,
    // -0.5) they run from -0.5 to 0.5, giving 0.
    const Case cases[] = {
        {Plane(0, 1, 0, -2), -1}, {Plane(0, 1, 0, 0), 1}, {Plane(0, 1, 0, -0.5f), 0},
        {Plane(0, -1, 0, 0), -1}, {Plane(0, 1, 0, 5), 1}, {Plane(0, 0, 0, 0), 0},  // every corner on the plane
    };
    for (const Case& c : cases) EXPECT_EQ(box.IntersectsPlane(c.plane), c.side) << c.plane.d;
}

TEST(AABB, Segments) {
    AABB box = UnitBox();
    struct Case {
        Vec3 p0, p1;
        float radius;
        bool hit;
    };
    // Segments end at their endpoints, and a zero-length one inside the box is a hit. In the tenth
    // row, y is between 0 and 1 only while z runs from 1.25 to 1.4, already above the box, so it
    // misses although both ranges overlap when taken separately.
    const Case cases[] = {
        {Vec3(2, 0.5f, 0.5f), Vec3(3, 0.5f, 0.5f), 0, false},
        {Vec3(-1, 0.5f, 0.5f), Vec3(2, 0.5f, 0.5f), 0, true},
        {Vec3(-2, 0.5f, 0.5f), Vec3(-1, 0.5f, 0.5f), 0, false},  // its line crosses the box
        {Vec3(-1, 0.5f, 0.5f), Vec3(-0.5f, 0.5f, 0.5f), 1, true},
        {Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), 0, true},
        {Vec3(-1, -1, -1), Vec3(2, 2, 2), 0, true},
        {Vec3(-1, 2, 0.5f), Vec3(2, 2, 0.5f), 0, false},  // passes above
        {Vec3(-1, 1, 0.5f), Vec3(2, 1, 0.5f), 0, true},   // runs along a face
        {Vec3(0.5f, -1, 3), Vec3(0.5f, 2, 2), 0, false},  // parallel to x, passes over the top
        // Lies in the face x = 0 but crosses the box's y range where z is already beyond it.
        {Vec3(0, -5, 0.5f), Vec3(0, 5, 2), 0, false},
        {Vec3(0, -5, 0.5f), Vec3(0, 5, 0.5f), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vec3(c.p0).ToString() + " to " + Vec3(c.p1).ToString());
        EXPECT_EQ(box.IntersectsLine(c.p0, c.p1, c.radius), c.hit);
    }
}

TEST(AABB, DistanceMergeStream) {
    AABB box = UnitBox();
    // The nearest point of the box is (1, 1, 1), so the offset is (1, 1, 0). A radius is
    // subtracted from the distance and the result is clamped at 0, as the last of these four
    // checks shows with 3 - 5.
    EXPECT_FLOAT_EQ(box.DistanceToPoint(Vec3(2, 2, 1)), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(box.DistanceToPoint(Vec3(2, 0.5f, 0.5f), 0.5f), 0.5f);
    EXPECT_EQ(box.DistanceToPoint(Vec3(0.5f, 0.5f, 0.5f)), 0.0f);
    EXPECT_EQ(box.DistanceToPoint(Vec3(-3, 0.5f, 0.5f), 5), 0.0f);

    AABB merged = box;
    merged.Merge(AABB(Vec3(2, -1, 0), Vec3(3, 0, 5)));
    EXPECT_EQ(merged.min, Vec3(0, -1, 0));
    EXPECT_EQ(merged.max, Vec3(3, 1, 5));
    // Merge must also refresh the derived fields: the center is the midpoint of the new corners,
    // (0 + 3) / 2 = 1.5 in x.
    EXPECT_EQ(merged.center, Vec3(1.5f, 0, 2.5f));

    AABB source(Vec3(-1, 2, 0), Vec3(3, 4, 8));
    std::vector<unsigned char> bytes = MathTest::Record(source);
    // 24 bytes are six floats, the two corners. Center, size and radius are not stored, so reading
    // has to compute them again, which the checks below confirm.
    EXPECT_EQ(bytes.size(), 24u);
    AABB back;
    EXPECT_EQ(MathTest::ReadBack(back, bytes), 24);
    EXPECT_EQ(back.min, source.min);
    EXPECT_EQ(back.center, source.center);
    EXPECT_EQ(back.size, source.size);
    EXPECT_EQ(back.radius, source.radius);
}

TEST(Plane, Basics) {
    Plane p(Vec3(0, 5, 0), Vec3(0, 2, 0));
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 2.0f);
    // The offset is minus the dot product of normal and point: -(2 * 5) = -10. The normal keeps
    // its length of 2, so the distance at y = 6 comes out as 2 * 6 - 10 = 2 and not 1.
    EXPECT_EQ(p.d, -10.0f);
    EXPECT_EQ(p.DistanceToPoint(Vec3(0, 6, 0)), 2.0f);
    EXPECT_EQ(p.DistanceToPoint(0, 6, 0), 2.0f);
    p.Normalize();
    EXPECT_EQ(p.GetNormal(), Vec3(0, 1, 0));
    EXPECT_EQ(p.d, -10.0f);

    Plane q(1, 2, 3, 4);
    // Inverse returns a flipped copy and leaves q alone, while Invert below changes q itself.
    Plane inverse = q.Inverse();
    EXPECT_EQ(inverse.GetNormal(), Vec3(-1, -2, -3));
    EXPECT_EQ(inverse.d, -4.0f);
    EXPECT_EQ(q.d, 4.0f);
    q.Invert();
    EXPECT_EQ(q.GetNormal(), Vec3(-1, -2, -3));
    EXPECT_EQ(q.d, -4.0f);

    Plane tri(Triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)));
    EXPECT_EQ(tri.GetNormal(), Vec3(0, 0, 1));
    EXPECT_EQ(tri.d, 0.0f);
    // Swapping the first two corners reverses the winding, and the normal, the cross product of
    // the edges from the first corner, flips with it.
    Plane swapped(Triangle(Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)));
    EXPECT_EQ(swapped.GetNormal(), Vec3(0, 0, -1));

    EXPECT_EQ(tri.Debug(), "{}");
    EXPECT_EQ(tri.ToString(), Object::GetAddress(&tri));
    EXPECT_EQ(tri.GetClassName(), "Plane");
}

TEST(Plane, SegmentCrossing) {
    Plane p(0, 1, 0, 0);
    struct Case {
        Vec3 p0, p1;
        bool twosided, hit;
        Vec3 at;
    };
    // A one-sided test hits only when the segment goes from the front, where the distance is
    // positive, to the back. Ending exactly on the plane counts as a hit, and a parallel segment
    // never hits.
    const Case cases[] = {
        {Vec3(0, 1, 0), Vec3(0, -1, 0), false, true, Vec3(0, 0, 0)},
        {Vec3(0, 1, 0), Vec3(0, -1, 0), true, true, Vec3(0, 0, 0)},
        {Vec3(0, -1, 0), Vec3(0, 1, 0), false, false, Vec3()},
        {Vec3(0, -1, 0), Vec3(0, 1, 0), true, true, Vec3(0, 0, 0)},
        {Vec3(0, 1, 0), Vec3(0, 0, 0), false, true, Vec3(0, 0, 0)},
        {Vec3(0, 1, 0), Vec3(5, 1, 0), true, false, Vec3()},
        {Vec3(0, 3, 0), Vec3(0, 1, 0), true, false, Vec3()},  // stops short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vec3(c.p0).ToString() + " to " + Vec3(c.p1).ToString());
        // The marker value shows that the output vector is left untouched on a miss.
        Vec3 out(9, 9, 9);
        EXPECT_EQ(p.IntersectsLine(c.p0, c.p1, &out, c.twosided), c.hit);
        if (c.hit)
            EXPECT_EQ(out, c.at);
        else
            EXPECT_EQ(out, Vec3(9, 9, 9));
    }
}

TEST(Plane, ThreePlanesMeet) {
    Plane a(1, 0, 0, -1), b(0, 1, 0, -2), c(0, 0, 1, -3);
    // The planes are x = 1, y = 2 and z = 3. The last order is an odd permutation, which flips the
    // sign of the determinant; the meeting point must stay the same.
    const Plane* orders[][3] = {{&a, &b, &c}, {&b, &c, &a}, {&c, &a, &b}, {&b, &a, &c}};
    for (auto& o : orders) EXPECT_VEC3_NEAR(o[0]->IntersectsPlanes(*o[1], *o[2]), 1, 2, 3, 1e-6);
    // The plane x = 0.5 is parallel to x = 1, so there is no single meeting point. The call
    // reports this only through coordinates that are not finite, so a caller has to test for them.
    Vec3 parallel = a.IntersectsPlanes(Plane(2, 0, 0, -1), c);
    EXPECT_FALSE(std::isfinite(parallel.x) && std::isfinite(parallel.y) && std::isfinite(parallel.z));
}

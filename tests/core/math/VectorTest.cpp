/*
 * Fixes the behaviour that Vec2, Vec3, Vec4 and dVec3 share and the places where they differ:
 * filling missing components, arithmetic, ordering, indexing, texts and stream records. Much of it
 * compares exactly, since the rules concern single bits, NaN, signed zeros or the step from double
 * to float. Records are written and read back through the MathTest helpers. The last test ties
 * Vec3 to Quat by turning Euler angles into a quaternion and back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Quat.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "core/dVec3.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;

TEST(Vectors, ConstructorsRepeatTheMissingComponent) {
    // The last component given fills the rest, so (2, 5) becomes (2, 5, 5) and not (2, 5, 0).
    Vec3 a(2, 5);
    EXPECT_EQ(a, Vec3(2, 5, 5));
    EXPECT_EQ(Vec3(7), Vec3(7, 7, 7));
    Vec4 b(1, 2, 3);
    EXPECT_EQ(b, Vec4(1, 2, 3, 3));
    EXPECT_EQ(Vec4(Vec3(1, 2, 3), 9), Vec4(1, 2, 3, 9));
    EXPECT_EQ(dVec3(1, 2), dVec3(1, 2, 2));
    EXPECT_EQ(Vec3().GetClass(), 0);
    EXPECT_EQ(Vec4().GetClass(), 0);
    EXPECT_EQ(Vec2().GetClassName(), "Vec2");
    EXPECT_EQ(Vec3().GetClassName(), "Vec3");
    EXPECT_EQ(Vec4().GetClassName(), "Vec4");
    EXPECT_EQ(dVec3().GetClassName(), "dVec3");
}

TEST(Vectors, TextConstructors) {
    struct Case {
        const char* text;
        // One row serves the five types; those with fewer components check only the leading
        // values.
        float x, y, z, w;
    };
    // Pieces are split at commas. An empty piece or one that is no number reads as 0, missing
    // pieces repeat the last one, and pieces past the fourth are dropped. So "1,,3" gives 1, 0, 3,
    // 3.
    const Case cases[] = {
        {"1,2", 1, 2, 2, 2},       {"4", 4, 4, 4, 4},     {"1,,3", 1, 0, 3, 3}, {"1, 2, 3", 1, 2, 3, 3},
        {"1,2,3,4,5", 1, 2, 3, 4}, {"abc,2", 0, 2, 2, 2}, {"", 0, 0, 0, 0},  // a text without pieces gives zeros, never an unassigned value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vec2 v2{std::string(c.text)};
        EXPECT_EQ(v2.x, c.x);
        EXPECT_EQ(v2.y, c.y);
        Vec3 v3{std::string(c.text)};
        EXPECT_EQ(v3, Vec3(c.x, c.y, c.z));
        Vec4 v4{std::string(c.text)};
        EXPECT_EQ(v4, Vec4(c.x, c.y, c.z, c.w));
        Quat q{std::string(c.text)};
        EXPECT_QUAT_NEAR(q, c.x, c.y, c.z, c.w, 0);
        dVec3 d{std::string(c.text)};
        EXPECT_EQ(d, dVec3(c.x, c.y, c.z));
    }
}

TEST(Vectors, LengthNormalizeDistance) {
    // A zero Vec3 stays zero when normalized, and so does Vec2, but Vec4 below divides by its zero
    // length and turns to NaN.
    EXPECT_EQ(Vec3(0, 0, 0).Normalize(), Vec3(0, 0, 0));
    EXPECT_VEC3_NEAR(Vec3(3, 0, 4).Normalize(), 0.6f, 0, 0.8f, 1e-7);
    EXPECT_EQ(Vec3(3, 0, 4).Length(), 5.0f);
    EXPECT_EQ(Vec3(1, 1, 1).DistanceToPoint(Vec3(4, 5, 1)), 5.0f);
    Vec2 zero2 = Vec2(0, 0).Normalize();
    EXPECT_EQ(zero2.x, 0.0f);
    EXPECT_EQ(zero2.y, 0.0f);
    EXPECT_EQ(Vec2(3, 4).Length(), 5.0f);
    EXPECT_EQ(Vec2(0, 0).DistanceToPoint(Vec2(3, 4)), 5.0f);
    Vec4 nan4 = Vec4(0, 0, 0, 0).Normalize();
    EXPECT_TRUE(std::isnan(nan4.x) && std::isnan(nan4.y) && std::isnan(nan4.z) && std::isnan(nan4.w));
    // 1 + 4 + 4 + 16 = 25, so w takes part in the length.
    EXPECT_EQ(Vec4(1, 2, 2, 4).Length(), 5.0f);
    EXPECT_EQ(Vec4(1, 2, 3, 4).Dot(Vec4(1, 1, 1, 1)), 10.0f);
}

TEST(Vectors, Arithmetic) {
    EXPECT_EQ(Vec3(1, 0, 0).Cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
    EXPECT_EQ(Vec3(1, -2, 3).Inverse(), Vec3(-1, 2, -3));
    EXPECT_EQ(-Vec3(1, -2, 3), Vec3(-1, 2, -3));
    EXPECT_EQ(Vec3(1, 2, 3) + Vec3(1, 1, 1), Vec3(2, 3, 4));
    EXPECT_EQ(Vec3(1, 2, 3) - 1.0f, Vec3(0, 1, 2));
    EXPECT_EQ(Vec3(1, 2, 3) + 1.0f, Vec3(2, 3, 4));
    EXPECT_EQ(Vec3(1, 2, 3) * Vec3(2, 3, 4), Vec3(2, 6, 12));
    EXPECT_EQ(Vec3(2, 6, 12) / Vec3(2, 3, 4), Vec3(1, 2, 3));
    EXPECT_EQ(Vec3(1, 2, 3) * 2.0f, Vec3(2, 4, 6));
    EXPECT_EQ(Vec3(2, 4, 6) / 2.0f, Vec3(1, 2, 3));
    EXPECT_EQ(Vec3(1, 2, 3).Dot(Vec3(4, 5, 6)), 32.0f);
    Vec3 v(1, 2, 3);
    // The steps give (2, 3, 4), then (2, 3, 3), then (4, 6, 6), and the division by components
    // ends at (2, 2, 2).
    v += Vec3(1, 1, 1);
    v -= Vec3(0, 0, 1);
    v *= 2;
    v /= Vec3(2, 3, 3);
    EXPECT_EQ(v, Vec3(2, 2, 2));
    // Mixing Vec3 with dVec3 yields doubles: 1 + 0.1 must match the double sum, which a float
    // result would miss.
    dVec3 sum = Vec3(1, 2, 3) + dVec3(0.1, 0.2, 0.3);
    EXPECT_EQ(sum.x, 1.0 + 0.1);
    EXPECT_EQ(Vec3(1, 2, 3).xy().y, 2.0f);
    // The letters set the order of the result, so x of zy() is the z component, 3.
    EXPECT_EQ(Vec3(1, 2, 3).zy().x, 3.0f);
    EXPECT_EQ(Vec3(1, 2, 3).xz().y, 3.0f);
    EXPECT_EQ(Vec4(1, 2, 3, 4).xyz(), Vec3(1, 2, 3));
    EXPECT_EQ(Vec4(1, 2, 3, 4) + Vec4(1, 1, 1, 1), Vec4(2, 3, 4, 5));
    EXPECT_EQ(Vec4(1, 2, 3, 4) * 2.0f, Vec4(2, 4, 6, 8));
    EXPECT_NE(Vec4(1, 2, 3, 4), Vec4(1, 2, 3, 5));
    // The next float after 3 already counts as different, so equality has no tolerance.
    EXPECT_NE(Vec3(1, 2, 3), Vec3(1, 2, std::nextafter(3.0f, 4.0f)));
}

TEST(Vectors, MinMaxKeepTheFirstOnTiesAndNaN) {
    float nan = std::nanf("");
    // A comparison with NaN is false, so the second value never replaces the first: a NaN on the
    // left stays, and one on the right is ignored.
    Vec3 lo = Min(Vec3(1, 5, nan), Vec3(2, 4, 0));
    EXPECT_EQ(lo.x, 1.0f);
    EXPECT_EQ(lo.y, 4.0f);
    EXPECT_TRUE(std::isnan(lo.z));
    Vec3 hi = Max(Vec3(1, 5, 0), Vec3(2, 4, nan));
    EXPECT_EQ(hi.x, 2.0f);
    EXPECT_EQ(hi.y, 5.0f);
    EXPECT_EQ(hi.z, 0.0f);
}

TEST(Vectors, Order) {
    EXPECT_TRUE(Vec3(1, 2, 3) < Vec3(1, 2, 4));
    // Components are compared from x on and the first difference decides: 2 < 3 settles it, and 3
    // against 0 in z no longer matters.
    EXPECT_TRUE(Vec3(1, 2, 3) < Vec3(1, 3, 0));
    // Equal vectors are not less than each other, as sorted containers require.
    EXPECT_FALSE(Vec3(1, 2, 3) < Vec3(1, 2, 3));
    EXPECT_FALSE(Vec3(2, 0, 0) < Vec3(1, 9, 9));
    EXPECT_TRUE(Vec3(1, 2, 4) > Vec3(1, 2, 3));
    EXPECT_TRUE(Vec4(1, 2, 3, 4) < Vec4(1, 2, 3, 5));
    EXPECT_FALSE(Vec4(1, 2, 3, 5) < Vec4(1, 2, 3, 4));
    EXPECT_TRUE(Vec2(1, 2) < Vec2(1, 3));
    EXPECT_TRUE(Vec2(1, 3) > Vec2(1, 2));
    // A NaN component leaves the comparison to the next one.
    EXPECT_TRUE(Vec3(std::nanf(""), 1, 0) < Vec3(0, 2, 0));
    EXPECT_TRUE(dVec3(1, 2, 3) < dVec3(1, 2, 4));
    EXPECT_FALSE(dVec3(1, 2, 3) < dVec3(1, 2, 3));
}

TEST(Vectors, Indexing) {
    Vec3 v(1, 2, 3);
    // The last two lie outside all the types. Vec3 and dVec3 answer such an index with x, Vec4
    // with w; index 3 is valid for Vec4 only.
    const int indices[] = {0, 1, 2, 3, 5, -1};
    const float expected3[] = {1, 2, 3, 1, 1, 1};
    Vec4 w(1, 2, 3, 4);
    const float expected4[] = {1, 2, 3, 4, 4, 4};
    dVec3 d(1, 2, 3);
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(v[indices[n]], expected3[n]) << indices[n];
        EXPECT_EQ(w[indices[n]], expected4[n]) << indices[n];
        EXPECT_EQ(d[indices[n]], expected3[n]) << indices[n];
    }
    EXPECT_EQ(w[7], 4.0f);
    // The fallback is a reference, so writing through a bad index changes x.
    v[5] = 9;
    EXPECT_EQ(v.x, 9.0f);
}

TEST(Vectors, Texts) {
    EXPECT_EQ(Vec3(1, 2, 3).ToString(), "1.000000, 2.000000, 3.000000");
    // Debug drops trailing zeros and spaces, unlike the fixed six decimals of ToString.
    EXPECT_EQ(Vec3(1, 2.5f, 0).Debug(), "_{1,2.5,0}");
    EXPECT_EQ(Vec2(0.5f, -1).ToString(), "0.500000, -1.000000");
    EXPECT_EQ(Vec2(0.5f, -1).Debug(), "_{0.5,-1}");
    EXPECT_EQ(Vec4(1, 2, 3, 4).ToString(), "1.000000, 2.000000, 3.000000, 4.000000");
    EXPECT_EQ(Vec4(1, 2, 3, 0.25f).Debug(), "_{1,2,3,0.25}");
    EXPECT_EQ(dVec3(1, 2, 3).ToString(), "1.000000, 2.000000, 3.000000");
    EXPECT_EQ(dVec3(1, 2, 3).Debug(), "_{1,2,3}");
    // Six significant digits round 1234567 to 1.23457e+006. The exponent has three digits, where
    // many C libraries print two.
    EXPECT_EQ(Vec3(1234567, 0, 0).Debug(), "_{1.23457e+006,0,0}");
    // Through an Object, Vec2 and Vec4 keep the address text.
    Vec2 v2(1, 2);
    Vec4 v4(1, 2, 3, 4);
    Object& o2 = v2;
    Object& o4 = v4;
    EXPECT_EQ(o2.ToString(), Object::GetAddress(&v2));
    EXPECT_EQ(o4.ToString(), Object::GetAddress(&v4));
    Vec3 v3(1, 2, 3);
    // Vec3 overrides the virtual ToString, so its own text appears even through the base
    // reference.
    Object& o3 = v3;
    EXPECT_EQ(o3.ToString(), "1.000000, 2.000000, 3.000000");
}

TEST(Vectors, StreamRecords) {
    Vec2 v2(1, -2);
    Vec3 v3(1, 2, 0.1f);
    Vec4 v4(0.5f, 1, 2, -0.0f);
    // Components are stored as little-endian 32-bit floats with nothing before or between them: 1
    // is 0x3F800000 and -2 is 0xC0000000.
    EXPECT_EQ(MathTest::Record(v2), (std::vector<unsigned char>{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}));
    std::vector<unsigned char> r3 = MathTest::Record(v3);
    ASSERT_EQ(r3.size(), 12u);
    // Just the bytes of x and y are spelled out; z = 0.1 has no short exact form and is checked by
    // its bits after reading back.
    EXPECT_EQ(std::vector<unsigned char>(r3.begin(), r3.begin() + 8),
              (std::vector<unsigned char>{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}));
    std::vector<unsigned char> r4 = MathTest::Record(v4);
    EXPECT_EQ(r4.size(), 16u);

    Vec2 b2;
    Vec3 b3;
    Vec4 b4;
    // The returned count equals the record length, so a read consumes exactly what was written.
    EXPECT_EQ(MathTest::ReadBack(b2, MathTest::Record(v2)), 8);
    EXPECT_EQ(MathTest::ReadBack(b3, r3), 12);
    EXPECT_EQ(MathTest::ReadBack(b4, r4), 16);
    EXPECT_EQ(MathTest::Bits(b3.z), MathTest::Bits(0.1f));
    // Compared as bits because -0.0 == 0.0 holds and would hide a lost sign.
    EXPECT_EQ(MathTest::Bits(b4.w), MathTest::Bits(-0.0f));
    EXPECT_EQ(b2.y, -2.0f);

    // dVec3 writes the Vec3 record: the value survives only to float precision.
    dVec3 d(0.1, 2, 3);
    std::vector<unsigned char> rd = MathTest::Record(d);
    // v3 is given a new value inside this call, so the earlier one is gone from here on.
    EXPECT_EQ(rd, MathTest::Record(v3 = Vec3(0.1f, 2, 3)));
    dVec3 back;
    EXPECT_EQ(MathTest::ReadBack(back, rd), 12);
    // 0.1 was narrowed to float on writing and widened again, so back.x is about 0.1000000015, not
    // the double 0.1.
    EXPECT_EQ(back.x, (double)0.1f);
}

TEST(Vectors, CopyCarriesTheObjectPart) {
    Vec3 a(1, 2, 3);
    // The user data pointer belongs to the Object base, and both the copy constructor and
    // assignment must take it along with the components.
    a.SetUserData(&a);
    Vec3 b(a);
    EXPECT_EQ(b.GetUserData(), &a);
    Vec3 c;
    c = a;
    EXPECT_EQ(c.GetUserData(), &a);
    EXPECT_EQ(c, a);
}

TEST(DVec3, DoublePrecisionRules) {
    EXPECT_EQ(dVec3(3, 4, 0).Length(), 5.0f);
    // 1e20 has no exact float form, so matching the rounded value shows that Dot returns a float
    // although the components are doubles.
    EXPECT_EQ(dVec3(1e10, 0, 0).Dot(dVec3(1e10, 0, 0)), (float)1e20);
    EXPECT_EQ(dVec3(0, 0, 0).Normalize(), dVec3(0, 0, 0));
    dVec3 n = dVec3(0, 3, 4).Normalize();
    // The length 5 is exact as a float, so the quotient keeps full double precision: 0.6, not
    // 0.6f.
    EXPECT_EQ(n.y, 3.0 / 5.0f);
    EXPECT_EQ(n.z, 4.0 / 5.0f);
    // The factor is narrowed to float first: 0.1 becomes about 0.1000000015, and the product
    // carries that error. Division below narrows its divisor in the same way.
    dVec3 scaled = dVec3(1, 2, 3) * 0.1;
    EXPECT_EQ(scaled.x, 1.0 * 0.1f);
    EXPECT_NE(scaled.x, 0.1);
    dVec3 divided = dVec3(1, 2, 3) / 0.1;
    EXPECT_EQ(divided.x, 1.0 / 0.1f);
    EXPECT_EQ(dVec3(1, 2, 3) * dVec3(2, 2, 2), dVec3(2, 4, 6));
    EXPECT_EQ(dVec3(1, 2, 3) - Vec3(1, 1, 1), dVec3(0, 1, 2));
    EXPECT_EQ(dVec3(1, 2, 3) + Vec3(1, 1, 1), dVec3(2, 3, 4));
    EXPECT_EQ(dVec3(1, 2, 3).Inverse(), dVec3(-1, -2, -3));
    EXPECT_EQ(dVec3(1, 0, 0).Cross(dVec3(0, 1, 0)), dVec3(0, 0, 1));
    EXPECT_EQ(dVec3(0, 0, 0).DistanceToPoint(dVec3(0, 3, 4)), 5.0);
    // Distance, unlike Length, keeps double precision; a float result would differ from 0.1.
    EXPECT_EQ(dVec3(0.1, 0, 0).DistanceToPoint(Vec3(0, 0, 0)), 0.1);
    EXPECT_EQ(Vec3(dVec3(0.1, 0, 0)).x, 0.1f);
    EXPECT_EQ(dVec3(Vec3(0.1f, 0, 0)).x, (double)0.1f);
}

TEST(Vectors, EulerAnglesFromQuaternion) {
    Vec3 identity{Quat(0, 0, 0, 1)};
    EXPECT_EQ(identity.x, 0.0f);
    EXPECT_EQ(identity.y, 0.0f);
    EXPECT_EQ(identity.z, 0.0f);
    // At a pitch of 90 the arc sine sits where one float step of its argument is some
    // hundredths of a degree, so the pitch is only that close there.
    struct Case {
        // Angles fed into the quaternion and the angles expected back, which differ only in the
        // last row. There yaw takes the whole difference, 30 - 20 = 10, and roll comes back as 0.
        Vec3 in, out;
        float pitchTolerance;
    };
    const Case cases[] = {
        {Vec3(30, 40, 50), Vec3(30, 40, 50), 2e-3f},
        {Vec3(70, 40, 50), Vec3(70, 40, 50), 2e-3f},
        {Vec3(-60, -170, 120), Vec3(-60, -170, 120), 2e-3f},
        {Vec3(88, 179, -179), Vec3(88, 179, -179), 2e-2f},
        {Vec3(90, 30, 0), Vec3(90, 30, 0), 5e-2f},
        // Straight up, only the difference of yaw and roll survives.
        {Vec3(90, 30, 20), Vec3(90, 10, 0), 5e-2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Vec3(c.in).ToString());
        Vec3 back{Quat(c.in)};
        EXPECT_NEAR(back.x, c.out.x, c.pitchTolerance);
        // The tolerance bounds yaw and roll too, not just pitch.
        EXPECT_NEAR(back.y, c.out.y, c.pitchTolerance);
        EXPECT_NEAR(back.z, c.out.z, c.pitchTolerance);
    }
}

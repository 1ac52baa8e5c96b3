/*
 * Pins down the sign and order conventions of Quat: which components angles and axes give, which
 * way they turn a point, and how products, interpolation and angular rates come out. The direction
 * cases send a point through a Mat4 built from the quaternion, so they rest on Mat4::SetRotation
 * as well. A tolerance of 0 marks results that must be exact.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Mat4.h"
#include "core/Quat.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;

namespace {
// Sine and cosine of 45 degrees, the half angle of the 90 degree turns below.
const float h = 0.70710678f;

// The point turned by q, through the rows Mat4 builds from it.
Vec3 Turn(const Quat& q, const Vec3& p) {
    Mat4 m;
    m.SetRotation(q);
    return m * p;
}
}  // namespace

TEST(Quat, Constructors) {
    EXPECT_QUAT_NEAR(Quat(), 0, 0, 0, 1, 0);
    EXPECT_QUAT_NEAR(Quat(Vec3(0, 0, 0)), 0, 0, 0, 1, 0);
    // Euler yaw and axis turn run opposite ways: a yaw of 90 gives y = -h, while 90 about +Y gives
    // y = +h.
    EXPECT_QUAT_NEAR(Quat(Vec3(0, 90, 0)), 0, -h, 0, h, 1e-6);
    EXPECT_QUAT_NEAR(Quat(90, Vec3(0, 1, 0)), 0, h, 0, h, 1e-6);
    // The wrapped angle decides the sign: -90 and 270 give the same quaternion.
    Quat a(Vec3(-90, 0, 0)), b(Vec3(270, 0, 0));
    // -90 wraps to 270, whose half angle of 135 has sine h and cosine -h. Pitch enters x negated,
    // so both x and w are -h.
    EXPECT_QUAT_NEAR(a, -h, 0, 0, -h, 1e-6);
    EXPECT_EQ(MathTest::Bits(a.x), MathTest::Bits(b.x));
    EXPECT_EQ(MathTest::Bits(a.w), MathTest::Bits(b.w));
    EXPECT_QUAT_NEAR(Quat(std::string("0,0,0,1")), 0, 0, 0, 1, 0);
    EXPECT_QUAT_NEAR(Quat(std::string("0.5")), 0.5f, 0.5f, 0.5f, 0.5f, 0);
    EXPECT_EQ(Quat().GetClassName(), "Quat");
    EXPECT_EQ(Quat().GetClass(), 0);
}

TEST(Quat, TurnDirections) {
    struct Case {
        Quat q;
        Vec3 in, out;
    };
    const Case cases[] = {
        {Quat(90, Vec3(0, 1, 0)), Vec3(0, 0, 1), Vec3(-1, 0, 0)},
        {Quat(90, Vec3(1, 0, 0)), Vec3(0, 1, 0), Vec3(0, 0, -1)},
        {Quat(90, Vec3(0, 0, 1)), Vec3(1, 0, 0), Vec3(0, -1, 0)},
        {Quat(Vec3(0, 90, 0)), Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {Quat(Vec3(90, 0, 0)), Vec3(0, 0, 1), Vec3(0, -1, 0)},
        {Quat(Vec3(0, 0, 90)), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        // Roll first, then pitch, then yaw.
        {Quat(Vec3(0, 90, 90)), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {Quat(Vec3(90, 90, 0)), Vec3(0, 1, 0), Vec3(1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Quat(c.q).ToString());
        Vec3 r = Turn(c.q, c.in);
        EXPECT_VEC3_NEAR(r, c.out.x, c.out.y, c.out.z, 1e-6);
    }
    // a * b turns by a first, then by b.
    Quat a(90, Vec3(0, 1, 0)), b(90, Vec3(1, 0, 0));
    Vec3 both = Turn(a * b, Vec3(0, 0, 1));
    Vec3 step = Turn(b, Turn(a, Vec3(0, 0, 1)));
    EXPECT_VEC3_NEAR(both, step.x, step.y, step.z, 1e-6);
}

TEST(Quat, EulerQuaternionMatchesMatrixWithYawNegated) {
    const Vec3 angles[] = {Vec3(10, 20, 30), Vec3(-45, 120, 5), Vec3(80, -30, -170)};
    for (const Vec3& a : angles) {
        Mat4 fromQuat, fromEuler;
        fromQuat.SetRotation(Quat(a));
        // Mat4 counts Euler yaw the other way, so only y changes sign.
        fromEuler.SetRotation(a.x, -a.y, a.z);
        for (int r = 0; r < 3; ++r) {
            EXPECT_VEC4_NEAR(fromQuat[r], fromEuler[r].x, fromEuler[r].y, fromEuler[r].z, fromEuler[r].w, 1e-6);
        }
    }
}

TEST(Quat, Operations) {
    // The length here is sqrt(30), yet nothing is divided by it: Inverse just negates x, y and z,
    // so it undoes a turn only for unit quaternions.
    EXPECT_QUAT_NEAR(Quat(1, 2, 3, 4).Inverse(), -1, -2, -3, 4, 0);
    Quat a = Quat(Vec3(30, 40, 50));
    EXPECT_QUAT_NEAR(a.Multiply(a.Inverse()), 0, 0, 0, 1, 1e-6);
    EXPECT_QUAT_NEAR(Quat(0, 0, 3, 4).Normalize(), 0, 0, 0.6f, 0.8f, 1e-7);
    // A length of 0 leads to 0 / 0, so the components become NaN instead of staying zero.
    Quat nan = Quat(0, 0, 0, 0).Normalize();
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y) && std::isnan(nan.z) && std::isnan(nan.w));
    EXPECT_EQ(Quat(1, 2, 3, 4).Dot(Quat(1, 1, 1, 1)), 10.0f);
    EXPECT_EQ(Quat().ToString(), "0.000000,0.000000,0.000000,1.000000");
}

TEST(Quat, Slerp) {
    Quat a(Vec3(0, 10, 0)), b(Vec3(0, 80, 0));
    EXPECT_QUAT_NEAR(a.Slerp(b, 0), a.x, a.y, a.z, a.w, 1e-6);
    EXPECT_QUAT_NEAR(a.Slerp(b, 1), b.x, b.y, b.z, b.w, 1e-6);
    // Converted back to Euler angles, halfway between yaws of 10 and 80 is 45.
    Vec3 half(a.Slerp(b, 0.5f));
    EXPECT_NEAR(half.y, 45, 1e-3);
    // Short way round: a target with a negative dot product arrives negated.
    Quat negated(-b.x, -b.y, -b.z, -b.w);
    Quat end = a.Slerp(negated, 1);
    EXPECT_QUAT_NEAR(end, b.x, b.y, b.z, b.w, 1e-6);
    Vec3 midway(a.Slerp(negated, 0.5f));
    EXPECT_NEAR(midway.y, 45, 1e-3);
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f}) {
        // With equal ends the angle between them is 0, where dividing by its sine would give NaN;
        // a must come back for each t.
        Quat same = a.Slerp(a, t);
        EXPECT_QUAT_NEAR(same, a.x, a.y, a.z, a.w, 1e-6);
    }
}

TEST(Quat, AngularVelocity) {
    Quat q(Vec3(20, 30, 40));
    EXPECT_VEC3_NEAR(q.GetAngularVelocity(q, 1), 0, 0, 0, 0);
    // 90 degrees over a time of 2 is a rate of 45 degrees about the turn axis.
    EXPECT_VEC3_NEAR(Quat().GetAngularVelocity(Quat(90, Vec3(0, 1, 0)), 2), 0, 45, 0, 1e-4);
    // The negated target is the same orientation and gives the same rate.
    Quat target(90, Vec3(0, 1, 0));
    Quat negated(-target.x, -target.y, -target.z, -target.w);
    EXPECT_VEC3_NEAR(Quat().GetAngularVelocity(negated, 2), 0, 45, 0, 1e-4);
}

TEST(Quat, HasNoStreamRecord) {
    Quat q(1, 2, 3, 4);
    EXPECT_TRUE(MathTest::Record(q).empty());
}

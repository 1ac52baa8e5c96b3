/*
 * Pins the results of the Math helpers and the random generator, above all at their edges: signed
 * zero, NaN, swapped limits, wrapped angles and integer extremes. Angles are in degrees. Many
 * comparisons are exact, so the expected values repeat the same constants and float casts, and a
 * change in precision alone can fail them. The random tests seed first, since the generator keeps
 * its state between calls.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "core/Math.h"
#include "core/platform/Random.h"

using namespace Corvantis;

namespace {

TEST(MathFunctionsTest, SignsAndAngles) {
    // Zero counts as positive, so the sign is never 0 here.
    EXPECT_EQ(Math::Sgn(0.0f), 1.0f);
    EXPECT_EQ(Math::Sgn(-3.0f), -1.0f);
    EXPECT_EQ(Math::Abs(-2.0f), 2.0f);
    EXPECT_TRUE(std::signbit(Math::Abs(-0.0f)));  // -0 is not below 0
    EXPECT_EQ(Math::Radians(180.0f), 3.14159265f);
    for (float a : {0.0f, 1.0f, 30.0f, 45.0f, 90.0f, 123.456f, 359.0f, -270.0f})
        EXPECT_FLOAT_EQ(Math::Degrees(Math::Radians(a)), a) << a;
    // The arguments are y, then x: (1, 0) points straight up, which is 90 degrees.
    EXPECT_EQ(Math::ATan2(1.0f, 0.0f), 90.0f);
    EXPECT_EQ(Math::ATan2(0.0f, -1.0f), 180.0f);
    EXPECT_NEAR(Math::ASin(0.5f), 30.0f, 1e-4f);
    EXPECT_NEAR(Math::ACos(0.5f), 60.0f, 1e-4f);
    EXPECT_NEAR(Math::ATan(1.0f), 45.0f, 1e-4f);
    // The float form works in double and narrows only the result, which the expected value copies
    // to be equal to the last bit.
    EXPECT_EQ(Math::Sin(30.0f), static_cast<float>(std::sin(30.0f * 0.0174532925)));
    EXPECT_EQ(Math::Sin(30.0), std::sin(30.0 * 0.0174532925));
    EXPECT_EQ(Math::Cos(60.0f), static_cast<float>(std::cos(60.0f * 0.0174532925)));
    EXPECT_EQ(Math::Tan(45.0), std::tan(45.0 * 0.0174532925));
}

TEST(MathFunctionsTest, RoundingMinMaxClamp) {
    struct Case {
        float x, r;
    };
    // Halves go up, not away from zero: 2.5 gives 3 but -2.5 gives -2.
    for (const Case c : {Case{2.5f, 3}, Case{-2.5f, -2}, Case{2.4f, 2}, Case{-2.6f, -3}, Case{0.0f, 0}})
        EXPECT_EQ(Math::Round(c.x), c.r) << c.x;
    EXPECT_TRUE(std::signbit(Math::Round(-0.5f)));  // -0.5 gives -0
    EXPECT_EQ(Math::Round(-0.5f), 0.0f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each comparison with NaN is false, so a NaN in first place loses to the second argument.
    EXPECT_EQ(Math::Min(nan, 3.0f), 3.0f);
    EXPECT_EQ(Math::Min(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(Math::Max(1.0f, 2.0f), 2.0f);
    // The limits are swapped here, and the upper one wins: 5 is raised to 10, then cut to 0.
    EXPECT_EQ(Math::Clamp(5.0f, 10.0f, 0.0f), 0.0f);
    EXPECT_EQ(Math::Clamp(5.0f, 0.0f, 10.0f), 5.0f);
    EXPECT_EQ(Math::Clamp(-5.0f, 0.0f, 10.0f), 0.0f);
    EXPECT_EQ(Math::Mix(0.0f, 10.0f, 0.25f), 2.5f);
}

TEST(MathFunctionsTest, StepsAndCurves) {
    struct Case {
        float target, current, step, inc;
    };
    // Inc stops at the target, so 8 plus 5 gives 10 and not 13. A negative step moves away from
    // it: 8 goes to 7.
    const Case incs[] = {{10, 8, 5, 10}, {0, 8, 5, 3}, {8, 8, 5, 8}, {10, 0, 3, 3}, {0, 8, 10, 0}, {10, 8, -1, 7}};
    for (const Case& c : incs) EXPECT_EQ(Math::Inc(c.target, c.current, c.step), c.inc);
    EXPECT_EQ(Math::Curve(10, 0, 0), 10.0f);
    // A quarter of the way from 0 to 10; a divisor of 0, as above, jumps to the target.
    EXPECT_EQ(Math::Curve(10, 0, 4), 2.5f);

    struct Angle {
        float a, b, delta;
    };
    // The delta is the short way from a to b: 10 to 350 is -20. A half turn keeps the sign of b -
    // a.
    const Angle deltas[] = {{10, 350, -20}, {350, 10, 20}, {0, 180, 180}, {180, 0, -180}, {-10, 10, 20}, {720, 5, 5}};
    for (const Angle& c : deltas) EXPECT_EQ(Math::AngleDelta(c.a, c.b), c.delta) << c.a << " " << c.b;

    // Results are not wrapped: 350 + 15 stays 365, and a step of 30 stops at 370, which is 10 one
    // turn on.
    EXPECT_EQ(Math::IncAngle(10, 350, 15), 365.0f);
    EXPECT_EQ(Math::IncAngle(10, 350, 30), 370.0f);
    EXPECT_EQ(Math::IncAngle(350, 10, 15), -5.0f);
    EXPECT_EQ(Math::IncAngle(10, 10, 15), 10.0f);
    EXPECT_EQ(Math::CurveAngle(10, 350, 2), 360.0f);
    // The way down from 10 to 350 runs as if from 370, so the middle is 360, not 0.
    EXPECT_EQ(Math::CurveAngle(350, 10, 2), 360.0f);
    EXPECT_EQ(Math::CurveAngle(20, 10, 2), 15.0f);
    EXPECT_EQ(Math::CurveAngle(20, 730, 0), 20.0f);

    EXPECT_DOUBLE_EQ(Math::Mod(-10, 360), 350.0);
    EXPECT_NEAR(Math::Mod(370, 360), 10.0, 1e-9);  // through the fraction of 370/360
    EXPECT_EQ(static_cast<float>(Math::Mod(370, 360)), 10.0f);
    EXPECT_EQ(Math::Mod(720, 360), 0.0);
}

TEST(MathFunctionsTest, PowersOfTwoAndHex) {
    struct Case {
        int n, p;
    };
    // Numbers between two powers mostly go down, as 1000 to 512, but 262143 goes up, so the result
    // can exceed n. Zero and negatives give 0.
    const Case cases[] = {{1, 1},           {2, 2},
                          {3, 2},           {0, 0},
                          {-5, 0},          {1000, 512},
                          {1024, 1024},     {1023, 512},
                          {262143, 262144}, {262144, 262144},
                          {65535, 32768},   {INT_MAX, INT_MIN}};  // 2^31 does not fit: defined, as x86 converts it
    for (const Case& c : cases) EXPECT_EQ(Math::Pow2(c.n), c.p) << c.n;
    EXPECT_EQ(Math::Log2(8.0f), static_cast<float>(static_cast<float>(std::log(8.0)) / 0.693147));

    EXPECT_EQ(Math::Hex(0), "0x00000000");
    EXPECT_EQ(Math::Hex(16), "0x00000010");
    EXPECT_EQ(Math::Hex(255), "0x000000ff");
    EXPECT_EQ(Math::Hex(305419896), "0x12345678");
    EXPECT_EQ(Math::Hex(2147483647), "0x7fffffff");
    EXPECT_EQ(Math::Hex(-1), "0xffffffff");  // negatives as unsigned 32-bit
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(Math::Hex(-2147483647 - 1), "0x80000000");
}

TEST(MathFunctionsTest, RandomSequenceFromTheDefaultSeed) {
    RandomGenerator::Seed(1);  // the state every run starts with
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int k : expected) EXPECT_EQ(RandomGenerator::Next(), k);

    RandomGenerator::Seed(1);
    EXPECT_EQ(Math::Random(), static_cast<float>(41 / 32767.0));
    // Uses the second number of the sequence: 18467 / 32767 is about 0.5636, which gives about
    // 15.636.
    EXPECT_EQ(Math::Random(10.0f, 20.0f), static_cast<float>(10.0 + 10.0 * static_cast<float>(18467 / 32767.0)));
    EXPECT_EQ(Math::Random(5.0f, 5.0f), 5.0f);
    // min above max runs downwards
    RandomGenerator::Seed(1);
    EXPECT_EQ(Math::Random(1.0f, 0.0f), static_cast<float>(1.0 - static_cast<float>(41 / 32767.0)));

    RandomGenerator::Seed(1);
    for (int i = 0; i < 2000; ++i) {
        float r = Math::Random(-3.0f, 3.0f);
        ASSERT_GE(r, -3.0f);
        ASSERT_LE(r, 3.0f);
    }
}

}  // namespace

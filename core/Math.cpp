/*
 * Scalar helpers with no state of their own except that Random draws from the engine's generator.
 * The trigonometric functions scale by the two constants below around the standard library calls.
 * Mod wraps angles for AngleDelta and CurveAngle, and IncAngle steps by the difference AngleDelta
 * finds. Pow2 builds on Log2 and Round.
 */
#include "core/Math.h"

#include <cmath>

#include "core/platform/Random.h"

namespace Corvantis {

namespace {
// The factors are not exact reciprocals: DegToRad stops at ten decimals, so the sine of 180
// degrees comes out near 3.6e-9.
const double DegToRad = 0.0174532925;
const double RadToDeg = 57.2957795785523;
}  // namespace

float Math::Abs(float x) { return x < 0.0f ? -x : x; }

// Zero counts as positive, so the result is never 0.
float Math::Sgn(float x) { return x < 0.0f ? -1.0f : 1.0f; }

float Math::Radians(float degrees) { return static_cast<float>(degrees * DegToRad); }

float Math::Degrees(float radians) { return static_cast<float>(radians * RadToDeg); }

double Math::Sin(double angle) { return std::sin(angle * DegToRad); }

float Math::Sin(float angle) { return static_cast<float>(std::sin(angle * DegToRad)); }

double Math::Cos(double angle) { return std::cos(angle * DegToRad); }

float Math::Cos(float angle) { return static_cast<float>(std::cos(angle * DegToRad)); }

double Math::Tan(double angle) { return std::tan(angle * DegToRad); }

// The radians are rounded to float before scaling, so this rounds twice, as do ACos, ATan and
// ATan2. Input outside -1 to 1 gives NaN.
float Math::ASin(float x) {
    float r = static_cast<float>(std::asin(static_cast<double>(x)));
    return static_cast<float>(r * RadToDeg);
}

float Math::ACos(float x) {
    float r = static_cast<float>(std::acos(static_cast<double>(x)));
    return static_cast<float>(r * RadToDeg);
}

float Math::ATan(float x) {
    float r = static_cast<float>(std::atan(static_cast<double>(x)));
    return static_cast<float>(r * RadToDeg);
}

float Math::ATan2(float y, float x) {
    float r = static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
    return static_cast<float>(r * RadToDeg);
}

float Math::Random(float min, float max) {
    // The fraction is rounded to float before it scales the range; a draw of 0 gives min and 32767
    // gives max.
    float r = static_cast<float>(static_cast<double>(RandomGenerator::Next()) / 32767.0);
    return static_cast<float>(static_cast<double>(min) + (static_cast<double>(max) - static_cast<double>(min)) * r);
}

float Math::Round(float x) {
    double f = std::floor(static_cast<double>(x));
    // The distance above the floor decides, for negative values too: -2.7 has floor -3 and
    // distance 0.3, so it gives -3.
    float d = static_cast<float>(x - f);
    if (d < 0.5f) return static_cast<float>(f);
    return static_cast<float>(std::ceil(static_cast<double>(x)));
}

float Math::Min(float a, float b) { return a < b ? a : b; }

float Math::Length(float x, float y, float z) {
    // The double sum is rounded to float before the root, which is then taken in float.
    return std::sqrt((float)((double)x * x + (double)y * y + (double)z * z));
}

float Math::Max(float a, float b) { return a < b ? b : a; }

// The upper bound is applied last, so max wins when min is greater than max.
float Math::Clamp(float value, float min, float max) { return Min(Max(value, min), max); }

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate. Mix(10, 20,
// 0.25) gives 12.5.
float Math::Mix(float a, float b, float t) {
    return static_cast<float>((1.0 - t) * static_cast<double>(a) + static_cast<double>(t) * b);
}

// Steps toward target without passing it: Inc(10, 4, 5) gives 9, and from 9 it gives 10. The step
// must not be negative, since no absolute value is taken as in IncAngle.
float Math::Inc(float target, float current, float step) {
    double t = target, c = current, s = step;
    if (t > c) {
        if (t < c + s) return target;
        return static_cast<float>(c + s);
    }
    if (t > c - s) return target;
    return static_cast<float>(c - s);
}

float Math::Curve(float target, float current, float divisions) {
    // Divisions below 1 count as 1, which lands on target instead of overshooting. With 4
    // divisions, 0 moves toward 10 as 2.5, then 4.375.
    double d = Max(divisions, 1.0f);
    return static_cast<float>(static_cast<double>(current) +
                              (static_cast<double>(target) - static_cast<double>(current)) / d);
}

float Math::AngleDelta(float a, float b) {
    float f = static_cast<float>(Mod(a, 360.0));
    float t = static_cast<float>(Mod(b, 360.0));
    // Adds a turn to the smaller angle when the way across 0 is shorter. For a = 350 and b = 10,
    // 340 exceeds 20, so t becomes 370 and the result is 20.
    if (static_cast<double>(f) - t > static_cast<double>(t) + 360.0 - f) t = static_cast<float>(t + 360.0);
    if (static_cast<double>(t) - f > static_cast<double>(f) + 360.0 - t) f = static_cast<float>(f + 360.0);
    return static_cast<float>(static_cast<double>(t) - f);
}

float Math::IncAngle(float target, float current, float step) {
    // This is current minus target, so a positive d means current must fall. IncAngle(10, 350, 5)
    // has d = -20 and gives 355; the result is not wrapped, so from 358 it gives 363.
    float d = AngleDelta(target, current);
    if (d > 0.0f) return static_cast<float>(static_cast<double>(current) - Min(d, Abs(step)));
    if (d < 0.0f) return static_cast<float>(static_cast<double>(current) + Min(-d, Abs(step)));
    return current;
}

float Math::CurveAngle(float target, float current, float divisions) {
    float c = static_cast<float>(Mod(current, 360.0));
    float t = static_cast<float>(Mod(target, 360.0));
    // Same choice of the shorter way as in AngleDelta. The result can reach 360 or more:
    // CurveAngle(350, 10, 4) lifts c to 370 and gives 365.
    if (static_cast<double>(t) - c > static_cast<double>(c) + 360.0 - t) c = static_cast<float>(c + 360.0);
    if (static_cast<double>(c) - t > static_cast<double>(t) + 360.0 - c) t = static_cast<float>(t + 360.0);
    double d = Max(divisions, 1.0f);
    return static_cast<float>(static_cast<double>(c) - (static_cast<double>(c) - t) / d);
}

double Math::Mod(double a, double b) {
    double q = a / b;
    double ip;
    double r = b * std::modf(q, &ip);
    // The fraction keeps the sign of the quotient, so a negative remainder is moved up by b:
    // Mod(-90, 360) goes from -90 to 270.
    if (r < 0.0) r += b;
    return r;
}

float Math::Log2(float x) {
    float l = static_cast<float>(std::log(static_cast<double>(x)));
    // The divisor is slightly below ln 2, which pushes results up a little. Pow2 truncates them,
    // so 8 must not come out just under 3.
    return static_cast<float>(static_cast<double>(l) / 0.693147);
}

int Math::Pow2(int n) {
    if (n <= 0) return 0;
    // Truncation picks the exponent: 100 has a logarithm near 6.64, so k is 6 and the result 64.
    int k = static_cast<int>(Log2(static_cast<float>(n)));
    // 2^k by repeated squaring.
    double base = 2.0, p = 1.0;
    unsigned int e = static_cast<unsigned int>(k < 0 ? -k : k);
    while (e) {
        if (e & 1u) p *= base;
        base *= base;
        e >>= 1;
    }
    if (k < 0) p = 1.0 / p;
    float r = Round(static_cast<float>(p));
    // 2^31 does not fit: give the value a float-to-int conversion gives on x86.
    if (r >= 2147483648.0f) return static_cast<int>(0x80000000u);
    return static_cast<int>(r);
}

std::string Math::Hex(int n) {
    static const char digits[] = "0123456789abcdef";
    // Unsigned, so that the remainders stay valid digit indexes for negative input; -1 gives
    // 0xffffffff.
    unsigned int v = static_cast<unsigned int>(n);
    std::string s;
    do {
        s.insert(s.begin(), digits[v % 16u]);
        v /= 16u;
    } while (v != 0);
    while (s.size() < 8) s.insert(s.begin(), '0');
    return "0x" + s;
}

}  // namespace Corvantis

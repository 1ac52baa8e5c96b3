#pragma once
// Scalar math in degrees. Functions take and return 32-bit floats, compute in double
// precision and round to float once, at the end, unless stated otherwise.
#include <string>

namespace Corvantis {

class Math {
public:
    static float Abs(float x);
    static float Sgn(float x);
    static float Radians(float degrees);
    static float Degrees(float radians);
    // Angles in degrees. Sin/Cos of a double keep the double result. (Pass a float or a
    // double explicitly: an int argument is ambiguous.)
    static double Sin(double angle);
    static float Sin(float angle);
    static double Cos(double angle);
    static float Cos(float angle);
    static double Tan(double angle);
    static float ASin(float x);
    static float ACos(float x);
    static float ATan(float x);
    static float ATan2(float y, float x);
    // min + (max - min) * k / 32767 with k from the engine's generator.
    static float Random(float min = 0.0f, float max = 1.0f);
    // Halves round upward: 2.5 gives 3, -2.5 gives -2.
    static float Round(float x);
    static float Min(float a, float b);
    static float Max(float a, float b);
    static float Clamp(float value, float min, float max);
    // The length of (x, y, z) as the vector types take it: the squares summed in double.
    static float Length(float x, float y, float z);
    static float Mix(float a, float b, float t);
    static float Inc(float target, float current, float step);
    static float Curve(float target, float current, float divisions);
    static float AngleDelta(float a, float b);
    static float IncAngle(float target, float current, float step);
    static float CurveAngle(float target, float current, float divisions);
    static double Mod(double a, double b);
    static float Log2(float x);
    static int Pow2(int n);
    // "0x" + eight lower-case hex digits of the value as unsigned 32-bit.
    static std::string Hex(int n);
};

}  // namespace Corvantis

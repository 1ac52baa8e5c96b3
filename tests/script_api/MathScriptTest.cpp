// Script classes Math and Transform.
#include <gtest/gtest.h>

#include "tests/support/ScriptTest.h"

namespace {

// Evaluates calls to the script's Math and Transform functions and compares the printed results,
// with wrong argument forms checked by their error messages. The cases pin edge behaviour as much
// as ordinary values: angles in degrees, extra results, crossed bounds and nil matrices.
class MathScript : public CorvantisTest::ScriptTest {};

using Case = CorvantisTest::EvalCase;

}  // namespace

TEST_F(MathScript, Functions) {
    // Sin, Cos and Tan return their argument as a second result, hence the counts and the select
    // calls. Halves round upwards, so -2.5 becomes -2. IncAngle takes the short way and does not
    // wrap: 350 + 15 = 365 on the way to 370. CurveAngle covers half of the same 20 degrees,
    // giving 360.
    const Case cases[] = {
        {"select('#', Math:Sin(90))", "2"},
        {"string.format('%g %g', Math:Sin(90))", "1 90"},
        {"select(2, Math:Cos(60))", "60"},
        {"string.format('%.6f', Math:Cos(60))", "0.500000"},
        {"select(2, Math:Tan(45))", "45"},
        {"Math:ATan2(1, 0)", "90"},
        {"Math:ATan2(0, -1)", "180"},
        {"Math:Pow2(100)", "64"},
        {"Math:Pow2(262143)", "262144"},
        {"Math:Hex(255)", "0x000000ff"},
        {"Math:Round(2.5) .. ' ' .. Math:Round(-2.5)", "3 -2"},
        {"Math:Sgn(0)", "1"},
        {"Math:Abs(-3)", "3"},
        {"Math:Clamp(5, 10, 0)", "0"},
        {"Math:Inc(10, 8, 5)", "10"},
        {"Math:Curve(10, 0, 4)", "2.5"},
        {"Math:IncAngle(10, 350, 15)", "365"},
        {"Math:CurveAngle(10, 350, 2)", "360"},
        {"Math:Mod(-10, 360)", "350"},
        {"Math:Min(1, 2) .. ' ' .. Math:Max(1, 2)", "1 2"},
        {"Math:Degrees(Math:Radians(45))", "45"},
        {"Math:ASin(1)", "90"},
        {"Math:Radians(180) == math.pi", "false"},  // single precision
        {"(function() local r = Math:Random() return r >= 0 and r <= 1 end)()", "true"},
        {"(function() for n = 1, 50 do local r = Math:Random(5) if r < 1 or r > 5 then return false end end "
         "return true end)()",
         "true"},
        {"Math:Random(5, 5)", "5"},
    };
    ExpectValues(cases);
    // Calling with a dot puts 90 in the place of self, and an explicit nil is not the same as
    // leaving the argument out.
    const CorvantisTest::ErrorCase errors[] = {
        {"return Math:Hex('x')", "error in function 'Hex'."},
        {"return Math.Sin(90)", "error in function 'Sin'."},
        {"return Math:Random(nil)", "error in function 'Random'."},
    };
    ExpectErrors(errors);
}

TEST_F(MathScript, TransformForms) {
    ASSERT_TRUE(Run("a = Mat4() a.t.x = 1 a.t.y = 2 a.t.z = 3 i = Mat4() v = Vec3(1, 2, 3)"));
    // Going from a to i adds a's translation, and from i to a subtracts it. Vector ignores
    // translation but keeps scale; Normal also brings the length back to 1, and leaves a zero
    // normal at 0. The plane y = 5 is raised by 2, so the point at y = 7 lies on it.
    const Case cases[] = {
        {"Transform:Point(v, nil, nil) == v", "true"},
        {"rawequal(Transform:Point(v, nil, nil), v)", "false"},
        {"Transform:Point(1, 2, 3, a, i):ToString()", "2.000000, 4.000000, 6.000000"},
        {"Transform:Point(v, i, a):ToString()", "0.000000, 0.000000, 0.000000"},
        {"Transform:Point(1, 2, 3, nil, nil):ToString()", "1.000000, 2.000000, 3.000000"},
        {"Transform:Vector(v, a, i):ToString()", "1.000000, 2.000000, 3.000000"},
        {"Transform:Vector(1, 0, 0, Mat4(2), i).x", "2"},
        {"Transform:Normal(1, 0, 0, Mat4(2), i).x", "1"},
        {"Transform:Normal(Vec3(0, 0, 0), nil, nil).x", "0"},
        {"tolua.type(Transform:Rotation(Quat(), nil, nil))", "Quat"},
        {"tolua.type(Transform:Rotation(Quat(), a, i))", "Quat"},
        {"tolua.type(Transform:Rotation(Vec3(0, 45, 0), nil, nil))", "Vec3"},
        {"string.format('%.3f', Transform:Rotation(0, 45, 0, i, i).y)", "45.000"},
        {"tolua.type(Transform:Plane(Plane(0, 1, 0, -5), nil, nil))", "Plane"},
        {"Transform:Plane(Plane(0, 1, 0, -5), a, i):DistanceToPoint(0, 7, 0)", "0"},
    };
    ExpectValues(cases);
    // Both matrix arguments have to be written out, and a matrix paired with nil is refused.
    const CorvantisTest::ErrorCase errors[] = {
        {"return Transform:Point(v, a)", "error in function 'Point'."},
        {"return Transform:Point(1, 2, 3, a, nil)", "error in function 'Point'."},
        {"return Transform:Rotation(v, a)", "error in function 'Rotation'."},
        {"return Transform:Plane(v, nil, nil)", "error in function 'Plane'."},
    };
    ExpectErrors(errors);
}

// Script classes Vec2, Vec3, Vec4, dVec3 and Quat: constructors and their extra results,
// indexing, operators, component precision, argument errors and collection; and the
// registration order of every math class (the order in which overloads are tried).
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <map>
#include <string>
#include <vector>

#include "app/Interpreter.h"
#include "core/Object.h"
#include "core/Vec3.h"
#include "script_api/Script.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

// Fixture for the tests that run Lua source in the interpreter's state. It adds nothing to its
// base. Globals that one Run call sets stay readable by later Eval and Run calls of the same test,
// so the order of the steps inside a test matters.
class VectorScript : public CorvantisTest::ScriptTest {};

// A fresh state whose registration is logged.
class RecordedRegistration : public CorvantisTest::RecordedScriptTest {};

using Case = CorvantisTest::EvalCase;

}  // namespace

// A class call yields the object alone, while new and new_local also hand back the arguments they
// were given: Vec3(5) has one result, Vec3:new_local(5) has two, and dVec3:new_local(1, 2, 3) has
// four, the last of them 3.
TEST_F(VectorScript, Constructors) {
    // Missing components are filled in: Vec3(1, 2) repeats y as z, and a lone number fills every
    // component. dVec3(1/3) equals the literal of fourteen digits, not 1/3 itself, because the
    // lone number goes through Lua's text form. Vec3(dVec3(0.1, 0, 0)) loses the double's
    // precision. The two Quat forms turn opposite ways about y: Euler angles of 90 give -0.707107
    // there, angle and axis give 0.707107, the sine of 45 degrees.
    const Case cases[] = {
        {"Vec3(1, 2):ToString()", "1.000000, 2.000000, 2.000000"},
        {"select('#', Vec3(1, 2))", "1"},
        {"Vec3(1, 2, 3):ToString()", "1.000000, 2.000000, 3.000000"},
        {"Vec3():ToString()", "0.000000, 0.000000, 0.000000"},
        {"select('#', Vec3:new_local(5))", "2"},
        {"select(2, Vec3:new_local(5))", "5"},
        {"Vec3:new_local(5):ToString()", "5.000000, 5.000000, 5.000000"},
        {"select(2, Vec3:new('1,2,3'))", "1,2,3"},
        {"Vec3:new('1,2,3'):ToString()", "1.000000, 2.000000, 3.000000"},
        {"select('#', Vec3(5))", "1"},
        {"Vec3(nil):ToString()", "0.000000, 0.000000, 0.000000"},
        {"Vec3('1,,3'):ToString()", "1.000000, 0.000000, 3.000000"},
        {"Vec3(dVec3(0.1, 0, 0)).x == 0.1", "false"},
        {"Vec2(5):ToString()", "5.000000, 5.000000"},
        {"select(2, Vec2:new(5))", "5"},
        {"Vec2(0.5, -1):ToString()", "0.500000, -1.000000"},
        {"Quat(2):ToString()", "2.000000,2.000000,2.000000,2.000000"},
        {"select(2, Quat:new_local(2))", "2"},
        {"Quat():ToString()", "0.000000,0.000000,0.000000,1.000000"},
        {"Quat(Vec3(0, 90, 0)):ToString()", "-0.000000,-0.707107,0.000000,0.707107"},  // sin(-0) is -0
        {"Quat(90, Vec3(0, 1, 0)):ToString()", "0.000000,0.707107,0.000000,0.707107"},
        {"Quat(''):ToString()", "0.000000,0.000000,0.000000,0.000000"},
        {"dVec3(1/3).x == 0.33333333333333", "true"},
        {"select('#', dVec3:new_local(1, 2, 3))", "4"},
        {"select(4, dVec3:new_local(1, 2, 3))", "3"},
        {"select('#', dVec3:new(1, 2))", "3"},
        {"select('#', dVec3(1, 2, 3))", "1"},
        {"dVec3(1, 2).z", "2"},
        {"dVec3(Vec3(1, 2, 3)).z", "3"},
        {"tolua.type(Vec3(1, 2, 3))", "Vec3"},
    };
    ExpectValues(cases);
}

// An index outside 0 to 2 falls back to the first component of Vec3 and dVec3, so v[3] and v[-1]
// are both 1. A fractional index is cut to a whole one: v[1.9] reads component 1, which is 2. On
// Vec4 index 7 answers the last component instead; the row (0, 0, 0, 1) tells the two apart, since
// its first component is 0.
TEST_F(VectorScript, IndexingAndComponents) {
    // w is a row inside m and is usable only as long as the matrix lives. The matrix comes from
    // new, so the collector does not destroy it while the cases run.
    ASSERT_TRUE(Run("v = Vec3(1, 2, 3) d = dVec3(1, 2, 3) m = Mat4:new() w = m.t"));
    const Case cases[] = {
        {"v[0]", "1"},   {"v[2]", "3"},    {"v[3]", "1"}, {"v[-1]", "1"},
        {"v[1.9]", "2"}, {"v[-0.5]", "1"}, {"d[1]", "2"}, {"d[5]", "1"},
        {"w[3]", "1"},   {"w[7]", "1"},    {"w[0]", "0"}, {"v.r == v.x and v.g == v.y and v.b == v.z", "true"},
        {"w.a", "1"},
    };
    ExpectValues(cases);
    // Writing follows the same fallback as reading: index 5 lands in x, and g is another name for
    // y. This has to come after the cases above, which still expect v to be 1, 2, 3.
    ASSERT_TRUE(Run("v[5] = 9 v.g = 7"));
    EXPECT_EQ(Eval("v.x"), "9");
    EXPECT_EQ(Eval("v.y"), "7");
    // Script numbers are doubles. Stored in a Vec3 component, 0.1 is rounded to a float and reads
    // back as about 0.1000000015, so it no longer equals 0.1; dVec3 keeps it exactly, through the
    // field as well as through the index.
    ASSERT_TRUE(Run("a = Vec3() a.x = 0.1 b = dVec3() b.x = 0.1 d[1] = 0.1"));
    EXPECT_EQ(Eval("a.x == 0.1"), "false");
    EXPECT_EQ(Eval("b.x == 0.1"), "true");
    EXPECT_EQ(Eval("d.y == 0.1"), "true");
}

// Mixing Vec3 and dVec3 gives a dVec3 from either side. Vec2 registers no equality, so two equal
// vectors differ and only the same object equals itself. 3.0000002 rounds to the float next above
// 3, which is enough to make Vec3 unequal. Multiplying dVec3 by the number 0.1 does not give back
// 0.1, because the factor is narrowed to a float. Normalizing a zero vector leaves zeros, and
// Quat's Inverse only negates x, y and z, without dividing by the squared length of 30.
TEST_F(VectorScript, Operators) {
    ASSERT_TRUE(Run("v = Vec3(1, 2, 3)"));
    const Case cases[] = {
        {"(v + 1):ToString()", "2.000000, 3.000000, 4.000000"},
        {"(v - 1):ToString()", "0.000000, 1.000000, 2.000000"},
        {"(v * 2):ToString()", "2.000000, 4.000000, 6.000000"},
        {"(v / 2).z", "1.5"},
        {"(v * v).z", "9"},
        {"(v / v).z", "1"},
        {"(v + v).z", "6"},
        {"(v - v).z", "0"},
        {"tolua.type(v + dVec3(1, 1, 1))", "dVec3"},
        {"(v + dVec3(0.5, 0, 0)).x", "1.5"},
        {"v == Vec3(1, 2, 3)", "true"},
        {"v == Vec3(1, 2, 3.0000002)", "false"},
        {"Vec2(1, 2) == Vec2(1, 2)", "false"},
        {"(function() local a = Vec2(1, 2) return a == a end)()", "true"},
        {"tolua.type(dVec3(1, 2, 3) - Vec3(1, 1, 1))", "dVec3"},
        {"(dVec3(1, 2, 3) * 0.1).x == 0.1", "false"},
        {"(dVec3(1, 2, 3) * dVec3(2, 2, 2)).z", "6"},
        {"(dVec3(1, 2, 3) / dVec3(2, 2, 2)).z", "1.5"},
        {"dVec3(1, 2, 3) == dVec3(1, 2, 3)", "true"},
        {"dVec3(3, 4, 0):Length()", "5"},
        {"dVec3(0, 0, 0):DistanceToPoint(dVec3(0.1, 0, 0)) == 0.1", "true"},
        {"dVec3(0, 0, 0):DistanceToPoint(Vec3(3, 4, 0))", "5"},
        {"dVec3(1, 0, 0):Cross(dVec3(0, 1, 0)).z", "1"},
        {"Vec3(1, 0, 0):Cross(Vec3(0, 1, 0)).z", "1"},
        {"Vec3(3, 0, 4):Normalize():ToString()", "0.600000, 0.000000, 0.800000"},
        {"Vec3(0, 0, 0):Normalize():ToString()", "0.000000, 0.000000, 0.000000"},
        {"Vec3(1, -2, 3):Inverse():ToString()", "-1.000000, 2.000000, -3.000000"},
        {"Vec3(3, 4, 0):Length()", "5"},
        {"Vec3(1, 2, 3):Dot(Vec3(1, 1, 1))", "6"},
        {"Vec3(1, 2, 3):zy():ToString()", "3.000000, 2.000000"},
        {"tolua.type(Vec3(1, 2, 3):xz())", "Vec2"},
        {"Vec2(3, 4):Length()", "5"},
        {"Vec2(0, 0):DistanceToPoint(Vec2(3, 4))", "5"},
        {"string.format('%.6f', Vec2(3, 4):Normalize().x)", "0.600000"},
        {"tolua.type(Mat4().t:xyz())", "Vec3"},
        {"(Mat4().t + Mat4().i):xy():ToString()", "1.000000, 0.000000"},
        {"(Mat4().t * 2).w", "2"},
        {"Mat4().t == Mat4().t", "true"},
        {"Quat(1, 2, 3, 4):Inverse():ToString()", "-1.000000,-2.000000,-3.000000,4.000000"},
        {"Quat(0, 0, 3, 4):Normalize():ToString()", "0.000000,0.000000,0.600000,0.800000"},
        {"Quat():Multiply(Quat(1, 2, 3, 4)):ToString()", "1.000000,2.000000,3.000000,4.000000"},
        {"Quat():Slerp(Quat(90, Vec3(0, 1, 0)), 1):ToString()", "0.000000,0.707107,0.000000,0.707107"},
    };
    ExpectValues(cases);
}

// Each case pairs a chunk with a piece of the error it must raise. The number in 2 * v stands on
// the left, where no form accepts it, although v * 2 works. Vec3.new(1, 2) uses a dot, so 1 takes
// the place of the class. The object itself counts as argument 1, which is why the operand of
// Cross is reported as argument #2.
TEST_F(VectorScript, Errors) {
    // Raised texts drop the leading mark of the message ("#f", "#v").
    const CorvantisTest::ErrorCase cases[] = {
        {"local v = Vec3(1, 2, 3) return 2 * v", "Attempt to perform operation on an invalid operand"},
        {"return Vec2(1, 2) + Vec2(1, 2)", "Attempt to perform operation on an invalid operand"},
        {"return Vec3(1, 2, 3) < Vec3(2, 3, 4)", "Attempt to perform operation on an invalid operand"},
        {"return Vec4()", "Attempt to call a non-callable object."},
        {"return Vec3.new(1, 2)", "error in function 'new'."},
        {"return Vec3(1, 2, 3, 4)", "error in function 'new'."},
        {"local v = Vec3() v.x = 'a'", "invalid type in variable assignment.\n     value is"},
        {"local v = Vec3() v.x = true", "invalid type in variable assignment.\n     value is"},
        {"return Vec3.x", "invalid 'self' in accessing variable 'x'"},
        {"return Vec3(1, 2, 3) + 'a'", "error in function '.add'."},
        {"return Vec3(1, 2, 3):Cross(nil)", "error in function 'Cross'.\n     argument #2 is 'nil'; 'value' expected."},
        {"return Vec3.Length(nil)", "invalid 'self' in function 'Length'"},
    };
    ExpectErrors(cases);
    // Quat and Plane have no component variables.
    EXPECT_EQ(Eval("Quat(1, 2, 3, 4).x"), "nil");
}

// Debug writes numbers in their short form, 2.5, where ToString of Vec3 and dVec3 writes six
// decimals. For Vec4 and Plane only the first two characters are compared, because what follows
// the 0x depends on the object.
TEST_F(VectorScript, InheritedTexts) {
    EXPECT_EQ(Eval("Vec3(1, 2.5, 0):Debug()"), "_{1,2.5,0}");
    EXPECT_EQ(Eval("Vec3(1, 2, 3):GetClassName()"), "Vec3");
    EXPECT_EQ(Eval("Vec3(1, 2, 3):GetClass()"), "0");
    EXPECT_EQ(Eval("dVec3(1, 2, 3):ToString()"), "1.000000, 2.000000, 3.000000");
    // Vec4 and Plane answer the object's own text.
    EXPECT_EQ(Eval("string.sub(Mat4().t:ToString(), 1, 2)"), "0x");
    EXPECT_EQ(Eval("string.sub(Plane(0, 1, 0, 0):ToString(), 1, 2)"), "0x");
}

// countdestruction marks a value so that its destructor adds to the counter. Destroyed() returns
// the counter by reference, so it can be set back to zero between the two parts.
TEST_F(VectorScript, CollectedValuesRunTheirDestructors) {
    CorvantisTest::RegisterDestructionCounter(Interpreter::GetState(), "countdestruction");
    CorvantisTest::Destroyed() = 0;
    // Nothing holds the vectors after the call. Some may already be collected while the loop runs,
    // but these are counted too, so the total is exactly 1000 whenever the collector works.
    ASSERT_TRUE(Run("for n = 1, 1000 do countdestruction(Vec3()) end collectgarbage() collectgarbage()"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 1000);
    CorvantisTest::Destroyed() = 0;
    // Three sources of ten values each: new, whose objects the script does not own, then operator
    // results and new_local, whose objects it does. Only the last two groups add to the counter,
    // which makes 20.
    ASSERT_TRUE(
        Run("kept = {} for n = 1, 10 do local v = Vec3:new(n) countdestruction(v) end "
            "for n = 1, 10 do countdestruction((Vec3(1, 2, 3) + Vec3(1, 1, 1))) end "
            "for n = 1, 10 do countdestruction(Vec3:new_local(n)) end "
            "collectgarbage() collectgarbage()"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 20);  // the values made by new are never collected
}

// PushReference lends a C++ object to scripts without giving up ownership. The inner block exists
// to end the vector's life while the global lent still refers to it.
TEST_F(VectorScript, ALentVectorDiesWithItsOwner) {
    {
        Vec3 owned(1, 2, 3);
        // The height is taken before the push, so that restoring it afterwards leaves the stack
        // balanced whatever the steps between leave on it.
        int top = Interpreter::GetStackSize();
        owned.PushReference();
        Interpreter::SetGlobal("lent");
        Interpreter::SetStackSize(top);
        EXPECT_EQ(Eval("lent.y"), "2");
        // The script value refers to the C++ object itself and is no copy: the write must show up
        // in owned.y.
        ASSERT_TRUE(Run("lent.y = 5"));
        EXPECT_EQ(owned.y, 5.0f);
        ASSERT_TRUE(Run("collectgarbage()"));  // a lent value is never collected
        EXPECT_EQ(owned.y, 5.0f);
    }
    // The vector's destructor has run by now, but the global is still set. Both a field read and a
    // method call must raise an error instead of reaching the dead object's storage.
    std::string error = ErrorOf("return lent.x");
    EXPECT_NE(error.find("invalid 'self' in accessing variable 'x'"), std::string::npos) << error;
    error = ErrorOf("return lent:Length()");
    EXPECT_NE(error.find("invalid 'self' in function 'Length'"), std::string::npos) << error;
}

// Variables and functions of a class share one list, so their order relative to each other is
// checked as well. A repeated name stands for one overload each, which means that adding, dropping
// or moving an overload to another place among the names changes the list and has to be matched
// here.
TEST_F(RecordedRegistration, MathClassMembersInTableOrder) {
    // Variables and functions in registration order; "new" stands for each constructor form
    // (its new_local and .call registrations are left out).
    const std::map<std::string, std::vector<std::string>> expected = {
        {"AABB",
         {"min", "max", "center", "size", "radius", "new", "new", "new", "Update", "IntersectsPoint", "IntersectsAABB",
          "IntersectsPlane", "IntersectsLine", "DistanceToPoint"}},
        {"dVec3",
         {"x",
          "y",
          "z",
          "r",
          "g",
          "b",
          "new",
          "new",
          "new",
          "new",
          "new",
          ".eq",
          ".seti",
          ".geti",
          ".sub",
          ".sub",
          ".add",
          ".add",
          ".mul",
          ".mul",
          ".div",
          ".div",
          "Length",
          "Normalize",
          "Inverse",
          "DistanceToPoint",
          "DistanceToPoint",
          "Cross",
          "Dot"}},
        {"Mat3", {"new", "new", "new", ".mul", ".seti", ".geti", "Transpose", "Inverse"}},
        {"Mat4",
         {"i",
          "j",
          "k",
          "t",
          "new",
          "new",
          "new",
          "new",
          "new",
          ".mul",
          ".mul",
          ".eq",
          ".seti",
          ".geti",
          "Transpose",
          "Inverse",
          "GetTranslation",
          "GetRotation",
          "GetScale",
          "GetQuaternion",
          "Normalize"}},
        {"Math", {"Hex",     "Sin",     "Cos",        "Tan",  "ASin",  "ACos", "ATan",   "ATan2",
                  "Degrees", "Radians", "IncAngle",   "Pow2", "Round", "Sgn",  "Random", "Clamp",
                  "Inc",     "Curve",   "CurveAngle", "Mod",  "Min",   "Max",  "Abs"}},
        {"Plane",
         {"new", "new", "new", "Inverse", "DistanceToPoint", "DistanceToPoint", "Invert", "Normalize", "IntersectsLine",
          "IntersectsPlanes"}},
        {"Quat", {"new", "new", "new", "new", "new", "ToString", "Inverse", "Multiply", "Normalize", "Slerp"}},
        {"Vec2", {"x", "y", "r", "g", "new", "new", "new", "Normalize", "ToString", "Length", "DistanceToPoint"}},
        {"Vec3",
         {"x",     "y",    "z",     "r",     "g",    "b",    "new",    "new",       "new",     "new",
          "new",   ".eq",  ".seti", ".geti", ".sub", ".add", ".add",   ".mul",      ".mul",    ".div",
          ".div",  ".add", ".sub",  "xy",    "zy",   "xz",   "Length", "Normalize", "Inverse", "DistanceToPoint",
          "Cross", "Dot"}},
        {"Vec4", {"x", "y", "z", "w", "r", "g", "b", "a", "xy", "xyz", ".add", ".eq", ".mul", ".seti", ".geti"}},
        {"Transform",
         {"Point", "Vector", "Normal", "Rotation", "Rotation", "Plane", "Point", "Vector", "Normal", "Rotation",
          "Point", "Vector", "Normal", "Rotation", "Rotation", "Plane", "Point", "Vector", "Normal", "Rotation"}},
    };
    std::map<std::string, std::vector<std::string>> seen;
    // The log holds the registrations of the whole script API; modules without an entry in the
    // table are passed over. Appending in log order keeps the order within each class, while the
    // order of the classes among themselves is not compared.
    for (const Script::Registration& r : log) {
        if (!expected.count(r.module)) continue;
        // Each constructor form is registered as new, new_local and .call. Keeping only new leaves
        // one entry per form, so the five constructors of Vec3 appear as five names and not
        // fifteen.
        if (r.kind == Script::Registration::Variable ||
            (r.kind == Script::Registration::Function && r.name != "new_local" && r.name != ".call")) {
            seen[r.module].push_back(r.name);
        }
    }
    // A class that never appeared in the log gets an empty list from seen[name], so it fails the
    // comparison under its own name.
    for (const auto& [name, members] : expected) EXPECT_EQ(seen[name], members) << name;
}

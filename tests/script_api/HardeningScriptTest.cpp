// What a hostile script can reach in the binding layer: integer arguments, references held
// by the engine, the tolua table and the functions the runtime keeps in class tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Object.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

// Runs scripts against the binding layer and checks what they may change: numbers are clamped to
// the C++ type, engine references stay counted, and class-table functions refuse arguments that
// are not theirs. The ownership tests share a pattern: C++ creates an Object, arms a destruction
// counter, publishes the object as a Lua global, lets scripts act on it, then drops its own
// reference and expects exactly one destruction. Arming and zeroing the counter must come before
// the script runs, since the counter is shared between tests.
class Hardening : public CorvantisTest::ScriptTest {};

// Uses no fixture because the conversion is a plain function on doubles and needs no Lua state.
TEST(ScriptNumbers, IntegerConversionTruncatesClampsAndMapsNaNToZero) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int expected;
    };
    // Truncation goes toward zero, so -2.9 gives -2 where a floor would give -3. 2^40 is
    // 1099511627776, past the int range, and ends at the nearest limit. The minimum is spelled
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    const Case cases[] = {{2.9, 2},
                          {-2.9, -2},
                          {0.0 / 1.0, 0},
                          {std::nan(""), 0},
                          {inf, 2147483647},
                          {-inf, -2147483647 - 1},
                          {std::ldexp(1.0, 40), 2147483647},
                          {-std::ldexp(1.0, 40), -2147483647 - 1},
                          {2147483647.5, 2147483647},
                          {-1.0, -1}};
    for (const Case& c : cases) EXPECT_EQ(Script::ToInteger<int>(c.value), c.expected) << c.value;
    // The limits follow the target type: for unsigned the lower one is 0, so -5 gives 0 and not
    // the wrapped 4294967291.
    EXPECT_EQ(Script::ToInteger<unsigned int>(-5.0), 0u);
    EXPECT_EQ(Script::ToInteger<short>(1e9), 32767);
    EXPECT_EQ(Script::ToInteger<long long>(1e300), std::numeric_limits<long long>::max());
}

// Takes the same conversion through field setters and constructor arguments. The low 32 bits of
// 2^40 are all zero, so a wrapping conversion would give 0 here, which the expected limits tell
// apart.
TEST_F(Hardening, IntegerArgumentsAndFieldsClampInsteadOfWrapping) {
    const CorvantisTest::EvalCase cases[] = {
        {"(function() local e = Event() e.data = 2^40 return e.data end)()", "2147483647"},
        {"(function() local e = Event() e.data = -2^40 return e.data end)()", "-2147483648"},
        {"(function() local e = Event() e.data = 0/0 return e.data end)()", "0"},
        {"(function() local e = Event() e.id = 1/0 return e.id end)()", "2147483647"},
        {"(function() local e = Event() e.data = -7.9 return e.data end)()", "-7"},
        {"Event(2^40, nil, -1/0).id", "2147483647"},
        {"Event(2^40, nil, -1/0).data", "-2147483648"},
    };
    ExpectValues(cases);
    // Counts far beyond the stack are refused, not wrapped into small or negative ones.
    const CorvantisTest::ErrorCase errors[] = {
        {"Interpreter:Pop(2^40)", "error in function 'Pop'."},
        {"Interpreter:Pop(-2^40)", "error in function 'Pop'."},
    };
    ExpectErrors(errors);
    // Only completion is checked: huge and negative times must not raise, and the ordinary update
    // after them must still run.
    EXPECT_TRUE(Run("Time:Step(2^40) Time:Update(1e10) Time:Update(-1e10) Time:Update(60)"));
}

TEST_F(Hardening, ScriptsReleaseOnlyTheReferencesTheyWereHanded) {
    Object* object = new Object;
    CorvantisTest::CountDestructionOf(object);
    CorvantisTest::Destroyed() = 0;
    // Pushing adds nothing to the count, as the check for 1 below shows, so the only reference is
    // the one from new.
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("held");
    // An object the engine pushed: its reference is the engine's.
    std::string error = ErrorOf("held:Release()");
    EXPECT_NE(error.find("error in function 'Release'."), std::string::npos) << error;
    EXPECT_NE(error.find("'Object with a reference held by the script' expected"), std::string::npos) << error;
    // The refused call must fail before it touches the count; a decrement here would destroy the
    // object while C++ still holds it.
    EXPECT_EQ(object->GetRefCount(), 1);
    // AddRef hands the script one reference, which it may give back once.
    EXPECT_EQ(Eval("held:AddRef()"), "2");
    EXPECT_EQ(Eval("held:Release()"), "1");
    // The count is still 1, yet the call is refused: the script has given back its one AddRef, and
    // the remaining reference belongs to C++.
    EXPECT_NE(ErrorOf("held:Release()"), "");
    EXPECT_EQ(CorvantisTest::Destroyed(), 0);
    object->Release();
    EXPECT_EQ(CorvantisTest::Destroyed(), 1);

    // A created object: one Release, then refused. Value objects stay the script's own.
    EXPECT_TRUE(Run("s = FileSystem:WriteFile('held.txt')"));
    // The stream starts at 1, held by the script because a script call created it. AddRef makes 2,
    // two releases bring 1 and 0, and the third finds no object behind the value, hence the
    // different error text.
    EXPECT_EQ(Eval("s:AddRef()"), "2");
    EXPECT_EQ(Eval("s:Release()"), "1");
    EXPECT_EQ(Eval("s:Release()"), "0");
    EXPECT_NE(ErrorOf("s:Release()").find("invalid 'self'"), std::string::npos);
    EXPECT_EQ(Eval("Vec3:new(1, 2, 3):Release()"), "0");
    EXPECT_EQ(Eval("Vec3(1, 2, 3):Release()"), "0");
}

TEST_F(Hardening, ToluaOwnershipAndCastKeepEngineObjectsIntact) {
    Object* object = new Object;
    CorvantisTest::CountDestructionOf(object);
    CorvantisTest::Destroyed() = 0;
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("engine");
    const CorvantisTest::ErrorCase errors[] = {
        {"tolua.takeownership(engine)", "reference counted"},
        {"tolua.releaseownership(engine)", "reference counted"},
        {"tolua.setpeer(Vec3(), 5)", "tolua.setpeer"},
        {"tolua.setpeer(5, {})", "tolua.setpeer"},
        {"tolua.getpeer(5)", "tolua.getpeer"},
        {"tolua.inherit(5, Vec3())", "tolua.inherit"},
        {"tolua.inherit({}, newproxy())", "tolua.inherit"},
    };
    ExpectErrors(errors);
    // Clearing the global leaves the userdata to the collector. In Lua a full cycle runs a
    // finalizer and a later one frees the memory, so two are asked for.
    EXPECT_TRUE(Run("engine = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 0);
    object->Release();
    EXPECT_EQ(CorvantisTest::Destroyed(), 1);

    // A cast succeeds only along the object's real class chain: Vec3 to Object still reports Vec3,
    // and a stream seen as Object casts back to Stream. Unrelated or unknown classes and foreign
    // userdata give nil. For ownership, true means it changed hands; a value the collector already
    // owns, or a member inside another object, gives false.
    const CorvantisTest::EvalCase cases[] = {
        {"tolua.cast(Vec3(), 'Window')", "nil"},
        {"tolua.cast(Vec3(), 'Mat4')", "nil"},
        {"tolua.cast(Vec3(), 'const Vec3')", "nil"},
        {"tolua.cast(Vec3(), 'NoSuchClass')", "nil"},
        {"tolua.cast(io.stdout, 'Vec3')", "nil"},
        {"tolua.cast(newproxy(true), 'Vec3')", "nil"},
        {"tolua.cast(5, 'Vec3')", "nil"},
        {"tolua.type(tolua.cast(Vec3(), 'Object'))", "Vec3"},
        {"(function() local v = Vec3(1, 2, 3) return rawequal(tolua.cast(v, 'Vec3'), v) end)()", "true"},
        {"(function() local s = FileSystem:WriteFile('c.txt') local o = tolua.cast(s, 'Object') "
         "local t = tolua.type(tolua.cast(o, 'Stream')) s:Release() return t end)()",
         "Stream"},
        // Value objects may be handed to the collector and taken back.
        {"tolua.takeownership(Vec3:new(1, 2, 3))", "true"},
        {"tolua.takeownership(Vec3(1, 2, 3))", "false"},
        {"tolua.takeownership(AABB().min)", "false"},
        {"tolua.takeownership(io.stdout)", "false"},
        {"(function() local v = Vec3(1, 2, 3) local r = tolua.releaseownership(v) v:Release() return r end)()", "true"},
    };
    ExpectValues(cases);
    // Collects the values whose ownership the cases above gave to the collector, so their deletion
    // happens within this test.
    EXPECT_TRUE(Run("collectgarbage() collectgarbage()"));
}

// Metamethods are refused even with a fitting object, as Vec3.__index(Vec3(1, 2, 3)) shows, while
// the '.get' and '.set' accessors stay callable and check only their self.
TEST_F(Hardening, ClassTableHandlersCalledByAScriptRaiseErrors) {
    const CorvantisTest::ErrorCase errors[] = {
        {"Vec3.__gc('x')", "script runtime only"},
        {"Vec3.__gc(Vec2())", "script runtime only"},
        {"Object.__gc(Vec3)", "script runtime only"},
        {"Object.__index(Object)", "script runtime only"},
        {"Vec3.__index(Vec3(1, 2, 3))", "script runtime only"},
        {"Mat3.__newindex(5)", "script runtime only"},
        {"Vec3.__add(1, 2)", "script runtime only"},
        {"Vec3.__eq(Vec2(), Vec2())", "script runtime only"},
        {"Vec3.__call({})", "script runtime only"},
        {"getmetatable(Vec3).__call(5)", "script runtime only"},
        {"Vec3['.get'].x(io.stdout)", "invalid 'self' in accessing variable 'x'"},
        {"Vec3['.get'].x(newproxy(true))", "invalid 'self' in accessing variable 'x'"},
        {"Vec3['.get'].x({['.c_instance'] = newproxy()})", "invalid 'self' in accessing variable 'x'"},
        {"Vec3['.set'].x(Vec2(1, 2), 5)", "invalid 'self' in accessing variable 'x'"},
        {"Mat4['.set'].t(Vec3(), Vec3())", "invalid 'self' in accessing variable 't'"},
        {"Vec3['.get'].x(Vec3)", "invalid 'self' in accessing variable 'x'"},
    };
    ExpectErrors(errors);
    // The runtime's own calls still work, derived classes included.
    const CorvantisTest::EvalCase cases[] = {
        {"(Vec3(1, 2, 3) + Vec3(1, 1, 1)).z", "4"},
        {"Vec3(1, 2, 3) * 2 == Vec3(2, 4, 6)", "true"},
        {"Vec3['.get'].x(Vec3(7, 0, 0))", "7"},
        {"Key.Escape", "27"},
        {"Event.KeyDown", "8"},
    };
    ExpectValues(cases);

    // A collector called by a script deletes only values that the collector owns.
    Object* object = new Object;
    CorvantisTest::CountDestructionOf(object);
    CorvantisTest::Destroyed() = 0;
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("engine");
    // None of these belongs to the collector: an engine object, foreign userdata, a string, a
    // vector inside m, and one from Vec3:new, which the script must release itself.
    EXPECT_TRUE(
        Run("Vec3['.collector'](engine) Vec3['.collector'](io.stdout) "
            "Vec3['.collector'](newproxy()) Vec3['.collector']('x') "
            "m = Mat4() Vec3['.collector'](m.t) n = Vec3:new() Vec3['.collector'](n)"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 0);
    // Reads both vectors after the collector calls; 0 + 0 shows their storage still holds the
    // default values.
    EXPECT_EQ(Eval("m.t.x + n.x"), "0");
    // Vec3(1, 2, 3) is the collector's, so the call by hand deletes it. The cycles then finalize
    // the same userdata, which must not delete it a second time.
    EXPECT_TRUE(Run("v = Vec3(1, 2, 3) Vec3['.collector'](v) v = nil collectgarbage() collectgarbage()"));
    object->Release();
    EXPECT_EQ(CorvantisTest::Destroyed(), 1);
}

}  // namespace

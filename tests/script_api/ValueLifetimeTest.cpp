// The life of value-class script values (Vec2, Vec3, Vec4, dVec3, Quat, Mat3, Mat4, AABB,
// Plane, Event, PickInfo) as scripts see it, whatever way the runtime stores them: which
// overload answers and with what error text, identity under tolua.cast, how often each kind
// of value is freed, views dying with their owners, fresh values at reused addresses, and
// what Release, AddRef and the tolua ownership functions do to each kind.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <string>

#include "app/Interpreter.h"
#include "core/Object.h"
#include "core/Vec3.h"
#include "scene/World.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

// Hands the blocks freed so far back to the allocator for reuse. AddressSanitizer holds freed
// blocks back (to catch a use after the free), so without this it would reuse no address.
void HandBackFreedBlocks() {
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
}

class ValueLifetime : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        World::SetCurrent(nullptr);
        ScriptTest::SetUp();
        CorvantisTest::RegisterDestructionCounter(Interpreter::GetState(), "count");
        CorvantisTest::Destroyed() = 0;
    }

    void TearDown() override {
        Run("if world then world:Release() end world = nil");
        World::SetCurrent(nullptr);
        ScriptTest::TearDown();
    }

    // Globals `world` and `e` (a Pivot at 1, 2, 3).
    void MakeEntity() { ASSERT_TRUE(Run("world = World:Create() e = Pivot:Create() e:SetPosition(1, 2, 3)")); }

    bool Collect() { return Run("collectgarbage() collectgarbage()"); }
};

using Case = CorvantisTest::EvalCase;

}  // namespace

TEST_F(ValueLifetime, OverloadsAreTriedLastFirstAndTheFirstFormReports) {
    // Which form answers: the last registered whose checks pass (a numeric string passes a
    // number check).
    const Case answers[] = {
        {"(Vec3(1, 2, 3) + '1'):ToString()", "2.000000, 3.000000, 4.000000"},
        {"(Vec3(1, 2, 3) * '2'):ToString()", "2.000000, 4.000000, 6.000000"},
        {"(Vec3(1, 2, 3) / '2').z", "1.5"},
        {"(Vec3(1, 2, 3) - '1').z", "2"},
        {"tolua.type(Vec3(1, 2, 3) + dVec3(1, 2, 3))", "dVec3"},
        {"tolua.type(dVec3(1, 2, 3) + Vec3(1, 2, 3))", "dVec3"},
        {"tolua.type(dVec3(1, 2, 3) * '2')", "dVec3"},
        {"tolua.type(Mat4(2) * Vec3(1, 1, 1))", "Vec3"},
        {"tolua.type(Mat4(2) * Mat4(3))", "Mat4"},
        {"(Mat4(2).t * '3').w", "3"},
        {"Quat(1, 2, 3, 4):ToString()", "1.000000,2.000000,3.000000,4.000000"},
        {"Quat('1,2,3,4'):ToString()", "1.000000,2.000000,3.000000,4.000000"},
        {"Plane(0, 1, 0, 0):DistanceToPoint('0', '4', '0')", "4"},
        {"(function() local v = Vec3() v['1'] = '5' return v.y end)()", "5"},
        {"(function() local v = Vec3() v.x = '7' return v.x end)()", "7"},
        {"(function() local v = Vec3() v.x = 1e300 v.y = -1e300 return v.x .. ' ' .. v.y end)()", "inf -inf"},
        {"(function() local d = dVec3() d.z = 1e300 return d.z end)()", "1e+300"},
        {"Vec3(1, 2, 3).nothing", "nil"},
    };
    ExpectValues(answers);

    // Raised texts: the first registered form's failed check, named by its registration.
    // Calls are not tail calls, so the text shows whether it carries the caller's position: a
    // binding called by the script, or by the value classes' operator and class-call handlers,
    // gives it; one reached through tolua's own handlers does not.
    struct TextCase {
        const char* code;
        bool located;  // prefixed with the chunk's name and line
        const char* message;
    };
    const TextCase errors[] = {
        {"local r = Vec3(1, 2, 3) + 'a'", true,
         "error in function '.add'.\n     argument #2 is 'string'; 'const Vec3' expected.\n"},
        {"local r = Vec3(1, 2, 3) + {}", true,
         "error in function '.add'.\n     argument #2 is 'table'; 'const Vec3' expected.\n"},
        {"local r = Vec3(1, 2, 3) + nil", true,
         "error in function '.add'.\n     argument #2 is 'nil'; 'value' expected.\n"},
        {"local r = Vec3(1, 2, 3) - dVec3()", true,
         "error in function '.sub'.\n     argument #2 is 'dVec3'; 'const Vec3' expected.\n"},
        {"local r = Vec3(1, 2, 3) * 'x'", true,
         "error in function '.mul'.\n     argument #2 is 'string'; 'const Vec3' expected.\n"},
        {"local r = Vec3(1, 2, 3) / Vec2()", true,
         "error in function '.div'.\n     argument #2 is 'Vec2'; 'const Vec3' expected.\n"},
        {"local r = dVec3() + 'x'", true,
         "error in function '.add'.\n     argument #2 is 'string'; 'const dVec3' expected.\n"},
        {"local r = dVec3() * Vec3()", true,
         "error in function '.mul'.\n     argument #2 is 'Vec3'; 'const dVec3' expected.\n"},
        {"local r = Mat4() * 2", true,
         "error in function '.mul'.\n     argument #2 is 'number'; 'const Vec3' expected.\n"},
        {"local r = Mat4() * Mat4().t", true,
         "error in function '.mul'.\n     argument #2 is 'Vec4'; 'const Vec3' expected.\n"},
        {"local r = Mat3() * Vec3()", true,
         "error in function '.mul'.\n     argument #2 is 'Vec3'; 'const Mat3' expected.\n"},
        {"local r = Mat4().t + 1", true,
         "error in function '.add'.\n     argument #2 is 'number'; 'const Vec4' expected.\n"},
        {"local r = Mat4().t * 'x'", true,
         "error in function '.mul'.\n     argument #2 is 'string'; 'number' expected.\n"},
        {"local r = Quat() * Quat()", false, "Attempt to perform operation on an invalid operand"},
        {"local r = Quat():Multiply(Vec3())", true,
         "error in function 'Multiply'.\n     argument #2 is 'Vec3'; 'const Quat' expected.\n"},
        {"local r = Plane():DistanceToPoint('a')", true,
         "error in function 'DistanceToPoint'.\n     argument #2 is 'string'; 'const Vec3' expected.\n"},
        {"local v = Vec3() v[0] = 'a'", false,
         "error in function '.seti'.\n     argument #3 is 'string'; 'number' expected.\n"},
        {"local v = Vec3() v.x = 'a'", false,
         "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
        {"local b = AABB() b.min = 5", false,
         "invalid type in variable assignment.\n     value is 'number'; 'Vec3' expected.\n"},
        // Constructors: all three registrations name "new".
        {"local r = Vec3(1, 2, 3, 4)", true,
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"local r = Vec3:new_local(1, 2, 3, 4)", true,
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"local r = Vec3:new({})", true,
         "error in function 'new'.\n     argument #2 is 'table'; '[no object]' expected.\n"},
        {"local r = Quat({})", true,
         "error in function 'new'.\n     argument #2 is 'table'; '[no object]' expected.\n"},
        {"local r = Mat4(Mat4())", true,
         "error in function 'new'.\n     argument #2 is 'Mat4'; '[no object]' expected.\n"},
        {"local r = AABB(1, 2)", true,
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"local r = Event({})", true, "error in function 'new'.\n     argument #2 is 'table'; 'number' expected.\n"},
        {"local r = PickInfo:new_local(1)", true,
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
    };
    auto expectErrors = [&](std::span<const TextCase> cases) {
        for (const TextCase& c : cases) {
            std::string where = c.located ? std::string("[string \"") + c.code + "\"]:1: " : "";
            EXPECT_EQ(ErrorOf(c.code), where + c.message) << c.code;
        }
    };
    expectErrors(errors);

    // Forms that took arguments of some kinds before answer the same for every other kind.
    ASSERT_TRUE(
        Run("a = Vec3(1, 2, 3) dead = Vec3() dead:Release() for n = 1, 3 do "
            "local r = a + a r = a + 1 r = a + dVec3() r = a * a r = a * 2 r = a / a r = a - a "
            "r = Mat4() * a r = Mat4() * Mat4() r = Mat4().t + Mat4().t r = Mat3() * Mat3() r = Quat(90, a) "
            "r = Quat(1, 2, 3, 4) r = Mat4(a, a, a, a) r = Vec3(1, 2, 3) r = AABB(a, a) r = Event(1) end"));
    ExpectValues(answers);
    expectErrors(errors);
    const TextCase dead[] = {
        {"local r = a + dead", true, "error in function '.add'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
        {"local r = a * dead", true, "error in function '.mul'.\n     argument #2 is 'Vec3'; 'value' expected.\n"},
        {"local r = Quat(90, dead)", true,
         "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"local r = Mat4(a, a, dead, a)", true,
         "error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n"},
        {"local r = AABB(a, dead)", true,
         "error in function 'new'.\n     argument #2 is 'Vec3'; '[no object]' expected.\n"},
        {"local r = a + {}", true, "error in function '.add'.\n     argument #2 is 'table'; 'const Vec3' expected.\n"},
    };
    expectErrors(dead);
}

TEST_F(ValueLifetime, CastGivesBackTheSameScriptValue) {
    MakeEntity();
    ASSERT_TRUE(Run("b = AABB(1, 2, 3, 4, 5, 6) m = Mat4(2) p = PickInfo() n = Vec3:new(1, 2, 3)"));
    // Each kind of value, cast to its own class and to Object: the same script value, still
    // typed as its own class.
    struct Kind {
        const char* value;
        const char* type;
    };
    const Kind kinds[] = {
        {"Vec3(1, 2, 3)", "Vec3"},
        {"Vec3(1, 2, 3) + Vec3()", "Vec3"},
        {"Vec3:new_local(1)", "Vec3"},
        {"n", "Vec3"},
        {"e:GetPosition()", "Vec3"},
        {"b.min", "Vec3"},
        {"e.position", "Vec3"},
        {"p.normal", "Vec3"},
        {"m.t", "Vec4"},
        {"e.mat", "Mat4"},
        {"Mat4()", "Mat4"},
        {"Mat3()", "Mat3"},
        {"dVec3()", "dVec3"},
        {"Quat()", "Quat"},
        {"AABB()", "AABB"},
        {"Plane()", "Plane"},
        {"Event()", "Event"},
        {"PickInfo()", "PickInfo"},
        {"Vec2()", "Vec2"},
        {"Vec3():xy()", "Vec2"},
    };
    for (const Kind& k : kinds) {
        std::string type = std::string("'") + k.type + "'";
        std::string code = std::string("(function() local v = ") + k.value +
                           " local o = tolua.cast(v, 'Object') return tostring(rawequal(tolua.cast(v, " + type +
                           "), v)) .. ' ' .. tostring(rawequal(o, v)) .. ' ' .. tostring(rawequal(tolua.cast(o, " +
                           type +
                           "), v)) .. ' ' .. tolua.type(o) .. ' ' .. tostring(Object:GetAddress(o) == "
                           "Object:GetAddress(v)) end)()";
        EXPECT_EQ(Eval(code), std::string("true true true ") + k.type + " true") << k.value;
    }
    // An object pointer the engine keeps and hands back: the same value for one made by new
    // and for a view; for a collected value, one that reads the same object (and dies with
    // it, see below).
    for (const char* value : {"n", "b.min", "e.position"}) {
        std::string code =
            std::string("(function() local v = ") + value + " return rawequal(Event(0, v).source, v) end)()";
        EXPECT_EQ(Eval(code), "true") << value;
    }
    EXPECT_EQ(Eval("(function() local v = Vec3(1, 2, 3) local s = tolua.cast(Event(0, v).source, 'Vec3') v.y = 5 "
                   "return s.y end)()"),
              "5");
    // A view read twice is the same value.
    EXPECT_EQ(Eval("rawequal(b.min, b.min) and rawequal(e.position, e.position) and rawequal(m.t, m.t)"), "true");
    EXPECT_TRUE(Run("n:Release()"));
}

TEST_F(ValueLifetime, ACastAliasNeverReadsAnotherValue) {
    MakeEntity();
    // check(alias, x, y, z): "right" when the alias reads these numbers, "error" when reading
    // it raises a script error, otherwise what it read.
    ASSERT_TRUE(
        Run("function check(alias, x, y, z) "
            "  local ok, a, b, c = pcall(function() local v = tolua.cast(alias, 'Vec3') return v.x, v.y, v.z end) "
            "  if not ok then return 'error' end "
            "  if a == x and b == y and c == z then return 'right' end "
            "  return tostring(a) .. ',' .. tostring(b) .. ',' .. tostring(c) end"));
    // Each chunk leaves only `alias`, a cast of a value whose last other reference it drops.
    struct AliasCase {
        const char* code;
        const char* answers;  // what check() may answer: "right", "error" or either
    };
    const AliasCase cases[] = {
        {"local v = Vec3(1, 2, 3) alias = tolua.cast(v, 'Object')", "right"},
        {"alias = tolua.cast(Vec3(0, 1, 2) + Vec3(1, 1, 1), 'Vec3')", "right"},
        {"e:SetPosition(1, 2, 3) alias = tolua.cast(e:GetPosition(), 'Object')", "right"},
        {"local v = Vec3:new(1, 2, 3) alias = tolua.cast(v, 'Object') v:Release()", "error"},
        {"local v = Vec3(1, 2, 3) alias = tolua.cast(v, 'Object') v:Release()", "error"},
        {"local b = AABB(1, 2, 3, 4, 5, 6) alias = tolua.cast(b.min, 'Object')", "right error"},
        {"local b = AABB:new(1, 2, 3, 4, 5, 6) alias = tolua.cast(b.min, 'Object') b:Release()", "error"},
        {"local p = PickInfo() p.position = Vec3(1, 2, 3) alias = tolua.cast(p.position, 'Object')", "right error"},
        // Handed back by the engine.
        {"local v = Vec3(1, 2, 3) alias = Event(0, v).source", "right error"},
        {"alias = Event(0, Vec3(1, 2, 3)).source", "right error"},
    };
    for (const AliasCase& c : cases) {
        ASSERT_TRUE(Run(c.code)) << c.code;
        // The dropped value is collected and its memory handed out again, many times over.
        ASSERT_TRUE(Collect());
        ASSERT_TRUE(
            Run("junk = {} for n = 1, 300 do junk[n] = Vec3(9, 9, 9) junk[n + 300] = AABB(9, 9, 9, 9, 9, 9) "
                "junk[n + 600] = PickInfo() junk[n + 600].position.x = 9 end"));
        std::string answer = Eval("check(alias, 1, 2, 3)");
        EXPECT_NE(std::string(c.answers).find(answer), std::string::npos) << c.code << " read " << answer;
        ASSERT_TRUE(Run("junk = nil alias = nil"));
    }
    // A pointer the engine keeps (an event's source) forgets a value once it is gone.
    const char* const held[] = {
        "ev = Event(0, Vec3(4, 5, 6))",
        "local b = AABB(1, 2, 3, 4, 5, 6) ev = Event(0, b.min)",
        "local n = Vec3:new(1, 2, 3) ev = Event(0, n) n:Release()",
        "local v = Vec3(1, 2, 3) ev = Event(0, v) v:Release()",
    };
    for (const char* code : held) {
        ASSERT_TRUE(Run(code)) << code;
        ASSERT_TRUE(Collect());
        ASSERT_TRUE(Run("junk = {} for n = 1, 300 do junk[n] = Vec3(9, 9, 9) end"));
        EXPECT_EQ(Eval("ev.source"), "nil") << code;
        ASSERT_TRUE(Run("junk = nil ev = nil"));
    }
    // An entity's view, after the entity is released.
    ASSERT_TRUE(Run("alias = tolua.cast(e.position, 'Object') e:Release() e = nil"));
    ASSERT_TRUE(Run("junk = {} for n = 1, 50 do junk[n] = Pivot:Create() junk[n]:SetPosition(9, 9, 9) end"));
    EXPECT_EQ(Eval("check(alias, 1, 2, 3)"), "error");
    EXPECT_TRUE(Run("for _, j in ipairs(junk) do j:Release() end junk = nil"));
}

TEST_F(ValueLifetime, EachValueIsFreedOnceAndOnlyWhenTheScriptsOwnIt) {
    MakeEntity();
    struct FreeCase {
        const char* code;  // counts some values with count(), may set `got`
        int freed;         // destructors run once the chunk is done and garbage collected
        const char* got;   // tostring(got)
        const char* then;  // drops what is left
        int freedafter;    // destructors run in all, after `then` and a collection
    };
    const FreeCase cases[] = {
        // Collected: constructors, operators and bindings.
        {"for n = 1, 3 do count(Vec2(n)) count(Vec3(n)) count(dVec3(n)) count(Quat(n)) count(Mat3()) count(Mat4(n)) "
         "count(AABB()) count(Plane()) count(Event()) count(PickInfo()) end",
         30, "nil", "", 30},
        {"count(Vec3:new_local(1)) count(Mat4:new_local()) count(AABB:new_local()) count(Quat:new_local())", 4, "nil",
         "", 4},
        {"a = Vec3(1, 2, 3) m = Mat4(2) count(a + a) count(a - 1) count(a * 2) count(a / a) count(a + dVec3()) "
         "count(dVec3() - a) count(m * m) count(m * a) count(m.t + m.t) count(m.t * 2) count(Mat3() * Mat3()) "
         "count(m[0]) count(Mat3()[1]) count(a:Cross(a)) count(a:xy())",
         15, "nil", "a = nil m = nil", 15},
        {"count(e:GetPosition()) count(e:GetMatrix()) count(e:GetQuaternion()) count(e:GetAABB()) "
         "count(Mat4():GetQuaternion()) count(Plane(0, 1, 0, 0):Inverse()) count(Quat():Slerp(Quat(), 1)) "
         "count(Plane(1, 0, 0, -1):IntersectsPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3)))",
         8, "nil", "", 8},
        {"local co = coroutine.wrap(function() count(Vec3(1) + Vec3(2)) count(Mat4(2)) held = Vec3(3) count(held) "
         "coroutine.yield() end) co()",
         2, "nil", "held = nil", 3},
        // Made by new: never collected; Release frees them.
        {"kept = {Vec3:new(1), Mat4:new(), AABB:new(), Quat:new(), PickInfo:new(), Event:new()} "
         "for _, v in ipairs(kept) do count(v) end",
         0, "nil", "for _, v in ipairs(kept) do v:Release() end kept = nil", 6},
        // Views are freed with their owner, not before, even while a script holds them.
        {"b = AABB() count(b.min) count(b.max) m = Mat4() count(m.t) held = b.min "
         "got = tostring(pcall(held.Release, held)) .. tostring(pcall(m.t.AddRef, m.t))",
         0, "falsefalse", "b = nil m = nil", 3},
        // Release frees every kind of value once; the collector finds nothing left.
        {"got = '' for _, v in ipairs({Vec3(1), Vec3(1) + Vec3(2), e:GetPosition(), Vec3:new_local(1), Vec3:new(1), "
         "Mat4(), AABB(), Event()}) do count(v) got = got .. v:Release() end",
         8, "00000000", "", 8},
        // Released through the plain value the engine hands back for it.
        {"v = Vec3(1) count(v) s = tolua.cast(Event(0, v).source, 'Vec3') "
         "got = s:Release() .. tostring(pcall(function() return v.x end))",
         1, "0false", "v = nil s = nil", 1},
        // A collected value is the collector's whatever its count.
        {"v = Vec3(1) count(v) got = v:AddRef() .. v:Release() .. v:AddRef()", 0, "212", "v = nil", 1},
        {"v = Vec3(1) count(v) v:AddRef() got = v:Release() .. v:Release()", 1, "10", "v = nil", 1},
        // The tolua ownership functions.
        {"v = Vec3(1) count(v) got = tostring(tolua.releaseownership(v)) .. tostring(tolua.releaseownership(v))", 0,
         "truefalse", "v:Release() v = nil", 1},
        {"v = Vec3(1) count(v) got = tostring(tolua.releaseownership(v)) .. tostring(tolua.takeownership(v)) v = nil",
         1, "truetrue", "", 1},
        {"v = Vec3(1) count(v) got = tostring(tolua.takeownership(v)) v = nil", 1, "false", "", 1},
        {"n = Vec3:new(1) count(n) got = tostring(tolua.releaseownership(n)) .. tostring(tolua.takeownership(n)) .. "
         "tostring(tolua.takeownership(n)) n = nil",
         1, "falsetruefalse", "", 1},
        {"n = Vec3:new(1) count(n) tolua.takeownership(n) got = n:Release()", 1, "0", "n = nil", 1},
        {"b = AABB() count(b.min) got = tostring(tolua.takeownership(b.min)) .. "
         "tostring(tolua.releaseownership(b.min))",
         0, "falsefalse", "b = nil", 1},
        {"n = Vec3:new(1) count(n) n:Release() got = tostring(tolua.takeownership(n)) .. "
         "tostring(tolua.releaseownership(n)) n = nil",
         1, "falsefalse", "", 1},
    };
    for (const FreeCase& c : cases) {
        CorvantisTest::Destroyed() = 0;
        ASSERT_TRUE(Run(std::string("got = nil ") + c.code)) << c.code;
        ASSERT_TRUE(Collect());
        EXPECT_EQ(CorvantisTest::Destroyed(), c.freed) << c.code;
        EXPECT_EQ(Eval("got"), c.got) << c.code;
        ASSERT_TRUE(Run(c.then)) << c.then;
        ASSERT_TRUE(Collect());
        EXPECT_EQ(CorvantisTest::Destroyed(), c.freedafter) << c.code;
    }

    // Copies the engine pushes (the arguments of script callbacks) are collected alike.
    Interpreter::PushVec3(Vec3(1, 2, 3));
    Interpreter::SetGlobal("a");
    Interpreter::PushMat4(Mat4());
    Interpreter::SetGlobal("b");
    Interpreter::PushAABB(AABB());
    Interpreter::SetGlobal("c");
    CorvantisTest::Destroyed() = 0;
    ASSERT_TRUE(Run("count(a) count(b) count(c) a, b, c = nil"));
    ASSERT_TRUE(Collect());
    EXPECT_EQ(CorvantisTest::Destroyed(), 3);
}

TEST_F(ValueLifetime, ObjectsInsideOthersReachedThroughAnEnginePointerAreNeverFreedAlone) {
    MakeEntity();
    // Each chunk gets, through an event's source, a plain script value for an object that
    // lives inside another (a collected value's own storage, a member of a box or of an
    // entity; the member's own view is collected first) and asks for it to be freed, by
    // Release or by handing it to the collector. Nothing may be freed but with its owner.
    struct Case {
        const char* code;
        const char* check;  // still reads the owner's numbers
        const char* value;
    };
    const Case cases[] = {
        {"v = Vec3(1, 2, 3) s = tolua.cast(Event(0, v).source, 'Vec3') pcall(tolua.takeownership, s)", "v.x", "1"},
        {"b = AABB(1, 2, 3, 4, 5, 6) ev = Event(0, b.max) collectgarbage() "
         "s = tolua.cast(ev.source, 'Vec3') pcall(tolua.takeownership, s)",
         "b.max.x", "4"},
        {"n = AABB:new(1, 2, 3, 4, 5, 6) ev = Event(0, n.min) collectgarbage() "
         "s = tolua.cast(ev.source, 'Vec3') pcall(s.Release, s)",
         "n.min.x", "1"},
        {"ev = Event(0, e.position) collectgarbage() s = tolua.cast(ev.source, 'Vec3') pcall(s.Release, s)",
         "e:GetPosition().x", "1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.code)) << c.code;
        ASSERT_TRUE(Run("s = nil ev = nil"));
        ASSERT_TRUE(Collect());
        EXPECT_EQ(Eval(c.check), c.value) << c.code;
    }
    EXPECT_TRUE(Run("n:Release()"));

    // A value the engine hands over with its ownership stays the scripts' to free, also after
    // they took the ownership back from the collector.
    lua_register(Interpreter::GetState(), "handover", [](lua_State*) {
        (new Vec3(7, 8, 9))->Push(true);
        return 1;
    });
    CorvantisTest::Destroyed() = 0;
    EXPECT_EQ(Eval("(function() local v = handover() count(v) return tostring(tolua.releaseownership(v)) .. "
                   "tostring(tolua.takeownership(v)) .. tostring(tolua.releaseownership(v)) .. v:Release() end)()"),
              "truetruetrue0");
    EXPECT_EQ(CorvantisTest::Destroyed(), 1);
}

TEST_F(ValueLifetime, ViewsDieWithTheirOwners) {
    MakeEntity();
    // Each chunk leaves `view`, a view whose owner is gone once garbage is collected.
    const char* const owners[] = {
        "view = Mat4(3).i",
        "view = AABB(1, 1, 1, 0, 0, 0).max",
        "view = e:GetMatrix().t",
        "view = e:GetAABB().min",
        "view = PickInfo().position",
        "local m = Mat4:new(3) view = m.j m:Release()",
        "local p = Pivot:Create() view = p.position p:Release()",
        "local p = Pivot:Create() view = p.mat.t p:Release()",
    };
    // What a dead view answers (the same for a Vec3 and a Vec4 view).
    const Case uses[] = {
        {"select(2, pcall(function() return view.x end))", "invalid 'self' in accessing variable 'x'"},
        {"select(2, pcall(function() view.x = 1 end))", "invalid 'self' in accessing variable 'x'"},
        {"select(2, pcall(function() return view:xy() end))", "invalid 'self' in function 'xy'"},
        {"select(2, pcall(function() return view * 2 end))", "invalid 'self' in function 'operator*'"},
        {"select(2, pcall(function() return view[0] end))", "invalid 'self' in function 'operator[]'"},
        {"select(2, pcall(function() view[0] = 1 end))", "invalid 'self' in function 'operator&[]'"},
        {"Object:GetAddress(view)", "0x00000000"},
        {"tolua.cast(view, 'Object')", "nil"},
        {"tolua.takeownership(view)", "false"},
    };
    for (const char* owner : owners) {
        ASSERT_TRUE(Run(owner)) << owner;
        ASSERT_TRUE(Collect());
        // New owners take the memory of the dead ones.
        ASSERT_TRUE(Run("junk = {} for n = 1, 200 do junk[n] = Mat4(9) junk[n + 200] = AABB(9, 9, 9, 9, 9, 9) end"));
        for (const Case& use : uses) {
            // An operator's text carries the caller's position.
            std::string value = Eval(use.expression);
            std::size_t at = value.find("]:1: ");
            if (at != std::string::npos) value = value.substr(at + 5);
            EXPECT_EQ(value, use.value) << owner << ": " << use.expression;
        }
        ASSERT_TRUE(Run("junk = nil view = nil"));
    }

    // A live view reads and writes its owner, through every path.
    ASSERT_TRUE(
        Run("m = Mat4:new() b = AABB() p = PickInfo() "
            "m.t[0] = 5 m.t.y = 6 tolua.cast(m.t, 'Object').z = 7 "
            "b.min[1] = 2 local v = b.max v.z = 3 tolua.cast(v, 'Vec3').x = 4 "
            "p.normal[2] = 1 e.position[2] = 8 e.mat.t.x = 9"));
    const Case writes[] = {
        {"m:GetTranslation():ToString()", "5.000000, 6.000000, 7.000000"},
        {"b:ToString()", "0.000000, 2.000000, 0.000000; 4.000000, 0.000000, 3.000000"},
        {"p.normal.z", "1"},
        {"e:GetPosition().z", "8"},
        {"e:GetMatrix().t.x", "9"},
    };
    ExpectValues(writes);
    EXPECT_TRUE(Run("m:Release()"));
}

TEST_F(ValueLifetime, AReusedAddressGetsAFreshValueOfItsOwnClass) {
    // remake(): after `old` was released from `address`, makes values of several classes,
    // collected and not, until one lands at that address (`fresh`); the others are kept in
    // `kept`.
    ASSERT_TRUE(
        Run("function remake() "
            "  kept = {} fresh = nil "
            "  for n = 1, 300 do "
            "    for _, class in ipairs({Quat, Plane, Vec2, Mat4, AABB, Vec3}) do "
            "      for _, form in ipairs({'new', 'new_local'}) do "
            "        local v = class[form](class) "
            "        if Object:GetAddress(v) == address then fresh = v return end "
            "        kept[#kept + 1] = v "
            "      end "
            "    end "
            "  end "
            "end"));
    const char* const olds[] = {"old = Vec3:new(1, 2, 3)", "old = Vec3(1, 2, 3)", "old = Mat4:new(2)",
                                "old = AABB(1, 2, 3, 4, 5, 6)"};
    int reused = 0;
    for (const char* old : olds) {
        ASSERT_TRUE(Run(old)) << old;
        ASSERT_TRUE(Run("address = Object:GetAddress(old) old:Release()")) << old;
        HandBackFreedBlocks();
        ASSERT_TRUE(Run("remake()")) << old;
        if (Eval("fresh") != "nil") {
            ++reused;
            const Case cases[] = {
                {"rawequal(old, fresh)", "false"},
                {"tolua.type(fresh) == fresh:GetClassName()", "true"},
                {"Object:GetAddress(old)", "0x00000000"},
                {"select(2, pcall(function() return old:GetClassName() end))",
                 "invalid 'self' in function 'GetClassName'"},
                {"rawequal(tolua.cast(fresh, 'Object'), fresh)", "true"},
            };
            for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << old << ": " << c.expression;
        }
        ASSERT_TRUE(
            Run("for _, v in ipairs(kept) do v:Release() end if fresh then fresh:Release() end "
                "kept = nil fresh = nil old = nil"));
        ASSERT_TRUE(Collect());
    }
    // The values made with new come from the heap, whose allocator hands a block just freed to
    // the next request of its size (the collected ones keep their storage in their own script
    // value, which `old` still holds).
    EXPECT_GT(reused, 0) << "the allocator reused no address";
}

TEST_F(ValueLifetime, PeerTablesAndInheritingTablesKeepTheirPlace) {
    // A peer table is looked at before the class; fields without a variable are stored in
    // it; a table that inherits a value stands for it as an argument.
    ASSERT_TRUE(
        Run("v = Vec3(1, 2, 3) tolua.setpeer(v, {foo = 5, x = 9}) v.bar = 6 v.y = 7 "
            "w = AABB(1, 2, 3, 4, 5, 6) w.extra = 1 m = Mat4(2) tolua.setpeer(m, {t = 1}) "
            "t = {} tolua.inherit(t, Vec3(4, 5, 6))"));
    const Case cases[] = {
        {"v.foo", "5"},
        {"v.x", "9"},
        {"v.bar", "6"},
        {"v.y", "7"},
        {"rawget(tolua.getpeer(v), 'y')", "nil"},
        {"v:Length() == Vec3(1, 7, 3):Length()", "true"},
        {"w.extra", "1"},
        {"rawget(tolua.getpeer(w), 'extra')", "1"},
        {"w.min.x", "1"},
        {"m.t", "1"},
        {"m.i.x", "2"},
        {"(Vec3(1, 1, 1) + t).x", "5"},
        {"Vec3().PivotClass", "1"},
        {"type(Vec3().GetClassName)", "function"},
        {"Vec3()[true]", "nil"},
        {"Vec3() == 5", "false"},
    };
    ExpectValues(cases);
}

// The quick paths of the value classes against the answers of the runtime's general path:
// operators and class calls that choose their form by its declaration, field reads and writes served without
// the getters, peers, objects that only look like instances, and values destroyed in place.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <string>

#include "app/Interpreter.h"
#include "core/Object.h"
#include "core/Vec3.h"
#include "script_api/Script.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

class ValueQuickPath : public CorvantisTest::ScriptTest {};

using Case = CorvantisTest::EvalCase;

// repush(v): the object behind v pushed again from C++, as the engine pushes objects.
int PushAgain(lua_State* L) {
    Object* object = static_cast<Object*>(tolua_tousertype(L, 1, 0));
    object->Push(false);
    return 1;
}

}  // namespace

// Each operand kind reaches its own form, in any order, or the first form's error.
TEST_F(ValueQuickPath, OperatorsKeepTheirFormsWhateverTheOrderOfOperands) {
    ASSERT_TRUE(
        Run("out = {} a = Vec3(1, 2, 3) "
            "for i = 1, 3 do "
            "  out[#out + 1] = tolua.type(a + Vec3(1, 1, 1)) .. (a + Vec3(1, 1, 1)).z "
            "  out[#out + 1] = tolua.type(a + dVec3(1, 1, 1)) "
            "  out[#out + 1] = tolua.type(a + 1) .. (a + 1).z "
            "  out[#out + 1] = (a + '2').z "
            "  out[#out + 1] = select(2, pcall(function() local r = a + nil end)):match('value') "
            "  out[#out + 1] = select(2, pcall(function() local r = a + Vec2() end)):match(\"'Vec2'; 'const Vec3'\") "
            "  out[#out + 1] = tolua.type(Mat4(2) * Vec3(1, 1, 1)) .. tolua.type(Mat4(2) * Mat4(3)) "
            "end"));
    const std::string once = "Vec34|dVec3|Vec34|5|value|'Vec2'; 'const Vec3'|Vec3Mat4";
    EXPECT_EQ(Eval("table.concat(out, '|')"), once + "|" + once + "|" + once);
    // A destroyed object on either side still gets the runtime's own answers, also once live
    // operands of the same kinds have been answered.
    ASSERT_TRUE(Run("for i = 1, 3 do local r = Mat4().t + Mat4().t end"));
    const CorvantisTest::ErrorCase errors[] = {
        {"local m = Mat4() local v = m.t m = nil collectgarbage() collectgarbage() local r = Mat4().t + v",
         "'value' expected"},
        {"local m = Mat4() local v = m.t m = nil collectgarbage() collectgarbage() local r = v + Mat4().t",
         "invalid 'self' in function 'operator+'"},
    };
    ExpectErrors(errors);
}

// Class calls choose their forms the same way: every constructor gets its own form or the
// first form's error, whatever came before.
TEST_F(ValueQuickPath, ConstructorsKeepTheirFormsWhateverTheOrderOfCalls) {
    ASSERT_TRUE(
        Run("out = {} "
            "for i = 1, 3 do "
            "  out[#out + 1] = Vec3(1, 2, 3):ToString() "
            "  out[#out + 1] = Vec3(4, 5):ToString() "
            "  out[#out + 1] = Vec3(dVec3(6, 7, 8)).z "
            "  out[#out + 1] = Vec3('9,10'):ToString() "
            "  out[#out + 1] = Vec3():ToString() "
            "  out[#out + 1] = AABB(Vec3(0, 0, 0), Vec3(1, 1, 1)):ToString() "
            "  out[#out + 1] = AABB(0, 0, 0, 2, 2, 2).max.z "
            "  out[#out + 1] = select(2, pcall(function() local r = Vec3(1, 2, 3, 4) end)):match(\"'new'\") "
            "end"));
    const std::string once =
        "1.000000, 2.000000, 3.000000|4.000000, 5.000000, 5.000000|8|9.000000, 10.000000, 10.000000|"
        "0.000000, 0.000000, 0.000000|0.000000, 0.000000, 0.000000; 1.000000, 1.000000, 1.000000|2|'new'";
    EXPECT_EQ(Eval("table.concat(out, '|')"), once + "|" + once + "|" + once);
}

// Field reads and writes, aliases included, read and write what the getters and setters do;
// anything else (strings, unknown names, peers, look-alike tables) takes the general path.
TEST_F(ValueQuickPath, FieldsReadAndWriteAsTheirAccessors) {
    const Case cases[] = {
        {"(function() local v = Vec3(1, 2, 3) v.x = 4 v.g = 5 v.b = '6' return v.r + v.y * 10 + v.z * 100 end)()",
         "654"},
        {"(function() local v = Mat4().t v.a = 0.5 return v.w end)()", "0.5"},
        {"(function() local v = Vec2(1, 2) v.r = 7 return v.x end)()", "7"},
        {"dVec3(0.1, 0, 0).x == 0.1", "true"},
        {"Vec3(0.1, 0, 0).x == 0.1", "false"},
        {"(function() local v = dVec3() v.z = 1e300 return v.b end)()", "1e+300"},
        {"(function() local v = Vec3() v.z = 1e300 return v.z end)()", "inf"},
        {"AABB(0, 0, 0, 2, 2, 2).radius > 1.7", "true"},
        {"Vec3(1, 2, 3).nothing", "nil"},
        {"Vec3(3, 4, 0):Length()", "5"},
        {"(function() local v = Vec3() v.extra = 5 return v.extra end)()", "5"},
        // A peer table is looked up first, as the runtime does.
        {"(function() local v = Vec3(1, 2, 3) tolua.setpeer(v, {x = 'peer'}) return v.x .. v.y end)()", "peer2"},
        {"(function() local v = Vec3(1, 2, 3) tolua.setpeer(v, {Length = 9}) return v.Length end)()", "9"},
        // A table given a value class's metatable is no instance.
        {"(function() local t = setmetatable({}, Vec3) return t.x end)()", "nil"},
    };
    ExpectValues(cases);
    const CorvantisTest::ErrorCase errors[] = {
        {"local t = setmetatable({}, Vec3) t.x = 1", "called by the script runtime only"},
        {"local v = Vec3() v.x = {}", "invalid type in variable assignment"},
    };
    ExpectErrors(errors);
}

// A value destroyed by Release is destroyed once, whichever of its script values released it,
// and answers "invalid 'self'" afterwards.
TEST_F(ValueQuickPath, ReleasedValuesAreDestroyedOnceInPlace) {
    CorvantisTest::RegisterDestructionCounter(Interpreter::GetState(), "count");
    lua_register(Interpreter::GetState(), "repush", &PushAgain);
    CorvantisTest::Destroyed() = 0;
    ASSERT_TRUE(
        Run("v = Vec3(1, 2, 3) count(v) v:Release() "
            "w = Vec3(4, 5, 6) count(w) alias = repush(w) alias:Release() "
            "k = Vec3(7, 8, 9) count(k) kept = tolua.releaseownership(k) k2 = k k = nil"));
    ASSERT_TRUE(Run("collectgarbage() collectgarbage()"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 2);
    const Case cases[] = {
        {"select(2, pcall(function() return v.x end))", "invalid 'self' in accessing variable 'x'"},
        {"select(2, pcall(function() return w:Length() end))", "invalid 'self' in function 'Length'"},
        {"kept", "true"},
        {"k2.z", "9"},
    };
    ExpectValues(cases);
    ASSERT_TRUE(Run("k2:Release() v, w, alias, k2 = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(CorvantisTest::Destroyed(), 3);
}

// A key that names no variable is stored in the value's peer table, which the runtime makes
// when there is none; reads look there first, even for the name of a method, and from any
// thread. Each case runs in a fresh state, where no script has called tolua.setpeer.
TEST_F(ValueQuickPath, KeysStoredWithoutSetpeerAreReadFromThePeer) {
    const Case cases[] = {
        {"(function() local v = Vec3(1, 2, 3) v.Length = 5 return v.Length end)()", "5"},
        {"(function() local v = Vec3(1, 2, 3) v.foo = 1 v.Cross = 'mine' return v.Cross end)()", "mine"},
        {"(function() local v = Mat4(2).t coroutine.wrap(function() v.xyz = 7 end)() v.Inverse = 8 "
         "return v.xyz + v.Inverse end)()",
         "15"},
        {"(function() local b = AABB() local m = b.min m.Normalize = 9 return b.min.Normalize end)()", "9"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Interpreter::Reset());
        EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    }
}

// Bindings that a finalizer calls while a call is being answered (its allocation runs the
// collector) change nothing in that call's choice of form.
TEST_F(ValueQuickPath, FinalizersCallingBindingsDoNotMisleadTheForms) {
    const Case cases[] = {
        {"Vec3(1, 2, 3).z", "3"}, {"(a + b).z", "4"},
        {"(a * 2).z", "6"},       {"AABB(0, 0, 0, 1, 1, 1).max.z", "1"},
        {"(m * b).x", "2"},       {"Quat(90, b):ToString()", "0.707107,0.707107,0.707107,0.707107"},
    };
    for (const Case& c : cases) {
        std::string expression = c.expression;
        // A pending finalizer that makes a value, collections at every allocation, and a few
        // allocations before the call, so that the finalizer runs inside it.
        for (int before = 0; before < 4; ++before) {
            ASSERT_TRUE(Interpreter::Reset());
            std::string code =
                "a, b, m = Vec3:new_local(1, 2, 3), Vec3:new_local(1), Mat4:new_local(2) "
                "w = Vec3:new_local(3, 4, 0) collectgarbage('stop') getmetatable(newproxy(true)).__gc = function() "
                "local l = w:Length() end "
                "collectgarbage('restart') collectgarbage('setpause', 0) collectgarbage('setstepmul', 100000) "
                "for i = 1, " +
                std::to_string(before) +
                " do local t = {} end "
                "got = " +
                expression + " .. ' ' .. " + expression + " .. ' ' .. " + expression;
            EXPECT_TRUE(Run(code)) << c.expression << " after " << before;
            EXPECT_EQ(Eval("got"), std::string(c.value) + " " + c.value + " " + c.value) << c.expression;
        }
    }
}

namespace {

// tostring() of one expression in a state of the test's own; "<error: ...>" when it fails.
std::string EvalIn(lua_State* L, const std::string& expression) {
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
        std::string error = std::string("<error: ") + lua_tostring(L, -1) + ">";
        lua_pop(L, 1);
        return error;
    }
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

}  // namespace

// Each state keeps what it remembers to itself: a second state with the script API, alive
// beside the interpreter's and made again at the addresses of a closed one, answers field
// reads, operators, class calls and type errors as the interpreter's does, and a peer table
// given in one state leaves the other's field reads alone.
TEST_F(ValueQuickPath, StatesKeepTheirOwnAnswers) {
    const Case cases[] = {
        {"Vec3(1, 2, 3).y", "2"},
        {"(Vec3(1, 2, 3) + Vec3(1, 1, 1)).z", "4"},
        {"(Vec3(1, 2, 3) * 2).x", "2"},
        {"(Mat4(2) * Vec3(1, 1, 1)).x", "2"},
        {"dVec3(1, 2, 3).b", "3"},
        {"AABB(0, 0, 0, 2, 0, 0).radius", "1"},
        {"Vec2(3, 4):Normalize().x", "0.60000002384186"},
        {"select(2, pcall(function() return Vec3(1, 2, 3) + Vec2() end)):match(\"'Vec2'; 'const Vec3'\")",
         "'Vec2'; 'const Vec3'"},
        {"select(2, pcall(Time.GetCurrent, {})):match(\"'table'; 'Time' expected\")", "'table'; 'Time' expected"},
        {"(function() local v = Vec3(1, 2, 3) tolua.setpeer(v, {x = 'peer'}) return v.x end)()", "peer"},
    };
    for (int round = 0; round < 3; ++round) {
        lua_State* other = luaL_newstate();
        luaL_openlibs(other);
        RegisterScriptAPI(other);
        for (const Case& c : cases) {
            EXPECT_EQ(EvalIn(other, c.expression), c.value) << "other state, round " << round << ": " << c.expression;
            EXPECT_EQ(Eval(c.expression), c.value) << "interpreter, round " << round << ": " << c.expression;
        }
        lua_close(other);
        EXPECT_EQ(Eval("Vec3(5, 6, 7).z + Vec3(1, 2, 3).x"), "8") << "round " << round;
    }
}

// Finalizers that run while a state closes may still use the value classes: what the
// runtime kept for the state is gone by then, or goes meanwhile.
TEST_F(ValueQuickPath, FinalizersMayUseValuesWhileTheStateCloses) {
    ASSERT_TRUE(
        Run("for i = 1, 20 do "
            "  local p = newproxy(true) "
            "  getmetatable(p).__gc = function() "
            "    local v = Vec3(1, 2, 3) v.y = 5 "
            "    local s = v.x + v.y + (v + Vec3(1, 1, 1)).z + Mat4(2).t.x + Vec3(1, 2, 3):Length() * 0 "
            "    System:Print('closing ' .. s) "
            "  end "
            "  _G['proxy' .. i] = p "
            "end"));
    lines.clear();
    ASSERT_TRUE(Interpreter::Reset());
    int seen = 0;
    for (const std::string& line : lines)
        if (line == "closing 10") ++seen;
    EXPECT_EQ(seen, 20);
    EXPECT_EQ(Eval("Vec3(1, 2, 3).x + Vec3(1, 2, 3).z"), "4");
}

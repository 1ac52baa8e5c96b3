// Script classes Object, System, Debug and Time: argument rules, overloads, returned
// arguments, reference counts and the life of script values.
#include <gtest/gtest.h>

#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/Interpreter.h"
#include "core/Object.h"
#include "core/Time.h"
#include "script_api/Script.h"
#include "tolua++.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

class CoreScript : public CorvantisTest::ScriptTest {};

}  // namespace

TEST_F(CoreScript, SystemPrintDispatchesByArgumentType) {
    struct Case {
        const char* code;
        const char* printed;   // the line printed, or nullptr for an argument error
        const char* returned;  // tostring of the first result
    };
    const Case cases[] = {
        {"return System:Print(12)", "12", "nil"},
        {"return System:Print('12')", "12", "nil"},
        {"return System:Print('1e3')", "1000", "nil"},
        {"return System:Print(0.1)", "0.1", "nil"},
        {"return System:Print('abc')", "abc", "abc"},
        {"return System:Print(nil)", "0x00000000", "nil"},
        {"return System:Print(false)", nullptr, nullptr},
        {"return System:Print({})", nullptr, nullptr},
        {"return System:Print('a', 'b')", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        lines.clear();
        std::string code = std::string("local t = {(function() ") + c.code + " end)()} __r = tostring(t[1])";
        bool ok = Run(code);
        if (c.printed) {
            EXPECT_TRUE(ok) << c.code;
            EXPECT_TRUE(HasLine(c.printed)) << c.code;
            EXPECT_EQ(Eval("__r"), c.returned) << c.code;
        } else {
            EXPECT_FALSE(ok) << c.code;
            EXPECT_TRUE(HasLineContaining("error in function 'Print'.")) << c.code;
        }
    }
}

TEST_F(CoreScript, PrintReplacementPrintsFirstArgumentOnly) {
    EXPECT_TRUE(Run("print('one', 'two')"));
    EXPECT_TRUE(HasLine("one"));
    EXPECT_FALSE(HasLineContaining("two"));
    EXPECT_FALSE(Run("print(true)"));
    EXPECT_TRUE(HasLineContaining("error in function 'Print'."));
}

TEST_F(CoreScript, SystemPropertiesAndPlatform) {
    const char* argv[] = {"corvantis", "+width", "800", "-fullscreen"};
    System::ParseCommandLine(4, argv);
    EXPECT_EQ(Eval("select('#', System:GetProperty('width'))"), "2");
    EXPECT_EQ(Eval("System:GetProperty('width')"), "800");
    EXPECT_EQ(Eval("System:GetProperty('fullscreen')"), "1");
    EXPECT_EQ(Eval("System:GetProperty('missing')"), "");
    EXPECT_EQ(Eval("select(2, System:GetProperty('missing', 'd'))"), "missing");
    EXPECT_EQ(Eval("System:GetProperty('missing', 'd')"), "d");
    EXPECT_EQ(Eval("System:GetPlatformName()"), "Linux");
    // A nil string is the empty text; a number is taken as its text.
    EXPECT_EQ(Eval("select(2, System:GetProperty(nil))"), "");
    EXPECT_EQ(Eval("System:GetProperty('width', 5)"), "800");
    EXPECT_EQ(Eval("System:GetProperty('nothing', 5)"), "5");
    System::ParseCommandLine(1, argv);
}

TEST_F(CoreScript, ArgumentErrorsNameTheMemberAndPosition) {
    // self checks of statics, extra arguments, explicit nil for optional numbers.
    EXPECT_NE(ErrorOf("Time:Delay()").find("error in function 'Delay'."), std::string::npos);
    EXPECT_NE(ErrorOf("Time:Step(nil)").find("error in function 'Step'."), std::string::npos);
    std::string extra = ErrorOf("Time:GetCurrent(1)");
    EXPECT_NE(extra.find("error in function 'GetCurrent'."), std::string::npos);
    EXPECT_NE(extra.find("argument #2 is 'number'; '[no object]' expected."), std::string::npos) << extra;
    std::string self = ErrorOf("Time.GetCurrent()");
    EXPECT_NE(self.find("argument #1 is '[no object]'; 'Time' expected."), std::string::npos) << self;
    EXPECT_NE(ErrorOf("System.GetPlatformName(Time)").find("error in function 'GetPlatformName'."), std::string::npos);
    EXPECT_NE(ErrorOf("Debug:Assert(0)").find("error in function 'Assert'."), std::string::npos);
    EXPECT_EQ(ErrorOf("Debug:Stop()"), "");
    EXPECT_EQ(Eval("Debug:Stop('m')"), "m");
    EXPECT_EQ(Eval("Debug:Assert(true, 'msg')"), "msg");
}

TEST_F(CoreScript, DebugErrorEndsTheProcessWithItsText) {
    EXPECT_EXIT(Run("Debug:Error('boom')"), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Run("Debug:Assert(false)"), ::testing::ExitedWithCode(1), "");
}

TEST_F(CoreScript, TimeStepAdvancesTheClockBySixteen) {
    static int now = 1000;
    Time::SetSource([]() { return now; }, [](int ms) { now += ms; });
    Time::Reset();
    EXPECT_TRUE(Run(
        "Time:Step() a = Time:GetCurrent() Time:Step(60) b = Time:GetCurrent() Time:Step(60.9) c = Time:GetCurrent()"));
    EXPECT_EQ(Eval("b - a"), "16");
    EXPECT_EQ(Eval("c - b"), "16");
    Time::SetSource(nullptr, nullptr);
    Time::Reset();
}

TEST_F(CoreScript, ObjectMembersOnAnEngineObject) {
    Object* object = new Object;
    CorvantisTest::CountDestructionOf(object);
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("o");
    EXPECT_EQ(Eval("o:GetClassName()"), "Object");
    EXPECT_EQ(Eval("o:GetClass()"), "0");
    EXPECT_EQ(Eval("o:ToString()"), Object::GetAddress(object));
    EXPECT_EQ(Eval("Object:GetAddress(o)"), Object::GetAddress(object));
    EXPECT_EQ(Eval("Object:GetAddress(nil)"), "0x00000000");
    EXPECT_EQ(Eval("o:Debug()"), "{}");
    EXPECT_EQ(Eval("Object.PivotClass + o.BoneClass"), "20");
    EXPECT_EQ(Eval("Object.JointClass"), "17");
    EXPECT_EQ(Eval("o:GetUserData()"), "nil");
    EXPECT_EQ(Eval("o:AddRef()"), "2");
    EXPECT_EQ(Eval("o:Release()"), "1");
    EXPECT_EQ(Eval("o:GetRefCount()"), "1");
    // The remaining reference is the engine's: the script gave back the one it added.
    CorvantisTest::Destroyed() = 0;
    std::string refused = ErrorOf("o:Release()");
    EXPECT_NE(refused.find("'Object with a reference held by the script' expected"), std::string::npos) << refused;
    EXPECT_EQ(CorvantisTest::Destroyed(), 0);
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
    EXPECT_EQ(CorvantisTest::Destroyed(), 1);
    // The script value no longer names the deleted object.
    EXPECT_NE(ErrorOf("o:GetClass()").find("invalid 'self' in function 'GetClass'"), std::string::npos);
    EXPECT_EQ(Eval("Object:GetAddress(o)"), "0x00000000");
}

namespace {

// An Object kept in one fixed block: the next one made takes the address of the one deleted
// before it, whatever the allocator (or a sanitizer holding freed blocks back) would do. The
// block takes one tenant at a time: an object that was never deleted is not built over.
alignas(Object) unsigned char oneblock[sizeof(Object)];
bool oneblockTaken = false;
struct SameAddressObject : Object {
    static void* operator new(std::size_t size) {
        if (size > sizeof(oneblock) || oneblockTaken) throw std::bad_alloc();
        oneblockTaken = true;
        return oneblock;
    }
    static void operator delete(void*) { oneblockTaken = false; }
};

}  // namespace

TEST_F(CoreScript, AReusedAddressGetsAFreshScriptValue) {
    Object* first = new SameAddressObject;
    Interpreter::PushObject(first);
    Interpreter::SetGlobal("old");
    first->Release();
    ASSERT_FALSE(oneblockTaken) << "releasing the last reference did not delete the object";
    Object* second = new SameAddressObject;
    Interpreter::PushObject(second);
    Interpreter::SetGlobal("new");
    EXPECT_EQ(Eval("rawequal(old, new)"), "false");
    EXPECT_EQ(Eval("new:GetRefCount()"), "1");
    EXPECT_NE(ErrorOf("old:GetRefCount()").find("invalid 'self'"), std::string::npos);
    second->Release();
}

TEST_F(CoreScript, UserDataAndTheSameValueForTheSameObject) {
    Object* object = new Object;
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("o");
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("p");
    EXPECT_EQ(Eval("rawequal(o, p)"), "true");
    EXPECT_TRUE(Run("o:SetUserData(o)"));
    EXPECT_EQ(object->GetUserData(), static_cast<void*>(object));
    EXPECT_EQ(Eval("o:GetUserData() ~= nil"), "true");
    object->Release();
}

TEST_F(CoreScript, ReleaseRefusesViewsAndCollectedValuesDieOnce) {
    // A value marked as a view (a reference into another object) cannot be released.
    Object* object = new Object;
    Interpreter::PushObject(object);
    Script::MarkView(Interpreter::GetState(), -1);
    Interpreter::SetGlobal("view");
    for (const char* member : {"Release", "AddRef"}) {
        std::string error = ErrorOf(std::string("view:") + member + "()");
        EXPECT_NE(error.find(std::string("error in function '") + member + "'."), std::string::npos) << error;
        EXPECT_NE(error.find("'non-view Object' expected"), std::string::npos) << error;
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();

    // A collected value released by the script is deleted once: the collector finds
    // nothing left, and the script value no longer names it.
    EXPECT_TRUE(Run("v = Vec3(1, 2, 3) released = v:Release()"));
    EXPECT_EQ(Eval("released"), "0");
    EXPECT_NE(ErrorOf("return v.x").find("invalid 'self' in accessing variable 'x'"), std::string::npos);
    EXPECT_TRUE(Run("v = nil collectgarbage() collectgarbage()"));
}

TEST_F(CoreScript, DeletionRemovesTheObjectFromTheRuntimeTables) {
    lua_State* L = Interpreter::GetState();
    auto inUbox = [&](void* p) {
        int top = lua_gettop(L);
        luaL_getmetatable(L, "Object");
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);
        lua_pushlightuserdata(L, p);
        lua_rawget(L, -2);
        bool found = !lua_isnil(L, -1);
        lua_settop(L, top);
        return found;
    };
    Object* object = new Object;
    void* address = object;
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("o");
    EXPECT_TRUE(object->HasScriptValue());
    EXPECT_TRUE(inUbox(address));
    object->Release();
    // A new object at this address can no longer inherit the old value or its type.
    EXPECT_FALSE(inUbox(address));
    EXPECT_NE(ErrorOf("o:GetClassName()").find("invalid 'self' in function 'GetClassName'"), std::string::npos);
    // Passed as an argument, the stale value arrives as null.
    EXPECT_EQ(Eval("Object:GetAddress(o)"), "0x00000000");
    // An object that never met a script is not marked.
    Object plain;
    EXPECT_FALSE(plain.HasScriptValue());
}

TEST_F(CoreScript, AValueWhoseObjectWasDeletedCountsAsNil) {
    // Where a binding needs a value, a stale script value fails like nil; where it takes any
    // Object (System:Print, Object:GetAddress), it arrives as null.
    Object* object = new Object;
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("stale");
    object->Release();
    EXPECT_TRUE(Run("v = Vec3(1, 2, 3) v:Release()"));
    struct Case {
        const char* code;
        const char* error;  // part of the error text, or "" when the chunk runs
    };
    const Case cases[] = {
        {"System:Print(stale)", ""},
        {"print(v)", ""},
        {"return Vec3(1, 1, 1) + v", "error in function '.add'."},
        {"return Vec3(1, 1, 1) == v", "error in function '.eq'."},
        {"return v + Vec3(1, 1, 1)", "invalid 'self' in function 'operator+'"},
    };
    for (const Case& c : cases) {
        lines.clear();
        std::string error = ErrorOf(c.code);
        if (*c.error == 0) {
            EXPECT_EQ(error, "") << c.code;
            EXPECT_TRUE(HasLine("0x00000000")) << c.code;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
        }
    }
    std::string error = ErrorOf("return Vec3(1, 1, 1) + v");
    EXPECT_NE(error.find("argument #2 is 'Vec3'; 'value' expected."), std::string::npos) << error;
}

TEST_F(CoreScript, StaticSelfCheckAnswersAsTolua) {
    // Script::IsUserTable against tolua's own check, on the same values, before and after it
    // has accepted (and remembered) a class table, in the state and in a coroutine of it.
    lua_State* L = Interpreter::GetState();
    ASSERT_TRUE(Run("__values = {Time, System, {}, Vec3(1, 2, 3), 'Time', 1, coroutine.create(print)}"));
    struct Case {
        const char* type;
        int def;
    };
    const Case cases[] = {{"Time", 0}, {"System", 0}, {"const Time", 0}, {"Vec3", 0}, {"Nothing", 0}, {"Time", 1}};
    auto compare = [&](lua_State* S, const char* when) {
        lua_getglobal(S, "__values");
        int count = static_cast<int>(lua_objlen(S, -1));
        for (int i = 1; i <= count + 1; ++i) {  // the last one is nil (or absent, for def)
            int top = lua_gettop(S);
            lua_rawgeti(S, top, i);
            for (const Case& c : cases) {
                for (int lo : {top + 1, -1}) {
                    tolua_Error ours{-5, -5, "untouched"}, theirs{-5, -5, "untouched"};
                    int answer = Script::IsUserTable(S, lo, c.type, c.def, &ours);
                    int expected = tolua_isusertable(S, lo, c.type, c.def, &theirs);
                    EXPECT_EQ(answer, expected) << when << " value " << i << " as " << c.type;
                    EXPECT_EQ(ours.index, theirs.index) << when << " value " << i << " as " << c.type;
                    EXPECT_EQ(ours.array, theirs.array);
                    EXPECT_STREQ(ours.type, theirs.type);
                    EXPECT_EQ(lua_gettop(S), top + 1);
                }
            }
            lua_settop(S, top);
        }
        lua_pop(S, 1);
    };
    compare(L, "cold");
    EXPECT_EQ(Eval("type(Time:GetCurrent()) .. type(System:GetPlatformName())"), "numberstring");
    compare(L, "warm");
    lua_State* thread = lua_newthread(L);
    compare(thread, "coroutine");
    lua_pop(L, 1);
    // A new state remembers nothing of the last one.
    Interpreter::Reset();
    L = Interpreter::GetState();
    ASSERT_TRUE(Run("__values = {{}, Time, System}"));
    compare(L, "new state");
    EXPECT_NE(ErrorOf("Time.GetCurrent({})").find("argument #1 is 'table'; 'Time' expected."), std::string::npos);
}

// The interpreter: error reports, files, require and dofile, the stack wrappers, the text
// form of values, and the script class Interpreter.
#include <gtest/gtest.h>

extern "C" {
#include <lua.h>
}

#include <stdexcept>

#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/AABB.h"
#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "core/String.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;
using CorvantisTest::WriteFile;

namespace {
// The derived class only gives these tests a suite name of their own. Run, Eval, ErrorOf, lines
// and dir come from ScriptTest.
class InterpreterTest : public CorvantisTest::ScriptTest {};
}  // namespace

TEST_F(InterpreterTest, ResetLeavesTheHandlerAtTheBottomAndTheHostTables) {
    // The single slot is the handler function tested next. Later tests compare the size with 1 for
    // the same reason: work that cleans up after itself leaves nothing but the handler.
    EXPECT_EQ(Interpreter::GetStackSize(), 1);
    EXPECT_TRUE(Interpreter::IsFunction(1));
    Interpreter::CheckError();
    for (const char* name : {"componenttable", "scriptbasetable", "entityscripttable"}) {
        Interpreter::GetGlobal(name);
        EXPECT_TRUE(Interpreter::IsTable(-1)) << name;
        Interpreter::Pop(1);
    }
    // Unlike the three tables above, objecttable is not a table until a script assigns one, which
    // is why ObjectTableEntries creates it first.
    Interpreter::GetGlobal("objecttable");
    EXPECT_FALSE(Interpreter::IsTable(-1));
    Interpreter::Pop(1);
}

TEST_F(InterpreterTest, NestingThatNeverEndsIsAScriptErrorNotAStackOverflow) {
    // Each form recurses through the engine without end; past the depth limit the innermost
    // call raises a script error that the script itself can catch.
    WriteFile(dir / "Scripts/Self.lua", "depth = depth + 1 dofile('Scripts/Self.lua')\n");
    // require does not run a file again while that file is still running, so this chain needs a
    // new name at every level: Req.lua sets depth to 1 and asks for Req1.lua, which sets it to 2
    // and asks for Req2.lua.
    WriteFile(dir / "Scripts/Req.lua", "depth = depth + 1 require('Scripts/Req' .. depth .. '.lua')\n");
    // 120 files reach past the limit of 100, so the chain is stopped by the depth check and not by
    // a file that cannot be found.
    for (int i = 1; i <= 120; ++i)
        WriteFile(dir / ("Scripts/Req" + std::to_string(i) + ".lua"),
                  "depth = depth + 1 require('Scripts/Req' .. depth .. '.lua')\n");
    const char* chunks[] = {
        "dofile('Scripts/Self.lua')",
        "require('Scripts/Req.lua')",
        "function again() depth = depth + 1 Interpreter:ExecuteString('again()') end again()",
    };
    for (const char* chunk : chunks) {
        // Cleared for each form, so that the message found below cannot be left over from the form
        // before it.
        lines.clear();
        // Every level reports the failure of the level inside it; the outermost runs on.
        Run(std::string("depth = 0 ") + chunk);
        EXPECT_TRUE(HasLineContaining("Scripts nested more than 100 levels deep.")) << chunk;
        // The range accepts a count one to either side of the limit of 100, so the three forms
        // need not agree on the exact level.
        EXPECT_EQ(Eval("depth >= 99 and depth <= 101"), "true") << chunk << " depth " << Eval("depth");
    }
    // Nesting below the limit still works, and the count is back at zero afterwards.
    EXPECT_TRUE(
        Run("n = 0 function down(k) n = n + 1 if k > 0 then Interpreter:ExecuteString('down(' .. (k - 1) .. ')') end "
            "end down(50)"));
    // down runs for k = 50 down to 0, which makes 51 calls through 50 nested ExecuteString calls.
    // Had the failures above left the depth count raised, this run would hit the limit.
    EXPECT_EQ(Eval("n"), "51");
}

TEST_F(InterpreterTest, ErrorReportsAreOneLine) {
    struct Case {
        const char* code;
        const char* line;
    };
    // The doubled backslash lets Lua, not C++, read the escape. A line break and the blanks after
    // it become one bar, so two breaks in a row give two bars. Level 0 keeps Lua from putting a
    // position in front of the message. Values that are not strings are reported in their text
    // form.
    const Case cases[] = {
        {"error('first\\n    second', 0)", "Lua Error: first|second"},
        {"error('a\\n\\nb', 0)", "Lua Error: a||b"},
        {"error(42, 0)", "Lua Error: 42"},
        {"error({})", "Lua Error: {}"},
        {"error()", "Lua Error: nil"},
        {"error(true)", "Lua Error: true"},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_FALSE(Run(c.code)) << c.code;
        // The message is built when the check fails, possibly because nothing was printed, so
        // lines[0] is read only after the test for empty.
        EXPECT_TRUE(HasLine(c.line)) << c.code << " printed " << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(Interpreter::GetStackSize(), 1);
    }
    // The state stays usable.
    EXPECT_TRUE(Run("x = 1"));
}

TEST_F(InterpreterTest, CompileErrorsAndEvaluation) {
    EXPECT_FALSE(Interpreter::ExecuteString("x = "));
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, so comparing with 0 is a prefix test. The
    // rest of the line is Lua's own wording and is left open.
    EXPECT_EQ(lines.back().rfind("Lua Error: [string \"\"]:1:", 0), 0u) << lines.back();
    EXPECT_EQ(Interpreter::GetStackSize(), 1);

    lines.clear();
    // EvaluateString reports a bad chunk under the prefix "Lua:" where ExecuteString prints "Lua
    // Error:", and it prints exactly one line.
    EXPECT_FALSE(Interpreter::EvaluateString("x = "));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Lua:[string", 0), 0u) << lines[0];
    EXPECT_TRUE(Interpreter::EvaluateString("evaluated = 1"));
    // The chunk compiled but did not run: EvaluateString checks the code without executing it, so
    // the global was never set.
    EXPECT_EQ(Eval("evaluated"), "nil");

    WriteFile("ok.lua", "y = 2");
    EXPECT_TRUE(Interpreter::EvaluateFile("ok.lua"));
    lines.clear();
    // A missing file makes EvaluateFile return false without printing, while ExecuteFile reports
    // the failed read, as the next test shows.
    EXPECT_FALSE(Interpreter::EvaluateFile("missing.lua"));
    EXPECT_TRUE(lines.empty());
}

TEST_F(InterpreterTest, ExecuteFileNamesTheChunkByItsRealPath) {
    WriteFile("Scripts/Bad.lua", "\n\nerror('here')");
    EXPECT_FALSE(Interpreter::ExecuteFile("Scripts/Bad.lua"));
    std::string real = dir.Path() + "/Scripts/Bad.lua";
    EXPECT_TRUE(HasLine("Executing file \"" + real + "\""));
    // The error line names the file from the game folder (Lua would cut the long chunk name
    // short); the chunk keeps the real path, the name the debugger goes by.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Lua Error: Scripts/Bad.lua:3: here");
    WriteFile("Scripts/Source.lua", "source = debug.getinfo(1, 'S').source");
    EXPECT_TRUE(Interpreter::ExecuteFile("Scripts/Source.lua"));
    // The source is the plain path, without the "@" that Lua's own file loader puts in front of a
    // file name.
    EXPECT_EQ(Eval("source"), dir.Path() + "/Scripts/Source.lua");

    lines.clear();
    EXPECT_FALSE(Interpreter::ExecuteFile("Scripts/None.lua"));
    EXPECT_TRUE(HasLine("Error: Failed to read file \"" + dir.Path() + "/Scripts/None.lua\"."));
    EXPECT_EQ(Interpreter::GetStackSize(), 1);
}

TEST_F(InterpreterTest, RequireRunsOnceDofileEveryTime) {
    WriteFile("Scripts/Count.lua", "count = (count or 0) + 1");
    // dofile gives back two values, its result and the file name it was passed. This call and the
    // next each run the file, which brings count to 2.
    EXPECT_EQ(Eval("select('#', dofile('Scripts/Count.lua'))"), "2");
    EXPECT_EQ(Eval("select(2, dofile('Scripts/Count.lua'))"), "Scripts/Count.lua");
    EXPECT_EQ(Eval("count"), "2");
    EXPECT_EQ(Eval("require('Scripts/Count.lua')"), "true");  // ran by dofile already
    EXPECT_EQ(Eval("count"), "2");

    WriteFile("Scripts/Once.lua", "once = (once or 0) + 1");
    lines.clear();
    EXPECT_EQ(Eval("require('Scripts/Once.lua')"), "true");
    // The record of files already run ignores case, so this spelling finds the entry made by the
    // call above and nothing runs.
    EXPECT_EQ(Eval("require('SCRIPTS/once.LUA')"), "true");
    EXPECT_EQ(Eval("once"), "1");
    // require asks in lower case; the line names the file as the folder spells it.
    std::string spelled = "Executing file \"" + dir.Path() + "/Scripts/Once.lua\"";
    int executing = 0;
    // The comparison yields 0 or 1, so the sum is the number of lines that start with the text.
    for (const std::string& l : lines) executing += l.rfind("Executing file", 0) == 0;
    EXPECT_EQ(executing, 1);
    EXPECT_TRUE(HasLine(spelled));

    // The start and error scripts count as run.
    lines.clear();
    EXPECT_EQ(Eval("require('Scripts/Error.lua')"), "true");
    EXPECT_TRUE(lines.empty());
    // Both calls are refused for their argument count: require with none, dofile with two.
    EXPECT_NE(ErrorOf("require()").find("error in function 'require'."), std::string::npos);
    EXPECT_NE(ErrorOf("dofile('a', 'b')").find("error in function 'dofile'."), std::string::npos);
}

TEST_F(InterpreterTest, AFailedRequireIsForgotten) {
    // The whole path is lowered, folder included, because require asks in lower case and a file
    // that is not found has no spelling on disk to report instead.
    std::string missing = String::Lower(dir.Path() + "/scripts/missing.lua");
    // The second pass is the point: if the first failure had been recorded as run, require would
    // return true and print nothing.
    for (int i = 0; i < 2; ++i) {
        lines.clear();
        EXPECT_EQ(Eval("require('Scripts/Missing.lua')"), "false");
        EXPECT_TRUE(HasLine("Error: Failed to read file \"" + missing + "\".")) << i;
    }
    WriteFile("Scripts/Fails.lua", "tries = (tries or 0) + 1 error('no')");
    EXPECT_EQ(Eval("require('Scripts/Fails.lua')"), "false");
    EXPECT_EQ(Eval("require('Scripts/Fails.lua')"), "false");
    // tries is raised before the error is thrown, so 2 proves that the file ran on both calls.
    EXPECT_EQ(Eval("tries"), "2");
    // A file that requires itself while it runs is not run again.
    WriteFile("Scripts/Self.lua", "selfruns = (selfruns or 0) + 1 inner = require('Scripts/Self.lua')");
    // The file counts as run from the moment it starts, so the inner require returns true at once.
    // Only a failure takes that mark away again.
    EXPECT_EQ(Eval("require('Scripts/Self.lua')"), "true");
    EXPECT_EQ(Eval("selfruns"), "1");
    EXPECT_EQ(Eval("inner"), "true");
}

TEST_F(InterpreterTest, StackWrappers) {
    int saved = Interpreter::GetStackSize();
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold. ToNumber returns a float,
    // so the value comes back as 16777216.
    Interpreter::PushInt(16777217);
    EXPECT_EQ(Interpreter::ToNumber(-1), 16777216.0f);
    Interpreter::PushString("12");
    // The type checks follow Lua's conversions: the string "12" counts as a number, and the
    // integer below it counts as a string.
    EXPECT_TRUE(Interpreter::IsNumber(-1));
    EXPECT_TRUE(Interpreter::IsString(-2));
    Interpreter::PushFloat(2.5f);
    EXPECT_EQ(Interpreter::ToString(-1), "2.5");
    EXPECT_FALSE(Interpreter::IsString(-1) && !Interpreter::IsNumber(-1));
    Interpreter::PushBool(false);
    EXPECT_TRUE(Interpreter::IsBool(-1));
    EXPECT_FALSE(Interpreter::ToBool(-1));
    Interpreter::PushNull();
    EXPECT_FALSE(Interpreter::ToBool(-1));
    EXPECT_EQ(Interpreter::ToString(-1), "");
    Interpreter::NewTable();
    Interpreter::PushString("v");
    // The index is taken while the value is still on the stack, so the table is at -2. SetField
    // removes the value, which puts the table back at -1 for GetField.
    Interpreter::SetField("k", -2);
    Interpreter::GetField("k", -1);
    EXPECT_EQ(Interpreter::ToString(-1), "v");
    Interpreter::Remove(-1);
    Interpreter::PushString("k");
    // GetTable replaces the key on top with the value found, and the table stays beneath it.
    Interpreter::GetTable(-2);
    EXPECT_EQ(Interpreter::ToString(-1), "v");
    // Setting the current size is allowed and changes nothing. Shrinking is allowed too; growing
    // is refused below, where plain Lua would fill the new slots with nil.
    Interpreter::SetStackSize(Interpreter::GetStackSize());
    Interpreter::SetStackSize(saved);
    EXPECT_EQ(Interpreter::GetStackSize(), saved);
    // Fatal: outside a script call the engine's error path throws.
    EXPECT_THROW(Interpreter::SetStackSize(saved + 1), std::runtime_error);
}

TEST_F(InterpreterTest, CheckErrorLooksAtTheBottomOfTheStateNotOfTheCallingScript) {
    // The handler in place: a script's check passes, also from a nested run.
    EXPECT_TRUE(Run("Interpreter:CheckError() Interpreter:ExecuteString('Interpreter:CheckError()') checked = true"));
    // checked is assigned last in the chunk, so it is true only if neither check stopped the
    // script.
    EXPECT_EQ(Eval("checked"), "true");
    // The handler gone from the bottom slot: engine code and scripts both fail the check.
    Interpreter::Remove(1);
    EXPECT_THROW(Interpreter::CheckError(), std::runtime_error);
    // From a script the same failure ends the process with code 1. EXPECT_EXIT runs the statement
    // in a child process, so the test program itself goes on.
    EXPECT_EXIT(Run("Interpreter:CheckError()"), testing::ExitedWithCode(1), "");
}

TEST_F(InterpreterTest, ToTextOfEveryKind) {
    struct Case {
        const char* expression;
        int depth;
        bool quote;
        const char* text;
    };
    // Depth counts the table levels that are opened: {x={1}} at depth 1 shows x but leaves the
    // inner table as {}, and at depth 0 the outer one is {} too. With quote set, a string gets
    // quotes and its line break becomes a space, but '7' stays bare because it reads as a number.
    // Strings inside a table are quoted either way. print is a Lua function here, while
    // System.Print is a C function.
    const Case cases[] = {
        {"1.5", 1, false, "1.5"},
        {"'7'", 1, true, "7"},
        {"'a\\nb'", 1, true, "\"a b\""},
        {"'a\\nb'", 1, false, "a\nb"},
        {"{}", 1, false, "{}"},
        {"{x='y'}", 1, false, "{x=\"y\"}"},
        {"{x={1}}", 1, false, "{x={}}"},
        {"{x={1}}", 0, false, "{}"},
        {"nil", 1, false, "nil"},
        {"print", 1, false, "[Function]"},
        {"System.Print", 1, false, "[CFunction]"},
        {"coroutine.create(print)", 1, false, "[Thread]"},
        {"true", 1, false, "true"},
        {"io.stdout", 1, false, "0x00000000"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(std::string("__v = ") + c.expression)) << c.expression;
        int saved = Interpreter::GetStackSize();
        Interpreter::GetGlobal("__v");
        EXPECT_EQ(Interpreter::ToText(-1, c.depth, c.quote), c.text) << c.expression;
        // One more than before is the global pushed above; ToText must leave nothing of its own
        // behind.
        EXPECT_EQ(Interpreter::GetStackSize(), saved + 1);
        Interpreter::SetStackSize(saved);
    }
    Interpreter::PushCObject(this);
    EXPECT_EQ(Interpreter::ToText(-1, 1, false), "[LightUserData]");
    // A bare pointer is not taken for an engine object, so ToObject returns null for it.
    EXPECT_EQ(Interpreter::ToObject(-1), nullptr);
    Interpreter::Pop(1);
    Object* object = new Object;
    Interpreter::PushObject(object);
    EXPECT_EQ(Interpreter::ToObject(-1), object);
    // At depth 0 an object is shown by its address; at depth 1 it is opened like a table, and this
    // one comes out as {}.
    EXPECT_EQ(Interpreter::ToText(-1, 0, false), Object::GetAddress(object));
    EXPECT_EQ(Interpreter::ToText(-1, 1, false), "{}");
    Interpreter::Pop(1);
    object->Release();
}

namespace {
// Filled by RecordFlag, which Lua calls as a plain C function and which therefore has no test
// object to store its results in.
std::vector<bool> flags;
int RecordFlag(lua_State*) {
    flags.push_back(Debug::GetInScriptCall());
    return 0;
}
}  // namespace

TEST_F(InterpreterTest, InvokeNestsTheScriptCallFlag) {
    // The vector outlives a single test run, so old entries have to go before the exact comparison
    // below.
    flags.clear();
    lua_pushcfunction(Interpreter::GetState(), RecordFlag);
    Interpreter::SetGlobal("flag");
    EXPECT_FALSE(Interpreter::InScriptCall());
    // The outer call's flag survives the inner call's return.
    EXPECT_TRUE(Run("flag() Interpreter:ExecuteString('flag()') flag()"));
    // The entries come from before, inside and after the nested call. If the inner call simply
    // cleared the flag on return, the third would be false.
    EXPECT_EQ(flags, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(Interpreter::InScriptCall());
}

TEST_F(InterpreterTest, MathRandomFollowsTheEngineGenerator) {
    EXPECT_TRUE(Run("math.randomseed(1) a = math.random(32767) b = math.random(32767) c = math.random(32767)"));
    // With seed 1 the generator's first draw is 41, and math.random(n) starts at 1, so the first
    // result is 42.
    EXPECT_EQ(Eval("a .. ',' .. b .. ',' .. c"), "42,18468,6335");
    EXPECT_TRUE(Run("math.randomseed(1.9) r = math.random()"));
    // The seed 1.9 is cut to 1, so the first draw is 41 again; without arguments it is divided by
    // 32767.
    EXPECT_EQ(Eval("r == 41/32767"), "true");
    EXPECT_TRUE(Run("math.randomseed(1) r = math.random(10, 12)"));
    // The draw 41/32767 is about 0.00125. Spread over the three values 10 to 12 it gives 0.004,
    // which rounds down to an offset of 0.
    EXPECT_EQ(Eval("r"), "10");
    // One argument means the range from 1 up to it, so 0 leaves nothing to choose from, just like
    // 3 to 2 below.
    EXPECT_NE(ErrorOf("math.random(0)").find("interval is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("math.random(3, 2)").find("interval is empty"), std::string::npos);
    EXPECT_NE(ErrorOf("math.random(1, 2, 3)").find("wrong number of arguments"), std::string::npos);
}

// The script class: the stack a binding sees is its own call frame.
TEST_F(InterpreterTest, ScriptClassSeesItsOwnFrame) {
    // The one slot is the Interpreter table passed by the colon call, not the handler at the
    // bottom of the main stack.
    EXPECT_EQ(Eval("Interpreter:GetStackSize()"), "1");
    EXPECT_EQ(Eval("Interpreter:IsNumber()"), "false");
    EXPECT_EQ(Eval("Interpreter:IsTable(1)"), "true");
    EXPECT_EQ(Eval("select('#', Interpreter:GetField('x'))"), "1");
    EXPECT_EQ(Eval("Interpreter:GetField('x')"), "x");
    // What a member pushes goes away with its frame; PushInt returns no values to the script.
    EXPECT_EQ(Eval("select('#', Interpreter:PushInt(5))"), "0");
    EXPECT_TRUE(Run("Interpreter:SetGlobal('stored')"));
    // SetGlobal takes its value from the top of the frame, and the top is its own name argument,
    // so the global holds its own name.
    EXPECT_EQ(Eval("stored"), "stored");
    EXPECT_EQ(Eval("Interpreter:ExecuteString('assigned = 3')"), "true");
    EXPECT_EQ(Eval("select(2, Interpreter:ExecuteString('assigned = 3'))"), "assigned = 3");
    EXPECT_EQ(Eval("assigned"), "3");
    EXPECT_EQ(Eval("Interpreter:ExecuteString('assigned = ')"), "false");
    // Slot 1 is the Interpreter table and slot 2 is the argument itself, so asking for index 2
    // reads back the 2.
    EXPECT_EQ(Eval("Interpreter:ToNumber(2)"), "2");
    EXPECT_EQ(Eval("Interpreter:IsConnected()"), "false");
}

TEST_F(InterpreterTest, ScriptClassRefusesIndicesOutsideItsFrame) {
    struct Case {
        const char* code;
        const char* member;
    };
    // The arguments are part of the frame. Pop(5) has two slots, the class table and the 5, so
    // five cannot be removed, and Remove(3) names a slot one past the end. Index 0 is never a
    // slot, and negative counts are refused as well.
    const Case cases[] = {
        {"Interpreter:Pop(5)", "Pop"},
        {"Interpreter:Pop(-1)", "Pop"},
        {"Interpreter:PushValue(-3)", "PushValue"},
        {"Interpreter:PushValue(0)", "PushValue"},
        {"Interpreter:Remove(3)", "Remove"},
        {"Interpreter:GetField('x', -5)", "GetField"},
        {"Interpreter:SetField('x', 9)", "SetField"},
        {"Interpreter:GetTable(-4)", "GetTable"},
        {"Interpreter:SetTable()", "SetTable"},
        {"Interpreter:IsString(-3)", "IsString"},
        {"Interpreter:ToString(10)", "ToString"},
        {"Interpreter:ToObject(-9)", "ToObject"},
        {"Interpreter:ToBool(-9)", "ToBool"},
        {"Interpreter:Invoke(5, 0, 0)", "Invoke"},
        {"Interpreter:Invoke(0, -1, 0)", "Invoke"},
        {"Interpreter:Invoke(0, 0, 7)", "Invoke"},
    };
    for (const Case& c : cases) {
        std::string error = ErrorOf(c.code);
        // The error must name the member, so that a failure for some other reason does not pass.
        EXPECT_NE(error.find(std::string("error in function '") + c.member + "'."), std::string::npos)
            << c.code << ": " << error;
    }
    EXPECT_EQ(Interpreter::GetStackSize(), 1);
    // Within the frame: calling the function pushed by the script's own arguments.
    EXPECT_EQ(ErrorOf("Interpreter:Pop(1)"), "");
}

TEST_F(InterpreterTest, ScriptResetIsRefused) {
    std::string error = ErrorOf("Interpreter:Reset()");
    EXPECT_NE(error.find("Interpreter:Reset() cannot run inside a script call."), std::string::npos) << error;
    EXPECT_TRUE(Run("still = 1"));
    EXPECT_EQ(Eval("still"), "1");
    EXPECT_FALSE(Run("Interpreter:Reset()"));
    // Raised with no place, it is named by the line that called it.
    EXPECT_TRUE(HasLineContaining("Lua Error: [string \"\"]:1: Interpreter:Reset() cannot run inside a script call."));
}

TEST_F(InterpreterTest, ObjectTableEntries) {
    Object* object = new Object;
    // Entries need a table to go into, and Reset leaves none under this name.
    EXPECT_TRUE(Run("objecttable = {}"));
    object->SetObjectTableEntry(true);
    Interpreter::PushObject(object);
    Interpreter::SetGlobal("o");
    // The object is both key and value of its entry; switching the entry off removes it again.
    EXPECT_EQ(Eval("objecttable[o] == o"), "true");
    object->SetObjectTableEntry(false);
    EXPECT_EQ(Eval("objecttable[o]"), "nil");
    EXPECT_EQ(Interpreter::GetStackSize(), 1);
    object->Release();
}

namespace {
// The hook receives nothing but the object, so the count has to live outside the test.
int destroyed = 0;
void CountDestroy(Object*) { ++destroyed; }
}  // namespace

// A push with ownership hands the object to the collector only when its class has one: the
// value classes are deleted when their script value is collected, engine objects never are.
TEST_F(InterpreterTest, OwnedPushesAreCollectedOnlyForValueClasses) {
    struct Case {
        const char* name;
        Object* object;
        bool collected;
    };
    const Case cases[] = {
        {"Object", new Object, false},
        {"Vec3", new Vec3(1, 2, 3), true},
    };
    for (const Case& c : cases) {
        destroyed = 0;
        c.object->AddHook(DestroyHook, reinterpret_cast<void*>(&CountDestroy));
        int saved = Interpreter::GetStackSize();
        c.object->Push(true);
        // SetGlobal takes the value off the stack, which leaves the global as what keeps it alive
        // until it is set to nil.
        Interpreter::SetGlobal("owned");
        EXPECT_EQ(Eval("tolua.type(owned)"), c.name);
        Interpreter::SetStackSize(saved);
        // Lua frees a userdata with a finalizer only in a cycle after the one that ran the
        // finalizer, hence two collections.
        EXPECT_TRUE(Run("owned = nil collectgarbage() collectgarbage()"));
        EXPECT_EQ(destroyed, c.collected ? 1 : 0) << c.name;
        // A collected object is already deleted and must not be touched. The other still has its
        // first reference, and releasing that destroys it and fires the hook.
        if (!c.collected) {
            EXPECT_EQ(c.object->GetRefCount(), 1) << c.name;
            c.object->Release();
            EXPECT_EQ(destroyed, 1) << c.name;
        }
    }
}

TEST_F(InterpreterTest, ValuePushesAreCollectedCopies) {
    int saved = Interpreter::GetStackSize();
    Vec3 v(1, 2, 3);
    Interpreter::PushVec3(v);
    Interpreter::SetGlobal("v");
    // Changing the local after the push must not show in the script, which still reads x as 1.
    v.x = 9;
    EXPECT_EQ(Eval("v.x .. ',' .. v.y .. ',' .. v.z"), "1,2,3");
    EXPECT_EQ(Eval("tolua.type(v)"), "Vec3");
    Interpreter::PushVec2(Vec2(1, 2));
    Interpreter::PushVec4(Vec4(1, 2, 3, 4));
    Interpreter::PushMat3(Mat3());
    Interpreter::PushMat4(Mat4());
    Interpreter::PushAABB(AABB());
    const char* types[] = {"Vec2", "Vec4", "Mat3", "Mat4", "AABB"};
    for (int i = 0; i < 5; ++i) {
        // The five values lie in slots saved + 1 to saved + 5 in the order of types. PushValue
        // copies one to the top and SetGlobal removes the copy, so the slots do not shift: i = 2
        // always finds the Mat3.
        Interpreter::PushValue(saved + 1 + i);
        Interpreter::SetGlobal("t");
        EXPECT_EQ(Eval("tolua.type(t)"), types[i]);
    }
    Interpreter::SetStackSize(saved);
    // The stack was cut back above, so clearing v and t drops the last references and the
    // collection can delete the copies.
    EXPECT_TRUE(Run("v = nil t = nil collectgarbage()"));
}

// The loop pushes 200,000 values, far more than a stack could keep, so it finishes only because
// each call's frame is dropped on return. The yield and second resume check that the members still
// work on the coroutine's frame after a switch.
TEST_F(InterpreterTest, ScriptClassInACoroutineWorksOnItsOwnFrame) {
    EXPECT_TRUE(
        Run("co = coroutine.create(function() "
            "  local size = Interpreter:GetStackSize() "
            "  for i = 1, 100000 do Interpreter:PushInt(i) Interpreter:NewTable() end "
            "  Interpreter:ExecuteString('fromco = 1') "
            "  coroutine.yield(size) "
            "  return Interpreter:GetField('x') end) "
            "ok1, size = coroutine.resume(co) ok2, name = coroutine.resume(co)"));
    EXPECT_EQ(Eval("ok1 and ok2"), "true");
    EXPECT_EQ(Eval("size"), "1");
    EXPECT_EQ(Eval("name"), "x");
    EXPECT_EQ(Eval("fromco"), "1");
    EXPECT_EQ(Interpreter::GetStackSize(), 1);
    // A failing member inside a coroutine leaves the interpreter on the main thread.
    EXPECT_TRUE(Run("co = coroutine.create(function() Interpreter:Pop(9) end) okp, msg = coroutine.resume(co)"));
    // The error ends the coroutine and is handed to resume as a result, so the surrounding chunk
    // itself still succeeds.
    EXPECT_EQ(Eval("okp"), "false");
    // Were the coroutine still the current thread, later calls from the engine would work on the
    // stack of a dead coroutine.
    EXPECT_EQ(Interpreter::GetThread(), Interpreter::GetState());
    EXPECT_TRUE(Run("Interpreter:PushInt(1)"));
}

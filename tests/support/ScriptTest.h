#pragma once
// Running script snippets in tests: a fixture with a fresh interpreter state in a scratch
// game folder (the base files copied in), capturing every printed line.
//
//     class VecScript : public CorvantisTest::ScriptTest {};
//     TEST_F(VecScript, Adds) {
//         EXPECT_TRUE(Run("v = Vec3(1,2,3) + Vec3(1,1,1)"));
//         EXPECT_EQ(Eval("v.x"), "2");              // tostring() of one expression
//         EXPECT_FALSE(Run("Vec3(1,2,3):Nope()"));
//         EXPECT_TRUE(HasLineContaining("Lua Error: "));
//     }
//
// Fatal engine errors (Debug::Error inside a script call) end the process: test those with
// EXPECT_EXIT or through RunEngine.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <tolua++.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/Interpreter.h"
#include "core/Object.h"
#include "core/System.h"
#include "scene/World.h"
#include "script_api/Script.h"
#include "tests/support/PrintLines.h"
#include "tests/support/TestSupport.h"

namespace CorvantisTest {

// Destructions of the objects a test hooked with CountDestructionOf (or the script function
// it registers with RegisterDestructionCounter), counted in Destroyed().
inline int& Destroyed() {
    static int count = 0;
    return count;
}

inline void CountDestroyHook(Corvantis::Object*) { ++Destroyed(); }

inline void CountDestructionOf(Corvantis::Object* object) {
    if (object) object->AddHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&CountDestroyHook));
}

// The script function `name`(v): the object behind v counts its destruction in Destroyed().
inline void RegisterDestructionCounter(lua_State* L, const char* name) {
    lua_register(L, name, [](lua_State* S) {
        CountDestructionOf(static_cast<Corvantis::Object*>(tolua_tousertype(S, 1, 0)));
        return 0;
    });
}

// An expression and the tostring() it must give.
struct EvalCase {
    const char* expression;
    const char* value;
};

// A chunk and a part of the error message it must raise.
struct ErrorCase {
    const char* code;
    const char* error;
};

class ScriptTest : public ::testing::Test {
protected:
    ScratchDir dir{"script"};
    std::vector<std::string> lines;

    void SetUp() override {
        CopyBaseAssets(dir.Path());
        chdir_ = std::make_unique<ScopedChdir>(dir.Path());
        InstallCaptureHook();
        CapturedLines() = &lines;
        Corvantis::Interpreter::Reset();
        lines.clear();
    }

    void TearDown() override {
        CapturedLines() = nullptr;
        chdir_.reset();
    }

    // Runs a chunk; false (and a "Lua Error: " line) when it does not compile or fails.
    bool Run(const std::string& code) { return Corvantis::Interpreter::ExecuteString(code); }

    // tostring() of one expression; "<error>" when it fails.
    std::string Eval(const std::string& expression) {
        if (!Run("__eval_result = tostring(" + expression + ")")) return "<error>";
        int saved = Corvantis::Interpreter::GetStackSize();
        Corvantis::Interpreter::GetGlobal("__eval_result");
        std::string text = Corvantis::Interpreter::ToString(-1);
        Corvantis::Interpreter::SetStackSize(saved);
        return text;
    }

    // Every case's expression gives its value (a failure names the expression).
    void ExpectValues(std::span<const EvalCase> cases) {
        for (const EvalCase& c : cases) EXPECT_EQ(Eval(c.expression), c.value) << c.expression;
    }

    // The message of the error a chunk raises ("" when it runs without error), without
    // printing it: for exact tests of error texts.
    std::string ErrorOf(const std::string& code) {
        std::string wrapped = "local f, e = loadstring(" + Quote(code) +
                              ") if not f then __error_text = e else local ok, m = pcall(f) "
                              "__error_text = ok and '' or tostring(m) end";
        if (!Run(wrapped)) return "<error>";
        return Eval("__error_text");
    }

    // Every case's chunk raises an error whose message contains its part.
    void ExpectErrors(std::span<const ErrorCase> cases) {
        for (const ErrorCase& c : cases) {
            std::string error = ErrorOf(c.code);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << " gave " << error;
        }
    }

    bool HasLine(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }

    bool HasLineContaining(const std::string& part) const {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    static std::string Quote(const std::string& text) {
        std::string q = "\"";
        for (char c : text) {
            if (c == '\\' || c == '"') q += '\\';
            if (c == '\n') {
                q += "\\n";
                continue;
            }
            q += c;
        }
        return q + "\"";
    }

private:
    std::unique_ptr<ScopedChdir> chdir_;
};

// A ScriptTest whose fresh state logs its registration into `log`, in order.
class RecordedScriptTest : public ScriptTest {
protected:
    std::vector<Corvantis::Script::Registration> log;

    void SetUp() override {
        Corvantis::Script::ClearRecording();
        Corvantis::Script::SetRecording(true);
        ScriptTest::SetUp();
        Corvantis::Script::SetRecording(false);
        log = Corvantis::Script::GetRecording();
    }
};

// A script fixture that starts and ends without a current world.
class WorldlessScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Corvantis::World::SetCurrent(nullptr);
    }
    void TearDown() override {
        Corvantis::World::SetCurrent(nullptr);
        ScriptTest::TearDown();
    }
};

}  // namespace CorvantisTest

/*
 * Exercises the process-wide services: command-line properties, printing, hooks, platform queries
 * and error reporting. Properties and hooks are global, so a test parses or registers first and
 * then reads back what that left behind. Printed text is gathered by a PrintLines object that is
 * created before the first print. Errors take one of two paths depending on the in-script-call
 * flag: outside a script call they print and throw, inside one they print and end the process,
 * which is why those cases run as death tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "CoreTestUtil.h"
#include "tests/support/PrintLines.h"
#include "core/Debug.h"
#include "core/Object.h"
#include "core/System.h"

using namespace Corvantis;

namespace {

std::vector<std::string> Parse(std::vector<const char*> args) {
    // The parser expects a program name in the first slot, as in argv, so one is put in front of
    // the arguments under test.
    args.insert(args.begin(), "corvantis");
    return System::ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(SystemTest, CommandLineProperties) {
    struct Case {
        std::vector<const char*> args;
        std::map<std::string, std::string> present;
        std::vector<std::string> absent;
        std::vector<std::string> ignored;  // what is no property, in order
    };
    // Each parse starts from an empty property set: the third row expects "a" to be absent
    // although the second row had set it. A +name takes the next argument whatever it looks like,
    // while -name stores "1" and consumes nothing.
    const Case cases[] = {
        {{"+width", "800", "-fullscreen"}, {{"width", "800"}, {"fullscreen", "1"}}, {}, {}},
        {{"+a", "+b"}, {{"a", "+b"}}, {"b"}, {}},     // a pending name takes anything
        {{"-x", "+a"}, {{"x", "1"}}, {"a"}, {"+a"}},  // a trailing name has no value
        {{"+", "-", "", "x", "+n", "5"}, {{"n", "5"}}, {"", "x"}, {"+", "-", "", "x"}},  // lone marks, words
        {{"some/folder", "+generate", "1"}, {{"generate", "1"}}, {}, {"some/folder"}},
        {{"+w", "1", "+w", "2"}, {{"w", "2"}}, {}, {}},  // the later value wins
        {{"+w", "640", "-w"}, {{"w", "1"}}, {}, {}},     // -name overrides a value
        {{"+a", "-b"}, {{"a", "-b"}}, {"b"}, {}},
    };
    for (const Case& c : cases) {
        // Parsing has to come first, because the GetProperty calls below read the state it leaves
        // behind.
        EXPECT_EQ(Parse(c.args), c.ignored);
        for (const auto& [name, value] : c.present) EXPECT_EQ(System::GetProperty(name), value) << name;
        // The fallback "none" tells a missing property from one that holds an empty string.
        for (const auto& name : c.absent) EXPECT_EQ(System::GetProperty(name, "none"), "none") << name;
    }
    // Parsing an empty command line drops the earlier properties, so "width" falls back to the
    // default in the two checks below.
    EXPECT_TRUE(Parse({}).empty());
    EXPECT_EQ(System::GetProperty("width"), "");
    EXPECT_EQ(System::GetProperty("width", "1024"), "1024");
}

// Log shared by HookA and HookB; each entry carries the letter of the hook that wrote it, so one
// list shows both order and repeats.
std::vector<std::string> hookcalls;
void HookA(const char* text) { hookcalls.push_back(std::string("A:") + text); }
void HookB(const char* text) { hookcalls.push_back(std::string("B:") + text); }

TEST(SystemTest, PrintFormsAndHooks) {
    CorvantisTest::PrintLines capture;
    System::Print("text");
    System::Print(42);
    System::Print(-7);
    System::Print(1234567.0);
    System::Print(0.25f);
    System::Print(static_cast<Object*>(nullptr));
    Object o;
    System::Print(&o);
    System::Print(o);
    Print("free");
    // A null object prints as a zero address, and a live one prints its own address whether it is
    // passed by pointer or by reference.
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"text", "42", "-7", "1.23457e+006", "0.25", "0x00000000",
                                                         Object::GetAddress(&o), Object::GetAddress(&o), "free"}));
}

TEST(SystemTest, HooksKeepOrderAndDuplicates) {
    hookcalls.clear();
    System::AddHook(PrintHook, reinterpret_cast<void*>(&HookA));
    System::AddHook(PrintHook, reinterpret_cast<void*>(&HookB));
    // Registering the same function twice is allowed, and it then runs twice, at both of its
    // places in the order.
    System::AddHook(PrintHook, reinterpret_cast<void*>(&HookA));
    System::Print("x");
    EXPECT_EQ(hookcalls, (std::vector<std::string>{"A:x", "B:x", "A:x"}));
    // This is a lower bound, so print hooks added elsewhere in the same process do not break the
    // check.
    EXPECT_EQ(System::GetHooks(PrintHook).size() >= 3u, true);
    EXPECT_TRUE(System::GetHooks(NavTileCommittedHook).empty());
}

TEST(SystemTest, ProcessQuestions) {
    EXPECT_EQ(System::GetPlatformName(), "Linux");
    int memory = System::GetMemoryUsage();
    // The bound suits a figure in bytes: a process of a few megabytes counted in kilobytes would
    // give only a few thousand and fail.
    EXPECT_GT(memory, 1024 * 1024);
    System::CollectGarbage();  // no script host: nothing happens

    // This must be set before ShowMessage, which then prints its text instead of waiting for a
    // user. The variable stays set for the rest of the process.
    setenv("CORVANTIS_NONINTERACTIVE", "1", 1);
    CorvantisTest::PrintLines capture;
    System::ShowMessage("Hello there");
    EXPECT_EQ(capture.Lines(), std::vector<std::string>{"Hello there"});
}

TEST(DebugTest, ErrorOutsideScriptCallPrintsAndThrows) {
    CorvantisTest::PrintLines capture;
    try {
        Debug::Error("Something broke.");
        // Reached only if Error returns, which it must not do outside a script call.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: Something broke.");
    }
    EXPECT_THROW(Debug::Assert(false), std::runtime_error);
    EXPECT_THROW(Debug::Assert(false, "Bad size."), std::runtime_error);
    // A true condition prints nothing, so this text must not appear among the captured lines
    // below.
    Debug::Assert(true, "never");
    EXPECT_EQ(capture.Lines(),
              (std::vector<std::string>{"Error: Something broke.", "Error: Assert failed.", "Error: Bad size."}));
}

// Writes to stderr because a death test matches its pattern against the child's stderr. The hook
// gets the bare message, without the "Error: " prefix.
void ErrorHookPrinter(const char* text) { std::fprintf(stderr, "hook<%s>\n", text); }

TEST(DebugDeathTest, ErrorHooksRunFirst) {
    // The hook is added inside the child process, so it does not leak into other tests. Exit code
    // 3 proves that the exception arrived at the handler, and the pattern requires the hook's line
    // directly before the printed error.
    EXPECT_EXIT(
        {
            CoreTest::StdoutToStderr();
            System::AddHook(ErrorHook, reinterpret_cast<void*>(&ErrorHookPrinter));
            try {
                Debug::Error("boom");
            } catch (const std::runtime_error&) {
                std::exit(3);
            }
        },
        ::testing::ExitedWithCode(3), "hook<boom>\nError: boom");
}

TEST(DebugDeathTest, ErrorInsideScriptCallExits) {
    struct Case {
        const char* text;
        const char* printed;
    };
    // Text that starts with "Lua Error:" is printed as it is, while any other text gets the
    // "Error: " prefix, even "Lua Error" without its colon. The anchors make sure nothing else is
    // printed.
    const Case cases[] = {
        {"Lua Error: bad|line", "^Lua Error: bad\\|line\n$"},
        {"Plain failure.", "^Error: Plain failure\\.\n$"},
        {"Lua Error", "^Error: Lua Error\n$"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                CoreTest::StdoutToStderr();
                Debug::SetInScriptCall(true);
                try {
                    Debug::Error(c.text);
                } catch (...) {
                    // An exception caught here would exit with 3 and fail the case, since inside a
                    // script call the process must end with 1.
                    std::exit(3);
                }
            },
            ::testing::ExitedWithCode(1), c.printed);
    }
    // The flag was set only in the child processes, so the parent still sees false.
    EXPECT_FALSE(Debug::GetInScriptCall());
}

}  // namespace

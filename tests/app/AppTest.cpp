// The executable on small game folders: start-up, the start and loop scripts, exit codes
// and the lines printed.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A game folder with the base files and the given start script.
struct Game {
    // Initialised before the constructor body runs, which already writes into this folder.
    ScratchDir dir{"game"};
    // An empty `app` writes no start script, so a test can leave it missing or add its own later.
    // The script goes in after the base files, so it replaces a Scripts/App.lua that they might
    // bring along. With `base` false and `app` empty nothing is written at all.
    explicit Game(const std::string& app, bool base = true) {
        if (base) CopyBaseAssets(dir.Path());
        if (!app.empty()) WriteFile(dir / "Scripts/App.lua", app);
    }
    RunResult Run(const std::vector<std::string>& args = {}) { return RunEngine(dir.Path(), args, 30); }
};

}  // namespace

TEST(App, EmptyFolderFailsOnTheErrorScript) {
    Game game("", false);
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 1);
    // The whole output is compared, in order, so a start-up line added, dropped or moved fails
    // here. No line mentions App.lua: the run has to end at the error script, before the start
    // script is tried.
    std::vector<std::string> expected = {
        "Initializing Lua...", "Executing file \"" + game.dir.Path() + "/Scripts/Error.lua\"",
        "Error: Failed to read file \"" + game.dir.Path() + "/Scripts/Error.lua\".", "Assert failed."};
    EXPECT_EQ(r.Lines(), expected) << r.output;
}

// Here the base files are present, so start-up gets as far as the start script. The read error
// gives the full path, the execute error the path relative to the game folder.
TEST(App, MissingStartScript) {
    Game game("");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.HasLine("Error: Failed to read file \"" + game.dir.Path() + "/Scripts/App.lua\"."));
    EXPECT_TRUE(r.HasLine("Error: Failed to execute script \"Scripts/App.lua\".")) << r.output;
}

// Start decides whether the run counts as failed: returning nothing, false or even 1 gives exit
// code 1. Trouble with Loop (missing, raising, or App not being a table) prints an error but still
// exits with 0, while Debug:Error inside Loop exits with 1. A script without Start goes straight
// to Loop.
TEST(App, StartAndLoopOutcomes) {
    struct Case {
        const char* name;
        const char* script;
        int exitCode;
        std::vector<std::string> mustPrint;
        // Searched for as a substring of the whole output, so "Error:" rules out that text
        // anywhere, not just as a line of its own.
        std::vector<std::string> mustNotPrint;
    };
    // In "two-line error" the line break and the indentation after it come out as a single "|",
    // which keeps the message on one line. In "counted loop" n is 1, 2, 3 on successive calls; 3 <
    // 3 is false, so the run ends before n=4 can be printed.
    const std::vector<Case> cases = {
        {"loop false ends after one call", "function App:Loop() print('loop') return false end", 0, {"loop"}, {}},
        {"loop 1 ends silently", "function App:Loop() print('loop') return 1 end", 0, {"loop"}, {"Error:"}},
        {"App replaced by a number", "App = 5", 0, {"Error: App table not found."}, {}},
        {"no Loop", "function App:Start() return true end", 0, {"Error: App:Loop() function not found."}, {}},
        {"Loop raising",
         "function App:Loop() error('bad') end",
         0,
         {"Error: Script function App:Loop() was not successfully invoked."},
         {}},
        {"Start returning nothing",
         "function App:Start() end function App:Loop() print('never') return false end",
         1,
         {},
         {"never", "Error:"}},
        {"Start returning false", "function App:Start() return false end", 1, {}, {"Error:"}},
        {"Start returning 1", "function App:Start() return 1 end", 1, {}, {}},
        {"Start raising", "function App:Start() error('start failed', 0) end", 1, {"Lua Error: start failed"}, {}},
        {"syntax error", "function App:Start(", 1, {"Error: Failed to execute script \"Scripts/App.lua\"."}, {}},
        {"two-line error", "function App:Start() error('one\\n  two', 0) end", 1, {"Lua Error: one|two"}, {}},
        {"engine error inside Loop",
         "function App:Start() return true end function App:Loop() Debug:Error('Stopped here.') return true end",
         1,
         {"Stopped here."},
         {"Error: Stopped here."}},
        {"counted loop",
         "n = 0 function App:Start() return true end function App:Loop() n = n + 1 print('n=' .. n) return n < 3 end",
         0,
         {"n=1", "n=2", "n=3"},
         {"n=4"}},
    };
    for (const Case& c : cases) {
        // A new folder and a new run for each case, so no script or global carries over to the
        // next.
        Game game(c.script);
        RunResult r = game.Run();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
        for (const std::string& line : c.mustPrint)
            EXPECT_TRUE(r.HasLine(line)) << c.name << ": " << line << "\n" << r.output;
        for (const std::string& part : c.mustNotPrint)
            EXPECT_EQ(r.output.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.output;
    }
}

TEST(App, CommandLinePropertiesReachScripts) {
    Game game(
        "function App:Loop() print(System:GetProperty('width')) print(System:GetProperty('fullscreen', '0')) "
        "print('[' .. System:GetProperty('a') .. ']') return false end");
    // "+width" takes the next word as its value, while "-fullscreen" takes none and reads as 1
    // instead of the default 0. "+a" takes the word after it even when that begins with a plus
    // sign, so a is "+b".
    RunResult r = game.Run({"+width", "800", "-fullscreen", "+a", "+b"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("800"));
    EXPECT_TRUE(r.HasLine("1"));
    EXPECT_TRUE(r.HasLine("[+b]")) << r.output;
}

TEST(App, ScriptsLoadOtherScriptsRelativeToTheGameFolder) {
    Game game(
        "dofile('Scripts/Lib.lua') dofile('Scripts/Lib.lua') require('scripts/lib.lua') "
        "function App:Loop() print('loads ' .. loads) return false end");
    // Counts its own runs: the global is nil at first, giving 1, and the second dofile makes it 2.
    // A third run by require, which spells the path in lower case, would give 3.
    WriteFile(game.dir / "Scripts/Lib.lua", "loads = (loads or 0) + 1");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("loads 2")) << r.output;
}

TEST(App, StartScriptInsideAMountedPackage) {
    Game game("");
    WriteFile(game.dir / "stage/Scripts/App.lua", "function App:Loop() print('from the package') return false end");
    WriteFile(game.dir / "stage/Scripts/Lib.lua", "lib = true");
    // Zipped from inside stage so that the entries begin with Scripts/, with the archive landing
    // in the game folder itself.
    RunResult zip = RunCommand("zip -qr ../data.zip Scripts", game.dir / "stage");
    CORVANTIS_REQUIRE(zip.exitCode == 0, "zip is not available: " << zip.output);
    ASSERT_EQ(RunCommand("cp data.zip UPPER.ZIP && cp data.zip backup.zip.bak", game.dir.Path()).exitCode, 0);
    // The package mounts as the folder "data": the start script runs it from there. The
    // extension test ignores letter case; a backup copy is not a package.
    WriteFile(game.dir / "Scripts/App.lua",
              "print('upper ' .. tostring((dofile('upper/Scripts/Lib.lua')))) "
              "print('backup ' .. tostring((dofile('backup.zip/Scripts/App.lua')))) "
              "dofile('data/Scripts/App.lua')");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("from the package")) << r.output;
    // The file cannot be reached under backup.zip, the name left once .bak is dropped, so dofile
    // gives false.
    EXPECT_TRUE(r.HasLine("backup false")) << r.output;
    // Lib.lua returns nothing, so true here is what dofile gives for a file that ran.
    EXPECT_TRUE(r.HasLine("upper true")) << r.output;
}

TEST(App, HelloExampleRuns) {
    ScratchDir dir("hello");
    CopyBaseAssets(dir.Path());
    // The trailing "/." copies the contents of the example folder, not the folder itself, so its
    // scripts land beside the base files.
    RunResult copy = RunCommand("cp -r " + std::string(CORVANTIS_SOURCE_DIR) + "/examples/hello/. .", dir.Path());
    ASSERT_EQ(copy.exitCode, 0);
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(App, TheProgramRunsOnEveryDefaultBackend) {
    Game game(R"(
        for _, kind in ipairs({"GraphicsDriver", "PhysicsDriver", "SoundDriver", "NetworkDriver"}) do
            local driver = _G[kind]:GetCurrent()
            print(kind .. " " .. (driver and driver:GetClassName() or "none"))
        end
        function App:Loop() return false end
    )");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0);
    for (const char* line : {"GraphicsDriver OpenGL2GraphicsDriver", "PhysicsDriver NewtonDynamicsPhysicsDriver",
                             "SoundDriver OpenALSoundDriver"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    // The network driver only has to exist; its class name is left open.
    EXPECT_FALSE(r.HasLine("NetworkDriver none")) << r.output;
}

// A fatal error names the script call that made it on the line after its message: the file
// from the game folder and the line, the innermost script function's. A chunk run from a
// string has no file: the line of the file that ran it. Inside a coroutine, the line that
// resumed it (the coroutine's own frames are not on the main thread's stack).
TEST(App, FatalErrorNamesTheScriptCall) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> last;
    };
    const std::vector<Case> cases = {
        {"main chunk", "print('one')\nDebug:Error('Broken.')\n", {"one", "Broken.", "Called from Scripts/App.lua:2"}},
        {"nested function",
         "local function check(v)\n  Debug:Assert(v)\nend\nfunction App:Start()\n  check(true)\n  check(false)\nend\n",
         {"Assert failed.", "Called from Scripts/App.lua:2"}},
        {"string chunk",
         "\n\nInterpreter:ExecuteString('Debug:Assert(false)')\n",
         {"Assert failed.", "Called from Scripts/App.lua:3"}},
        {"coroutine",
         "local co = coroutine.create(function()\n  Debug:Assert(false)\nend)\ncoroutine.resume(co)\n",
         {"Assert failed.", "Called from Scripts/App.lua:4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game game(c.script);
        RunResult r = game.Run();
        EXPECT_EQ(r.exitCode, 1) << r.output;
        std::vector<std::string> lines = r.Lines();
        // Must stop the test when the output is too short: the range below would otherwise begin
        // before the first line.
        ASSERT_GE(lines.size(), c.last.size()) << r.output;
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.last.size()), lines.end()), c.last)
            << r.output;
    }
}

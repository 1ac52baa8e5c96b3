// What a game prints about its mistakes, through the executable: every "Lua Error: " line names
// the file the error is in, from the game folder, and the line, however long the folder's path;
// an argument that is not a property (a game folder, say) is ignored with a line saying where
// the game runs, and the game starts with the properties it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

TEST(ErrorLinesGame, ScriptErrorsNameTheFileAndLineHoweverLongThePath) {
    ScratchDir dir{"errorlines"};
    // Lua cuts a chunk name this long short, past the folder: the scripts of Scripts/Objects/
    // all read alike there.
    const std::string game = dir / "a-game-folder-whose-path-is-long-enough-to-be-cut-short";
    CopyBaseAssets(game);
    WriteFile(game + "/Scripts/App.lua",
              "print('source ' .. debug.getinfo(1, 'S').source)\n"
              "local world = World:Create()\n"
              "for _, name in ipairs({'Door', 'Dock', 'Dome', 'Dune'}) do\n"
              "    Pivot:Create():SetScript('Scripts/Objects/' .. name .. '.lua')\n"
              "end\n"
              "dofile('Scripts/Objects/Broken.lua')\n"
              "function App:Start()\n"
              "    local settings = nil\n"
              "    return settings.start\n"
              "end\n"
              "caught = select(2, pcall(function() local t = nil return t.x end))\n"
              "print('caught ' .. caught)\n"
              "Pivot:Create():SetScript('Scripts/Objects/Dusk.lua')\n");
    // A caught message names its place as Lua writes it; raised again, it stays so when the
    // name cut short fits several files.
    WriteFile(game + "/Scripts/Objects/Dusk.lua", "function Script:Start()\n    error(caught, 0)\nend\n");
    WriteFile(game + "/Scripts/Objects/Door.lua",
              "function Script:Start()\n"
              "    local x = nil\n"
              "    x.y = 1\n"
              "end\n");
    WriteFile(game + "/Scripts/Objects/Dock.lua", "function Script:Start()\n    error('dock failed')\nend\n");
    WriteFile(game + "/Scripts/Objects/Dome.lua", "function Script:Start()\n    self.entity:SetPosition('up')\nend\n");
    // An error raised a level up names the caller's line, in another file.
    WriteFile(game + "/Scripts/Objects/Check.lua",
              "function Check(ok)\n    if not ok then error('check failed', 2) end\nend\n");
    WriteFile(game + "/Scripts/Objects/Dune.lua",
              "require('Scripts/Objects/Check.lua')\n"
              "function Script:Start()\n"
              "    Check(true)\n"
              "    Check(false)\n"
              "end\n");
    WriteFile(game + "/Scripts/Objects/Broken.lua", "local a = 1\nlocal b = = 2\n");

    RunResult r = RunEngine(game, {}, 30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    // The chunk keeps its name, the file's real path, for the debugger.
    EXPECT_TRUE(r.HasLine("source " + game + "/Scripts/App.lua")) << r.output;
    const std::vector<std::string> lines = {
        "Lua Error: Scripts/Objects/Door.lua:3: attempt to index local 'x' (a nil value)",
        "Lua Error: Scripts/Objects/Dock.lua:2: dock failed",
        "Lua Error: Scripts/Objects/Dome.lua:2: error in function 'SetPosition'.|argument #2 is 'string'; 'const "
        "dVec3' expected.",
        "Lua Error: Scripts/Objects/Dune.lua:4: check failed",
        "Lua Error: Scripts/Objects/Broken.lua:2: unexpected symbol near '='",
        "Lua Error: Scripts/App.lua:9: attempt to index local 'settings' (a nil value)",
    };
    for (const std::string& line : lines) EXPECT_TRUE(r.HasLine(line)) << line;
    const std::string caught = "[string \"" + game.substr(0, 20);
    const std::string place = "...\"]:11: attempt to index local 't' (a nil value)";
    for (const std::string prefix : {"caught ", "Lua Error: "}) {
        bool found = false;
        for (const std::string& line : r.Lines())
            found = found || (line.rfind(prefix + caught, 0) == 0 && line.size() > place.size() &&
                              line.compare(line.size() - place.size(), place.size(), place) == 0);
        EXPECT_TRUE(found) << prefix;
    }
    if (testing::Test::HasFailure()) ADD_FAILURE() << r.output;
}

// Games are written for a file system that ignores letter case: whatever spelling a game asks
// for a script file in (an entity's script, whose path the engine keeps in lower case as its
// cache key; dofile; require; the start script itself), its errors and its debug information
// name the file as the game folder spells it, on the disk or inside a zip package.
TEST(ErrorLinesGame, ScriptFilesAreNamedAsTheGameFolderSpellsThem) {
    ScratchDir dir{"errorspelling"};
    const std::string game = dir.Path();
    CopyBaseAssets(game);
    WriteFile(game + "/Scripts/APP.lua",
              "print('source ' .. debug.getinfo(1, 'S').source)\n"
              "World:Create()\n"
              "Pivot:Create():SetScript('scripts/objects/door.lua')\n"
              "dofile('SCRIPTS/OBJECTS/BROKEN.LUA')\n"
              "require('scripts/lib/need.lua')\n"
              "Pivot:Create():SetScript('data/scripts/crate.lua')\n"
              "dofile('DATA/SCRIPTS/LIB.LUA')\n"
              "function App:Start() local t = nil return t.x end\n");
    WriteFile(game + "/Scripts/Objects/Door.lua",
              "print('door ' .. debug.getinfo(1, 'S').source)\n"
              "function Script:Start()\n    error('door failed')\nend\n");
    WriteFile(game + "/Scripts/Objects/Broken.lua", "local a = 1\nlocal b = = 2\n");
    WriteFile(game + "/Scripts/Lib/Need.lua", "local need = true\nerror('need failed')\n");
    WriteFile(game + "/stage/Scripts/Crate.lua", "function Script:Start()\n    error('crate failed')\nend\n");
    WriteFile(game + "/stage/Scripts/Lib.lua", "local lib = true\nerror('lib failed')\n");
    RunResult zip = RunCommand("zip -qr ../Data.zip Scripts && cd .. && rm -r stage", game + "/stage");
    CORVANTIS_REQUIRE(zip.exitCode == 0, "zip is not available: " << zip.output);

    // Run again once the folders have been left alone a while: the disk factory then keeps
    // their listings for lookups in another letter case.
    for (const char* run : {"fresh folders", "settled folders"}) {
        if (run[0] == 's') std::this_thread::sleep_for(std::chrono::milliseconds(3100));
        RunResult r = RunEngine(game, {}, 30);
        EXPECT_EQ(r.exitCode, 1) << run;
        EXPECT_TRUE(r.HasLine("source " + game + "/Scripts/APP.lua")) << run;
        EXPECT_TRUE(r.HasLine("door " + game + "/Scripts/Objects/Door.lua")) << run;
        for (const std::string line : {
                 "Lua Error: Scripts/Objects/Door.lua:3: door failed",
                 "Lua Error: Scripts/Objects/Broken.lua:2: unexpected symbol near '='",
                 "Lua Error: Scripts/Lib/Need.lua:2: need failed",
                 "Lua Error: Data/Scripts/Crate.lua:2: crate failed",
                 "Lua Error: Data/Scripts/Lib.lua:2: lib failed",
                 "Lua Error: Scripts/APP.lua:8: attempt to index local 't' (a nil value)",
             })
            EXPECT_TRUE(r.HasLine(line)) << run << ": " << line;
        if (testing::Test::HasFailure()) ADD_FAILURE() << run << "\n" << r.output;
    }
}

// Errors Lua itself cannot place: raised in the engine's own print, or by the script runtime's
// handlers of a class (calling it, its operators, its variables' accessors), which run inside
// other native functions. Each names the game's line that caused it; a message a script raised
// with error(message, 0) stays as it was given.
TEST(ErrorLinesGame, ErrorsRaisedOutsideTheGamesCodeNameTheGamesLine) {
    ScratchDir dir{"errorplaces"};
    CopyBaseAssets(dir.Path());
    const struct {
        const char* code;  // line 2 of an entity's Start
        const char* message;
    } cases[] = {
        {"print(true)", "error in function 'Print'.|argument #2 is 'boolean'; 'string' expected."},
        {"local v = Vec4(1, 2, 3, 4)", "Attempt to call a non-callable object."},
        {"local moved = self.entity + 1", "Attempt to perform operation on an invalid operand"},
        {"local v = Vec3(1, 2, 3) local less = v < v", "Attempt to perform operation on an invalid operand"},
        {"local p = Entity.position", "invalid 'self' in accessing variable 'position'"},
        {"Vec3(1, 2, 3).x = 'a'", "invalid type in variable assignment.|value is 'string'; 'number' expected."},
        {"self.entity.position = nil", "invalid type in variable assignment.|value is 'nil'; 'value' expected."},
        {"Mat4()[0] = 1", "error in function '.seti'.|argument #3 is 'number'; 'Vec4' expected."},
        {"getmetatable(Vec3(1, 2, 3)).__index(1, 2)",
         "'__index' of a script class is called by the script runtime only."},
        {"local function deeper() return Vec3(1, 2, 3) + deeper() end deeper()", "stack overflow"},
    };
    std::string app =
        "World:Create()\n"
        "function App:Start()\n"
        "    local ok, message = pcall(function() print(true) end)\n"
        "    print('caught at ' .. message:match('^%[string \"[^\\n]*\"%]:(%d+): error in function'))\n"
        "    for i = 1, " +
        std::to_string(std::size(cases)) +
        " do Pivot:Create():SetScript('Scripts/Objects/Case' .. i .. '.lua') end\n"
        "    Pivot:Create():SetScript('Scripts/Objects/Given.lua')\n"
        "    print(true)\n"
        "end\n";
    WriteFile(dir / "Scripts/App.lua", app);
    for (size_t i = 0; i < std::size(cases); ++i)
        WriteFile(dir / ("Scripts/Objects/Case" + std::to_string(i + 1) + ".lua"),
                  std::string("function Script:Start()\n    ") + cases[i].code + "\nend\n");
    WriteFile(dir / "Scripts/Objects/Given.lua", "function Script:Start()\n    error('as given', 0)\nend\n");

    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string line =
            "Lua Error: Scripts/Objects/Case" + std::to_string(i + 1) + ".lua:2: " + cases[i].message;
        EXPECT_TRUE(r.HasLine(line)) << line;
    }
    // Caught, print's error names the line that called print, as Lua writes a place.
    EXPECT_TRUE(r.HasLine("caught at 3"));
    EXPECT_TRUE(r.HasLine("Lua Error: as given"));
    EXPECT_TRUE(
        r.HasLine("Lua Error: Scripts/App.lua:7: error in function 'Print'.|argument #2 is 'boolean'; 'string' "
                  "expected."));
    if (testing::Test::HasFailure()) ADD_FAILURE() << r.output;
}

TEST(ErrorLinesGame, WordsThatAreNoPropertyAreIgnoredAndTheGameRuns) {
    ScratchDir dir{"arguments"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "function App:Start()\n"
              "    local line = 'ran'\n"
              "    for _, name in ipairs({'level', 'fast', 'a', 'b', 'name'}) do\n"
              "        line = line .. ' ' .. name .. '=' .. System:GetProperty(name, 'none')\n"
              "    end\n"
              "    print(line)\n"
              "    return true\n"
              "end\n"
              "function App:Loop() return false end\n");
    auto ignoring = [](const std::string& argument) {
        return "Ignoring argument \"" + argument +
               "\": the game runs in the current folder (start corvantis in the game's folder); the command line "
               "takes only properties, +name value and -name.";
    };
    const struct {
        std::vector<std::string> args;
        std::string ran;                   // the properties the game saw
        std::vector<std::string> ignored;  // the words named, in order
    } cases[] = {
        // A launcher's "+level $LEVEL -fast +name" and a folder named after the properties.
        {{"+level", "3", "-fast", "+name"}, "ran level=3 fast=1 a=none b=none name=none", {"+name"}},
        {{"+level", "3", "-fast", "some/folder"}, "ran level=3 fast=1 a=none b=none name=none", {"some/folder"}},
        {{"some/folder"}, "ran level=none fast=none a=none b=none name=none", {"some/folder"}},
        // A pending name takes the next word whatever it is; one left at the end stores nothing.
        {{"+a", "+b", "-fast", "+level"}, "ran level=none fast=1 a=+b b=none name=none", {"+level"}},
        // Lone marks and an empty word are ignored; -name stores 1 over a value.
        {{"+", "+level", "3", "-", "", "+fast", "2", "-fast"},
         "ran level=3 fast=1 a=none b=none name=none",
         {"+", "-", ""}},
        {{"+level", "", "-fast"}, "ran level= fast=1 a=none b=none name=none", {}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& arg : c.args) trace += "[" + arg + "]";
        SCOPED_TRACE(trace);
        RunResult r = RunEngine(dir.Path(), c.args, 30);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<std::string> lines = r.Lines();
        // The ignored words are named first, once each, before the game starts.
        std::vector<std::string> expected;
        for (const std::string& word : c.ignored) expected.push_back(ignoring(word));
        expected.push_back("Initializing Lua...");
        ASSERT_GE(lines.size(), expected.size()) << r.output;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected) << r.output;
        EXPECT_TRUE(r.HasLine(c.ran)) << r.output;
        EXPECT_EQ(r.output.find("Ignoring argument", r.output.find("Initializing Lua...")), std::string::npos)
            << r.output;
    }
}

// The window, GL, sound and font libraries are opened when a game first needs them: a game
// that uses none of them never loads them, and one that cannot be loaded is reported once
// and the game goes on as it does when that service fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const Libraries[] = {"libSDL2-2.0.so.0", "libGL.so.1", "libopenal.so.1", "libfreetype.so.6"};

// Uses every one of them, and prints what it got.
const char* const EveryServiceGame =
    "local window = Window:Create()\n"
    "local context = window and Context:Create(window)\n"
    "local font = context and Font:Load('Fonts/Arial.ttf', 12)\n"
    "local sound = Sound:Load('Sounds/Tone.wav')\n"
    "print('window ' .. tostring(window ~= nil))\n"
    "print('context ' .. tostring(context ~= nil))\n"
    "print('font ' .. tostring(font ~= nil))\n"
    "print('sound ' .. tostring(sound ~= nil))\n"
    "function App:Start() return true end\n"
    "function App:Loop() return false end\n";

void WriteGame(ScratchDir& dir, const std::string& script) {
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Sounds/Tone.wav", MakeWav(WavSpec{}));
    WriteFile(dir / "Scripts/App.lua", script);
}

// The loader's own report of every object it opens.
TEST(LibrariesOnFirstUse, OnlyAGameThatUsesThemLoadsThem) {
    struct Case {
        const char* name;
        std::string script;
        bool loads;
    };
    const Case cases[] = {
        {"prints only", "print('hello')\nfunction App:Start() return true end\nfunction App:Loop() return false end\n",
         false},
        {"every service", EveryServiceGame, true},
    };
    for (const Case& c : cases) {
        ScratchDir dir{"firstuse"};
        WriteGame(dir, c.script);
        RunResult run = RunCommand("LD_DEBUG=files " + std::string(CORVANTIS_EXE), dir.Path(), 30);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        for (const char* library : Libraries) {
            bool loaded = run.output.find(std::string("file=") + library + " ") != std::string::npos;
            EXPECT_EQ(loaded, c.loads) << c.name << ": " << library;
        }
    }
}

// A file named like the library but no library, found first on the search path.
TEST(LibrariesOnFirstUse, ALibraryThatCannotBeLoadedIsReportedAndTheServiceFails) {
    struct Case {
        const char* library;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"libSDL2-2.0.so.0", {"window false", "context false", "font false", "sound true"}},
        {"libGL.so.1", {"window false", "context false", "font false", "sound true"}},
        {"libopenal.so.1",
         {"Failed to initialize sound device.", "window true", "context true", "font true", "sound false"}},
        {"libfreetype.so.6",
         {"Error: Failed to initialize FreeType library.", "window true", "context true", "font false", "sound true"}},
    };
    for (const Case& c : cases) {
        ScratchDir dir{"brokenlibrary"};
        WriteGame(dir, EveryServiceGame);
        WriteFile(dir / (std::string("lib/") + c.library), "not a library\n");
        RunResult run = RunCommand("LD_LIBRARY_PATH=" + (dir / "lib") + " " + CORVANTIS_EXE, dir.Path(), 30);
        EXPECT_EQ(run.exitCode, 0) << c.library << "\n" << run.output;
        std::string error = std::string("Error: Failed to load library \"") + c.library + "\": ";
        int errors = 0;
        for (const std::string& line : run.Lines()) errors += line.rfind(error, 0) == 0;
        EXPECT_EQ(errors, 1) << c.library << "\n" << run.output;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(run.HasLine(line)) << c.library << ": " << line << "\n" << run.output;
        EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
    }
}

}  // namespace

// A machine without a sound device: the game says so once and runs to its end without sound.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

TEST(NoSoundDeviceGame, RunsToItsEndWithoutSound) {
    ScratchDir dir{"nosounddevice"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Sounds/Tone.wav", MakeWav(WavSpec{}));
    // Every way a game reaches the sound driver: loading, sources, emitting, listeners, the
    // world's per-frame sound update and a driver made by the script.
    WriteFile(dir / "Scripts/App.lua",
              "local world = World:Create()\n"
              "local sound = Sound:Load('Sounds/Tone.wav')\n"
              "print('sound ' .. tostring(sound))\n"
              "print('source ' .. tostring(Source:Create()))\n"
              "print('listener ' .. tostring(Listener:Create()))\n"
              "print('driver ' .. tostring(OpenALSoundDriver:Create()))\n"
              "local pivot = Pivot:Create()\n"
              "if sound then pivot:EmitSound(sound) end\n"
              "local frames = 0\n"
              "function App:Start() return true end\n"
              "function App:Loop()\n"
              "  Time:Update() world:Update() frames = frames + 1\n"
              "  if frames == 5 then print('five frames') return false end\n"
              "  return true\n"
              "end\n");
    RunResult run = RunCommand("ALSOFT_DRIVERS=none " + std::string(CORVANTIS_EXE), dir.Path(), 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"sound nil", "source nil", "listener nil", "driver nil", "five frames"})
        EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    // The default driver is asked for once; the script's own Create reports its failure too.
    std::string error = "Failed to initialize sound device.";
    int count = 0;
    for (const std::string& line : run.Lines()) count += line == error;
    EXPECT_EQ(count, 2) << run.output;
    // Loading a sound says why it answers nil.
    EXPECT_TRUE(run.HasLine("Error: There is no sound device to load the sound into.")) << run.output;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
}

}  // namespace

// A game that hears through listener entities: the executable runs a start script that
// makes listeners and ranged sources, moves the listeners and loads a map holding one, and
// tells by the sources' playing times which of them sound.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each source has a range of 10. From (100, 0, 0) the source at (100, 0, 5) is 5 away and sounds,
// while the one at (0, 0, 5) is about 100 away and is cut; from the origin it is the other way
// round. A source that is cut must report a playing time of 0, so each printed line names exactly
// the sources in range.
TEST(ListenerGame, SourcesSoundAroundTheListenerMovedLast) {
    ScratchDir dir{"listenergame"};
    CopyBaseAssets(dir.Path());
    CorvantisTest::WavSpec tone;
    tone.frames = 16000;  // 2 s
    WriteFile(dir / "Sounds/Tone.wav", CorvantisTest::MakeWav(tone));
    SceneFile::Writer map(16);
    // The map's listener stands at (100, 0, 0), so loading it must carry the hearing point back
    // from (0, 0, 1), where the script left its second listener.
    SceneFile::Record ears;
    ears.classid = 7;
    ears.name = "ears";
    ears.position[0] = 100;
    WriteFile(dir / "Maps/Ears.map", map.File({ears}));
    // The whole sequence runs at the script's top level, before the game loop; App:Loop then
    // returns false on its first call and ends the game.
    WriteFile(
        dir / "Scripts/App.lua",
        "local world = World:Create()\n"
        "local sound = Sound:Load('Sounds/Tone.wav')\n"
        "local function source(x, y, z)\n"
        "  local s = Source:Create() s:SetSound(sound) s:SetLoopMode(true) s:SetRange(10)\n"
        "  s:SetPosition(Vec3(x, y, z)) s:Play() return s\n"
        "end\n"
        "local near, far = source(100, 0, 5), source(0, 0, 5)\n"
        "local function heard()\n"
        "  world:Update() Time:Delay(200)\n"
        "  return (near:GetTime() > 0 and ' near' or '') .. (far:GetTime() > 0 and ' far' or '')\n"
        "end\n"
        "local listener = Listener:Create()\n"
        "print('listener ' .. listener:GetClass() .. ' ' .. listener:GetClassName() .. ' '\n"
        "      .. tostring(listener:Copy()))\n"
        "print('heard' .. heard())\n"
        "listener:SetPosition(100, 0, 0)\n"
        "print('first moved, heard' .. heard())\n"
        "local second = Listener:Create()\n"
        "print('second made, heard' .. heard())\n"
        "second:SetPosition(0, 0, 1)\n"
        "print('second moved, heard' .. heard())\n"
        "function Loaded(entity) print('loaded ' .. entity:GetClassName() .. ' ' .. entity:GetKeyValue('name')) end\n"
        "Map:Load('Maps/Ears.map', 'Loaded')\n"
        "print('map loaded, heard' .. heard())\n"
        "print('bad parent ' .. tostring(pcall(Listener.Create, Listener, 5)))\n"
        "function App:Start() return true end\n"
        "function App:Loop() return false end\n");
    RunResult run = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"listener 7 Listener nil", "heard far", "first moved, heard near", "second made, heard near",
          "second moved, heard far", "loaded Listener ears", "map loaded, heard near", "bad parent false"})
        EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    // The bad parent raises its error under pcall, so it must not show up as a script error in the
    // output.
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
}

}  // namespace

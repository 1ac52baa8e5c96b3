// Whole games run by the executable: each case is a small game folder whose start script uses
// several classes together (packages, sounds and sources, hidden windows, streams, math values),
// checked by the lines it prints and its exit code, including what is still alive at exit.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Appends the lowest `bytes` bytes of value, least significant first, the byte order RIFF files
// use. Higher bytes are dropped without notice, so the caller has to pick a width that holds the
// value. The width must not go above 4, because shifting a 32-bit value by 32 or more is
// undefined; the calls below pass 2 or 4.
void PutLE(std::string& out, uint32_t value, int bytes) {
    // For 44100 (0xAC44) in 4 bytes this appends 44 AC 00 00. The mask cuts the shifted value down
    // to one byte before it is narrowed to char.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A tenth of a second of a 16-bit mono square wave at 22050 Hz.
std::string SquareWave() {
    // The samples are built before the header because two header fields depend on their total size
    // in bytes.
    std::string samples;
    // Integer division groups the samples by 20: 0 to 19 give -8000, 20 to 39 give 8000, and so
    // on, so one period is 40 samples, or about 551 Hz. The cast to uint16_t keeps the two's
    // complement bits of the negative level: -8000 becomes 0xE0C0 and is stored as C0 E0. The 2205
    // samples take 4410 bytes and last 2205 / 22050 = 0.1 s, which is the "length 0.10" and "kept
    // 0.10" that the games print.
    for (int i = 0; i < 2205; ++i) PutLE(samples, static_cast<uint16_t>((i / 20) % 2 ? 8000 : -8000), 2);
    std::string wav = "RIFF";
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the format chunk
    // with its header and 8 for the data chunk's header make 36. With 4410 bytes of samples the
    // field holds 4446.
    PutLE(wav, 36 + static_cast<uint32_t>(samples.size()), 4);
    wav += "WAVEfmt ";
    // Size of the format chunk's body, the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16.
    // Adding a field means changing this and the 36 above.
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);      // PCM
    PutLE(wav, 1, 2);      // mono
    PutLE(wav, 22050, 4);  // frequency
    // Follows from the other fields: 22050 samples a second times 2 bytes for each. It must change
    // together with the frequency, the channels or the bits.
    PutLE(wav, 44100, 4);  // bytes per second
    // One channel of 16 bits, so 2 bytes for each sample frame.
    PutLE(wav, 2, 2);      // block size
    PutLE(wav, 16, 2);     // bits
    wav += "data";
    // Length of the samples alone, without this chunk's header. It is 4410, an even number, so the
    // chunk needs no padding byte.
    PutLE(wav, static_cast<uint32_t>(samples.size()), 4);
    return wav + samples;
}

// A game folder with the base files, its start script and data.zip holding a module and a
// sound; the package mounts as the folder "data".
struct PackagedGame {
    ScratchDir dir{"e2e"};
    // Stays false unless the whole packing command succeeds. The constructor cannot stop a test by
    // itself, so the test has to look at this before it calls Run.
    bool packaged = false;
    explicit PackagedGame(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", app);
        // The module counts its own loads in the global Mod: the first load finds no Mod and sets
        // 1, a second would read that 1 and set 2. The "mod loaded 1" line therefore shows that
        // requiring the same file again in another letter case did not run it again. Describe uses
        // %g, which prints whole numbers without decimals, so Vec3(1, 2, 3) * 2 comes out as
        // "2,4,6".
        WriteFile(dir / "stage/Scripts/Mod.lua",
                  "Mod = {loaded = (Mod and Mod.loaded or 0) + 1}\n"
                  "function Mod.Describe(v) return string.format('%g,%g,%g', v.x, v.y, v.z) end\n");
        // Put beside the module under stage, so that the paths inside the archive begin at Scripts
        // and Sounds and the games reach the sound as data/Sounds/Beep.wav.
        WriteFile(dir / "stage/Sounds/Beep.wav", SquareWave());
        // The command starts in stage, writes the archive one level up beside the base files, then
        // steps out and deletes stage. With the loose copies gone, the module and the sound can
        // only come from the package. The parts are chained with &&, so a missing zip or a failed
        // step gives a nonzero exit code and leaves packaged false.
        packaged =
            RunCommand("zip -qr ../data.zip Scripts Sounds && cd .. && rm -r stage", dir / "stage").exitCode == 0;
    }
    RunResult Run(const std::vector<std::string>& args = {}) { return RunEngine(dir.Path(), args, 20); }
};

// One game and what its run must show. CheckRun reads only the name and the expectations; the
// script and the arguments are for the test that starts the game.
struct GameCase {
    const char* name;
    // Becomes Scripts/App.lua. It stays empty where a test writes that file itself, as the two
    // runs of the save test do.
    const char* script;
    // Handed to the executable unchanged. The layout game passes "+width", "640" and reads the
    // property back as w: its size is 320 by 240, and the requested width of 320.7 gives a client
    // width of 320, so the fraction is dropped and not rounded up.
    std::vector<std::string> args;
    // A script error raised in App:Loop still ends with 0, while Debug:Error in the loop, or an
    // App:Start that raises an error or returns false, ends with 1.
    int exitCode;
    // Neither their order nor other lines between them are checked, so a game may print more than
    // is listed here.
    std::vector<std::string> mustPrint;     // whole lines
    std::vector<std::string> mustNotPrint;  // parts of the output
};

// Every check is an EXPECT, so one run reports all its mismatches at once, each with the game's
// name and full output. A run that hung shows up as a timeout and usually as missing lines too.
void CheckRun(const GameCase& c, const RunResult& r) {
    EXPECT_FALSE(r.timedOut) << c.name << "\n" << r.output;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.output;
    for (const std::string& line : c.mustPrint)
        EXPECT_TRUE(r.HasLine(line)) << c.name << ": " << line << "\n" << r.output;
    // Searched as plain, case-sensitive text anywhere in the output, so a short part rules out
    // many messages: "Error:" also matches inside "Lua Error: frame 3".
    for (const std::string& part : c.mustNotPrint)
        EXPECT_EQ(r.output.find(part), std::string::npos) << c.name << ": " << part << "\n" << r.output;
}

// For games that must run without any reported error. A game using this list must not print these
// words in its own lines either, and one that expects an error message needs a shorter list or an
// empty one. It is defined ahead of the table because the rows copy it.
const std::vector<std::string> kClean = {"Error:", "Lua Error", "error in"};

// The games that use several classes together.
const std::vector<GameCase>& SeveralClassesCases() {
    // Built once, at the first call. Some expected values come from the scripts' arithmetic:
    // WriteUChar(300) keeps the low byte, 300 - 256 = 44, and error(..., 0) adds no file position,
    // so the third frame prints exactly "Lua Error: frame 3". In the coroutine game the "+ 1"
    // after the recursive call prevents a tail call, so the stack really overflows. Loop mode
    // matters where the state is read later, since the sound lasts only 0.1 s.
    static const std::vector<GameCase> cases = {
        {"packaged modules and sound, a hidden window pumped for some frames",
         "require('data/Scripts/Mod.lua')\n"
         "require('DATA/scripts/mod.lua')\n"
         "print('mod loaded ' .. Mod.loaded)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "print(string.format('length %.2f', sound:GetLength()))\n"
         "local source = Source:Create()\n"
         "source:SetSound(sound)\n"
         "source:SetLoopMode(true)\n"
         "local pos = Vec3(1, 2, 3) * 2\n"
         "source:SetPosition(pos)\n"
         "print('pos ' .. Mod.Describe(pos))\n"
         "source:Play()\n"
         "print('state ' .. source:GetState())\n"
         "local window = Window:Create('game', 10, 20, 320, 240, Window.Hidden)\n"
         "print('window ' .. window:GetClientWidth() .. 'x' .. window:GetClientHeight())\n"
         "frames = 0\n"
         "function App:Start() return true end\n"
         "function App:Loop()\n"
         "  frames = frames + 1\n"
         "  if window:Closed() or window:KeyHit(Key.Escape) or window:MouseHit(1) then return false end\n"
         "  Time:Update()\n"
         "  return frames < 5\n"
         "end\n",
         {},
         0,
         {"mod loaded 1", "length 0.10", "pos 2,4,6", "state 1", "window 320x240"},
         kClean},
        {"window and looping source alive when the loop ends, values left to the collector",
         "local window = Window:Create('w', 0, 0, 64, 64, Window.Hidden)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local source = Source:Create() source:SetSound(sound) source:SetLoopMode(true) source:Play()\n"
         "sound:Play() sound:Play()\n"
         "left = {Vec3(1, 2, 3), Quat(), Mat4(), AABB(), Event(Event.KeyDown, window, Key.A), Vec2(5, 6)}\n"
         "function App:Loop() print('last frame ' .. source:GetState()) return false end\n",
         {},
         0,
         {"last frame 1"},
         kClean},
        {"sound released while its source plays",
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local source = Source:Create() source:SetSound(sound) source:SetLoopMode(true) source:Play()\n"
         "sound:Release() sound = nil collectgarbage() collectgarbage() System:CollectGarbage()\n"
         "print('still ' .. source:GetState())\n"
         "source:Stop() source:Play()\n"
         "print('again ' .. source:GetState())\n"
         "function App:Loop() return false end\n",
         {},
         0,
         {"still 1", "again 1"},
         kClean},
        {"released objects refuse further calls, their views and event links die",
         "local window = Window:Create('w', 0, 0, 64, 64, Window.Hidden)\n"
         "local event = Event(Event.KeyDown, window, Key.Space)\n"
         "window:Release()\n"
         "print('window ' .. (pcall(function() return window:GetWidth() end) and 'alive' or 'gone'))\n"
         "print('event source ' .. tostring(event.source))\n"
         "local box = AABB(Vec3(-1, -2, -3), Vec3(1, 2, 3))\n"
         "local source = Source:Create()\n"
         "source:SetPosition(box.max)\n"
         "local corner = box.max\n"
         "box = nil collectgarbage() collectgarbage()\n"
         "print('view ' .. (pcall(function() return corner.x end) and 'alive' or 'gone'))\n"
         "source:Release()\n"
         "function App:Loop() return false end\n",
         {},
         0,
         {"window gone", "event source nil", "view gone"},
         {"Lua Error"}},
        {"old sound driver deleted while a new one plays the same sound",
         "local old = OpenALSoundDriver:Create() SoundDriver:SetCurrent(old)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local first = Source:Create() first:SetSound(sound) first:SetLoopMode(true) first:Play()\n"
         "local driver = OpenALSoundDriver:Create()\n"
         "SoundDriver:SetCurrent(driver)\n"
         "local second = Source:Create() second:SetSound(sound) second:Play()\n"
         "old:Release()\n"
         "print('first ' .. (pcall(function() return first:GetState() end) and 'alive' or 'gone'))\n"
         "print('second ' .. second:GetState())\n"
         "function App:Loop() second:Play() return false end\n",
         {},
         0,
         {"first gone", "second 1"},
         {"Lua Error"}},
        {"sound settings out of the device's range neither end the game nor stop the sound",
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local s = Source:Create() s:SetSound(sound) s:SetLoopMode(true) s:SetRange(10) s:Play()\n"
         "s:SetPitch(-1) s:SetVolume(-2) s:SetVolume(0 / 0) s:SetRange(0 / 0)\n"
         "s:SetPosition(Vec3(0 / 0, 1, 2)) s:SetPosition(Vec3(-math.huge, 1, 2))\n"
         "s:SetTime(-5) s:SetTime(1e9) s:SetTime(0 / 0) s:SetTime(0.05)\n"
         "print('playing ' .. s:GetState() .. ' pitch ' .. s:GetPitch())\n"
         "s:SetRange(10) s:SetPosition(Vec3(0 / 0, 0, 0)) s:SetPitch(0 / 0) s:SetVolume(-1)\n"
         "s:Stop() s:Play()\n"
         "print('rebound ' .. s:GetState())\n"
         "function App:Loop() s:SetPitch(1.5) return false end\n",
         {},
         0,
         {"playing 1 pitch 0", "rebound 1"},
         kClean},
        {"an unmanaged sound outlives its driver and is played through the next one",
         "local driver = OpenALSoundDriver:Create() SoundDriver:SetCurrent(driver)\n"
         "local cached = Sound:Load('data/Sounds/Beep.wav')\n"
         "local kept = Sound:Load('data/Sounds/Beep.wav', Asset.Unmanaged)\n"
         "cached:Play() kept:Play()\n"
         "local source = Source:Create() source:SetSound(kept) source:Play()\n"
         "driver:Release()\n"
         "print('cached ' .. (pcall(function() return cached:GetLength() end) and 'alive' or 'gone'))\n"
         "print('source ' .. (pcall(function() return source:GetState() end) and 'alive' or 'gone'))\n"
         "print(string.format('kept %.2f', kept:GetLength()))\n"
         "kept:Play()\n"
         "local next = Source:Create() next:SetSound(kept) next:SetLoopMode(true) next:Play()\n"
         "next:Pause() next:Resume() next:SetTime(0.01)\n"
         "print('copy ' .. tostring(kept:Copy()))\n"
         "local fresh = Sound:Load('data/Sounds/Beep.wav')\n"
         "next:SetSound(fresh) next:Play()\n"
         "print('fresh ' .. next:GetState())\n"
         "function App:Loop() kept:Release() return false end\n",
         {},
         0,
         {"cached gone", "source gone", "kept 0.10", "copy nil", "fresh 1"},
         kClean},
        {"window layout from math values and command-line properties",
         "local w = tonumber((System:GetProperty('width', '100')))\n"
         "local size = Vec2(w * 0.5, w * 0.375)\n"
         "local window = Window:Create(System:GetProperty('title'), 0, 0, 64, 64, Window.Hidden)\n"
         "window:SetLayout(Math:Round(size.x / 4), 8, size.x + 0.7, size.y)\n"
         "print('client ' .. window:GetClientWidth() .. 'x' .. window:GetClientHeight())\n"
         "print('mode ' .. System:GetProperty('mode', 'windowed'))\n"
         "function App:Loop() return window:Closed() end\n",
         {"+width", "640", "+title", "My Game", "-fullscreen"},
         0,
         {"client 320x240", "mode windowed"},
         kClean},
        {"error raised inside the loop after some frames, objects alive",
         "local window = Window:Create('w', 0, 0, 64, 64, Window.Hidden)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local source = Source:Create() source:SetSound(sound) source:Play()\n"
         "n = 0\n"
         "function App:Loop() n = n + 1 window:KeyDown(Key.A) if n == 3 then error('frame ' .. n, 0) end return true "
         "end\n",
         {},
         0,
         {"Lua Error: frame 3", "Error: Script function App:Loop() was not successfully invoked."},
         {}},
        {"engine error inside the loop, objects alive",
         "local window = Window:Create('w', 0, 0, 64, 64, Window.Hidden)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local source = Source:Create() source:SetSound(sound) source:SetLoopMode(true) source:Play()\n"
         "function App:Loop() Debug:Error('Level data missing.') end\n",
         {},
         1,
         {"Level data missing."},
         {"Lua Error"}},
        {"start failing with a table, objects alive",
         "local window = Window:Create('w', 0, 0, 64, 64, Window.Hidden)\n"
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local source = Source:Create() source:SetSound(sound) source:Play()\n"
         "function App:Start() error({}) end\n",
         {},
         1,
         {"Lua Error: {}"},
         {}},
        {"start returning false: exit code 1 and nothing leaked (the sanitizer build reports leaks)",
         "function App:Start() print('not starting') return false end\n",
         {},
         1,
         {"not starting"},
         {"LeakSanitizer"}},
        {"two hidden windows (neither activated), one released mid-game while the other is still pumped",
         "local a = Window:Create('a', 0, 0, 200, 100, Window.Hidden)\n"
         "local b = Window:Create('b', 0, 0, 300, 200, Window.Hidden)\n"
         "print('current ' .. tostring(Window:GetCurrent()))\n"
         "n = 0\n"
         "function App:Loop()\n"
         "  n = n + 1\n"
         "  if n == 2 then b:Release() end\n"
         "  if n == 3 then a:Hide() a:Show() a:Minimize() a:Restore() end\n"
         "  a:FlushKeys() a:FlushMouse() a:KeyDown(Key.Space) a:MouseDown(1)\n"
         "  if a:Closed() then return false end\n"
         "  return n < 6\n"
         "end\n",
         {},
         0,
         {"current nil"},
         kClean},
        {"a coroutine drives the game: sources made between frames, then an error and a stack overflow",
         "local sound = Sound:Load('data/Sounds/Beep.wav')\n"
         "local co = coroutine.create(function()\n"
         "  local w = Window:Create('co', 0, 0, 100, 100, Window.Hidden)\n"
         "  for i = 1, 3 do\n"
         "    local s = Source:Create() s:SetSound(sound) s:SetPosition(Vec3(i, 0, 0)) s:Play()\n"
         "    coroutine.yield(i)\n"
         "  end\n"
         "  error('coroutine done', 0)\n"
         "end)\n"
         "function App:Loop()\n"
         "  local ok, v = coroutine.resume(co)\n"
         "  print('resume ' .. tostring(ok) .. ' ' .. tostring(v))\n"
         "  if not ok then\n"
         "    print('missing ' .. tostring(require('Scripts/Missing.lua')))\n"
         "    local function deeper(n) return deeper(n + 1) + 1 end\n"
         "    deeper(1)\n"
         "  end\n"
         "  return true\n"
         "end\n",
         {},
         0,
         {"resume true 1", "resume true 3", "resume false coroutine done", "missing false",
          "Error: Script function App:Loop() was not successfully invoked."},
         {}},
        {"save written with a stream, read back in another letter case",
         "print('no folder ' .. tostring(FileSystem:WriteFile('Saves/Slot1.sav')))\n"
         "FileSystem:CreateDir('Saves')\n"
         "local out = FileSystem:WriteFile('Saves/Slot1.sav')\n"
         "local at = Vec3(1.5, -2, 8)\n"
         "out:WriteInt(42) out:WriteFloat(at.x) out:WriteFloat(at.y) out:WriteFloat(at.z)\n"
         "out:WriteLine('hero') out:WriteString('abc') out:WriteUChar(300)\n"
         "out:Release()\n"
         "print('size ' .. FileSystem:GetFileSize('saves/SLOT1.sav'))\n"
         "print('type ' .. FileSystem:GetFileType('SAVES'))\n"
         "local save = FileSystem:ReadFile('SAVES/slot1.SAV')\n"
         "local level = save:ReadInt()\n"
         "local back = Vec3(save:ReadFloat(), save:ReadFloat(), save:ReadFloat())\n"
         "print(level .. ' ' .. tostring(back == at) .. ' ' .. save:ReadLine() .. ' ' .. save:ReadString() .. ' '\n"
         "      .. save:ReadUChar() .. ' ' .. tostring(save:EOF()))\n"
         "save:Release()\n"
         "print('copied ' .. tostring(FileSystem:CopyFile('saves/slot1.sav', 'SAVES/Copy.sav')))\n"
         "print('copy size ' .. FileSystem:GetFileSize('Saves/copy.sav'))\n"
         "function App:Loop() return false end\n",
         {},
         0,
         {"no folder nil", "size 27", "type 2", "42 true hero abc 44 true", "copied true", "copy size 27"},
         kClean},
        {"the error handler checked from the start script, the loop and a coroutine",
         "Interpreter:CheckError()\n"
         "local co = coroutine.create(function() Interpreter:CheckError() coroutine.yield('in coroutine') end)\n"
         "print('resumed ' .. select(2, coroutine.resume(co)))\n"
         "local frames = 0\n"
         "function App:Loop()\n"
         "  Interpreter:CheckError()\n"
         "  frames = frames + 1\n"
         "  if frames < 3 then return true end\n"
         "  print('checked ' .. frames)\n"
         "  return false\n"
         "end\n",
         {},
         0,
         {"resumed in coroutine", "checked 3"},
         {"Assert failed.", "Lua Error"}},
    };
    // The table is static, so references to its rows stay valid until the program ends and a test
    // can hold one without copying it.
    return cases;
}

// One test per game (by its index in SeveralClassesCases), each a run of its own.
class GameRunSeveralClasses : public testing::TestWithParam<int> {};

}  // namespace

// Takes one row through its whole course: build the folder, make sure the package exists, run the
// executable, compare the result. The package is required for every row, even for games that load
// nothing from it.
TEST_P(GameRunSeveralClasses, GamesUsingSeveralClassesTogether) {
    // The index needs no bounds check because the range below ends at the table's size.
    const GameCase& c = SeveralClassesCases()[GetParam()];
    // Has to stay in scope until the run has ended, since the executable works in its folder.
    PackagedGame game(c.script);
    CORVANTIS_REQUIRE(game.packaged, "zip is not available");
    CheckRun(c, game.Run(c.args));
}

// The range leaves out its end, so the indices run from 0 to size - 1 and a row added to the table
// gets its test without a change here. The cast gives both bounds the fixture's parameter type,
// int. With the empty prefix the test names end in the bare index, such as "/0", so a row inserted
// in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(, GameRunSeveralClasses, testing::Range(0, int(SeveralClassesCases().size())));

// A stream still open when the game ends: its data reaches the file, and the next run reads it.
TEST(GameRun, SaveLeftOpenAtExitIsReadByTheNextRun) {
    // One folder serves both runs, because the second has to find the file the first one wrote.
    // The game needs no module or sound, so it is built without PackagedGame and does not depend
    // on zip.
    ScratchDir dir("e2e");
    CopyBaseAssets(dir.Path());
    // The global keep holds the written stream, so the collector cannot take it during the game,
    // and the script never releases it: the number has to reach the file while the game shuts
    // down. The file is read as progress.dat and written as Progress.dat, so the second run also
    // depends on the lookup ignoring letter case.
    WriteFile(dir / "Scripts/App.lua",
              "local save = FileSystem:ReadFile('progress.dat')\n"
              "local runs = 0\n"
              "if save then runs = save:ReadInt() end\n"
              "print('runs before ' .. runs)\n"
              "local out = FileSystem:WriteFile('Progress.dat')\n"
              "out:WriteInt(runs + 1)\n"
              "keep = out\n"
              "function App:Loop() return false end\n");
    // With no file yet, ReadFile gives nil, runs stays 0, and 0 + 1 = 1 is written.
    const GameCase first = {"first run", "", {}, 0, {"runs before 0"}, kClean};
    // Reads the 1 left by the first run. Another number, or a Lua error on reading, would mean the
    // open stream's data was lost or incomplete.
    const GameCase second = {"second run", "", {}, 0, {"runs before 1"}, kClean};
    // Must come before the second run and be finished by then, as that run's expected line depends
    // on the file left here.
    CheckRun(first, RunEngine(dir.Path(), {}, 20));
    CheckRun(second, RunEngine(dir.Path(), {}, 20));
}

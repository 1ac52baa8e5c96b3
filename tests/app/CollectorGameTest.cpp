// The Lua collector in games that play for thousands of frames on the fixed clock: entities
// whose scripts read their position, resting bodies whose "Collision" function the engine
// calls with new values at every contact, a finalizable value made at every call, plain tables
// made in App:Loop. The engine holds the collector while its own code works on the script
// state; the heap must still stay within about twice the live heap (plus a little), cycles
// must end and finalizers run during play, not only at exit. A game whose live heap outgrows
// the memory it may use ends through its error path with "not enough memory".
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Plays FRAMES frames of the case, then prints the peak heap after a warm-up, the live heap
// after a full collection, the cycles ended and the finalizers run during play (a marker
// object whose finalizer makes its successor counts the cycles), and the values made.
const char* const game = R"LUA(
local case = (System:GetProperty("case", ""))
local frames = tonumber((System:GetProperty("frames", "1000")))
local count = tonumber((System:GetProperty("count", "100")))
local ffi = package.loaded.ffi or package.preload.ffi()
CYCLES, FINALIZED, MADE = 0, 0, 0
local function Marker() getmetatable(newproxy(true)).__gc = function() CYCLES = CYCLES + 1 Marker() end end
Marker()
function Finalized() FINALIZED = FINALIZED + 1 end

local function Write(path, text)
    local f = io.open(path, "w")
    f:write(text)
    f:close()
end
Write("Scripts/Mover.lua", [[
function Script:UpdateWorld()
    local p = self.entity:GetPosition()
    self.entity:SetPosition(p.x, p.y + 0.001, p.z)
end
]])
Write("Scripts/Crate.lua", [[
Script.hits = 0
function Script:Collision(entity, position, normal, speed)
    if math.abs(speed) > 2 then self.hits = self.hits + 1 end
end
]])
Write("Scripts/Proxies.lua", [[
function Script:UpdateWorld()
    for i = 1, 5 do getmetatable(newproxy(true)).__gc = Finalized end
    MADE = MADE + 5
end
]])
Write("Scripts/Cdata.lua", [[
local ffi = package.loaded.ffi
function Script:UpdateWorld()
    for i = 1, 5 do ffi.gc(ffi.new("char[16]"), Finalized) end
    MADE = MADE + 5
end
]])

local world = World:Create()
local keep = {}
local scripts = {positions = "Scripts/Mover.lua", proxies = "Scripts/Proxies.lua", cdata = "Scripts/Cdata.lua"}
if scripts[case] then
    for i = 1, count do
        keep[i] = Pivot:Create()
        keep[i]:SetScript(scripts[case])
    end
elseif case == "collisions" then
    local floor = Model:Box(100, 1, 100)
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 100, 1, 100))
    floor:SetPosition(0, -0.5, 0)
    for i = 1, count do
        local crate = Model:Box()
        crate:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1))
        crate:SetPosition((i % 10) * 2 - 10, 0.5, math.floor(i / 10) * 2 - 10)
        crate:SetMass(1)
        crate:SetScript("Scripts/Crate.lua")
        keep[i] = crate
    end
end

local frame, peak, cycles, finalized = 0, 0, 0, 0
function App:Start() return true end
function App:Loop()
    frame = frame + 1
    if case == "tables" then
        local list = {}
        for i = 1, 2000 do list[i] = {i, i + 1, x = i} end
        KEPT = list
    end
    Time:Step(1000)
    world:Update()
    if frame == 100 then cycles, finalized = CYCLES, FINALIZED end
    if frame > 100 then peak = math.max(peak, collectgarbage("count")) end
    if frame < frames then return true end
    cycles, finalized = CYCLES - cycles, FINALIZED
    collectgarbage()
    collectgarbage()
    print(string.format("peak %d live %d cycles %d finalized %d made %d", peak, collectgarbage("count"), cycles,
                        finalized, MADE))
    return false
end
)LUA";

struct Pattern {
    const char* name;
    const char* frames;
    const char* count;
};

void PrintTo(const Pattern& p, std::ostream* os) { *os << p.name; }

class CollectorGame : public ::testing::TestWithParam<Pattern> {};

}  // namespace

TEST_P(CollectorGame, TheHeapStaysBoundedAndFinalizersRunDuringPlay) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    const Pattern& p = GetParam();
    ScratchDir dir{"collector-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", game);
    RunResult r = RunEngine(dir.Path(), {"+case", p.name, "+frames", p.frames, "+count", p.count}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.output, m, std::regex(R"(peak (\d+) live (\d+) cycles (\d+) finalized (\d+) made (\d+))")))
        << r.output;
    const long peak = std::stol(m[1]), live = std::stol(m[2]), cycles = std::stol(m[3]);
    const long finalized = std::stol(m[4]), made = std::stol(m[5]);
    RecordProperty("peak_kb", std::to_string(peak));
    RecordProperty("live_kb", std::to_string(live));
    // Within about twice the live heap, plus a little: not growing with the frames played.
    EXPECT_LE(peak, 2 * live + 2048) << r.output;
    // Cycles end during play, and the values made per call are finalized as play goes on.
    EXPECT_GE(cycles, 3) << r.output;
    EXPECT_GE(finalized, made * 9 / 10) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Patterns, CollectorGame,
                         ::testing::Values(Pattern{"positions", "1500", "200"}, Pattern{"collisions", "1500", "100"},
                                           Pattern{"proxies", "600", "200"}, Pattern{"cdata", "600", "200"},
                                           Pattern{"tables", "1500", "0"}),
                         [](const ::testing::TestParamInfo<Pattern>& info) { return std::string(info.param.name); });

TEST(CollectorGameWork, EngineObjectsMadeInALoopGetTheCollectorsWorkOnce) {
    // Engine objects made and released in a script loop, one binding call after another: each
    // is made under a hold, and no script allocation comes between two of them. The
    // collector's work (the cycles ended, times the steps one cycle takes) stays within twice
    // the step LuaJIT takes for each KB allocated during a cycle.
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"collector-work"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"LUA(
CYCLES = 0
local function Marker() getmetatable(newproxy(true)).__gc = function() CYCLES = CYCLES + 1 Marker() end end
Marker()
local function Frame()
    for i = 1, 200 do Pivot:Create():Release() end
end
local frames, frame, steps, allocated, cycles = 600, 0, 0, 0, 0
function App:Start()
    -- The steps of one whole cycle over this heap.
    collectgarbage()
    repeat steps = steps + 1 until collectgarbage("step", 0)
    -- What a frame allocates, with the collector stopped.
    collectgarbage()
    collectgarbage("stop")
    local before = collectgarbage("count")
    for i = 1, 10 do Frame() end
    allocated = (collectgarbage("count") - before) / 10
    collectgarbage("restart")
    collectgarbage()
    return true
end
function App:Loop()
    frame = frame + 1
    Frame()
    if frame == 100 then cycles = CYCLES end
    if frame < frames then return true end
    print(string.format("steps per KB %.2f (%d cycles of %d steps, %.1f KB a frame)",
                        (CYCLES - cycles) * steps / (allocated * (frames - 100)), CYCLES - cycles, steps, allocated))
    return false
end
)LUA");
    RunResult r = RunEngine(dir.Path(), {}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex(R"(steps per KB ([0-9.]+))"))) << r.output;
    EXPECT_LE(std::stod(m[1]), 2.0) << r.output;
}

// AddressSanitizer reserves its shadow memory up front: under it no cap on the process's
// memory lets the game start.
#if !defined(__SANITIZE_ADDRESS__)
TEST(CollectorGameMemory, AGameWhoseLiveHeapOutgrowsItsMemoryEndsThroughItsErrorPath) {
    // Live values (tables, finalizable values, values the engine makes) kept until the heap
    // cannot grow under a cap on the process's memory.
    ScratchDir dir{"collector-oom"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"LUA(
local ffi = package.loaded.ffi or package.preload.ffi()
local keep, n = {}, 0
local pivot = Pivot:Create()
function App:Start() return true end
function App:Loop()
    for i = 1, 5000 do
        n = n + 1
        local kind = n % 4
        if kind == 0 then keep[n] = {n, n, n, n}
        elseif kind == 1 then local x = newproxy(true) getmetatable(x).__gc = function() end keep[n] = x
        elseif kind == 2 then keep[n] = ffi.gc(ffi.new("char[64]"), function() end)
        else keep[n] = pivot:GetPosition() end
    end
    return true
end
)LUA");
    // No graphics (a video driver chosen that cannot start without a display): the cap is
    // the script heap's alone, not shared with a software GL's start-up.
    RunResult r = RunCommand(
        std::string("ulimit -v 300000; exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ") + CORVANTIS_EXE,
        dir.Path(), 120);
    EXPECT_TRUE(r.HasLine("Lua Error: not enough memory")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Script function App:Loop() was not successfully invoked.")) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
}
#endif

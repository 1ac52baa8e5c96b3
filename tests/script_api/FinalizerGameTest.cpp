// Finalizers that raise while the engine works: an entity's "Delete" leaves a finalizer
// (newproxy or ffi.gc) that raises and makes the next one, with the collector set to finish a
// cycle at every step, so that the engine's next allocation in the script state runs it. The
// engine's operation (a release, a clear) finishes as on a plain return, the error ends as a
// "Lua Error: " line, and the game goes on, through the executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const game = R"LUA(
local case = (System:GetProperty("case", ""))
local kind = (System:GetProperty("kind", ""))
local ffi = package.loaded.ffi or package.preload.ffi()

-- A storm of raising finalizers: an object left to the collector whose finalizer raises and
-- leaves the next one, COUNT times, with a collector that finishes a cycle at every step.
LEFT = 0
local function Bomb()
    local function fire()
        LEFT = LEFT - 1
        if LEFT > 0 then
            Bomb()
        else
            collectgarbage("setpause", 200)
            collectgarbage("setstepmul", 200)
        end
        error("finalizer raised")
    end
    if kind == "ffi" then
        ffi.gc(ffi.new("char[1]"), fire)
    else
        getmetatable(newproxy(true)).__gc = fire
    end
end
function Storm(count)
    LEFT = count
    collectgarbage("setpause", 0)
    collectgarbage("setstepmul", 1000000)
    Bomb()
end

local function alive(o) return o ~= nil and pcall(function() return o:GetClassName() end) end

local window = Window:Create("gc", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local parent = Pivot:Create()
local boxes = {}
for i = 1, 4 do
    boxes[i] = Model:Box(i == 1 and parent or nil)
    boxes[i]:SetScript("Scripts/Box.lua")
end

OPERATIONS = {
    ["release"] = function() boxes[1]:Release() end,
    ["release parent"] = function() parent:Release() end,
    ["clear"] = function() world:Clear() end,
    ["force clear"] = function() world:Clear(true) end,
}
local ok = pcall(OPERATIONS[case])
LEFT = 0
collectgarbage("setpause", 200)
collectgarbage("setstepmul", 200)
pcall(collectgarbage)
pcall(collectgarbage)
local left = 0
for i = 1, 4 do if alive(boxes[i]) then left = left + 1 end end
print(case .. ": " .. left .. " boxes left")
-- The engine goes on.
local other = Model:Box()
for n = 1, 3 do
    Time:Step(60)
    if World:GetCurrent() then World:GetCurrent():Update() World:GetCurrent():Render() end
end
context:Sync(false)
print("game goes on")
)LUA";

const char* const boxScript = R"LUA(
function Script:Delete()
    if not STORMED then
        STORMED = true
        Storm(20)
    end
    self.gone = {}
end
)LUA";

}  // namespace

TEST(FinalizerGame, AFinalizerRaisingDuringAReleaseOrAClearEndsAsALuaErrorLine) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"finalizer-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string("function App:Start()\n") + "return true end\n" +
                                           "function App:Loop() return false end\n" + game);
    WriteFile(dir / "Scripts/Box.lua", boxScript);
    // The operation, and how many of the four boxes it leaves.
    const struct {
        const char* operation;
        int left;
    } cases[] = {{"release", 3}, {"release parent", 3}, {"clear", 0}, {"force clear", 0}};
    for (const char* kind : {"newproxy", "ffi"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind) + ", " + c.operation);
            RunResult r = RunEngine(dir.Path(), {"+case", c.operation, "+kind", kind});
            EXPECT_TRUE(r.HasLine(std::string(c.operation) + ": " + std::to_string(c.left) + " boxes left"))
                << r.output;
            EXPECT_TRUE(r.HasLine("game goes on")) << r.output;
            EXPECT_NE(r.output.find("Lua Error: "), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("finalizer raised"), std::string::npos) << r.output;
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("runtime error:"), std::string::npos) << r.output;
        }
}

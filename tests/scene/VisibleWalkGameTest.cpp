// A visible walk over one long octree list (forty boxes at one place, each with a surface of
// its own) whose script functions release, move, re-parent or grow the members the walk has
// not reached yet, or clear the world, through the executable: every frame finishes and the
// game goes on.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

// One test per case (what the function does), each a game run of its own.
class VisibleWalkGame : public testing::TestWithParam<const char*> {};

TEST_P(VisibleWalkGame, AFunctionChangingTheMembersAheadLetsTheWalkFinish) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    const char* what = GetParam();
    ScratchDir dir{"visiblewalk"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Act.lua", R"(
function Script:Draw() Act(self.entity) end
function Script:Delete()
    if what == "deletewalk" then world:ForEachVisibleEntityDo(camera, "Nothing") end
end
)");
    WriteFile(dir / "Scripts/App.lua", std::string("what = '") + what + "'\n" + R"(
local window = Window:Create("walk", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
camera = Camera:Create()
boxes = {}
for i = 1, 40 do
    local box = Model:Box()
    box:SetPosition(0, 0, 4)
    if not what:find("^walk") then box:SetScript("Scripts/Act.lua") end
    boxes[i] = box
end
function Nothing() end
local function Others(entity, each)
    for i, box in pairs(boxes) do
        if box ~= entity then each(i, box) end
    end
end
function Act(entity)
    if what == "releasenext" then
        -- Each drawn box releases the three after it in the table.
        local n = 0
        for i, box in pairs(boxes) do
            if box ~= entity and n < 3 then boxes[i] = nil box:Release() n = n + 1 end
        end
        return
    end
    if acted then return end
    acted = true
    print("acted " .. what)
    if what == "release" or what == "deletewalk" or what == "walkrelease" then
        Others(entity, function(i, box) boxes[i] = nil box:Release() end)
    elseif what == "range" or what == "walkrange" then
        Others(entity, function(i, box) box:SetViewRange(i % 4) end)
    elseif what == "parent" then
        local p = Pivot:Create()
        p:SetPosition(0, 0, 40)
        Others(entity, function(i, box) box:SetParent(i % 2 == 0 and p or entity, true) end)
    elseif what == "surfaces" then
        Others(entity, function(i, box) for n = 1, 9 do box:AddSurface() end end)
    elseif what == "clear" then
        world:Clear(true)
    elseif what == "world" or what == "walkworld" then
        local w = world
        world = nil
        w:Release()
    end
end
function Visit(camera, entity) Act(entity) end
for frame = 1, 3 do
    acted = false
    if what:find("^walk") and world then world:ForEachVisibleEntityDo(camera, "Visit") end
    if world then world:Render() end
end
print("rendered")
function App:Loop() return false end
)");
    RunResult result = RunEngine(dir.Path(), {}, 120);
    EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.output;
    EXPECT_TRUE(result.HasLine("rendered")) << what << "\n" << result.output;
    if (std::string(what) != "releasenext") {
        EXPECT_TRUE(result.HasLine(std::string("acted ") + what)) << what << "\n" << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(, VisibleWalkGame,
                         testing::Values("release", "releasenext", "range", "parent", "surfaces", "clear", "deletewalk",
                                         "walkrelease", "walkrange", "world", "walkworld"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Navigation as a game uses it: the corvantis executable on a game folder whose script
// marks a floor and its child for navigation, steps its world (each physics step runs the
// crowd and the tile scheduler, whose builds run on worker threads) and turns it off again.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

TEST(NavigationGame, NavigationModesFromScriptsDriveTileBuilds)
{
    ScratchDir dir{"navgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 32, 1, 32)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(16, -0.5, 16)
    local child = Pivot:Create(floor)
    local box = Shape:Box(0, 0, 0, 0, 0, 0, 2, 2, 2)
    child:SetShape(box)
    box:Release()
    child:SetPosition(20, 1, 20, true)
    floor:SetNavigationMode(true)
    print("floor " .. tostring(floor:GetNavigationMode()) .. " child " .. tostring(child:GetNavigationMode()))
    floor:SetNavigationMode(true, true)
    print("recursive child " .. tostring(child:GetNavigationMode()))
    self.floor = floor
    self.frames = 0
    return true
end
function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames == 60 then self.floor:SetNavigationMode(false, true) end
    if self.frames < 120 then return true end
    print("off " .. tostring(self.floor:GetNavigationMode()) .. " after " .. self.frames .. " frames")
    self.world:Release()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_TRUE(r.HasLine("floor true child false")) << r.output;
    EXPECT_TRUE(r.HasLine("recursive child true")) << r.output;
    EXPECT_TRUE(r.HasLine("off false after 120 frames")) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    // A committed tile drew its polygons: its debugger loaded the navigation material.
    EXPECT_NE(r.output.find("Materials/Common/NavMesh.mat"), std::string::npos) << r.output;
}

}  // namespace

// Navigation as a game uses it: the corvantis executable on a game folder whose script
// marks a floor and its child for navigation, steps its world (each physics step runs the
// crowd and the tile scheduler, whose builds run on worker threads) and turns it off again.
#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

TEST(NavigationGame, NavigationModesFromScriptsDriveTileBuilds) {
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

// A world destroyed while its tiles build; wrong navigation calls as script errors; a
// character that waits for its floor's tile and walks across it.
TEST(NavigationGame, ACharacterWaitsForTheTileAndWalksAcross) {
    ScratchDir dir{"navgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
local function Slab(x, z, side)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, side, 1, side)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, -0.5, z)
    e:SetNavigationMode(true)
    return e
end

function App:Start()
    local doomed = World:Create()
    Slab(0, 0, 100)
    for i = 1, 3 do
        Time:Step(60)
        doomed:Update()
    end
    doomed:Release()
    print("doomed world gone")

    self.world = World:Create()
    self.floor = Slab(16, 16, 28)
    self.walker = Pivot:Create()
    self.walker:SetMass(1)
    self.walker:SetPosition(12, 0, 12)
    self.walker:SetPhysicsMode(Entity.CharacterPhysics)
    local floor, walker = self.floor, self.walker
    local wrong = {
        function() floor:SetNavigationMode() end,
        function() floor.SetNavigationMode(nil, true) end,
        function() floor:SetNavigationMode({}) end,
        function() floor.GetNavigationMode(5) end,
        function() walker:GoToPoint(nil) end,
        function() walker:GoToPoint("here", 0, 0) end,
    }
    local raised = 0
    for _, f in ipairs(wrong) do
        local ok, err = pcall(f)
        if not ok and type(err) == "string" then raised = raised + 1 end
    end
    print("wrong calls raised " .. raised .. " of " .. #wrong)
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frames = self.frames + 1
    if not self.going then
        self.going = self.walker:GoToPoint(20, 0, 20, 8, 16)
        if self.going then print("path found " .. tostring(self.frames > 1)) end
    else
        local p = self.walker:GetPosition(true)
        if not self.arrived and math.abs(p.x - 20) < 0.5 and math.abs(p.z - 20) < 0.5 then
            self.arrived = true
            print("arrived")
            self.floor:SetNavigationMode(false)
            self.offframe = self.frames
        end
        -- The floor's nine tiles empty one per step.
        if self.offframe and self.frames == self.offframe + 12 then
            print("after off " .. tostring(self.walker:GoToPoint(10, 0, 10)))
            self.world:Release()
            return false
        end
    end
    if self.frames > 900 then
        print("gave up")
        return false
    end
    return true
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("doomed world gone")) << r.output;
    EXPECT_TRUE(r.HasLine("wrong calls raised 6 of 6")) << r.output;
    EXPECT_TRUE(r.HasLine("path found true")) << r.output;
    EXPECT_TRUE(r.HasLine("arrived")) << r.output;
    EXPECT_TRUE(r.HasLine("after off false")) << r.output;
}

// A walk accepted while the tile under the character is not built: the target's slab is
// marked at the start, the character's own slab only in the frame whose GoToPoint answered
// true, so its tile is queued after the walk was accepted whatever the worker threads do.
// The frames run on the fixed clock until the character arrives (or for 10 seconds, far
// above the walk's 1), so a slow build only costs frames.
TEST(NavigationGame, AWalkAcceptedBeforeTheTileUnderTheCharacterIsBuiltHappensOnceItIs) {
    ScratchDir dir{"navgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
local function Slab(x, navigation)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 14, 1, 28)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, -0.5, 16)
    e:SetNavigationMode(navigation)
    return e
end

function App:Start()
    self.world = World:Create()
    Slab(7, true)                   -- x in [0, 14]
    self.ground = Slab(-7, false)   -- x in [-14, 0], the next tile west
    self.walker = Pivot:Create()
    self.walker:SetMass(1)
    self.walker:SetPosition(-4, 0, 16)
    self.walker:SetPhysicsMode(Entity.CharacterPhysics)
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.frames = self.frames + 1
    if not self.sent and self.walker:GoToPoint(4, 0, 16, 8, 16) then
        self.sent = self.frames
        self.ground:SetNavigationMode(true)
        print("accepted")
    end
    self.world:Update()
    local p = self.walker:GetPosition(true)
    local arrived = math.abs(p.x - 4) < 0.5 and math.abs(p.z - 16) < 0.5
    if arrived or self.frames == 600 then
        print((arrived and "arrived" or "stayed") .. string.format(" at %.2f %.2f %.2f", p.x, p.y, p.z))
        self.world:Release()
        return false
    end
    return true
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("accepted")) << r.output;
    EXPECT_NE(r.output.find("arrived at "), std::string::npos) << r.output;
}

}  // namespace

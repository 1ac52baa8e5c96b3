// Whole games that use the scene through the executable: a world with parented pivots,
// updated and rendered, with and without a display; a fatal parenting error ends the run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct SceneGame {
    ScratchDir dir{"scene-e2e"};
    explicit SceneGame(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", app);
    }
};

const char* const pivotsApp = R"(
function CountRoot(entity, extra) roots = roots + 1 end

function CountRoots(world)
    roots = 0
    world:ForEachEntityInAABBDo(AABB(-1000, -1000, -1000, 1000, 1000, 1000), "CountRoot")
    return roots
end

function App:Start()
    self.world = World:Create()
    self.parent = Pivot:Create()
    self.parent:SetPosition(10, 0, 0)
    self.child = Pivot:Create(self.parent)
    self.child:SetPosition(1, 2, 3)
    self.frames = 0
    return true
end

function App:Loop()
    self.world:Update()
    self.world:Render()
    self.frames = self.frames + 1
    if self.frames < 3 then return true end
    local p = self.child:GetPosition(true)
    print(string.format("child at %g,%g,%g", p.x, p.y, p.z))
    print("roots " .. CountRoots(self.world))
    print("children " .. self.parent:CountChildren())
    self.parent:Release()
    print("after release " .. CountRoots(self.world))
    self.world:Release()
    print("current " .. tostring(World:GetCurrent()))
    return false
end
)";

void ExpectPivotsRun(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("child at 11,2,3")) << r.output;
    EXPECT_TRUE(r.HasLine("roots 1")) << r.output;
    EXPECT_TRUE(r.HasLine("children 1")) << r.output;
    EXPECT_TRUE(r.HasLine("after release 0")) << r.output;
    EXPECT_TRUE(r.HasLine("current nil")) << r.output;
}

}  // namespace

TEST(SceneGame, ParentedPivotsUpdateAndRender) {
    SceneGame game(pivotsApp);
    ExpectPivotsRun(RunEngine(game.dir.Path(), {}, 30));
}

TEST(SceneGame, ParentedPivotsWithoutADisplay) {
    SceneGame game(pivotsApp);
    ExpectPivotsRun(RunCommand("env -u DISPLAY " + std::string(CORVANTIS_EXE), game.dir.Path(), 30));
}

TEST(SceneGame, ParentingAnEntityToItselfEndsTheGame) {
    SceneGame game(R"(
function App:Start()
    World:Create()
    local p = Pivot:Create()
    p:SetParent(p)
    print("not reached")
    return true
end
)");
    RunResult r = RunEngine(game.dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("Cannot parent an entity to itself."), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasLine("not reached"));
}

// A sphere-pick entity's own box is the pick sphere's: from -r to r, size 2r, radius r.
TEST(SceneGame, ASpherePickEntitysLocalBoxHasThePickRadius) {
    SceneGame game(R"(
function App:Start()
    World:Create()
    local p = Pivot:Create()
    p:SetPickMode(Entity.SpherePick)
    p:SetPickRadius(2)
    local b = p:GetAABB(Entity.LocalAABB)
    print(string.format("local box %g %g %g %g", b.min.x, b.max.y, b.size.z, b.radius))
    return false
end
)");
    RunResult r = RunEngine(game.dir.Path(), {}, 30);
    EXPECT_TRUE(r.HasLine("local box -2 2 4 2")) << r.output;
}

TEST(SceneGame, ACopiedCharacterWalksAloneAndLeavesCharacterModeWithItsOwnShape) {
    // Characters standing on a 4 x 1 x 4 box shape of their own: a copy walks on after its
    // source is gone, and leaving character mode gives the copy its box back, as it does the
    // character it was not copied from: a ball dropped beside the centre rests on the box.
    ScratchDir dir{"scene-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
local world = World:Create()
local floor = Pivot:Create()
local shape = Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40)
floor:SetShape(shape)
shape:Release()
floor:SetPosition(0, -0.5, 0)
local function character()
    local e = Pivot:Create()
    local own = Shape:Box(0, 0, 0, 0, 0, 0, 4, 1, 4)
    e:SetShape(own)
    own:Release()
    e:SetMass(1)
    e:SetPhysicsMode(Entity.CharacterPhysics)
    return e
end
local source = character()
local copy = source:Copy()
copy:SetPosition(10, 0, 0)
source:Release()
for i = 1, 60 do Time:Step(60) copy:SetInput(0, 2) world:Update() end
local p = copy:GetPosition(true)
print(string.format("copy walked to %.1f %.1f", p.x, p.z))
local balls = {}
for name, e in pairs({plain = character(), copy = copy}) do
    e:SetPhysicsMode(0)
    local q = e:GetPosition(true)
    local ball = Pivot:Create()
    local sphere = Shape:Sphere()
    ball:SetShape(sphere)
    sphere:Release()
    ball:SetMass(1)
    ball:SetPosition(q.x + 1.5, 3, q.z)
    balls[name] = ball
end
for i = 1, 120 do Time:Step(60) world:Update() end
for _, name in ipairs({"plain", "copy"}) do
    print(string.format("ball on %s at %.1f", name, balls[name]:GetPosition(true).y))
end
function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"copy walked to 10.0 0.9", "ball on plain at 1.0", "ball on copy at 1.0"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

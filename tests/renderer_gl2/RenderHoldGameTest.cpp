// Renders whose script functions release what the render draws into, and runs that reach
// the nesting limit inside engine frames, through the executable: the render finishes with
// what it holds, no frame is left half done, and the game goes on drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// After the case's own part, renders a new camera clearing green into a new window's
// buffer and prints the first pixel read back.
const char* const goOn = R"(
local again = Window:Create("again", 0, 0, 16, 16, Window.Hidden)
local againcontext = Context:Create(again)
local target = Buffer:Create(8, 8, 1, 1)
target:Enable()
Camera:Create():SetClearColor(0, 1, 0)
world:Render()
print("pixel " .. table.concat({string.byte(target:GetColorTexture(0):GetPixels(), 1, 3)}, " "))
function App:Loop() return false end
)";

}  // namespace

TEST(RenderHoldGame, ADrawFunctionReleasingTheTargetLetsTheRenderFinish) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    for (const char* what : {"window", "context", "buffer"}) {
        ScratchDir dir{"renderhold"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    local object = objects[releasing]
    if object then
        objects[releasing] = nil
        object:Release()
        print("released " .. releasing)
    end
end
)");
        WriteFile(dir / "Scripts/App.lua", std::string("releasing = '") + what + "'\n" + R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
local camera = Camera:Create()
local box = Model:Box()
box:SetPosition(0, 0, 3)
box:SetScript("Scripts/Drop.lua")
objects = {window = window, context = context}
if releasing == "buffer" then
    objects.buffer = Buffer:Create(32, 32, 1, 1)
    objects.buffer:Enable()
end
world:Render()
print("rendered")
camera:Release()
)" + goOn);
        RunResult result = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(result.exitCode, 0) << what << "\n" << result.output;
        for (const std::string& line :
             {std::string("released ") + what, std::string("rendered"), std::string("pixel 0 255 0")})
            EXPECT_TRUE(result.HasLine(line)) << what << ": " << line << "\n" << result.output;
    }
}

TEST(RenderHoldGame, TheNestingLimitReachedInsideAnEngineFrameLeavesTheWorldWhole) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // Scripts dive through the engine level by level; each level renders or updates the
    // world, whose entity functions run one level deeper, until the limit refuses them.
    for (const char* call : {"Render", "Update"}) {
        ScratchDir dir{"renderhold"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Box.lua", R"(
function Script:Draw() end
function Script:UpdateWorld() end
function Script:Delete() print("delete box") end
)");
        WriteFile(dir / "Scripts/App.lua", std::string("call = '") + call + "'\n" + R"lua(
local window = Window:Create("nest", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
Camera:Create()
local box = Model:Box()
box:SetPosition(0, 0, 3)
box:SetScript("Scripts/Box.lua")
function Dive(depth)
    deepest = depth
    world[call](world)
    Interpreter:ExecuteString("Dive(" .. (depth + 1) .. ")")
end
Dive(1)
print("deepest " .. deepest)
world:Clear()
print("cleared")
)lua" + goOn);
        RunResult result = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(result.exitCode, 0) << call << "\n" << result.output;
        EXPECT_NE(result.output.find("Lua Error: Scripts nested more than 100 levels deep."), std::string::npos)
            << call << "\n"
            << result.output;
        for (const char* line : {"deepest 100", "delete box", "cleared", "pixel 0 255 0"})
            EXPECT_TRUE(result.HasLine(line)) << call << ": " << line << "\n" << result.output;
        // The Clear ran when asked, not at some later end of a render.
        EXPECT_LT(result.output.find("delete box"), result.output.find("cleared")) << call << "\n" << result.output;
    }
}

TEST(RenderHoldGame, ADrawFunctionReleasingDrawnEntitiesLetsTheRenderFinish) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // Boxes nobody else holds, each with its own surface, sharing one, or waiting in the
    // camera's sorted queue; a pivot under the last one releases them all from its "Draw",
    // after its parent is in the camera's batches: the frame still shows them, the next one
    // does not. Sprites are children of a pivot, and their releasing sibling is walked first.
    for (const char* kind : {"own", "instance", "sorted", "sprites"}) {
        ScratchDir dir{"renderhold"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    for _, box in ipairs(victims) do box:Release() end
    if #victims > 0 then print("released " .. #victims) end
    victims = {}
end
)");
        WriteFile(dir / "Scripts/Hold.lua", "function Script:Draw() end\n");
        WriteFile(dir / "Scripts/App.lua", std::string("kind = '") + kind + "'\n" + R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
local target = Buffer:Create(16, 16, 1, 1)
target:Enable()
world = World:Create()
local camera = Camera:Create()
camera:SetClearColor(0, 0, 1)
local base = Model:Box()
base:Hide()
if kind == "sorted" then
    local material = Material:Create()
    material:SetSortMode(true)
    base:SetMaterial(material)
    material:Release()
end
victims = {}
local holder = Pivot:Create()
holder:SetScript("Scripts/Hold.lua")
for i = 1, 8 do
    local box
    if kind == "sprites" then box = Sprite:Create(holder)
    else box = kind == "own" and Model:Box() or base:Instance() end
    box:Show()
    box:SetPosition(0, 0, 3)
    victims[i] = box
end
local dropper = Pivot:Create(kind == "sprites" and holder or victims[8])
dropper:SetPosition(0, 0, 3, true)
dropper:SetScript("Scripts/Drop.lua")
local function pixel()
    world:Render()
    local centre = (8 * 16 + 8) * 4
    return table.concat({string.byte(target:GetColorTexture(0):GetPixels(), centre + 1, centre + 3)}, " ")
end
print("first " .. pixel())
print("second " .. pixel())
function App:Loop() return false end
)");
        RunResult result = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(result.exitCode, 0) << kind << "\n" << result.output;
        for (const char* line : {"released 8", "second 0 0 255"})
            EXPECT_TRUE(result.HasLine(line)) << kind << ": " << line << "\n" << result.output;
        EXPECT_FALSE(result.HasLine("first 0 0 255")) << kind << "\n" << result.output;
    }
}

TEST(RenderHoldGame, ADrawFunctionReleasingAHiddenShadowCasterLetsTheRenderFinish) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // A hidden caster is not drawn, but its shadow camera is and queues it for the shadow
    // render; a pivot drawn later releases the caster, which nobody else holds.
    ScratchDir dir{"renderhold"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    if caster then caster:Release() caster = nil print("released caster") end
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
local camera = Camera:Create()
caster = Model:Box()
caster:SetPosition(0, 0, 3)
caster:SetShadowMode(2)
caster:Hide()
local dropper = Pivot:Create()
dropper:SetPosition(0, 0, 3)
dropper:SetScript("Scripts/Drop.lua")
world:Render()
world:Render()
print("rendered")
camera:Release()
)" + std::string(goOn));
    RunResult result = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* line : {"released caster", "rendered", "pixel 0 255 0"})
        EXPECT_TRUE(result.HasLine(line)) << line << "\n" << result.output;
}

TEST(RenderHoldGame, WhatTheBatchesDrawLivesUntilTheRenderEndsWhicheverWorldItBelongsTo) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // A box drawn as the child of a rendered pivot though it belongs to no World or to another
    // one, a body's shape and a character's cylinder in the physics debug view: a pivot under
    // the box, drawn after it, releases the box or takes its shape away from its "Draw". Or
    // it releases the other World the box belongs to, or clears that World with force: the
    // box goes when the render ends.
    for (const char* kind : {"no world", "other world", "shape", "cylinder", "world released", "world cleared"}) {
        ScratchDir dir{"renderhold"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    if not victim then return end
    if kind == "shape" then victim:SetShape(nil)
    elseif kind == "cylinder" then victim:SetPhysicsMode(Entity.RigidBodyPhysics)
    elseif kind == "world released" then other:Release() other = nil
    elseif kind == "world cleared" then other:Clear(true)
    else victim:Release() end
    victim = nil
    print("dropped")
end
)");
        WriteFile(dir / "Scripts/Hold.lua", "function Script:Draw() end\n");
        WriteFile(dir / "Scripts/Victim.lua", "function Script:Delete() print('victim deleted') end\n");
        WriteFile(dir / "Scripts/App.lua", std::string("kind = '") + kind + "'\n" + R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
local target = Buffer:Create(16, 16, 1, 1)
target:Enable()
world = World:Create()
local camera = Camera:Create()
camera:SetClearColor(0, 0, 1)
camera:SetDebugPhysicsMode(true)
local holder = Pivot:Create()
holder:SetScript("Scripts/Hold.lua")
if kind == "no world" then World:SetCurrent(nil)
elseif kind ~= "shape" and kind ~= "cylinder" then other = World:Create() end
victim = Model:Box()
World:SetCurrent(world)
victim:SetParent(holder)
victim:SetPosition(0, 0, 3)
if kind == "shape" or kind == "cylinder" then
    local shape = Shape:Box()
    victim:SetShape(shape)
    shape:Release()
    if kind == "cylinder" then victim:SetPhysicsMode(Entity.CharacterPhysics) end
end
local dropper = Pivot:Create(victim)
dropper:SetPosition(0, 0, 3, true)
dropper:SetScript("Scripts/Drop.lua")
if kind:find("world ") == 1 then victim:SetScript("Scripts/Victim.lua") end
world:Render()
print("first render")
world:Render()
print("rendered")
camera:Release()
)" + std::string(goOn));
        RunResult result = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(result.exitCode, 0) << kind << "\n" << result.output;
        for (const char* line : {"dropped", "rendered", "pixel 0 255 0"})
            EXPECT_TRUE(result.HasLine(line)) << kind << ": " << line << "\n" << result.output;
        if (std::string(kind).find("world ") == 0) {
            // The World's destruction or forced Clear waits for the render's holds on the
            // box, then deletes it.
            size_t deleted = result.output.find("victim deleted");
            EXPECT_LT(result.output.find("dropped"), deleted) << kind << "\n" << result.output;
            EXPECT_LT(deleted, result.output.find("first render")) << kind << "\n" << result.output;
        }
    }
}

TEST(RenderHoldGame, LettingGoOfTheHoldsNeverTouchesWhatAnEarlierReleaseFreed) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // A pivot drawn last, under a drawn child of a drawn parent, releases the parent and the
    // child: the parent's destruction frees the child with it. Or it releases itself too, and
    // its "Delete", run when the render lets go of it first, clears the World with force,
    // which deletes every other drawn entity at once.
    for (const char* kind : {"parent and child", "forced clear"}) {
        ScratchDir dir{"renderhold"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    if not parent then return end
    child:Release()
    parent:Release()
    if kind == "forced clear" then dropper:Release() end
    parent, child, dropper = nil, nil, nil
    print("released")
end
function Script:Delete()
    if kind == "forced clear" then world:Clear(true) print("cleared") end
end
)");
        WriteFile(dir / "Scripts/App.lua", std::string("kind = '") + kind + "'\n" + R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
local target = Buffer:Create(16, 16, 1, 1)
target:Enable()
world = World:Create()
Camera:Create()
parent = Model:Box()
parent:SetPosition(0, 0, 3)
child = Model:Box(parent)
for i = 1, 4 do Model:Box(child) end
dropper = Pivot:Create(child)
dropper:SetPosition(0, 0, 3, true)
dropper:SetScript("Scripts/Drop.lua")
world:Render()
print("rendered")
world:Clear(true)
)" + std::string(goOn));
        RunResult result = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(result.exitCode, 0) << kind << "\n" << result.output;
        for (const char* line : {"released", "rendered", "pixel 0 255 0"})
            EXPECT_TRUE(result.HasLine(line)) << kind << ": " << line << "\n" << result.output;
        if (std::string(kind) == "forced clear") {
            EXPECT_LT(result.output.find("cleared"), result.output.find("rendered")) << result.output;
        }
    }
}

TEST(RenderHoldGame, AShadowCamerasRenderFunctionTurningTheShadowOffLetsTheRenderFinish) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // The caster's shadow camera is an entity of the World: a script gives it a "Render"
    // function, run inside the shadow pass, which turns the caster's shadow off (its buffers go).
    ScratchDir dir{"renderhold"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Shadow.lua", R"(
function Script:Render()
    if caster then caster:SetShadowMode(0) caster = nil print("shadow off") end
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
local window = Window:Create("hold", 0, 0, 32, 32, Window.Hidden)
local context = Context:Create(window)
world = World:Create()
local camera = Camera:Create()
caster = Model:Box()
caster:SetPosition(0, 0, 3)
caster:SetShadowMode(2)
function Find(entity)
    if entity:GetClassName() == "Camera" and entity ~= camera then entity:SetScript("Scripts/Shadow.lua") end
end
world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Find")
world:Render()
world:Render()
print("rendered")
camera:Release()
)" + std::string(goOn));
    RunResult result = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const char* line : {"shadow off", "rendered", "pixel 0 255 0"})
        EXPECT_TRUE(result.HasLine(line)) << line << "\n" << result.output;
}

TEST(RenderHoldGame, ManyEntitiesDroppedByADrawFunctionCostWhatReleasingThemAfterTheRenderCosts) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // A group of 20,000 drawn empty models, seen only by the camera that renders last, after
    // 200 cameras have held 2,500 other models each (500,000 holds). The group's last child
    // releases the group from its "Draw": its models die when the render lets go of them,
    // while the other holds are still kept. Or the game releases the group after the render.
    // Each way is timed in process CPU time, best of three alternated rounds: dying inside
    // the render must cost about what it costs after it, not a search of every hold at each
    // death (that was some 35 times as much).
    ScratchDir dir{"renderhold"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Drop.lua", R"(
function Script:Draw()
    if dropping then dropping = false drops = drops + 1 group:Release() end
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
local window = Window:Create("hold", 0, 0, 16, 16, Window.Hidden)
local context = Context:Create(window)
local target = Buffer:Create(4, 4, 1, 1)
target:Enable()
world = World:Create()
-- The newest camera renders first: the group's camera, made first, renders last.
Camera:Create():SetRotation(0, 180, 0)
world:Render()
for i = 1, 200 do Camera:Create() end
local held = Pivot:Create()
for i = 1, 2500 do Model:Create(held) end
held:SetPosition(0, 0, 3)
drops, gone = 0, 0
local function round(during)
    group = Pivot:Create()
    for i = 1, 20000 do Model:Create(group) end
    Pivot:Create(group):SetScript("Scripts/Drop.lua")
    group:SetPosition(0, 0, -3)
    dropping = during
    collectgarbage()
    local start = os.clock()
    world:Render()
    if not during then group:Release() end
    local took = os.clock() - start
    if not pcall(group.GetClassName, group) then gone = gone + 1 end
    return took
end
local during, after = math.huge, math.huge
for i = 1, 3 do
    during = math.min(during, round(true))
    after = math.min(after, round(false))
end
print("drops " .. drops .. " gone " .. gone)
print(string.format("during %.1f after %.1f", during * 1000, after * 1000))
function App:Loop() return false end
)");
    RunResult result = RunEngine(dir.Path(), {}, 120);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.HasLine("drops 3 gone 6")) << result.output;
    double during = -1, after = -1;
    for (const std::string& line : result.Lines()) std::sscanf(line.c_str(), "during %lf after %lf", &during, &after);
    ASSERT_GT(after, 0) << result.output;
    EXPECT_LE(during, 3 * after + 10) << "ms inside the render against ms after it\n" << result.output;
    std::printf("dropped inside the render %.1f ms, after it %.1f ms\n", during, after);
}

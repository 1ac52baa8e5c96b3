// What a game makes and lets go of must go: the live engine objects, counted by class through
// the test instrument CountObjects (CORVANTIS_COUNT_OBJECTS), come back to where they started
// after cycles of what games do. The sample level of examples/ is loaded, cleared softly,
// loaded, cleared by force, loaded again, its World released and made again; a script makes
// bodies with shapes (each released after SetShape, as games do), a copy of one, a character,
// a child with a shape, a pick-up that releases itself on contact, a polygon pick, joints, an
// emitter, a listener, a spot light, sounds played from an entity and from a source of their
// own, a material, a model with bones, a font and a camera post effect, steps and draws the
// world, and releases it all. Such objects stay reachable until the process ends, so the
// sanitizers cannot see them.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/ModelFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const CensusGame = R"LUA(
dofile("Scripts/Generate.lua")
dofile("Scripts/Layout.lua")

local CYCLES = tonumber((System:GetProperty("cycles", "50")))
local LEVELS = tonumber((System:GetProperty("levels", "2")))

-- Value objects (vectors, boxes) are the collector's: they go with a full collection.
local function Counts()
	collectgarbage("collect")
	collectgarbage("collect")
	return CountObjects()
end

-- One line for each class whose count differs.
local function Compare(what, before, after)
	local names, seen = {}, {}
	for name in pairs(before) do names[#names + 1], seen[name] = name, true end
	for name in pairs(after) do if not seen[name] then names[#names + 1] = name end end
	table.sort(names)
	local same = true
	for _, name in ipairs(names) do
		if (before[name] or 0) ~= (after[name] or 0) then
			print(string.format("%s: %s %d -> %d", what, name, before[name] or 0, after[name] or 0))
			same = false
		end
	end
	if same then print(what .. ": all back") end
end

local buffer, sound, night
local function Frames(world, n)
	for _ = 1, n do
		Time:Step(20)
		world:Update()
		buffer:Enable()
		world:Render()
		buffer:Disable()
	end
end

-- The sample level: loaded, cleared softly, loaded, cleared by force, loaded, its World released.
local function Level()
	local world = World:Create()
	for _, clear in ipairs({"soft", "force", "release"}) do
		local camera = Camera:Create()
		camera:SetPosition(0, 5, -10)
		if not Map:Load("Maps/level.map") then print("Error: the level did not load") end
		Frames(world, 3)
		if clear == "release" then break end
		world:Clear(clear == "force")
	end
	world:Release()
end

-- What a script makes and releases, in a World of its own.
local function Script()
	local world = World:Create()
	local camera = Camera:Create()
	camera:SetPosition(0, 3, -8)
	camera:AddPostEffect(night)
	local ground = Model:Box(20, 1, 20)
	ground:SetPosition(0, -0.5, 0)
	local shape = Shape:Box(0, 0, 0, 0, 0, 0, 20, 1, 20)
	ground:SetShape(shape)
	ground:SetCollisionType(Collision.Scene)
	shape:Release()
	local boxes = {}
	for i = 1, 17 do
		local box = Model:Box()
		shape = Shape:Box()
		box:SetShape(shape)
		shape:Release()
		box:SetMass(1)
		box:SetPosition(i - 9, 1 + i % 3, 0)
		boxes[i] = box
	end
	local copy = boxes[1]:Copy()
	-- A character for a while, a child with a shape, a listener, a polygon pick.
	boxes[7]:SetPhysicsMode(2)
	shape = Shape:Sphere()
	Pivot:Create(boxes[8]):SetShape(shape)
	shape:Release()
	local listener = Listener:Create(boxes[9])
	local spot = SpotLight:Create(boxes[10])
	-- A pick-up that releases itself when it touches the ground, in its "Collision" function:
	-- its body goes once the contacts of the step are dispatched.
	TAKEN = false
	local pickup = Model:Box()
	shape = Shape:Box()
	pickup:SetShape(shape)
	shape:Release()
	pickup:SetMass(1)
	pickup:SetCollisionType(Collision.Prop)
	pickup:SetPosition(5, 0.5, 3)
	pickup:SetScript("Scripts/Pickup.lua")
	boxes[10]:SetPickMode(2)
	world:Pick(Vec3(1, 5, 0), Vec3(1, -5, 0), PickInfo(), 0, true)
	local hinge = Joint:Hinge(0, 1, 0, 0, 1, 0, boxes[1], boxes[2])
	local ball = Joint:Ball(0, 2, 0, boxes[3], boxes[4])
	boxes[5]:EmitSound(sound)
	local source = Source:Create()
	source:SetSound(sound)
	source:Play()
	local emitter = Emitter:Create(20)
	local material = Material:Create()
	boxes[6]:SetMaterial(material)
	material:Release()
	local soldier = Model:Load("Models/soldier.mdl")
	if not (soldier and soldier:CountChildren() == 1) then print("Error: no model with a bone") end
	local font = Font:Load("Fonts/Arial.ttf", 13)
	Frames(world, 2)
	boxes[7]:SetPhysicsMode(1)
	Frames(world, 1)
	if not TAKEN then print("Error: the pick-up was not taken") pickup:Release() end
	for _, object in ipairs({copy, hinge, ball, source, emitter, soldier, font, listener, spot, ground, camera}) do object:Release() end
	for i = #boxes, 1, -1 do boxes[i]:Release() end
	world:Release()
end

function App:Start()
	if FileSystem:GetFileType("Maps/level.map") ~= FileSystem.File then Generate.All() end
	buffer = Buffer:Create(64, 64)
	sound = Sound:Load("Sound/Level/thud.wav")
	night = Shader:Load("Shaders/PostProcess/Night.shader")
	if not (sound and night) then print("Error: an asset did not load") end
	-- A round of each first: what the engine makes once and keeps (its built-in shaders, the
	-- sound channels) is there from then on.
	Level()
	Script()
	local start = Counts()
	for _ = 1, LEVELS do Level() end
	local levels = Counts()
	Compare("level", start, levels)
	for _ = 1, CYCLES do Script() end
	Compare("script", levels, Counts())
	return true
end

function App:Loop() return false end
)LUA";

TEST(LiveObjectsGame, WhatAGameLetsGoOfGoes) {
    ScratchDir game("census");
    CopyBaseAssets(game.Path());
    RunCommand("cp -r '" + std::string(CORVANTIS_SOURCE_DIR) + "/examples/level/.' '" + game.Path() + "/'");
    WriteFile(game / "Scripts/App.lua", CensusGame);
    WriteFile(game / "Scripts/Pickup.lua",
              "function Script:Collision()\n"
              "    if not TAKEN then TAKEN = true self.entity:Release() end\n"
              "end\n");
    using namespace ModelFile;
    WriteFile(game / "Models/soldier.mdl", Root({Node(0, 0, 0, {TriangleBlock(), BoneNode(0, 0, 1, 0)})}).Write());
    // Below the test's own ctest limit (tests/CMakeLists.txt), so a slow run shows the game's output.
    RunResult run = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), game.Path(), 240);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("level: all back")) << run.output;
    EXPECT_TRUE(run.HasLine("script: all back")) << run.output;
    for (const std::string& line : run.Lines()) {
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("Lua Error"), std::string::npos) << line;
    }
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

// The instrument is a test's only: a game run without the variable has no CountObjects.
TEST(LiveObjectsGame, NoCountWithoutTheVariable) {
    ScratchDir game("nocensus");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua",
              "function App:Start() print(\"CountObjects: \" .. type(CountObjects)) return true end\n"
              "function App:Loop() return false end\n");
    RunResult run = RunCommand("env -u CORVANTIS_COUNT_OBJECTS " + std::string(CORVANTIS_EXE), game.Path(), 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("CountObjects: nil")) << run.output;
}

}  // namespace

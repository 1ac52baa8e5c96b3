// A prefab's own tree (the file's entities, outside every world) goes when the prefab does: when
// its last instance goes, or when the map load that read it fails and its own reference was the
// last. Its "Delete" functions run then, with no World current. What they do must neither end the
// game nor keep anything for good: a slime that splits in its "Delete" (loading its own prefab
// while that prefab dies), and an enemy that drops what it carries (its weapon with a shape, its
// light) into no World. Live objects are counted (CountObjects) over the rounds.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

// One line for each class whose count changed, or "<what>: all back".
const char* const CompareScript = R"LUA(
function Counts()
	collectgarbage("collect")
	collectgarbage("collect")
	return CountObjects()
end

function Compare(what, before, after)
	local names, seen = {}, {}
	for name in pairs(before) do names[#names + 1], seen[name] = name, true end
	for name in pairs(after) do if not seen[name] then names[#names + 1] = name end end
	table.sort(names)
	local changed = {}
	for _, name in ipairs(names) do
		if (before[name] or 0) ~= (after[name] or 0) then
			changed[#changed + 1] = string.format("%s %d->%d", name, before[name] or 0, after[name] or 0)
		end
	end
	print(what .. ": " .. (#changed == 0 and "all back" or table.concat(changed, ", ")))
end
)LUA";

// A slime splits in two smaller ones when it dies, while its size is above 1. Its prefab file's
// own entity (size 3) runs the same "Delete" when the last slime's prefab goes.
const char* const SlimeScript = R"LUA(
function Script:Start()
	if self.entity:GetKeyValue("size") == "" then self.entity:SetKeyValue("size", "3") end
end

function Script:Delete()
	local size = tonumber((self.entity:GetKeyValue("size"))) or 1
	if size <= 1 then return end
	local who = self.entity.world and "slime" or (World:GetCurrent() and "own tree in a world" or "own tree")
	for _ = 1, 2 do
		local ok, made = pcall(Prefab.Load, Prefab, "Prefabs/slime.pfb")
		LOADS[#LOADS + 1] = who .. ":" .. (not ok and "error" or made and "made" or "nil")
		if ok and made then
			made:SetKeyValue("size", tostring(size - 1))
			SLIMES[#SLIMES + 1] = made
		end
	end
end
)LUA";

// A script file whose class "Cleanup" (run when its last entity goes) gives a new entity the
// same file while that file's class is being deleted.
const char* const RebornScript = R"LUA(
function Script:Cleanup()
	if not REBORN then return end
	REBORN = false
	KEPT = Pivot:Create()
	KEPT:SetScript("Scripts/Reborn.lua")
end
)LUA";

const char* const SlimeApp = R"LUA(
-- The loads each "Delete" made, counted by what made them and what they gave.
function Loads()
	local counts, keys = {}, {}
	for _, l in ipairs(LOADS) do
		if not counts[l] then keys[#keys + 1] = l end
		counts[l] = (counts[l] or 0) + 1
	end
	table.sort(keys)
	for i, k in ipairs(keys) do keys[i] = k .. " x" .. counts[k] end
	return table.concat(keys, ", ")
end

ROUNDS = {
	-- The slimes are killed one by one, each split in two until size 1: the last one's
	-- prefab goes, and its own tree's "Delete" loads the prefab again.
	slimes = function()
		SLIMES[1] = Prefab:Load("Prefabs/slime.pfb")
		local killed = 0
		while #SLIMES > 0 do
			table.remove(SLIMES, 1):Release()
			killed = killed + 1
		end
		return "killed " .. killed
	end,
	-- A map that places the slime and then fails: the load's own reference is the prefab's last.
	["failed map"] = function()
		local ok, loaded = pcall(Map.Load, Map, "Maps/broken.map")
		return "load " .. tostring(ok) .. " " .. tostring(loaded)
	end,
	-- A script file's class is deleted while its "Cleanup" gives the file to a new entity.
	cleanup = function()
		REBORN = true
		local pivot = Pivot:Create()
		pivot:SetScript("Scripts/Reborn.lua")
		pivot:Release()
		local kept = KEPT ~= nil and KEPT.script ~= nil
		KEPT:Release()
		KEPT = nil
		return "kept " .. tostring(kept)
	end,
}

function Round(name)
	LOADS, SLIMES = {}, {}
	local world = World:Create()
	local result = ROUNDS[name]()
	world:Release()
	local loads = Loads()
	print(name .. ": " .. result .. (loads == "" and "" or "; " .. loads))
end

function App:Start()
	local names = {"slimes", "failed map", "cleanup"}
	for _, name in ipairs(names) do Round(name) end
	local start = Counts()
	for _ = 1, 3 do
		for _, name in ipairs(names) do Round(name) end
	end
	Compare("rounds", start, Counts())
	print("done")
	return true
end

function App:Loop() return false end
)LUA";

// An enemy drops what it carries when it dies: its weapon (a pivot with a box shape) and its
// light. Its prefab file's own entity drops them the same way, into no World.
const char* const EnemyScript = R"LUA(
function Script:Delete()
	while self.entity:CountChildren() > 0 do
		local child = self.entity:GetChild(0)
		-- The game keeps one dropped light of its own (a reference it gives back later).
		if not self.entity.world and KEEPLIGHT and child:GetClassName() == "PointLight" then
			child:AddRef()
			KEPT = child
		end
		child:SetParent(nil)
	end
end
)LUA";

const char* const WeaponScript = R"LUA(
function Script:Start()
	STARTED = STARTED + 1
	local shape = Shape:Box()
	self.entity:SetShape(shape)
	shape:Release()
end

function Script:Delete()
	DELETED = DELETED + 1
end
)LUA";

const char* const EnemyApp = R"LUA(
STARTED, DELETED = 0, 0

function FindEnemy(entity)
	if entity:GetKeyValue("name") == "enemy" then ENEMY = entity end
end

-- A level: the map places the enemy, a few frames, the enemy is killed, the level goes.
function Level(keeplight)
	KEEPLIGHT = keeplight
	local world = World:Create()
	if not Map:Load("Maps/level.map") then print("Error: the level did not load") end
	Time:Step(20)
	world:Update()
	ENEMY = nil
	world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "FindEnemy")
	ENEMY:Release()
	world:Release()
	if KEPT then
		print("kept light: " .. KEPT:GetClassName() .. " " .. tostring(KEPT.world) .. " " .. KEPT:Release())
		KEPT = nil
	end
end

function App:Start()
	Level(false)
	local start = Counts()
	for i = 1, 20 do Level(i == 20) end
	Compare("levels", start, Counts())
	print("weapon started " .. STARTED .. " deleted " .. DELETED)
	print("done")
	return true
end

function App:Loop() return false end
)LUA";

RunResult RunCounted(const std::string& dir) {
    // Below the test's own ctest limit, so a slow run (sanitizers) shows the game's output.
    return RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), dir, 100);
}

}  // namespace

// A slime loads its own prefab in its "Delete" while that prefab dies (its last slime went, or
// the map load that read it failed): the load fails with a line and gives nil, the game goes
// on, and nothing is kept. A script file's class "Cleanup" that gives the file to a new entity
// while the class is deleted gets a fresh class.
TEST(PrefabDeathGame, APrefabLoadedWhileItDiesIsNotHandedOut) {
    ScratchDir dir{"prefabdeath"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Compare.lua", CompareScript);
    WriteFile(dir / "Scripts/Slime.lua", SlimeScript);
    WriteFile(dir / "Scripts/Reborn.lua", RebornScript);
    WriteFile(dir / "Scripts/App.lua", std::string("dofile(\"Scripts/Compare.lua\")\n") + SlimeApp);

    Writer p(16);
    Record slime;
    slime.name = "slime";
    slime.scripts = {{"Scripts/Slime.lua", {}}};
    WriteFile(dir / "Prefabs/slime.pfb", p.File({slime}));
    // The slime placed, then a lightmap block that cannot be read: the load fails after it has
    // read the prefab, before it makes anything.
    Writer m(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/slime.pfb";
    m.lightmapsize = 0;
    m.lightmapchains = {"", ""};
    WriteFile(dir / "Maps/broken.map", m.File({placed}));

    RunResult r = RunCounted(dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    // Seven slimes die (3 -> 2 x 2 -> 4 x 1); the own tree's two loads get nothing, with no World
    // current.
    EXPECT_TRUE(r.HasLine("slimes: killed 7; own tree:nil x2, slime:made x6")) << r.output;
    EXPECT_TRUE(r.HasLine("failed map: load true false; own tree:nil x2")) << r.output;
    EXPECT_TRUE(r.HasLine("cleanup: kept true")) << r.output;
    EXPECT_NE(r.output.find("/Prefabs/slime.pfb\" is being deleted."), std::string::npos) << r.output;
    EXPECT_TRUE(r.HasLine("rounds: all back")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

// An enemy prefab whose "Delete" drops its weapon and light, placed in each of 20 levels and
// killed: what its own tree drops when the prefab goes is given back with the tree (the
// weapon's "Delete" runs), and a dropped light the game took a reference to lives by it.
TEST(PrefabDeathGame, WhatAPrefabsOwnTreeDropsGoesWithIt) {
    ScratchDir dir{"prefabdrops"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Compare.lua", CompareScript);
    WriteFile(dir / "Scripts/Enemy.lua", EnemyScript);
    WriteFile(dir / "Scripts/Weapon.lua", WeaponScript);
    WriteFile(dir / "Scripts/App.lua", std::string("dofile(\"Scripts/Compare.lua\")\n") + EnemyApp);

    Writer p(16);
    Record enemy, weapon, light;
    enemy.name = "enemy";
    enemy.scripts = {{"Scripts/Enemy.lua", {}}};
    weapon.name = "weapon";
    weapon.position[0] = 0.5f;
    weapon.scripts = {{"Scripts/Weapon.lua", {}}};
    light.classid = 6;
    light.name = "light";
    light.position[1] = 2;
    light.classdata.Float(5);
    enemy.children = {weapon, light};
    WriteFile(dir / "Prefabs/enemy.pfb", p.File({enemy}));
    Writer m(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/enemy.pfb";
    placed.position[2] = 4;
    WriteFile(dir / "Maps/level.map", m.File({placed}));

    RunResult r = RunCounted(dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    EXPECT_TRUE(r.HasLine("levels: all back")) << r.output;
    // Each level reads the prefab afresh (its own weapon starts) and places it once.
    EXPECT_TRUE(r.HasLine("weapon started 42 deleted 42")) << r.output;
    EXPECT_TRUE(r.HasLine("kept light: PointLight nil 0")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

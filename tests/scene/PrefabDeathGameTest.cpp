// A prefab's own tree (the file's entities, outside every world) goes when the prefab does: when
// its last instance goes, or when the map load that read it fails and its own reference was the
// last. Its "Delete" functions run then, with no World current. What they do must neither end the
// game nor keep anything for good: a slime that splits in its "Delete" (loading its own prefab
// while that prefab dies), and an enemy that drops what it carries (its weapon with a shape, its
// light) into no World. Live objects are counted (CountObjects) over the rounds. The same holds
// for what a "Delete" makes (a death effect, a scorch mark, the next area a boss loads) whichever
// way its level ends: killed in play, cleared softly or by force, its World released, a failed
// load, a prefab's own tree going, a load with no World current.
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

// A boss whose death leaves an effect and a scorch mark and loads the next area, as games write
// it; KEEP makes it keep the effect (AddRef) or put the mark under an entity of a living World.
const char* const BossScript = R"LUA(
function Script:Delete()
	local fx = Emitter:Create(20)
	local scorch = Pivot:Create()
	if KEEP == "addref" then
		fx:AddRef()
		KEPT[#KEPT + 1] = fx
	elseif KEEP == "parent" then
		scorch:SetParent(GRAVEYARD)
		KEPT[#KEPT + 1] = scorch
	end
	local ok, loaded = pcall(Map.Load, Map, "Maps/next.map")
	LOADS[#LOADS + 1] = (self.entity.world and "copy" or "own tree") .. ":" .. (ok and tostring(loaded) or "error")
end
)LUA";

// The guide's splitting recipe: a slime splits in two when it dies, unless its level is ending.
const char* const SplitScript = R"LUA(
function Script:Delete()
	if not World:GetCurrent() then return end
	local size = tonumber((self.entity:GetKeyValue("size"))) or 2
	if size <= 1 then return end
	for _ = 1, 2 do
		local slime = Prefab:Load("Prefabs/slime.pfb")
		if slime then slime:SetKeyValue("size", tostring(size - 1)) end
	end
	LOADS[#LOADS + 1] = "slime:split"
end
)LUA";

const char* const LevelEndApp = R"LUA(
LOADS, KEPT, DOORS = {}, {}, 0
-- A World of the game's that lives on, with an entity a "Delete" may put what it makes under.
World:Create()
GRAVEYARD = Pivot:Create()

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

function Found(entity)
	local name = entity:GetKeyValue("name")
	if name == "boss" or name == "slime" then FOUND[#FOUND + 1] = entity end
end

-- The entities of a level (what it places and what its scripts make), counted by class.
function Entities()
	local counts, result = Counts(), {}
	for _, name in ipairs({"Emitter", "Pivot", "Prefab"}) do result[name] = counts[name] end
	return result
end

-- Each way ends the level; one that releases its World answers true.
local function Load(map) return function() Map:Load(map) end end
local function Level(ending) return function(world) Map:Load("Maps/level.map") return ending(world) end end
local function Released(world) world:Release() return true end

WAYS = {
	{"killed in play", Level(function(world)
		repeat
			FOUND = {}
			world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Found")
			for _, e in ipairs(FOUND) do e:Release() end
		until #FOUND == 0
		return Released(world)
	end)},
	{"soft clear", Level(function(world) world:Clear() end)},
	{"forced clear", Level(function(world) world:Clear(true) end)},
	{"World released", Level(Released)},
	{"failed load", Load("Maps/failed.map")},
	{"prefab own tree", Load("Maps/broken.map")},
	{"no World current", function(world)
		World:SetCurrent(nil)
		LOADS[#LOADS + 1] = "game:" .. tostring(Map:Load("Maps/level.map"))
		World:SetCurrent(world)
	end},
	{"World released, effect with AddRef", Level(Released), "addref"},
	{"soft clear, effect with AddRef", Level(function(world) world:Clear() end), "addref"},
	{"own tree, mark under a living entity", Load("Maps/broken.map"), "parent"},
	{"World released, mark under a living entity", Level(Released), "parent"},
}

-- A level ended one way: what is left of it once it ended (the game's World has nothing of
-- it; what the game kept is released first), the loads its "Delete" functions asked for, and
-- whether what the game kept lived.
function End(way, say)
	LOADS, KEPT, KEEP = {}, {}, way[3]
	local before = Entities()
	local world = World:Create()
	local released = way[2](world)
	local kept = {}
	for _, k in ipairs(KEPT) do
		local ok, class = pcall(k.GetClassName, k)
		kept[#kept + 1] = ok and class or "gone"
		repeat
			local held, n = pcall(k.Release, k)
		until not held or n == 0
	end
	local after = Entities()
	if not released then world:Release() end
	if say then
		Compare(way[1] .. ": left", before, after)
		print(way[1] .. ": loads " .. Loads() .. (#kept > 0 and "; kept " .. table.concat(kept, " ") or ""))
	end
end

function App:Start()
	for _, way in ipairs(WAYS) do End(way, true) end
	for _, way in ipairs(WAYS) do
		local start = Counts()
		for _ = 1, 20 do End(way) end
		Compare(way[1] .. " x20", start, Counts())
	end
	print("doors " .. DOORS)
	-- A "Delete" that makes another of itself each time: the Clear stops, keeping nothing.
	ENDLESS = 0
	local endless = Counts()
	local world = World:Create()
	Pivot:Create():SetScript("Scripts/Endless.lua")
	world:Clear()
	print("endless: " .. ENDLESS)
	world:Release()
	Compare("endless", endless, Counts())
	-- A "Delete" that releases the World being cleared while another is current, and one that lets
	-- go an entity the game keeps outside every World: the game's entity stays the game's.
	local before = Counts()
	local other = World:Create()
	RELEASING = World:Create()
	for _ = 1, 2 do Pivot:Create():SetScript("Scripts/Releaser.lua") end
	World:SetCurrent(nil)
	local shelf, kept = Pivot:Create(), Pivot:Create()
	kept:SetParent(shelf)
	LETGO = kept
	World:SetCurrent(other)
	RELEASING:Clear()
	print("released while cleared: " .. tostring(World:GetCurrent() == other))
	print("game's entity let go: " .. (pcall(kept.Release, kept) and "released by the game" or "gone"))
	shelf:Release()
	other:Release()
	Compare("game's own", before, Counts())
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

// What a "Delete" makes while its level ends goes with the level, whichever way it ends: a boss
// (a prefab placed by the map, and its prefab's own entity) leaving an emitter and a scorch mark
// and loading the next area, and the guide's splitting slimes. Each way is run once, showing what
// is left and what the loads gave, then 20 times, counting every live object. What the game kept
// with AddRef, or put under an entity of a World that lives on, stays.
TEST(PrefabDeathGame, WhatADeleteMakesGoesWithItsLevelWhicheverWayItEnds) {
    ScratchDir dir{"levelend"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Compare.lua", CompareScript);
    WriteFile(dir / "Scripts/Boss.lua", BossScript);
    WriteFile(dir / "Scripts/Slime.lua", SplitScript);
    WriteFile(dir / "Scripts/Door.lua", "function Script:Start() DOORS = DOORS + 1 end\n");
    WriteFile(dir / "Scripts/Endless.lua",
              "function Script:Delete()\n\tENDLESS = ENDLESS + 1\n"
              "\tPivot:Create():SetScript(\"Scripts/Endless.lua\")\nend\n");
    WriteFile(dir / "Scripts/Releaser.lua",
              "function Script:Delete()\n\tif LETGO then LETGO:SetParent(nil) LETGO = nil end\n"
              "\tif RELEASING then local w = RELEASING RELEASING = nil w:Release() end\n\tPivot:Create()\nend\n");
    WriteFile(dir / "Scripts/App.lua", std::string("dofile(\"Scripts/Compare.lua\")\n") + LevelEndApp);

    auto script = [](const std::string& name, const std::string& path) {
        Record r;
        r.name = name;
        r.scripts = {{path, {}}};
        return r;
    };
    auto placed = [](const std::string& path, float x) {
        Record r;
        r.prefab = true;
        r.prefabpath = path;
        r.position[0] = x;
        return r;
    };
    const Record boss = script("boss", "Scripts/Boss.lua");
    WriteFile(dir / "Prefabs/boss.pfb", Writer(16).File({boss}));
    WriteFile(dir / "Prefabs/slime.pfb", Writer(16).File({script("slime", "Scripts/Slime.lua")}));
    WriteFile(dir / "Maps/next.map", Writer(16).File({script("door", "Scripts/Door.lua")}));
    WriteFile(dir / "Maps/level.map", Writer(16).File({placed("Prefabs/boss.pfb", 0), placed("Prefabs/slime.pfb", 2),
                                                       placed("Prefabs/slime.pfb", 4)}));
    // The boss made, then a script path that fails the load: the take-back runs its "Delete".
    WriteFile(dir / "Maps/failed.map",
              Writer(16).File({boss, placed("Prefabs/slime.pfb", 2), script("bad", "Scripts/Bad.txt")}));
    // The boss placed, then a lightmap block that cannot be read: only its prefab's own tree goes.
    Writer broken(16);
    broken.lightmapsize = 0;
    broken.lightmapchains = {"", ""};
    WriteFile(dir / "Maps/broken.map", broken.File({placed("Prefabs/boss.pfb", 0)}));

    RunResult r = RunCounted(dir.Path());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    const struct {
        const char* way;
        const char* loads;
    } ways[] = {
        {"killed in play", "copy:true x1, own tree:false x1, slime:split x2"},
        {"soft clear", "copy:false x1, own tree:false x1"},
        {"forced clear", "copy:false x1, own tree:false x1"},
        {"World released", "copy:false x1, own tree:false x1"},
        {"failed load", "copy:false x1"},
        {"prefab own tree", "own tree:false x1"},
        {"no World current", "game:false x1"},
        {"World released, effect with AddRef", "copy:false x1, own tree:false x1; kept Emitter Emitter"},
        {"soft clear, effect with AddRef", "copy:false x1, own tree:false x1; kept Emitter Emitter"},
        {"own tree, mark under a living entity", "own tree:false x1; kept Pivot"},
        {"World released, mark under a living entity", "copy:false x1, own tree:false x1; kept Pivot Pivot"},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        EXPECT_TRUE(r.HasLine(std::string(w.way) + ": left: all back")) << r.output;
        EXPECT_TRUE(r.HasLine(std::string(w.way) + ": loads " + w.loads)) << r.output;
        EXPECT_TRUE(r.HasLine(std::string(w.way) + " x20: all back")) << r.output;
    }
    EXPECT_NE(r.output.find("/Maps/next.map\": no World is current."), std::string::npos) << r.output;
    // The next area is loaded once a level, by the boss killed in play.
    EXPECT_TRUE(r.HasLine("doors 21")) << r.output;
    EXPECT_TRUE(r.HasLine("endless: 64")) << r.output;
    EXPECT_TRUE(r.HasLine("endless: all back")) << r.output;
    EXPECT_TRUE(r.HasLine("released while cleared: true")) << r.output;
    EXPECT_TRUE(r.HasLine("game's entity let go: released by the game")) << r.output;
    EXPECT_TRUE(r.HasLine("game's own: all back")) << r.output;
    // The endless "Delete" meets the bound after 64 passes; what it made last goes without it.
    EXPECT_NE(r.output.find("/Scripts/Endless.lua\" went on making entities while its level ended; the rest of the "
                            "level goes without running its \"Delete\" functions."),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

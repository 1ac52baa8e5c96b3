// An enemy whose "Delete" makes copies of itself (1, 2 or 10 of them, by Copy, Instance, a load
// of its own prefab file, or a pivot made with a child and given its script), with and without
// the guide's World:GetCurrent() test, in a level of 2 and of 2,000 such enemies (1,000 killed in
// play), ended each way a level ends: killed in play (their copies made in the World, as in any
// play) and the World released, cleared softly, cleared by force, released, a failed load, a
// prefab's own tree going. Each level end finishes within a number of "Delete" calls that grows
// with the level (not the copies' doubling), keeps none of it (live objects counted by
// CountObjects), and says once, naming the enemy's script, that its "Delete" went on making
// entities.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

// Every game's App.lua starts with it: the objects alive by class, once the collector has
// let go of what it can.
const char* const CountsScript = R"LUA(
function Counts()
	collectgarbage("collect")
	collectgarbage("collect")
	return CountObjects()
end
)LUA";

const char* const EnemyScript = R"LUA(
function Script:Delete()
	DELETES = DELETES + 1
	if GUARD and not World:GetCurrent() then return end
	for _ = 1, COPIES do MAKERS[MAKER](self.entity) end
end
)LUA";

const char* const App = R"LUA(
local ENEMIES = tonumber((System:GetProperty("enemies", "2")))
DELETES, GUARD, COPIES, MAKER = 0, false, 0, "Copy"

MAKERS = {
	Copy = function(e) e:Copy() end,
	Instance = function(e) e:Instance() end,
	Prefab = function() Prefab:Load("Prefabs/enemy.pfb") end,
	Pivot = function()
		local p = Pivot:Create()
		Pivot:Create(p)
		p:SetScript("Scripts/Enemy.lua")
	end,
}

local function Compare(before, after)
	local names, seen, changed = {}, {}, {}
	for name in pairs(before) do names[#names + 1], seen[name] = name, true end
	for name in pairs(after) do if not seen[name] then names[#names + 1] = name end end
	table.sort(names)
	for _, name in ipairs(names) do
		if (before[name] or 0) ~= (after[name] or 0) then
			changed[#changed + 1] = string.format("%s %d->%d", name, before[name] or 0, after[name] or 0)
		end
	end
	return #changed == 0 and "all back" or table.concat(changed, ", ")
end

function Found(entity)
	if entity:GetKeyValue("name") == "enemy" then FOUND[#FOUND + 1] = entity end
end

local FIRST = tonumber((System:GetProperty("first", "1")))
local LAST = tonumber((System:GetProperty("last", "6")))
local level = "Maps/level" .. ENEMIES .. ".map"
-- Each way ends the level in the World given, and answers whether it released that World.
local WAYS = {
	{"killed in play", function(world)
		Map:Load(level)
		FOUND = {}
		world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Found")
		for _, e in ipairs(FOUND) do e:Release() end
		FOUND = nil
		world:Release()
		return true
	end},
	{"soft clear", function(world) Map:Load(level) world:Clear() end},
	{"forced clear", function(world) Map:Load(level) world:Clear(true) end},
	{"World released", function(world) Map:Load(level) world:Release() return true end},
	{"failed load", function() Map:Load("Maps/failed" .. ENEMIES .. ".map") end},
	{"prefab own tree", function() Map:Load("Maps/tree" .. ENEMIES .. ".map") end},
}

local function Row(way, maker, copies, guard)
	local world = World:Create()
	DELETES, MAKER, COPIES, GUARD = 0, maker, copies, guard
	if not way[2](world) then world:Release() end
end

function App:Start()
	-- The game keeps a copy of the enemy outside every World: the prefab's own entity does not
	-- go (a level end of its own) while a row runs.
	ENEMY = Prefab:Load("Prefabs/enemy.pfb")
	-- A level of 2,000 splits by Copy, and by a pivot given its script where a failed load's
	-- copies would get theirs only when the load ends.
	local makers = ENEMIES == 2 and {"Copy", "Instance", "Prefab", "Pivot"} or nil
	local copies = ENEMIES == 2 and {1, 2, 10} or {2}
	-- Once before counting: the files read and cached.
	for w = FIRST, LAST do Row(WAYS[w], "Copy", 1, true) end
	for w = FIRST, LAST do
		local way = WAYS[w]
		for _, maker in ipairs(makers or {way[1] == "failed load" and "Pivot" or "Copy"}) do
			for _, n in ipairs(copies) do
				for _, guard in ipairs({false, true}) do
					local name = string.format("%s, %s x%d%s", way[1], maker, n, guard and ", guarded" or "")
					print("row " .. name)
					local before = Counts()
					Row(way, maker, n, guard)
					print(string.format("%s: deletes %d, left %s", name, DELETES, Compare(before, Counts())))
				end
			end
		end
	end
	print("done")
	return true
end

function App:Loop() return false end
)LUA";

}  // namespace

namespace {

// The game folder: the enemy's prefab, and for n enemies a level placing them, a load that fails
// after making them, and one whose only level end is a prefab's own tree (a horde of them under
// one root) going.
void WriteGame(const std::string& dir, int n, const char* enemyscript = EnemyScript, const char* appscript = App) {
    CopyBaseAssets(dir);
    WriteFile(dir + "/Scripts/Enemy.lua", enemyscript);
    WriteFile(dir + "/Scripts/App.lua", std::string(CountsScript) + appscript);
    Record enemy;
    enemy.name = "enemy";
    enemy.scripts = {{"Scripts/Enemy.lua", {}}};
    WriteFile(dir + "/Prefabs/enemy.pfb", Writer(16).File({enemy}));
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/enemy.pfb";
    Record bad;
    bad.scripts = {{"Scripts/Bad.txt", {}}};
    const std::vector<Record> enemies(n, placed);
    const std::string size = std::to_string(n);
    WriteFile(dir + "/Maps/level" + size + ".map", Writer(16).File(enemies));
    // Enemies of the map's own records (a placed prefab's copy gets its script at the end
    // of the load), then a script path that fails the load: the take-back runs their
    // "Delete" functions.
    std::vector<Record> failed(n, enemy);
    failed.push_back(bad);
    WriteFile(dir + "/Maps/failed" + size + ".map", Writer(16).File(failed));
    Record horde;
    horde.name = "horde";
    horde.children = enemies;
    WriteFile(dir + "/Prefabs/horde" + size + ".pfb", Writer(16).File({horde}));
    Record hordeplaced;
    hordeplaced.prefab = true;
    hordeplaced.prefabpath = "Prefabs/horde" + size + ".pfb";
    // The horde placed, then a lightmap block that cannot be read: the load fails before
    // it makes anything, and the horde prefab's own tree goes.
    Writer broken(16);
    broken.lightmapsize = 0;
    broken.lightmapchains = {"", ""};
    WriteFile(dir + "/Maps/tree" + size + ".map", broken.File({hordeplaced}));
}

// Checks each row the game printed: its "Delete" calls within the bound, nothing left, and the
// error line once, naming the script (none for a guarded enemy, which makes nothing as its level
// ends).
void CheckRows(const RunResult& r, int enemies, int rows) {
    const long bound = 2500 + 30L * enemies;
    const std::vector<std::string> lines = r.Lines();
    int seen = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("row ", 0) != 0) continue;
        const std::string name = lines[i].substr(4);
        SCOPED_TRACE(name);
        ++seen;
        int errors = 0, named = 0;
        size_t j = i + 1;
        for (; j < lines.size() && lines[j].rfind(name + ": ", 0) != 0; ++j) {
            if (lines[j].find("went on making entities") == std::string::npos) continue;
            ++errors;
            // The script's path as the disk spells it.
            if (lines[j].find("/Scripts/Enemy.lua\" went on") != std::string::npos) ++named;
        }
        ASSERT_LT(j, lines.size()) << r.output;
        long deletes = 0;
        char left[256] = "";
        ASSERT_EQ(std::sscanf(lines[j].c_str() + name.size(), ": deletes %ld, left %255[^\n]", &deletes, left), 2)
            << lines[j];
        EXPECT_STREQ(left, "all back");
        EXPECT_LE(deletes, bound);
        // A copy made while a failed load is taken back gets its script when the load ends,
        // which it never does: only one given its script (SetScript) makes more.
        const bool makes = name.find("guarded") == std::string::npos &&
                           (name.rfind("failed load", 0) != 0 || name.find("Pivot") != std::string::npos);
        EXPECT_EQ(errors, makes ? 1 : 0);
        EXPECT_EQ(named, errors);
    }
    EXPECT_EQ(seen, rows) << r.output;
}

// Runs the game's table for a level of n enemies, the ways from first to last.
void RunRows(int n, int first, int last, int rows) {
    ScratchDir dir{"splitting"};
    WriteGame(dir.Path(), n);
    const std::string args =
        " +enemies " + std::to_string(n) + " +first " + std::to_string(first) + " +last " + std::to_string(last);
    const RunResult r = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE) + args, dir.Path(), 100);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    CheckRows(r, n, rows);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

}  // namespace

// 6 ways x 4 makers x 1, 2 or 10 copies x guarded or not.
TEST(SplittingDeleteGame, ALevelOfTwoEndsPromptlyAndKeepsNothing) { RunRows(2, 1, 6, 144); }

// A way x Copy (a pivot with a child for a failed load) x 2 copies x guarded or not, each way in a
// run of its own: a level of 2,000 takes seconds each way, many times that on a busy machine or
// under the sanitizers. Killed in play, a level of 1,000: its copies make the level that ends one
// of 2,000.
TEST(SplittingDeleteGame, ALevelOfAThousandKilledInPlayEndsPromptlyAndKeepsNothing) { RunRows(1000, 1, 1, 2); }

class ALevelOfTwoThousand : public testing::TestWithParam<int> {};

TEST_P(ALevelOfTwoThousand, EndsPromptlyAndKeepsNothing) { RunRows(2000, GetParam(), GetParam(), 2); }

// Cleared softly or by force, released, a failed load, a prefab's own tree.
INSTANTIATE_TEST_SUITE_P(SplittingDeleteGame, ALevelOfTwoThousand, testing::Range(2, 7));

// A splitting enemy's "Delete" that also kills an enemy of another World after it splits (the
// kill that comes after the bound is met among them): that enemy is not the level's, and its
// "Delete" runs. Once the level has ended, a later level end and a kill in play run theirs.
TEST(SplittingDeleteGame, WhatIsNotTheLevelsRunsItsDeleteAfterTheBound) {
    ScratchDir dir{"splitting-other"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir.Path() + "/Scripts/Split.lua", R"LUA(
function Script:Delete()
	self.entity:Copy()
	self.entity:Copy()
	if #OTHERS > 0 then table.remove(OTHERS):Release() KILLED = KILLED + 1 end
end
)LUA");
    WriteFile(dir.Path() + "/Scripts/Other.lua", "function Script:Delete() DELETES = DELETES + 1 end\n");
    WriteFile(dir.Path() + "/Scripts/App.lua", R"LUA(
KILLED, DELETES, OTHERS = 0, 0, {}
local function Other()
	local e = Pivot:Create()
	e:SetScript("Scripts/Other.lua")
	return e
end
function App:Start()
	local other = World:Create()
	for i = 1, 5000 do OTHERS[i] = Other() end
	local level = World:Create()
	for _ = 1, 2 do Pivot:Create():SetScript("Scripts/Split.lua") end
	level:Clear()
	print(string.format("killed %d, deletes %d", KILLED, DELETES))
	for _, e in ipairs(OTHERS) do e:Release() end
	level:Release()
	other:Release()
	DELETES = 0
	local world = World:Create()
	Other()
	world:Clear()
	Other():Release()
	world:Release()
	print("later deletes " .. DELETES)
	return true
end
function App:Loop() return false end
)LUA");
    const RunResult r = RunCommand(std::string(CORVANTIS_EXE), dir.Path(), 100);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t killed = 0, deletes = 0;
    for (const std::string& line : r.Lines())
        if (std::sscanf(line.c_str(), "killed %zu, deletes %zu", &killed, &deletes) == 2) break;
    EXPECT_GT(killed, 0u) << r.output;
    EXPECT_EQ(deletes, killed) << r.output;
    EXPECT_TRUE(r.HasLine("later deletes 2")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

namespace {

// An ordinary enemy: its "Delete" adds to the score, writes a line to the game's log and leaves
// COUNT pieces of the kind KIND, each given the script PIECE when there is one. It does not
// test World:GetCurrent(): a level's end runs it like a death in play.
const char* const OrdinaryEnemyScript = R"LUA(
function Script:Delete()
	DELETES = DELETES + 1
	SCORE = SCORE + 10
	if LOG then LOG:WriteLine("kill " .. DELETES) end
	for _ = 1, COUNT do
		local piece = KINDS[KIND]()
		if PIECE then piece:SetScript(PIECE) end
	end
end
)LUA";

const char* const PieceScripts[][2] = {
    {"Scripts/Piece.lua", "function Script:Delete() PIECES = PIECES + 1 end\n"},
    {"Scripts/Puffing.lua",
     "function Script:Delete()\n\tPIECES = PIECES + 1\n\tPivot:Create():SetScript(\"Scripts/Puff.lua\")\nend\n"},
    {"Scripts/Puff.lua", "function Script:Delete() PUFFS = PUFFS + 1 end\n"},
    // A piece that bursts into twenty sparks of its own (a loot bag scattering coins).
    {"Scripts/Bursting.lua",
     "function Script:Delete()\n\tPIECES = PIECES + 1\n\tfor _ = 1, 20 do Pivot:Create() end\nend\n"},
    // Made first in its level, so its "Delete" runs last: it writes the save.
    {"Scripts/Keeper.lua", R"LUA(
function Script:Delete()
	local save = FileSystem:WriteFile("save.txt")
	save:WriteLine("score=" .. SCORE)
	save:WriteLine("kills=" .. DELETES)
	save:Release()
end
)LUA"},
    // Ends the level it manages: a World of its own.
    {"Scripts/Manager.lua", R"LUA(
function Script:Delete()
	local level = LEVEL
	LEVEL = nil
	level:Clear()
	level:Release()
end
)LUA"},
    // A car of a train: its "Delete" unhooks the car behind it.
    {"Scripts/Car.lua", R"LUA(
function Script:Delete()
	CARS = CARS + 1
	local behind = self.entity:GetChild(0)
	if behind then behind:SetParent(nil) end
end
)LUA"},
};

const char* const LevelApp = R"LUA(
DELETES, SCORE, PIECES, PUFFS, CARS, COUNT, KIND, PIECE = 0, 0, 0, 0, 0, 0, "pivot", nil
SOUND = Sound:Load("Sounds/blip.wav")

KINDS = {
	pivot = function() return Pivot:Create() end,
	box = function() return Model:Box() end,
	emitter = function() return Emitter:Create(20) end,
	light = function() return PointLight:Create() end,
	sound = function()
		local p = Pivot:Create()
		if SOUND then p:EmitSound(SOUND) end
		return p
	end,
	gib = function() return Prefab:Load("Prefabs/gib.pfb") end,
}
local SCRIPTS = {none = false, count = "Scripts/Piece.lua", puff = "Scripts/Puffing.lua", burst = "Scripts/Bursting.lua"}

local function Compare(before, after)
	local names, seen, changed = {}, {}, {}
	for name in pairs(before) do names[#names + 1], seen[name] = name, true end
	for name in pairs(after) do if not seen[name] then names[#names + 1] = name end end
	table.sort(names)
	for _, name in ipairs(names) do
		if (before[name] or 0) ~= (after[name] or 0) then
			changed[#changed + 1] = string.format("%s %d->%d", name, before[name] or 0, after[name] or 0)
		end
	end
	return #changed == 0 and "all back" or table.concat(changed, ",")
end

function Found(entity)
	if entity:GetKeyValue("name") == "enemy" then FOUND[#FOUND + 1] = entity end
end

-- A level in the World current: the keeper first, then n enemies a map places.
local function Level(n)
	Pivot:Create():SetScript("Scripts/Keeper.lua")
	Map:Load("Maps/level" .. n .. ".map")
end

-- A game's World whose manager (made first or last beside the game's own entities) ends a level
-- World of n enemies; or a level World of `outer` enemies whose manager ends a second one.
local function Managed(world, n, first, outer)
	if outer then Pivot:Create():SetScript("Scripts/Keeper.lua") end
	local function own()
		if outer then Map:Load("Maps/level" .. outer .. ".map") return end
		for _ = 1, 10 do Pivot:Create() end
		Model:Box()
	end
	if not first then own() end
	Pivot:Create():SetScript("Scripts/Manager.lua")
	if first then own() end
	LEVEL = World:Create()
	Level(n)
	World:SetCurrent(world)
end

-- Each way ends a level in the World given and answers whether it released that World, the
-- enemies it had and whether its keeper writes the save.
WAYS = {
	["killed in play"] = function(world, n)
		Level(n)
		FOUND = {}
		world:ForEachEntityInAABBDo(AABB(-100, -100, -100, 100, 100, 100), "Found")
		for _, e in ipairs(FOUND) do e:Release() end
		FOUND = nil
		world:Release()
		return true, n, true
	end,
	["soft clear"] = function(world, n) Level(n) world:Clear() return false, n, true end,
	-- Ten pieces of the kind placed in the level itself beside the enemies that leave them.
	["soft clear, pieces placed too"] = function(world, n)
		Level(n)
		for _ = 1, 10 do
			local piece = KINDS[KIND]()
			if PIECE then piece:SetScript(PIECE) end
		end
		world:Clear()
		return false, n, true, PIECE and 10 or 0
	end,
	["forced clear"] = function(world, n) Level(n) world:Clear(true) return false, n, true end,
	["World released"] = function(world, n) Level(n) world:Release() return true, n, true end,
	["failed load"] = function(world, n) Map:Load("Maps/failed" .. n .. ".map") return false, n, false end,
	["prefab own tree"] = function(world, n) Map:Load("Maps/tree" .. n .. ".map") return false, n, false end,
	["game released, manager first"] = function(world, n)
		Managed(world, n, true) world:Release() return true, n, true
	end,
	["game released, manager last"] = function(world, n)
		Managed(world, n, false) world:Release() return true, n, true
	end,
	["level of 100 cleared, manager first"] = function(world, n)
		Managed(world, n, true, 100) world:Clear() return false, n + 100, true
	end,
	["level of 100 cleared, manager last"] = function(world, n)
		Managed(world, n, false, 100) world:Clear() return false, n + 100, true
	end,
	-- A copy of the train in the World, and the prefab's own train once its last copy is gone.
	train = function(world, n)
		Prefab:Load("Prefabs/train" .. n .. ".pfb")
		world:Release()
		return true, 0, false
	end,
}

local function Lines(path)
	local file = io.open(path, "r")
	if not file then return nil end
	local lines = {}
	for line in file:lines() do lines[#lines + 1] = (line:gsub("\r$", "")) end
	file:close()
	return lines
end

local function Row(way, n, count, kind, script)
	local name = way == "train" and string.format("train of %d cars", n) or
		string.format("%s, %d enemies x %d %s, %s", way, n, count, kind, script)
	print("row " .. name)
	local before = Counts()
	DELETES, SCORE, PIECES, PUFFS, CARS = 0, 0, 0, 0, 0
	COUNT, KIND, PIECE = count, kind, SCRIPTS[script]
	os.remove("save.txt")
	LOG = FileSystem:WriteFile("log.txt")
	local world = World:Create()
	local released, enemies, saves, placed = WAYS[way](world, n)
	if not released then world:Release() end
	LOG:Release()
	LOG = nil
	local pieces = (PIECE and enemies * count or 0) + (placed or 0)
	local save = Lines("save.txt")
	save = save and table.concat(save, "/") or "none"
	print(string.format("%s: deletes %d of %d, pieces %d of %d, puffs %d of %d, cars %d of %d, score %d of %d, " ..
		"log %d of %d, save %s of %s, left %s", name, DELETES, enemies, PIECES, pieces, PUFFS,
		script == "puff" and pieces or 0, CARS, way == "train" and 2 * n or 0, SCORE, 10 * enemies,
		#Lines("log.txt"), enemies, save, saves and string.format("score=%d/kills=%d", 10 * enemies, enemies) or "none",
		Compare(before, Counts())))
end

local ALL = {"pivot", "box", "emitter", "light", "sound", "gib"}
-- The tables of rows: {way, enemies, pieces each, kind, pieces' script}.
SETS = {
	-- Every kind, count and script, in a soft clear.
	kinds10 = function(rows)
		for _, kind in ipairs(ALL) do
			for _, count in ipairs({0, 1, 9, 20, 50}) do
				for _, script in ipairs({"none", "count", "puff"}) do
					rows[#rows + 1] = {"soft clear", 10, count, kind, script}
				end
			end
		end
	end,
	kinds500 = function(rows)
		for _, kind in ipairs(ALL) do
			for _, script in ipairs({"none", "puff"}) do
				rows[#rows + 1] = {"soft clear", 500, kind == "gib" and 1 or 20, kind, script}
			end
		end
	end,
	-- Every way a level ends.
	ways = function(rows)
		for _, way in ipairs({"killed in play", "soft clear", "forced clear", "World released", "failed load",
				"prefab own tree"}) do
			rows[#rows + 1] = {way, 500, 20, "pivot", "count"}
			rows[#rows + 1] = {way, 500, 9, "box", "puff"}
			rows[#rows + 1] = {way, 500, 1, "gib", "count"}
			rows[#rows + 1] = {way, 10, 50, "emitter", "count"}
		end
	end,
	large = function(rows)
		rows[#rows + 1] = {"soft clear", 2000, 10, "pivot", "count"}
		rows[#rows + 1] = {"forced clear", 2000, 20, "pivot", "none"}
		rows[#rows + 1] = {"killed in play", 2000, 9, "light", "none"}
		rows[#rows + 1] = {"World released", 5000, 9, "pivot", "count"}
		rows[#rows + 1] = {"soft clear", 5000, 1, "emitter", "puff"}
		rows[#rows + 1] = {"forced clear", 10000, 0, "pivot", "none"}
	end,
	nested = function(rows)
		rows[#rows + 1] = {"game released, manager first", 2000, 1, "pivot", "none"}
		rows[#rows + 1] = {"game released, manager last", 2000, 1, "pivot", "none"}
		rows[#rows + 1] = {"level of 100 cleared, manager first", 500, 5, "box", "count"}
		rows[#rows + 1] = {"level of 100 cleared, manager last", 500, 5, "box", "count"}
		rows[#rows + 1] = {"train", 64, 0, "pivot", "none"}
		rows[#rows + 1] = {"train", 100, 0, "pivot", "none"}
	end,
	-- Pieces that each leave more than the level's share of entities: a fixed tree of effects,
	-- each script's "Delete" at one generation only, is no runaway however wide.
	burst = function(rows)
		for _, way in ipairs({"killed in play", "soft clear", "forced clear", "World released", "failed load",
				"prefab own tree"}) do
			rows[#rows + 1] = {way, 1000, 1, "pivot", "burst"}
		end
		rows[#rows + 1] = {"soft clear", 100, 20, "box", "burst"}
		rows[#rows + 1] = {"World released", 100, 1, "gib", "burst"}
		rows[#rows + 1] = {"soft clear, pieces placed too", 1000, 1, "pivot", "burst"}
	end,
}

function App:Start()
	-- The game keeps a copy of each prefab outside every World: the prefabs' own entities do
	-- not go while a row runs.
	ENEMY = Prefab:Load("Prefabs/enemy.pfb")
	GIB = Prefab:Load("Prefabs/gib.pfb")
	-- Once before counting: what the engine makes at a kind's first use (its sound channels, a
	-- material) and keeps.
	local world = World:Create()
	for _, kind in ipairs(ALL) do KINDS[kind]() end
	world:Release()
	local rows = {}
	SETS[System:GetProperty("set", "kinds10")](rows)
	for i = tonumber((System:GetProperty("from", "1"))), tonumber((System:GetProperty("to", tostring(#rows)))) do
		Row(unpack(rows[i]))
	end
	print("done")
	return true
end

function App:Loop() return false end
)LUA";

// The game of the ordinary levels: the enemies' maps for each size, the pieces' scripts, a gib
// prefab of 20 pieces, the trains of 64 and 100 cars and the sound a piece plays.
void WriteLevelGame(const std::string& dir, const std::vector<int>& sizes) {
    for (int n : sizes) WriteGame(dir, n, OrdinaryEnemyScript, LevelApp);
    for (const auto& script : PieceScripts) WriteFile(dir + "/" + script[0], script[1]);
    Record gib;
    gib.name = "gib";
    gib.children.resize(19);
    WriteFile(dir + "/Prefabs/gib.pfb", Writer(16).File({gib}));
    for (int cars : {64, 100}) {
        Record train;
        train.scripts = {{"Scripts/Car.lua", {}}};
        for (int i = 1; i < cars; ++i) {
            Record front;
            front.scripts = {{"Scripts/Car.lua", {}}};
            front.children = {train};
            train = front;
        }
        WriteFile(dir + "/Prefabs/train" + std::to_string(cars) + ".pfb", Writer(16).File({train}));
    }
    WriteFile(dir + "/Sounds/blip.wav", MakeWav(WavSpec{}));
}

// Runs a set of rows: each row's "Delete" calls all ran once, its score, log and save are whole,
// nothing of it is left, and no line says its level end went on making entities.
void RunLevelRows(const std::string& set, const std::vector<int>& sizes, int from, int to) {
    const int rows = to - from + 1;
    ScratchDir dir{"levelend"};
    WriteLevelGame(dir.Path(), sizes);
    const std::string args = " +set " + set + " +from " + std::to_string(from) + " +to " + std::to_string(to);
    const RunResult r = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE) + args, dir.Path(), 100);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    const std::vector<std::string> lines = r.Lines();
    int seen = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("row ", 0) != 0) continue;
        const std::string name = lines[i].substr(4);
        SCOPED_TRACE(name);
        ++seen;
        size_t j = i + 1;
        // The failing loads' own lines only.
        for (; j < lines.size() && lines[j].rfind(name + ": ", 0) != 0; ++j) {
            const bool own = lines[j].find("is not a Lua file.") != std::string::npos ||
                             lines[j].find("Invalid lightmap size") != std::string::npos;
            EXPECT_TRUE(own || lines[j].find("Error") == std::string::npos) << lines[j];
        }
        ASSERT_LT(j, lines.size()) << r.output;
        const std::string result = lines[j].substr(name.size() + 2);
        // Fields "<what> <found> of <expected>", then "left <census>".
        int pairs = 0;
        for (size_t at = 0, next; at < result.size(); at = next + 2) {
            next = std::min(result.find(", ", at), result.size());
            const std::string field = result.substr(at, next - at);
            const size_t name = field.find(' '), of = field.find(" of ");
            if (of == std::string::npos) continue;
            ++pairs;
            EXPECT_EQ(field.substr(name + 1, of - name - 1), field.substr(of + 4)) << result;
        }
        EXPECT_NE(result.find("left all back"), std::string::npos) << result;
    }
    EXPECT_EQ(seen, rows) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

}  // namespace

// Enemies whose "Delete" leaves pieces (plain pivots, boxes, emitters, lights, pivots playing a
// sound, a gib prefab of 20), without a script, with one that counts, with one that leaves a puff;
// in runs of their own, each a small share of its limit under the sanitizers.
TEST(LevelEndGame, TenEnemiesLeavingPivotsBoxesOrEmittersRunEveryDelete) { RunLevelRows("kinds10", {10}, 1, 45); }

TEST(LevelEndGame, TenEnemiesLeavingLightsSoundsOrGibsRunEveryDelete) { RunLevelRows("kinds10", {10}, 46, 90); }

// 500 enemies, each leaving 20 pieces of a kind (one gib prefab), with and without a puff: a
// kind a run.
class FiveHundredEnemies : public testing::TestWithParam<int> {};

TEST_P(FiveHundredEnemies, LeavingPiecesOfAKindRunEveryDelete) {
    RunLevelRows("kinds500", {500}, 2 * GetParam() + 1, 2 * GetParam() + 2);
}

INSTANTIATE_TEST_SUITE_P(LevelEndGame, FiveHundredEnemies, testing::Range(0, 6));

// Each way a level ends (killed in play, cleared softly, by force, the World released, a failed
// load, a prefab's own tree), its four rows in a run of their own.
class EachWay : public testing::TestWithParam<int> {};

TEST_P(EachWay, ALevelRunsEveryDelete) { RunLevelRows("ways", {10, 500}, 4 * GetParam() + 1, 4 * GetParam() + 4); }

INSTANTIATE_TEST_SUITE_P(LevelEndGame, EachWay, testing::Range(0, 6));

TEST(LevelEndGame, TwoThousandEnemiesRunEveryDelete) { RunLevelRows("large", {2000}, 1, 3); }

// The largest levels, a row a run: each takes seconds, many times that on a busy machine or under
// the sanitizers. 5,000 enemies leaving nine pieces each (more than a level end's share for each
// entity), each piece's "Delete" counting, or an emitter with a puff; 10,000 leaving none.
class FiveThousandEnemies : public testing::TestWithParam<int> {};

TEST_P(FiveThousandEnemies, RunEveryDelete) { RunLevelRows("large", {5000}, 4 + GetParam(), 4 + GetParam()); }

INSTANTIATE_TEST_SUITE_P(LevelEndGame, FiveThousandEnemies, testing::Range(0, 2));

TEST(LevelEndGame, TenThousandEnemiesRunEveryDelete) { RunLevelRows("large", {10000}, 6, 6); }

// A manager's "Delete" ending a level of its own (its enemies' effects are that level's, not the
// one it goes with), made first and last; a train whose cars unhook the one behind, one a pass.
TEST(LevelEndGame, NestedLevelsAndTrainsRunEveryDelete) { RunLevelRows("nested", {100, 500, 2000}, 1, 6); }

// Every way a level ends, then the wider trees and pieces placed in the level too, in runs of
// their own.
TEST(LevelEndGame, PiecesBurstingIntoManyRunEveryDeleteEachWay) { RunLevelRows("burst", {1000}, 1, 6); }

TEST(LevelEndGame, PiecesBurstingIntoManyRunEveryDelete) { RunLevelRows("burst", {100, 1000}, 7, 9); }

// Copies of copies by two scripts in turn (each "Delete" leaves two of the other kind): each
// script's "Delete" runs at more than one generation, so the level's end is a runaway like a
// slime's, ended promptly, once, keeping nothing; in a level of 2 and of 2,000.
TEST(SplittingDeleteGame, EnemiesSplittingIntoEachOtherEndPromptly) {
    ScratchDir dir{"splitting-pair"};
    CopyBaseAssets(dir.Path());
    const char* const pairs[][2] = {{"Ant", "Bee"}, {"Bee", "Ant"}};
    for (const auto& pair : pairs)
        WriteFile(dir.Path() + "/Scripts/" + pair[0] + ".lua",
                  std::string("function Script:Delete()\n\tDELETES = DELETES + 1\n\tfor _ = 1, 2 do "
                              "Pivot:Create():SetScript(\"Scripts/") +
                      pair[1] + ".lua\") end\nend\n");
    WriteFile(dir.Path() + "/Scripts/App.lua", std::string(CountsScript) + R"LUA(
function App:Start()
	for _, n in ipairs({2, 2, 2000}) do
		DELETES = 0
		local before = Counts()
		local world = World:Create()
		for _ = 1, n do Pivot:Create():SetScript("Scripts/Ant.lua") end
		world:Clear()
		world:Release()
		local after, left = Counts(), 0
		for name, count in pairs(after) do left = left + math.abs(count - (before[name] or 0)) end
		print(string.format("level of %d: deletes %d, left %d", n, DELETES, left))
	end
	return true
end
function App:Loop() return false end
)LUA");
    const RunResult r = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), dir.Path(), 100);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int errors = 0, rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find("went on making entities") != std::string::npos) ++errors;
        long n = 0, deletes = 0, left = 0;
        if (std::sscanf(line.c_str(), "level of %ld: deletes %ld, left %ld", &n, &deletes, &left) != 3) continue;
        ++rows;
        // The first level of 2 reads the scripts, which the census keeps.
        if (rows > 1) {
            EXPECT_EQ(left, 0) << line;
        }
        EXPECT_LE(deletes, 2500 + 30 * n) << line;
    }
    EXPECT_EQ(rows, 3) << r.output;
    EXPECT_EQ(errors, 3) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

namespace {

// Trees of "Delete" functions a level's end meets: asteroids breaking into `pieces` for `sizes`
// sizes, one script at every size; enemies each leaving an explosion that throws twenty sparks,
// each spark leaving a puff, all of one effect script; `scripts` crates, each of a script of its
// own leaving a splinter, beside enemies each dropping a loot bag that scatters 20 to 30 coins,
// each coin leaving a glint. A guarded tree's "Delete" makes nothing with no World current.
struct TreeRow {
    const char* name;
    const char* tree;
    int n, pieces, sizes, scripts;
    bool guard, release;
    // The script named by the error line of a runaway (null: every "Delete" runs), and what the
    // row's line says the level end ran then.
    const char* runaway;
    const char* ran;
};

const TreeRow TreeRows[] = {
    // More scripts than a bit each in a word: the bags and coins are no copies of copies.
    {"70 scripts' crates, 500 enemies' loot bags", "loot", 500, 0, 0, 70, false, false, nullptr, nullptr},
    {"200 scripts' crates, 500 enemies' loot bags, World released", "loot", 500, 0, 0, 200, false, true, nullptr,
     nullptr},
    // The guide's rows: the largest level of each tree that runs every "Delete", and the
    // smallest whose end is a runaway.
    {"250 asteroids into 3, four sizes", "asteroids", 250, 3, 4, 0, false, false, nullptr, nullptr},
    {"251 asteroids into 3, four sizes", "asteroids", 251, 3, 4, 0, false, false, "Asteroid.lua", nullptr},
    {"25 asteroids into 4, four sizes", "asteroids", 25, 4, 4, 0, false, false, nullptr, nullptr},
    {"26 asteroids into 4, four sizes", "asteroids", 26, 4, 4, 0, false, false, "Asteroid.lua", nullptr},
    {"27 asteroids into 2, six sizes", "asteroids", 27, 2, 6, 0, false, false, nullptr, nullptr},
    {"28 asteroids into 2, six sizes", "asteroids", 28, 2, 6, 0, false, false, "Asteroid.lua", nullptr},
    {"250 enemies' explosions", "effects", 250, 0, 0, 0, false, false, nullptr, nullptr},
    {"251 enemies' explosions", "effects", 251, 0, 0, 0, false, false, "Effect.lua", nullptr},
    {"300 enemies' explosions", "effects", 300, 0, 0, 0, false, false, "Effect.lua", "Effect 6101 of 12300"},
    // The guide's World:GetCurrent() test: they break in play only.
    {"2000 asteroids into 4, four sizes, guarded", "asteroids", 2000, 4, 4, 0, true, false, nullptr, nullptr},
    {"2000 enemies' explosions, guarded", "effects", 2000, 0, 0, 0, true, true, nullptr, nullptr},
};

const char* const TreeScripts[][2] = {
    {"Scripts/Asteroid.lua", R"LUA(
function Script:Delete()
	Deleted("Asteroid")
	if GUARD and not World:GetCurrent() then return end
	local size = self.size or SIZES
	if size == 1 then return end
	for _ = 1, PIECES do
		local piece = Pivot:Create()
		piece:SetScript("Scripts/Asteroid.lua")
		piece.script.size = size - 1
	end
end
)LUA"},
    {"Scripts/Effect.lua", R"LUA(
local NEXT = {explosion = {"spark", 20}, spark = {"puff", 1}}
function Script:Delete()
	Deleted("Effect")
	local next = NEXT[self.kind]
	if next then for _ = 1, next[2] do Effect(next[1]) end end
end
)LUA"},
    {"Scripts/Enemy.lua", R"LUA(
function Script:Delete()
	Deleted("Enemy")
	if GUARD and not World:GetCurrent() then return end
	if TREE == "effects" then Effect("explosion") else Pivot:Create():SetScript("Scripts/Bag.lua") end
end
)LUA"},
    {"Scripts/Bag.lua", R"LUA(
function Script:Delete()
	Deleted("Bag")
	BAGS = BAGS + 1
	for _ = 1, 20 + BAGS % 11 do Pivot:Create():SetScript("Scripts/Coin.lua") end
end
)LUA"},
    {"Scripts/Coin.lua", "function Script:Delete()\n\tDeleted(\"Coin\")\n\tPivot:Create()\nend\n"},
    {"Scripts/App.lua", R"LUA(
DELETES, TOTAL, BAGS = {}, 0, 0

function Deleted(name)
	DELETES[name] = (DELETES[name] or 0) + 1
	TOTAL = TOTAL + 1
end

function Effect(kind)
	local e = Pivot:Create()
	e:SetScript("Scripts/Effect.lua")
	e.script.kind = kind
end

local function Compare(before, after)
	local changed = {}
	for name, n in pairs(after) do
		if (before[name] or 0) ~= n then changed[#changed + 1] = string.format("%s %d->%d", name, before[name] or 0, n) end
	end
	for name, n in pairs(before) do
		if not after[name] then changed[#changed + 1] = string.format("%s %d->0", name, n) end
	end
	table.sort(changed)
	return #changed == 0 and "all back" or table.concat(changed, ", ")
end

-- Each makes the row's level in the World current and answers how many times each script's
-- "Delete" is to run.
local LEVELS = {
	asteroids = function(row)
		SIZES, PIECES = row.sizes, row.pieces
		for _ = 1, row.n do Pivot:Create():SetScript("Scripts/Asteroid.lua") end
		local all, layer = 0, row.n
		for _ = 1, row.guard and 1 or row.sizes do all, layer = all + layer, layer * row.pieces end
		return {Asteroid = all}
	end,
	effects = function(row)
		for _ = 1, row.n do Pivot:Create():SetScript("Scripts/Enemy.lua") end
		return {Enemy = row.n, Effect = not row.guard and 41 * row.n or nil}
	end,
	loot = function(row)
		for i = 1, row.scripts do Pivot:Create():SetScript("Scripts/Crate" .. i .. ".lua") end
		for _ = 1, row.n do Pivot:Create():SetScript("Scripts/Enemy.lua") end
		local coins = 0
		for i = 1, row.n do coins = coins + 20 + i % 11 end
		return {Crate = row.scripts, Enemy = row.n, Bag = row.n, Coin = coins}
	end,
}

function App:Start()
	-- Once before counting: what the engine makes at a World's first use.
	local world = World:Create()
	Pivot:Create():SetScript("Scripts/Coin.lua")
	world:Release()
	for _, row in ipairs(ROWS) do
		print("row " .. row.name)
		local before = Counts()
		DELETES, TOTAL, BAGS, TREE, GUARD = {}, 0, 0, row.tree, row.guard
		world = World:Create()
		local all = LEVELS[row.tree](row)
		if not row.release then world:Clear() end
		world:Release()
		local total, each = 0, {}
		for name, n in pairs(all) do
			total = total + n
			each[#each + 1] = string.format("%s %d of %d", name, DELETES[name] or 0, n)
		end
		table.sort(each)
		print(string.format("%s: deletes %d of %d (%s), left %s", row.name, TOTAL, total, table.concat(each, ", "),
			Compare(before, Counts())))
	end
	print("done")
	return true
end

function App:Loop() return false end
)LUA"},
};

}  // namespace

// Trees of effects that are no copies of copies run every "Delete", however many scripts the
// level end meets; ordinary trees of one script meet the bound where the guide says, and the
// World:GetCurrent() test keeps them below it.
TEST(SplittingDeleteGame, OrdinaryTreesMeetTheBoundWhereTheGuideSays) {
    ScratchDir dir{"splitting-trees"};
    CopyBaseAssets(dir.Path());
    for (const auto& script : TreeScripts) WriteFile(dir.Path() + "/" + script[0], script[1]);
    int crates = 0;
    std::string rows = "ROWS = {\n";
    for (const TreeRow& row : TreeRows) {
        crates = std::max(crates, row.scripts);
        char line[512];
        std::snprintf(line, sizeof line,
                      "\t{name = \"%s\", tree = \"%s\", n = %d, pieces = %d, sizes = %d, scripts = %d, guard = %s, "
                      "release = %s},\n",
                      row.name, row.tree, row.n, row.pieces, row.sizes, row.scripts, row.guard ? "true" : "false",
                      row.release ? "true" : "false");
        rows += line;
    }
    WriteFile(dir.Path() + "/Scripts/App.lua", CountsScript + rows + "}\n" + ReadFile(dir.Path() + "/Scripts/App.lua"));
    for (int i = 1; i <= crates; ++i)
        WriteFile(dir.Path() + "/Scripts/Crate" + std::to_string(i) + ".lua",
                  "function Script:Delete()\n\tDeleted(\"Crate\")\n\tPivot:Create()\nend\n");
    const RunResult r = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), dir.Path(), 100);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    const std::vector<std::string> lines = r.Lines();
    size_t i = 0;
    for (const TreeRow& row : TreeRows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        while (i < lines.size() && lines[i] != "row " + name) ++i;
        ASSERT_LT(i, lines.size()) << r.output;
        int errors = 0, named = 0;
        for (++i; i < lines.size() && lines[i].rfind(name + ": ", 0) != 0; ++i) {
            if (lines[i].find("went on making entities") == std::string::npos) continue;
            ++errors;
            if (row.runaway &&
                lines[i].find(std::string("/Scripts/") + row.runaway + "\" went on") != std::string::npos)
                ++named;
        }
        ASSERT_LT(i, lines.size()) << r.output;
        const std::string& result = lines[i];
        long deletes = 0, all = 0;
        ASSERT_EQ(std::sscanf(result.c_str() + name.size(), ": deletes %ld of %ld", &deletes, &all), 2) << result;
        EXPECT_NE(result.find("left all back"), std::string::npos) << result;
        if (!row.runaway) {
            EXPECT_EQ(deletes, all) << result;
            EXPECT_EQ(errors, 0) << r.output;
            continue;
        }
        EXPECT_LT(deletes, all) << result;
        EXPECT_EQ(errors, 1) << r.output;
        EXPECT_EQ(named, 1) << r.output;
        if (row.ran) {
            EXPECT_NE(result.find(row.ran), std::string::npos) << result;
        }
    }
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
}

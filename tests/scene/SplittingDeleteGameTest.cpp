// An enemy whose "Delete" makes copies of itself (1, 2 or 10 of them, by Copy, Instance, a load
// of its own prefab file, or a pivot made with a child and given its script), with and without
// the guide's World:GetCurrent() test, in a level of 2 and of 2,000 such enemies, ended each way
// a level ends: killed in play (their copies made in the World, as in any play) and the World
// released, cleared softly, cleared by force, released, a failed load, a prefab's own tree
// going. Each level end finishes within a number of "Delete" calls that grows with the level
// (not the copies' doubling), keeps none of it (live objects counted by CountObjects), and says
// once, naming the enemy's script, that its "Delete" went on making entities.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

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

local function Counts()
	collectgarbage("collect")
	collectgarbage("collect")
	return CountObjects()
end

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
void WriteGame(const std::string& dir, int n) {
    CopyBaseAssets(dir);
    WriteFile(dir + "/Scripts/Enemy.lua", EnemyScript);
    WriteFile(dir + "/Scripts/App.lua", App);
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
            // The script's path as its cache knows it, in lower case.
            if (lines[j].find("scripts/enemy.lua\" went on") != std::string::npos) ++named;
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

// A way x Copy (a pivot with a child for a failed load) x 2 copies x guarded or not, in runs of
// their own: under the sanitizers a level of 2,000 takes seconds each way, and killed in play its
// copies make the level it ends twice as large.
TEST(SplittingDeleteGame, ALevelOfTwoThousandKilledInPlayEndsPromptlyAndKeepsNothing) { RunRows(2000, 1, 1, 2); }

TEST(SplittingDeleteGame, ALevelOfTwoThousandClearedEndsPromptlyAndKeepsNothing) { RunRows(2000, 2, 3, 4); }

TEST(SplittingDeleteGame, ALevelOfTwoThousandReleasedOrFailedEndsPromptlyAndKeepsNothing) { RunRows(2000, 4, 6, 6); }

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

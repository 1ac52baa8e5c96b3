// The copies that take a target (CopyKids, CopyTo, CopyAnimations) with every target a script
// can hand them: none, a deleted entity, the entity itself, one of its children or grandchildren,
// its parent. Each row copies a fresh tree and prints what the call made (the entities of each
// class it added) and the tree afterwards, names and parents. With no target the copies are
// roots; a target inside the tree gets the tree as it was when the call began; a deleted one is
// a script error. None of it ends the game or runs for ever.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Runs 4 calls on 7 targets, 28 rows, each on a new tree that world:Clear() removes afterwards.
// The order inside a row matters: the target is made before the first count, so the pivot made by
// Deleted() is not reported as made by the call, and STARTS is zeroed after Build, so a "Start"
// run by Build's own SetScript is not counted. Counts collects garbage twice before counting, so
// unreferenced Lua objects do not blur the difference. pcall turns a script error into text, and
// the gsub cuts its "file:line: " prefix, so the expected rows do not depend on line positions.
const char* const CopyTargetGame = R"LUA(
local function Counts()
    collectgarbage("collect")
    collectgarbage("collect")
    return CountObjects()
end

-- The entities of each kind made between two counts.
local function Made(before, after)
    local names = {}
    for _, name in ipairs({"Pivot", "Model", "Camera", "PointLight", "Emitter", "Sprite", "Listener"}) do
        local n = (after[name] or 0) - (before[name] or 0)
        if n ~= 0 then names[#names + 1] = name .. " " .. n end
    end
    return #names == 0 and "nothing" or table.concat(names, ", ")
end

-- An entity and what is below it: name(children...).
local function Tree(e)
    local name = e:GetKeyValue("name")
    if name == "" then name = "?" end
    local kids = {}
    for i = 0, e:CountChildren() - 1 do kids[#kids + 1] = Tree(e:GetChild(i)) end
    return #kids == 0 and name or name .. "(" .. table.concat(kids, " ") .. ")"
end

local function Named(e, name) e:SetKeyValue("name", name) return e end

-- root > first > a model with a light, a camera, a sprite with a pivot (a sprite's copy takes
-- no children), an emitter, a listener.
local function Build()
    local t = {}
    t.root = Named(Pivot:Create(), "root")
    t.first = Named(Pivot:Create(t.root), "first")
    t.a = Named(Model:Box(t.first), "a")
    t.a1 = Named(PointLight:Create(t.a), "a1")
    t.b = Named(Camera:Create(t.first), "b")
    t.c = Named(Sprite:Create(t.first), "c")
    t.c1 = Named(Pivot:Create(t.c), "c1")
    t.d = Named(Emitter:Create(5, t.first), "d")
    t.e = Named(Listener:Create(t.first), "e")
    t.first:SetScript("Scripts/Start.lua")
    return t
end

local function Deleted()
    local gone = Pivot:Create()
    gone:Release()
    return gone
end

local targets = {
    {"nil", function(t) return nil end},
    {"a deleted entity", function(t) return Deleted() end},
    {"itself", function(t) return t.first end},
    {"its child", function(t) return t.a end},
    {"its grandchild", function(t) return t.a1 end},
    {"a sprite's child", function(t) return t.c1 end},
    {"its parent", function(t) return t.root end},
}
local calls = {
    {"CopyKids(target, 1)", function(t, target) t.first:CopyKids(target, 1) end},
    {"CopyKids(target, 0)", function(t, target) t.first:CopyKids(target, 0) end},
    {"CopyTo(target, 1)", function(t, target) t.first:CopyTo(target, 1) end},
    {"CopyAnimations(target)", function(t, target) t.first:CopyAnimations(target) end},
}

local world = World:Create()
STARTS = 0
for _, call in ipairs(calls) do
    for _, target in ipairs(targets) do
        local t = Build()
        local to = target[2](t)
        STARTS = 0
        local before = Counts()
        local ok, err = pcall(call[2], t, to)
        local after = Counts()
        local what = ok and ("made " .. Made(before, after)) or ("error: " .. tostring(err):gsub("^.-:%d+: ", ""))
        print(string.format("%s, %s: %s; starts %d; %s", call[1], target[1], what, STARTS, Tree(t.root)))
        world:Clear()
    end
end

-- A target's "Start" (its script is the one copied) that releases the target while the copy
-- still writes to it.
local source = Named(Pivot:Create(), "source")
source:SetScript("Scripts/Gone.lua")
GONE = true
local target = Named(Pivot:Create(), "target")
local ok, err = pcall(source.CopyTo, source, target, 1)
print("CopyTo, a target its Start releases: " .. (ok and "done" or "error: " .. tostring(err)))
-- A copy's "Start" that releases the tree's other children while CopyKids still walks them.
local parent = Named(Pivot:Create(), "parent")
for i = 1, 3 do
    local kid = Named(Pivot:Create(parent), "kid" .. i)
    kid:SetScript("Scripts/Gone.lua")
end
KIDS = {}
for i = 0, 2 do KIDS[#KIDS + 1] = parent:GetChild(i) end
GONE = "kids"
local into = Named(Pivot:Create(), "into")
ok, err = pcall(parent.CopyKids, parent, into, 1)
print("CopyKids, a copy's Start releases the originals: " .. (ok and "done" or "error: " .. tostring(err)) .. "; " ..
    Tree(into))
world:Release()
function App:Loop() return false end
)LUA";

}  // namespace

// One game run covers the whole table. The script does its work at the top level of App.lua, while
// the file loads, and App:Loop then returns false to end the game. The checks are all EXPECT, so a
// single run reports each row that differs.
TEST(CopyTargetGame, EveryCopyThatTakesATargetTakesEveryTarget) {
    ScratchDir game("copy-target-e2e");
    // Comes before the WriteFile calls, so a base asset of the same name could not replace one of
    // the test's scripts.
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", CopyTargetGame);
    // STARTS is a global shared with App.lua, which must set it before the first SetScript, as
    // adding to nil is a Lua error. Only "first" carries this script, not its children: CopyKids
    // therefore shows "starts 0", while CopyTo onto another live entity hands the script over and
    // shows "starts 1".
    WriteFile(game / "Scripts/Start.lua", "function Script:Start() STARTS = STARTS + 1 end\n");
    // GONE selects what a "Start" does. It is still nil when the source gets this script and false
    // again when the three kids get it, so those originals survive their own "Start". App.lua sets
    // it just before the copy, and KIDS must be filled before GONE becomes "kids". It is reset to
    // false before the releases, so only the first "Start" acts: with three copied kids, the
    // second and third do nothing instead of releasing the originals again.
    WriteFile(game / "Scripts/Gone.lua", R"LUA(
function Script:Start()
    if GONE == true then
        GONE = false
        self.entity:Release()
    elseif GONE == "kids" then
        GONE = false
        for _, kid in ipairs(KIDS) do kid:Release() end
    end
end
)LUA");
    // The variable is set for this command only, and goes with the script's use of CountObjects.
    // The limit of 60 turns a copy that never ends into a failed run rather than a hung test.
    RunResult run = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), game.Path(), 60);
    // Does not stop the test: each row is printed right after its call, so if the game dies part
    // way, the first missing row below points to the call that did it.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The tree as built: root(first(e d c(c1) b a(a1))), each parent's newest child first; the
    // listener is not copied, the sprite's copy takes no child.
    const char* const expected[] = {
        "CopyKids(target, 1), nil: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1) b a(a1)))",
        "CopyKids(target, 1), a deleted entity: error: invalid 'target' in function "
        "'CopyKids'; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyKids(target, 1), itself: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(a(a1) b c d e d c(c1) b a(a1)))",
        "CopyKids(target, 1), its child: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1) b a(a(a1) b c d a1)))",
        "CopyKids(target, 1), its grandchild: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1) b a(a1(a(a1) b c d))))",
        "CopyKids(target, 1), a sprite's child: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1(a(a1) b c d)) b a(a1)))",
        "CopyKids(target, 1), its parent: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(a(a1) b c d first(e d c(c1) b a(a1)))",
        "CopyKids(target, 0), nil: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1) b a(a1)))",
        "CopyKids(target, 0), itself: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(a(a1) b c d e d c(c1) b a(a1)))",
        "CopyKids(target, 0), its child: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(first(e d c(c1) b a(a(a1) b c d a1)))",
        "CopyKids(target, 0), its parent: made Model 1, Camera 1, PointLight 1, Emitter 1, Sprite 1; starts 0; "
        "root(a(a1) b c d first(e d c(c1) b a(a1)))",
        // CopyTo gives the target the settings (its name too), and its script's "Start" runs.
        "CopyTo(target, 1), nil: made nothing; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyTo(target, 1), a deleted entity: error: invalid 'target' in function "
        "'CopyTo'; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyTo(target, 1), itself: made nothing; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyTo(target, 1), its child: made nothing; starts 1; root(first(e d c(c1) b first(a1)))",
        "CopyTo(target, 1), its grandchild: made nothing; starts 1; root(first(e d c(c1) b a(first)))",
        "CopyTo(target, 1), its parent: made nothing; starts 1; first(first(e d c(c1) b a(a1)))",
        "CopyAnimations(target), nil: made nothing; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyAnimations(target), a deleted entity: error: invalid 'other' in "
        "function 'CopyAnimations'; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyAnimations(target), itself: made nothing; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyAnimations(target), its parent: made nothing; starts 0; root(first(e d c(c1) b a(a1)))",
        "CopyTo, a target its Start releases: done",
        "CopyKids, a copy's Start releases the originals: done; into(kid1 kid2 kid3)",
    };
    // Each line is looked up by itself, so the order of the rows is not checked. The list holds 21
    // of the 28 rows plus the two "Start" cases; the other rows still run, but their text is not
    // compared. Copies read in reverse because the walk meets the newest child first and each copy
    // goes in front of the last: from e d c b a, with e skipped, d is copied first and a last,
    // which gives a b c d. In the same way kid3, kid2, kid1 become into(kid1 kid2 kid3).
    for (const char* line : expected) EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    // Covers the rows not listed above as well. The search is case-sensitive and looks anywhere in
    // the line; the expected script errors read "error: invalid ..." and so do not trip it.
    for (const std::string& line : run.Lines()) EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
    // A copy that touches a released entity can still print the right row and exit with 0, so the
    // sanitizer's report is checked separately.
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

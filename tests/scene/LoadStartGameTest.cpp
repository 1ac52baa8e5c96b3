// Games whose "Start" functions run from a copy or a load and free what the copy or the load
// still uses, and scene files that ask a load for more than it may make: the copy or load
// finishes first, then the "Start" functions run; a load past its bounds answers false or
// nil with its error line, quickly, and leaves the world as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/scene/GameScripts.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

// A root pivot with the children "a" (with the script) and "b"; "b" has a child. The games
// build the same tree for their copies.
Record StarterTree() {
    Record root, a, b, c;
    root.name = "root";
    a.name = "a";
    a.scripts = {{"Scripts/Starter.lua", {}}};
    b.name = "b";
    c.name = "c";
    b.children = {c};
    root.children = {a, b};
    return root;
}

}  // namespace

// The copy of "a" runs its "Start" while the copy of the tree is under way: it frees the
// source's next child, the copy's root (a clear) or the whole world. Every "Start" meets a
// whole copy, and the copy answers nil when the "Start" destroyed it.
TEST(LoadStartGame, CopiesStartWhenTheCopyIsDone) {
    ScratchDir dir{"copy-start"};
    CopyBaseAssets(dir.Path());
    Writer w(16);
    WriteFile(dir / "Prefabs/tree.pfb", w.File({StarterTree()}));
    WriteFile(dir / "Scripts/Starter.lua", R"(
function Script:Start()
    if not ARMED then return end
    ARMED = false
    local parent = self.entity:GetParent()
    print("start sees " .. (parent and parent:CountChildren() or 0) .. " children")
    ACTIONS[CASE.action]()
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
ACTIONS = {
    ["release source child"] = function() B:Release() end,
    ["clear"] = function() WORLD:Clear() end,
    ["force clear"] = function() WORLD:Clear(true) end,
    ["release world"] = function() WORLD:Release() end,
}
OPERATIONS = {
    Copy = function() return SOURCE:Copy(true) end,
    Instance = function() return SOURCE:Instance(true) end,
    ["cached Prefab:Load"] = function() return Prefab:Load("Prefabs/tree.pfb") end,
}
CASES = {
    {op = "Copy", action = "release source child"},
    {op = "Copy", action = "clear"},
    {op = "Copy", action = "force clear"},
    {op = "Copy", action = "release world"},
    {op = "Instance", action = "release source child"},
    {op = "Instance", action = "force clear"},
    {op = "cached Prefab:Load", action = "clear"},
    {op = "cached Prefab:Load", action = "force clear"},
    {op = "cached Prefab:Load", action = "release world"},
}

function App:Start()
    for _, case in ipairs(CASES) do
        CASE = case
        WORLD = World:Create()
        -- Loaded once before: the case's load copies the cached tree.
        Prefab:Load("Prefabs/tree.pfb")
        SOURCE = Pivot:Create()
        Pivot:Create(SOURCE):SetScript("Scripts/Starter.lua", false)
        B = Pivot:Create(SOURCE)
        Pivot:Create(B)
        ARMED = true
        local copy = OPERATIONS[case.op]()
        print(case.op .. " " .. case.action .. ": " .. (copy and copy:CountChildren() .. " children" or "nil"))
        if World:GetCurrent() then World:GetCurrent():Release() end
    end
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const char* lines[] = {
        "Copy release source child: 2 children",
        "Copy clear: nil",
        "Copy force clear: nil",
        "Copy release world: nil",
        "Instance release source child: 2 children",
        "Instance force clear: nil",
        "cached Prefab:Load clear: nil",
        "cached Prefab:Load force clear: nil",
        "cached Prefab:Load release world: nil",
        "done",
    };
    for (const char* line : lines) EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    // Every copy's "Start" met the whole copy: its copy of "a" in place beside "b".
    for (const char* partial : {"start sees 0 children", "start sees 1 children"})
        EXPECT_FALSE(r.HasLine(partial)) << r.output;
    EXPECT_TRUE(r.HasLine("start sees 2 children")) << r.output;
}

// A map places a prefab (read then, and placed again from the cache) under a parent record;
// the first instance's "Start" clears or releases the world. The load finishes with what it
// placed and answers true; the instances' "Start" functions run when it is done, and what
// they destroyed stays destroyed. Without a clear, they meet the instances in their place.
// The prefab's own tree runs its "Start" with no World current, before the map makes
// anything: a clear from there leaves the map whole, a release ends the world after it.
TEST(LoadStartGame, PrefabStartRunsWhenTheMapIsLoaded) {
    ScratchDir dir{"map-prefab-start"};
    CopyBaseAssets(dir.Path());
    Writer p(16);
    Record proot;
    proot.name = "proot";
    proot.scripts = {{"Scripts/Clearer.lua", {}}};
    WriteFile(dir / "Prefabs/clearer.pfb", p.File({proot}));
    Writer w(16);
    Record parent, placed, after;
    parent.name = "parent";
    placed.prefab = true;
    placed.prefabpath = "Prefabs/clearer.pfb";
    after.name = "after";
    parent.children = {placed, placed, after};
    WriteFile(dir / "Maps/level.map", w.File({parent}));
    WriteFile(dir / "Scripts/Clearer.lua", R"(
function Script:Start()
    local parent = self.entity:GetParent()
    print("start under " .. (parent and parent:GetKeyValue("name") or "nothing"))
    if ACTION and (World:GetCurrent() == nil) == OWN then
        local action = ACTION
        ACTION = nil
        action()
    end
end
)");
    const struct {
        const char* action;
        const char* own;   // the prefab's own tree acts, not an instance
        const char* left;  // the entities left in the world after the load
    } cases[] = {{"nil", "false", "4"},
                 {"function() WORLD:Clear() end", "false", "0"},
                 {"function() WORLD:Clear(true) end", "false", "0"},
                 {"function() WORLD:Release() end", "false", "none"},
                 {"function() WORLD:Clear(true) end", "true", "4"},
                 {"function() WORLD:Release() end", "true", "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " own " + c.own);
        WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    WORLD = World:Create()
    ACTION = )" + c.action + R"(
    OWN = )" + c.own + R"(
    local ok = Map:Load("Maps/level.map")
    local world = World:GetCurrent()
    print("map " .. tostring(ok) .. " " .. (world and Count(world) or "none"))
    print("done")
    return true
end

function App:Loop() return false end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine("done")) << r.output;
        EXPECT_TRUE(r.HasLine("map true " + std::string(c.left))) << r.output;
        // The prefab's own tree runs its "Start" outside every world.
        EXPECT_TRUE(r.HasLine("start under nothing")) << r.output;
        if (std::string(c.action) == "nil") {
            EXPECT_TRUE(r.HasLine("start under parent")) << r.output;
        }
    }
}

// A prefab's own "Start" dresses its tree (a key, a colour, a child and a mass) before any
// instance is made: the instances a map places carry what it did, as a later Prefab:Load's
// does. The instances' own "Start" does nothing (a World is current for them).
TEST(LoadStartGame, APrefabsOwnStartRunsBeforeItsInstancesAreMade) {
    ScratchDir dir{"prefab-start-order"};
    CopyBaseAssets(dir.Path());
    Writer p(16);
    Record proot;
    proot.name = "proot";
    proot.scripts = {{"Scripts/Dresser.lua", {}}};
    WriteFile(dir / "Prefabs/dressed.pfb", p.File({proot}));
    Writer w(16);
    Record parent, placed;
    parent.name = "parent";
    placed.prefab = true;
    placed.prefabpath = "Prefabs/dressed.pfb";
    parent.children = {placed, placed};
    WriteFile(dir / "Maps/dressed.map", w.File({parent}));
    WriteFile(dir / "Scripts/Dresser.lua", R"(
function Script:Start()
    if World:GetCurrent() then return end
    local e = self.entity
    e:SetKeyValue("dressed", "yes")
    e:SetColor(1, 0, 0, 1)
    Pivot:Create(e):SetKeyValue("name", "added")
    e:SetMass(2)
end
)");
    WriteFile(dir / "Scripts/App.lua", R"lua(
function Describe(what, e)
    local kid = e:CountChildren() == 1 and e:GetChild(0):GetKeyValue("name") or e:CountChildren() .. " kids"
    local color = e:Debug():match("color=(%b{})") == RED and "red" or "not red"
    print(what .. ": dressed=" .. e:GetKeyValue("dressed") .. " " .. color .. " " .. kid .. " mass=" .. e:GetMass())
end

function Show(e)
    if e:GetKeyValue("name") == "proot" then Describe("map", e) end
end

function App:Start()
    World:Create()
    local red = Pivot:Create()
    red:SetColor(1, 0, 0, 1)
    RED = red:Debug():match("color=(%b{})")
    print("map " .. tostring(Map:Load("Maps/dressed.map", "Show")))
    Describe("load", Prefab:Load("Prefabs/dressed.pfb"))
    print("done")
    return true
end

function App:Loop() return false end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    int dressed = 0;
    for (const std::string& line : r.Lines())
        if (line == "map: dressed=yes red added mass=2") ++dressed;
    EXPECT_EQ(dressed, 2) << r.output;
    EXPECT_TRUE(r.HasLine("load: dressed=yes red added mass=2")) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
}

// A map places a scripted prefab (a pick-up whose "Start" counts itself and makes its body,
// with a scripted part) twice, the second time with a record matching the part, beside a
// scripted entity of its own. Each entity's "Start" runs once in the load: every instance and
// every part has one body, and so has a Prefab:Load's instance. The prefab file's own "Start"
// functions run once, when the file is read.
TEST(LoadStartGame, EachEntityOfAMapStartsOnce) {
    ScratchDir dir{"map-start-once"};
    CopyBaseAssets(dir.Path());
    Record pickup, part;
    pickup.name = "pickup";
    pickup.scripts = {{"Scripts/Pickup.lua", {}}};
    part.name = "part";
    part.scripts = {{"Scripts/Pickup.lua", {}}};
    pickup.children = {part};
    Writer p(16);
    WriteFile(dir / "Prefabs/pickup.pfb", p.File({pickup}));
    Record placed, matched, own;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/pickup.pfb";
    matched.prefab = true;
    Record placedwithpart = placed;
    placedwithpart.children = {matched};
    own.name = "own";
    own.scripts = {{"Scripts/Pickup.lua", {}}};
    Writer w(16);
    WriteFile(dir / "Maps/pickups.map", w.File({placed, placedwithpart, own}));
    WriteFile(dir / "Scripts/Pickup.lua", R"(
function Script:Start()
    if not World:GetCurrent() then
        OWNSTARTS = OWNSTARTS + 1
        return
    end
    self.starts = (self.starts or 0) + 1
    Pivot:Create(self.entity):SetKeyValue("name", "body")
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
OWNSTARTS = 0
function Bodies(e)
    local n = 0
    for i = 0, e:CountChildren() - 1 do
        if e:GetChild(i):GetKeyValue("name") == "body" then n = n + 1 end
    end
    return n
end

function Describe(what, e)
    print(what .. " " .. e:GetKeyValue("name") .. ": starts " .. tostring(e.script.starts) .. ", bodies " .. Bodies(e))
    for i = 0, e:CountChildren() - 1 do
        local kid = e:GetChild(i)
        if kid:GetKeyValue("name") == "part" then Describe(what, kid) end
    end
end

function Keep(e)
    if e:GetParent() == nil then TOP[#TOP + 1] = e end
end

function App:Start()
    World:Create()
    TOP = {}
    print("map " .. tostring(Map:Load("Maps/pickups.map", "Keep")))
    for _, e in ipairs(TOP) do Describe("map", e) end
    Describe("load", Prefab:Load("Prefabs/pickup.pfb"))
    print("own starts " .. OWNSTARTS)
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    int map = 0, load = 0;
    for (const std::string& line : r.Lines()) {
        if (line.rfind("map ", 0) == 0 && line != "map true") {
            EXPECT_TRUE(line.ends_with(": starts 1, bodies 1")) << line << "\n" << r.output;
            ++map;
        }
        if (line.rfind("load ", 0) == 0) {
            EXPECT_TRUE(line.ends_with(": starts 1, bodies 1")) << line << "\n" << r.output;
            ++load;
        }
    }
    // Two pick-ups with their parts, and the map's own entity; the loaded pick-up and its part.
    EXPECT_EQ(map, 5) << r.output;
    EXPECT_EQ(load, 2) << r.output;
    EXPECT_TRUE(r.HasLine("own starts 2")) << r.output;
}

// A prefab first loaded by a script that runs while a map load waits for it (a script file's
// main chunk, a "Delete", a finalizer, or a map that main chunk loads): the prefab's own
// "Start" dresses its tree before its first instance is made, as it does for every later
// Prefab:Load. The map load the script ran in finishes as before.
TEST(LoadStartGame, APrefabFirstLoadedDuringALoadStartsBeforeItsFirstInstance) {
    ScratchDir dir{"prefab-start-inner"};
    CopyBaseAssets(dir.Path());
    Writer p(16);
    Record proot;
    proot.name = "proot";
    proot.scripts = {{"Scripts/Dresser.lua", {}}};
    WriteFile(dir / "Prefabs/dressed.pfb", p.File({proot}));
    Writer w(16);
    Record host;
    host.name = "host";
    host.scripts = {{"Scripts/Host.lua", {}}};
    WriteFile(dir / "Maps/host.map", w.File({host}));
    Writer pw(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/dressed.pfb";
    WriteFile(dir / "Maps/placer.map", pw.File({placed}));
    WriteFile(dir / "Scripts/Dresser.lua", R"(
function Script:Start()
    if World:GetCurrent() then return end
    local e = self.entity
    e:SetKeyValue("dressed", "yes")
    e:SetColor(1, 0, 0, 1)
    Pivot:Create(e):SetKeyValue("name", "added")
    e:SetMass(2)
    if ACTION then
        local action = ACTION
        ACTION = nil
        action()
    end
end
)");
    WriteFile(dir / "Scripts/Deleter.lua", R"(
function Script:Delete() FIRST = Prefab:Load("Prefabs/dressed.pfb") end
)");
    const struct {
        const char* name;
        const char* chunk;   // the main chunk of the map entity's script file
        const char* action;  // what the prefab's own "Start" does last
        bool hoststarts;     // the map's entity is left to run its "Start" at the end of the load
        bool world;          // a World is left after the map load
    } cases[] = {
        {"main chunk", R"(FIRST = Prefab:Load("Prefabs/dressed.pfb"))", "nil", true, true},
        {"map from a main chunk", R"(Map:Load("Maps/placer.map", "Keep"))", "nil", true, true},
        {"delete", R"(local e = Pivot:Create() e:SetScript("Scripts/Deleter.lua") e:Release())", "nil", true, true},
        {"main chunk, the own Start clears the world", R"(FIRST = Prefab:Load("Prefabs/dressed.pfb"))",
         "function() WORLD:Clear(true) end", false, true},
        {"map from a main chunk, the own Start clears the world", R"(Map:Load("Maps/placer.map", "Keep"))",
         "function() WORLD:Clear(true) end", false, true},
        {"main chunk, the own Start releases the world", R"(FIRST = Prefab:Load("Prefabs/dressed.pfb"))",
         "function() WORLD:Release() end", true, false},
        {"finalizer", R"(
local box = newproxy(true)
getmetatable(box).__gc = function() FIRST = Prefab:Load("Prefabs/dressed.pfb") end
box = nil
collectgarbage()
collectgarbage())",
         "nil", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A script file loaded while this one runs leaves the global Script cleared: the file
        // keeps its own class table.
        WriteFile(dir / "Scripts/Host.lua", "local Host = Script\nfunction Host:Start() print(\"host start\") end\n" +
                                                std::string(c.chunk) + "\nScript = Host\n");
        WriteFile(dir / "Scripts/App.lua", R"lua(
function Describe(what, e)
    if not e then print(what .. ": nil") return end
    local kid = e:CountChildren() == 1 and e:GetChild(0):GetKeyValue("name") or e:CountChildren() .. " kids"
    local color = e:Debug():match("color=(%b{})") == RED and "red" or "not red"
    print(what .. ": dressed=" .. e:GetKeyValue("dressed") .. " " .. color .. " " .. kid .. " mass=" .. e:GetMass())
end

function Keep(e)
    if e:GetKeyValue("name") == "proot" then FIRST = e end
end

function App:Start()
    WORLD = World:Create()
    ACTION = )lua" + std::string(c.action) + R"lua(
    local red = Pivot:Create()
    red:SetColor(1, 0, 0, 1)
    RED = red:Debug():match("color=(%b{})")
    print("map " .. tostring(Map:Load("Maps/host.map")))
    if not World:GetCurrent() then print("no world") return true end
    Describe("first", FIRST)
    Describe("later", Prefab:Load("Prefabs/dressed.pfb"))
    print("done")
    return true
end

function App:Loop() return false end
)lua");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine("map true")) << r.output;
        // The entity waiting for its "Start" when the prefab's own ran is passed by if that one
        // destroyed it; a released world ends after the load.
        EXPECT_EQ(r.HasLine("host start"), c.hoststarts) << r.output;
        if (!c.world) {
            EXPECT_TRUE(r.HasLine("no world")) << r.output;
            continue;
        }
        EXPECT_TRUE(r.HasLine("first: dressed=yes red added mass=2")) << r.output;
        EXPECT_TRUE(r.HasLine("later: dressed=yes red added mass=2")) << r.output;
        EXPECT_TRUE(r.HasLine("done")) << r.output;
    }
}

// The first instance of a prefab runs its "Start" while Prefab:Load is still under way; a
// "Start" that loads the same prefab (cached now) gets its own instance, and so does the
// outer load.
TEST(LoadStartGame, AnInstancesStartLoadingItsOwnPrefabGetsAnInstance) {
    ScratchDir dir{"prefab-start-reload"};
    CopyBaseAssets(dir.Path());
    Writer p(16);
    Record proot;
    proot.name = "proot";
    proot.scripts = {{"Scripts/Reloader.lua", {}}};
    WriteFile(dir / "Prefabs/again.pfb", p.File({proot}));
    WriteFile(dir / "Scripts/Reloader.lua", R"(
function Script:Start()
    if not World:GetCurrent() then return end
    LOADS = LOADS + 1
    if LOADS == 1 then
        INNER = Prefab:Load("Prefabs/again.pfb")
        print("inner " .. (INNER and "instance" or "nil"))
    end
end
)");
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    local world = World:Create()
    LOADS = 0
    local outer = Prefab:Load("Prefabs/again.pfb")
    print("outer " .. (outer and "instance" or "nil") .. ", " .. Count(world) .. " in the world")
    outer:Release()
    INNER:Release()
    print("after " .. Count(world))
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("inner instance")) << r.output;
    EXPECT_TRUE(r.HasLine("outer instance, 2 in the world")) << r.output;
    EXPECT_TRUE(r.HasLine("after 0")) << r.output;
}

namespace {

// Prefab files "<stem>0.pfb" to "<stem><files - 1>.pfb", each placing the next `fanout`
// times under a root of its own (or, without one, at its top level); the last is empty.
void WriteFanOut(const ScratchDir& dir, const std::string& stem, int files, int fanout, bool roots,
                 const std::vector<SceneFile::Script>& lastscripts = {}) {
    for (int f = 0; f < files; ++f) {
        Writer w(16);
        Record placed;
        placed.prefab = true;
        placed.prefabpath = "Prefabs/" + stem + std::to_string(f + 1) + ".pfb";
        std::vector<Record> placements(f + 1 < files ? fanout : 0, placed);
        std::vector<Record> top = placements;
        if (roots) {
            Record root;
            root.name = stem + std::to_string(f);
            if (f + 2 == files) root.scripts = lastscripts;
            root.children = placements;
            top = {root};
        }
        WriteFile(dir / ("Prefabs/" + stem + std::to_string(f) + ".pfb"), w.File(top));
    }
}

}  // namespace

// Prefab files each placing the next 64 times under their root: the fifth level would make
// 266,305 entities. The load is refused with its error line before it makes that level,
// answers false (nil for a prefab load) and leaves the world as it was; a smaller tree of
// the same files loads as before. Every copy of the next-to-last file's root counts its
// "Delete": at most the levels below the refused one were made.
TEST(LoadStartGame, PrefabFanOutIsRefusedBeforeItIsMade) {
    ScratchDir dir{"prefab-fanout"};
    CopyBaseAssets(dir.Path());
    WriteFanOut(dir, "g", 5, 64, true, {{"Scripts/Counted.lua", {}}});
    WriteFile(dir / "Scripts/Counted.lua", "function Script:Delete() DELETED = DELETED + 1 end\n");
    Writer w(16);
    Record before, placed;
    before.name = "before";
    placed.prefab = true;
    placed.prefabpath = "Prefabs/g0.pfb";
    WriteFile(dir / "Maps/fanout.map", w.File({before, placed}));
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
DELETED = 0
function Made()
    -- 65 copies a load; a load that made the refused level first takes back thousands.
    return DELETED <= 200 and "few made" or DELETED .. " made"
end

function App:Start()
    local world = World:Create()
    Pivot:Create()
    Pivot:Create()
    print("map " .. tostring(Map:Load("Maps/fanout.map")) .. " " .. Count(world) .. ", " .. Made())
    print("prefab " .. tostring(Prefab:Load("Prefabs/g0.pfb")) .. " " .. Count(world) .. ", " .. Made())
    local small = Prefab:Load("Prefabs/g2.pfb")
    print("small " .. (small and Count(world) - 2 or "nil"))
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 90);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Scene file makes more than 250000 entities.")) << r.output;
    EXPECT_TRUE(r.HasLine("map false 2, few made")) << r.output;
    EXPECT_TRUE(r.HasLine("prefab nil 2, few made")) << r.output;
    // g2: its root and 64 copies of g3, each a root and 64 copies of g4.
    EXPECT_TRUE(r.HasLine("small 4161")) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
}

// Eighteen prefab files each placing the next twice under their root, the next-to-last
// scripted: the first file would make 262,143 entities. Counted from the files' records
// before any placed file is read, the map load and the prefab load are refused having made
// nothing: no "Start" or "Delete" run, and little memory taken (a load that made the levels
// below first made some 131,000 entities and ran 32,767 "Start" functions, at a peak of
// about 500 MB). So is a map whose prefabs would do more prefab work than a load may (a load
// that read the first before it knew made its entity and ran its "Start").
TEST(LoadStartGame, APrefabFanOutIsCountedFromItsRecords) {
    ScratchDir dir{"prefab-fanout-records"};
    CopyBaseAssets(dir.Path());
    WriteFanOut(dir, "h", 18, 2, true, {{"Scripts/Counted.lua", {}}});
    WriteFile(dir / "Scripts/Counted.lua", R"(
function Script:Start() STARTED = STARTED + 1 end
function Script:Delete() DELETED = DELETED + 1 end
)");
    Writer w(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/h0.pfb";
    WriteFile(dir / "Maps/fanout.map", w.File({placed}));
    // Two scripted prefabs each placing a missing one 125,000 times: their reads and
    // placements come to more prefab work than a load may do.
    Record wide, missing;
    wide.scripts = {{"Scripts/Counted.lua", {}}};
    missing.prefab = true;
    missing.prefabpath = "Prefabs/missing.pfb";
    wide.children.assign(125000, missing);
    Writer wa(16), wb(16), work(16);
    WriteFile(dir / "Prefabs/wa.pfb", wa.File({wide}));
    WriteFile(dir / "Prefabs/wb.pfb", wb.File({wide}));
    Record placea = placed, placeb = placed;
    placea.prefabpath = "Prefabs/wa.pfb";
    placeb.prefabpath = "Prefabs/wb.pfb";
    WriteFile(dir / "Maps/work.map", work.File({placea, placeb}));
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"lua(
STARTED, DELETED = 0, 0
-- The peak of the process's resident memory, in MB.
function Peak()
    local status = io.open("/proc/self/status"):read("*a")
    return tonumber(status:match("VmHWM:%s*(%d+)")) / 1024
end

function App:Start()
    local world = World:Create()
    local before = Peak()
    print("map " .. tostring(Map:Load("Maps/fanout.map")) .. " " .. Count(world))
    print("prefab " .. tostring(Prefab:Load("Prefabs/h0.pfb")) .. " " .. Count(world))
    print("work " .. tostring(Map:Load("Maps/work.map")) .. " " .. Count(world))
    print("started " .. STARTED .. ", deleted " .. DELETED)
    local grown = Peak() - before
    print(grown < 100 and "little memory" or string.format("%.0f MB more", grown))
    return true
end

function App:Loop() return false end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 90);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Scene file makes more than 250000 entities.")) << r.output;
    EXPECT_TRUE(r.HasLine("map false 0")) << r.output;
    EXPECT_TRUE(r.HasLine("prefab nil 0")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Scene file places or reads more than 250000 prefabs.")) << r.output;
    EXPECT_TRUE(r.HasLine("work false 0")) << r.output;
    EXPECT_TRUE(r.HasLine("started 0, deleted 0")) << r.output;
    EXPECT_TRUE(r.HasLine("little memory")) << r.output;
    // Only the file Prefab:Load asks for is read, and refused before it makes anything.
    std::vector<std::string> reads;
    for (const std::string& line : r.Lines())
        if (line.rfind("Loading prefab", 0) == 0) reads.push_back(line);
    ASSERT_EQ(reads.size(), 1u) << r.output.substr(0, 4000);
    EXPECT_NE(reads[0].find("Prefabs/h0.pfb"), std::string::npos) << reads[0];
}

// Prefab files with no entity of their own, each placing the next twice: none loads, and
// each is read once a load, not once a placement (2^22 reads). A file of more placements
// than a load may do is refused before any prefab is read.
TEST(LoadStartGame, PrefabWorkIsBoundedNotOnlyItsEntities) {
    ScratchDir dir{"prefab-work"};
    CopyBaseAssets(dir.Path());
    const int files = 22;
    WriteFanOut(dir, "e", files, 2, false);
    Writer w(16);
    Record before, placed;
    before.name = "before";
    placed.prefab = true;
    placed.prefabpath = "Prefabs/e0.pfb";
    WriteFile(dir / "Maps/empty.map", w.File({before, placed}));
    Writer many(16);
    Record missing;
    missing.prefab = true;
    missing.prefabpath = "Prefabs/missing.pfb";
    WriteFile(dir / "Maps/many.map", many.File(std::vector<Record>(250001, missing)));
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    local world = World:Create()
    print("empty " .. tostring(Map:Load("Maps/empty.map")) .. " " .. Count(world))
    print("many " .. tostring(Map:Load("Maps/many.map")) .. " " .. Count(world))
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("empty true 1")) << r.output.substr(0, 4000);
    EXPECT_TRUE(r.HasLine("Error: Scene file places or reads more than 250000 prefabs.")) << r.output.substr(0, 4000);
    EXPECT_TRUE(r.HasLine("many false 1")) << r.output.substr(0, 4000);
    EXPECT_TRUE(r.HasLine("done")) << r.output.substr(0, 4000);
    int reads = 0;
    for (const std::string& line : r.Lines())
        if (line.rfind("Loading prefab", 0) == 0) ++reads;
    EXPECT_EQ(reads, files) << r.output.substr(0, 4000);
}

// A prefab file's own "Start" keeps its entity; the "Start" of the next prefab the map
// places releases it (with a parent of its own), the tree of a prefab the load has read. The prefab is left without a
// tree: the map places nothing of it, and a later load of it reads the file again.
TEST(LoadStartGame, APrefabsTreeReleasedByAnotherPrefabsStart) {
    ScratchDir dir{"prefab-tree-released"};
    CopyBaseAssets(dir.Path());
    Writer k(16);
    Record keep;
    keep.name = "keep";
    keep.scripts = {{"Scripts/Keeper.lua", {}}};
    WriteFile(dir / "Prefabs/keep.pfb", k.File({keep}));
    Writer x(16);
    Record kill;
    kill.name = "kill";
    kill.scripts = {{"Scripts/Killer.lua", {}}};
    WriteFile(dir / "Prefabs/kill.pfb", x.File({kill}));
    Writer w(16);
    Record placekeep, placekill;
    placekeep.prefab = true;
    placekeep.prefabpath = "Prefabs/keep.pfb";
    placekill.prefab = true;
    placekill.prefabpath = "Prefabs/kill.pfb";
    WriteFile(dir / "Maps/released.map", w.File({placekeep, placekill, placekeep}));
    WriteFile(dir / "Scripts/Keeper.lua", R"(
function Script:Start()
    if not World:GetCurrent() then KEPT = self.entity end
end
)");
    WriteFile(dir / "Scripts/Killer.lua", R"(
function Script:Start()
    if not World:GetCurrent() and KEPT then
        -- Released with a parent of the script's own.
        local holder = Pivot:Create()
        KEPT:SetParent(holder)
        holder:Release()
        KEPT = nil
    end
end
)");
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    local world = World:Create()
    print("map " .. tostring(Map:Load("Maps/released.map")) .. " " .. Count(world))
    local again = Prefab:Load("Prefabs/keep.pfb")
    print("again " .. (again and again:GetKeyValue("name") or "nil") .. " " .. Count(world))
    local holder = Pivot:Create()
    KEPT:SetParent(holder)
    holder:Release()
    again:Release()
    print("done " .. Count(world))
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("map true 1")) << r.output;
    EXPECT_TRUE(r.HasLine("again keep 2")) << r.output;
    EXPECT_TRUE(r.HasLine("done 1")) << r.output;
}

// A map whose first record places a missing prefab and claims a child count no file could
// hold, inside a record size that passes over it: the walk over the records before the read
// stops there, the read itself passes over the record and goes on to 300 placements of a
// file that fails to load and 300 of one with no entity. Each file is still read once a load, and
// the placements the walk did not see count toward the load's work. The next load reads them
// again.
TEST(LoadStartGame, PlacementsTheWalkDidNotSeeAreRememberedAndCounted) {
    ScratchDir dir{"prefab-unseen"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Prefabs/broken.pfb", "not a scene file");
    Writer e(16);
    Record lone;
    lone.prefab = true;
    lone.prefabpath = "Prefabs/broken.pfb";
    WriteFile(dir / "Prefabs/empty.pfb", e.File({lone}));
    Writer w(16);
    Record first, broken, empty;
    first.prefab = true;
    first.prefabpath = "Prefabs/missing.pfb";
    broken.prefab = true;
    broken.prefabpath = "Prefabs/broken.pfb";
    empty.prefab = true;
    empty.prefabpath = "Prefabs/empty.pfb";
    std::vector<Record> records{first};
    records.insert(records.end(), 300, broken);
    records.insert(records.end(), 300, empty);
    std::string bytes = w.File(records);
    // The entity block starts at 20 with its count; the first record's size, then its body,
    // whose last four bytes are its child count.
    int size = 0;
    std::memcpy(&size, bytes.data() + 24, 4);
    std::memset(bytes.data() + 28 + size - 4, 0xff, 4);
    WriteFile(dir / "Maps/unseen.map", bytes);
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    local world = World:Create()
    -- The second load reads each file again: a failure is remembered for one load only.
    for i = 1, 2 do print("map " .. tostring(Map:Load("Maps/unseen.map")) .. " " .. Count(world)) end
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_TRUE(r.HasLine("map true 0")) << r.output.substr(0, 4000);
    EXPECT_TRUE(r.HasLine("done")) << r.output.substr(0, 4000);
    int broken_reads = 0, empty_reads = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find("Loading prefab") != 0) continue;
        if (line.find("broken.pfb") != std::string::npos) ++broken_reads;
        if (line.find("empty.pfb") != std::string::npos) ++empty_reads;
    }
    EXPECT_EQ(broken_reads, 2) << r.output.substr(0, 4000);
    EXPECT_EQ(empty_reads, 2) << r.output.substr(0, 4000);
}

// A 36-byte map whose lightmap block claims 201326593 entries of 65536-texel mipmap chains:
// the product of count and size overflows 64 bits. The load answers false at once, without
// allocating for the entries. (The input MapFuzz found; its seed corpus keeps it.)
TEST(LoadStartGame, LightmapBlockLargerThanAnyFileIsRefused) {
    ScratchDir dir{"lightmap-overflow"};
    CopyBaseAssets(dir.Path());
    ModelFile::Bytes b;
    b.data = "SCEN";
    // Version, string table, entity block, texture block; no strings, no entities.
    b.Int(16).Int(20).Int(24).Int(28).Int(0).Int(0);
    b.Int(65536).Int(201326593);
    ASSERT_EQ(b.data.size(), 36u);
    WriteFile(dir / "Maps/lightmaps.map", b.data);
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    World:Create()
    print("map " .. tostring(Map:Load("Maps/lightmaps.map")))
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 20);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Lightmaps do not fit in the map file.")) << r.output;
    EXPECT_TRUE(r.HasLine("map false")) << r.output;
}

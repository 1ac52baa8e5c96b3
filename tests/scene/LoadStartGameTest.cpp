// Games whose "Start" functions run from a copy or a load and free what the copy or the load
// still uses, and scene files that ask a load for more than it may make: the copy or load
// finishes first, then the "Start" functions run; a load past its bounds answers false or
// nil with its error line, quickly, and leaves the world as it was.
#include <gtest/gtest.h>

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
// the prefab's "Start" clears or releases the world. The load finishes with what it placed
// and answers true; the "Start" functions run when it is done, and what they destroyed stays
// destroyed. Without a clear, the instances' "Start" meets them in their place.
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
    if ACTION then
        local action = ACTION
        ACTION = nil
        action()
    end
end
)");
    const struct {
        const char* action;
        const char* left;  // the entities left in the world after the load
    } cases[] = {{"nil", "4"},
                 {"function() WORLD:Clear() end", "0"},
                 {"function() WORLD:Clear(true) end", "0"},
                 {"function() WORLD:Release() end", "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    WORLD = World:Create()
    ACTION = )" + c.action + R"(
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

// Prefab files each placing the next twice: 19 files would make a million entities. The
// load stops at the bound with its error line, answers false (nil for a prefab load) and
// leaves the world as it was; a smaller tree of the same files loads as before.
TEST(LoadStartGame, PrefabFanOutIsBounded) {
    ScratchDir dir{"prefab-fanout"};
    CopyBaseAssets(dir.Path());
    const int files = 19;
    for (int f = 0; f < files; ++f) {
        Writer w(16);
        Record r;
        r.name = "f" + std::to_string(f);
        if (f + 1 < files) {
            Record placed;
            placed.prefab = true;
            placed.prefabpath = "Prefabs/f" + std::to_string(f + 1) + ".pfb";
            r.children = {placed, placed};
        }
        WriteFile(dir / ("Prefabs/f" + std::to_string(f) + ".pfb"), w.File({r}));
    }
    Writer w(16);
    Record before, placed;
    before.name = "before";
    placed.prefab = true;
    placed.prefabpath = "Prefabs/f0.pfb";
    WriteFile(dir / "Maps/fanout.map", w.File({before, placed}));
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start()
    local world = World:Create()
    Pivot:Create()
    Pivot:Create()
    print("map " .. tostring(Map:Load("Maps/fanout.map")) .. " " .. Count(world))
    print("prefab " .. tostring(Prefab:Load("Prefabs/f0.pfb")) .. " " .. Count(world))
    local small = Prefab:Load("Prefabs/f11.pfb")
    print("small " .. (small and Count(world) - 2 or "nil"))
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 90);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Scene file makes more than 250000 entities.")) << r.output;
    EXPECT_TRUE(r.HasLine("map false 2")) << r.output;
    EXPECT_TRUE(r.HasLine("prefab nil 2")) << r.output;
    // f11 and the 7 levels of pairs below it: 2^8 - 1 entities.
    EXPECT_TRUE(r.HasLine("small 255")) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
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

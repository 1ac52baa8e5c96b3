// Games that destroy what the engine is destroying or still names. A "Delete" function that
// reaches back into what is destroying its entity (it clears or releases the world, releases
// the parent, or gives the entity a new script): the entity dies once, "Delete" runs once,
// the clear or release asked for still happens, and the game goes on. A pick record kept
// past what it names reads nil.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "tests/scene/GameScripts.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct DeleteCase {
    const char* name;
    const char* trigger;  // what the game does to start the destruction
    const char* inside;   // the body of the dying entity's "Delete"
    int left;             // entities left in the world afterwards, -1 when the world is gone
};

const DeleteCase deleteCases[] = {
    {"a clear", "DYING:Release()", "WORLD:Clear()", 0},
    {"a forced clear", "DYING:Release()", "WORLD:Clear(true)", 0},
    {"the parent released", "DYING:Release()", "PARENT:Release()", 1},
    {"the world released", "DYING:Release()", "WORLD:Release()", -1},
    {"a forced clear while the world is released", "WORLD:Release()", "WORLD:Clear(true)", -1},
    {"the world released during a clear", "WORLD:Clear()", "WORLD:Release()", -1},
    {"a clear during a clear", "WORLD:Clear()", "WORLD:Clear()", 0},
    {"a forced clear during a forced clear", "WORLD:Clear(true)", "WORLD:Clear(true)", 0},
    {"the parent released while a clear releases it", "WORLD:Clear()", "PARENT:Release()", 0},
    {"the parent released while a forced clear deletes it", "WORLD:Clear(true)", "PARENT:Release()", 0},
};

// The world holds the dying entity, its parent and one more entity, made in that order (a
// clear meets them newest first: the parent dies before its child). After the trigger the
// game runs the world (or a new one) once more.
std::string Game(const std::string& trigger) {
    return R"(
)" + std::string(CountEntitiesScript) +
           R"(
function App:Start()
    WORLD = World:Create()
    DYING = Pivot:Create()
    PARENT = Pivot:Create()
    DYING:SetParent(PARENT)
    Pivot:Create()
    print("script " .. tostring(DYING:SetScript("Scripts/Dying.lua")))
    return true
end

function App:Loop()
    )" + trigger +
           R"(
    print("triggered")
    local world = World:GetCurrent()
    if world then
        world:Update()
        print("left " .. Count(world))
    else
        print("left -1")
        world = World:Create()
    end
    Pivot:Create():SetScript("Scripts/Other.lua")
    world:Update()
    world:Release()
    print("done")
    return false
end
)";
}

long Count(const RunResult& r, const std::string& line) {
    auto lines = r.Lines();
    return std::count(lines.begin(), lines.end(), line);
}

RunResult RunDeleteGame(const std::string& trigger, const std::string& inside) {
    ScratchDir dir{"delete-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", Game(trigger));
    WriteFile(dir / "Scripts/Dying.lua", "function Script:Delete()\n    print(\"delete\")\n    " + inside + "\nend\n");
    WriteFile(dir / "Scripts/Other.lua",
              "function Script:Start() print('other start') end\n"
              "function Script:UpdateWorld() print('other update') end\n");
    return RunEngine(dir.Path(), {}, 60);
}

}  // namespace

// One test per case (by its index in deleteCases), each a game run of its own.
class DestructionGameDelete : public testing::TestWithParam<int> {};

TEST_P(DestructionGameDelete, ThatClearsOrReleasesWhatDestroysItsEntity) {
    const DeleteCase& c = deleteCases[GetParam()];
    SCOPED_TRACE(c.name);
    RunResult r = RunDeleteGame(c.trigger, c.inside);
    ASSERT_TRUE(r.HasLine("script true")) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Count(r, "delete"), 1) << r.output;
    EXPECT_TRUE(r.HasLine("left " + std::to_string(c.left))) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

// A case's name as a test name: "the parent released" -> TheParentReleased.
INSTANTIATE_TEST_SUITE_P(, DestructionGameDelete, testing::Range(0, int(std::size(deleteCases))),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name;
                             bool word = true;
                             for (const char* p = deleteCases[info.param].name; *p; ++p) {
                                 if (!std::isalnum(static_cast<unsigned char>(*p))) {
                                     word = true;
                                 } else {
                                     name +=
                                         word ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
                                     word = false;
                                 }
                             }
                             return name;
                         });

// A dying entity takes no script and joins no list: the world's next update does not reach
// it, and the script it was offered never starts.
TEST(DestructionGame, DeleteCannotGiveItsEntityANewScript) {
    RunResult r =
        RunDeleteGame("DYING:Release()", "print('set ' .. tostring(self.entity:SetScript('Scripts/Other.lua')))");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("set false")) << r.output;
    EXPECT_TRUE(r.HasLine("left 2")) << r.output;
    // Only the new entity of the last update runs the other script.
    EXPECT_EQ(Count(r, "other start"), 1) << r.output;
    EXPECT_EQ(Count(r, "other update"), 1) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
}

// A pivot, a model and a brush (from a map, not merged: it has mass) are picked, then
// destroyed: the records that named them read nil in every field that did, while a record
// naming an entity that lives on still names it.
TEST(DestructionGame, PickRecordsForgetWhatIsDestroyed) {
    ScratchDir dir{"pick-game"};
    CopyBaseAssets(dir.Path());
    SceneFile::Writer w(16);
    SceneFile::Record crate = SceneFile::CubeBrush(w);
    crate.mass = 1;
    crate.position[0] = -3;
    crate.position[2] = 5;
    WriteFile(dir / "Maps/crate.map", w.File({crate}));
    WriteFile(dir / "Scripts/App.lua", R"(
local function pick(x)
    local p = PickInfo()
    print("hit " .. x .. " " .. tostring(WORLD:Pick(Vec3(x, 0, 0), Vec3(x, 0, 10), p, 0, true)))
    return p
end

function App:Start() return true end

-- One frame: the game ends when it is done.
function App:Loop()
    local window = Window:Create("pick", 0, 0, 64, 64, Window.Hidden)
    local context = Context:Create(window)
    WORLD = World:Create()
    local pivot = Pivot:Create()
    pivot:SetPosition(0, 0, 5)
    pivot:SetPickMode(Entity.SpherePick)
    local model = Model:Box()
    model:SetPosition(3, 0, 5)
    model:SetPickMode(Entity.PolygonPick)
    local keep = Pivot:Create()
    keep:SetPosition(6, 0, 5)
    keep:SetPickMode(Entity.SpherePick)
    Map:Load("Maps/crate.map")
    local a, m, b, k = pick(0), pick(3), pick(-3), pick(6)
    print("named " .. tostring(a.entity == pivot) .. " " .. tostring(m.entity == model and m.surface ~= nil) ..
          " " .. tostring(b.entity ~= nil and b.face ~= nil) .. " " .. tostring(k.entity == keep))
    pivot:Release()
    model:Release()
    collectgarbage()
    print("released " .. tostring(a.entity) .. " " .. tostring(m.entity) .. " " .. tostring(m.surface) ..
          " " .. tostring(b.face ~= nil) .. " " .. tostring(k.entity == keep))
    keep:AddRef()
    WORLD:Clear()
    collectgarbage()
    print("cleared " .. tostring(b.entity) .. " " .. tostring(b.face) .. " " .. tostring(k.entity == keep))
    keep:Release()
    WORLD:Release()
    print("done")
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"hit 0 true", "hit 3 true", "hit -3 true", "hit 6 true", "named true true true true",
                             "released nil nil nil true true", "cleared nil nil true", "done"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// A "Delete" that takes a reference to its entity calls the destruction off: the entity stays
// in the world, its world's updates reach it again, and its next last release runs "Delete"
// again and destroys it.
TEST(DestructionGame, DeleteThatKeepsItsEntityCallsTheDestructionOff) {
    ScratchDir dir{"keep-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start() return true end

function App:Loop()
    WORLD = World:Create()
    E = Pivot:Create()
    E:SetScript("Scripts/Keep.lua")
    E:Release()
    print("kept " .. Count(WORLD))
    WORLD:Update()
    E:Release()
    print("left " .. Count(WORLD))
    WORLD:Release()
    print("done")
    return false
end
)");
    WriteFile(dir / "Scripts/Keep.lua", R"(
function Script:UpdateWorld() print("update") end
function Script:Delete()
    print("delete")
    if not self.kept then
        self.kept = true
        self.entity:AddRef()
    end
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto lines = r.Lines();
    std::vector<std::string> seen;
    for (const std::string& line : lines)
        if (line == "delete" || line == "update" || line.rfind("kept", 0) == 0 || line.rfind("left", 0) == 0 ||
            line == "done")
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"delete", "kept 1", "update", "delete", "left 0", "done"})) << r.output;
}

// A child's "Delete" run while its parent is destroyed meets the parent whole (every class's
// part alive): releasing a box, clearing its world with force or releasing the world releases
// its children, whose "Delete" copies the box and reads its surface. The child was made first,
// so a clear meets the box before it.
TEST(DestructionGame, AChildsDeleteMeetsItsParentWhole) {
    for (const char* trigger : {"BOX:Release()", "WORLD:Clear(true)", "WORLD:Release()"}) {
        SCOPED_TRACE(trigger);
        ScratchDir dir{"dying-parent"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Child.lua", R"(
function Script:Delete()
    for _, make in ipairs({"Copy", "Instance"}) do
        local copy = BOX[make](BOX)
        print(make .. " " .. copy:GetClassName())
        copy:Release()
    end
    print("surface " .. tostring(BOX:GetSurface(0) ~= nil))
    print("children " .. BOX:CountChildren())
end
)");
        WriteFile(dir / "Scripts/App.lua", std::string(R"(
function App:Start() return true end
function App:Loop()
    WORLD = World:Create()
    local child = Pivot:Create()
    BOX = Model:Box()
    child:SetParent(BOX)
    child:SetScript("Scripts/Child.lua")
    )") + trigger + R"(
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* line : {"Copy Model", "Instance Model", "surface true", "children 0", "done"})
            EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
        EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    }
}

// A script class's "Cleanup", run when the file's last component goes with its entity, meets
// that entity whole too: it copies the box and reads its surface, whether the box is
// released, its parent released, or its World cleared (softly or with force) or released.
TEST(DestructionGame, AClassCleanupMeetsItsLastEntityWhole) {
    for (const char* trigger :
         {"BOX:Release()", "PARENT:Release()", "WORLD:Clear()", "WORLD:Clear(true)", "WORLD:Release()"}) {
        SCOPED_TRACE(trigger);
        ScratchDir dir{"dying-cleanup"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Crate.lua", R"(
function Script:Cleanup()
    for _, make in ipairs({"Copy", "Instance"}) do
        local copy = BOX[make](BOX)
        print(make .. " " .. copy:GetClassName())
        copy:Release()
    end
    print("surface " .. tostring(BOX:GetSurface(0) ~= nil))
end
)");
        WriteFile(dir / "Scripts/App.lua", std::string(R"(
function App:Start() return true end
function App:Loop()
    WORLD = World:Create()
    PARENT = Pivot:Create()
    BOX = Model:Box(PARENT)
    BOX:SetScript("Scripts/Crate.lua")
    )") + trigger + R"(
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        const bool whole = r.HasLine("Copy Model") && r.HasLine("Instance Model") && r.HasLine("surface true");
        EXPECT_TRUE(r.exitCode == 0 && whole && r.HasLine("done")) << r.output;
        EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    }
}

// A "Delete" run by a World's destructor meets a World that can no longer become current nor
// be updated, rendered or cleared: what it makes joins no World, and the game goes on with a
// new one.
TEST(DestructionGame, ADeleteRunByAWorldsDestructorCannotReviveTheWorld) {
    for (const char* inside :
         {"World:SetCurrent(self.entity.world)", "self.entity.world:Update()", "self.entity.world:Render()",
          "self.entity.world:Clear(true)", "self.entity.world:Clear()"}) {
        SCOPED_TRACE(inside);
        ScratchDir dir{"dying-world"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Dying.lua", std::string(R"(
function Script:Delete()
    )") + inside + R"(
    print("current " .. tostring(World:GetCurrent()))
    local made = Pivot:Create()
    print("made in " .. tostring(made.world))
    made:Release()
end
)");
        WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function App:Start() return true end
function App:Loop()
    local world = World:Create()
    Pivot:Create():SetScript("Scripts/Dying.lua")
    Pivot:Create()
    world:Release()
    print("after " .. tostring(World:GetCurrent()))
    world = World:Create()
    Pivot:Create()
    world:Update()
    print("left " .. Count(world))
    world:Release()
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* line : {"current nil", "made in nil", "after nil", "left 1", "done"})
            EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
        EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    }
}

// A "Delete" run by a World's destructor renders another World, which draws a child entity of
// the dying World; that entity's "Draw" clears the dying World (softly or with force) or
// releases itself: nothing is freed under the render, and the game goes on.
TEST(DestructionGame, ARenderFromADyingWorldsDeleteDrawsItsEntitiesWhole) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    for (const char* draw : {"DYING:Clear(true)", "DYING:Clear()", "self.entity:Release()"}) {
        SCOPED_TRACE(draw);
        ScratchDir dir{"dying-world-render"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Drawn.lua", std::string(R"(
function Script:Draw()
    print("draw")
    )") + draw + R"(
end
function Script:Delete() print("drawn deleted") end
)");
        WriteFile(dir / "Scripts/Renders.lua", R"(
function Script:Delete()
    OTHER:Render()
    print("rendered")
end
)");
        WriteFile(dir / "Scripts/App.lua", R"(
function App:Start() return true end
function App:Loop()
    local window = Window:Create("dying", 0, 0, 32, 32, Window.Hidden)
    local context = Context:Create(window)
    OTHER = World:Create()
    Camera:Create()
    local box = Model:Box()
    box:SetPosition(0, 0, 3)
    DYING = World:Create()
    local drawn = Model:Box()
    drawn:SetParent(box, false)
    drawn:SetScript("Scripts/Drawn.lua")
    local renders = Pivot:Create()
    renders:SetScript("Scripts/Renders.lua")
    DYING:Release()
    print("released")
    World:SetCurrent(OTHER)
    OTHER:Render()
    OTHER:Release()
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* line : {"draw", "rendered", "drawn deleted", "released", "done"})
            EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
        EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    }
}

// A script file's first load runs the file, which may destroy the entity being given the
// script (a forced clear or a release of its World, or its own release): the entity takes
// no script, and the game goes on. A copy's script is attached when the copy is whole, so the
// copy of an entity whose script does so is handed out or refused as any other.
TEST(DestructionGame, AScriptFilesFirstLoadMayDestroyItsEntity) {
    for (const char* destroy : {"WORLD:Clear(true)", "WORLD:Release()", "TARGET:Release()"}) {
        SCOPED_TRACE(destroy);
        ScratchDir dir{"first-load"};
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Destroying.lua", std::string(R"(
if LOADING then
    LOADING = false
    )") + destroy + R"(
end
function Script:Start() print("start") end
)");
        WriteFile(dir / "Scripts/App.lua", R"(
function App:Start() return true end
function App:Loop()
    WORLD = World:Create()
    TARGET = Model:Box()
    Pivot:Create():SetParent(TARGET)
    LOADING = true
    print("set " .. tostring(TARGET:SetScript("Scripts/Destroying.lua")))
    if not World:GetCurrent() then WORLD = World:Create() end
    local box = Model:Box()
    print("again " .. tostring(box:SetScript("Scripts/Destroying.lua")))
    print("copy " .. box:Copy(true):GetClassName())
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 60);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        for (const char* line : {"set false", "again true", "copy Model", "done"})
            EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
        EXPECT_EQ(Count(r, "start"), 2) << r.output;
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output;
    }
}

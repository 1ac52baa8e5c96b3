// A whole game that loads a map and a prefab through the executable: the map's entities
// get their scripts, property values and "Start" calls and reach the load's hook; a prefab
// gives instances; a broken map answers false with its error line.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/GameScripts.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

TEST(MapFileGame, ScriptsLoadMapsAndPrefabs) {
    ScratchDir dir{"mapfile-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Objects/Door.lua", R"(
Script.speed=1.0 --float "Speed"
Script.label="" --string "Label"
Script.target=nil --entity "Target"
function Script:Start()
    print(string.format("start %s speed %g target %s", self.label, self.speed,
        self.target and self.target:GetKeyValue("name") or "none"))
end
)");
    Writer w(16);
    Record door;
    door.id = 1;
    door.name = "door";
    door.position[0] = 2;
    door.scripts = {{"Scripts/Objects/Door.lua",
                     {{"speed", "2.5"}, {"label", "front"}, {"target", "", 2}, {"unknown", "x"}}}};
    Record target;
    target.id = 2;
    target.name = "button";
    Record wall = SceneFile::CubeBrush(w);
    Record crate = SceneFile::CubeBrush(w);
    crate.name = "crate brush";
    crate.mass = 1;
    crate.position[2] = 4;
    WriteFile(dir / "Maps/start.map", w.File({door, target, wall, crate}));
    Writer p(16);
    Record box;
    box.name = "crate";
    Record lid;
    lid.name = "lid";
    box.children = {lid};
    WriteFile(dir / "Prefabs/crate.pfb", p.File({box}));
    WriteFile(dir / "Maps/broken.map", std::string("SCEN\x11\0\0\0", 8));
    WriteFile(dir / "Scripts/App.lua", R"(
function Visit(entity, extra)
    print("hook " .. entity:GetKeyValue("name") .. " " .. extra.y .. " " .. entity:GetClass())
end

function App:Start()
    self.window = Window:Create("map", 0, 0, 320, 240, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetPosition(0, 0, -5)
    local ok, path = Map:Load("Maps/start.map")
    print("map " .. tostring(ok) .. " " .. path)
    print("hooked " .. tostring(Map:Load("Maps/start.map", "Visit", Vec3(1, 2, 3), 0)))
    print("broken " .. tostring(Map:Load("Maps/broken.map")))
    print("constant " .. Map.LoadScripts)
    local a = Prefab:Load("Prefabs/crate.pfb")
    local b = Prefab:Load("Prefabs/crate.pfb")
    print("prefab " .. a:GetKeyValue("name") .. " " .. a:CountChildren() .. " " .. tostring(a ~= b))
    print("missing " .. tostring(Prefab:Load("Prefabs/none.pfb")))
    self.world:Update()
    self.world:Render()
    self.context:Sync()
    self.world:Release()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_TRUE(r.HasLine("start front speed 2.5 target button")) << r.output;
    EXPECT_TRUE(r.HasLine("map true Maps/start.map")) << r.output;
    EXPECT_TRUE(r.HasLine("hook door 2 1")) << r.output;
    EXPECT_TRUE(r.HasLine("hook button 2 1")) << r.output;
    // The static brush is merged into a model and never reaches the hook; the heavy one does.
    EXPECT_TRUE(r.HasLine("hook crate brush 2 13")) << r.output;
    EXPECT_EQ(r.output.find("hook  2 13"), std::string::npos) << r.output;
    EXPECT_TRUE(r.HasLine("hooked true")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Map file version 17 not supported.")) << r.output;
    EXPECT_TRUE(r.HasLine("broken false")) << r.output;
    EXPECT_TRUE(r.HasLine("constant 16")) << r.output;
    EXPECT_TRUE(r.HasLine("prefab crate 1 true")) << r.output;
    EXPECT_TRUE(r.HasLine("missing nil")) << r.output;
}

// A hook that releases or clears the world while the load still has merged brushes to
// finish: the load ends normally, what the clear destroyed stays destroyed, and the next
// load into a new world merges its brushes as usual.
TEST(MapFileGame, HookThatReleasesOrClearsTheWorld) {
    ScratchDir dir{"mapfile-hook-clear"};
    CopyBaseAssets(dir.Path());
    Writer w(16);
    Record wall = SceneFile::CubeBrush(w);
    Record trigger;
    trigger.name = "trigger";
    Record floor = SceneFile::CubeBrush(w);
    floor.position[1] = -2;
    WriteFile(dir / "Maps/level.map", w.File({wall, trigger, floor}));
    const struct {
        const char* action;
        int left;  // entities in the world after the load; -1: the world is gone
    } cases[] = {{"WORLD:Release()", -1}, {"WORLD:Clear()", 0}, {"WORLD:Clear(true)", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + R"(
function Leave(entity)
    print("hook " .. entity:GetKeyValue("name"))
    )" + c.action + R"(
end

function App:Start() return true end

-- One frame: the game ends when it is done.
function App:Loop()
    local window = Window:Create("map", 0, 0, 64, 64, Window.Hidden)
    local context = Context:Create(window)
    WORLD = World:Create()
    local ok = Map:Load("Maps/level.map", "Leave")
    local world = World:GetCurrent()
    print("loaded " .. tostring(ok) .. " " .. (world and Count(world) or -1))
    if world then world:Release() end
    world = World:Create()
    Camera:Create():SetPosition(0, 0, -5)
    print("again " .. tostring(Map:Load("Maps/level.map")) .. " " .. Count(world))
    world:Update()
    world:Render()
    context:Sync()
    world:Release()
    print("done")
    return false
end
)");
        RunResult r = RunEngine(dir.Path(), {}, 30);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine("hook trigger")) << r.output;
        EXPECT_TRUE(r.HasLine("loaded true " + std::to_string(c.left))) << r.output;
        // The trigger, the camera and one model of both merged brushes.
        EXPECT_TRUE(r.HasLine("again true 3")) << r.output;
        EXPECT_TRUE(r.HasLine("done")) << r.output;
    }
}

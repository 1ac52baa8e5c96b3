// A whole game that loads a map and a prefab through the executable: the map's entities
// get their scripts, property values and "Start" calls and reach the load's hook; a prefab
// gives instances; a broken map answers false with its error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
    door.scripts = {
        {"Scripts/Objects/Door.lua", {{"speed", "2.5"}, {"label", "front"}, {"target", "", 2}, {"unknown", "x"}}}};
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

// A brush with no volume (a flat decal, merged into the level's model; one with a mass; one with
// a script) loads without an error line: a map is not a script's call to Shape:ConvexHull, and
// it builds each brush's shape twice as it loads (the hull's error line came twice or three
// times for each such brush).
TEST(MapFileGame, FlatBrushesLoadWithoutAnErrorLine) {
    ScratchDir dir{"mapfile-flat"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Nothing.lua", "function Script:Start() end\n");
    Writer w(16);
    Record floor = SceneFile::CubeBrush(w);
    Record decal = SceneFile::CubeBrush(w, "", 0, false, -1, 0);
    decal.position[0] = 2;
    Record heavy = SceneFile::CubeBrush(w, "", 0, false, -1, 0);
    heavy.name = "flat with a mass";
    heavy.mass = 1;
    heavy.position[0] = 4;
    Record scripted = SceneFile::CubeBrush(w, "", 0, false, -1, 0);
    scripted.name = "flat with a script";
    scripted.position[0] = 6;
    scripted.scripts = {{"Scripts/Nothing.lua", {}}};
    WriteFile(dir / "Maps/flat.map", w.File({floor, decal, heavy, scripted}));
    WriteFile(dir / "Scripts/App.lua", R"(
function Visit(entity) print("hook " .. entity:GetKeyValue("name")) end
function App:Start()
    self.world = World:Create()
    print("map " .. tostring(Map:Load("Maps/flat.map", "Visit")))
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    EXPECT_TRUE(r.HasLine("hook flat with a mass")) << r.output;
    EXPECT_TRUE(r.HasLine("hook flat with a script")) << r.output;
    EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
}

// Every physics mode a record can hold is applied: 0 (none), 1 and 2.
TEST(MapFileGame, RecordsKeepTheirPhysicsMode) {
    ScratchDir dir{"mapfile-e2e"};
    CopyBaseAssets(dir.Path());
    Writer w(16);
    std::vector<Record> records(3);
    for (int mode = 0; mode < 3; ++mode) {
        records[mode].name = "mode" + std::to_string(mode);
        records[mode].physicsmode = mode;
    }
    WriteFile(dir / "Maps/modes.map", w.File(records));
    WriteFile(dir / "Scripts/App.lua", R"(
function Visit(entity)
    print(entity:GetKeyValue("name") .. " is " .. entity:GetPhysicsMode())
end

function App:Start()
    World:Create()
    print("map " .. tostring(Map:Load("Maps/modes.map", "Visit")))
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    for (const char* line : {"mode0 is 0", "mode1 is 1", "mode2 is 2"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("physics mode"), std::string::npos) << r.output;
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

// A prefab file of nested pivots, the deepest placing the prefab file next when there is one.
std::string ChainFile(int levels, const std::string& next) {
    Writer w(16);
    Record r;
    r.name = "level";
    if (!next.empty()) {
        Record placed;
        placed.prefab = true;
        placed.prefabpath = next;
        r.children.push_back(placed);
    }
    for (int i = 1; i < levels; ++i) {
        Record up;
        up.name = "level";
        up.children.push_back(std::move(r));
        r = std::move(up);
    }
    return w.File({r});
}

TEST(MapFileGame, PrefabFilesPlacingEachOtherCountOneNestingLimit) {
    ScratchDir dir{"prefab-chain-e2e"};
    CopyBaseAssets(dir.Path());
    // Chains of files, each holding some levels and placing the next: 40 x 250 levels in
    // all, and 4 x 60 (240) within the limit.
    struct Chain {
        std::string name;
        int files, levels;
    } chains[] = {{"deep", 40, 250}, {"fits", 4, 60}};
    for (const Chain& c : chains)
        for (int f = 0; f < c.files; ++f)
            WriteFile(dir / ("Prefabs/" + c.name + std::to_string(f) + ".pfb"),
                      ChainFile(c.levels, f + 1 < c.files ? "Prefabs/" + c.name + std::to_string(f + 1) + ".pfb" : ""));
    // A tree loaded before and placed 100 levels down would end 300 deep.
    WriteFile(dir / "Prefabs/tall.pfb", ChainFile(200, ""));
    WriteFile(dir / "Prefabs/placestall.pfb", ChainFile(100, "Prefabs/tall.pfb"));
    // One level past the limit when read; the same whether the placed file was cached or not.
    WriteFile(dir / "Prefabs/edge.pfb", ChainFile(56, ""));
    WriteFile(dir / "Prefabs/placesedge.pfb", ChainFile(200, "Prefabs/edge.pfb"));
    Writer w(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "Prefabs/deep0.pfb";
    WriteFile(dir / "Maps/deep.map", w.File({placed}));
    WriteFile(dir / "Scripts/App.lua", R"(
local function Depth(e)
    local n = 1
    while e:CountChildren() > 0 do
        e = e:GetChild(0)
        n = n + 1
    end
    return n
end

function App:Start()
    self.world = World:Create()
    print("deep " .. tostring(Prefab:Load("Prefabs/deep0.pfb")))
    print("map " .. tostring(Map:Load("Maps/deep.map")))
    local fits = Prefab:Load("Prefabs/fits0.pfb")
    print("fits " .. (fits and Depth(fits) or "nil"))
    local tall = Prefab:Load("Prefabs/tall.pfb")
    print("tall " .. (tall and Depth(tall) or "nil"))
    print("placed " .. tostring(Prefab:Load("Prefabs/placestall.pfb")))
    local read = Prefab:Load("Prefabs/placesedge.pfb")
    local edge = Prefab:Load("Prefabs/edge.pfb")
    print("edge " .. tostring(read) .. " " .. tostring(edge ~= nil) .. " " .. tostring(Prefab:Load("Prefabs/placesedge.pfb")))
    self.world:Release()
    return true
end

function App:Loop()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("deep nil")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Map file entities are nested too deeply.")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load prefab \"" + dir.Path() + "/Prefabs/deep0.pfb\".")) << r.output;
    EXPECT_TRUE(r.HasLine("map false")) << r.output;
    EXPECT_TRUE(r.HasLine("fits 240")) << r.output;
    EXPECT_TRUE(r.HasLine("tall 200")) << r.output;
    EXPECT_TRUE(r.HasLine("placed nil")) << r.output;
    EXPECT_TRUE(r.HasLine("edge nil true nil")) << r.output;
}

// Records with the same box: each entity's shape is its own object as a script sees it (its
// identity, references and path), and what happens to one entity (its shape taken away and
// freed, or scaled) leaves the others' collisions as they were: they fall and rest on the floor.
TEST(MapFileGame, RecordsOfOneShapeKeepTheirOwnShapes) {
    ScratchDir dir{"mapfile-shapes"};
    CopyBaseAssets(dir.Path());
    Writer w(16);
    // Every record has the same unit box; the floor is scaled to a slab with its top at 0.
    Record floor;
    floor.name = "floor";
    floor.shapetype = 1;
    floor.position[1] = -0.5f;
    floor.scale[0] = floor.scale[2] = 20;
    std::vector<Record> records{floor};
    for (const char* name : {"a", "b", "c"}) {
        Record box;
        box.name = name;
        box.shapetype = 1;
        box.mass = 1;
        box.position[0] = static_cast<float>(records.size()) * 3 - 6;
        box.position[1] = 3;
        records.push_back(box);
    }
    WriteFile(dir / "Maps/boxes.map", w.File(records));
    WriteFile(dir / "Scripts/App.lua", R"(
local named = {}
function Collect(entity)
    named[entity:GetKeyValue("name")] = entity
end

function App:Start()
    self.world = World:Create()
    print("map " .. tostring(Map:Load("Maps/boxes.map", "Collect")))
    local a, b, c = named.a, named.b, named.c
    local sa, sb, sc = a:GetShape(), b:GetShape(), c:GetShape()
    print("distinct " .. tostring(sa ~= sb and sb ~= sc and sa ~= sc and sa ~= named.floor:GetShape()))
    -- A body given a box of its own, the way a record's entity gets one.
    local own = Pivot:Create()
    own:SetMass(1)
    local box = Shape:Box()
    own:SetShape(box)
    box:Release()
    print("references " .. sa:GetRefCount() .. " " .. sc:GetRefCount() .. " " .. own:GetShape():GetRefCount())
    own:Release()
    sa.path = "renamed"
    print("paths '" .. sa:GetPath() .. "' '" .. sb:GetPath() .. "' '" .. sc:GetPath() .. "'")
    a:SetShape(nil)
    b:SetScale(2)
    self.b, self.c = b, c
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames < 300 then return true end
    print(string.format("rest %.1f %.1f", self.b:GetPosition(true).y, self.c:GetPosition(true).y))
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    EXPECT_TRUE(r.HasLine("distinct true")) << r.output;
    EXPECT_TRUE(r.HasLine("references 2 2 2")) << r.output;
    EXPECT_TRUE(r.HasLine("paths 'renamed' '' ''")) << r.output;
    // The box scaled to 2 rests on its larger box, the other on the unit one.
    EXPECT_TRUE(r.HasLine("rest 1.0 0.5")) << r.output;
}

// Shared box shapes under what a script can do to them while the camera draws the bodies:
// an entity losing its shape, a shape held past its entity, the world cleared by a "Draw"
// function in the middle of a render.
TEST(MapFileGame, SharedShapesLiveThroughDebugDrawingAndAClear) {
    ScratchDir dir{"mapfile-shared-draw"};
    CopyBaseAssets(dir.Path());
    Writer w(16);
    std::vector<Record> records;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        Record box;
        box.name = name;
        box.shapetype = 1;
        box.mass = 1;
        box.position[0] = static_cast<float>(records.size()) * 2 - 4;
        records.push_back(box);
    }
    WriteFile(dir / "Maps/boxes.map", w.File(records));
    WriteFile(dir / "Scripts/Killer.lua", R"(
function Script:Draw()
    if not CLEARED then
        CLEARED = true
        World:GetCurrent():Clear()
        print("cleared while drawing")
    end
end
)");
    WriteFile(dir / "Scripts/App.lua", R"(
NAMED = {}
function Collect(entity)
    NAMED[entity:GetKeyValue("name")] = entity
end

function App:Start()
    self.window = Window:Create("shapes", 0, 0, 160, 120, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetPosition(0, 0, -10)
    self.camera:SetDebugPhysicsMode(true)
    print("map " .. tostring(Map:Load("Maps/boxes.map", "Collect")))
    self.world:Update()
    self.world:Render()
    -- Held past its entity: a reference of the script's own.
    local held = NAMED.c:GetShape()
    held:AddRef()
    NAMED.b:SetShape(nil)
    local killer = Model:Box()
    killer:SetScript("Scripts/Killer.lua")
    for frame = 1, 3 do
        self.world:Update()
        self.world:Render()
    end
    -- The world is gone: the script's reference alone is left, on a shape as whole as before.
    print("held " .. held:GetRefCount() .. " " .. tostring(held:GetClassName()))
    held:Release()
    held = nil
    collectgarbage()
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    // Under the sanitizers a fault on the way out shows in the exit code.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("map true")) << r.output;
    EXPECT_TRUE(r.HasLine("cleared while drawing")) << r.output;
    EXPECT_TRUE(r.HasLine("held 1 Shape")) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
}

namespace {

void PutInt(std::string& bytes, size_t at, int v) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<char>((static_cast<unsigned>(v) >> (8 * b)) & 0xff);
}

int GetInt(const std::string& bytes, size_t at) {
    unsigned v = 0;
    for (int b = 0; b < 4; ++b) v |= static_cast<unsigned>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    return static_cast<int>(v);
}

// The file with its entity block moved to the end and the count of its top-level records set.
std::string WithEntityCount(const std::string& file, int count) {
    const int strings = GetInt(file, 8), entities = GetInt(file, 12), textures = GetInt(file, 16);
    const std::string block = file.substr(entities, strings - entities), rest = file.substr(strings);
    std::string out = file.substr(0, 20) + rest + block;
    PutInt(out, 8, 20);
    PutInt(out, 12, 20 + static_cast<int>(rest.size()));
    PutInt(out, 16, textures - static_cast<int>(block.size()));
    PutInt(out, 20 + rest.size(), count);
    return out;
}

}  // namespace

// A load that answers false takes back what it made, whatever failed and whatever its scripts
// did meanwhile: the world keeps the entities it had, the hook sees none of the load, the
// "Delete" of each entity that got its script runs once and no "Start" runs, and a good map
// loaded next makes its entities once. An entity a script took a reference to meanwhile lives
// on by that reference. A prefab or a model file that cannot be read is passed over, as is a
// hook that raises: those loads answer true.
TEST(MapFileGame, AFailedLoadTakesBackWhatItMade) {
    ScratchDir dir{"mapfile-takeback"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Mark.lua",
              "function Script:Start() STARTED = STARTED + 1 end\n"
              "function Script:Delete()\n"
              "    local name = self.entity:GetKeyValue('name')\n"
              "    DELETED[name] = (DELETED[name] or 0) + 1\n"
              "end\n");
    // Main chunks run while the load attaches scripts: they reach entity "b" of the load.
    const std::string find =
        "FOUND = nil\nWorld:GetCurrent():ForEachEntityInAABBDo(AABB(-9, -9, -9, 9, 9, 9), 'Find')\n";
    WriteFile(dir / "Scripts/Drop.lua", find + "FOUND:Release()\n");
    WriteFile(dir / "Scripts/Keep.lua", find + "FOUND:AddRef()\nKEPT = FOUND\n");
    // Entities made before the load, put under "b" by a main chunk and under "a" by its
    // "Delete", which the takeback runs.
    WriteFile(dir / "Scripts/Under.lua", find +
                                             "BEFORE[1]:SetParent(FOUND)\n"
                                             "function Script:Delete() BEFORE[2]:SetParent(self.entity) end\n");
    // Entity "a" goes under "b", whose "Delete" lets its children go to the world.
    WriteFile(dir / "Scripts/Child.lua",
              find +
                  "A = nil\n"
                  "function FindA(entity) if entity:GetKeyValue('name') == 'a' then A = entity end end\n"
                  "World:GetCurrent():ForEachEntityInAABBDo(AABB(-9, -9, -9, 9, 9, 9), 'FindA')\n"
                  "A:SetParent(FOUND)\n");
    WriteFile(dir / "Scripts/Spill.lua",
              "function Script:Delete()\n"
              "    while self.entity:CountChildren() > 0 do self.entity:GetChild(0):SetParent(nil) end\n"
              "end\n");
    // Entities "a", "b" and "c", each with the script given ("Scripts/Mark.lua" by default).
    auto level = [](const char* first = "Scripts/Mark.lua", const char* last = "Scripts/Mark.lua") {
        std::vector<Record> records(3);
        const char* scripts[] = {first, "Scripts/Mark.lua", last};
        for (int i = 0; i < 3; ++i) {
            records[i].id = i + 1;
            records[i].name = std::string(1, static_cast<char>('a' + i));
            records[i].position[0] = static_cast<float>(i);
            records[i].scripts = {{scripts[i], {}}};
        }
        return records;
    };
    Writer good(16), counted(16), script(16), dropped(16), kept(16), connected(16), models(16), prefabs(16), under(16),
        spilled(16);
    WriteFile(dir / "Maps/good.map", good.File(level()));
    Writer old(5);
    std::vector<Record> unknown = level();
    unknown[1].classid = 99;
    // A connection whose argument count (after its target, 77777) runs past the file.
    std::vector<Record> connecting = level();
    connecting[0].connections = {{"Fire", 77777, "Open", {}}};
    std::string connection = connected.File(connecting);
    PutInt(connection, connection.find(std::string("\xd1\x2f\x01\x00", 4)) + 12, 0x7fffffff);
    std::vector<Record> model = level(), prefab = level();
    model[1] = SceneFile::ModelRecord(models, "Models/none.mdl", 2);
    prefab[1] = Record{};
    prefab[1].prefab = true;
    prefab[1].prefabpath = "Prefabs/none.pfb";
    WriteFile(dir / "Prefabs/tower.pfb", ChainFile(100, ""));
    std::vector<Record> spilling = level("Scripts/Child.lua", "Scripts/c.txt");
    spilling[1].scripts = {{"Scripts/Spill.lua", {}}};

    const struct {
        const char* name;
        std::string bytes;
        const char* hook;
        const char* error;               // the load's error line, "" for none
        std::vector<std::string> lines;  // what the game prints of the load, in order
        int again;                       // entities once the good map is loaded next
    } cases[] = {
        // The issue's file: a count of 1000 top-level records over 3.
        {"count",
         WithEntityCount(counted.File(level()), 1000),
         "Visit",
         "Error: Unexpected end of map file.",
         {"count false, 2 left, started 0, hooked 0, deleted []"},
         5},
        {"record",
         old.File(unknown),
         "Visit",
         "Error: Entity class 99 cannot be read from this map file.",
         {"record false, 2 left, started 0, hooked 0, deleted []"},
         5},
        // 200 levels made before the placed prefab's 100 take the file past the nesting limit.
        {"nesting",
         ChainFile(200, "Prefabs/tower.pfb"),
         "Visit",
         "Error: Map file entities are nested too deeply.",
         {"nesting false, 2 left, started 0, hooked 0, deleted []"},
         5},
        {"script",
         script.File(level("Scripts/Mark.lua", "Scripts/c.txt")),
         "Visit",
         "Error: Script path \"Scripts/c.txt\" is not a Lua file.",
         {"script false, 2 left, started 0, hooked 0, deleted [a1 b1]"},
         5},
        {"connection",
         connection,
         "Visit",
         "Error: Invalid connection list in map file.",
         {"connection false, 2 left, started 0, hooked 0, deleted [a1 b1 c1]"},
         5},
        // Entity "a"'s script gives back "b" before "c"'s fails the load.
        {"dropped",
         dropped.File(level("Scripts/Drop.lua", "Scripts/c.txt")),
         "Visit",
         "Error: Script path \"Scripts/c.txt\" is not a Lua file.",
         {"dropped false, 2 left, started 0, hooked 0, deleted []"},
         5},
        // Entity "a"'s script holds "b" (with its script) when "c"'s fails the load.
        {"kept",
         kept.File(level("Scripts/Keep.lua", "Scripts/c.txt")),
         "Visit",
         "Error: Script path \"Scripts/c.txt\" is not a Lua file.",
         {"kept false, 3 left, started 0, hooked 0, deleted []", "kept holds b, then 2 left, deleted [b1]"},
         5},
        // Entity "a"'s script puts the world's two entities under "b": they stay in the world.
        {"under",
         under.File(level("Scripts/Under.lua", "Scripts/c.txt")),
         "Visit",
         "Error: Script path \"Scripts/c.txt\" is not a Lua file.",
         {"under false, 2 left, started 0, hooked 0, deleted [b1]"},
         5},
        // Entity "a" is under "b" when "b"'s "Delete" lets it go to the world: it goes too.
        {"spilled",
         spilled.File(spilling),
         "Visit",
         "Error: Script path \"Scripts/c.txt\" is not a Lua file.",
         {"spilled false, 2 left, started 0, hooked 0, deleted []"},
         5},
        {"model", models.File(model), "Visit", "", {"model true, 4 left, started 2, hooked 2, deleted []"}, 7},
        {"prefab", prefabs.File(prefab), "Visit", "", {"prefab true, 4 left, started 2, hooked 2, deleted []"}, 7},
        {"raise", good.File(level()), "Raise", "", {"raise true, 5 left, started 3, hooked 3, deleted []"}, 8},
    };
    std::string names;
    for (const auto& c : cases) {
        WriteFile(dir / ("Maps/" + std::string(c.name) + ".map"), c.bytes);
        names += std::string(names.empty() ? "" : ", ") + "{'" + c.name + "', '" + c.hook + "'}";
    }
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + "CASES = {" + names + "}\n" + R"(
function Find(entity) if entity:GetKeyValue("name") == "b" then FOUND = entity end end
function Visit(entity) HOOKED = HOOKED + 1 end
function Raise(entity) HOOKED = HOOKED + 1 error("hook failed") end

function Deleted()
    local names = {}
    for name, times in pairs(DELETED) do names[#names + 1] = name .. times end
    table.sort(names)
    return "[" .. table.concat(names, " ") .. "]"
end

function App:Start()
    for _, case in ipairs(CASES) do
        local name, hook = case[1], case[2]
        local world = World:Create()
        BEFORE = {Pivot:Create(), Pivot:Create()}
        STARTED, HOOKED, DELETED, KEPT = 0, 0, {}, nil
        local ok = Map:Load("Maps/" .. name .. ".map", hook)
        print(name .. " " .. tostring(ok) .. ", " .. Count(world) .. " left, started " .. STARTED .. ", hooked "
            .. HOOKED .. ", deleted " .. Deleted())
        if KEPT then
            local held = KEPT:GetKeyValue("name")
            KEPT:Release()
            print(name .. " holds " .. held .. ", then " .. Count(world) .. " left, deleted " .. Deleted())
        end
        STARTED = 0
        print(name .. " again " .. tostring(Map:Load("Maps/good.map")) .. ", " .. Count(world) .. " left, started "
            .. STARTED)
        world:Release()
    end
    print("done")
    return true
end

function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    const std::vector<std::string> lines = r.Lines();
    auto from = lines.begin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's lines in order, after the lines of the cases before it.
        auto at = from;
        for (const std::string& line : c.lines) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << line;
            if (at == lines.end()) at = from;
        }
        if (*c.error) {
            EXPECT_NE(std::find(from, lines.end(), c.error), lines.end()) << c.error;
        }
        const std::string again = std::string(c.name) + " again true, " + std::to_string(c.again) + " left, started 3";
        at = std::find(from, lines.end(), again);
        EXPECT_NE(at, lines.end()) << again;
        if (at != lines.end()) from = at;
    }
    if (testing::Test::HasFailure()) ADD_FAILURE() << r.output;
}

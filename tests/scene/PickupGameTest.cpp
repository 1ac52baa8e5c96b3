// Pick-ups a map places, collected by their own scripts: each one's "UpdateWorld" or
// "Collision" function calls self.entity:Release(), as a level's coins and keys do. The map
// made them, so the script holds no reference of its own; its Release gives back the one the
// entity was made with. Each pick-up's "Delete" runs once and it leaves the world; a second
// Release is a script error; the World's clear or release, the pick-up's parent's release or
// a second load of the map afterwards find nothing of them to give back.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/GameScripts.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

const char* const PickupScript = R"(
function Script:Start()
    -- The prefab's own tree starts outside every world: it is no pick-up, and the prefab's.
    if not self.entity.world then
        local ok, err = pcall(function() return self.entity:Release() end)
        print("own tree: " .. (ok and "released" or err:find("reference held by the script", 1, true) and "refused" or err))
        return
    end
    local p = self.entity:GetPosition(true)
    self.id = self.entity:GetKeyValue("name") .. "@" .. math.floor(p.x + 0.5)
    if MODE == "Collision" then
        local shape = Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1)
        self.entity:SetShape(shape)
        shape:Release()
    end
    PICKUPS[#PICKUPS + 1] = {x = p.x, entity = self.entity}
end

function Script:Take()
    if self.taken or not self.id then return end
    self.taken = true
    local entity = self.entity
    entity:Release()
    local ok, err = pcall(function() return entity:Release() end)
    SECOND[#SECOND + 1] = ok and "released" or err:find("invalid 'self' in function 'Release'", 1, true) and "invalid"
        or err:find("'Object with a reference held by the script' expected", 1, true) and "refused" or err
end

function Script:UpdateWorld()
    if MODE == "UpdateWorld" then self:Take() end
end

function Script:Collision(other)
    if MODE == "Collision" then self:Take() end
end

function Script:Delete()
    if self.id then DELETED[self.id] = (DELETED[self.id] or 0) + 1 end
end
)";

// The prefab's child: no pick-up, it goes with its parent.
const char* const GlowScript = R"(
function Script:Start()
    if self.entity.world then self.id = "glow@" .. math.floor(self.entity:GetPosition(true).x + 0.5) end
end

function Script:Delete()
    if self.id then DELETED[self.id] = (DELETED[self.id] or 0) + 1 end
end
)";

// Runs each case in its own world: the map is loaded, the pick-ups collect themselves (in
// "Collision" a box dropped on each), then the case's last step runs.
const char* const PickupApp = R"(
CASES = {
    {mode = "UpdateWorld", after = "clear"},
    {mode = "UpdateWorld", after = "force clear"},
    {mode = "UpdateWorld", after = "release world"},
    {mode = "UpdateWorld", after = "release parent"},
    {mode = "UpdateWorld", after = "load again"},
    {mode = "Collision", after = "clear"},
    {mode = "Collision", after = "force clear"},
    {mode = "Collision", after = "release world"},
    {mode = "Collision", after = "release parent"},
    {mode = "Walk", after = "clear"},
    {mode = "Walk", after = "release world"},
}

-- "Walk": the game looks round each pick-up and collects it from the walk, which holds the
-- pick-up (its extra object) until it ends.
function Touch(met, pickup)
    pickup.script:Take()
end

function FindIn(entity)
    if entity:GetKeyValue("name") == "holder" then HOLDER = entity end
    if entity:GetKeyValue("name") ~= "ball" then NAMES[#NAMES + 1] = entity:GetKeyValue("name") end
    for i = 0, entity:CountChildren() - 1 do FindIn(entity:GetChild(i)) end
end

-- The names of the world's entities but the dropped boxes, sorted; "none" without a world.
function Left()
    if not WORLD then return "none" end
    NAMES, HOLDER = {}, nil
    WORLD:ForEachEntityInAABBDo(AABB(-600, -600, -600, 600, 600, 600), "FindIn")
    table.sort(NAMES)
    return table.concat(NAMES, " ")
end

AFTER = {
    ["clear"] = function() WORLD:Clear() end,
    ["force clear"] = function() WORLD:Clear(true) end,
    ["release world"] = function()
        WORLD:Release()
        WORLD = nil
    end,
    -- The map's pivot: the script's own references first, then the one it was made with.
    ["release parent"] = function()
        Left()
        local h = HOLDER
        print("holder counts " .. h:AddRef() .. " " .. h:AddRef() .. " " .. h:Release() .. " " .. h:Release() .. " "
            .. h:Release())
    end,
    -- The map again in the same world: its new pick-ups collect themselves too.
    ["load again"] = function()
        Map:Load("Maps/level.map")
        for i = 1, 3 do WORLD:Update() end
    end,
}

function Deleted()
    local ids = {}
    for id, n in pairs(DELETED) do ids[#ids + 1] = id .. "=" .. n end
    table.sort(ids)
    return table.concat(ids, " ")
end

function StartCase()
    CASE = CASES[INDEX]
    if not CASE then return false end
    MODE = CASE.mode
    DELETED, SECOND, PICKUPS = {}, {}, {}
    WORLD = World:Create()
    Map:Load("Maps/level.map")
    if MODE == "Collision" then
        for _, pickup in ipairs(PICKUPS) do
            local ball = Pivot:Create()
            local shape = Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5)
            ball:SetShape(shape)
            shape:Release()
            ball:SetKeyValue("name", "ball")
            ball:SetPosition(pickup.x, 1.5, 0)
            ball:SetMass(1)
        end
    end
    FRAMES = 0
    return true
end

function App:Start()
    INDEX = 1
    return StartCase()
end

function App:Loop()
    Time:Step(60)
    WORLD:Update()
    FRAMES = FRAMES + 1
    if MODE == "Walk" then
        for _, pickup in ipairs(PICKUPS) do
            local x = pickup.x
            WORLD:ForEachEntityInAABBDo(AABB(x - 1, -1, -1, x + 1, 1, 1), "Touch", pickup.entity)
        end
    end
    -- Until the six are taken (a few steps for the dropped boxes).
    if #SECOND < 6 and FRAMES < 120 then return true end
    local name = CASE.mode .. " " .. CASE.after
    table.sort(SECOND)
    print(name .. " taken: " .. Deleted() .. "; left: " .. Left() .. "; second: " .. table.concat(SECOND, " "))
    AFTER[CASE.after]()
    print(name .. " after: " .. Deleted() .. "; left: " .. Left())
    if WORLD then WORLD:Release() end
    WORLD = nil
    INDEX = INDEX + 1
    if StartCase() then return true end
    print("done")
    return false
end
)";

}  // namespace

TEST(PickupGame, PickupsAMapPlacedReleaseThemselves) {
    ScratchDir dir{"pickups"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Pickup.lua", PickupScript);
    WriteFile(dir / "Scripts/Glow.lua", GlowScript);
    WriteFile(dir / "Scripts/App.lua", PickupApp);
    WriteFile(dir / "Models/gem.mdl",
              ModelFile::Root({ModelFile::Node(0, 0, 0, {ModelFile::TriangleBlock()})}).Write());

    // The prefab: a scripted pivot with a scripted child.
    Writer p(16);
    Record gem, glow;
    gem.name = "gem";
    gem.scripts = {{"Scripts/Pickup.lua", {}}};
    glow.name = "glow";
    glow.position[1] = 1;
    glow.scripts = {{"Scripts/Glow.lua", {}}};
    gem.children = {glow};
    WriteFile(dir / "Prefabs/gem.pfb", p.File({gem}));

    // The map, one pick-up every 3 units along x: a pivot, two instances of the prefab, a
    // pivot under a map pivot, a brush and a model, each with the pick-up script.
    Writer w(16);
    const SceneFile::Script pickup{"Scripts/Pickup.lua", {}};
    Record pivot, first, second, holder, child;
    pivot.name = "pivot";
    pivot.scripts = {pickup};
    first.prefab = second.prefab = true;
    first.prefabpath = second.prefabpath = "Prefabs/gem.pfb";
    first.position[0] = 3;
    second.position[0] = 6;
    holder.name = "holder";
    holder.position[0] = 9;
    child.name = "child";
    child.scripts = {pickup};
    holder.children = {child};
    Record brush = SceneFile::CubeBrush(w);
    brush.name = "brush";
    brush.position[0] = 12;
    brush.scripts = {pickup};
    Record model = SceneFile::ModelRecord(w, "Models/gem.mdl");
    model.name = "model";
    model.position[0] = 15;
    model.scripts = {pickup};
    WriteFile(dir / "Maps/level.map", w.File({pivot, first, second, holder, brush, model}));

    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("done")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    // Outside every world the first reference is its owner's (the prefab keeps its tree).
    EXPECT_TRUE(r.HasLine("own tree: refused")) << r.output;
    EXPECT_TRUE(r.HasLine("holder counts 2 3 2 1 0")) << r.output;

    const std::string once = "brush@12=1 child@9=1 gem@3=1 gem@6=1 glow@3=1 glow@6=1 model@15=1 pivot@0=1";
    const std::string twice = "brush@12=2 child@9=2 gem@3=2 gem@6=2 glow@3=2 glow@6=2 model@15=2 pivot@0=2";
    const struct {
        const char* name;
        std::string second;  // what the second Release of each of the six pick-ups met: the
                             // entity gone, or held by the walk and its Release refused
        std::string after;   // the "Delete" functions run and what is left after the last step
    } cases[] = {
        {"UpdateWorld clear", "invalid", once + "; left: "},
        {"UpdateWorld force clear", "invalid", once + "; left: "},
        {"UpdateWorld release world", "invalid", once + "; left: none"},
        {"UpdateWorld release parent", "invalid", once + "; left: "},
        {"UpdateWorld load again", "invalid", twice + "; left: holder holder"},
        {"Collision clear", "invalid", once + "; left: "},
        {"Collision force clear", "invalid", once + "; left: "},
        {"Collision release world", "invalid", once + "; left: none"},
        {"Collision release parent", "invalid", once + "; left: "},
        {"Walk clear", "refused", once + "; left: "},
        {"Walk release world", "refused", once + "; left: none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pick-up's "Delete" ran once (its prefab child's with it) and only the pick-ups'
        // parent is left.
        std::string second = c.second;
        for (int i = 1; i < 6; ++i) second += " " + c.second;
        EXPECT_TRUE(r.HasLine(std::string(c.name) + " taken: " + once + "; left: holder; second: " + second))
            << r.output;
        EXPECT_TRUE(r.HasLine(std::string(c.name) + " after: " + c.after)) << r.output;
    }
}

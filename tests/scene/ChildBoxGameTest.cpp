// A child's global box is where the child is from the moment it is parented: made under a
// placed parent, parented afterwards keeping its local values or its global matrix, and
// unparented keeping its local values; with it the recursive boxes above it, which the
// World's box query walks; a map's brush and a camera, whose classes build their own global
// boxes, too; and every kind of entity made under a parent, a camera's view volume and a
// light's range among them. No parent moves after the child joins it.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const ChildBoxGame = R"(
local world = World:Create()
print("map " .. tostring(Map:Load("Maps/crate.map")) .. " " .. tostring(BRUSH and BRUSH:GetClassName()))
local function Pivot3(x, y, z)
    local p = Pivot:Create()
    p:SetPosition(x, y, z)
    return p
end
local carts, crates = {}, {}
local cases = {
    -- name, the cart's place, how the crate joins it, where the crate then is
    {"made", {10, 0, 0}, function(cart) return Model:Box(2, 2, 2, cart) end, {10, 0, 0}},
    {"local", {0, 0, 10}, function(cart)
        local crate = Model:Box(2, 2, 2)
        crate:SetParent(cart, false)
        return crate
    end, {0, 0, 10}},
    {"global", {-10, 0, 0}, function(cart)
        local crate = Model:Box(2, 2, 2)
        crate:SetPosition(-10, 0, -10)
        crate:SetParent(cart, true)
        return crate
    end, {-10, 0, -10}},
    {"unparented", {0, -10, 0}, function(cart)
        local crate = Model:Box(2, 2, 2, cart)
        crate:SetPosition(0, 0, 0)  -- a matrix update: its box is at the cart
        crate:SetParent(nil, false)
        return crate
    end, {0, 0, 0}},
    {"brush", {0, 10, 0}, function(cart)
        BRUSH:SetParent(cart, false)
        return BRUSH
    end, {0, 10, 0}},
}
local NAMES = {}
local function Where(box) return string.format("%.2f %.2f %.2f r %.2f", box.center.x, box.center.y, box.center.z, box.radius) end
for _, c in ipairs(cases) do
    local name, at, join, expect = c[1], c[2], c[3], c[4]
    local cart = Pivot3(at[1], at[2], at[3])
    local crate = join(cart)
    NAMES[cart] = name .. " cart"
    NAMES[crate] = name .. " crate"
    carts[#carts + 1], crates[#crates + 1] = cart, crate
    print(name .. " crate box " .. Where(crate:GetAABB()) .. " expected " .. string.format("%.2f %.2f %.2f", expect[1], expect[2], expect[3]))
    print(name .. " cart tree " .. Where(cart:GetAABB(Entity.RecursiveAABB)))
end
world:Update()
-- A camera's box is its view volume, here from 0.5 to 5 ahead of it.
local eyecart = Pivot3(0, 20, 0)
local eye = Camera:Create()
eye:SetRange(0.5, 5)
eye:SetParent(eyecart, false)
NAMES[eyecart], NAMES[eye] = "camera cart", "camera"
local box = eye:GetAABB()
print(string.format("camera box %.2f %.2f %.2f", box.center.x, box.center.y, box.center.z))
world:Update()
for i, c in ipairs(cases) do print(c[1] .. " updated " .. Where(crates[i]:GetAABB())) end
function Visit(entity) print("at the origin: " .. (NAMES[entity] or entity:GetClassName())) end
world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), "Visit")
print("query done")
for _, crate in ipairs(crates) do crate:Release() end
for _, cart in ipairs(carts) do cart:Release() end
eye:Release()
eyecart:Release()
world:Release()
function App:Loop() return false end
)";

// Each kind made under a cart at x 10: its global box and the cart's tree box after making,
// after world:Update() and after a matrix update that leaves it where it is (the box a move
// gives it there). Some kinds keep their world place (the origin) under the parent, the
// others take the parent's.
const char* const KindBoxGame = R"(
local world = World:Create()
local kinds = {
    {"Camera", function(cart) return Camera:Create(cart) end},
    {"PointLight", function(cart) return PointLight:Create(cart) end},
    {"SpotLight", function(cart) return SpotLight:Create(cart) end},
    {"DirectionalLight", function(cart) return DirectionalLight:Create(cart) end},
    {"Emitter", function(cart) return Emitter:Create(10, cart) end},
    {"Listener", function(cart) return Listener:Create(cart) end},
    {"Attractor", function(cart) return Attractor:Create(2, 1, cart) end},
    {"Pivot", function(cart) return Pivot:Create(cart) end},
    {"Sprite", function(cart) return Sprite:Create(cart) end},
}
local function Where(box) return string.format("%.2f %.2f %.2f r %.2f", box.center.x, box.center.y, box.center.z, box.radius) end
local made = {}
for _, kind in ipairs(kinds) do
    local cart = Pivot:Create()
    cart:SetPosition(10, 0, 0)
    local entity = kind[2](cart)
    if entity then
        local p = entity:GetPosition(true)
        print(string.format("%s at %.2f %.2f %.2f", kind[1], p.x, p.y, p.z))
        print(kind[1] .. " made " .. Where(entity:GetAABB()) .. " tree " .. Where(cart:GetAABB(Entity.RecursiveAABB)))
        made[#made + 1] = {kind[1], entity, cart}
    else
        print(kind[1] .. " not made")
    end
end
world:Update()
for _, m in ipairs(made) do
    print(m[1] .. " updated " .. Where(m[2]:GetAABB()) .. " tree " .. Where(m[3]:GetAABB(Entity.RecursiveAABB)))
end
for _, m in ipairs(made) do
    m[2]:SetPosition(m[2]:GetPosition())
    print(m[1] .. " moved " .. Where(m[2]:GetAABB()) .. " tree " .. Where(m[3]:GetAABB(Entity.RecursiveAABB)))
    m[2]:Release()
    m[3]:Release()
end
world:Release()
function App:Loop() return false end
)";

// A camera under a cart whose zoom widens its view (no move): the cart's tree box grows with
// the camera's box at once.
const char* const ProjectionBoxGame = R"(
local world = World:Create()
local cart = Pivot:Create()
cart:SetPosition(10, 0, 0)
local eye = Camera:Create(cart)
eye:SetPosition(0, 0, 0, true)
local function Show(when)
    local b, t = eye:GetAABB(), cart:GetAABB(Entity.RecursiveAABB)
    print(string.format("%s %.2f %.2f %.2f r %.2f tree %.2f %.2f %.2f r %.2f", when, b.center.x, b.center.y,
        b.center.z, b.radius, t.center.x, t.center.y, t.center.z, t.radius))
end
Show("made")
eye:SetZoom(0.5)
Show("zoom")
world:Update()
Show("updated")
eye:Release()
cart:Release()
world:Release()
function App:Loop() return false end
)";

}  // namespace

// Every kind's box is where the entity is from its making, and its parent's tree box holds
// it: a camera's box is its view volume (ahead of it along +z, out to its far range), a
// light's the cube its range reaches.
TEST(ChildBoxGame, EveryKindsBoxIsWhereItIsFromItsMaking) {
    ScratchDir dir{"kindbox-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", KindBoxGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The place, the box and the cart's tree box, which a matrix update in place gives too.
    struct Case {
        const char* kind;
        const char* at;
        const char* box;
        const char* tree;
    } cases[] = {
        {"Camera", "0.00 0.00 0.00", "0.00 0.00 500.05 r 1499.98", "0.00 0.00 500.00 r 1500.00"},
        {"PointLight", "0.00 0.00 0.00", "0.00 0.00 0.00 r 15.00", "0.67 0.00 0.00 r 15.40"},
        {"SpotLight", "10.00 0.00 0.00", "10.00 0.00 0.00 r 30.00", "10.00 0.00 0.00 r 30.00"},
        {"DirectionalLight", "10.00 0.00 0.00", "10.00 0.00 0.00 r 0.00", "10.00 0.00 0.00 r 0.00"},
        {"Emitter", "0.00 0.00 0.00", "0.00 0.00 0.00 r 0.00", "5.00 0.00 0.00 r 5.00"},
        {"Listener", "0.00 0.00 0.00", "0.00 0.00 0.00 r 0.00", "5.00 0.00 0.00 r 5.00"},
        {"Attractor", "0.00 0.00 0.00", "0.00 0.00 0.00 r 0.00", "5.00 0.00 0.00 r 5.00"},
        {"Pivot", "10.00 0.00 0.00", "10.00 0.00 0.00 r 0.00", "10.00 0.00 0.00 r 0.00"},
        {"Sprite", "10.00 0.00 0.00", "10.00 0.00 0.00 r 0.00", "10.00 0.00 0.00 r 0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string kind = c.kind, boxes = std::string(c.box) + " tree " + c.tree;
        EXPECT_TRUE(r.HasLine(kind + " at " + c.at)) << r.output;
        for (const char* when : {" made ", " updated ", " moved "})
            EXPECT_TRUE(r.HasLine(kind + when + boxes)) << r.output;
    }
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

TEST(ChildBoxGame, AChildsBoxAndItsParentsTreeBoxAreWhereTheChildIs) {
    ScratchDir dir{"childbox-e2e"};
    CopyBaseAssets(dir.Path());
    // A brush with a script stays itself (the map merges the others into one model).
    SceneFile::Writer w(16);
    SceneFile::Record brush = SceneFile::CubeBrush(w);
    brush.scripts = {{"Scripts/Hold.lua", {}}};
    WriteFile(dir / "Maps/crate.map", w.File({brush}));
    WriteFile(dir / "Scripts/Hold.lua", "function Script:Start() BRUSH = self.entity end\n");
    WriteFile(dir / "Scripts/App.lua", ChildBoxGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("map true Brush")) << r.output;
    // A 2-unit box's world box is the cube around its centre that holds it turned any way:
    // half side (and radius) the half diagonal, sqrt(3). A brush's is its corners' box: the
    // unit cube's, radius sqrt(3)/2.
    struct Case {
        const char* name;
        const char* where;
        const char* radius;
    } cases[] = {{"made", "10.00 0.00 0.00", "3.00"},
                 {"local", "0.00 0.00 10.00", "3.00"},
                 {"global", "-10.00 0.00 -10.00", "3.00"},
                 {"unparented", "0.00 0.00 0.00", "3.00"},
                 {"brush", "0.00 10.00 0.00", "0.87"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name, where = c.where, radius = c.radius;
        EXPECT_TRUE(r.HasLine(name + " crate box " + where + " r " + radius + " expected " + where)) << r.output;
        EXPECT_TRUE(r.HasLine(name + " updated " + where + " r " + radius)) << r.output;
    }
    EXPECT_TRUE(r.HasLine("camera box 0.00 20.00 2.75")) << r.output;
    // The parents' tree boxes hold the child where it is (the pivot a point on the cube's
    // side, or the crate alone once it left its cart).
    EXPECT_TRUE(r.HasLine("made cart tree 10.00 0.00 0.00 r 3.00")) << r.output;
    EXPECT_TRUE(r.HasLine("local cart tree 0.00 0.00 10.00 r 3.00")) << r.output;
    EXPECT_TRUE(r.HasLine("global cart tree -10.00 0.00 -5.87 r 6.36")) << r.output;
    EXPECT_TRUE(r.HasLine("unparented cart tree 0.00 -10.00 0.00 r 0.00")) << r.output;
    EXPECT_TRUE(r.HasLine("brush cart tree 0.00 10.00 0.00 r 0.87")) << r.output;
    // Only the crate at the origin is there; no cart's tree, the camera's box or its cart's
    // tree reaches it.
    std::string visited;
    for (const std::string& line : r.Lines())
        if (line.rfind("at the origin: ", 0) == 0) visited += line.substr(15) + ";";
    EXPECT_EQ(visited, "unparented crate;") << r.output;
    EXPECT_TRUE(r.HasLine("query done")) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

TEST(ChildBoxGame, ACamerasBoxAndItsParentsTreeFollowItsProjection) {
    ScratchDir dir{"projectionbox-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", ProjectionBoxGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The zoom changes the box (twice as wide), the cart's tree with it; nothing changes at
    // the update.
    for (const char* line : {"made 0.00 0.00 500.05 r 1499.98 tree 0.00 0.00 500.00 r 1500.00",
                             "zoom 0.00 0.00 500.05 r 2872.27 tree 0.00 0.00 500.00 r 2872.28",
                             "updated 0.00 0.00 500.05 r 2872.27 tree 0.00 0.00 500.00 r 2872.28"})
        EXPECT_TRUE(r.HasLine(line)) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

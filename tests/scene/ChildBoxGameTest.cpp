// A child's global box is where the child is from the moment it is parented: made under a
// placed parent, parented afterwards keeping its local values or its global matrix, and
// unparented keeping its local values; with it the recursive boxes above it, which the
// World's box query walks; a map's brush and a camera, whose classes build their own global
// boxes, too. No parent moves after the child joins it.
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

}  // namespace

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

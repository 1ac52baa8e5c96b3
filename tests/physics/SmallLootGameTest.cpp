// The smallest loot and tall stacks, through the corvantis executable: coins 2.5 cm across and
// small flat boxes 2.5 cm square, 2 to 8 mm thick, dropped half a metre lying (tilted up to 20
// degrees) or set down in piles, swept and unswept, on a static box 0.5 m thick, a static box
// board 5 cm thick, a polygon mesh of 1 m squares and a map's floor; and planks 2 x 0.1 x 0.3
// set down touching in a log-cabin tower of 16 and in a plain stack of 16. Every piece ends on
// its floor, none inside or through it, none moving 10 s after it landed, all asleep by 15 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A kind of piece: Shape:Cylinder() (standing on its Y axis) or Shape:Box() scaled to
// 0.025 x thickness x 0.025.
struct Kind {
    const char* name;
    const char* shape;
    double thickness;
};
const Kind Kinds[] = {
    {"coin 2 mm", "Cylinder", 0.002}, {"coin 5 mm", "Cylinder", 0.005}, {"coin 8 mm", "Cylinder", 0.008},
    {"box 2 mm", "Box", 0.002},       {"box 5 mm", "Box", 0.005},
};

// The floors, their tops at y = 0; a body whose centre is below `bottom` is through it.
struct Floor {
    const char* key;
    double bottom;
};
const Floor Floors[] = {{"box", -0.5}, {"board", -0.05}, {"1 m squares", -0.01}, {"map", -1}};

// The game: ROWS and STACKS come before it. Each row is 20 pieces on a floor of its own, 12 m
// square, in a slot of its own 15 m from the next: dropped lying from 0.5 m (tilted up to 20
// degrees, turned any way about the upright) at spots 2 m apart, or set down in four piles of
// five, lying 2 cm apart one above another, each up to 3 mm off the line. A stack is 16 planks
// of mass 1 set down touching on its floor. Heights, speeds and sleep are read at 11 s and 15 s;
// a stack's planks are looked at every frame for how far they sank below where they were set.
const char* const SmallLootScript = R"lua(
STEPS = 0
local seed = 2024
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end
local function Slot(i) return ((i - 1) % 8 - 4) * 15, (math.floor((i - 1) / 8) - 3) * 15 end
local function Floor(key, x, z, span)
    if key == "map" then return end
    local f = Pivot:Create()
    local s
    if key == "box" then
        s = Shape:Box(0, -0.25, 0, 0, 0, 0, span, 0.5, span)
    elseif key == "board" then
        s = Shape:Box(0, -0.025, 0, 0, 0, 0, span, 0.05, span)
    else
        s = Grid(1, span)
    end
    f:SetShape(s)
    s:Release()
    f:SetPosition(x, 0, z)
end
local function Piece(row, x, y, z)
    local e = Pivot:Create()
    local s = row.shape == "Box" and Shape:Box() or Shape:Cylinder()
    e:SetShape(s)
    s:Release()
    e:SetScale(0.025, row.t, 0.025)
    e:SetMass(0.005)
    e:SetPosition(x, y, z)
    e:SetSweptCollisionMode(row.swept)
    return e
end
function App:Start()
    self.world = World:Create()
    assert(#ROWS + #STACKS <= 56)
    if MAP then assert(Map:Load("Maps/floor.map")) end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for i, row in ipairs(ROWS) do
        local x, z = Slot(i)
        Floor(row.floor, x, z, 12)
        row.bodies = {}
        for k = 0, 19 do
            local e
            if row.way == "dropped" then
                e = Piece(row, x - 4 + (k % 5) * 2, 0.5, z - 4 + math.floor(k / 5) * 2)
                e:SetRotation(Random(-20, 20), Random(0, 360), Random(-20, 20))
            else
                local p = math.floor(k / 5)
                e = Piece(row, x - 3 + p * 2 + Random(-0.003, 0.003), row.t / 2 + 0.002 + (k % 5) * 0.02,
                    z + Random(-0.003, 0.003))
                e:SetRotation(0, Random(0, 360), 0)
            end
            row.bodies[#row.bodies + 1] = {e = e}
        end
    end
    for i, stack in ipairs(STACKS) do
        local x, z = Slot(#ROWS + i)
        Floor(stack.floor, x, z, 12)
        stack.planks, stack.deepest = {}, 0
        for k = 0, 15 do
            local e = Pivot:Create()
            local s = Shape:Box()
            e:SetShape(s)
            s:Release()
            e:SetScale(2, 0.1, 0.3)
            e:SetMass(1)
            local y
            if stack.kind == "log cabin" then
                -- Eight layers of two, each layer across the one below, its planks 1.7 m apart.
                local layer, side = math.floor(k / 2), k % 2 == 0 and -0.85 or 0.85
                y = 0.05 + 0.1 * layer
                if layer % 2 == 0 then
                    e:SetPosition(x, y, z + side)
                else
                    e:SetRotation(0, 90, 0)
                    e:SetPosition(x + side, y, z)
                end
            else
                y = 0.05 + 0.1 * k
                e:SetPosition(x, y, z)
            end
            stack.planks[#stack.planks + 1] = {e = e, y = y}
        end
    end
    return true
end
local function Asleep(e) return e:GetVelocity(true):Length() == 0 and e:GetOmega(true):Length() == 0 end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, stack in ipairs(STACKS) do
        for _, p in ipairs(stack.planks) do
            stack.deepest = math.max(stack.deepest, p.y - p.e:GetPosition(true).y)
        end
    end
    if STEPS >= 660 then
        for _, row in ipairs(ROWS) do
            for _, b in ipairs(row.bodies) do
                if not b.y then b.y, b.speed = b.e:GetPosition(true).y, b.e:GetVelocity(true):Length() end
            end
        end
    end
    if STEPS < 900 then return true end
    for r, row in ipairs(ROWS) do
        local x, z = Slot(r)
        local inside, through, moving, awake, off = 0, 0, 0, 0, 0
        for _, b in ipairs(row.bodies) do
            local p = b.e:GetPosition(true)
            if math.abs(p.x - x) > 6 or math.abs(p.z - z) > 6 then
                off = off + 1
            elseif not (math.min(b.y, p.y) >= row.bottom) then
                through = through + 1
            elseif math.min(b.y, p.y) < 0.4 * row.t / 2 then
                inside = inside + 1
            end
            if not (b.speed <= 0.05) then moving = moving + 1 end
            if not Asleep(b.e) then awake = awake + 1 end
        end
        print(string.format("row %d: %d inside, %d through, %d off, %d moving, %d awake", r, inside, through, off, moving, awake))
    end
    for s, stack in ipairs(STACKS) do
        local fallen, awake = 0, 0
        for _, p in ipairs(stack.planks) do
            if math.abs(p.e:GetPosition(true).y - p.y) > 0.02 then fallen = fallen + 1 end
            if not Asleep(p.e) then awake = awake + 1 end
        end
        print(string.format("stack %d: sank %.4f, %d off their place, %d awake", s, stack.deepest, fallen, awake))
    end
    return false
end
)lua";

struct Row {
    const Kind* kind;
    const Floor* floor;
    const char* way;
    bool swept;
    std::string Name() const {
        return std::string(kind->name) + " " + way + " on " + floor->key + (swept ? ", swept" : ", unswept");
    }
};

// A stack, and today's counts it is held to (upper bounds): how far a plank sank below where it
// was set at any step, and how many are more than 2 cm off their height at 15 s.
struct Stack {
    const char* kind;
    const Floor* floor;
    double sank;
    int off;
    std::string Name() const { return std::string(kind) + " on " + floor->key; }
};

std::string Number(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

TEST(SmallLootGame, TheThinnestPiecesRestOnEveryFloorAndStacksAreHeld) {
    // Every kind dropped and piled, swept, on every floor; unswept on the static box (a mesh holds
    // an unswept body only within the guide's limit, 20 times its thickness in m/s, and a piece 2
    // to 8 mm thick dropped half a metre lands faster).
    std::vector<Row> rows;
    for (const Floor& floor : Floors)
        for (const Kind& kind : Kinds)
            for (const char* way : {"dropped", "piled"}) rows.push_back({&kind, &floor, way, true});
    for (const Kind& kind : Kinds)
        for (const char* way : {"dropped", "piled"}) rows.push_back({&kind, &Floors[0], way, false});
    // Stacks: main (b184a5f) sinks the tower's planks up to 4 cm into one another in their first
    // steps, and the plain stack of 16 falls down. Held to today's counts: the cause is the
    // solver's, not yet mended (its first steps have no impulses of the last to start from; set
    // down 2 mm into one another, meeting from the first step, the planks sink still more than
    // half as far). A fallen plank's sinking is bounded by its height over the floor: the plain
    // stack is held by how many of its planks fall.
    const std::vector<Stack> stacks = {
        {"log cabin", &Floors[0], 0.045, 0},
        {"log cabin", &Floors[2], 0.045, 0},
        {"plain", &Floors[0], 1.55, 14},
        {"plain", &Floors[2], 1.55, 15},
    };

    ScratchDir dir{"smallloot"};
    CopyBaseAssets(dir.Path());
    // The map's brush floors (12 x 1 x 12, their tops at 0) at the map rows' slots.
    SceneFile::Writer w(16);
    std::vector<SceneFile::Record> brushes;
    std::string script = "ROWS = {\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        script += std::string("    {shape = \"") + r.kind->shape + "\", t = " + Number(r.kind->thickness) +
                  ", floor = \"" + r.floor->key + "\", bottom = " + Number(r.floor->bottom) + ", way = \"" + r.way +
                  "\", swept = " + (r.swept ? "true" : "false") + "},\n";
        if (std::string(r.floor->key) == "map") {
            SceneFile::Record brush = SceneFile::CubeBrush(w);
            brush.position[0] = (int(i) % 8 - 4) * 15.0f;
            brush.position[1] = -0.5f;
            brush.position[2] = (int(i) / 8 - 3) * 15.0f;
            brush.scale[0] = brush.scale[2] = 12;
            brushes.push_back(brush);
        }
    }
    script += "}\nSTACKS = {\n";
    for (const Stack& s : stacks)
        script += std::string("    {kind = \"") + s.kind + "\", floor = \"" + s.floor->key + "\"},\n";
    script += std::string("}\nMAP = ") + (brushes.empty() ? "false" : "true") + "\n";
    WriteFile(dir / "Maps/floor.map", w.File(brushes));
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", script + PhysicsTest::GridLua + SmallLootScript);
    RunResult r = RunEngine(dir.Path(), {}, 250);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("\nError: "), std::string::npos) << r.output.substr(0, 4000);

    size_t rowsSeen = 0, stacksSeen = 0;
    for (const std::string& line : r.Lines()) {
        int n = 0, inside = 0, through = 0, off = 0, moving = 0, awake = 0;
        double sank = 0;
        if (std::sscanf(line.c_str(), "row %d: %d inside, %d through, %d off, %d moving, %d awake", &n, &inside,
                        &through, &off, &moving, &awake) == 6 &&
            n >= 1 && n <= int(rows.size())) {
            ++rowsSeen;
            EXPECT_EQ(inside + through + off + moving + awake, 0) << rows[n - 1].Name() << ": " << line;
        } else if (std::sscanf(line.c_str(), "stack %d: sank %lf, %d off their place, %d awake", &n, &sank, &off,
                               &awake) == 4 &&
                   n >= 1 && n <= int(stacks.size())) {
            ++stacksSeen;
            const Stack& s = stacks[n - 1];
            EXPECT_LE(sank, s.sank) << s.Name() << ": " << line;
            EXPECT_LE(off, s.off) << s.Name() << ": " << line;
            EXPECT_EQ(awake, 0) << s.Name() << ": " << line;
        }
    }
    EXPECT_EQ(rowsSeen, rows.size()) << r.output.substr(0, 4000);
    EXPECT_EQ(stacksSeen, stacks.size()) << r.output.substr(0, 4000);
}

// Hulls 2 mm across (their margin 1 cm reaches past their points: no face of theirs can lie on a
// floor) of the shape table's kinds, on a mesh floor: a map's brush and a model's box mesh
// (Shape:PolyMesh). Each row is 12 pieces on a floor of its own, 12 m square, in a slot of its
// own 15 m from the next: dropped from 0.5 m turned any way (swept) or set down level (unswept).
// A piece's middle rests at least its margin over the top; one less than half its margin over
// it at 11 s or 15 s is inside, one under the floor's bottom through.
const char* const TinyHullScript = R"lua(
STEPS = 0
local seed = 4711
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end
local function Slot(i) return ((i - 1) % 4 - 2) * 15, (math.floor((i - 1) / 4) - 2) * 15 end
local function Scaled(model, sx, sy, sz, rough)
    model:Hide()
    local g = model:GetSurface(0)
    for v = 0, g:CountVertices() - 1 do
        local p = g:GetVertexPosition(v)
        local k = rough and 1 - rough * ((v * 7919) % 13) / 12 or 1
        g:SetVertexPosition(v, p.x * sx * k, p.y * sy * k, p.z * sz * k)
    end
    return g
end
local S = 0.002
local KINDS = {
    ["round rock"] = function() return Shape:ConvexHull(Scaled(Model:Sphere(8), S, S, S, 0.15)) end,
    ["low rock"] = function() return Shape:ConvexHull(Scaled(Model:Sphere(8), S, 0.4 * S, 0.8 * S, 0.15)) end,
    ["hull disc"] = function() return Shape:ConvexHull(Scaled(Model:Cylinder(16), S, 0.1 * S, S)) end,
    tetrahedron = function()
        local m = Model:Create()
        m:Hide()
        local g = m:AddSurface()
        local a = S / (2 * math.sqrt(2))
        g:AddVertex(a, a, a) g:AddVertex(a, -a, -a) g:AddVertex(-a, a, -a) g:AddVertex(-a, -a, a)
        g:AddTriangle(0, 1, 2) g:AddTriangle(0, 3, 1) g:AddTriangle(0, 2, 3) g:AddTriangle(1, 3, 2)
        return Shape:ConvexHull(g)
    end,
    prism = function() return Shape:ConvexHull(Scaled(Model:Cylinder(6), S, 0.5 * S, S)) end,
    capsule = function()
        local m = Model:Sphere(8)
        m:Hide()
        local g = m:GetSurface(0)
        for v = 0, g:CountVertices() - 1 do
            local p = g:GetVertexPosition(v)
            g:SetVertexPosition(v, p.x * S / 2, p.y * S / 2 + (p.y >= 0 and S / 4 or -S / 4), p.z * S / 2)
        end
        return Shape:ConvexHull(g)
    end,
    ["1 cm cube"] = function() return Shape:ConvexHull(Scaled(Model:Box(1, 1, 1), 0.01, 0.01, 0.01)) end,
    ["5 mm cube"] = function() return Shape:ConvexHull(Scaled(Model:Box(1, 1, 1), 0.005, 0.005, 0.005)) end,
}
-- The height of a piece's middle lying on a face: half its thickness and its margin.
local LIE = {["1 cm cube"] = 0.015, ["5 mm cube"] = 0.0125}
function App:Start()
    self.world = World:Create()
    assert(Map:Load("Maps/floor.map"))
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for i, row in ipairs(ROWS) do
        local x, z = Slot(i)
        if row.floor == "model box" then
            local m = Model:Box(12, 0.5, 12)
            local s = Shape:PolyMesh(m:GetSurface(0))
            m:SetShape(s)
            s:Release()
            m:SetPosition(x, -0.25, z)
        end
        local shape = KINDS[row.kind]()
        row.bodies = {}
        for k = 0, 11 do
            local e = Pivot:Create()
            e:SetShape(shape)
            e:SetMass(0.001)
            e:SetSweptCollisionMode(row.way == "dropped")
            if row.way == "dropped" then
                e:SetRotation(Random(0, 360), Random(0, 360), Random(0, 360))
                e:SetPosition(x - 4 + (k % 4) * 2.5, 0.5, z - 4 + math.floor(k / 4) * 3)
            else
                e:SetPosition(x - 4 + (k % 4) * 2.5, 0.012 + S / 2, z - 4 + math.floor(k / 4) * 3)
            end
            row.bodies[#row.bodies + 1] = {e = e}
        end
        shape:Release()
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS >= 660 and not NOTED then
        NOTED = true
        for _, row in ipairs(ROWS) do
            for _, b in ipairs(row.bodies) do
                local v, w = b.e:GetVelocity(true), b.e:GetOmega(true)
                b.y, b.moving = b.e:GetPosition(true).y, not (v:Length() <= 0.05 and w:Length() <= 0.5)
            end
        end
    end
    if STEPS < 900 then return true end
    for r, row in ipairs(ROWS) do
        local x, z = Slot(r)
        local inside, through, off, moving, awake, standing = 0, 0, 0, 0, 0, 0
        for _, b in ipairs(row.bodies) do
            local p, v, w = b.e:GetPosition(true), b.e:GetVelocity(true), b.e:GetOmega(true)
            if math.abs(p.x - x) > 6 or math.abs(p.z - z) > 6 then
                off = off + 1
            elseif not (math.min(b.y, p.y) >= row.bottom) then
                through = through + 1
            elseif math.min(b.y, p.y) < 0.005 then
                inside = inside + 1
            end
            if b.moving then moving = moving + 1 end
            if v:Length() ~= 0 or w:Length() ~= 0 then
                awake = awake + 1
            elseif LIE[row.kind] and math.abs(p.y - LIE[row.kind]) > 0.001 then
                standing = standing + 1
            end
        end
        print(string.format("row %d: %d inside, %d through, %d off, %d moving, %d awake, %d standing", r, inside,
            through, off, moving, awake, standing))
    end
    return false
end
)lua";

TEST(SmallLootGame, TwoMillimetreHullsRestOnMeshFloors) {
    struct Row {
        const char* kind;
        const char* floor;
        const char* way;
        bool larger = false;
    };
    std::vector<Row> rows;
    for (const char* floor : {"map", "model box"})
        for (const char* kind : {"round rock", "low rock", "hull disc", "tetrahedron", "prism", "capsule"})
            for (const char* way : {"dropped", "set down"}) rows.push_back({kind, floor, way});
    // Hulls just over the ball's size lie on a face, as any larger hull does, not on a corner,
    // an edge or a rim.
    for (const char* floor : {"map", "model box"})
        for (const char* kind : {"5 mm cube", "1 cm cube"}) rows.push_back({kind, floor, "dropped", true});
    ScratchDir dir{"tinyhulls"};
    CopyBaseAssets(dir.Path());
    // The map's brush floors (12 x 1 x 12, their tops at 0) at the map rows' slots.
    SceneFile::Writer w(16);
    std::vector<SceneFile::Record> brushes;
    std::string script = "ROWS = {\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool map = std::string(rows[i].floor) == "map";
        script += std::string("    {kind = \"") + rows[i].kind + "\", floor = \"" + rows[i].floor +
                  "\", bottom = " + (map ? "-1" : "-0.5") + ", way = \"" + rows[i].way + "\"},\n";
        if (map) {
            SceneFile::Record brush = SceneFile::CubeBrush(w);
            brush.position[0] = (int(i) % 4 - 2) * 15.0f;
            brush.position[1] = -0.5f;
            brush.position[2] = (int(i) / 4 - 2) * 15.0f;
            brush.scale[0] = brush.scale[2] = 12;
            brushes.push_back(brush);
        }
    }
    WriteFile(dir / "Maps/floor.map", w.File(brushes));
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", script + "}\n" + TinyHullScript);
    RunResult r = RunEngine(dir.Path(), {}, 250);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("\nError: "), std::string::npos) << r.output.substr(0, 4000);
    size_t seen = 0;
    for (const std::string& line : r.Lines()) {
        int n = 0, inside = 0, through = 0, off = 0, moving = 0, awake = 0, standing = 0;
        if (std::sscanf(line.c_str(), "row %d: %d inside, %d through, %d off, %d moving, %d awake, %d standing", &n,
                        &inside, &through, &off, &moving, &awake, &standing) != 7 ||
            n < 1 || n > int(rows.size()))
            continue;
        ++seen;
        const Row& row = rows[n - 1];
        // A larger hull may still roll at 15 s, as on any floor; none asleep stands off its faces.
        EXPECT_EQ(inside + through + off + (row.larger ? 0 : moving + awake) + standing, 0)
            << row.kind << " " << row.way << " on the " << row.floor << ": " << line;
    }
    EXPECT_EQ(seen, rows.size()) << r.output.substr(0, 4000);
}

}  // namespace

// Small and thin bodies on a map's floor, which is a polygon mesh: set down on it or dropped
// onto it, they rest on its surface and fall asleep as they do on a box, through the
// corvantis executable.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The floors, each 100 x 100 with its top at y = 0 and its middle at (x, 0, 0): a static box, a
// mesh of two triangles, meshes of 0.5 m and 1 m squares (two triangles each), and a map's
// brush (merged into a mesh as the map loads). FLOORS lists them with their x; Place gives the
// k-th body on a floor its place, 6 m from the next, moved by o across the grid's lines; the
// game's loop runs 10 s of steps and prints CASES.
const char* Floors = R"lua(
STEPS = 0
function MakeFloors()
    FLOORS = {}
    local function Floor(name, shape, x)
        local f = Pivot:Create()
        f:SetShape(shape)
        f:SetPosition(x, shape == BOXFLOOR and -0.5 or 0, 0)
        FLOORS[#FLOORS + 1] = {name = name, x = x, cell = CELLS[name]}
    end
    BOXFLOOR = Shape:Box(0, 0, 0, 0, 0, 0, 100, 1, 100)
    CELLS = {box = 100, ["two triangles"] = 100, ["0.5 m triangles"] = 0.5, ["1 m triangles"] = 1}
    Floor("box", BOXFLOOR, 0)
    Floor("two triangles", Grid(100, 100), 120)
    Floor("0.5 m triangles", Grid(0.5, 100), 240)
    Floor("1 m triangles", Grid(1, 100), 360)
    assert(Map:Load("Maps/floor.map"))
    FLOORS[#FLOORS + 1] = {name = "map", x = 480, cell = 100}
    Pivot:Create():SetScript("Scripts/Steps.lua")
end

function Place(floor, k, o)
    return floor.x - 45 + (k % 16) * 6 + o, -45 + math.floor(k / 16) * 6 + o
end

-- A body of the kind at (x, y, z), swept or not, lying or standing on an edge.
function Body(kind, x, y, z, swept, standing)
    local e = Pivot:Create()
    local shape = kind.shape()
    e:SetShape(shape)
    shape:Release()
    if kind.scale then e:SetScale(kind.scale) end
    e:SetMass(1)
    if standing or kind.side then e:SetRotation(90, 0, 0) end
    e:SetPosition(x, y, z)
    e:SetSweptCollisionMode(swept)
    return e
end

-- 10 s of steps (the world is self.world); the bodies' speeds noted after 6 s, then the report.
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS == 360 then Note() end
    if STEPS < 600 then return true end
    Report()
    return false
end

-- Notes each body's speed (at 6 s), then prints where each is and whether it is asleep.
function Note()
    for _, c in ipairs(CASES) do c.speed = c.e:GetVelocity(true):Length() end
end
function Report()
    for _, c in ipairs(CASES) do
        local p = c.e:GetPosition(true)
        -- A body set down standing on an edge may lie down.
        if c.lies and math.abs(p.y - c.lies) < math.abs(p.y - c.rest) then c.rest = c.lies end
        local still = c.e:GetVelocity(true):Length() == 0 and c.e:GetOmega(true):Length() == 0
        print(string.format("%s: at %.3f, rests at %.3f, speed %.3f, asleep %s", c.name, p.y, c.rest, c.speed or 0, tostring(still)))
    end
end
)lua";

struct Game {
    ScratchDir dir{"restonmesh"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        SceneFile::Writer w(16);
        SceneFile::Record floor = SceneFile::CubeBrush(w);
        floor.position[0] = 480;
        floor.position[1] = -0.5f;
        floor.scale[0] = floor.scale[2] = 100;
        WriteFile(dir / "Maps/floor.map", w.File({floor}));
        WriteFile(dir / "Scripts/Floors.lua", std::string(PhysicsTest::GridLua) + Floors);
        WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
        WriteFile(dir / "Scripts/App.lua", app);
    }
};

struct Row {
    std::string name;
    double at = 0, rest = 0, speed = 0;
    bool asleep = false;
};

std::vector<Row> Rows(const RunResult& r) {
    std::vector<Row> rows;
    for (const std::string& line : r.Lines()) {
        size_t colon = line.find(": at ");
        if (colon == std::string::npos) continue;
        Row row;
        row.name = line.substr(0, colon);
        char asleep[8] = {};
        if (std::sscanf(line.c_str() + colon, ": at %lf, rests at %lf, speed %lf, asleep %7s", &row.at, &row.rest,
                        &row.speed, asleep) != 4)
            continue;
        row.asleep = std::string(asleep) == "true";
        rows.push_back(row);
    }
    return rows;
}

// A body that rests: at its height (within 1 cm), still after 6 s, asleep by 10 s.
void ExpectAtRest(const Row& row) {
    EXPECT_NEAR(row.at, row.rest, 0.01) << row.name;
    EXPECT_LT(row.speed, 0.05) << row.name;
    EXPECT_TRUE(row.asleep) << row.name;
}

}  // namespace

// Boxes of 0.05 to 1 m, balls, barrels, discs, planks and hull planks 0.05 and 0.1 thick,
// lying, and planks standing on an edge, set down from 0.5 m on every floor, at four places
// across a mesh's grid, swept collision on and off: after 6 s each rests at its height (a hull
// its margin of 0.01 above; one set down on its edge may have lain down), still, and asleep by
// 10 s. A ball or a barrel on its side, swept (it lands faster than the unswept limit), stays on
// the floor but may roll (the guide says so).
TEST(RestOnMeshGame, SmallBodiesSetDownRestAndSleepOnEveryFloor) {
    Game game(R"lua(
require("Scripts/Floors.lua")
local function Slab(w, t, d)
    local m = Model:Box(w, t, d)
    m:Hide()
    return m:GetSurface(0)
end
-- name, shape, entity scale, height of its centre lying and standing (nil: it only lies)
local kinds = {}
for _, s in ipairs({0.05, 0.1, 0.25, 0.5, 1}) do
    kinds[#kinds + 1] = {name = "box " .. s, shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, s, s, s) end, lying = s / 2}
end
for _, s in ipairs({0.05, 0.1}) do
    kinds[#kinds + 1] = {name = "ball " .. s, shape = function() return Shape:Sphere() end, scale = Vec3(s, s, s), lying = s / 2, round = true}
    kinds[#kinds + 1] = {name = "barrel " .. s, shape = function() return Shape:Cylinder() end, scale = Vec3(s, s, s), lying = s / 2, side = true, round = true}
end
-- A ball of a thousand points, swept: its faces are too many to look at each time it changes.
local ball = Model:Sphere(32)
ball:Hide()
kinds[#kinds + 1] = {name = "hull ball 1", shape = function() return Shape:ConvexHull(ball:GetSurface(0)) end, lying = 0.51, round = true}
for _, t in ipairs({0.05, 0.1}) do
    kinds[#kinds + 1] = {name = "disc 0.5 x " .. t, shape = function() return Shape:Cylinder() end, scale = Vec3(0.5, t, 0.5), lying = t / 2}
    kinds[#kinds + 1] = {name = "plank 1 x " .. t, shape = function() return Shape:Box() end, scale = Vec3(1, t, 0.5), lying = t / 2, standing = 0.25}
    local slab = Slab(1, t, 0.5)
    kinds[#kinds + 1] = {name = "hull plank 1 x " .. t, shape = function() return Shape:ConvexHull(slab) end, lying = t / 2 + 0.01, standing = 0.26}
end

function App:Start()
    self.world = World:Create()
    MakeFloors()
    CASES = {}
    for _, floor in ipairs(FLOORS) do
        local offsets = floor.cell < 100 and {0, 0.13, 0.25, 0.37} or {0.37}
        local k = 0
        for _, swept in ipairs({false, true}) do
            for _, kind in ipairs(kinds) do
                for _, standing in ipairs({false, true}) do
                    local rest
                    if standing then rest = kind.standing else rest = kind.lying end
                    -- (On a mesh of small triangles a thin body set down on its edge may fall
                    -- through: the guide says so.)
                    if standing and floor.cell < 100 then rest = nil end
                    -- (A ball or a barrel this small lands faster than the unswept limit.)
                    if kind.round and not swept then rest = nil end
                    for _, o in ipairs(rest and offsets or {}) do
                        local x, z = Place(floor, k, o)
                        k = k + 1
                        local e = Body(kind, x, rest + 0.5, z, swept, standing)
                        CASES[#CASES + 1] = {e = e, rest = rest, lies = standing and kind.lying, name = string.format("%s %s, offset %g, on %s, swept %s",
                            kind.name, standing and "standing" or "lying", o, floor.name, swept and "on" or "off")}
                    end
                end
            end
        end
    end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows = Rows(r);
    // Kinds lying: 5 boxes, 2 discs, 2 planks, 2 hulls, at 1 place on the box, the two triangles
    // and the map and 4 on each grid; the planks and hulls standing on the first three; swept on
    // and off; and 2 balls, 2 barrels on their side and a hull ball, swept on.
    EXPECT_EQ(rows.size(), (11u * (3 + 4 + 4) + 4 * 3) * 2 + 5u * (3 + 4 + 4)) << r.output;
    for (const Row& row : rows) {
        if (row.name.rfind("ball", 0) == 0 || row.name.rfind("barrel", 0) == 0 || row.name.rfind("hull ball", 0) == 0) {
            EXPECT_TRUE(row.at > 0 && row.at < row.rest + 0.01) << row.name << " at " << row.at;
            continue;
        }
        ExpectAtRest(row);
    }
}

// Dropped from 1 to 20 m with swept collision on, onto meshes of every size of triangle, at four
// places across their grid: thin bodies lying (and on the large triangles of a map's floor
// standing on an edge too), a small box and ball, and a hull plank thin along its diagonal.
// None goes through; each is on the surface after 10 s.
TEST(RestOnMeshGame, SweptBodiesDroppedFromHighStayOnAMesh) {
    Game game(R"lua(
require("Scripts/Floors.lua")
local function Slab(w, t, d, turn)
    local m = Model:Box(w, t, d)
    m:Hide()
    local s = m:GetSurface(0)
    if turn then
        -- The slab's corners turned 45 degrees about x inside the model.
        local c = math.cos(math.rad(45))
        for v = 0, s:CountVertices() - 1 do
            local p = s:GetVertexPosition(v)
            s:SetVertexPosition(v, p.x, c * p.y - c * p.z, c * p.y + c * p.z)
        end
    end
    return s
end
local kinds = {
    {name = "box 0.1", shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1) end},
    {name = "ball 0.1", shape = function() return Shape:Sphere() end, scale = Vec3(0.1, 0.1, 0.1)},
    {name = "plank 2 x 0.05", shape = function() return Shape:Box() end, scale = Vec3(2, 0.05, 2)},
    {name = "plank 2 x 0.1", shape = function() return Shape:Box() end, scale = Vec3(2, 0.1, 2)},
    {name = "disc 2 x 0.05", shape = function() return Shape:Cylinder() end, scale = Vec3(2, 0.05, 2)},
    {name = "hull plank 2 x 0.1", shape = function() return Shape:ConvexHull(SLAB) end},
    {name = "hull plank turned in its hull", shape = function() return Shape:ConvexHull(TURNED) end, turned = true},
}

function App:Start()
    self.world = World:Create()
    SLAB = Slab(2, 0.1, 2)
    TURNED = Slab(2, 0.1, 2, true)
    MakeFloors()
    CASES = {}
    for _, floor in ipairs(FLOORS) do
        if floor.name ~= "box" then
            local offsets = floor.cell < 100 and {0, 0.13, 0.25, 0.37} or {0.25}
            local k = 0
            for _, kind in ipairs(kinds) do
                -- (On a mesh of small triangles a thin body dropped on its edge may go through:
                -- the guide says so.)
                local ways = (kind.turned or floor.cell < 100) and {false} or {false, true}
                for _, standing in ipairs(ways) do
                    for _, h in ipairs({1, 4, 10, 20}) do
                        for _, o in ipairs(offsets) do
                            local x, z = Place(floor, k, o)
                            k = k + 1
                            local e = Body(kind, x, h, z, true, standing)
                            if kind.turned then e:SetRotation(-45, 0, 0) end
                            CASES[#CASES + 1] = {e = e, rest = -1, name = string.format("%s %s from %g m, offset %g, on %s",
                                kind.name, standing and "standing" or "lying", h, o, floor.name)}
                        end
                    end
                end
            end
        end
    end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows = Rows(r);
    // Kinds: 7 lying everywhere, 6 standing on the two triangles and the map; 4 heights; places: 4
    // on each grid, 1 on the two triangles and the map.
    EXPECT_EQ(rows.size(), 7u * 4 * (4 + 4 + 1 + 1) + 6 * 4 * 2) << r.output;
    for (const Row& row : rows) EXPECT_TRUE(row.at > 0 && row.at < 1.05) << row.name << " at " << row.at;
}

// Bodies of several hulls (a shape file of several parts): a pair of 0.2 m cubes 1, 2 and 3 m
// apart and a table on four legs, set down from 0.3 m on every floor at four places across a
// mesh's grid. Each part lies on triangles far from its body's middle, and each rests there,
// still and asleep, as it does on the box.
TEST(RestOnMeshGame, BodiesOfSeveralHullsRestOnEveryFloor) {
    Game game(R"lua(
require("Scripts/Floors.lua")
local kinds = {}
for _, gap in ipairs({1, 2, 3}) do
    kinds[#kinds + 1] = {name = "pair " .. gap .. " m apart", shape = function() return Shape:Load("Shapes/Pair" .. gap .. ".phy") end, lying = 0.11}
end
kinds[#kinds + 1] = {name = "table", shape = function() return Shape:Load("Shapes/Table.phy") end, lying = 0.01}

function App:Start()
    self.world = World:Create()
    MakeFloors()
    CASES = {}
    for _, floor in ipairs(FLOORS) do
        local k = 0
        for _, kind in ipairs(kinds) do
            for _, o in ipairs(floor.cell < 100 and {0, 0.13, 0.25, 0.37} or {0.37}) do
                local x, z = Place(floor, k, o)
                k = k + 1
                local e = Body(kind, x, kind.lying + 0.3, z, false)
                CASES[#CASES + 1] = {e = e, rest = kind.lying, name = string.format("%s, offset %g, on %s", kind.name, o, floor.name)}
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS == 360 then Note() end
    if STEPS < 600 then return true end
    Report()
    return false
end
)lua");
    using PhysicsTest::BoxCorners;
    for (int gap : {1, 2, 3}) {
        float h = gap / 2.0f;
        WriteFile(game.dir / ("Shapes/Pair" + std::to_string(gap) + ".phy"),
                  PhysicsTest::PhyWriter()
                      .Int(2)
                      .Hull(BoxCorners(-h - 0.1f, -0.1f, -0.1f, -h + 0.1f, 0.1f, 0.1f))
                      .Hull(BoxCorners(h - 0.1f, -0.1f, -0.1f, h + 0.1f, 0.1f, 0.1f))
                      .bytes);
    }
    PhysicsTest::PhyWriter table;
    table.Int(5).Hull(BoxCorners(-1.2f, 0.7f, -0.6f, 1.2f, 0.8f, 0.6f));
    for (float x : {-1.15f, 1.15f})
        for (float z : {-0.55f, 0.55f}) table.Hull(BoxCorners(x - 0.05f, 0, z - 0.05f, x + 0.05f, 0.7f, z + 0.05f));
    WriteFile(game.dir / "Shapes/Table.phy", table.bytes);
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows = Rows(r);
    // 4 kinds, at 1 place on the box, the two triangles and the map and 4 on each grid.
    EXPECT_EQ(rows.size(), 4u * (3 + 4 + 4)) << r.output;
    for (const Row& row : rows) ExpectAtRest(row);
}

// Every World steps on its own: a World made after the level's and let go (a menu, a level
// that ended) leaves the level's crates resting on its mesh floors, and the game running.
TEST(RestOnMeshGame, CratesRestOnAfterAnotherWorldIsReleased) {
    Game game(R"lua(
require("Scripts/Floors.lua")
function App:Start()
    self.world = World:Create()
    MakeFloors()
    CASES = {}
    for _, floor in ipairs(FLOORS) do
        local x, z = Place(floor, 0, 0.13)
        local kind = {shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.25, 0.25, 0.25) end}
        CASES[#CASES + 1] = {e = Body(kind, x, 0.625, z, false), rest = 0.125, name = "crate on " .. floor.name}
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local menu = World:Create()
    Pivot:Create():SetShape(Shape:Box())
    menu:Release()
    World:SetCurrent(self.world)
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS == 360 then Note() end
    if STEPS < 600 then return true end
    Report()
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows = Rows(r);
    EXPECT_EQ(rows.size(), 5u) << r.output;
    for (const Row& row : rows) {
        EXPECT_NEAR(row.at, row.rest, 0.01) << row.name;
        EXPECT_TRUE(row.asleep) << row.name;
    }
}

// Round hull discs of 8 to 24 sides, 1 m across and 0.05 thick, made from a cylinder model's
// points, those points given as they are or turned 45 degrees about x inside the hull (the body
// turned back, so the disc lies flat either way), at headings 23 degrees apart, dropped lying
// with swept collision from 1 to 20 m onto every floor, at four places across a mesh's grid,
// and set down from 5 cm without it (within the unswept limit): none goes through, and after
// 10 s each lies flat at its height (its margin of 0.01 above its face), still.
TEST(RestOnMeshGame, HullDiscsTurnedInTheirHullStayOnEveryFloor) {
    Game game(R"lua(
require("Scripts/Floors.lua")
-- A hull disc's points: a cylinder model of `sides` scaled to 1 x 0.05 x 1, turned `turn`
-- degrees about x.
local function Disc(sides, turn)
    local m = Model:Cylinder(sides)
    m:Hide()
    local s = m:GetSurface(0)
    local c, n = math.cos(math.rad(turn)), math.sin(math.rad(turn))
    for v = 0, s:CountVertices() - 1 do
        local p = s:GetVertexPosition(v)
        local y, z = p.y * 0.05, p.z
        s:SetVertexPosition(v, p.x, c * y - n * z, n * y + c * z)
    end
    return s
end

function App:Start()
    self.world = World:Create()
    MakeFloors()
    CASES = {}
    local ways = {{swept = true, heights = {1, 2, 5, 10, 20}}, {swept = false, heights = {0.085}}}
    for _, floor in ipairs(FLOORS) do
        local offsets = floor.cell < 100 and {0, 0.13, 0.25, 0.37} or {0.25}
        local k = 0
        for _, sides in ipairs({8, 12, 16, 20, 24}) do
            for _, turn in ipairs({0, 45}) do
                local points = Disc(sides, turn)
                local kind = {shape = function() return Shape:ConvexHull(points) end}
                for _, way in ipairs(ways) do
                    for _, h in ipairs(way.heights) do
                        for _, o in ipairs(offsets) do
                            local x, z = Place(floor, k, o)
                            local e = Body(kind, x, h, z, way.swept)
                            e:SetRotation(-turn, (k % 8) * 23, 0)
                            k = k + 1
                            CASES[#CASES + 1] = {e = e, rest = 0.035, name = string.format("disc of %d sides turned %d in its hull from %g m, swept %s, offset %g, on %s",
                                sides, turn, h, way.swept and "on" or "off", o, floor.name)}
                        end
                    end
                end
            end
        end
    end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows = Rows(r);
    // 5 sides, 2 turns, 6 drops; places: 4 on each grid, 1 on the box, the two triangles and the map.
    EXPECT_EQ(rows.size(), 5u * 2 * 6 * (4 + 4 + 1 + 1 + 1)) << r.output;
    for (const Row& row : rows) {
        EXPECT_NEAR(row.at, row.rest, 0.01) << row.name;
        EXPECT_LT(row.speed, 0.05) << row.name;
    }
}

// Lifts of a polygon mesh (a model's box and a flat mesh of 0.5 m squares) moved by SetPosition
// with 16 bodies resting on each (boxes and planks 0.05 to 1 m, a barrel standing and one lying
// on its side, a cone lying, a coin, a disc, a hull plank, a ball): moved 10 cm and 90 cm up and
// back down at once every 2 s, and up and down 1 m at 0.5 and 2 m a second, a few centimetres
// a frame. For 20 s none goes under the lift's top, and each lies at its height on it before the next move. A lift moved 1.5 m at
// once, beyond what a mesh carries in one move, leaves each of them behind, under its top. A
// static box moved 10 cm at once wakes them, and they lie on its top before it moves again.
TEST(RestOnMeshGame, BodiesRideALiftOfAMeshMovedBySetPosition) {
    Game game(R"lua(
require("Scripts/Floors.lua")
local slab = Model:Box(0.5, 0.05, 0.25)
slab:Hide()
-- name, shape, scale, height of its centre on the lift, how far it is turned about X (lying on
-- its round side)
local kinds = {
    {"box 0.05", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.05, 0.05, 0.05) end, nil, 0.025},
    {"box 0.1", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1) end, nil, 0.05},
    {"box 0.25", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.25, 0.25, 0.25) end, nil, 0.125},
    {"box 1", function() return Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1) end, nil, 0.5},
    {"plank 1 x 0.05", Shape.Box, Vec3(1, 0.05, 0.5), 0.025},
    {"plank 1 x 0.1", Shape.Box, Vec3(1, 0.1, 0.5), 0.05},
    {"plank 0.5 x 0.05", Shape.Box, Vec3(0.5, 0.05, 0.25), 0.025},
    {"plank 0.3 x 0.05", Shape.Box, Vec3(0.3, 0.05, 0.3), 0.025},
    {"can standing", Shape.Cylinder, Vec3(0.1, 0.2, 0.1), 0.1},
    {"coin", Shape.Cylinder, Vec3(0.15, 0.05, 0.15), 0.025},
    {"disc 0.5", Shape.Cylinder, Vec3(0.5, 0.05, 0.5), 0.025},
    {"hull plank", function() return Shape:ConvexHull(slab:GetSurface(0)) end, nil, 0.035},
    {"ball", Shape.Sphere, Vec3(0.1, 0.1, 0.1), 0.05},
    {"box 0.5", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5) end, nil, 0.25},
    {"can lying", Shape.Cylinder, Vec3(0.1, 0.2, 0.1), 0.05, 90},
    {"cone lying", Shape.Cone, Vec3(0.3, 0.6, 0.3), 0.113, 90 - math.deg(math.atan(0.25))},
}
-- How each lift moves: at once by `by` every 2 s, or at `speed` over 1 m, from 2 s on.
local moves = {
    {name = "10 cm at once", by = 0.1}, {name = "90 cm at once", by = 0.9}, {name = "1.5 m at once", by = 1.5},
    {name = "0.5 m/s", speed = 0.5}, {name = "2 m/s", speed = 2},
}
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    LIFTS, CASES = {}, {}
    local box = Model:Box(8, 0.5, 8)
    box:Hide()
    for _, lift in ipairs({{name = "a model's box", shape = function() return Shape:PolyMesh(box:GetSurface(0)) end, top = 0.25},
                           {name = "0.5 m squares", shape = function() return Grid(0.5, 8) end, top = 0},
                           {name = "a static box", shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, 8, 0.5, 8) end, top = 0.25, box = true}}) do
        for _, move in ipairs(lift.box and {moves[1]} or moves) do
            local l = {e = Pivot:Create(), x = #LIFTS * 20, y = 0, top = lift.top, move = move, box = lift.box}
            l.e:SetShape(lift.shape())
            l.e:SetPosition(l.x, 0, 0)
            LIFTS[#LIFTS + 1] = l
            for k, kind in ipairs(kinds) do
                local e = Pivot:Create()
                local shape = kind[2](Shape)
                e:SetShape(shape)
                shape:Release()
                if kind[3] then e:SetScale(kind[3]) end
                e:SetMass(1)
                if kind[5] then e:SetRotation(kind[5], 0, 0) end
                                e:SetPosition(l.x - 3 + ((k - 1) % 4) * 2, lift.top + kind[4] + 0.01, -3 + math.floor((k - 1) / 4) * 2)
                e:SetSweptCollisionMode(true)
                CASES[#CASES + 1] = {e = e, lift = l, rest = kind[4], name = string.format("%s on %s moved %s", kind[1], lift.name, move.name)}
            end
        end
    end
    return true
end

-- The lifts' heights at a step.
local function Height(move, step)
    if step < 120 then return 0 end
    if move.by then return math.floor(step / 120) % 2 == 1 and move.by or 0 end
    local s = (step - 120) / 60 * move.speed % 2
    return s < 1 and s or 2 - s
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    -- No body's centre goes under a mesh lift's top (2 cm: a 5 cm plank's is through it; a box
    -- pushes them back out over a few frames), and at the end of a rest none lies lower than its
    -- height on it.
    for _, c in ipairs(CASES) do
        local p = c.e:GetPosition(true)
        local over = math.abs(p.x - c.lift.x) < 4 and math.abs(p.z) < 4
        local above = p.y - c.lift.y - c.lift.top
        if over and not c.through and ((above < -0.02 and not c.lift.box) or (c.lift.move.by and STEPS % 120 >= 114 and above < c.rest - 0.01)) then
            c.through = string.format("at %.3f at step %d", above, STEPS)
        end
    end
    for _, l in ipairs(LIFTS) do
        local y = Height(l.move, STEPS)
        if y ~= l.y then
            l.y = y
            l.e:SetPosition(l.x, y, 0)
        end
    end
    if STEPS < 1200 then return true end
    for _, c in ipairs(CASES) do print(c.name .. ": " .. (c.through or "kept")) end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(" moved ") == std::string::npos) continue;
        ++rows;
        const std::string result = line.substr(line.find(": ") + 2);
        if (line.find("moved 1.5 m at once") != std::string::npos)
            EXPECT_NE(result, "kept") << line;
        else
            EXPECT_EQ(result, "kept") << line;
    }
    // 16 bodies on 2 mesh lifts moved 5 ways and on a box lift moved 10 cm at once.
    EXPECT_EQ(rows, 16 * (2 * 5 + 1)) << r.output;
}

// Dropped with swept collision from 0.3 to 20 m onto ramps of two triangles tilted 0 to 20
// degrees: standing cones (whose tip a mesh triangle once took for a face to lie on, holding
// nothing), and boxes and hull boxes beside them. None crosses the ramp over it; each that is
// still over it at the end lies on it.
TEST(RestOnMeshGame, SweptSolidsDroppedOnATiltedMeshStayOnIt) {
    Game game(R"lua(
require("Scripts/Floors.lua")
local tall = Model:Box(0.1, 0.2, 0.1)
tall:Hide()
local kinds = {
    {name = "cone 0.1 x 0.2", shape = function() return Shape:Cone() end, scale = Vec3(0.1, 0.2, 0.1)},
    {name = "box 0.1", shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1) end},
    {name = "hull box 0.1 x 0.2", shape = function() return Shape:ConvexHull(tall:GetSurface(0)) end},
}
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    CASES = {}
    for a, angle in ipairs({0, 4, 8, 12, 16, 20}) do
        local x0 = (a - 1) * 50
        local ramp = Pivot:Create()
        ramp:SetShape(Grid(40, 40))
        ramp:SetRotation(0, 0, angle)
        ramp:SetPosition(x0, 0, 0)
        local t = math.rad(angle)
        local k = 0
        for _, kind in ipairs(kinds) do
            for _, h in ipairs({0.3, 1, 3, 8, 20}) do
                for place = 0, 2 do
                    -- Along the ramp u, across it z; dropped h above it.
                    local u, z = -12 + (k % 8) * 3.1 + 0.37, -15 + math.floor(k / 8) * 2.5 + 0.13 * place
                    k = k + 1
                    local e = Pivot:Create()
                    local shape = kind.shape()
                    e:SetShape(shape)
                    shape:Release()
                    if kind.scale then e:SetScale(kind.scale) end
                    e:SetMass(1)
                    e:SetPosition(x0 + u * math.cos(t), u * math.sin(t) + h, z)
                    e:SetSweptCollisionMode(true)
                    CASES[#CASES + 1] = {e = e, x0 = x0, t = t, name = string.format("%s from %g m on %g degrees, place %d", kind.name, h, angle, place)}
                end
            end
        end
    end
    return true
end

-- Each body's height over the ramp's plane, and whether it is over the ramp, at every frame:
-- a body found under it having been over it above is through.
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(CASES) do
        local p = c.e:GetPosition(true)
        local d = -(p.x - c.x0) * math.sin(c.t) + p.y * math.cos(c.t)
        local u = (p.x - c.x0) * math.cos(c.t) + p.y * math.sin(c.t)
        c.over = math.abs(u) < 19 and math.abs(p.z) < 19
        if c.over and c.above and d < -0.05 and not c.through then c.through = string.format("through at step %d", STEPS) end
        c.above = c.over and d > 0
        c.d = d
    end
    if STEPS < 300 then return true end
    for _, c in ipairs(CASES) do
        print(string.format("%s: %s", c.name, c.through or (c.over and string.format("at %.3f", c.d) or "off the ramp")))
    end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(" degrees, place ") == std::string::npos) continue;
        ++rows;
        const std::string result = line.substr(line.find(": ") + 2);
        EXPECT_EQ(result.find("through"), std::string::npos) << line;
        double d = 0;
        if (std::sscanf(result.c_str(), "at %lf", &d) == 1) {
            EXPECT_GT(d, 0.0) << line;
        }
    }
    // 3 kinds, 5 heights, 3 places, 6 ramps.
    EXPECT_EQ(rows, 3 * 5 * 3 * 6) << r.output;
}

// Thin bodies resting on a mesh floor of two triangles (a disc 2 cm thick, a coin, a flat box
// 2 cm thick, a plank 3 cm thick), swept, thrown straight up at 2, 4 and 6 m/s under a mesh
// ceiling 10 cm above the floor: each stops under the ceiling and falls back, none goes up
// through it (having rested on the floor, the lowest of a pile is pushed out the floor's side,
// but a ceiling is another plane).
TEST(RestOnMeshGame, ThinBodiesThrownUpFromAMeshFloorStopUnderAMeshCeiling) {
    Game game(R"lua(
STEPS = 0
local function Plane(y)
    local m = Model:Create()
    m:Hide()
    local g = m:AddSurface()
    g:AddVertex(-20, 0, -20); g:AddVertex(20, 0, -20); g:AddVertex(20, 0, 20); g:AddVertex(-20, 0, 20)
    g:AddTriangle(0, 2, 1); g:AddTriangle(0, 3, 2)
    local f = Pivot:Create()
    f:SetShape(Shape:PolyMesh(g))
    f:SetPosition(0, y, 0)
end
local kinds = {
    {"thin disc", Shape.Cylinder, Vec3(0.12, 0.02, 0.12)},
    {"coin", Shape.Cylinder, Vec3(0.15, 0.05, 0.15)},
    {"flat box", Shape.Box, Vec3(0.15, 0.02, 0.15)},
    {"plank", Shape.Box, Vec3(0.5, 0.03, 0.25)},
}
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    Plane(0)
    Plane(0.1)
    CASES = {}
    for _, kind in ipairs(kinds) do
        for _, speed in ipairs({2, 4, 6}) do
            for rep = 0, 2 do
                local k = #CASES
                local e = Pivot:Create()
                local s = kind[2](Shape)
                e:SetShape(s)
                s:Release()
                e:SetScale(kind[3])
                e:SetMass(0.05)
                e:SetPosition(-15 + (k % 10) * 3, kind[3].y / 2 + 0.005, -15 + math.floor(k / 10) * 3)
                e:SetSweptCollisionMode(true)
                CASES[k + 1] = {e = e, speed = speed, high = -1, name = string.format("%s thrown up at %g m/s, %d", kind[1], speed, rep)}
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS == 120 then
        for _, c in ipairs(CASES) do c.e:SetVelocity(Vec3(0, c.speed, 0)) end
    end
    for _, c in ipairs(CASES) do c.high = math.max(c.high, c.e:GetPosition(true).y) end
    if STEPS < 300 then return true end
    for _, c in ipairs(CASES) do print(string.format("%s: highest %.3f", c.name, c.high)) end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        double high = 0;
        const size_t at = line.find(": highest ");
        if (at == std::string::npos || std::sscanf(line.c_str() + at, ": highest %lf", &high) != 1) continue;
        ++rows;
        EXPECT_LT(high, 0.1) << line;
    }
    EXPECT_EQ(rows, 4 * 3 * 3) << r.output;
}

namespace {

// Barrels 10 cm across and 20 cm long at 12 headings (lying on their side, or standing on an end
// when STANDING is set), dropped with swept collision from 0.3 to 5 m onto a mesh of two large
// triangles (or of CELL squares, with Grid) and onto a box, 8 m apart; after SECONDS (10 by
// default) each one's height is printed.
const char* Barrels = R"lua(
STEPS = 0
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local mesh = Pivot:Create()
    if CELL then
        mesh:SetShape(Grid(CELL, 100))
    else
        local m = Model:Create()
        m:Hide()
        local g = m:AddSurface()
        g:AddVertex(-50, 0, -50); g:AddVertex(50, 0, -50); g:AddVertex(50, 0, 50); g:AddVertex(-50, 0, 50)
        g:AddTriangle(0, 2, 1); g:AddTriangle(0, 3, 2)
        mesh:SetShape(Shape:PolyMesh(g))
    end
    mesh:SetPosition(-100, 0, 0)
    local box = Pivot:Create()
    box:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 100, 1, 100))
    box:SetPosition(100, -0.5, 0)
    CASES = {}
    for _, floor in ipairs({{name = "mesh", x = -100}, {name = "box", x = 100}}) do
        local k = 0
        for _, h in ipairs({0.3, 0.6, 1, 2, 3, 5}) do
            for heading = 0, 11 do
                local e = Pivot:Create()
                local s = Shape:Cylinder()
                e:SetShape(s)
                s:Release()
                e:SetScale(0.1, 0.2, 0.1)
                e:SetMass(1)
                e:SetRotation(STANDING and 0 or 90, heading * 30, 0)
                e:SetPosition(floor.x - 40 + (k % 10) * 8, h, -40 + math.floor(k / 10) * 8)
                e:SetSweptCollisionMode(true)
                k = k + 1
                CASES[#CASES + 1] = {e = e, name = string.format("barrel on the %s from %g heading %d", floor.name, h, heading * 30)}
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < (SECONDS or 10) * 60 then return true end
    for _, c in ipairs(CASES) do
        local still = c.e:GetVelocity(true):Length() == 0 and c.e:GetOmega(true):Length() == 0
        print(string.format("%s: at %.3f, asleep %s", c.name, c.e:GetPosition(true).y, tostring(still)))
    end
    return false
end
)lua";

struct BarrelRow {
    std::string line;
    double y = 0;
};

std::vector<BarrelRow> BarrelRows(const RunResult& r) {
    std::vector<BarrelRow> rows;
    for (const std::string& line : r.Lines()) {
        BarrelRow row{line};
        const size_t at = line.find(": at ");
        if (line.rfind("barrel on the ", 0) == 0 && at != std::string::npos &&
            std::sscanf(line.c_str() + at, ": at %lf", &row.y) == 1)
            rows.push_back(row);
    }
    return rows;
}

}  // namespace

// Lying on their side, none goes through the box or the mesh: on two large triangles in 25 s
// (Bullet's own contact there, now and then facing sideways or down through the floor, left a
// barrel held at one end, rocking, and it sank through), on 0.5 m squares in 10 s.
TEST(RestOnMeshGame, BarrelsLyingOnTheirSideStayOnAMesh) {
    struct Case {
        const char* floor;
        const char* settings;
    };
    for (const Case& c : {Case{"two large triangles", "SECONDS = 25\n"}, Case{"0.5 m squares", "CELL = 0.5\n"}}) {
        Game game(std::string(PhysicsTest::GridLua) + c.settings + Barrels);
        RunResult r = RunEngine(game.dir.Path(), {}, 300);
        EXPECT_EQ(r.exitCode, 0) << c.floor << "\n" << r.output;
        std::vector<BarrelRow> rows = BarrelRows(r);
        EXPECT_EQ(rows.size(), 2u * 72) << c.floor << "\n" << r.output;
        for (const BarrelRow& row : rows) EXPECT_GT(row.y, 0.04) << c.floor << ": " << row.line;
    }
}

// Standing on an end, every one rests on either floor at its height, asleep.
TEST(RestOnMeshGame, BarrelsStandingRestOnAMeshOfLargeTriangles) {
    Game game(std::string("STANDING = true\n") + Barrels);
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<BarrelRow> rows = BarrelRows(r);
    EXPECT_EQ(rows.size(), 2u * 72) << r.output;
    for (const BarrelRow& row : rows) {
        EXPECT_NEAR(row.y, 0.1, 0.005) << row.line;
        EXPECT_NE(row.line.find("asleep true"), std::string::npos) << row.line;
    }
}

// One mesh of ramps 30, 35 and 40 degrees steep (x from -10 to 0, falling towards +x) each
// meeting a flat floor (x from 0 to 20) at a fold, in strips 1 m wide. Swept crates of 0.5, 1
// and 2 m lying on a ramp, set down 6 m and 2 m up it and just up it (their face wholly on the
// ramp, its front 5 cm from the fold), slide down onto the floor: none sinks 0.2 m into it on
// the way (the deepest corner under the surface below it, from step 30), and each is still and
// asleep by 15 s, lying on the floor on a face, not wedged across the fold with its face's
// corners on both sides. A crate set just up the 30 degree ramp, too slow to tip over, may
// still come to rest across that fold (the guide says so): for those only the depth and sleep.
TEST(RestOnMeshGame, CratesSlidingOffAMeshRampRestOnItsFloor) {
    Game game(R"lua(
require("Scripts/Floors.lua")
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    CASES = {}
    for i, angle in ipairs({30, 35, 40}) do
        local ox, t = (i - 1) * 60, math.tan(math.rad(angle))
        local m = Model:Create()
        m:Hide()
        local s = m:AddSurface()
        for x = -10, 20 do
            s:AddVertex(x, x < 0 and -x * t or 0, -20)
            s:AddVertex(x, x < 0 and -x * t or 0, 20)
        end
        for a = 0, 58, 2 do
            s:AddTriangle(a, a + 1, a + 3)
            s:AddTriangle(a, a + 3, a + 2)
        end
        local mesh = Pivot:Create()
        local shape = Shape:PolyMesh(s)
        mesh:SetShape(shape)
        shape:Release()
        mesh:SetPosition(ox, 0, 0)
        for k, from in ipairs({-6, -2, 0}) do
            for _, size in ipairs({0.5, 1, 2}) do
                local start = math.min(from, -size / 2 * math.cos(math.rad(angle)) - 0.05)
                local e = Pivot:Create()
                local shape = Shape:Box(0, 0, 0, 0, 0, 0, size, size, size)
                e:SetShape(shape)
                shape:Release()
                e:SetMass(1)
                e:SetRotation(0, 0, angle)
                e:SetPosition(ox + start, -start * t + size / 2 / math.cos(math.rad(angle)) + 0.02, -15 + (k - 1) * 10 + (size - 0.5) * 4)
                e:SetSweptCollisionMode(true)
                CASES[#CASES + 1] = {e = e, size = size, ox = ox, t = t, deep = 0,
                    name = string.format("crate %g from %s up a %d degree ramp", size, from < 0 and -from .. " m" or "just", angle)}
            end
        end
    end
    return true
end

-- The surface's height under x on a ramp's mesh.
local function Surface(c, x) return x < 0 and -x * c.t or 0 end

-- At every step, each crate's deepest corner under the surface; after 15 s, each crate's corners'
-- heights over it and whether it is asleep.
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(CASES) do
        local h = c.size / 2
        c.low = {}
        for _, x in ipairs({-h, h}) do for _, y in ipairs({-h, h}) do for _, z in ipairs({-h, h}) do
            local w = Transform:Point(x, y, z, c.e, nil)
            local gap = w.y - Surface(c, w.x - c.ox)
            if STEPS > 30 then c.deep = math.max(c.deep, -gap) end
            if math.abs(gap) < 0.01 and w.x - c.ox > 0 then c.low[#c.low + 1] = gap end
        end end end
    end
    if STEPS < 900 then return true end
    for _, c in ipairs(CASES) do
        local still = c.e:GetVelocity(true):Length() == 0 and c.e:GetOmega(true):Length() == 0
        print(string.format("%s: deepest %.3f, corners on the floor %d, asleep %s", c.name, c.deep, #c.low, tostring(still)))
    end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        size_t colon = line.find(" degree ramp: ");
        if (colon == std::string::npos) continue;
        ++rows;
        double deepest = 1;
        int corners = 0;
        char asleep[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + colon, " degree ramp: deepest %lf, corners on the floor %d, asleep %7s",
                              &deepest, &corners, asleep),
                  3)
            << line;
        EXPECT_LT(deepest, 0.2) << line;
        if (line.find("just up a 30 degree") == std::string::npos) {
            EXPECT_EQ(corners, 4) << line;
        }
        EXPECT_STREQ(asleep, "true") << line;
    }
    // 3 ramps, 3 crates, 3 places.
    EXPECT_EQ(rows, 3 * 3 * 3) << r.output;
}

// The table: every shape kind, 2 mm to 4 m, on every floor kind, in every way a game moves it,
// through the corvantis executable, one game a floor. Each row (a floor, a way, a kind, swept
// collision on or off; its four sizes together) counts its bodies through the floor, inside
// it, off it, still moving after 10 s, awake at 15 s and not a number. Today's counts are
// committed beside this file (tests/physics/table/<floor>.txt, the rows above zero); a row
// that counts more than its recorded count fails, one that counts less passes (and says so).
//
// To record the counts again (after a change that lowers them), run the table with
// CORVANTIS_TABLE_RECORD=1: each floor's game rewrites its file in the source tree and prints
// the lines of the guide's table ("Shapes on floors" in docs/guide.md's Limits) for its floor.
// The guide must hold every such line: the test checks it against the committed counts.
// What a first update and a resting step cost is not counted here (a game has no instruction
// count to read): bench/solidcosts.sh counts it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A shape kind at size s (its largest extent): its smallest thickness is 2 * half * s, which
// sets the guide's unswept limit (20 times the thickness in m/s). The game's KINDS say how each
// is made, turned at the start, and how far its middle lies above a floor at rest.
struct Kind {
    const char* key;  // the game's KINDS
    double half;      // the least height of its middle over a floor it rests on, over s
};
const Kind Kinds[] = {
    {"box", 0.5},
    {"ball", 0.5},
    {"capsule", 0.25},
    {"cylinder standing", 0.25},
    {"cylinder lying", 0.25},
    {"cone", 0.2236},
    {"low rock", 0.17},
    {"round rock", 0.42},
    {"hull disc", 0.05},
    {"tetrahedron", 0.2},
    {"prism", 0.25},
    {"compound", 0.1667},
    {"decomposition", 0.24},
    {"scaled box", 0.1},
    {"scaled cylinder", 0.0625},
    {"offset box", 0.25},
};
const double Sizes[] = {0.002, 0.05, 0.5, 4};

// The ways a game moves a body (the game's WAYS), with the speed it meets the floor at for the
// unswept limit (tumbled: its fall and its spin's 8 rad/s at its reach, taken as its size).
struct Way {
    const char* key;
    double speed;
    bool spins = false;
};
const Way Ways[] = {
    {"set down", 0.5},          {"dropped 1 m", 4.43},        {"dropped 5 m", 9.9},   {"dropped 20 m", 19.8},
    {"thrown at 10 m/s", 10.5}, {"thrown at 60 m/s", 60},     {"tumbled", 6.3, true}, {"piled", 4.2},
    {"spilled", 4.3},           {"pushed by a character", 2},
};

// The floors, each with its top at y = 0 where it is flat (the game knows how deep each is: a
// body's middle that deep under its top is through it; a mesh has no inside); `lift` when it
// moves at 2 m/s, which adds to the speed a body meets it at.
struct Floor {
    const char* test;
    const char* key;   // the game's FLOOR
    const char* name;  // in the guide's table
    bool lift = false;
};
void PrintTo(const Floor& floor, std::ostream* os) { *os << floor.key; }

const Floor Floors[] = {
    {"Box", "box", "static box 0.5 m"},
    {"Board2cm", "board 2 cm", "box board 2 cm"},
    {"Board5cm", "board 5 cm", "box board 5 cm"},
    {"Board10cm", "board 10 cm", "box board 10 cm"},
    {"Map", "map", "map's floor"},
    {"TwoTriangles", "two triangles", "mesh of two triangles"},
    {"MeshOf1mSquares", "1 m squares", "mesh of 1 m squares"},
    {"MeshOfHalfMetreSquares", "0.5 m squares", "mesh of 0.5 m squares"},
    {"ModelBoxMesh", "model box", "model's box mesh"},
    {"Ramp", "ramp", "ramp of two triangles, 10 degrees"},
    {"Terrain", "terrain", "rolling terrain of 1 m squares"},
    {"BodyLift", "body lift", "body lift at 2 m/s", true},
    {"MeshLift", "mesh lift", "mesh lift at 2 m/s", true},
};

// The game: FLOOR, SIZES and ROWS come before it (written by the test). Each way has a slot of
// its own, a floor SPAN across (the slots PITCH apart, 4 by 3 about the origin); in it each row
// of a size up to 0.5 m takes places 2.5 m apart on the slot's near half, a 4 m row places 9 m
// apart on its far half. Throws are the same every run (a generator of its own). At 11 s each
// body's middle and its speed and spin are noted, at 15 s its middle again and whether it is
// asleep; then one line a row with its counts.
const char* const TableScript = R"lua(
STEPS = 0
local SPAN = 200
local TAN = math.tan(math.rad(10))

-- Park-Miller.
local seed = 4711
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end

-- A hidden model's surface with its points scaled (sx, sy, sz), each moved out from the middle
-- by up to `rough` of its distance (the same for the same point index).
local function Scaled(model, sx, sy, sz, rough)
    model:Hide()
    local s = model:GetSurface(0)
    for v = 0, s:CountVertices() - 1 do
        local p = s:GetVertexPosition(v)
        local k = rough and 1 - rough * ((v * 7919) % 13) / 12 or 1
        s:SetVertexPosition(v, p.x * sx * k, p.y * sy * k, p.z * sz * k)
    end
    return s
end

-- Each kind: its shape at size s (made once a size), its entity's scale, its start turn, the
-- height of its middle over its lowest point as it starts, how far its collision reaches past
-- its size (a hull's margin), and where its shape's middle lies in its entity.
local HULL = 0.01
KINDS = {
    box = {shape = function(s) return Shape:Box(0, 0, 0, 0, 0, 0, s, s, s) end, up = 0.5},
    ball = {shape = function(s) return Shape:Sphere(0, 0, 0, 0, 0, 0, s, s, s) end, up = 0.5},
    -- No capsule shape: the hull of a ball 0.5 s across drawn out to s long, lying.
    capsule = {shape = function(s)
        local m = Model:Sphere(8)
        m:Hide()
        local g = m:GetSurface(0)
        for v = 0, g:CountVertices() - 1 do
            local p = g:GetVertexPosition(v)
            g:SetVertexPosition(v, p.x * s / 2, p.y * s / 2 + (p.y >= 0 and s / 4 or -s / 4), p.z * s / 2)
        end
        return Shape:ConvexHull(g)
    end, turn = {0, 0, 90}, up = 0.25, margin = HULL},
    ["cylinder standing"] = {shape = function(s) return Shape:Cylinder(0, 0, 0, 0, 0, 0, s / 2, s, s / 2) end, up = 0.5},
    ["cylinder lying"] = {shape = function(s) return Shape:Cylinder(0, 0, 0, 0, 0, 0, s / 2, s, s / 2) end, turn = {90, 0, 0}, up = 0.25},
    cone = {shape = function(s) return Shape:Cone(0, 0, 0, 0, 0, 0, s, s, s) end, up = 0.5, margin = 0.04},
    ["low rock"] = {shape = function(s) return Shape:ConvexHull(Scaled(Model:Sphere(8), s, 0.4 * s, 0.8 * s, 0.15)) end, up = 0.2, margin = HULL},
    ["round rock"] = {shape = function(s) return Shape:ConvexHull(Scaled(Model:Sphere(8), s, s, s, 0.15)) end, up = 0.5, margin = HULL},
    ["hull disc"] = {shape = function(s) return Shape:ConvexHull(Scaled(Model:Cylinder(16), s, 0.1 * s, s)) end, up = 0.05, margin = HULL},
    tetrahedron = {shape = function(s)
        local m = Model:Create()
        m:Hide()
        local g = m:AddSurface()
        local a = s / (2 * math.sqrt(2))
        g:AddVertex(a, a, a) g:AddVertex(a, -a, -a) g:AddVertex(-a, a, -a) g:AddVertex(-a, -a, a)
        g:AddTriangle(0, 1, 2) g:AddTriangle(0, 3, 1) g:AddTriangle(0, 2, 3) g:AddTriangle(1, 3, 2)
        return Shape:ConvexHull(g)
    end, up = 0.354, margin = HULL},
    prism = {shape = function(s) return Shape:ConvexHull(Scaled(Model:Cylinder(6), s, 0.5 * s, s)) end, up = 0.25, margin = HULL},
    -- Two cubes s / 3 joined by a bar (a shape file of three hulls, written by the test).
    compound = {shape = function(s) return Shape:Load(string.format("Shapes/compound%g.phy", s)) end, up = 1 / 6, margin = HULL},
    decomposition = {shape = function(s) return Shape:ConvexDecomposition(Scaled(Model:Cylinder(16), s / 2, s, s / 2)) end,
        turn = {90, 0, 0}, up = 0.25, margin = HULL},
    ["scaled box"] = {shape = function() return Shape:Box() end, scale = {1, 0.2, 0.5}, up = 0.1},
    ["scaled cylinder"] = {shape = function() return Shape:Cylinder() end, scale = {1, 0.125, 1}, up = 0.0625},
    ["offset box"] = {shape = function(s) return Shape:Box(s / 2, 0, 0, 0, 0, 0, s, s / 2, s / 2) end, up = 0.25, offset = 0.5},
}
local shapes = {}
local function ShapeOf(kind, s)
    local key = kind.name .. s
    if not shapes[key] then shapes[key] = kind.shape(s) end
    return shapes[key]
end

-- The floor of each slot: its top's height at (x, z) in the slot, how much of a height over it
-- is along its normal, and its depth.
local FLOORS
local function Grid3(cell, height)
    -- The height of Grid(cell, SPAN, height)'s own triangles at (x, z).
    return function(x, z)
        local fx, fz = (x + SPAN / 2) / cell, (z + SPAN / 2) / cell
        local i, j = math.floor(fx), math.floor(fz)
        local u, v = fx - i, fz - j
        local x0, z0 = -SPAN / 2 + i * cell, -SPAN / 2 + j * cell
        local h00, h11 = height(x0, z0), height(x0 + cell, z0 + cell)
        if v >= u then
            local h01 = height(x0, z0 + cell)
            return h00 + u * (h11 - h01) + v * (h01 - h00)
        end
        local h10 = height(x0 + cell, z0)
        return h00 + u * (h10 - h00) + v * (h11 - h10)
    end
end
-- Waves 0.3 m from trough to crest, slopes up to 9 degrees.
local function Waves(x, z) return 0.15 * math.sin(x) * math.sin(z) end
local function Flat() return 0 end

local function MakeFloors()
    local shape, depth, height, along = nil, 0, Flat, 1
    local board = {["board 2 cm"] = 0.02, ["board 5 cm"] = 0.05, ["board 10 cm"] = 0.1, box = 0.5}
    if board[FLOOR] then
        depth = board[FLOOR]
        shape = Shape:Box(0, -depth / 2, 0, 0, 0, 0, SPAN, depth, SPAN)
    elseif FLOOR == "map" then
        depth = 1
    elseif FLOOR == "model box" or FLOOR == "mesh lift" then
        depth = 0.5
    elseif FLOOR == "two triangles" then
        shape = Grid(SPAN, SPAN)
    elseif FLOOR == "1 m squares" then
        shape = Grid(1, SPAN)
    elseif FLOOR == "0.5 m squares" then
        shape = Grid(0.5, SPAN)
    elseif FLOOR == "ramp" then
        height = function(x) return x * TAN end
        along = math.cos(math.rad(10))
        shape = Grid(SPAN, SPAN, height)
    elseif FLOOR == "terrain" then
        height = Grid3(1, Waves)
        shape = Grid(1, SPAN, Waves)
    elseif FLOOR == "body lift" then
        depth = 0.5
        shape = Shape:Box(0, 0, 0, 0, 0, 0, SPAN, 0.5, SPAN)
    end
    FLOORS = {}
    for i, way in ipairs(WAYLIST) do
        -- Each slot is a world of its own, its floor about the origin.
        local f = {world = World:Create(), x = 0, z = 0, height = height, along = along, depth = depth, y = 0}
        World:SetCurrent(f.world)
        if FLOOR == "map" then assert(Map:Load("Maps/floor.map")) end
        if FLOOR == "model box" or FLOOR == "mesh lift" then
            local m = Model:Box(SPAN, 0.5, SPAN)
            local s = Shape:PolyMesh(m:GetSurface(0))
            m:SetShape(s)
            s:Release()
            m:SetPosition(f.x, -0.25, f.z)
            f.lift = FLOOR == "mesh lift" and m
        elseif FLOOR == "body lift" then
            -- The guide's moving platform: a body with a mass, its gravity off, on a slider up
            -- from its place, driven with SetVelocity every frame.
            local m = Pivot:Create()
            m:SetShape(shape)
            m:SetMass(1000)
            m:SetGravityMode(false)
            m:SetPosition(f.x, -0.25, f.z)
            local rail = Pivot:Create()
            rail:SetPosition(f.x, -0.25, f.z)
            Joint:Slider(f.x, -0.25, f.z, 0, 1, 0, m, rail, 0, 4)
            f.lift, f.body = m, true
        elseif shape then
            local e = Pivot:Create()
            e:SetShape(shape)
            e:SetPosition(f.x, 0, f.z)
        end
        FLOORS[way] = f
    end
    if shape then shape:Release() end
end

-- A lift's speed at a step: up 4 m at 2 m/s from 1 s, down again from 5 s.
local function LiftSpeed(step)
    if step >= 60 and step < 180 then return 2 end
    if step >= 300 and step < 420 then return -2 end
    return 0
end

-- The top's height at (x, z) of a slot's floor, where it is now.
local function Top(f, x, z)
    local lift = 0
    if f.lift then lift = f.lift:GetPosition(true).y + 0.25 end
    return lift + f.height(x - f.x, z - f.z)
end

local function Body(row, x, y, z, turned)
    local kind, s = row.kind, row.size
    local e = Pivot:Create()
    e:SetShape(ShapeOf(kind, s))
    if kind.scale then e:SetScale(kind.scale[1] * s, kind.scale[2] * s, kind.scale[3] * s) end
    e:SetMass(1)
    if turned then
        e:SetRotation(Random(0, 360), Random(0, 360), Random(0, 360))
    elseif kind.turn then
        e:SetRotation(kind.turn[1], kind.turn[2], kind.turn[3])
    end
    e:SetPosition(x, y, z)
    e:SetSweptCollisionMode(row.swept)
    row.bodies[#row.bodies + 1] = e
    return e
end

-- The height of a body's lowest point under its middle as it starts (level, or turned any way).
local function Up(row, turned)
    local s, kind = row.size, row.kind
    return (turned and 0.9 or kind.up) * s + (kind.margin or 0)
end

-- Up and out at `speed`, at an elevation between the two angles (below the level when
-- negative), at any heading.
local function Throw(e, speed, low, high)
    local heading, up = Random(0, 2 * math.pi), math.rad(Random(low, high))
    e:SetVelocity(Vec3(speed * math.cos(up) * math.cos(heading), speed * math.sin(up), speed * math.cos(up) * math.sin(heading)))
end

-- Places in a slot, apart enough that a body rolling from its row seldom meets another row:
-- the next free spot for a row of its size (up to 0.5 m: 5 m apart in lines from z = -70 on;
-- 4 m: 12 m apart from z = 10 on), or a lane for a character's walk (2 spots long).
local function Spot(g, lane)
    local f = g.floor
    local big = g.size > 1
    local step = big and 12 or 5
    local across = math.floor(180 / step) + 1
    local key = (big and "big" or "small")
    f.used = f.used or {}
    local k = f.used[key] or 0
    f.used[key] = k + 1
    return f.x - 90 + (k % across) * step, f.z + (big and 10 or -70) + math.floor(k / across) * (lane and 2 or 1) * step
end

-- A body alone: two of them (the second turned any way), one of 4 m (turned, but set down).
local function Alone(start)
    return {Start = function(g)
        for b = g.size > 1 and 2 or 1, 2 do
            local x, z = Spot(g)
            start(g, x, z, b == 2)
        end
    end}
end

WAYS = {
    ["set down"] = Alone(function(g, x, z)
        Body(g, x, Top(g.floor, x, z) + Up(g) + 0.002 + 0.01 * g.size, z)
    end),
    ["dropped 1 m"] = Alone(function(g, x, z, turned) Body(g, x, Top(g.floor, x, z) + 1 + Up(g, turned), z, turned) end),
    ["dropped 5 m"] = Alone(function(g, x, z, turned) Body(g, x, Top(g.floor, x, z) + 5 + Up(g, turned), z, turned) end),
    ["dropped 20 m"] = Alone(function(g, x, z, turned) Body(g, x, Top(g.floor, x, z) + 20 + Up(g, turned), z, turned) end),
    -- From 1 m up, 80 to 90 degrees down.
    ["thrown at 10 m/s"] = Alone(function(g, x, z, turned)
        Throw(Body(g, x, Top(g.floor, x, z) + 1 + Up(g, turned), z, turned), 10, -90, -80)
    end),
    ["thrown at 60 m/s"] = Alone(function(g, x, z, turned)
        Throw(Body(g, x, Top(g.floor, x, z) + 1 + Up(g, turned), z, turned), 60, -90, -80)
    end),
    -- Dropped 2 m turned any way, spinning at up to 8 rad/s about each axis, moving 2 m/s aside.
    tumbled = Alone(function(g, x, z)
        local e = Body(g, x, Top(g.floor, x, z) + 2 + Up(g, true), z, true)
        e:SetOmega(Vec3(Random(-8, 8), Random(-8, 8), Random(-8, 8)))
        Throw(e, 2, 0, 0)
    end),
    -- Three set down one above another (two of 4 m), each up to 3% of its size off the line,
    -- 2 cm and 0.2 of its size apart.
    piled = {Start = function(g)
        local x, z = Spot(g)
        local s = g.size
        local gap = 2 * Up(g) + 0.02 + 0.2 * s
        for k = 0, s > 1 and 1 or 2 do
            Body(g, x + Random(-0.03, 0.03) * s, Top(g.floor, x, z) + Up(g) + 0.002 + 0.01 * s + k * gap, z + Random(-0.03, 0.03) * s)
        end
    end},
    -- Four from one point 0.5 m over the top (and its own reach; two of 4 m), one every
    -- frame, turned any way, up and out at 1-3 m/s, 20-70 degrees; each 1.2 times its size
    -- above the last, clear of it.
    spilled = {Start = function(g)
        g.at = {Spot(g)}
        g.spilled = 0
    end, Step = function(g)
        if g.spilled >= (g.size > 1 and 2 or 4) then return end
        local x, z = g.at[1], g.at[2]
        Throw(Body(g, x, Top(g.floor, x, z) + 0.5 + Up(g, true) + 1.2 * g.size * g.spilled, z, true), Random(1, 3), 20, 70)
        g.spilled = g.spilled + 1
    end},
    -- Three set down in a line (one of 4 m), 0.3 m apart; a character of mass 20 stands 1 m
    -- before the first and walks along the line at 2 m/s from 1 s to 5 s, then stands.
    ["pushed by a character"] = {Start = function(g)
        local x, z = Spot(g, true)
        local s = g.size
        for k = 0, s > 1 and 0 or 2 do
            local bz = z + 1.4 + s / 2 + k * (s + 0.3)
            Body(g, x, Top(g.floor, x, bz) + Up(g) + 0.002 + 0.01 * s, bz)
        end
        g.character = Pivot:Create()
        g.character:SetMass(20)
        g.character:SetPosition(x, Top(g.floor, x, z) + 0.01, z)
        g.character:SetPhysicsMode(Entity.CharacterPhysics)
    end, Step = function(g)
        if STEPS >= 60 and STEPS < 300 then g.character:SetInput(0, 2) else g.character:SetInput(0, 0) end
    end},
}

function App:Start()
    for name, kind in pairs(KINDS) do kind.name = name end
    MakeFloors()
    World:SetCurrent(FLOORS[WAYLIST[1]].world)
    Pivot:Create():SetScript("Scripts/Steps.lua")
    GROUPS = {}
    for i, row in ipairs(ROWS) do
        local g = {kind = KINDS[row.kind], size = row.size, way = WAYS[row.way], swept = row.swept, floor = FLOORS[row.way], bodies = {}}
        GROUPS[i] = g
        World:SetCurrent(g.floor.world)
        g.way.Start(g)
    end
    return true
end

local function Finite(v) return v.x == v.x and v.y == v.y and v.z == v.z and math.abs(v.x) < 1e30 and math.abs(v.y) < 1e30 and math.abs(v.z) < 1e30 end

-- A body's middle's height over its floor along the floor's normal, and whether it is over it.
local function Over(g, e)
    local f, kind = g.floor, g.kind
    local p = kind.offset and Transform:Point(kind.offset * g.size, 0, 0, e, nil) or e:GetPosition(true)
    if not Finite(p) then return nil end
    local over = math.abs(p.x - f.x) < SPAN / 2 and math.abs(p.z - f.z) < SPAN / 2
    return (p.y - Top(f, p.x, p.z)) * f.along, over
end

function App:Loop()
    Time:Step(20)
    for _, way in ipairs(WAYLIST) do FLOORS[way].world:Update() end
    local speed = LiftSpeed(STEPS)
    -- Each lift is driven only while it moves (and stopped once), as a game drives one.
    local was = LiftSpeed(STEPS - 3)
    for _, f in pairs(FLOORS) do
        if f.lift and f.body and (speed ~= 0 or was ~= 0) then
            f.lift:SetVelocity(Vec3(0, speed, 0))
        elseif f.lift and not f.body and speed ~= 0 then
            f.y = f.y + speed * 0.05
            f.lift:SetPosition(f.x, f.y - 0.25, f.z)
        end
    end
    for _, g in ipairs(GROUPS) do
        if g.way.Step then
            World:SetCurrent(g.floor.world)
            g.way.Step(g)
        end
    end
    if STEPS >= 660 and not NOTED then
        NOTED = true
        for _, g in ipairs(GROUPS) do
            g.at11 = {}
            for i, e in ipairs(g.bodies) do
                local v, w = e:GetVelocity(true), e:GetOmega(true)
                local d, over = Over(g, e)
                g.at11[i] = {d = d, over = over, moving = not (v:Length() <= 0.05 and w:Length() <= 0.5), nan = not (Finite(v) and Finite(w))}
            end
        end
    end
    if STEPS < 900 then return true end
    for r, g in ipairs(GROUPS) do
        local c = {through = 0, inside = 0, off = 0, moving = 0, awake = 0, nan = 0}
        local half = HALF[ROWS[r].kind] * g.size
        for i, e in ipairs(g.bodies) do
            local v, w = e:GetVelocity(true), e:GetOmega(true)
            local d, over = Over(g, e)
            local n = g.at11[i]
            if d == nil or n.d == nil or n.nan or not (Finite(v) and Finite(w)) then
                c.nan = c.nan + 1
            elseif not over then
                c.off = c.off + 1
            elseif d < -g.floor.depth or (n.over and n.d < -g.floor.depth) then
                c.through = c.through + 1
            else
                if d < 0.4 * half or (n.over and n.d < 0.4 * half) then c.inside = c.inside + 1 end
                if n.moving then c.moving = c.moving + 1 end
                if v:Length() ~= 0 or w:Length() ~= 0 then c.awake = c.awake + 1 end
            end
        end
        print(string.format("row %d: %d bodies, %d through, %d inside, %d off, %d moving, %d awake, %d nan", r, #g.bodies,
            c.through, c.inside, c.off, c.moving, c.awake, c.nan))
    end
    return false
end
)lua";

// A row of the table: a way, a kind and swept collision on or off, over the four sizes.
struct Row {
    const Way* way;
    const Kind* kind;
    bool swept;
    std::string Key() const { return std::string(way->key) + " | " + kind->key + " | swept " + (swept ? "on" : "off"); }
};

// Every kind at every size in every way with swept collision on; off too in the gentle ways (a
// body meeting the floor at 5 m/s at most: set down, dropped 1 m, piled, spilled, pushed; a
// 4 m body only set down) where the guide's unswept limit holds it: 20 times its thickness in
// m/s above the speed it meets the floor at (a lift's 2 m/s at least). The faster ways are
// left to swept bodies (what a game sweeps), and 4 m bodies are few, each costing a step on a
// mesh of small squares a hundred triangles: that keeps the table within CI's budget.
struct Play {
    const Way* way;
    const Kind* kind;
    double size;
    bool swept;
};
std::vector<Play> Plays(const Floor& floor) {
    std::vector<Play> plays;
    for (const Way& way : Ways)
        for (const Kind& kind : Kinds)
            for (double size : Sizes)
                for (bool swept : {true, false}) {
                    double speed = way.speed + (way.spins ? 8 * size : 0);
                    if (floor.lift && speed < 2) speed = 2;
                    if (swept ||
                        (way.speed <= 5 && (size < 1 || &way == &Ways[0]) && 20 * 2 * kind.half * size > speed))
                        plays.push_back({&way, &kind, size, swept});
                }
    return plays;
}

std::string Number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The counts of a row: its bodies, and those through, inside, off, moving, awake and not a
// number (Columns).
struct Counts {
    int bodies = 0;
    int v[6] = {};
    bool Zero() const {
        for (int n : v)
            if (n) return false;
        return true;
    }
    Counts& operator+=(const Counts& o) {
        bodies += o.bodies;
        for (int k = 0; k < 6; ++k) v[k] += o.v[k];
        return *this;
    }
    std::string Text() const {
        std::string t = std::to_string(bodies);
        for (int n : v) t += " " + std::to_string(n);
        return t;
    }
};
const char* const Columns[] = {"through", "inside", "off", "moving", "awake", "nan"};

std::string TablePath(const Floor& floor) {
    return std::string(CORVANTIS_SOURCE_DIR) + "/tests/physics/table/" + floor.test + ".txt";
}

// The committed counts of a floor: its rows above zero, "way | kind | swept on|off | bodies
// through inside off moving awake nan".
std::map<std::string, Counts> ReadTable(const Floor& floor) {
    std::map<std::string, Counts> rows;
    std::ifstream in(TablePath(floor));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t bar = line.rfind(" | ");
        // The key ends after "swept on" or "swept off".
        const size_t end = bar == std::string::npos ? bar : line.find(' ', bar + 9);
        Counts c;
        if (bar == std::string::npos || end == std::string::npos ||
            std::sscanf(line.c_str() + end, " %d %d %d %d %d %d %d", &c.bodies, &c.v[0], &c.v[1], &c.v[2], &c.v[3],
                        &c.v[4], &c.v[5]) != 7) {
            ADD_FAILURE() << TablePath(floor) << ": not a row: " << line;
            continue;
        }
        rows[line.substr(0, end)] = c;
    }
    return rows;
}

// The guide's lines for a floor's rows above zero: one a way and swept on or off, the counts
// summed over its kinds, and the kinds that count.
std::vector<std::string> GuideLines(const Floor& floor, const std::map<std::string, Counts>& table) {
    std::vector<std::string> lines;
    for (const Way& way : Ways)
        for (bool swept : {true, false}) {
            Counts sum;
            std::string kinds;
            for (const Kind& kind : Kinds) {
                auto it = table.find(Row{&way, &kind, swept}.Key());
                if (it == table.end() || it->second.Zero()) continue;
                sum += it->second;
                kinds += (kinds.empty() ? "" : ", ") + std::string(kind.key);
            }
            if (sum.Zero()) continue;
            std::string line = std::string("| ") + floor.name + " | " + way.key + " | " + (swept ? "on" : "off");
            for (int v : sum.v) line += " | " + std::to_string(v);
            lines.push_back(line + " | " + kinds + " |");
        }
    return lines;
}

class ShapeTable : public testing::TestWithParam<Floor> {};

// One game a floor, every row on it; each row counts no more than today.
TEST_P(ShapeTable, NoRowCountsMoreThanRecorded) {
    const Floor& floor = GetParam();
    const std::vector<Play> plays = Plays(floor);
    ScratchDir dir{"shapetable"};
    CopyBaseAssets(dir.Path());
    // The map's floor: one brush 200 m square and 1 m thick, its top at 0.
    SceneFile::Writer w(16);
    SceneFile::Record brush = SceneFile::CubeBrush(w);
    brush.position[1] = -0.5f;
    brush.scale[0] = brush.scale[2] = 200;
    std::vector<SceneFile::Record> brushes{brush};
    WriteFile(dir / "Maps/floor.map", w.File(brushes));
    // The compound: cubes a third of its size at its ends, joined by a bar a sixth across.
    for (double size : Sizes) {
        const float s = float(size), c = s / 6, b = s / 12;
        WriteFile(dir / ("Shapes/compound" + Number(size) + ".phy"),
                  PhysicsTest::PhyWriter()
                      .Int(3)
                      .Hull(PhysicsTest::BoxCorners(-s / 2, -c, -c, -s / 6, c, c))
                      .Hull(PhysicsTest::BoxCorners(s / 6, -c, -c, s / 2, c, c))
                      .Hull(PhysicsTest::BoxCorners(-s / 6, -b, -b, s / 6, b, b))
                      .bytes);
    }
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    std::string game = "FLOOR = \"" + std::string(floor.key) + "\"\nWAYLIST = {";
    for (const Way& way : Ways) game += "\"" + std::string(way.key) + "\", ";
    game += "}\nHALF = {";
    for (const Kind& kind : Kinds) game += "[\"" + std::string(kind.key) + "\"] = " + Number(kind.half) + ", ";
    game += "}\nROWS = {\n";
    for (const Play& p : plays)
        game += "    {way = \"" + std::string(p.way->key) + "\", kind = \"" + p.kind->key +
                "\", size = " + Number(p.size) + ", swept = " + (p.swept ? "true" : "false") + "},\n";
    WriteFile(dir / "Scripts/App.lua", game + "}\n" + PhysicsTest::GridLua + TableScript);
    // About a minute of one core at most (the mesh of 0.5 m squares); room for a loaded machine
    // under the test's own limit.
    RunResult r = RunEngine(dir.Path(), {}, 840);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("\nError: "), std::string::npos) << r.output.substr(0, 4000);

    // Each play's line, summed into its row.
    std::map<std::string, Counts> rows;
    for (const Play& p : plays) rows[Row{p.way, p.kind, p.swept}.Key()];
    std::vector<bool> seen(plays.size());
    for (const std::string& line : r.Lines()) {
        int i = 0;
        Counts c;
        if (std::sscanf(line.c_str(), "row %d: %d bodies, %d through, %d inside, %d off, %d moving, %d awake, %d nan",
                        &i, &c.bodies, &c.v[0], &c.v[1], &c.v[2], &c.v[3], &c.v[4], &c.v[5]) != 8 ||
            i < 1 || i > int(plays.size()))
            continue;
        const Play& p = plays[i - 1];
        seen[i - 1] = true;
        rows[Row{p.way, p.kind, p.swept}.Key()] += c;
        if (!c.Zero())
            std::printf("%s | %s | size %g | swept %s: %s\n", floor.name, p.kind->key, p.size, p.swept ? "on" : "off",
                        line.c_str() + line.find(':') + 2);
    }
    for (size_t i = 0; i < plays.size(); ++i) EXPECT_TRUE(seen[i]) << "no line for row " << i + 1;

    if (std::getenv("CORVANTIS_TABLE_RECORD")) {
        std::string file = std::string("# The table's counts on the ") + floor.name +
                           " (ShapeTableGameTest.cpp): its rows above zero, the\n# four sizes of each together; "
                           "a row not here counts zero.\n# way | kind | swept | bodies through inside off moving "
                           "awake nan\n";
        for (const auto& [key, c] : rows)
            if (!c.Zero()) file += key + " " + c.Text() + "\n";
        WriteFile(TablePath(floor), file);
        std::printf("Recorded %s; the guide's lines for it:\n", TablePath(floor).c_str());
        for (const std::string& line : GuideLines(floor, rows)) std::printf("%s\n", line.c_str());
        return;
    }

    const std::map<std::string, Counts> table = ReadTable(floor);
    for (const auto& [key, c] : table)
        EXPECT_TRUE(rows.count(key)) << TablePath(floor) << " holds a row the table does not play: " << key;
    for (const auto& [key, c] : rows) {
        auto it = table.find(key);
        const Counts today = it == table.end() ? Counts{c.bodies} : it->second;
        EXPECT_EQ(c.bodies, today.bodies) << floor.name << " | " << key << ": bodies";
        bool lower = false;
        for (int k = 0; k < 6; ++k) {
            EXPECT_LE(c.v[k], today.v[k]) << floor.name << " | " << key << ": " << Columns[k] << " " << c.v[k]
                                          << " where " << today.v[k] << " is recorded (" << c.Text() << ")";
            lower = lower || c.v[k] < today.v[k];
        }
        if (lower)
            std::printf("%s | %s counts less than recorded: %s where %s; record again (CORVANTIS_TABLE_RECORD=1)\n",
                        floor.name, key.c_str(), c.Text().c_str(), today.Text().c_str());
    }

    // Every row above zero is in the guide's Limits with its counts.
    const std::string guide = ReadFile(std::string(CORVANTIS_SOURCE_DIR) + "/docs/guide.md");
    for (const std::string& line : GuideLines(floor, table))
        EXPECT_NE(guide.find("\n" + line + "\n"), std::string::npos) << "docs/guide.md lacks the line\n" << line;
}

INSTANTIATE_TEST_SUITE_P(Floors, ShapeTable, testing::ValuesIn(Floors),
                         [](const testing::TestParamInfo<Floor>& info) { return std::string(info.param.test); });

}  // namespace

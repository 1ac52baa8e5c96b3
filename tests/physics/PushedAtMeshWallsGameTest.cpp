// Boxes pushed into the walls of a room and up into a table's underside, through the corvantis
// executable: a static box holds every one a game pushes there, given a speed once, or its speed
// set or a force added at every step, and so does a table made as a polygon mesh; a room made
// as a polygon mesh lets some through (small boxes, mostly, kept pushed). The test pins how many
// each surface lets through, so the number does not grow.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Rooms 4 x 10 x 3 (walls 0.1 thick, or 0 thick: one-sided triangles, wound in or out) and
// tables 3 x 3 with a top 0.1 thick at y = 1: static boxes, one mesh (the room's inside faces,
// or six closed slabs), or each slab or the top a closed mesh of Model:Box. Boxes of 0.05, 0.1,
// 0.3 and 1 m and flat boxes 0.15 x 0.05 x 0.15, swept and not, two of each to a row, start 5 cm
// short of the room's +x wall (at x = 2) or of the table top's underside and are pushed at it:
// given 1.5 m/s once, kept at 1.5 m/s by a velocity set at every step, pushed by a force of 30
// times their mass at every step, or thrown at 3 to 10 m/s. A row counts the boxes past a wall's
// plane (or the floor's, or the ceiling's) or above the table top's underside, at steps 60, 300
// and 600.
const char* const Push = R"lua(
function Script:UpdatePhysics()
    STEPS = STEPS + 1
    for _, b in ipairs(KEPT) do
        if b.way == "velocity" then b.e:SetVelocity(Vec3(b.dx * 1.5, b.dy * 1.5, b.dz * 1.5))
        else local m = b.e:GetMass() b.e:AddForce(b.dx * 30 * m, b.dy * 30 * m, b.dz * 30 * m) end
    end
end
)lua";

const char* const Game = R"lua(
STEPS = 0
KEPT = {}
local seed = 777
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end
-- A room 4 wide (x in -2..2), 10 long (z), 3 high, at (x0, z0).
local W, L, H = 2, 5, 3
local SLABS = { -- centre, size
    {0, -0.05, 0, 2 * W + 0.2, 0.1, 2 * L + 0.2},
    {0, H + 0.05, 0, 2 * W + 0.2, 0.1, 2 * L + 0.2},
    {W + 0.05, H / 2, 0, 0.1, H, 2 * L},
    {-W - 0.05, H / 2, 0, 0.1, H, 2 * L},
    {0, H / 2, L + 0.05, 2 * W, H, 0.1},
    {0, H / 2, -L - 0.05, 2 * W, H, 0.1},
}
local function Quad(s, a, b, c, d, flip)
    local base = s:CountVertices()
    for _, v in ipairs({a, b, c, d}) do s:AddVertex(v[1], v[2], v[3]) end
    if flip then s:AddTriangle(base, base + 2, base + 1) s:AddTriangle(base, base + 3, base + 2)
    else s:AddTriangle(base, base + 1, base + 2) s:AddTriangle(base, base + 2, base + 3) end
end
-- A box's six faces, wound so their normals point out (flip: in).
local function BoxFaces(s, cx, cy, cz, sx, sy, sz, flip)
    local x0, x1, y0, y1, z0, z1 = cx - sx / 2, cx + sx / 2, cy - sy / 2, cy + sy / 2, cz - sz / 2, cz + sz / 2
    Quad(s, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, flip)
    Quad(s, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, flip)
    Quad(s, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, flip)
    Quad(s, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, flip)
    Quad(s, {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, flip)
    Quad(s, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, flip)
end
local function MeshBody(s, x, y, z)
    local shape = Shape:PolyMesh(s)
    local f = Pivot:Create()
    f:SetShape(shape)
    shape:Release()
    f:SetPosition(x, y, z)
end
local function Room(kind, x, z)
    if kind == "box room" then
        for _, b in ipairs(SLABS) do
            local p = Pivot:Create()
            p:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, b[4], b[5], b[6]))
            p:SetPosition(x + b[1], b[2], z + b[3])
        end
    elseif kind == "model box room" then
        for _, b in ipairs(SLABS) do
            local m = Model:Box(b[4], b[5], b[6])
            local s = Shape:PolyMesh(m:GetSurface(0))
            m:SetShape(s)
            s:Release()
            m:SetPosition(x + b[1], b[2], z + b[3])
        end
    else
        local m = Model:Create()
        m:Hide()
        local s = m:AddSurface()
        local out = kind:find("out") ~= nil
        if kind:find("thick") then
            for _, b in ipairs(SLABS) do BoxFaces(s, b[1], b[2], b[3], b[4], b[5], b[6], not out) end
        else
            -- the room's inside faces: normals in unless wound out
            BoxFaces(s, 0, H / 2, 0, 2 * W, H, 2 * L, not out)
        end
        MeshBody(s, x, 0, z)
    end
end
local function Table(kind, x, z)
    if kind == "box table" then
        local p = Pivot:Create()
        p:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.1, 3))
        p:SetPosition(x, 1, z)
    else
        local m = Model:Box(3, 0.1, 3)
        local s = Shape:PolyMesh(m:GetSurface(0))
        m:SetShape(s)
        s:Release()
        m:SetPosition(x, 1, z)
    end
    local p = Pivot:Create()
    p:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 6, 0.1, 6))
    p:SetPosition(x, -0.05, z)
end
local SIZES = {
    {name = "0.05", s = {0.05, 0.05, 0.05}},
    {name = "0.1", s = {0.1, 0.1, 0.1}},
    {name = "0.3", s = {0.3, 0.3, 0.3}},
    {name = "1", s = {1, 1, 1}},
    {name = "flat", s = {0.15, 0.05, 0.15}},
}
local ROWS = {}
local function Body(size, swept)
    local e = Pivot:Create()
    local s = Shape:Box()
    e:SetShape(s)
    s:Release()
    e:SetScale(size.s[1], size.s[2], size.s[3])
    e:SetMass(1)
    e:SetSweptCollisionMode(swept)
    return e
end
local SURFACES = {"box room", "mesh room thin in", "mesh room thin out", "mesh room thick in", "mesh room thick out", "model box room", "box table", "mesh table"}
local WAYS = {"once", "velocity", "force", "thrown"}
local slot = 0
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Push.lua")
    for _, surface in ipairs(SURFACES) do
        for _, way in ipairs(WAYS) do
            for sw = 0, 1 do
                slot = slot + 1
                local x, z = (slot % 8) * 20, math.floor(slot / 8) * 20
                local row = {name = string.format("%s, %s, swept %d", surface, way, sw), bodies = {}}
                ROWS[#ROWS + 1] = row
                local table = surface:find("table") ~= nil
                if table then Table(surface, x, z) else Room(surface, x, z) end
                for i, size in ipairs(SIZES) do
                    for k = 0, 1 do
                        local e = Body(size, sw == 1)
                        local hy = size.s[2] / 2
                        local dx, dy, dz = 1, 0, 0
                        local bz = -4.5 + (i - 1) * 2 + k * 1.2
                        if table then
                            dx, dy = 0, 1
                            e:SetPosition(x - 1.2 + (i - 1) * 0.6, 0.95 - hy - 0.05, z - 1 + 0.4 * k)
                            if size.name == "1" then e:SetPosition(x + (k - 0.5) * 1.4, 0.95 - hy - 0.05, z + 0.8) end
                        else
                            e:SetPosition(x + W - size.s[1] / 2 - 0.05, hy + 0.001, z + bz)
                        end
                        local v = way == "thrown" and Random(3, 10) or 1.5
                        local up = way == "thrown" and not table and Random(0, 0.5) or 0
                        if way == "thrown" then e:SetOmega(Vec3(Random(-3, 3), Random(-3, 3), Random(-3, 3))) end
                        e:SetVelocity(Vec3(dx * v, dy * v + up * v, dz * v))
                        if way == "velocity" or way == "force" then KEPT[#KEPT + 1] = {e = e, way = way, dx = dx, dy = dy, dz = dz} end
                        row.bodies[#row.bodies + 1] = {e = e, x = x, z = z, table = table, size = size.name, half = hy}
                    end
                end
            end
        end
    end
    return true
end
local function Report()
    for _, row in ipairs(ROWS) do
        local bad, which = 0, ""
        for _, b in ipairs(row.bodies) do
            local p = b.e:GetPosition(true)
            local out
            if b.table then
                out = math.abs(p.x - b.x) < 1.5 and math.abs(p.z - b.z) < 1.5 and p.y > 0.95
            else
                out = p.x - b.x > W or p.y < 0 or p.y > H or math.abs(p.z - b.z) > L
            end
            if out then bad = bad + 1 which = which .. " " .. b.size end
        end
        print(string.format("step %d, %s: %d of %d%s", STEPS, row.name, bad, #row.bodies, which))
    end
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS == 60 or STEPS == 300 then Report() end
    if STEPS < 600 then return true end
    Report()
    return false
end
)lua";

TEST(PushedAtMeshWallsGame, BoxWallsHoldEveryPushAndMeshWallsLetNoMoreThrough) {
    ScratchDir dir{"roomwall"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Push.lua", Push);
    WriteFile(dir / "Scripts/App.lua", Game);
    RunResult r = RunEngine(dir.Path(), {}, 200);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    // Boxes let through at step 600, by surface. Static boxes let through only those thrown fast
    // without swept collision (through the wall or the table's top, 0.1 thick), and so does the
    // table made as a mesh. Rooms made as meshes let more through, small boxes kept pushed
    // mostly: the numbers are those of today's engine, which nothing may raise.
    const std::map<std::string, int> most = {{"box room", 2},
                                             {"box table", 2},
                                             {"mesh table", 2},
                                             {"mesh room thin in", 20},
                                             {"mesh room thin out", 20},
                                             {"mesh room thick in", 26},
                                             {"mesh room thick out", 28},
                                             {"model box room", 3}};
    std::map<std::string, int> through;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        int step = 0, swept = 0, bad = 0, bodies = 0;
        char surface[64] = {}, way[16] = {};
        if (std::sscanf(line.c_str(), "step %d, %63[^,], %15[^,], swept %d: %d of %d", &step, surface, way, &swept,
                        &bad, &bodies) != 6)
            continue;
        ++rows;
        EXPECT_EQ(bodies, 10) << line;
        EXPECT_TRUE(most.count(surface)) << line;
        // A static box, and the mesh table's underside, hold every box a game pushes at them,
        // whether its speed is given once, set at every step or a force pushes it, and every
        // swept box thrown at them.
        const std::string held = surface;
        if ((held.rfind("box ", 0) == 0 || held == "mesh table") && (std::string(way) != "thrown" || swept)) {
            EXPECT_EQ(bad, 0) << line;
        }
        if (step == 600) through[surface] += bad;
    }
    EXPECT_EQ(rows, 3 * 8 * 4 * 2) << r.output.substr(0, 4000);
    for (const auto& [surface, count] : most) EXPECT_LE(through[surface], count) << surface;
}

}  // namespace

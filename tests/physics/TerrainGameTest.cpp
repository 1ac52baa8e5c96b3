// Crates, barrels and hulls dropped onto a rolling terrain (a polygon mesh of small squares
// with waves), and barrels standing three high on a box and on a mesh, through the corvantis
// executable: none ends inside or through its floor, none still moves after 10 s, and all are
// asleep by 15 s.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The game: TERRAINS (each a mesh of squares of `cell`, heights amp * sin(k x) * sin(k z), at
// its own x) and ROWS (a kind of body, the terrain it lands on and how many) come before it.
// Each body is dropped with swept collision from 0.5 m above the crests, turned about the
// vertical by a generator of its own (the same every run), 11 m from the next. Every step notes
// when it last moved (faster than 0.05 m/s or 0.05 radians a second); every second from 2 s on
// (once it has landed), how deep it is in the floor: its corners under the mesh, the mesh's
// points inside it. After SECONDS of steps, one line a body.
const char* const TerrainScript = R"lua(
STEPS = 0
local function Height(t, x, z) return t.amp * math.sin(t.k * (x - t.x)) * math.sin(t.k * z) end
-- The mesh's own height: its squares' two triangles, as Terrain makes them.
local function MeshHeight(t, x, z)
    local c = t.cell
    local fx, fz = (x - t.x + t.size / 2) / c, (z + t.size / 2) / c
    local i, j = math.floor(fx), math.floor(fz)
    local u, v = fx - i, fz - j
    local x0, z0 = t.x - t.size / 2 + i * c, -t.size / 2 + j * c
    local h00, h11 = Height(t, x0, z0), Height(t, x0 + c, z0 + c)
    if v >= u then
        local h01 = Height(t, x0, z0 + c)
        return h00 + u * (h11 - h01) + v * (h01 - h00)
    end
    local h10 = Height(t, x0 + c, z0)
    return h00 + u * (h10 - h00) + v * (h11 - h10)
end
local function Terrain(t)
    local e = Pivot:Create()
    e:SetShape(Grid(t.cell, t.size, function(x, z) return Height(t, x + t.x, z) end))
    e:SetPosition(t.x, 0, 0)
end

-- How deep a body is in its terrain: its corners (a box's, or a barrel's rims at 16 points)
-- under the mesh, and the mesh's points inside it.
local function Depth(c)
    local e, kind, t = c.e, c.kind, c.terrain
    local sx, sy, sz = kind.size[1] / 2, kind.size[2] / 2, kind.size[3] / 2
    local deepest = 0
    local corners = {}
    if kind.round then
        for a = 0, 15 do
            local ca, sa = math.cos(a * math.pi / 8), math.sin(a * math.pi / 8)
            corners[#corners + 1] = {ca * sx, -sy, sa * sz}
        end
    else
        for _, x in ipairs({-sx, sx}) do
            for _, z in ipairs({-sz, sz}) do corners[#corners + 1] = {x, -sy, z} end
        end
    end
    for _, p in ipairs(corners) do
        for _, y in ipairs({p[2], -p[2]}) do
            local w = Transform:Point(p[1], y, p[3], e, nil)
            deepest = math.max(deepest, MeshHeight(t, w.x, w.z) - w.y)
        end
    end
    local at = e:GetPosition(true)
    local r = math.max(sx, sy, sz) * 1.5
    local x0 = t.x + math.floor((at.x - r - t.x) / t.cell) * t.cell
    local z0 = math.floor((at.z - r) / t.cell) * t.cell
    for x = x0, at.x + r, t.cell do
        for z = z0, at.z + r, t.cell do
            local q = Transform:Point(x, Height(t, x, z), z, nil, e)
            local inside
            if kind.round then
                inside = math.min(sx - math.sqrt(q.x * q.x + q.z * q.z), sy - math.abs(q.y))
            else
                inside = math.min(sx - math.abs(q.x), sy - math.abs(q.y), sz - math.abs(q.z))
            end
            deepest = math.max(deepest, inside)
        end
    end
    return deepest
end

function App:Start()
    self.world = World:Create()
    for _, t in ipairs(TERRAINS) do Terrain(t) end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local seed = 12345
    local function Random()
        seed = (seed * 1103515245 + 12345) % 2147483648
        return seed / 2147483648
    end
    CASES = {}
    local placed = {}
    for _, row in ipairs(ROWS) do
        local t = TERRAINS[row.terrain]
        for n = 1, row.count do
            local k = placed[t] or 0
            placed[t] = k + 1
            local e = Pivot:Create()
            local shape = row.kind.shape()
            e:SetShape(shape)
            shape:Release()
            e:SetMass(1)
            e:SetRotation(0, Random() * 90, 0)
            e:SetPosition(t.x - t.size / 2 + 8 + (k % 8) * 11 + Random() * 3, t.amp + row.kind.size[2] / 2 + 0.5,
                -t.size / 2 + 8 + math.floor(k / 8) * 11 + Random() * 3)
            e:SetSweptCollisionMode(true)
            CASES[#CASES + 1] = {e = e, kind = row.kind, terrain = t, moved = 0, deepest = 0,
                name = string.format("%s #%d on %s", row.kind.name, n, t.name)}
        end
    end
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(CASES) do
        if c.e:GetVelocity(true):Length() > 0.05 or c.e:GetOmega(true):Length() > 0.05 then c.moved = STEPS / 60 end
        if STEPS % 60 == 0 and STEPS >= 120 then c.deepest = math.max(c.deepest, Depth(c)) end
        if STEPS == 600 then c.at10 = c.e:GetPosition(true) end
        if STEPS > 600 then c.fastest = math.max(c.fastest or 0, c.e:GetVelocity(true):Length()) end
    end
    if STEPS < SECONDS * 60 then return true end
    for _, c in ipairs(CASES) do
        local asleep = c.e:GetVelocity(true):Length() == 0 and c.e:GetOmega(true):Length() == 0
        print(string.format("%s: deepest %.3f, moved until %.2f s, asleep %s, after 10 s at most %.3f m/s and %.3f m away", c.name, c.deepest,
            c.moved, tostring(asleep), c.fastest or 0, (c.e:GetPosition(true) - c.at10):Length()))
    end
    return false
end
)lua";

// The kinds of body (Lua tables: a name, a shape, its size and whether it is round).
const char* const KindsLua = R"lua(
local function Crate(s)
    return {name = "crate " .. s, shape = function() return Shape:Box(0, 0, 0, 0, 0, 0, s, s, s) end, size = {s, s, s}}
end
local long = Model:Box(2, 1, 1)
long:Hide()
KINDS = {
    crate05 = Crate(0.5), crate1 = Crate(1), crate2 = Crate(2), crate3 = Crate(3), crate4 = Crate(4),
    barrel = {name = "standing barrel 1 x 1", shape = function() return Shape:Cylinder() end, size = {1, 1, 1}, round = true},
    drum = {name = "standing drum 2 x 0.5", shape = function() return Shape:Cylinder(0, 0, 0, 0, 0, 0, 2, 0.5, 2) end, size = {2, 0.5, 2}, round = true},
    hull = {name = "hull crate 2 x 1 x 1", shape = function() return Shape:ConvexHull(long:GetSurface(0)) end, size = {2.02, 1.02, 1.02}},
}
-- The terrains: waves 0.3 m from trough to crest; on squares of 0.5 m slopes up to 13 degrees,
-- on squares of 1 m up to 9.
TERRAINS = {
    {name = "waves on 0.5 m squares", x = 0, size = 100, cell = 0.5, amp = 0.15, k = 1.5},
    {name = "gentle waves on 1 m squares", x = 120, size = 100, cell = 1, amp = 0.15, k = 1},
}
)lua";

struct Row {
    std::string name;
    double deepest = 0, moved = 0;
    bool asleep = false;
    double fastest = 0, away = 0;  // after 10 s
};

std::vector<Row> Rows(const RunResult& r) {
    std::vector<Row> rows;
    for (const std::string& line : r.Lines()) {
        size_t colon = line.find(": deepest ");
        if (colon == std::string::npos) continue;
        Row row;
        row.name = line.substr(0, colon);
        char asleep[8] = {};
        if (std::sscanf(line.c_str() + colon,
                        ": deepest %lf, moved until %lf s, asleep %7[a-z], after 10 s at most %lf m/s and %lf m away",
                        &row.deepest, &row.moved, asleep, &row.fastest, &row.away) != 5)
            continue;
        row.asleep = std::string(asleep) == "true";
        rows.push_back(row);
    }
    return rows;
}

// A game of the rows (ROWS, a Lua table) for so many seconds of steps, its lines read back.
std::vector<Row> Play(const std::string& rows, size_t expected, int seconds = 15) {
    ScratchDir dir("terrain");
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", std::string(PhysicsTest::GridLua) + KindsLua + "ROWS = " + rows +
                                           "\nSECONDS = " + std::to_string(seconds) + "\n" + TerrainScript);
    RunResult r = RunEngine(dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> result = Rows(r);
    EXPECT_EQ(result.size(), expected) << r.output;
    return result;
}

// In the floor by no more than 2 cm, still from 10 s on, asleep at 15 s.
void ExpectAtRest(const Row& row) {
    EXPECT_LT(row.deepest, 0.02) << row.name;
    EXPECT_LE(row.moved, 10) << row.name;
    EXPECT_TRUE(row.asleep) << row.name << " (moved until " << row.moved << " s)";
}

}  // namespace

// Crates of 2 and 4 m, and of 0.5 and 1 m, dropped onto waves of 0.3 m on a mesh of 0.5 m
// squares: a big crate lies across several triangles of different tilt, on the crests under it.
TEST(TerrainGame, CratesDroppedOnWavesComeToRest) {
    std::vector<Row> rows = Play(R"lua({
    {kind = KINDS.crate2, terrain = 1, count = 8}, {kind = KINDS.crate4, terrain = 1, count = 8},
    {kind = KINDS.crate05, terrain = 1, count = 8}, {kind = KINDS.crate1, terrain = 1, count = 8},
})lua",
                                 32);
    for (const Row& row : rows) ExpectAtRest(row);
}

// Hull crates on the same waves, and crates of 2 and 4 m on gentler waves of 1 m squares.
TEST(TerrainGame, HullCratesAndCratesOnGentleWavesComeToRest) {
    std::vector<Row> rows = Play(R"lua({
    {kind = KINDS.hull, terrain = 1, count = 8}, {kind = KINDS.crate2, terrain = 2, count = 8},
    {kind = KINDS.crate4, terrain = 2, count = 8},
})lua",
                                 24);
    for (const Row& row : rows) ExpectAtRest(row);
}

// Barrels standing three high (Shape:Cylinder() 0.6 x 0.9 and 1 x 1, and hull barrels of a
// 16-sided cylinder 1 x 1, whose collision reaches 1 cm further), each set down 5 cm above the
// one below and a few centimetres aside, on a static box floor and on a mesh of 0.5 m squares,
// at two places across its grid, swept and not: each stands at its height (within 2 cm), still
// from 10 s on and asleep at 15 s.
TEST(TerrainGame, BarrelsStandingThreeHighStandAndRest) {
    ScratchDir dir("barrels");
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", std::string(PhysicsTest::GridLua) + R"lua(
STEPS = 0
function App:Start()
    self.world = World:Create()
    local box = Pivot:Create()
    box:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 100, 1, 100))
    box:SetPosition(0, -0.5, 0)
    local mesh = Pivot:Create()
    mesh:SetShape(Grid(0.5, 100))
    mesh:SetPosition(120, 0, 0)
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local round = Model:Cylinder(16)
    round:Hide()
    -- name, shape, the height of its collision
    local kinds = {
        {"barrel 0.6 x 0.9", function() return Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.6, 0.9, 0.6) end, 0.9},
        {"barrel 1 x 1", function() return Shape:Cylinder() end, 1},
        {"hull barrel 1 x 1", function() return Shape:ConvexHull(round:GetSurface(0)) end, 1.02},
    }
    CASES = {}
    for _, floor in ipairs({{"box", 0}, {"0.5 m mesh", 120}}) do
        local k = 0
        for _, kind in ipairs(kinds) do
            for _, o in ipairs({0, 0.25}) do
                for _, swept in ipairs({false, true}) do
                    local x, z = floor[2] - 40 + (k % 10) * 8 + o, -40 + math.floor(k / 10) * 8 + o
                    k = k + 1
                    for level = 0, 2 do
                        local e = Pivot:Create()
                        local shape = kind[2]()
                        e:SetShape(shape)
                        shape:Release()
                        e:SetMass(1)
                        local rest = kind[3] / 2 + level * kind[3]
                        e:SetPosition(x + level * 0.04, rest + level * 0.05 + 0.02, z - level * 0.03)
                        e:SetSweptCollisionMode(swept)
                        CASES[#CASES + 1] = {e = e, rest = rest, moved = 0, name = string.format("%s, level %d, offset %g, swept %s, on %s",
                            kind[1], level, o, tostring(swept), floor[1])}
                    end
                end
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(CASES) do
        if c.e:GetVelocity(true):Length() > 0.05 or c.e:GetOmega(true):Length() > 0.05 then c.moved = STEPS / 60 end
    end
    if STEPS < 900 then return true end
    for _, c in ipairs(CASES) do
        local asleep = c.e:GetVelocity(true):Length() == 0 and c.e:GetOmega(true):Length() == 0
        print(string.format("%s: off by %.3f, moved until %.2f s, asleep %s", c.name, math.abs(c.e:GetPosition(true).y - c.rest), c.moved, tostring(asleep)))
    end
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        size_t colon = line.find(": off by ");
        if (colon == std::string::npos) continue;
        double off = 0, moved = 0;
        char asleep[8] = {};
        ASSERT_EQ(
            std::sscanf(line.c_str() + colon, ": off by %lf, moved until %lf s, asleep %7s", &off, &moved, asleep), 3)
            << line;
        ++rows;
        EXPECT_LT(off, 0.02) << line;
        EXPECT_LE(moved, 10) << line;
        EXPECT_STREQ(asleep, "true") << line;
    }
    // 3 kinds, 2 places, swept and not, on 2 floors, 3 high.
    EXPECT_EQ(rows, 3 * 2 * 2 * 2 * 3) << r.output;
}

// Where the terrain stops holding: a standing barrel or drum on waves of 0.5 m squares, or a
// crate of 3 m lying across a crest with its middle nearly over the line between two crests
// under it, can rock in place and not fall asleep (the guide says so). After 30 s: none in the
// floor, at most 3 of the 16 barrels and drums and 1 of the 8 crates awake, none of them faster
// than 0.1 m/s after 10 s nor more than 5 cm from where it was then.
TEST(TerrainGame, StandingBarrelsOnWavesRockInPlaceAtWorst) {
    std::vector<Row> rows = Play(R"lua({
    {kind = KINDS.barrel, terrain = 1, count = 8}, {kind = KINDS.drum, terrain = 1, count = 8},
    {kind = KINDS.crate3, terrain = 2, count = 8},
})lua",
                                 24, 30);
    int barrels = 0, crates = 0;
    for (const Row& row : rows) {
        EXPECT_LT(row.deepest, 0.02) << row.name;
        EXPECT_LT(row.fastest, 0.1) << row.name;
        EXPECT_LT(row.away, 0.05) << row.name;
        if (!row.asleep) ++(row.name.rfind("crate", 0) == 0 ? crates : barrels);
    }
    EXPECT_LE(barrels, 3);
    EXPECT_LE(crates, 1);
}

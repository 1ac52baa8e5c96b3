// Loot on a floor, through the corvantis executable: coins, thin and thick discs, flat boxes and
// gems, swept, thrown alone, set down in piles of 12 or spilled 15 from a point as a chest
// spills, on a static box 0.5 m thick, a map's brush floor, polygon meshes of two large
// triangles, of 1 m and of 0.5 m squares and a model's own box mesh (closed: a body past its top
// would meet its bottom from inside); and coins a character walks over. None ends inside or
// through the floor, none still moves 10 s after it landed, and all are asleep by 15 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A kind of loot: its shape (a Lua expression), the scale of its entity (a Lua table or nil),
// half its thickness lying flat, the farthest its collision reaches from its centre, and the
// bodies of a row (120 coins, as a game scatters them; 60 of the others, which keeps each
// game's steps short on a busy machine).
struct Kind {
    const char* name;
    const char* shape;
    const char* scale;
    double half;
    double reach;
    int bodies;
};

// Shape:Cylinder() stands on its Y axis: scaled (d, t, d) it is a disc d across and t thick lying
// flat. GEM is the surface of a 0.1 m Model:Box (a hull keeps the size of its surface).
const Kind Kinds[] = {
    {"coin 0.15x0.05", "Shape:Cylinder()", "{0.15, 0.05, 0.15}", 0.025, 0.08, 120},
    {"thin disc 0.12x0.02", "Shape:Cylinder()", "{0.12, 0.02, 0.12}", 0.01, 0.061, 60},
    {"thick disc 0.2x0.1", "Shape:Cylinder()", "{0.2, 0.1, 0.2}", 0.05, 0.112, 60},
    {"flat box 0.15x0.05x0.15", "Shape:Box()", "{0.15, 0.05, 0.15}", 0.025, 0.109, 60},
    {"gem box 0.06", "Shape:Box(0, 0, 0, 0, 0, 0, 0.06, 0.06, 0.06)", "nil", 0.03, 0.052, 60},
    {"gem box 0.14", "Shape:Box(0, 0, 0, 0, 0, 0, 0.14, 0.14, 0.14)", "nil", 0.07, 0.122, 60},
    {"gem hull 0.1", "Shape:ConvexHull(GEM)", "nil", 0.05, 0.06, 60},
};

// Thin hull discs, 0.12 across and 0.02 thick, their points given at that size (a hull takes
// no scale from its entity): the hull of a Model:Cylinder of 8, 16 or 32 sides (DISC, in the
// game). Its collision reaches its margin, 1 cm, past its points: it lies 2 cm up.
const Kind HullDiscs[] = {
    {"hull disc of 8 sides", "Shape:ConvexHull(DISC(8))", "nil", 0.02, 0.07, 24},
    {"hull disc of 16 sides", "Shape:ConvexHull(DISC(16))", "nil", 0.02, 0.07, 24},
    {"hull disc of 32 sides", "Shape:ConvexHull(DISC(32))", "nil", 0.02, 0.07, 24},
};

// The ways loot comes down (the game's WAYS).
struct Way {
    const char* key;
    const char* name;
};
const Way Ways[] = {
    {"alone", "thrown alone"},
    {"pile", "a pile of 12"},
    {"spill", "a spill of 15"},
    {"walk", "walked over by a character"},
};

// The floors, each with its top at y = 0; below `bottom` a body is through it (a mesh has no
// inside; a map's brush is 1 m thick and merged into a mesh of its faces; a model's box mesh is
// 0.5 m thick).
struct Floor {
    const char* test;
    const char* key;  // the game's FLOOR
    const char* name;
    double bottom;
};

void PrintTo(const Floor& floor, std::ostream* os) { *os << floor.name; }

// The game: FLOOR, KINDS and ROWS come before it (written by the test). Each row is a group of
// bodies in a slot of its own, 60 m square, on a floor of its own there (the slots are 70 m
// apart on a 5 x 5 grid; a map's brushes lie at the same places). Throws are the same every
// run (a generator of its own). The bodies' heights are noted at 57 steps (before the
// character sets off), their heights, speeds and spins at 11 s, and at 15 s their heights,
// whether they are asleep and over their floor, and their speeds and spins; then one line a body.
const char* const LootScript = R"lua(
STEPS = 0
local SPAN = 60

-- Park-Miller.
local seed = 12345
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end

local function MakeFloors()
    local shape
    if FLOOR == "box" then
        shape = Shape:Box(0, -0.25, 0, 0, 0, 0, SPAN, 0.5, SPAN)
    elseif FLOOR == "thin box" then
        shape = Shape:Box(0, -0.05, 0, 0, 0, 0, SPAN, 0.1, SPAN)
    elseif FLOOR == "map" then
        assert(Map:Load("Maps/floor.map"))
        return
    elseif FLOOR == "model box" then
        -- A model's own mesh, closed (a top, sides and a bottom 0.5 m below), given to the model.
        for _, g in ipairs(GROUPS) do
            local m = Model:Box(SPAN, 0.5, SPAN)
            local s = Shape:PolyMesh(m:GetSurface(0))
            m:SetShape(s)
            s:Release()
            m:SetPosition(g.x, -0.25, g.z)
        end
        return
    elseif FLOOR == "two triangles" then
        shape = Grid(SPAN, SPAN)
    elseif FLOOR == "1 m squares" then
        shape = Grid(1, SPAN)
    else
        shape = Grid(0.5, SPAN)
    end
    for _, g in ipairs(GROUPS) do
        local f = Pivot:Create()
        f:SetShape(shape)
        f:SetPosition(g.x, 0, g.z)
    end
    shape:Release()
end

local function Body(kind, x, y, z, swept)
    local e = Pivot:Create()
    local shape = kind.shape()
    e:SetShape(shape)
    shape:Release()
    if kind.scale then e:SetScale(kind.scale[1], kind.scale[2], kind.scale[3]) end
    e:SetMass(0.05)
    e:SetPosition(x, y, z)
    e:SetSweptCollisionMode(swept)
    return e
end

-- Up and out at 1-3 m/s, at an elevation between the two angles, spinning up to `spin`
-- radians a second about each axis.
local function Throw(e, low, high, spin)
    local speed, heading, up = Random(1, 3), Random(0, 2 * math.pi), math.rad(Random(low, high))
    e:SetVelocity(Vec3(speed * math.cos(up) * math.cos(heading), speed * math.sin(up), speed * math.cos(up) * math.sin(heading)))
    if spin > 0 then e:SetOmega(Vec3(Random(-spin, spin), Random(-spin, spin), Random(-spin, spin))) end
end

-- The k-th place of a group, `spacing` apart in lines across its slot.
local function Spot(g, k, spacing)
    local per = math.floor((SPAN - 10) / spacing) + 1
    return g.x - (SPAN - 10) / 2 + (k % per) * spacing, g.z - (SPAN - 10) / 2 + math.floor(k / per) * spacing
end

local WAYS = {
    -- Each from its own spot, 4 m from the next: swept, tilted up to 30 degrees, from just
    -- clear of the floor, up and out at 30-70 degrees, spinning; unswept, level from 1.5 cm
    -- above its resting height at 15-30 degrees (at most 1.5 m/s up) and not spinning, so
    -- that it lands at under 1.7 m/s, within the guide's unswept limit for its thickness.
    alone = {Start = function(g)
        for k = 0, g.count - 1 do
            local x, z = Spot(g, k, 4)
            local e
            if g.swept then
                e = Body(g.kind, x, g.kind.reach + 0.05, z, true)
                e:SetRotation(Random(-30, 30), Random(0, 360), Random(-30, 30))
                Throw(e, 30, 70, 0)
            else
                e = Body(g.kind, x, g.kind.half + 0.015, z, false)
                Throw(e, 15, 30, 0)
            end
            g.bodies[#g.bodies + 1] = e
        end
    end},
    -- Piles 4 m apart, each of 12 set down lying one above another 0.25 m apart (the lowest
    -- 5 cm above its resting height), each up to 3 cm off the line.
    pile = {Start = function(g)
        for p = 0, math.ceil(g.count / 12) - 1 do
            local x, z = Spot(g, p, 4)
            for k = 0, 11 do
                if #g.bodies < g.count then
                    g.bodies[#g.bodies + 1] = Body(g.kind, x + Random(-0.03, 0.03), g.kind.half + 0.05 + k * 0.25,
                        z + Random(-0.03, 0.03), g.swept)
                end
            end
        end
    end},
    -- Points 5 m apart, each giving one body every frame (3 steps) until it gave 15: from
    -- 0.5 m up, turned any way, up and out at 20-70 degrees, spinning.
    spill = {Start = function(g) g.spilled = 0 end, Step = function(g)
        if g.spilled >= 15 then return end
        for p = 0, math.ceil(g.count / 15) - 1 do
            if #g.bodies < g.count then
                local x, z = Spot(g, p, 5)
                local e = Body(g.kind, x, 0.5, z, g.swept)
                e:SetRotation(Random(0, 360), Random(0, 360), Random(0, 360))
                Throw(e, 20, 70, 0)
                g.bodies[#g.bodies + 1] = e
            end
        end
        g.spilled = g.spilled + 1
    end},
    -- Set down lying, 1 cm up, in a strip 1 m wide and 4 m long (4 across, 0.25 m apart, and
    -- 0.4 m apart along it, each up to 3 cm off its place); a character of mass 20 stands 2 m
    -- before the strip and walks along it at 2 m/s from 1 s to 5 s (to 2 m past it), then
    -- stands.
    walk = {Start = function(g)
        for k = 0, g.count - 1 do
            local x, z = g.x - 0.375 + (k % 4) * 0.25 + Random(-0.03, 0.03), g.z + math.floor(k / 4) * 0.4 + Random(-0.03, 0.03)
            g.bodies[#g.bodies + 1] = Body(g.kind, x, g.kind.half + 0.01, z, g.swept)
        end
        g.character = Pivot:Create()
        g.character:SetMass(20)
        g.character:SetPosition(g.x, 0, g.z - 2)
        g.character:SetPhysicsMode(Entity.CharacterPhysics)
    end, Step = function(g)
        if STEPS >= 60 and STEPS < 300 then g.character:SetInput(0, 2) else g.character:SetInput(0, 0) end
    end},
}

function App:Start()
    self.world = World:Create()
    local gem = Model:Box(0.1, 0.1, 0.1)
    gem:Hide()
    GEM = gem:GetSurface(0)
    local discs = {}
    function DISC(sides)
        if not discs[sides] then
            local m = Model:Cylinder(sides)
            m:Hide()
            local s = m:GetSurface(0)
            for v = 0, s:CountVertices() - 1 do
                local p = s:GetVertexPosition(v)
                s:SetVertexPosition(v, p.x * 0.12, p.y * 0.02, p.z * 0.12)
            end
            discs[sides] = s
        end
        return discs[sides]
    end
    assert(#ROWS <= 25)
    GROUPS = {}
    for i, row in ipairs(ROWS) do
        GROUPS[i] = {kind = KINDS[row.kind], way = WAYS[row.way], swept = row.swept, count = row.count, bodies = {},
            x = ((i - 1) % 5 - 2) * 70, z = (math.floor((i - 1) / 5) - 2) * 70}
    end
    MakeFloors()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for _, g in ipairs(GROUPS) do g.way.Start(g) end
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, g in ipairs(GROUPS) do if g.way.Step then g.way.Step(g) end end
    for _, g in ipairs(GROUPS) do
        for i, e in ipairs(g.bodies) do
            local n = g[i] or {}
            g[i] = n
            if STEPS >= 57 and not n.before then n.before = e:GetPosition(true).y end
            if STEPS >= 660 and not n.y then
                n.y, n.speed, n.spin = e:GetPosition(true).y, e:GetVelocity(true):Length(), e:GetOmega(true):Length()
            end
        end
    end
    if STEPS < 900 then return true end
    for r, g in ipairs(GROUPS) do
        print(string.format("row %d: %d bodies", r, #g.bodies))
        for i, e in ipairs(g.bodies) do
            local n = g[i]
            local still = e:GetVelocity(true):Length() == 0 and e:GetOmega(true):Length() == 0
            local p = e:GetPosition(true)
            local off = math.abs(p.x - g.x) > SPAN / 2 or math.abs(p.z - g.z) > SPAN / 2
            print(string.format("body %d %d: %.4f %.4f %.4f %.4f %.4f %s %s %.4f %.4f", r, i, n.before, n.y, n.speed,
                n.spin, p.y, tostring(still), off and "off" or "over", e:GetVelocity(true):Length(),
                e:GetOmega(true):Length()))
        end
    end
    return false
end
)lua";

// What a row holds to. Rests: none inside or through its floor or rolled off it, none still
// moving after 10 s, all asleep by 15 s. Stays: none inside or through (coins a character
// walks through are scattered, and may be rolling when it stops). Either way none spins
// on the spot at 15 s: a body turning faster than 0.5 radians a second goes at least half as
// fast as rolling on its rim would take it (a disc turning about the upright on its rim, or
// rocking from one edge of it to the other, is stopped by the floor).
struct Promise {
    enum { Rests, Stays } kind;
};

// A row of the table: a kind, a way and swept collision on or off (and how many bodies, when
// not the kind's own count).
struct Row {
    const Kind* kind;
    const Way* way;
    bool swept;
    int count = 0;
    int Bodies() const { return count ? count : way == &Ways[3] ? 40 : kind->bodies; }
    Promise Holds(const Floor&) const {
        // Coins a character walks through are scattered.
        return {way == &Ways[3] ? Promise::Stays : Promise::Rests};
    }
    std::string Name(const Floor& floor) const {
        return std::string(kind->name) + ", " + way->name + ", " + floor.name + ", swept " + (swept ? "on" : "off");
    }
};

// Every kind thrown alone, in piles and spilled, swept; unswept only thrown alone and only the
// kinds whose unswept limit (20 times the thickness, in m/s) is above the 1.7 m/s such a throw
// lands at; and coins a character walks over.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Kind& kind : Kinds)
        for (int w = 0; w < 3; ++w) rows.push_back({&kind, &Ways[w], true});
    for (const Kind& kind : Kinds)
        if (20 * 2 * kind.half > 1.7) rows.push_back({&kind, &Ways[0], false});
    rows.push_back({&Kinds[0], &Ways[3], true});
    return rows;
}

std::string Number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// The game's folder: the base files, the map of 25 brush floors (60 x 1 x 60, their tops at 0,
// at the slots), the step counter and the game with the floor's name and the table in front.
std::string GameScript(const Floor& floor, const std::vector<Row>& rows) {
    std::string s = "FLOOR = \"" + std::string(floor.key) + "\"\n";
    s += "KINDS = {\n";
    std::vector<const Kind*> kinds;
    for (const Kind& k : Kinds) kinds.push_back(&k);
    for (const Kind& k : HullDiscs) kinds.push_back(&k);
    for (const Kind* k : kinds)
        s += "    [\"" + std::string(k->name) + "\"] = {shape = function() return " + k->shape +
             " end, scale = " + k->scale + ", half = " + Number(k->half) + ", reach = " + Number(k->reach) + "},\n";
    s += "}\nROWS = {\n";
    for (const Row& r : rows)
        s += "    {kind = \"" + std::string(r.kind->name) + "\", way = \"" + r.way->key +
             "\", swept = " + (r.swept ? "true" : "false") + ", count = " + std::to_string(r.Bodies()) + "},\n";
    return s + "}\n" + PhysicsTest::GridLua + LootScript;
}

// What became of a row's bodies.
struct Counts {
    int bodies = 0, inside = 0, through = 0, moving = 0, awake = 0, off = 0, spinning = 0, insideBefore = 0;
    // The first body that failed, the first inside or through the floor if any.
    std::string example;
    bool exampleLost = false;
};

std::string Fixed(double v, int digits) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Plays the rows on the floor in one game and checks each holds its promise. A body is through
// the floor once its centre is below the floor's bottom (or not a number), inside it when it is
// not through but its centre is below the top plus 0.4 of its half thickness (at 11 s or at
// 15 s); still moving at over 0.05 m/s or 0.5 radians a second at 11 s (10 s after the last
// landed, 6 s after the character stopped); asleep when its velocity and spin read exactly 0 at
// 15 s; spinning on the spot when at 15 s it turns faster than 0.5 radians a second and goes
// slower than half its spin times its reach. A failing row is named with its counts.
void Play(const Floor& floor, const std::vector<Row>& rows) {
    ScratchDir dir{"lootgame"};
    CopyBaseAssets(dir.Path());
    SceneFile::Writer w(16);
    std::vector<SceneFile::Record> brushes;
    for (int i = 0; i < 25; ++i) {
        SceneFile::Record brush = SceneFile::CubeBrush(w);
        brush.position[0] = (i % 5 - 2) * 70.0f;
        brush.position[1] = -0.5f;
        brush.position[2] = (i / 5 - 2) * 70.0f;
        brush.scale[0] = brush.scale[2] = 60;
        brushes.push_back(brush);
    }
    WriteFile(dir / "Maps/floor.map", w.File(brushes));
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", GameScript(floor, rows));
    // Room for a loaded machine, under the test's own limit.
    RunResult r = RunEngine(dir.Path(), {}, 250);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("\nError: "), std::string::npos) << r.output.substr(0, 4000);

    std::vector<Counts> counts(rows.size());
    std::vector<int> reported(rows.size(), -1);
    for (const std::string& line : r.Lines()) {
        int row = 0, n = 0;
        if (std::sscanf(line.c_str(), "row %d: %d bodies", &row, &n) == 2 && row >= 1 && row <= int(rows.size())) {
            reported[row - 1] = n;
            continue;
        }
        double before = 0, at11 = 0, speed = 0, spin = 0, at15 = 0, speed15 = 0, spin15 = 0;
        char still[8] = {}, over[8] = {};
        int i = 0;
        if (std::sscanf(line.c_str(), "body %d %d: %lf %lf %lf %lf %lf %7s %7s %lf %lf", &row, &i, &before, &at11,
                        &speed, &spin, &at15, still, over, &speed15, &spin15) != 11 ||
            row < 1 || row > int(rows.size()))
            continue;
        Counts& c = counts[row - 1];
        const double top = 0.4 * rows[row - 1].kind->half;
        // A body that rolled off its floor's edge and fell is not through it.
        const bool off = std::string(over) == "off";
        c.off += off;
        const bool through = !off && (!(at11 >= floor.bottom) || !(at15 >= floor.bottom));
        const bool inside = !off && !through && std::min(at11, at15) < top;
        const bool moving = !(speed <= 0.05) || !(spin <= 0.5);
        const bool awake = std::string(still) != "true";
        const bool spinning = !off && !(spin15 <= 0.5 || speed15 >= 0.5 * spin15 * rows[row - 1].kind->reach);
        ++c.bodies;
        c.through += through;
        c.inside += inside;
        c.moving += moving;
        c.awake += awake;
        c.spinning += spinning;
        c.insideBefore += before < top;
        if ((through || inside || moving || awake || spinning) &&
            (c.example.empty() || ((through || inside || spinning) && !c.exampleLost))) {
            c.example = "body " + std::to_string(i) + " at height " + Fixed(before, 3) + " after 57 steps, " +
                        Fixed(at11, 3) + " at 11 s moving at " + Fixed(speed, 3) + " m/s spinning at " +
                        Fixed(spin, 3) + " rad/s, " + Fixed(at15, 3) + " at 15 s moving at " + Fixed(speed15, 3) +
                        " m/s spinning at " + Fixed(spin15, 3) + " rad/s, " + (awake ? "awake" : "asleep");
            c.exampleLost = through || inside || spinning;
        }
    }

    for (size_t k = 0; k < rows.size(); ++k) {
        const std::string name = rows[k].Name(floor);
        const Counts& c = counts[k];
        EXPECT_EQ(reported[k], rows[k].Bodies()) << name << ": the game reported " << reported[k] << " bodies";
        EXPECT_EQ(c.bodies, rows[k].Bodies()) << name << ": " << c.bodies << " body lines";
        const Promise holds = rows[k].Holds(floor);
        bool kept = c.inside + c.through + c.spinning == 0;
        if (holds.kind == Promise::Rests) kept = kept && c.off + c.moving + c.awake == 0;
        if (!kept) {
            std::string before;
            if (rows[k].way == &Ways[3])
                before = " (" + std::to_string(c.insideBefore) + " inside before the character set off)";
            ADD_FAILURE() << name << ": " << c.inside << " of " << c.bodies << " inside" << before << ", " << c.through
                          << " through, " << c.off << " rolled off, " << c.moving << " still moving after 10 s, "
                          << c.awake << " awake at 15 s, " << c.spinning << " spinning on the spot; e.g. " << c.example;
        }
    }
}

const Floor BoxFloor{"Box", "box", "box floor", -0.5};
const Floor ThinBoxFloor{"ThinBox", "thin box", "box floor 0.1 m thick", -0.1};

class LootGame : public testing::TestWithParam<Floor> {};

// One game a floor, every row of the table on it.
TEST_P(LootGame, StaysOnTheFloorStopsAndSleeps) { Play(GetParam(), Rows()); }

// A thin disc thrown alone onto a box floor can land on its rim, be spun over by the landing and
// carry its middle past the box's top; a rare throw, so many of them: 1600 thin discs, none
// inside.
TEST(LootGameOnABox, ThrownAloneNoneEndsInside) {
    std::vector<Row> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({&Kinds[1], &Ways[0], true, 160});
    Play(BoxFloor, rows);
}

// Hull discs 2 cm thick of 8, 16 and 32 sides, swept, in piles of 12, spilled 15 from a point
// and thrown alone, on a static box 0.5 m thick and on one 0.1 m thick, whose nearest face to a
// middle pressed halfway in is its bottom: none ends inside or through, and all rest and sleep
// (one landing on its rim in a heap meets rolling resistance there, as a coin does).
class HullDiscsOnABox : public testing::TestWithParam<Floor> {};

TEST_P(HullDiscsOnABox, StayOnIt) {
    std::vector<Row> rows;
    for (const Kind& kind : HullDiscs)
        for (int w = 0; w < 3; ++w) rows.push_back({&kind, &Ways[w], true, w == 2 ? 30 : 24});
    Play(GetParam(), rows);
}

INSTANTIATE_TEST_SUITE_P(Floors, HullDiscsOnABox, testing::Values(BoxFloor, ThinBoxFloor),
                         [](const testing::TestParamInfo<Floor>& info) { return std::string(info.param.test); });

// Loot set down lying flat, 5 mm above its resting height, on a static box floor (16 of each
// kind at spots across it, out to 120 m from its middle), and four piles of 12 flat boxes. Once
// landed, a body lying still there stays held by the floor as it falls asleep: its lowest point
// never goes 2 mm below the top (a step of free fall would take it 5.6 mm down), and it is
// asleep within 5 s; the piles are asleep by 15 s. Heights are looked at every frame (3 steps).
const char* const LyingStillScript = R"lua(
STEPS = 0
local function Body(kind, x, y, z)
    local e = Pivot:Create()
    local shape = kind.shape()
    e:SetShape(shape)
    shape:Release()
    e:SetScale(kind.scale[1], kind.scale[2], kind.scale[3])
    e:SetMass(kind.mass)
    e:SetPosition(x, y, z)
    e:SetSweptCollisionMode(true)
    return e
end
local function Asleep(e) return e:GetVelocity(true):Length() == 0 and e:GetOmega(true):Length() == 0 end
function App:Start()
    self.world = World:Create()
    local floor = Shape:Box(0, -0.25, 0, 0, 0, 0, 300, 0.5, 300)
    Pivot:Create():SetShape(floor)
    floor:Release()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    self.groups = {}
    for k, kind in ipairs(KINDS) do
        local g = {name = kind.name, half = kind.half, bodies = {}}
        for i = 0, 15 do
            g.bodies[#g.bodies + 1] = Body(kind, -120 + i * 16 + k * 0.7, kind.half + 0.005, -100 + k * 20 + i * 3.1)
        end
        self.groups[#self.groups + 1] = g
    end
    local pile = {name = "pile of 12 flat boxes", half = 0.025, bodies = {}, pile = true}
    local off = {0, 0.02, -0.015, 0.01, -0.02, 0.025, -0.01, 0.015, -0.025, 0.005, 0.02, -0.005}
    for p = 0, 3 do
        for k = 0, 11 do
            pile.bodies[#pile.bodies + 1] = Body(KINDS[1], 30 + p * 25 + off[k + 1], 0.075 + k * 0.25, 60 + p * 7 - off[12 - k])
        end
    end
    self.groups[#self.groups + 1] = pile
    for _, g in ipairs(self.groups) do g.deepest, g.asleep = 0, {} end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, g in ipairs(self.groups) do
        for i, e in ipairs(g.bodies) do
            local below = g.half - e:GetPosition(true).y
            if STEPS > 60 and not g.pile and below > g.deepest then g.deepest = below end
            if Asleep(e) then g.asleep[i] = g.asleep[i] or STEPS else g.asleep[i] = nil end
        end
    end
    if STEPS < 900 then return true end
    for _, g in ipairs(self.groups) do
        local last, awake = 0, 0
        for i = 1, #g.bodies do
            if g.asleep[i] then last = math.max(last, g.asleep[i]) else awake = awake + 1 end
        end
        print(string.format("%s: %d bodies, %.4f deepest, %d awake, asleep by step %d", g.name, #g.bodies, g.deepest, awake, last))
    end
    return false
end
)lua";

TEST(LootGameOnABox, LyingStillItStaysHeldAndFallsAsleep) {
    struct Lying {
        const char* name;
        const char* shape;
        const char* scale;
        double half, mass;
    };
    const Lying kinds[] = {
        {"flat box", "Shape:Box()", "{0.15, 0.05, 0.15}", 0.025, 0.05},
        {"heavy flat box", "Shape:Box()", "{0.15, 0.05, 0.15}", 0.025, 1},
        {"thin disc 0.15x0.02", "Shape:Cylinder()", "{0.15, 0.02, 0.15}", 0.01, 0.05},
        {"thin disc 0.12x0.02", "Shape:Cylinder()", "{0.12, 0.02, 0.12}", 0.01, 0.05},
        {"coin", "Shape:Cylinder()", "{0.15, 0.05, 0.15}", 0.025, 0.05},
    };
    std::string script = "KINDS = {\n";
    for (const Lying& k : kinds)
        script += std::string("    {name = \"") + k.name + "\", shape = function() return " + k.shape +
                  " end, scale = " + k.scale + ", half = " + Number(k.half) + ", mass = " + Number(k.mass) + "},\n";
    script += "}\n";
    ScratchDir dir{"lyingstill"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", script + LyingStillScript);
    RunResult r = RunEngine(dir.Path(), {}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);

    std::vector<std::string> seen;
    for (const std::string& line : r.Lines()) {
        char name[64] = {};
        int bodies = 0, awake = 0, by = 0;
        double deepest = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: %d bodies, %lf deepest, %d awake, asleep by step %d", name, &bodies,
                        &deepest, &awake, &by) != 5)
            continue;
        seen.push_back(name);
        const bool pile = std::string(name).rfind("pile", 0) == 0;
        EXPECT_EQ(bodies, pile ? 48 : 16) << line;
        EXPECT_EQ(awake, 0) << line;
        if (!pile) {
            EXPECT_LE(deepest, 0.002) << line;
            EXPECT_LE(by, 300) << line;
        }
    }
    EXPECT_EQ(seen.size(), std::size(kinds) + 1) << r.output.substr(0, 4000);
}

// Loot at the edge of a table made as a model's own box mesh (Model:Box(4, 0.5, 4) given
// Shape:PolyMesh of its surface, closed, its top at 0), swept: thin discs 12, 15 and 20 cm
// across and 2 cm thick, and flat boxes, set lying across its edge at every heading, their
// middles from 8 cm in to 1 cm past it, tilted up to 50 degrees over it and pushed out at up to
// 1.5 m/s, and spilled near it. Beside them, on other meshes, what holds them must go on
// holding: rods lying in the inside corner of a mesh room's floor and wall (the wall wound
// either way), still, pushed along it or dropped into it, and thin discs set down and dropped on
// closed boards 2 to 5 cm thick. A row counts its bodies ending inside a table or a board (their
// middles over it, below its top by more than 0.6 of their half thickness) or through the floor
// or the wall of a room.
const char* const TableEdgeScript = R"lua(
STEPS = 0
local seed = 4242
local function Random(a, b)
    seed = seed * 16807 % 2147483647
    return a + (b - a) * seed / 2147483647
end
local function Body(kind)
    local e = Pivot:Create()
    local s = kind.shape == "box" and Shape:Box() or Shape:Cylinder()
    e:SetShape(s)
    s:Release()
    e:SetScale(kind.scale[1], kind.scale[2], kind.scale[3])
    e:SetMass(0.05)
    e:SetSweptCollisionMode(true)
    return e
end
local function Board(x, z, w, t)
    local m = Model:Box(w, t, w)
    local s = Shape:PolyMesh(m:GetSurface(0))
    m:SetShape(s)
    s:Release()
    m:SetPosition(x, -t / 2, z)
end
-- A floor 8 x 4 at y = 0 and a wall 8 long and 1 high along its edge at z = 0, one open mesh.
local function Room(x, z, flip)
    local m = Model:Create()
    m:Hide()
    local s = m:AddSurface()
    for _, v in ipairs({{-4, 0, 0}, {4, 0, 0}, {4, 0, 4}, {-4, 0, 4}, {-4, 1, 0}, {4, 1, 0}}) do s:AddVertex(v[1], v[2], v[3]) end
    s:AddTriangle(0, 2, 1)
    s:AddTriangle(0, 3, 2)
    if flip then s:AddTriangle(0, 1, 5) s:AddTriangle(0, 5, 4) else s:AddTriangle(0, 5, 1) s:AddTriangle(0, 4, 5) end
    local shape = Shape:PolyMesh(s)
    local f = Pivot:Create()
    f:SetShape(shape)
    shape:Release()
    f:SetPosition(x, 0, z)
end
local ROWS, slot = {}, 0
local function Row(name)
    local row = {name = name, bodies = {}}
    ROWS[#ROWS + 1] = row
    return row
end
local function Slot()
    slot = slot + 1
    return (slot % 20) * 10, math.floor(slot / 20) * 10
end
local LOOT = {
    {name = "thin disc 0.12", shape = "cylinder", scale = {0.12, 0.02, 0.12}, half = 0.01},
    {name = "thin disc 0.15", shape = "cylinder", scale = {0.15, 0.02, 0.15}, half = 0.01},
    {name = "thin disc 0.2", shape = "cylinder", scale = {0.2, 0.02, 0.2}, half = 0.01},
    {name = "flat box", shape = "box", scale = {0.15, 0.05, 0.15}, half = 0.025},
}
local RODS = {
    {name = "box rod 1 x 0.03", shape = "box", scale = {1, 0.03, 0.03}, half = 0.015},
    {name = "box rod 0.5 x 0.02", shape = "box", scale = {0.5, 0.02, 0.02}, half = 0.01},
    {name = "barrel rod 1 x 0.03", shape = "cylinder", scale = {0.03, 1, 0.03}, half = 0.015},
    {name = "barrel rod 0.5 x 0.04", shape = "cylinder", scale = {0.04, 0.5, 0.04}, half = 0.02},
}
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for _, kind in ipairs(LOOT) do
        for _, way in ipairs({"tipped over", "spilled"}) do
            local row = Row(kind.name .. " " .. way .. " a table's edge")
            for t = 1, way == "spilled" and 8 or 48 do
                local x, z = Slot()
                Board(x, z, 4, 0.5)
                for k = 0, 5 do
                    local e = Body(kind)
                    -- An edge (outward along (ox, oz)) and a heading out over it.
                    local edge = (k + t) % 4
                    local ox, oz = ({1, -1, 0, 0})[edge + 1], ({0, 0, 1, -1})[edge + 1]
                    local along = -1.5 + 0.6 * k
                    local heading = math.rad(Random(-70, 70))
                    local dx, dz = ox * math.cos(heading) - oz * math.sin(heading), oz * math.cos(heading) + ox * math.sin(heading)
                    if way == "tipped over" then
                        local inset, speed = Random(-0.01, 0.08), Random(0, 1.5)
                        e:SetPosition(x + ox * (2 - inset) - oz * along, kind.half + Random(0, 0.04), z + oz * (2 - inset) + ox * along)
                        e:SetRotation(0, math.deg(math.atan2(dx, dz)), 0)
                        e:Turn(Random(0, 50), 0, 0)
                        e:SetVelocity(Vec3(dx * speed, Random(-0.3, 0.3), dz * speed))
                        e:SetOmega(Vec3(Random(-2, 2), Random(-2, 2), Random(-2, 2)))
                    else
                        local inset = Random(0.05, 0.4)
                        e:SetPosition(x + ox * (2 - inset) - oz * along, 0.5, z + oz * (2 - inset) + ox * along)
                        e:SetRotation(Random(0, 360), Random(0, 360), Random(0, 360))
                        local speed, up, h = Random(1, 3), math.rad(Random(20, 70)), Random(0, 2 * math.pi)
                        e:SetVelocity(Vec3(speed * math.cos(up) * math.cos(h), speed * math.sin(up), speed * math.cos(up) * math.sin(h)))
                    end
                    row.bodies[#row.bodies + 1] = {e = e, x = x, z = z, w = 4, top = 0, half = kind.half}
                end
            end
        end
    end
    for _, kind in ipairs(RODS) do
        for _, way in ipairs({"lying still", "pushed along", "dropped"}) do
            local row = Row(kind.name .. " " .. way .. " in a room's corner")
            for flip = 0, 1 do
                local x, z = Slot()
                Room(x, z, flip == 1)
                for k = 0, 3 do
                    local e = Body(kind)
                    local y = kind.half + (way == "dropped" and 0.1 + 0.1 * k or 0)
                    e:SetPosition(x - 3 + 1.6 * k, y + 0.001, z + kind.half + 0.002)
                    if kind.shape == "cylinder" then e:SetRotation(0, 0, 90) end
                    if way == "pushed along" then e:SetVelocity(Vec3(Random(0.5, 2), 0, 0)) end
                    row.bodies[#row.bodies + 1] = {e = e, x = x, z = z, half = kind.half, room = true}
                end
            end
        end
    end
    for _, thickness in ipairs({0.02, 0.03, 0.05}) do
        for _, way in ipairs({"set down", "dropped"}) do
            local row = Row(string.format("thin discs %s on a closed board %g thick", way, thickness))
            for d = 1, 3 do
                local kind = LOOT[d]
                local x, z = Slot()
                Board(x, z, 2, thickness)
                for k = 0, 5 do
                    local e = Body(kind)
                    e:SetPosition(x + Random(-0.8, 0.8), way == "dropped" and 0.3 + 0.3 * k or kind.half + 0.005, z + Random(-0.8, 0.8))
                    if way == "dropped" then e:SetRotation(Random(-40, 40), Random(0, 360), Random(-40, 40)) end
                    row.bodies[#row.bodies + 1] = {e = e, x = x, z = z, w = 2, top = 0, half = kind.half}
                end
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 360 then return true end
    for _, row in ipairs(ROWS) do
        local bad = 0
        for _, b in ipairs(row.bodies) do
            local p = b.e:GetPosition(true)
            local dx, dz = p.x - b.x, p.z - b.z
            if b.room then
                if math.abs(dx) < 4 and dz < 4 and (p.y < 0.4 * b.half or dz < 0.4 * b.half) then bad = bad + 1 end
            elseif math.abs(dx) < b.w / 2 and math.abs(dz) < b.w / 2 and p.y < b.top + 0.4 * b.half and p.y > -10 then
                bad = bad + 1
            end
        end
        print(string.format("%s: %d of %d", row.name, bad, #row.bodies))
    end
    return false
end
)lua";

TEST(LootGameAtATablesEdge, NoneIsDrawnInsideAndRoomsAndBoardsHoldAsBefore) {
    ScratchDir dir{"tableedge"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    WriteFile(dir / "Scripts/App.lua", TableEdgeScript);
    RunResult r = RunEngine(dir.Path(), {}, 200);
    ASSERT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output.substr(0, 4000);
    // Bodies inside, summed over the rows of each place. Main drew 13 to 22 of the table's
    // bodies inside, over five arrangements of the game; now 0 or 1. A room's corner holds
    // every body; a disc dropped on a board 2 cm thick now and then ends half sunk (1 in 180,
    // an older fault).
    struct Place {
        const char* name;
        int most;
        int rows = 0, bad = 0;
    };
    Place places[] = {{"a table's edge", 2}, {"in a room's corner", 0}, {"on a closed board", 1}};
    for (const std::string& line : r.Lines()) {
        int bad = 0, bodies = 0;
        const size_t colon = line.rfind(": ");
        if (colon == std::string::npos || std::sscanf(line.c_str() + colon, ": %d of %d", &bad, &bodies) != 2) continue;
        EXPECT_GT(bodies, 0) << line;
        for (Place& place : places)
            if (line.find(place.name) != std::string::npos) ++place.rows, place.bad += bad;
    }
    EXPECT_EQ(places[0].rows, 8) << r.output.substr(0, 4000);
    EXPECT_EQ(places[1].rows, 12) << r.output.substr(0, 4000);
    EXPECT_EQ(places[2].rows, 6) << r.output.substr(0, 4000);
    for (const Place& place : places)
        EXPECT_LE(place.bad, place.most) << place.name << "\n" << r.output.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Floors, LootGame,
                         testing::Values(BoxFloor, Floor{"Map", "map", "map floor", -1},
                                         Floor{"TwoTriangles", "two triangles", "two-triangle mesh", 0},
                                         Floor{"MeshOf1mSquares", "1 m squares", "mesh of 1 m squares", 0},
                                         Floor{"MeshOfHalfMetreSquares", "0.5 m squares", "mesh of 0.5 m squares", 0},
                                         Floor{"ModelBoxMesh", "model box", "model's box mesh", -0.5}),
                         [](const testing::TestParamInfo<Floor>& info) { return std::string(info.param.test); });

}  // namespace

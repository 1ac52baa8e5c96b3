// Lifts moved by SetPosition, through the corvantis executable: bodies riding a static lift up
// and down stay on its top, and a static body put where it already is every frame lets the
// bodies near it sleep, while a real move wakes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct Game {
    ScratchDir dir{"liftgame"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Grid.lua", PhysicsTest::GridLua);
        WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
        WriteFile(dir / "Scripts/App.lua", app);
    }
};

}  // namespace

// Lifts 3 x 3 m moved by SetPosition from 5 s on for 20 s, one game for each kind (LIFT names
// it): a model's box 0.3 thick given Shape:PolyMesh of its surface, a flat mesh of 0.5 m
// squares, and a static box 0.3 thick, each moved a little every frame 5 m up and back down
// (once at 0.5 m/s, twice at 1, four times at 2), 2 m to and fro sideways at 2 m/s, or 90 cm up
// and back at once every 2 s. On each, ten riders (a small box, a plank and a flat box 5 cm
// thick, a coin, a gem turned 45 degrees, a box of 10 cm, a crate, a barrel standing and one
// lying, a coin on the crate), swept and not, either set down at the start and asleep when the
// lift starts, or put on 1 cm above their places in the frame before it starts. A row says
// "kept" when its rider never sank 3 cm below its place on the lift nor left the lift's top;
// otherwise where it went.
const char* const Riders = R"lua(
require("Scripts/Grid.lua")
STEPS = 0
local START, RISE, RUN = 300, 5, 1200
-- name, shape, scale, mass, height of its centre on the lift, turn, the place of the rider it
-- lies on
local kinds = {
    {"small box", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.05, 0.05, 0.05) end, nil, 1, 0.025},
    {"plank", Shape.Box, Vec3(1, 0.05, 0.3), 1, 0.025},
    {"coin", Shape.Cylinder, Vec3(0.15, 0.05, 0.15), 0.1, 0.025},
    {"gem", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1) end, nil, 0.1, 0.05, {0, 45, 0}},
    {"crate", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5) end, nil, 1, 0.25},
    {"barrel standing", Shape.Cylinder, Vec3(0.4, 0.6, 0.4), 1, 0.3},
    {"barrel lying", Shape.Cylinder, Vec3(0.3, 0.5, 0.3), 1, 0.15, {90, 0, 0}},
    {"flat box", Shape.Box, Vec3(0.15, 0.05, 0.15), 1, 0.025},
    {"box 0.1", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1) end, nil, 1, 0.05},
    {"coin on the crate", Shape.Cylinder, Vec3(0.15, 0.05, 0.15), 0.1, 0.525, nil, 5},
}
local liftbox = Model:Box(3, 0.3, 3)
liftbox:Hide()
local lifts = {
    MeshOfABox = {"mesh of a box", function() return Shape:PolyMesh(liftbox:GetSurface(0)) end, 0.15},
    MeshOfHalfMetreSquares = {"mesh of 0.5 m squares", function() return Grid(0.5, 3) end, 0},
    StaticBox = {"static box", function() return Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.3, 3) end, 0.15},
}
local moves = {{name = "0.5 m/s up and down", speed = 0.5}, {name = "1 m/s up and down", speed = 1},
               {name = "2 m/s up and down", speed = 2}, {name = "2 m/s sideways", side = 2}, {name = "90 cm at once", by = 0.9}}
LIFTS, CASES = {}, {}
local function Riders(l)
    for k, kind in ipairs(kinds) do
        local e = Pivot:Create()
        local shape = kind[2](Shape)
        e:SetShape(shape)
        shape:Release()
        if kind[3] then e:SetScale(kind[3]) end
        e:SetMass(kind[4])
        if kind[6] then e:SetRotation(kind[6][1], kind[6][2], kind[6][3]) end
        local at = kind[7] or k
        e:SetPosition(l.x - 1 + (at - 1) % 3, l.y + l.top + kind[5] + 0.01, -1 + math.floor((at - 1) / 3))
        e:SetSweptCollisionMode(l.swept)
        CASES[#CASES + 1] = {e = e, lift = l, rest = kind[5], name = string.format("%s, swept %s, %s, on a %s, %s",
            kind[1], l.swept and "on" or "off", l.asleep and "asleep" or "put on", l.name, l.move.name)}
    end
end
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for _, lift in ipairs({lifts[LIFT]}) do
        for _, move in ipairs(moves) do
            for _, swept in ipairs({true, false}) do
                for _, asleep in ipairs({true, false}) do
                    local l = {e = Pivot:Create(), x = #LIFTS * 10, y = 0, dx = 0, top = lift[3], name = lift[1], move = move, swept = swept, asleep = asleep}
                    local shape = lift[2]()
                    l.e:SetShape(shape)
                    shape:Release()
                    l.e:SetPosition(l.x, 0, 0)
                    LIFTS[#LIFTS + 1] = l
                    if asleep then Riders(l) end
                end
            end
        end
    end
    return true
end

-- Where a lift is (up, sideways) at this step.
local function Place(l)
    local m, t = l.move, (STEPS - START) / 60
    if STEPS < START then return 0, 0 end
    if m.by then return math.floor(t / 2) % 2 == 1 and m.by or 0, 0 end
    if m.side then
        local s = t * m.side % 4
        return 0, s < 2 and s or 4 - s
    end
    local s = t * m.speed % (2 * RISE)
    return s < RISE and s or 2 * RISE - s, 0
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS >= START - 1 and not PUTON then
        PUTON = true
        for _, l in ipairs(LIFTS) do if not l.asleep then Riders(l) end end
    end
    if STEPS >= START and not STARTED then
        STARTED = true
        for _, c in ipairs(CASES) do
            if c.lift.asleep and (c.e:GetVelocity(true):Length() > 0 or c.e:GetOmega(true):Length() > 0) then c.lost = "awake at the start" end
        end
    end
    for _, c in ipairs(CASES) do
        local p = c.e:GetPosition(true)
        local above = p.y - c.lift.y - c.lift.top
        local over = math.abs(p.x - c.lift.x - c.lift.dx) < 1.5 and math.abs(p.z) < 1.5
        if c.lost then
        elseif not over then c.lost = string.format("off its top at step %d, %.2f above it", STEPS, above)
        elseif above < c.rest - 0.03 then c.lost = string.format("sunk to %.3f at step %d", above, STEPS) end
    end
    for _, l in ipairs(LIFTS) do
        local y, dx = Place(l)
        if y ~= l.y or dx ~= l.dx then
            l.y, l.dx = y, dx
            l.e:SetPosition(l.x + dx, y, 0)
        end
    end
    if STEPS < START + RUN then return true end
    for _, c in ipairs(CASES) do print(c.name .. ": " .. (c.lost or "kept")) end
    return false
end
)lua";

class LiftRiders : public testing::TestWithParam<const char*> {};

TEST_P(LiftRiders, StayOnALiftMovedBySetPositionUpDownAndSideways) {
    Game game(std::string("LIFT = \"") + GetParam() + "\"\n" + Riders);
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(", on a ") == std::string::npos) continue;
        ++rows;
        EXPECT_EQ(line.substr(line.find(": ") + 2), "kept") << line;
    }
    // 5 moves, swept and not, asleep and put on, 10 riders.
    EXPECT_EQ(rows, 5 * 2 * 2 * 10) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Lifts, LiftRiders, testing::Values("MeshOfABox", "MeshOfHalfMetreSquares", "StaticBox"));

// Posts 1 x 0.5 x 1 m on a static box floor, a static box and a model's box given
// Shape:PolyMesh, put by SetPosition where they already are every frame, with bodies resting on
// them (a crate, a coin, a barrel lying) and against them (a box on the floor touching a side):
// all asleep after 15 s, none moved by more than 0.5 mm from 5 s on. Moved up 1 cm, a post
// wakes each of them.
TEST(LiftGame, AStaticBodyPutWhereItIsLetsBodiesSleepAndARealMoveWakesThem) {
    Game game(R"lua(
STEPS = 0
local post = Model:Box(1, 0.5, 1)
post:Hide()
CASES, POSTS = {}, {}
local function Body(name, p, shape, scale, mass, x, y, z, turn)
    local e = Pivot:Create()
    e:SetShape(shape)
    shape:Release()
    if scale then e:SetScale(scale) end
    e:SetMass(mass)
    if turn then e:SetRotation(turn[1], turn[2], turn[3]) end
    e:SetPosition(p.x + x, y, z)
    CASES[#CASES + 1] = {e = e, name = name .. " by a post of " .. p.name}
end
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 10))
    floor:SetPosition(0, -0.5, 0)
    for i, kind in ipairs({{"a static box", function() return Shape:Box(0, 0, 0, 0, 0, 0, 1, 0.5, 1) end},
                           {"a mesh", function() return Shape:PolyMesh(post:GetSurface(0)) end}}) do
        local p = {e = Pivot:Create(), x = i * 5, name = kind[1]}
        p.e:SetShape(kind[2]())
        p.e:SetPosition(p.x, 0.25, 0)
        POSTS[#POSTS + 1] = p
        Body("crate on top", p, Shape:Box(0, 0, 0, 0, 0, 0, 0.3, 0.3, 0.3), nil, 1, -0.2, 0.65, 0)
        Body("coin on top", p, Shape:Cylinder(), Vec3(0.15, 0.05, 0.15), 0.1, 0.25, 0.525, 0.25)
        Body("barrel lying on top", p, Shape:Cylinder(), Vec3(0.2, 0.4, 0.2), 1, 0.2, 0.6, -0.25, {90, 0, 0})
        Body("box against its side", p, Shape:Box(0, 0, 0, 0, 0, 0, 0.2, 0.2, 0.2), nil, 1, 0.6, 0.1, 0)
    end
    return true
end
local function Awake(c) return c.e:GetVelocity(true):Length() > 0 or c.e:GetOmega(true):Length() > 0 end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS >= 300 and not NOTED then
        NOTED = true
        for _, c in ipairs(CASES) do c.at = c.e:GetPosition(true) end
    end
    if STEPS >= 900 and not RESTED then
        RESTED = true
        for _, c in ipairs(CASES) do
            print(string.format("%s after 15 s: %s, moved %.4f", c.name, Awake(c) and "awake" or "asleep", (c.e:GetPosition(true) - c.at):Length()))
        end
    end
    if MOVED and STEPS > MOVED then
        for _, c in ipairs(CASES) do print(string.format("%s after a move: %s", c.name, Awake(c) and "awake" or "asleep")) end
        return false
    end
    local y = 0.25
    if RESTED then
        y = 0.26
        MOVED = MOVED or STEPS
    end
    for _, p in ipairs(POSTS) do p.e:SetPosition(p.x, y, 0) end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rested = 0, moved = 0;
    for (const std::string& line : r.Lines()) {
        double by = 0;
        if (line.find(" after 15 s: ") != std::string::npos) {
            ++rested;
            EXPECT_NE(line.find(": asleep, moved"), std::string::npos) << line;
            ASSERT_EQ(std::sscanf(line.c_str() + line.find(", moved ") + 8, "%lf", &by), 1) << line;
            EXPECT_LT(by, 0.0005) << line;
        } else if (line.find(" after a move: ") != std::string::npos) {
            ++moved;
            EXPECT_NE(line.find(": awake"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(rested, 8) << r.output;
    EXPECT_EQ(moved, 8) << r.output;
}

// A lift creeping up 9 micrometres a frame (a slow lift at a high frame rate), a static box and
// a model's box given Shape:PolyMesh, with a crate, a coin and a 10 cm box asleep on its top:
// each move is below what counts as a move on its own, yet after 600 frames (5.4 mm) each
// rider is still on its top, not inside it.
TEST(LiftGame, ALiftCreepingMicrometresAFrameCarriesWhatRestsOnIt) {
    Game game(R"lua(
STEPS, FRAMES = 0, 0
local post = Model:Box(3, 0.3, 3)
post:Hide()
LIFTS = {}
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    for i, kind in ipairs({{"a static box", function() return Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.3, 3) end},
                           {"a mesh", function() return Shape:PolyMesh(post:GetSurface(0)) end}}) do
        local l = {e = Pivot:Create(), x = i * 8, y = 0, name = kind[1], riders = {}}
        l.e:SetShape(kind[2]())
        l.e:SetPosition(l.x, 0, 0)
        for k, r in ipairs({{"crate", Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5), 0.25},
                            {"coin", Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.2, 0.02, 0.2), 0.01},
                            {"box 0.1", Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1), 0.05}}) do
            local e = Pivot:Create()
            e:SetShape(r[2])
            r[2]:Release()
            e:SetMass(1)
            e:SetPosition(l.x - 1 + k * 0.7, 0.15 + r[3] + 0.005, 0)
            l.riders[k] = {e = e, name = r[1], rest = r[3]}
        end
        LIFTS[i] = l
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 300 then return true end
    FRAMES = FRAMES + 1
    for _, l in ipairs(LIFTS) do
        l.y = l.y + 9e-6
        l.e:SetPosition(l.x, l.y, 0)
    end
    if FRAMES < 600 then return true end
    for _, l in ipairs(LIFTS) do
        for _, r in ipairs(l.riders) do
            print(string.format("%s on %s, %.4f up: %.4f above its rest", r.name, l.name, l.y, r.e:GetPosition(true).y - l.y - 0.15 - r.rest))
        end
    end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(" above its rest") == std::string::npos) continue;
        ++rows;
        double lift = 0, above = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find(", ") + 2, "%lf up: %lf", &lift, &above), 2) << line;
        EXPECT_GT(lift, 0.0053) << line;
        EXPECT_GT(above, -0.002) << line;
    }
    EXPECT_EQ(rows, 6) << r.output;
}

// Static bodies moved by SetPosition into another static body, bodies caught between: pushers
// (static boxes 1 m thick, 3 m high, 6 m wide) moved sideways until their middle is that of a
// static wall 1 m thick, walls of bodies one deep standing against it (boxes of 0.25 m, 500 at
// 5 m/s, also moved only every 3 steps, 25 cm a time, 240 at 1 m/s; boxes of 0.5 m; balls;
// barrels lying); a door 3 m long turned shut in 1 s onto two rows of crates along the wall it
// shuts against, ending 10 cm into it; lifts coming down onto the floor over crates and coins.
// What is caught is pushed along or let past the moved body, never driven into the other static
// body: a row counts the bodies whose middle ends inside or beyond the wall, or below the floor's top.
TEST(LiftGame, AStaticBodyMovedOntoAnotherDrivesNoBodyIntoIt) {
    Game game(R"lua(
STEPS = 0
local function Body(shape, x, y, z, turn)
    local e = Pivot:Create()
    e:SetShape(shape)
    e:SetMass(1)
    if turn then e:SetRotation(turn[1], turn[2], turn[3]) end
    e:SetPosition(x, y, z)
    return e
end
local function Static(x, y, z, w, h, d)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(s)
    s:Release()
    e:SetPosition(x, y, z)
    return e
end
ROWS = {}
-- A pusher moved along -x at SPEED (every EVERY frames) until its middle is the wall's (x = -20).
local function Pusher(name, z, speed, every, shape, size, columns, layers, turn)
    local r = {name = name, bodies = {}, kind = "push", z = z, speed = speed, every = every}
    Static(-20, 5, z, 1, 10, 10)
    r.from = -19.5 + 0.02 + size + 1.5
    r.pusher = Static(r.from, 1.5, z, 1, 3, 6)
    for y = 1, layers do
        for k = 1, columns do
            r.bodies[#r.bodies + 1] = Body(shape, -19.5 + 0.01 + size / 2, size / 2 + (y - 1) * (size + 0.001),
                                           z - columns * size / 2 + (k - 0.5) * (size + 0.001), turn)
        end
    end
    r.inside = function(p) return p.x < -19.5 and p.z > z - 5 and p.z < z + 5 end
    ROWS[#ROWS + 1] = r
end
-- A door 3 m long, 2.5 m high, 0.2 m thick, its hinge at x = 0, turned from along +z to 2
-- degrees past along +x, the face of the wall it shuts against at z.
local function Door(name, z, shape, size, count)
    local r = {name = name, bodies = {}, kind = "door", z = z}
    Static(1.5, 1.5, z - 0.5, 3.4, 3, 1)
    r.door = Static(0, 1.25, z + 1.5, 0.2, 2.5, 3)
    for k = 1, count do
        local x = 0.3 + (k - 0.5) * 2.6 / count
        r.bodies[#r.bodies + 1] = Body(shape, x, size / 2, z + 0.01 + size / 2)
        r.bodies[#r.bodies + 1] = Body(shape, x, size * 1.5 + 0.001, z + 0.01 + size / 2)
    end
    r.inside = function(p) return p.z < z and p.x > -0.2 and p.x < 3.2 end
    ROWS[#ROWS + 1] = r
end
-- A lift 3 x 0.3 x 3 coming down at SPEED until it stands on the floor, N x N bodies under it.
local function Lift(name, z, speed, shape, size, n)
    local r = {name = name, bodies = {}, kind = "lift", z = z, speed = speed}
    r.lift = Static(0, 2, z, 3, 0.3, 3)
    for i = 1, n do
        for k = 1, n do
            r.bodies[#r.bodies + 1] = Body(shape, -1.2 + (i - 0.5) * 2.4 / n, size / 2, z - 1.2 + (k - 0.5) * 2.4 / n)
        end
    end
    r.inside = function(p) return p.y < 0 end
    ROWS[#ROWS + 1] = r
end
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    Static(0, -0.5, 110, 100, 1, 280)
    local box25 = Shape:Box(0, 0, 0, 0, 0, 0, 0.25, 0.25, 0.25)
    local box50 = Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5)
    local ball = Shape:Sphere(0, 0, 0, 0, 0, 0, 0.25, 0.25, 0.25)
    local barrel = Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.3, 0.4, 0.3)
    local crate = Shape:Box(0, 0, 0, 0, 0, 0, 0.4, 0.4, 0.4)
    local coin = Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.1, 0.02, 0.1)
    Pusher("500 boxes of 0.25 m, a pusher at 5 m/s", 0, 5, 1, box25, 0.25, 20, 25)
    Pusher("500 boxes of 0.25 m, a pusher at 5 m/s moved 25 cm a time", 20, 5, 6, box25, 0.25, 20, 25)
    Pusher("240 boxes of 0.25 m, a pusher at 1 m/s", 40, 1, 1, box25, 0.25, 20, 12)
    Pusher("60 boxes of 0.5 m, a pusher at 5 m/s", 60, 5, 1, box50, 0.5, 10, 6)
    Pusher("240 balls of 0.25 m, a pusher at 5 m/s", 80, 5, 1, ball, 0.25, 20, 12)
    Pusher("40 barrels lying, a pusher at 2 m/s", 100, 2, 1, barrel, 0.4, 10, 4, {90, 0, 0})
    Door("16 crates of 0.4 m, a door shut in 1 s", 120, crate, 0.4, 8)
    Lift("16 crates of 0.4 m, a lift coming down at 2 m/s", 140, 2, crate, 0.4, 4)
    Lift("36 coins, a lift coming down at 1 m/s", 160, 1, coin, 0.02, 6)
    for _, s in ipairs({box25, box50, ball, barrel, crate, coin}) do s:Release() end
    return true
end
local START, frames = 120, 0
function App:Loop()
    Time:Step(60)
    self.world:Update()
    frames = frames + 1
    local t = (STEPS - START) / 60
    if t > 0 then
        for _, r in ipairs(ROWS) do
            if r.kind == "push" then
                if frames % r.every == 0 then r.pusher:SetPosition(math.max(r.from - t * r.speed, -20), 1.5, r.z) end
            elseif r.kind == "door" then
                local a = math.rad(math.min(t, 1) * 92)
                r.door:SetRotation(0, math.deg(a), 0)
                r.door:SetPosition(1.5 * math.sin(a), 1.25, r.z + 1.5 * math.cos(a))
            else
                r.lift:SetPosition(0, math.max(2 - t * r.speed, 0.15), r.z)
            end
        end
    end
    if t < 6 then return true end
    for _, r in ipairs(ROWS) do
        local n = 0
        for _, e in ipairs(r.bodies) do
            if r.inside(e:GetPosition(true)) then n = n + 1 end
        end
        print(string.format("%s: %d inside", r.name, n))
    end
    return false
end
)lua");
    // The most a row may count. Counted, row by row: b3bbfd3 21, 23, 55, 0, 3, 3, 0, 0, 19;
    // b184a5f 19, 25, 62, 0, 3, 3, 2, 12, 19; 19360e9 (a moved static body carrying what it
    // passed into the wall) 326, 304, 94, 46, 143, 38, 4, 16, 22; a rider's end looked at only
    // 0, 0, 6, 0, 0, 0, 0, 0, 0; its way looked at too (4d7e8f6) 0, 0, 1, 0, 0, 0, 0, 1, 0; a
    // crate a lift coming down presses onto the floor put on its top at once, now 0, 0, 3, 0,
    // 0, 0, 0, 0, 0 (the 1 m/s pusher's row moves by a few with any change in the world; the
    // crates under the lift coming down are held at 0, where 4d7e8f6 counted 1).
    const std::pair<const char*, int> most[] = {
        {"500 boxes of 0.25 m, a pusher at 5 m/s", 1}, {"500 boxes of 0.25 m, a pusher at 5 m/s moved 25 cm a time", 1},
        {"240 boxes of 0.25 m, a pusher at 1 m/s", 4}, {"60 boxes of 0.5 m, a pusher at 5 m/s", 1},
        {"240 balls of 0.25 m, a pusher at 5 m/s", 1}, {"40 barrels lying, a pusher at 2 m/s", 1},
        {"16 crates of 0.4 m, a door shut in 1 s", 1}, {"16 crates of 0.4 m, a lift coming down at 2 m/s", 0},
        {"36 coins, a lift coming down at 1 m/s", 1},
    };
    RunResult r = RunEngine(game.dir.Path(), {}, 300);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        for (const auto& [name, count] : most) {
            const std::string head = std::string(name) + ": ";
            if (line.compare(0, head.size(), head) != 0 || line.find(" inside") == std::string::npos) continue;
            ++rows;
            int inside = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d", &inside), 1) << line;
            EXPECT_LE(inside, count) << line;
        }
    }
    EXPECT_EQ(rows, 9) << r.output;
}

// Lifts 3 x 0.3 x 3 rising by SetPosition from under a static ceiling (the floor of a closed
// room above, 8 x 8, 2 cm or 0.5 m thick) until their top is well above it, each with three
// riders of one kind (a crate of 0.4 m and one of 1 m, a ball, a barrel, a hull rock, a coin
// 2 mm thick, a stack of three crates), slow and fast. The lift squeezes its riders against the
// ceiling: none may end in the room. Then lifts (boxes 0.3 m and 2 cm thick, a closed mesh)
// rising into a 2 cm ceiling and coming back down onto what they let through: none may end in
// the room, inside the lift or under the floor's top, nor a crate of a stack inside another.
TEST(LiftGame, ALiftRisingIntoACeilingCarriesNoBodyThroughIt) {
    Game game(R"lua(
local function Static(x, y, z, w, h, d)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(s)
    s:Release()
    e:SetPosition(x, y, z)
    return e
end
local function Rock(s)
    local m = Model:Sphere(8)
    m:Hide()
    local g = m:GetSurface(0)
    for v = 0, g:CountVertices() - 1 do
        local p = g:GetVertexPosition(v)
        g:SetVertexPosition(v, p.x * s, p.y * s, p.z * s)
    end
    return Shape:ConvexHull(g)
end
-- name, shape, height of its centre above its base
local kinds = {
    {"crate 0.4", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.4, 0.4, 0.4) end, 0.2},
    {"ball 0.3", function() return Shape:Sphere(0, 0, 0, 0, 0, 0, 0.3, 0.3, 0.3) end, 0.15},
    {"barrel", function() return Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.3, 0.4, 0.3) end, 0.2},
    {"rock 0.4", function() return Rock(0.4) end, 0.2},
    {"coin 2 mm", function() return Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.025, 0.002, 0.025) end, 0.001},
    {"crate 1.0", function() return Shape:Box(0, 0, 0, 0, 0, 0, 1, 1, 1) end, 0.5},
    {"stack of 3 crates 0.4", function() return Shape:Box(0, 0, 0, 0, 0, 0, 0.4, 0.4, 0.4) end, 0.2, true},
}
-- Lifts coming back down, onto what they let through: a box 0.3 or 2 cm thick, or a closed
-- mesh (a model's box) 0.3 thick.
local liftbox = Model:Box(3, 0.3, 3)
liftbox:Hide()
local lifts = {
    {"box 0.3", 0.3, function() return Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.3, 3) end},
    {"box 0.02", 0.02, function() return Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.02, 3) end},
    {"mesh 0.3", 0.3, function() return Shape:PolyMesh(liftbox:GetSurface(0)) end},
}
-- (a 2 mm coin unswept, and swept as loot that small is: unswept, a mesh holds it only within
-- the unswept limit)
local backs = {
    {"crate 0.4", kinds[1][2], 0.2}, {"ball 0.3", kinds[2][2], 0.15}, {"rock 0.4", kinds[4][2], 0.2},
    {"coin 2 mm", kinds[5][2], 0.001}, {"coin 2 mm swept", kinds[5][2], 0.001, false, true},
    {"coin 5 cm", function() return Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.15, 0.05, 0.15) end, 0.025},
    kinds[7],
}
ROWS = {}
local function Row(name, z, speed, thick, lift, half, shape, up, stack, swept, back)
    local r = {name = name, z = z, speed = speed, top = 2 + thick, bodies = {}, half = half, back = back,
               stack = stack}
    Static(0, -0.5, z, 20, 1, 20)
    Static(0, 2 + thick / 2, z, 8, thick, 8)
    Static(0, 5 + thick, z, 8, 0.2, 8)
    Static(-4, 3.5 + thick, z, 0.2, 3, 8)
    Static(4, 3.5 + thick, z, 0.2, 3, 8)
    Static(0, 3.5 + thick, z - 4, 8, 3, 0.2)
    Static(0, 3.5 + thick, z + 4, 8, 3, 0.2)
    r.lift = Pivot:Create()
    r.lift:SetShape(lift)
    lift:Release()
    r.lift:SetPosition(0, half, z)
    for i = -1, 1 do
        local e = Pivot:Create()
        e:SetShape(shape)
        e:SetMass(1)
        if swept then e:SetSweptCollisionMode(true) end
        if stack then
            e:SetPosition(0, 2 * half + up + 0.005 + (i + 1) * (2 * up + 0.001), z)
        else
            e:SetPosition(i * 0.9, 2 * half + up + 0.005, z)
        end
        r.bodies[#r.bodies + 1] = e
    end
    shape:Release()
    ROWS[#ROWS + 1] = r
end
function App:Start()
    self.world = World:Create()
    local z = -820
    for _, k in ipairs(kinds) do
        for _, thick in ipairs({0.02, 0.5}) do
            for _, speed in ipairs({0.5, 5}) do
                Row(string.format("%s at %.1f m/s, a ceiling %.2f m thick", k[1], speed, thick), z, speed, thick,
                    Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.3, 3), 0.15, k[2](), k[3], k[4])
                z = z + 20
            end
        end
    end
    for _, k in ipairs(backs) do
        for _, l in ipairs(lifts) do
            for _, speed in ipairs({0.5, 2, 5}) do
                Row(string.format("%s at %.1f m/s on a %s lift, up and back down", k[1], speed, l[1]), z, speed, 0.02,
                    l[3](), l[2] / 2, k[2](), k[3], k[4], k[5], true)
                z = z + 20
            end
        end
    end
    return true
end
local frames = 0
function App:Loop()
    Time:Step(60)
    self.world:Update()
    frames = frames + 1
    local t = (frames - 60) / 60
    if t > 0 then
        for _, r in ipairs(ROWS) do
            local up = (3.5 - r.half) / r.speed
            if r.back and t > up + 1 then
                r.lift:SetPosition(0, math.max(3.5 - (t - up - 1) * r.speed, r.half), r.z)
            else
                r.lift:SetPosition(0, math.min(r.half + t * r.speed, 3.5), r.z)
            end
        end
    end
    if t < 17 then return true end
    for _, r in ipairs(ROWS) do
        local n, lift = 0, r.lift:GetPosition(true)
        for i, e in ipairs(r.bodies) do
            local p = e:GetPosition(true)
            if p.y > r.top and math.abs(p.x) < 4 and math.abs(p.z - r.z) < 4 then n = n + 1 end
            if r.back and (p.y < 0 or (math.abs(p.x) < 1.5 and math.abs(p.z - r.z) < 1.5 and math.abs(p.y - lift.y) < r.half)) then
                n = n + 1
            end
            -- A crate of a stack inside another (their middles nearer than 0.38 m).
            for j = i + 1, r.stack and #r.bodies or 0 do
                local q = r.bodies[j]:GetPosition(true)
                if (p - q):Length() < 0.38 then n = n + 1 end
            end
        end
        print(string.format("%s: %d in the room", r.name, n))
    end
    return false
end
)lua");
    // The most a row may count (of 3). Counted, the first 24 rows together: b3bbfd3 3,
    // b184a5f 20, 19360e9 64 of 72; since 4d7e8f6 0. The stacks rising and the rows coming
    // back down (a let-through rider left inside or under the lift, or in the room; a crate
    // of a stack inside another): b3bbfd3 15 and 112, b184a5f 17 and 110, 19360e9 34 and 70,
    // 4d7e8f6 3 and 22 (what a lift comes down onto on the floor left inside it or pressed
    // into the floor: coins at every speed on a 2 cm box lift, crates, balls and rocks on a
    // mesh lift; stacks of crates at 0.5 m/s on a box lift and 5 m/s on a mesh lift), now 0
    // and 9: unswept 2 mm coins on the mesh lift go through its top at rest as on any model's
    // box mesh (the unswept limit; swept, they stay).
    const std::pair<const char*, int> most[] = {
        {"crate 0.4 at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"crate 0.4 at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"crate 0.4 at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"crate 0.4 at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"ball 0.3 at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"ball 0.3 at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"ball 0.3 at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"ball 0.3 at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"barrel at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"barrel at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"barrel at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"barrel at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"rock 0.4 at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"rock 0.4 at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"rock 0.4 at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"rock 0.4 at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"coin 2 mm at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"coin 2 mm at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"coin 2 mm at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"coin 2 mm at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"crate 1.0 at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"crate 1.0 at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"crate 1.0 at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"crate 1.0 at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"stack of 3 crates 0.4 at 0.5 m/s, a ceiling 0.02 m thick", 0},
        {"stack of 3 crates 0.4 at 5.0 m/s, a ceiling 0.02 m thick", 0},
        {"stack of 3 crates 0.4 at 0.5 m/s, a ceiling 0.50 m thick", 0},
        {"stack of 3 crates 0.4 at 5.0 m/s, a ceiling 0.50 m thick", 0},
        {"crate 0.4 at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"crate 0.4 at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"crate 0.4 at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"crate 0.4 at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"crate 0.4 at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"crate 0.4 at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"crate 0.4 at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"crate 0.4 at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"crate 0.4 at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"ball 0.3 at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"ball 0.3 at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"ball 0.3 at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"ball 0.3 at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"ball 0.3 at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"ball 0.3 at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"ball 0.3 at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"ball 0.3 at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"ball 0.3 at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"rock 0.4 at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"rock 0.4 at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"rock 0.4 at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"rock 0.4 at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"rock 0.4 at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"rock 0.4 at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"rock 0.4 at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"rock 0.4 at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"rock 0.4 at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 2 mm at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm at 0.5 m/s on a mesh 0.3 lift, up and back down", 3},
        {"coin 2 mm at 2.0 m/s on a mesh 0.3 lift, up and back down", 3},
        {"coin 2 mm at 5.0 m/s on a mesh 0.3 lift, up and back down", 3},
        {"coin 2 mm swept at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm swept at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm swept at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 2 mm swept at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm swept at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm swept at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 2 mm swept at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 2 mm swept at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 2 mm swept at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 5 cm at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 5 cm at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 5 cm at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"coin 5 cm at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 5 cm at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 5 cm at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"coin 5 cm at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 5 cm at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"coin 5 cm at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 0.5 m/s on a box 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 2.0 m/s on a box 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 5.0 m/s on a box 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 0.5 m/s on a box 0.02 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 2.0 m/s on a box 0.02 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 5.0 m/s on a box 0.02 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 0.5 m/s on a mesh 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 2.0 m/s on a mesh 0.3 lift, up and back down", 0},
        {"stack of 3 crates 0.4 at 5.0 m/s on a mesh 0.3 lift, up and back down", 0},
    };
    RunResult r = RunEngine(game.dir.Path(), {}, 300);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        for (const auto& [name, count] : most) {
            const std::string head = std::string(name) + ": ";
            if (line.compare(0, head.size(), head) != 0 || line.find(" in the room") == std::string::npos) continue;
            ++rows;
            int inside = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d", &inside), 1) << line;
            EXPECT_LE(inside, count) << line;
        }
    }
    EXPECT_EQ(rows, 91) << r.output;
}

// Pushers moved by SetPosition at 2 and 5 m/s push heaps of boxes, balls and lying barrels into a
// static wall 2,200 m long standing on a static floor 2,200 m square, at 0, 100, 500 and 950 m
// from the wall's middle. Bullet's contact test between a box that large and a small body
// reports a wrong depth, or no contact at all, now and then wherever the body is (a crate
// 0.42 m inside such a floor tested as not touching it): the pusher then moved riders into the
// wall and the floor. None may end inside either, as against a wall of 200 m.
TEST(LiftGame, APusherDrivesNoBodyIntoAWallOrAFloorTwoKilometresLong) {
    struct Heap {
        const char* name;
        const char* shape;
        double size, speed;
        int columns, layers;
    };
    const Heap heaps[] = {
        {"60 boxes of 0.5 m", "Shape:Box(0, 0, 0, 0, 0, 0, 0.5, 0.5, 0.5)", 0.5, 5, 10, 6},
        {"240 boxes of 0.25 m", "Shape:Box(0, 0, 0, 0, 0, 0, 0.25, 0.25, 0.25)", 0.25, 5, 20, 12},
        {"128 balls of 0.3 m", "Shape:Sphere(0, 0, 0, 0, 0, 0, 0.3, 0.3, 0.3)", 0.3, 5, 16, 8},
        {"40 barrels lying", "Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.3, 0.4, 0.3)", 0.4, 2, 10, 4},
    };
    std::string rows = "ROWS = {\n";
    std::vector<std::string> names;
    for (int d : {0, 100, 500, 950})
        for (const Heap& h : heaps) {
            names.push_back(std::string(h.name) + " at " + std::to_string(d) + " m");
            char row[320];
            std::snprintf(
                row, sizeof row,
                "    {name = \"%s\", z = %d, shape = %s, size = %g, speed = %g, columns = %d, layers = %d},\n",
                names.back().c_str(), d + 10 * int(&h - heaps), h.shape, h.size, h.speed, h.columns, h.layers);
            rows += row;
        }
    Game game(rows + R"lua(}
STEPS = 0
local function Static(x, y, z, w, h, d)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(s)
    s:Release()
    e:SetPosition(x, y, z)
    return e
end
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    Static(0, -0.5, 0, 2200, 1, 2200)
    Static(-20, 5, 0, 1, 10, 2200)
    for _, r in ipairs(ROWS) do
        r.from = -19.5 + 0.02 + r.size + 1.5
        r.pusher = Static(r.from, 1.5, r.z, 1, 3, 6)
        r.bodies = {}
        for y = 1, r.layers do
            for k = 1, r.columns do
                local e = Pivot:Create()
                e:SetShape(r.shape)
                e:SetMass(1)
                if r.size == 0.4 then e:SetRotation(90, 0, 0) end
                e:SetPosition(-19.5 + 0.01 + r.size / 2, r.size / 2 + (y - 1) * (r.size + 0.001),
                    r.z - r.columns * r.size / 2 + (k - 0.5) * (r.size + 0.001))
                r.bodies[#r.bodies + 1] = e
            end
        end
    end
    return true
end
local START = 120
function App:Loop()
    Time:Step(60)
    self.world:Update()
    local t = (STEPS - START) / 60
    if t > 0 then
        for _, r in ipairs(ROWS) do r.pusher:SetPosition(math.max(r.from - t * r.speed, -20), 1.5, r.z) end
    end
    if t < 6 then return true end
    for _, r in ipairs(ROWS) do
        local n = 0
        for _, e in ipairs(r.bodies) do
            local p = e:GetPosition(true)
            if p.x < -19.5 or p.y < 0 then n = n + 1 end
        end
        print(string.format("%s: %d inside", r.name, n))
    end
    return false
end
)lua");
    // 4d7e8f6: 3 boxes of 0.25 m inside at 0 m, balls 3, 1 and 3 at 0, 100 and 500 m (the same
    // heaps against a wall of 200 m: none).
    RunResult r = RunEngine(game.dir.Path(), {}, 300);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    size_t seen = 0;
    for (const std::string& line : r.Lines())
        for (const std::string& name : names) {
            const std::string head = name + ": ";
            if (line.compare(0, head.size(), head) != 0) continue;
            ++seen;
            int inside = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d inside", &inside), 1) << line;
            EXPECT_EQ(inside, 0) << line;
        }
    EXPECT_EQ(seen, names.size()) << r.output;
}

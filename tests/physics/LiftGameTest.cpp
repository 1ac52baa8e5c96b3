// Lifts moved by SetPosition, through the corvantis executable: bodies riding a static lift up
// and down stay on its top, and a static body put where it already is every frame lets the
// bodies near it sleep, while a real move wakes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

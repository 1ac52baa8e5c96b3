// Characters on what moves under them and in front of them, as a game sees it through the
// corvantis executable: a character standing on a lift (a body with a mass driven by
// SetVelocity, on a slider joint or free) moving up, down or sideways, and a character
// walking at ledges made as a static box and as a polygon mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

constexpr const char* StepsLua =
    "function Script:Start() self.steps = 0 end\n"
    "function Script:UpdatePhysics() self.steps = self.steps + 1 end\n";

// The lifts of the riding and stopping games: Box makes a static box; Lift(make, dir, x, y, z)
// a lift 3 x 0.5 x 3 of mass 10, its gravity off, free or on a slider joint along its way (up,
// down or sideways) with a run of TRAVEL, and gives back its row.
constexpr const char* LiftsLua = R"(
local TRAVEL = 3
local ways = {up = Vec3(0, 1, 0), down = Vec3(0, -1, 0), side = Vec3(0, 0, 1)}

local function Box(x, y, z, w, h, d)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, y, z)
    return e
end

local function Lift(make, dir, x, y, z)
    local lift = Box(x, y, z, 3, 0.5, 3)
    lift:SetMass(10)
    lift:SetGravityMode(false)
    local row = {make = make, dir = dir, lift = lift, from = Vec3(x, y, z), way = ways[dir]}
    if make == "slider" then
        row.rail = Pivot:Create()
        row.rail:SetPosition(x, y, z)
        local lo, hi = 0, TRAVEL
        if dir == "down" then lo, hi = -TRAVEL, 0 end
        local axis = dir == "side" and Vec3(0, 0, 1) or Vec3(0, 1, 0)
        row.joint = Joint:Slider(x, y, z, axis.x, axis.y, axis.z, lift, row.rail, lo, hi)
    end
    return row
end
)";

// Each row: a lift 3 x 0.5 x 3 of mass 10, its gravity off, set moving 3 m at a speed by
// SetVelocity every frame from step 60, then held still; a character stands on it from the
// start, and once every lift stands it walks off onto a landing built beside where its lift
// stopped, at the height of the lift's top. A lift on a slider runs along its axis; a free one
// only as its velocity says. Checked: while the lift moves and for a second after, the feet
// stay within 3 cm of its top (a body is shown as it was a step earlier than the character on
// it: the lift's shown top may trail by what it moves in a step) and the character keeps its
// place on it within 3 cm; a second after the lift stops the character stands within 3 cm of
// where it stood on its top; it then walks off onto the landing. On main the top rose over the
// feet from 1.5 m/s up and left the character below from 2 m/s; riding down at 5 m/s it fell
// behind by 0.6 m.
TEST(CharacterOnLiftsGame, ACharacterRidesALiftUpDownAndSidewaysAndStepsOffWhereItStops) {
    ScratchDir dir{"charlifts"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", StepsLua);
    WriteFile(dir / "Scripts/App.lua", std::string(LiftsLua) + R"(
local START, WALK = 60, 480

function App:Start()
    self.world = World:Create()
    self.counter = Pivot:Create()
    self.counter:SetScript("Scripts/Steps.lua")
    Box(60, -0.5, 60, 200, 1, 200)
    self.rows = {}
    for _, make in ipairs({"slider", "free"}) do
        for _, dir in ipairs({"up", "down", "side"}) do
            for _, v in ipairs({0.5, 1, 1.5, 2, 3, 5}) do
                local i = #self.rows
                local x, z = (i % 9) * 14, math.floor(i / 9) * 14
                local y = dir == "down" and 3.26 or 0.26
                local row = Lift(make, dir, x, y, z)
                row.v = v
                local to = row.from + row.way * TRAVEL
                row.landing = to.y + 0.25
                row.edge = to.x + 1.55
                Box(row.edge + 2, row.landing / 2, to.z, 4, row.landing, 3)
                local c = Pivot:Create()
                c:SetMass(1)
                c:SetPhysicsMode(Entity.CharacterPhysics)
                c:SetPosition(x, y + 0.25, z)
                row.who = c
                row.stop = START + math.ceil(TRAVEL / v * 60)
                row.ride, row.drift = 0, 0
                self.rows[#self.rows + 1] = row
            end
        end
    end
    return true
end

function App:Loop()
    Time:Step(60)
    local s = self.counter.script.steps
    for _, r in ipairs(self.rows) do
        r.lift:SetVelocity(s >= START and s < r.stop and r.way * r.v or Vec3(0, 0, 0))
        if s >= WALK then r.who:SetInput(90, s < WALK + 180 and 1.5 or 0) end
    end
    self.world:Update()
    s = self.counter.script.steps
    for _, r in ipairs(self.rows) do
        local p, l = r.who:GetPosition(true), r.lift:GetPosition(true)
        if s > START and s <= r.stop + 60 then
            local trail = s <= r.stop + 3 and r.v / 60 or 0
            r.ride = math.max(r.ride, math.abs(p.y - l.y - 0.25) - (r.dir ~= "side" and trail or 0))
            local off = math.sqrt((p.x - l.x) ^ 2 + (p.z - l.z) ^ 2) - (r.dir == "side" and trail or 0)
            r.drift = math.max(r.drift, off)
        end
        if s == WALK - 1 then
            r.stands = math.abs(p.y - l.y - 0.25) < 0.03 and math.sqrt((p.x - l.x) ^ 2 + (p.z - l.z) ^ 2) < 0.03
        end
    end
    if s < WALK + 240 then return true end
    for _, r in ipairs(self.rows) do
        local p = r.who:GetPosition(true)
        local off = math.abs(p.y - r.landing) < 0.03 and p.x > r.edge + 0.4
        print(string.format("%s %s %.1f: feet %.3f from its top, %.3f from its middle", r.make, r.dir, r.v, r.ride, r.drift))
        print(string.format("%s %s %.1f: rides %s, stands in its place %s, steps off %s", r.make, r.dir, r.v,
            tostring(r.ride < 0.03 and r.drift < 0.03), tostring(r.stands), tostring(off)))
    end
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* make : {"slider", "free"})
        for (const char* way : {"up", "down", "side"})
            for (const char* speed : {"0.5", "1.0", "1.5", "2.0", "3.0", "5.0"}) {
                std::string row = std::string(make) + " " + way + " " + speed;
                EXPECT_TRUE(r.HasLine(row + ": rides true, stands in its place true, steps off true")) << row;
            }
    if (HasFailure()) ADD_FAILURE() << r.output;
}

// Each row: a character walking at 1 or 3 m/s into a static ledge 2 m deep, made as a box
// shape or as a polygon mesh of a model's box of the same size, told to stop once it is 1 m
// past the ledge's near side. It climbs every ledge up to
// 0.7 m and stops below one of 0.75 m, whichever way the ledge is made.
TEST(CharacterOnLiftsGame, ACharacterClimbsALedgeMadeAsAMeshAsOneMadeAsABox) {
    ScratchDir dir{"charledges"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", StepsLua);
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.world = World:Create()
    self.counter = Pivot:Create()
    self.counter:SetScript("Scripts/Steps.lua")
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 200, 1, 200)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(0, -0.5, 0)
    self.rows = {}
    for _, kind in ipairs({"box", "mesh"}) do
        for _, v in ipairs({1, 3}) do
            for _, h in ipairs({0.1, 0.3, 0.5, 0.6, 0.7, 0.75, 0.8}) do
                local x = -90 + #self.rows * 4
                local ledge = Model:Box(2, h, 2)
                local s = kind == "box" and Shape:Box(0, 0, 0, 0, 0, 0, 2, h, 2) or Shape:PolyMesh(ledge:GetSurface(0))
                ledge:SetShape(s)
                s:Release()
                ledge:SetPosition(x, h / 2, 3)
                local c = Pivot:Create()
                c:SetPosition(x, 0, 0)
                c:SetMass(1)
                c:SetPhysicsMode(Entity.CharacterPhysics)
                self.rows[#self.rows + 1] = {kind = kind, h = h, v = v, who = c, top = 0}
            end
        end
    end
    return true
end

function App:Loop()
    Time:Step(60)
    local s = self.counter.script.steps
    for _, r in ipairs(self.rows) do r.who:SetInput(0, s < 240 and r.who:GetPosition(true).z < 3 and r.v or 0) end
    self.world:Update()
    for _, r in ipairs(self.rows) do
        local p = r.who:GetPosition(true)
        if p.z > 2.4 and p.z < 3.6 then r.top = math.max(r.top, p.y) end
    end
    if self.counter.script.steps < 300 then return true end
    for _, r in ipairs(self.rows) do
        local p = r.who:GetPosition(true)
        local up = math.abs(r.top - r.h) < 0.03
        local held = p.z < 1.65 and math.abs(p.y) < 0.03
        print(string.format("%s %.2f at %d m/s: %s", r.kind, r.h, r.v, up and "climbed" or held and "held below" or "neither"))
    end
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* kind : {"box", "mesh"})
        for (const char* speed : {"1", "3"})
            for (const char* height : {"0.10", "0.30", "0.50", "0.60", "0.70", "0.75", "0.80"}) {
                std::string row = std::string(kind) + " " + height + " at " + speed + " m/s: ";
                const bool climbs = std::string(height) <= "0.70";
                EXPECT_TRUE(r.HasLine(row + (climbs ? "climbed" : "held below"))) << row;
            }
    if (HasFailure()) ADD_FAILURE() << r.output;
}

// Each row: a body that passes a character without carrying it. A ball thrown up and across
// into the legs of a character standing on a floor, a crate flung at 15 m/s just under the feet
// of a character falling from a jump, and a platform it stands on pushed down 2 m/s faster each
// step (much faster than it could fall). The character is not lifted onto the ball (feet below
// 5 cm), not dragged along by the crate (it ends within 2 m of where it jumped), and the
// platform leaves it falling (a quarter second later its feet are 0.5 m above the platform's top).
// Before: the ball put its feet 0.44-0.52 m up, the crate dragged it 5-10 m, the platform took
// it down at 20 m/s.
TEST(CharacterOnLiftsGame, ABodyPassingUnderOrIntoACharacterDoesNotCarryIt) {
    ScratchDir dir{"charpassers"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", StepsLua);
    WriteFile(dir / "Scripts/App.lua", R"lua(
local function Body(x, y, z, shape, mass)
    local e = Pivot:Create()
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, y, z)
    if mass then e:SetMass(mass) end
    return e
end

local function Char(x, y, z)
    local c = Pivot:Create()
    c:SetMass(1)
    c:SetPhysicsMode(Entity.CharacterPhysics)
    c:SetPosition(x, y, z)
    return c
end

function App:Start()
    self.world = World:Create()
    self.counter = Pivot:Create()
    self.counter:SetScript("Scripts/Steps.lua")
    Body(0, -0.5, 0, Shape:Box(0, 0, 0, 0, 0, 0, 200, 1, 200))
    self.rows = {}
    for i, r in ipairs({0.1, 0.25}) do
        local x = i * 10
        self.rows[#self.rows + 1] = {name = string.format("ball %.1f thrown up into the legs", r * 2), who = Char(x, 0, 0),
            ball = Body(x + 1.2, r, 0, Shape:Sphere(0, 0, 0, 0, 0, 0, r * 2, r * 2, r * 2), 1), x = x}
    end
    for i, gap in ipairs({0.05, 0.1}) do
        local x = i * 10
        self.rows[#self.rows + 1] = {name = string.format("crate flung %.2f under the feet", gap), who = Char(x, 0, 20),
            crate = Body(x, 0.2, 30, Shape:Box(0, 0, 0, 0, 0, 0, 0.4, 0.4, 0.4), 1), gap = gap, x = x}
    end
    local platform = Body(50, 10, 40, Shape:Box(0, 0, 0, 0, 0, 0, 1.5, 0.5, 1.5), 5)
    platform:SetGravityMode(false)
    self.rows[#self.rows + 1] = {name = "platform pushed down faster each step", who = Char(50, 10.25, 40), platform = platform, vy = 0}
    return true
end

function App:Loop()
    Time:Step(60)
    local s = self.counter.script.steps
    for _, r in ipairs(self.rows) do
        if r.ball and s == 30 then r.ball:SetVelocity(Vec3(-6, 4, 0)) end
        if r.crate then
            r.who:SetInput(0, 0, 0, s == 20 and 4 or 0)
            if s == 40 then
                local p = r.who:GetPosition(true)
                r.crate:SetGravityMode(false)
                r.crate:SetPosition(p.x + 1.5, p.y - r.gap - 0.2, p.z)
                r.crate:SetVelocity(Vec3(-15, 0, 0))
            end
        end
        if r.platform then
            if s >= 30 then r.vy = math.min(r.vy + 2, 20) end
            r.platform:SetVelocity(Vec3(0, -r.vy, 0))
        end
    end
    self.world:Update()
    s = self.counter.script.steps
    for _, r in ipairs(self.rows) do
        local p = r.who:GetPosition(true)
        r.top = math.max(r.top or -1e9, p.y)
        if r.platform and s == 45 then r.above = p.y - (r.platform:GetPosition(true).y + 0.25) end
    end
    if s < 180 then return true end
    for _, r in ipairs(self.rows) do
        local p = r.who:GetPosition(true)
        local ok
        if r.ball then ok = r.top < 0.05 end
        if r.crate then ok = math.abs(p.x - r.x) < 2 end
        if r.platform then ok = r.above > 0.5 end
        print(string.format("%s: carried %s (feet up to %.3f, at %.3f %.3f %.3f)", r.name, tostring(not ok), r.top, p.x, p.y, p.z))
    end
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* row :
         {"ball 0.2 thrown up into the legs", "ball 0.5 thrown up into the legs", "crate flung 0.05 under the feet",
          "crate flung 0.10 under the feet", "platform pushed down faster each step"})
        EXPECT_NE(r.output.find(std::string(row) + ": carried false"), std::string::npos) << row;
    if (HasFailure()) ADD_FAILURE() << r.output;
}

// Each row: a lift of mass 10, its gravity off, driven by SetVelocity up, then down, then up
// again at 1, 3 or 5 m/s, a character standing on it; on the second of each pair the character
// jumps while the lift sinks and comes down on it as it rises again. The rider stays on the top
// through each turn (feet within 1 cm past the lift's step of travel) and the jumper rises over
// the top and ends standing on it. On main the lift rose through its rider from 3 m/s.
TEST(CharacterOnLiftsGame, ALiftTurningBackCarriesItsRiderAndCatchesAJumper) {
    ScratchDir dir{"charliftturns"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
function App:Start()
    self.world = World:Create()
    local f = Pivot:Create() local s = Shape:Box(0, 0, 0, 0, 0, 0, 400, 1, 400) f:SetShape(s) s:Release() f:SetPosition(0, -0.5, 0)
    self.rows = {}
    for i, v in ipairs({1, 3, 5}) do
        for j, jump in ipairs({0, 5}) do
            local x, z = i * 10, j * 10
            local e = Pivot:Create() local sh = Shape:Box(0, 0, 0, 0, 0, 0, 3, 0.5, 3) e:SetShape(sh) sh:Release()
            e:SetPosition(x, 5, z) e:SetMass(10) e:SetGravityMode(false)
            local c = Pivot:Create() c:SetMass(1) c:SetPhysicsMode(Entity.CharacterPhysics) c:SetPosition(x, 5.25, z)
            self.rows[#self.rows + 1] = {v = v, jump = jump, e = e, c = c, off = 0, high = 0}
        end
    end
    self.steps = 0
    return true
end
function App:Loop()
    Time:Step(60)
    self.steps = self.steps + 1
    local s = self.steps
    for _, r in ipairs(self.rows) do
        local vy = 0
        if s > 30 and s <= 90 then vy = r.v elseif s > 90 and s <= 150 then vy = -r.v elseif s > 150 and s <= 210 then vy = r.v end
        r.e:SetVelocity(Vec3(0, vy, 0))
        r.c:SetInput(0, 0, 0, (r.jump > 0 and s == 120) and r.jump or 0)
    end
    self.world:Update()
    for _, r in ipairs(self.rows) do
        local p, l = r.c:GetPosition(true), r.e:GetPosition(true)
        local gap = p.y - l.y - 0.25
        if r.jump == 0 and s > 30 and s < 270 then r.off = math.max(r.off, math.abs(gap) - r.v / 60) end
        if r.jump > 0 and s >= 120 and s < 150 then r.high = math.max(r.high, gap) end
    end
    if s < 270 then return true end
    for _, r in ipairs(self.rows) do
        local p, l = r.c:GetPosition(true), r.e:GetPosition(true)
        if r.jump == 0 then print(string.format("reverse %.0f m/s: worst feet off top %.3f, end gap %.3f", r.v, r.off, p.y - l.y - 0.25))
        else print(string.format("jump 5 from lift sinking %.0f m/s: highest above top %.3f, end gap %.3f", r.v, r.high, p.y - l.y - 0.25)) end
    end
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* v : {"1", "3", "5"}) {
        bool rides = false, lands = false;
        for (const std::string& line : r.Lines()) {
            float off = 1, high = 0, gap = 1;
            if (std::sscanf(line.c_str(),
                            ("reverse " + std::string(v) + " m/s: worst feet off top %f, end gap %f").c_str(), &off,
                            &gap) == 2)
                rides = off < 0.01f && std::abs(gap) < 0.01f;
            if (std::sscanf(
                    line.c_str(),
                    ("jump 5 from lift sinking " + std::string(v) + " m/s: highest above top %f, end gap %f").c_str(),
                    &high, &gap) == 2)
                lands = high > 0.5f && std::abs(gap) < 0.01f;
        }
        EXPECT_TRUE(rides) << v << " m/s";
        EXPECT_TRUE(lands) << v << " m/s";
    }
    if (HasFailure()) ADD_FAILURE() << r.output;
}

// Each row: a lift 3 x 0.5 x 3 of mass 10, its gravity off, on a slider joint (its run 3 m) or
// free, driven by SetVelocity every frame at a speed for 3 m up, down or sideways and then held
// still, alone or with a character standing on it. Six seconds later its GetPosition must read
// the whole 3 m (less what the joint's limit or the damping leaves, under a centimetre).
// 4d7e8f6 read the lift where it was a step before it stopped, for good (8.3 cm short at 5 m/s;
// 1.4 cm at 0.5 m/s): a body that stops moving is not reported moved again, and was left shown
// between its last two poses. Its GetVelocity still reads the speed of its last step (not
// checked here; the guide's Limits says so).
TEST(CharacterOnLiftsGame, ALiftThatStopsReadsWhereItRests) {
    ScratchDir dir{"liftrests"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Steps.lua", StepsLua);
    WriteFile(dir / "Scripts/App.lua", std::string(LiftsLua) + R"(
local START = 60
function App:Start()
    self.world = World:Create()
    self.counter = Pivot:Create()
    self.counter:SetScript("Scripts/Steps.lua")
    Box(60, -0.5, 60, 200, 1, 200)
    self.rows = {}
    for _, make in ipairs({"slider", "free"}) do
        for _, dir in ipairs({"up", "down", "side"}) do
            for _, rider in ipairs({"alone", "a character"}) do
                for _, v in ipairs({0.5, 1, 2, 5}) do
                    local i = #self.rows
                    local x, z = (i % 12) * 10, math.floor(i / 12) * 10
                    local y = dir == "down" and 3.26 or 0.26
                    local row = Lift(make, dir, x, y, z)
                    row.name = string.format("%s %s %s %.1f", make, dir, rider, v)
                    row.v, row.stop = v, START + math.ceil(TRAVEL / v * 60)
                    if rider == "a character" then
                        local c = Pivot:Create()
                        c:SetMass(1)
                        c:SetPhysicsMode(Entity.CharacterPhysics)
                        c:SetPosition(x, y + 0.25, z)
                    end
                    self.rows[#self.rows + 1] = row
                end
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(60)
    local s = self.counter.script.steps
    for _, r in ipairs(self.rows) do
        r.lift:SetVelocity(s >= START and s < r.stop and r.way * r.v or Vec3(0, 0, 0))
    end
    self.world:Update()
    if self.counter.script.steps < 480 then return true end
    for _, r in ipairs(self.rows) do
        local went = (r.lift:GetPosition(true) - r.from):Dot(r.way)
        print(string.format("%s: went %.4f", r.name, went))
    end
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        char name[64];
        double went = 0;
        if (std::sscanf(line.c_str(), "%63[^:]: went %lf", name, &went) != 2) continue;
        ++rows;
        EXPECT_NEAR(went, 3, 0.01) << line;
    }
    EXPECT_EQ(rows, 48) << r.output;
}

}  // namespace

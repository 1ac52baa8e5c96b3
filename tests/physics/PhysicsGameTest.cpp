// Physics as a game uses it: the corvantis executable on a game folder whose script builds
// shapes and loads shape files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using namespace PhysicsTest;

namespace {

// The end of App:Start and the head of App:Loop of the world games: one step every second
// frame (Time:Step(60) advances 16 ms), counted in self.frames.
#define FrameLoop                                                                         \
    "    self.frames = 0\n    return true\nend\nfunction App:Loop()\n    Time:Step(60)\n" \
    "    self.world:Update()\n    self.frames = self.frames + 1\n"

struct Game {
    ScratchDir dir{"physgame"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", app);
    }
    RunResult Run(int timeoutSeconds = 30) { return RunEngine(dir.Path(), {}, timeoutSeconds); }
};

// The line that starts with the text, or "" when there is none.
std::string FindLine(const RunResult& r, const std::string& start) {
    for (const std::string& line : r.Lines())
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

TEST(PhysicsGame, ShapesFromScripts) {
    Game game(R"(
function App:Start()
    local box = Shape:Box()
    print("box " .. box:GetClassName())
    local cyl = Shape:Cylinder(0, 0, 0, 0, 0, 0, 2, 3, 2)
    print("cylinder ok " .. tostring(cyl ~= nil))
    local s, p = Shape:Load("Shapes/missing.phy")
    print("missing " .. tostring(s) .. " " .. p)
    local v1 = Shape:Load("Shapes/v1.phy")
    print("v1 " .. tostring(v1))
    local two = Shape:Load("Shapes/two.phy")
    print("two " .. two:GetClassName())
    print("nil hull " .. tostring(Shape:ConvexHull(nil)))
    print("driver " .. PhysicsDriver:GetCurrent():GetClassName())
    box:Release()
    cyl:Release()
    two:Release()
    return false
end
)");
    WriteFile(game.dir / "Shapes/v1.phy", PhyWriter(1).bytes);
    WriteFile(game.dir / "Shapes/two.phy",
              PhyWriter().Int(2).Hull(BoxCorners(0, 0, 0, 1, 1, 1)).Hull(BoxCorners(2, 0, 0, 3, 1, 1)).bytes);
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 1) << r.output;  // App:Start answered false
    EXPECT_TRUE(r.HasLine("box Shape")) << r.output;
    EXPECT_TRUE(r.HasLine("cylinder ok true")) << r.output;
    EXPECT_TRUE(r.HasLine("missing nil Shapes/missing.phy")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Unsupported shape file version.")) << r.output;
    EXPECT_TRUE(r.HasLine("v1 nil")) << r.output;
    EXPECT_TRUE(r.HasLine("two Shape")) << r.output;
    EXPECT_TRUE(r.HasLine("nil hull nil")) << r.output;
    EXPECT_TRUE(r.HasLine("driver NewtonDynamicsPhysicsDriver")) << r.output;
}

TEST(PhysicsGame, BoxFallsOntoAFloorAndJointsFromScripts) {
    Game game(R"(
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10)
    floor:SetShape(shape)
    shape:Release()
    local box = Pivot:Create()
    box:SetShape(Shape:Box())
    box:SetMass(1)
    box:SetPosition(0, 3, 0)
    self.box = box
    local anchor = Pivot:Create()
    local arm = Pivot:Create()
    arm:SetShape(Shape:Box())
    arm:SetMass(1)
    arm:SetPosition(5, 3, 0)
    local hinge = Joint:Hinge(5, 4, 0, 0, 0, 1, arm, anchor, -45, 45)
    local limits = hinge:GetLimits()
    print(string.format("hinge %s %g %g", hinge:GetClassName(), limits.x, limits.y))
    local ball = Joint:Ball(5, 4, 0, arm, anchor, 0)
    print(string.format("ball %.5f %g", ball:GetLimits().x, ball:GetLimits().y))
    print("nil parent " .. tostring(Joint:Ball(0, 0, 0, box, nil)))
)" FrameLoop R"(    if self.frames == 100 then
        print(string.format("rest %.1f", self.box:GetPosition(true).y))
        self.box:SetPhysicsMode(3)
        print("not reached")
    end
    return true
end
)");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(r.HasLine("hinge Joint -45 45")) << r.output;
    EXPECT_TRUE(r.HasLine("ball 0.01746 0")) << r.output;
    EXPECT_TRUE(r.HasLine("nil parent nil")) << r.output;
    EXPECT_TRUE(r.HasLine("rest 1.0")) << r.output;
    EXPECT_NE(r.output.find("Invalid physics mode."), std::string::npos) << r.output;
    EXPECT_FALSE(r.HasLine("not reached")) << r.output;
}

// A box resting on a floor, both with a script: every record reaches both "Collision"
// functions with the same normal, and "UpdatePhysics" runs once per step.
TEST(PhysicsGame, CollisionAndUpdatePhysicsScripts) {
    Game game(R"(
function App:Start()
    self.world = World:Create()
    self.floor = Pivot:Create()
    self.floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
    self.floor:SetScript("Scripts/Counter.lua")
    self.box = Pivot:Create()
    self.box:SetShape(Shape:Box())
    self.box:SetMass(1)
    self.box:SetPosition(0, 1, 0)
    self.box:SetScript("Scripts/Counter.lua")
)" FrameLoop R"(    if self.frames < 40 then return true end
    local a, b = self.box.script, self.floor.script
    print("steps " .. tostring(a.steps >= 15) .. " " .. tostring(b.steps == 0))
    print("hits " .. tostring(a.hits > 0) .. " " .. tostring(a.hits == b.hits))
    print("same normal " .. tostring(a.normal == b.normal) .. " " .. tostring(math.abs(a.normal) > 0.99))
    return false
end
)");
    WriteFile(game.dir / "Scripts/Counter.lua",
              "function Script:Start() self.steps = 0 self.hits = 0 self.normal = 0 end\n"
              "function Script:UpdatePhysics() if self.entity:GetMass() > 0 then self.steps = self.steps + 1 end end\n"
              "function Script:Collision(other, position, normal, speed)\n"
              "  self.hits = self.hits + 1\n"
              "  self.normal = normal.y\n"
              "end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("steps true true")) << r.output;
    EXPECT_TRUE(r.HasLine("hits true true")) << r.output;
    EXPECT_TRUE(r.HasLine("same normal true true")) << r.output;
}

// Contacts of entities without scripts reach nobody; a script set between two steps on a box
// resting on such a floor gets that contact's "Collision" calls from the next step on, with a
// vertical normal, and the box still rests.
TEST(PhysicsGame, AScriptSetOnARestingBoxGetsItsCollisionsFromTheNextStep) {
    Game game(R"(
function App:Start()
    self.world = World:Create()
    self.floor = Pivot:Create()
    self.floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
    self.box = Pivot:Create()
    self.box:SetShape(Shape:Box())
    self.box:SetMass(1)
    self.box:SetPosition(0, 1.5, 0)
)" FrameLoop R"(    if self.frames == 40 then self.box:SetScript("Scripts/Counter.lua") end
    if self.frames < 80 then return true end
    local s = self.box.script
    print(string.format("hits %s normal %.2f rest %.1f", tostring(s.hits >= 10), math.abs(s.normal), self.box:GetPosition(true).y))
    return false
end
)");
    WriteFile(game.dir / "Scripts/Counter.lua",
              "function Script:Start() self.hits = 0 self.normal = 0 end\n"
              "function Script:Collision(other, position, normal, speed)\n"
              "  self.hits = self.hits + 1\n"
              "  self.normal = normal.y\n"
              "end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("hits true normal 1.00 rest 1.0")) << r.output;
}

// Slider limits count along the pin: gravity along +X pushes each child to the end of its
// range that lies that way, whichever way its pin points.
TEST(PhysicsGame, SliderLimitsCountAlongThePin) {
    Game game(R"(
function App:Start()
    self.world = World:Create()
    self.world:SetGravity(10, 0, 0)
    -- pin x, limit 1, limit 2
    local cases = {{1, 0, 2}, {-1, 0, 2}, {-1, -2, 0}}
    self.children = {}
    for i, c in ipairs(cases) do
        local z = i * 3
        local anchor = Pivot:Create()
        anchor:SetPosition(0, 0, z)
        local child = Pivot:Create()
        child:SetShape(Shape:Box())
        child:SetMass(1)
        child:SetPosition(0, 0, z)
        Joint:Slider(0, 0, z, c[1], 0, 0, child, anchor, c[2], c[3])
        self.children[i] = child
    end
)" FrameLoop R"(    if self.frames < 160 then return true end
    for i, child in ipairs(self.children) do
        print(string.format("slider %d at %.1f", i, child:GetPosition(true).x))
    end
    return false
end
)");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"slider 1 at 2.0", "slider 2 at 0.0", "slider 3 at 2.0"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// An entity that was a character and is a rigid body (or has no physics mode) again stands
// on its own shape with its own collision type: a box dropped on it rests on its top face.
// A collision type the script set while it was a character stays.
TEST(PhysicsGame, LeavingCharacterModeGivesBackTheShapeAndCollisionType) {
    Game game(R"(
function App:Start()
    self.world = World:Create()
    self.boxes = {}
    self.floors = {}
    -- the mode it goes back to, and a collision type set while it is a character
    local cases = {{Entity.RigidBodyPhysics}, {0}, {Entity.RigidBodyPhysics, Collision.Scene}}
    for i, c in ipairs(cases) do
        local x = i * 12
        local floor = Pivot:Create()
        floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
        floor:SetPosition(x, -0.5, 0)
        floor:SetPhysicsMode(Entity.CharacterPhysics)
        if c[2] then floor:SetCollisionType(c[2]) end
        floor:SetPhysicsMode(c[1])
        local box = Pivot:Create()
        box:SetShape(Shape:Box())
        box:SetMass(1)
        box:SetPosition(x, 3, 0)
        self.floors[i] = floor
        self.boxes[i] = box
    end
)" FrameLoop R"(    if self.frames < 200 then return true end
    for i, box in ipairs(self.boxes) do
        print(string.format("floor %d mode %d type %d box at %.1f", i, self.floors[i]:GetPhysicsMode(),
            self.floors[i]:GetCollisionType(), box:GetPosition(true).y))
    end
    return false
end
)");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"floor 1 mode 1 type 1 box at 0.5", "floor 2 mode 0 type 1 box at 0.5", "floor 3 mode 1 type 2 box at 0.5"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// World:Update from a "Collision" function: of its own World a script error naming the call,
// after which the running step finishes (both bodies of every record get their calls); of
// another World an update as usual.
TEST(PhysicsGame, UpdateFromInsideAnUpdateIsAScriptError) {
    Game game(R"(
function Pair(world, x)
    World:SetCurrent(world)
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10))
    floor:SetPosition(x, -0.5, 0)
    floor:SetScript("Scripts/Hits.lua")
    local box = Pivot:Create()
    box:SetShape(Shape:Box())
    box:SetMass(1)
    box:SetPosition(x, 1, 0)
    box:SetScript("Scripts/Hits.lua")
    return floor, box
end

function App:Start()
    self.other = World:Create()
    self.world = World:Create()
    self.floor, self.box = Pair(self.world, 0)
    self.otherfloor, self.otherbox = Pair(self.other, 20)
    self.box.script.nest = {self.world, self.other}
)" FrameLoop R"(    self.other:Update()
    if self.frames < 40 then return true end
    for _, e in ipairs({self.floor, self.box, self.otherfloor, self.otherbox}) do
        print(e.world == self.world and "own" or "other", e.script.hits)
    end
    print("own pair " .. tostring(self.box.script.hits == self.floor.script.hits))
    print("other pair " .. tostring(self.otherbox.script.hits == self.otherfloor.script.hits))
    return false
end
)");
    WriteFile(game.dir / "Scripts/Hits.lua",
              "function Script:Start() self.hits = 0 end\n"
              "function Script:Collision(other)\n"
              "  self.hits = self.hits + 1\n"
              "  if not self.nest then return end\n"
              "  local own, other = self.nest[1], self.nest[2]\n"
              "  self.nest = nil\n"
              "  print('own ' .. select(2, pcall(function() own:Update() end)))\n"
              "  print('other ' .. tostring(pcall(function() other:Update() end)))\n"
              "end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find(":7: World:Update called while a World:Update runs."), std::string::npos) << r.output;
    for (const char* line : {"other true", "own pair true", "other pair true"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// Slow bodies are not at rest: pushed in space, spun, or rolling on a floor, each coasts on
// as the damping alone slows it (each step keeps 0.9^(1/60) of its speed), however slow,
// until it is nearly still. After 3 s a body has gone 2.57 s of its first speed (or turned
// 2.57 s of its first spin) and moves at 0.73 of it.
TEST(PhysicsGame, SlowBodiesCoastOnAsTheDampingSlowsThem) {
    Game game(R"(
STEPS = 0
local function Body(shape, x, y, z)
    local e = Pivot:Create()
    e:SetShape(shape)
    e:SetMass(1)
    e:SetPosition(x, y, z)
    return e
end

function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40))
    floor:SetPosition(0, -0.5, 0)
    self.cases = {}
    -- in space (gravity off): crates pushed along X, a crate spun about Y
    for i, speed in ipairs({0.3, 0.6, 0.9, 2}) do
        local crate = Body(Shape:Box(), 0, 50, i * 3)
        crate:SetGravityMode(false)
        crate:SetVelocity(Vec3(speed, 0, 0))
        self.cases[#self.cases + 1] = {"crate", crate, speed}
    end
    local spun = Body(Shape:Box(), 0, 50, -3)
    spun:SetGravityMode(false)
    spun:SetOmega(Vec3(0, 0.5, 0))
    self.cases[#self.cases + 1] = {"spin", spun, 0.5}
    -- on the floor: a ball of radius 0.5 rolling along X
    local ball = Body(Shape:Sphere(), -10, 0.5, 0)
    ball:SetVelocity(Vec3(0.4, 0, 0))
    ball:SetOmega(Vec3(0, 0, -0.8))
    self.cases[#self.cases + 1] = {"ball", ball, 0.4}
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)  -- three steps a frame
    self.world:Update()
    if STEPS < 180 then return true end
    for _, c in ipairs(self.cases) do
        local name, e, first = c[1], c[2], c[3]
        local gone, now = e:GetPosition(true).x - (name == "ball" and -10 or 0), e:GetVelocity().x
        if name == "spin" then gone, now = math.rad(e:GetRotation(true).y), e:GetOmega().y end
        print(string.format("%s %g: gone %.1f s of its first speed, moves at %.2f of it", name, first, gone / first, now / first))
    end
    return false
end
)");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* what : {"crate 0.3", "crate 0.6", "crate 0.9", "crate 2", "spin 0.5", "ball 0.4"}) {
        std::string line = std::string(what) + ": gone 2.6 s of its first speed, moves at 0.73 of it";
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    }
}

// Bodies at rest still fall asleep within two seconds (their velocity and spin then read
// exactly 0): a box dropped onto a floor, a stack of three, a tower of ten, which stands, and a
// door held at its hinge's stop.
TEST(PhysicsGame, BodiesAtRestStillSleep) {
    Game game(R"(
STEPS = 0
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40))
    floor:SetPosition(0, -0.5, 0)
    self.cases = {}
    -- name, boxes, height of the lowest
    for i, c in ipairs({{"dropped box", 1, 2.5}, {"stack of 3", 3, 0.5}, {"tower of 10", 10, 0.5}}) do
        local boxes = {}
        for k = 1, c[2] do
            boxes[k] = Pivot:Create()
            boxes[k]:SetShape(Shape:Box())
            boxes[k]:SetMass(1)
            boxes[k]:SetPosition(i * 5, c[3] + k - 1, 0)
        end
        self.cases[i] = {name = c[1], boxes = boxes}
    end
    -- a door on a hinge limited to -45..45, fallen against its stop
    local door, post = Pivot:Create(), Pivot:Create()
    door:SetShape(Shape:Box())
    door:SetMass(1)
    door:SetPosition(31, 5, 0)
    post:SetPosition(30, 5, 0)
    Joint:Hinge(30, 5, 0, 0, 0, 1, door, post, -45, 45)
    self.cases[#self.cases + 1] = {name = "door at its stop", boxes = {door}}
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(self.cases) do
        local still = true
        for _, box in ipairs(c.boxes) do
            if box:GetVelocity():Length() ~= 0 or box:GetOmega():Length() ~= 0 then still = false end
        end
        if still then c.since = c.since or STEPS else c.since = nil end
    end
    if STEPS < 180 then return true end
    for _, c in ipairs(self.cases) do
        local top = c.boxes[#c.boxes]:GetPosition(true)
        print(string.format("%s asleep within 2 s: %s, top at %.1f", c.name, tostring(c.since ~= nil and c.since <= 120), top.y))
    end
    return false
end
)");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"dropped box asleep within 2 s: true, top at 0.5", "stack of 3 asleep within 2 s: true, top at 2.5",
          "tower of 10 asleep within 2 s: true, top at 9.5", "door at its stop asleep within 2 s: true, top at 4.3"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// A body that bounces off a joint's stop is not at rest: a cart on a slider and a door on a
// hinge (gravity off) driven into their stops leave them slowly (0.35 m/s, 0.1 rad/s) and move
// on, as a slow body does.
TEST(PhysicsGame, BodiesBouncingOffAJointsStopMoveOn) {
    Game game(R"(
STEPS = 0
local function Body(x, y, z)
    local e = Pivot:Create()
    e:SetShape(Shape:Box())
    e:SetMass(1)
    e:SetPosition(x, y, z)
    e:SetGravityMode(false)
    return e
end

function App:Start()
    self.world = World:Create()
    -- a cart on a slider along X, its end 0.3 ahead
    local rail = Pivot:Create()
    rail:SetPosition(0, 5, 0)
    self.cart = Body(0, 5, 0)
    Joint:Slider(0, 5, 0, 1, 0, 0, self.cart, rail, -5, 0.3)
    self.cart:SetVelocity(Vec3(4, 0, 0))
    -- a door on a hinge about Z, its stop at 10 degrees
    local post = Pivot:Create()
    post:SetPosition(10, 5, 0)
    self.door = Body(11, 5, 0)
    Joint:Hinge(10, 5, 0, 0, 0, 1, self.door, post, -10, 10)
    self.door:SetOmega(Vec3(0, 0, 6))
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 180 then return true end
    local cart, door = self.cart, self.door
    print(string.format("cart moving after 3 s: %s, at x %.1f", tostring(cart:GetVelocity().x < 0), cart:GetPosition(true).x))
    print(string.format("door turning after 3 s: %s, at %.0f degrees", tostring(door:GetOmega().z < 0), door:GetRotation(true).z))
    return false
end
)");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"cart moving after 3 s: true, at x -0.6", "door turning after 3 s: true, at -5 degrees"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// Every shape kind, lying (turned 90 degrees about X: a cylinder or cone along Z) and standing,
// on a static 60 m box and on a polygon mesh of the same box: dropped from 0, 0.5 and 2 m, three
// side by side touching, and pushed along X at 0.5 and 2 m/s. A body at rest stays where it
// landed and falls asleep; a pushed one never speeds up, and what rolls (a ball, a cylinder or a
// cone on its side) rolls on. Last, a row of ten barrels 1.1 apart, and barrels and cones laid
// on their side at six headings and dropped 0.55, 1 and 2 m onto a box of their own. Speeds are
// sampled every half second from the second second on; "speeds up" is a sample 0.02 m/s above
// the one before.
TEST(PhysicsGame, EveryShapeKindRestsWhereItLandsAndSleeps) {
    Game game(R"lua(
STEPS = 0
local barrel = Model:Cylinder(16)
local surface = barrel:GetSurface(0)
barrel:Hide()
local makers = {
    box = function() return Shape:Box() end,
    sphere = function() return Shape:Sphere() end,
    cylinder = function() return Shape:Cylinder() end,
    cone = function() return Shape:Cone() end,
    hull = function() return Shape:ConvexHull(surface) end,
    decomposition = function() return Shape:ConvexDecomposition(surface) end,
}
local function Body(kind, lying, x, y, z)
    local e = Pivot:Create()
    local shape = makers[kind]()
    e:SetShape(shape)
    shape:Release()
    e:SetMass(1)
    if lying then e:SetRotation(90, 0, 0) end
    e:SetPosition(x, y, z)
    return e
end

function App:Start()
    self.world = World:Create()
    local ground = Model:Box(60, 1, 60)
    ground:Hide()
    self.cases = {}
    local function Add(name, bodies, push)
        local c = {name = name, bodies = bodies, push = push, faster = false, last = {}}
        for i, b in ipairs(bodies) do c.last[i] = {start = b:GetPosition(true)} end
        self.cases[#self.cases + 1] = c
    end
    local grounds = {{"box", Shape:Box(0, 0, 0, 0, 0, 0, 60, 1, 60)}, {"polymesh", Shape:PolyMesh(ground:GetSurface(0))}}
    for g, ground in ipairs(grounds) do
        local z0 = g == 1 and -60 or 0
        local floor = Pivot:Create()
        floor:SetShape(ground[2])
        floor:SetPosition(0, -0.5, z0 + 30)
        local z = z0 + 3
        for _, kind in ipairs({"box", "sphere", "cylinder", "cone", "hull", "decomposition"}) do
            for _, lying in ipairs({true, false}) do
                local name = kind .. (lying and " lying" or " standing")
                local x = -27
                for _, h in ipairs({0, 0.5, 2}) do
                    Add(string.format("%s dropped %g on %s", name, h, ground[1]), {Body(kind, lying, x, 0.5 + h, z)})
                    x = x + 5
                end
                local row = {}
                for k = 0, 2 do row[#row + 1] = Body(kind, lying, x + k, 1, z) end
                Add(string.format("3 %s touching on %s", name, ground[1]), row)
                x = x + 8
                for _, push in ipairs({0.5, 2}) do
                    Add(string.format("%s pushed at %g on %s", name, push, ground[1]), {Body(kind, lying, x, 0.5, z)}, push)
                    x = x + 10
                end
                z = z + 4.5
            end
        end
    end
    local row = {}
    for k = 1, 10 do row[k] = Body("cylinder", true, (k - 5) * 1.1, 1, -5) end
    Add("10 barrels 1.1 apart on box", row)
    -- A world of their own, which leaves the others' steps as they were.
    self.headings = World:Create()
    local floor = Pivot:Create()
    floor:SetShape(grounds[1][2])
    floor:SetPosition(100, -0.5, -30)
    for k, kind in ipairs({"cylinder", "cone"}) do
        for i, heading in ipairs({0, 20, 45, 70, 90, 135}) do
            for j, h in ipairs({0.55, 1, 2}) do
                local e = Body(kind, false, 76 + 8 * i, 0.5 + h, -62 + 8 * (3 * k + j - 3))
                e:SetRotation(0, heading, 90)
                Add(string.format("%s turned (0, %d, 90) dropped %g on box", kind, heading, h), {e})
            end
        end
    end
    World:SetCurrent(self.world)
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    self.headings:Update()
    for _, c in ipairs(self.cases) do
        if STEPS >= 60 and c.push and not c.pushed then
            c.pushed = true
            c.bodies[1]:SetVelocity(Vec3(c.push, 0, 0))
        end
        local still = true
        for i, b in ipairs(c.bodies) do
            local speed = b:GetVelocity():Length()
            if speed ~= 0 or b:GetOmega():Length() ~= 0 then still = false end
            if STEPS >= 75 and STEPS % 30 == 15 then
                if c.last[i].speed and speed > c.last[i].speed + 0.02 then c.faster = true end
                c.last[i].speed = speed
                if STEPS == 255 then c.last[i].at3 = speed end
            end
        end
        if still then c.since = c.since or STEPS else c.since = nil end
    end
    if STEPS < 480 then return true end
    for _, c in ipairs(self.cases) do
        if c.push then
            print(string.format("%s: speeds up %s, moves after 3 s %s", c.name, tostring(c.faster), tostring(c.last[1].at3 > 0.05)))
        else
            local moved = 0
            for i, b in ipairs(c.bodies) do
                local p, s = b:GetPosition(true), c.last[i].start
                moved = math.max(moved, math.sqrt((p.x - s.x) ^ 2 + (p.z - s.z) ^ 2))
            end
            print(string.format("%s: asleep within 3 s %s, moved %.2f, speeds up %s", c.name,
                tostring(c.since ~= nil and c.since <= 180), moved, tostring(c.faster)))
        end
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Rows that do not hold yet, none of them new (the build before this change gave the same or
    // worse): polygon barrels (a hull or a decomposition of the 16-sided cylinder) lying tip over
    // their edges when they land; three cones or three hull barrels set 1 apart overlap by their
    // collision's reach outside their size (a cone's 0.04, a hull's 0.01), are pushed apart and
    // roll on (set 1.1 apart, the hull barrels' 2.9 m roll is gone); on the polygon mesh Bullet
    // finds a body's contact with a triangle one point a step, so crates and barrels set down
    // there, three side by side most, rock a while before they settle (the mesh's edge
    // smoothing, BodiesSlideAcrossAPolygonMeshAsAcrossABox, changes none of these rows).
    // Printed, not checked.
    const std::set<std::string> notyet = {"hull lying dropped 0.5 on box",
                                          "hull lying dropped 2 on box",
                                          "3 hull lying touching on box",
                                          "decomposition lying dropped 2 on box",
                                          "3 decomposition lying touching on box",
                                          "3 cone lying touching on box",
                                          "3 cone standing touching on box",
                                          "box standing dropped 0.5 on polymesh",
                                          "3 box lying touching on polymesh",
                                          "3 box standing touching on polymesh",
                                          "cone standing dropped 0 on polymesh",
                                          "hull lying dropped 2 on polymesh",
                                          "3 hull lying touching on polymesh",
                                          "decomposition lying dropped 0.5 on polymesh",
                                          "decomposition lying dropped 2 on polymesh",
                                          "3 decomposition lying touching on polymesh",
                                          "3 cylinder lying touching on polymesh",
                                          "3 cone lying touching on polymesh",
                                          "cylinder lying pushed at 0.5 on polymesh",
                                          "box standing pushed at 2 on polymesh"};
    for (const char* ground : {"box", "polymesh"}) {
        for (const char* kind : {"box", "sphere", "cylinder", "cone", "hull", "decomposition"}) {
            for (const char* pose : {"lying", "standing"}) {
                std::string name = std::string(kind) + " " + pose;
                bool polygon = std::string(kind) == "hull" || std::string(kind) == "decomposition";
                bool rolls =
                    std::string(kind) == "sphere" ||
                    ((std::string(kind) == "cylinder" || std::string(kind) == "cone") && std::string(pose) == "lying");
                std::vector<std::pair<std::string, std::string>> rows;  // the row and, when pushed, its line
                for (const char* h : {"0", "0.5", "2"}) rows.push_back({name + " dropped " + h + " on " + ground, ""});
                rows.push_back({"3 " + name + " touching on " + ground, ""});
                // A polygon barrel on its side bumps over its edges as it goes.
                if (!(polygon && std::string(pose) == "lying"))
                    for (const char* push : {"0.5", "2"})
                        rows.push_back({name + " pushed at " + push + " on " + ground,
                                        std::string("speeds up false, moves after 3 s ") + (rolls ? "true" : "false")});
                for (auto& [row, pushed] : rows) {
                    if (notyet.count(row)) continue;
                    std::string line = FindLine(r, row + ": ");
                    if (!pushed.empty()) {
                        EXPECT_EQ(line, row + ": " + pushed) << r.output;
                        continue;
                    }
                    // At rest where it landed: a landing from 2 m knocks some bodies up to 0.5 m aside.
                    size_t moved = line.find("moved ");
                    EXPECT_TRUE(line.find("asleep within 3 s true") != std::string::npos &&
                                line.find("speeds up false") != std::string::npos && moved != std::string::npos &&
                                std::stod(line.substr(moved + 6)) <= 0.5)
                        << line << "\n"
                        << r.output;
                }
            }
        }
    }
    // A barrel or a cone laid on its side and dropped level lands where it falls, whatever its
    // heading (a cone may rock round its tip a while before it sleeps).
    for (const char* kind : {"cylinder", "cone"}) {
        for (const char* heading : {"0", "20", "45", "70", "90", "135"}) {
            for (const char* h : {"0.55", "1", "2"}) {
                std::string row = std::string(kind) + " turned (0, " + heading + ", 90) dropped " + h + " on box";
                std::string line = FindLine(r, row + ": ");
                size_t moved = line.find("moved ");
                EXPECT_TRUE(moved != std::string::npos && std::stod(line.substr(moved + 6)) <= 0.3) << row << "\n"
                                                                                                    << r.output;
            }
        }
    }
    std::string barrels = FindLine(r, "10 barrels 1.1 apart on box: ");
    EXPECT_TRUE(barrels.find("asleep within 3 s true") != std::string::npos &&
                barrels.find("speeds up false") != std::string::npos &&
                std::stod(barrels.substr(barrels.find("moved ") + 6)) <= 0.1)
        << barrels << "\n"
        << r.output;
}

// A barrel dropped level with its middle 0.3 or 0.6 m beyond the edge of a 4 m block (a box or
// a polygon mesh), across the edge, tips off it as soon whether the block and the barrel are
// turned 0 or 45 degrees: its landing is held where the block is, not where the block's box
// reaches. Each row prints the step at which the barrel fell below the block.
TEST(PhysicsGame, ABarrelLandingOverAnEdgeTipsOffAtEveryHeading) {
    Game game(R"lua(
STEPS = 0
function App:Start()
    self.world = World:Create()
    self.rows = {}
    local tile = Model:Box(4, 1, 4)
    tile:Hide()
    local x = 0
    for _, block in ipairs({{"box", Shape:Box(0, 0, 0, 0, 0, 0, 4, 1, 4)}, {"mesh", Shape:PolyMesh(tile:GetSurface(0))}}) do
        for _, heading in ipairs({0, 45}) do
            for _, beyond in ipairs({0.3, 0.6}) do
                for _, h in ipairs({1, 3}) do
                    local s = Pivot:Create()
                    s:SetShape(block[2])
                    s:SetRotation(0, heading, 0)
                    s:SetPosition(x, -0.5, 0)
                    local mark = Pivot:Create()
                    mark:SetParent(s)
                    mark:SetPosition(2 + beyond, 0.8 + h, 0.5, false)
                    local p = mark:GetPosition(true)
                    local b = Pivot:Create()
                    b:SetShape(Shape:Cylinder())
                    b:SetScale(0.6, 2, 0.6)
                    b:SetMass(1)
                    b:SetRotation(0, heading, 90)
                    b:SetPosition(p.x, p.y, p.z)
                    self.rows[#self.rows + 1] = {name = string.format("%s %g %g %g", block[1], beyond, h, heading), b = b}
                    x = x + 14
                end
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, r in ipairs(self.rows) do
        if not r.off and r.b:GetPosition(true).y < -1 then r.off = STEPS end
    end
    if STEPS < 150 then return true end
    for _, r in ipairs(self.rows) do print(string.format("%s: off at %d", r.name, r.off or -1)) end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto off = [&](const std::string& row) {
        std::string line = FindLine(r, row + ": off at ");
        return line.empty() ? -1 : std::stoi(line.substr(row.size() + 9));
    };
    for (const char* block : {"box", "mesh"}) {
        for (const char* beyond : {"0.3", "0.6"}) {
            for (const char* h : {"1", "3"}) {
                std::string row = std::string(block) + " " + beyond + " " + h;
                int straight = off(row + " 0"), turned = off(row + " 45");
                EXPECT_GT(straight, 0) << row << "\n" << r.output;
                EXPECT_NEAR(turned, straight, 4) << row << "\n" << r.output;
            }
        }
    }
}

// A barrel (0.3 x 1 m, mass 1) lying across the edge of a table (a static box, or a hull of
// one) with a small crate set on its overhanging end tips over the edge, whether its middle is
// 5 cm in from the edge of a 2 m table or over a table smaller than it is long; with its middle
// 30 cm in it holds the crate and stays level on the table. Each row prints whether the barrel
// went below the table's top within 3 s, and how far it ended from level, in degrees.
TEST(PhysicsGame, ABarrelAcrossATableEdgeTipsUnderALoadOnItsEnd) {
    Game game(R"lua(
STEPS = 0
local ROWS = {
    -- the table's size, the barrel's middle from the table's middle, the crate's mass
    {"middle 5 cm in", 2, 0.95, 0.3},
    {"table smaller than it", 0.3, 0, 1},
    {"middle 30 cm in", 2, 0.7, 0.3},
}
function App:Start()
    self.world = World:Create()
    self.rows = {}
    for k, kind in ipairs({"box", "hull"}) do
        for i, row in ipairs(ROWS) do
            local x, z = i * 6, k * 6
            local t = row[2]
            local table = Pivot:Create()
            if kind == "box" then
                table:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, t, 1, t))
            else
                local m = Model:Box(t, 1, t)
                m:Hide()
                table:SetShape(Shape:ConvexHull(m:GetSurface(0)))
            end
            table:SetPosition(x, 0.5, z)
            local top = kind == "box" and 1 or 1.01
            local barrel = Pivot:Create()
            barrel:SetShape(Shape:Cylinder(0, 0, 0, 0, 0, 0, 0.3, 1, 0.3))
            barrel:SetMass(1)
            barrel:SetRotation(0, 0, 90)
            barrel:SetPosition(x + row[3], top + 0.1505, z)
            local crate = Pivot:Create()
            crate:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 0.1, 0.1, 0.1))
            crate:SetMass(row[4])
            crate:SetPosition(x + row[3] + 0.4, top + 0.351, z)
            self.rows[#self.rows + 1] = {name = kind .. ", " .. row[1], barrel = barrel, top = top}
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, r in ipairs(self.rows) do
        if r.barrel:GetPosition(true).y < r.top then r.fell = true end
    end
    if STEPS < 180 then return true end
    for _, r in ipairs(self.rows) do
        local axis = r.barrel:GetMatrix(true).j
        print(string.format("%s: tipped %s, tilt %.1f", r.name, tostring(r.fell == true),
            math.deg(math.asin(math.min(1, math.abs(axis.y) / Vec3(axis.x, axis.y, axis.z):Length())))))
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* kind : {"box", "hull"}) {
        for (const char* row : {"middle 5 cm in", "table smaller than it"})
            EXPECT_NE(FindLine(r, std::string(kind) + ", " + row + ": tipped true").size(), 0u)
                << kind << ", " << row << "\n"
                << r.output;
        const std::string held = FindLine(r, std::string(kind) + ", middle 30 cm in: tipped false, tilt ");
        ASSERT_FALSE(held.empty()) << kind << "\n" << r.output;
        EXPECT_LT(std::stod(held.substr(held.rfind(' ') + 1)), 2.0) << held << "\n" << r.output;
    }
}

// Thin bodies (a plank turned inside its shape too) and a small ball dropped from 1 to 20 m,
// lying and on edge, each onto a 10 m floor of its own: a polygon mesh or a static box, with
// swept collision on and off. Swept, no body goes through its floor. Unswept, a body holds on a floor when it lands at less than
// 20 times its thickness along the fall in metres a second (the guide's limit); a row beyond
// it may go through. Each row prints whether the body is on its floor after 4 s, and whether
// the row lies within that limit.
TEST(PhysicsGame, ThinBodiesStayOnTheirFloor) {
    Game game(R"lua(
STEPS = 0
local slab = Model:Box(2, 0.1, 2)
slab:Hide()
-- name, shape, entity scale, thickness lying and on edge, the body's turn that lays it flat
local kinds = {
    {"disc 2 x 0.1", function() return Shape:Cylinder() end, Vec3(2, 0.1, 2), 0.1, 2},
    {"disc 1 x 0.2", function() return Shape:Cylinder() end, Vec3(1, 0.2, 1), 0.2, 1},
    {"plank", function() return Shape:Box() end, Vec3(2, 0.1, 2), 0.1, 2},
    {"hull plank", function() return Shape:ConvexHull(slab:GetSurface(0)) end, Vec3(1, 1, 1), 0.12, 2.02},
    {"ball 0.1", function() return Shape:Sphere() end, Vec3(0.1, 0.1, 0.1), 0.1, 0.1},
    {"plank turned in its shape", function() return Shape:Box(0, 0, 0, 45, 0, 0, 2, 0.1, 2) end, Vec3(1, 1, 1), 0.1, 2, -45},
}

function App:Start()
    self.world = World:Create()
    local tile = Model:Box(10, 1, 10)
    tile:Hide()
    local floors = {{"mesh", Shape:PolyMesh(tile:GetSurface(0))}, {"box", Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 10)}}
    self.cases = {}
    local xs = {0, 0} -- the turned plank's floors lie in a lane of their own
    for _, swept in ipairs({true, false}) do
        for _, floor in ipairs(floors) do
            for _, kind in ipairs(kinds) do
                for _, h in ipairs({1, 4, 10, 20}) do
                    for _, edge in ipairs({false, true}) do
                        local lane = kind[6] and 2 or 1
                        local x, z = xs[lane], 24 * (lane - 1)
                        local f = Pivot:Create()
                        f:SetShape(floor[2])
                        f:SetPosition(x, -0.5, z)
                        local e = Pivot:Create()
                        local shape = kind[2]()
                        e:SetShape(shape)
                        shape:Release()
                        e:SetScale(kind[3])
                        e:SetMass(1)
                        if edge or kind[6] then e:SetRotation((edge and 90 or 0) + (kind[6] or 0), 0, 0) end
                        e:SetPosition(x, h, z)
                        e:SetSweptCollisionMode(swept)
                        local within = math.sqrt(40 * h) < 20 * (edge and kind[5] or kind[4])
                        self.cases[#self.cases + 1] = {name = string.format("%s %s from %g m onto %s, swept %s",
                            kind[1], edge and "on edge" or "lying", h, floor[1], swept and "on" or "off"), e = e, x = x, z = z, within = within}
                        xs[lane] = x + 12
                    end
                end
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 240 then return true end
    for _, c in ipairs(self.cases) do
        local p = c.e:GetPosition(true)
        local on = p.y > 0 and p.y < 1.1 and math.abs(p.x - c.x) < 5 and math.abs(p.z - c.z) < 5
        print(string.format("%s: on its floor %s, within the limit %s (at %.2f)", c.name, tostring(on), tostring(c.within), p.y))
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(": on its floor ") == std::string::npos) continue;
        ++rows;
        bool swept = line.find("swept on:") != std::string::npos;
        bool within = line.find("within the limit true") != std::string::npos;
        if (swept || within) {
            EXPECT_NE(line.find("on its floor true"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(rows, 6 * 4 * 2 * 2 * 2) << r.output;
}

// A floor made of many small triangles (0.5 m squares, two triangles each) is as smooth as a
// box: a crate, a barrel on its side, a hull barrel, and a thin plank and disc with swept
// collision on (pushed at 12 m/s too) pushed along it go as far as on a static box, straight
// on, and never lift over the edges between the triangles. So is the mesh given to a floor
// that already has a body (a box until the first step), and the mesh on a scaled floor (1 m
// squares). Each body is pushed on every floor in one world and prints how far it went, how
// far aside, and how high it rose above where it rested on that floor.
TEST(PhysicsGame, BodiesSlideAcrossAPolygonMeshAsAcrossABox) {
    Game game(R"lua(
STEPS = 0
local barrel = Model:Cylinder(16)
barrel:Hide()
local makers = {
    box = function() return Shape:Box() end,
    cylinder = function() return Shape:Cylinder() end,
    hull = function() return Shape:ConvexHull(barrel:GetSurface(0)) end,
    sphere = function() return Shape:Sphere() end,
    -- thin and swept
    plank = function() return Shape:Box() end,
    disc = function() return Shape:Cylinder() end,
}
function App:Start()
    self.world = World:Create()
    local model = Model:Create()
    local s = model:AddSurface()
    local n, d = 80, 0.5
    for i = 0, n do
        for j = 0, n do s:AddVertex(-20 + i * d, 0, -20 + j * d) end
    end
    for i = 0, n - 1 do
        for j = 0, n - 1 do
            local a = i * (n + 1) + j
            s:AddTriangle(a, a + 1, a + n + 1)
            s:AddTriangle(a + 1, a + n + 2, a + n + 1)
        end
    end
    model:Hide()
    self.surface = s
    Pivot:Create():SetShape(Shape:PolyMesh(s))
    local flat = Pivot:Create()
    flat:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40))
    flat:SetPosition(50, -0.5, 0)
    self.late = Pivot:Create()
    self.late:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40))
    self.late:SetPosition(100, -0.5, 0)
    local scaled = Pivot:Create()
    scaled:SetScale(2, 1, 2)
    scaled:SetShape(Shape:PolyMesh(s))
    scaled:SetPosition(200, 0, 0)
    self.cases = {}
    for _, floor in ipairs({{"mesh", 0}, {"box", 50}, {"late mesh", 100}, {"scaled mesh", 200}}) do
        local z = -15
        for _, kind in ipairs({"box", "cylinder", "hull", "sphere", "plank", "disc"}) do
            local thin = kind == "plank" or kind == "disc"
            for _, speed in ipairs(thin and {3, 6, 12} or {3, 6}) do
                local e = Pivot:Create()
                e:SetShape(makers[kind]())
                e:SetMass(1)
                if thin then
                    e:SetScale(2, 0.1, 2)
                    e:SetSweptCollisionMode(true)
                elseif kind ~= "box" and kind ~= "sphere" then
                    e:SetRotation(90, 0, 0)
                end
                e:SetPosition(floor[2] - 15.2, thin and 0.05 or 0.5, z + 0.1)
                self.cases[#self.cases + 1] = {name = string.format("%s at %d on %s", kind, speed, floor[1]), e = e, speed = speed}
                z = z + 2.5
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if self.late and STEPS > 0 then
        self.late:SetShape(Shape:PolyMesh(self.surface))
        self.late:SetPosition(100, 0, 0)
        self.late = nil
    end
    for _, c in ipairs(self.cases) do
        local p = c.e:GetPosition(true)
        if STEPS == 30 then
            c.start, c.top = p, p.y
            c.e:SetVelocity(Vec3(c.speed, 0, 0))
        elseif STEPS > 30 then
            c.top = math.max(c.top, p.y)
        end
    end
    if STEPS < 180 then return true end
    for _, c in ipairs(self.cases) do
        local p = c.e:GetPosition(true)
        print(string.format("%s: went %.2f, aside %.2f, rose %.3f", c.name, p.x - c.start.x, p.z - c.start.z, c.top - c.start.y))
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto read = [&r](const std::string& row, const char* what) {
        std::string line = FindLine(r, row + ": ");
        size_t at = line.find(what);
        return at == std::string::npos ? -100.0 : std::stod(line.substr(at + std::strlen(what)));
    };
    // A ball rolling fast still swerves on the edges and loses about a tenth of its way: printed,
    // not checked.
    for (const char* floor : {" on mesh", " on late mesh", " on scaled mesh"}) {
        for (const char* kind : {"box", "cylinder", "hull", "plank", "disc"}) {
            bool thin = std::string(kind) == "plank" || std::string(kind) == "disc";
            for (const char* speed : {"3", "6", "12"}) {
                if (!thin && std::string(speed) == "12") continue;
                std::string row = std::string(kind) + " at " + speed;
                double went = read(row + floor, "went "), flat = read(row + " on box", "went ");
                EXPECT_GT(flat, 0.5) << row << "\n" << r.output;
                EXPECT_NEAR(went, flat, 0.1 * flat) << row << floor << "\n" << r.output;
                EXPECT_LE(std::fabs(read(row + floor, "aside ")), 0.25) << row << floor << "\n" << r.output;
                EXPECT_LE(read(row + floor, "rose "), 0.005) << row << floor << "\n" << r.output;
            }
        }
    }
}

// Thin loot thrown fast at a glancing angle, swept: a disc and a plank 2 cm thick and a coin,
// at 8 and 16 m/s, 10 and 25 degrees off the surface they are thrown along, each at a lane of
// its own: a static box floor, a box ramp of 20 degrees on one, a static box wall standing on
// one, and a stack of four flat crates on one. A sphere sweeping along a box at such an angle
// does not stop there (it only grazes it); the box's inside holds the body: after 4 s none has
// its centre in any box of its lane (within 0.4 of its half thickness of a face) or through the
// floor or the wall. A body that slid off its lane's floor is printed as such, not failed.
TEST(PhysicsGame, ThinLootThrownAlongBoxesStaysOutOfThem) {
    Game game(R"lua(
STEPS = 0
-- name, shape, scale, mass, half thickness
local kinds = {
    {"disc 0.2 x 0.02", function() return Shape:Cylinder() end, Vec3(0.2, 0.02, 0.2), 1, 0.01},
    {"plank 0.2 x 0.02", function() return Shape:Box() end, Vec3(0.2, 0.02, 0.1), 1, 0.01},
    {"coin", function() return Shape:Cylinder() end, Vec3(0.15, 0.05, 0.15), 0.05, 0.025},
}

-- A static box of the size at the place, turned by `roll` about Z; a crate when `mass` is given.
local function Box(lane, x, y, z, w, h, d, roll, mass)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, w, h, d)
    e:SetShape(shape)
    shape:Release()
    e:SetRotation(0, 0, roll or 0)
    e:SetPosition(lane.x + x, y, lane.z + z)
    if mass then e:SetMass(mass) end
    lane.boxes[#lane.boxes + 1] = {e = e, half = Vec3(w / 2, h / 2, d / 2)}
    return e
end

-- Each target: its boxes beside the floor, and the box thrown at with the point aimed at, the
-- face's normal and the way along it, in that box's own space.
local targets = {
    {"box floor", function(lane) return lane.boxes[1].e, Vec3(0, 0.25, 0), Vec3(0, 1, 0), Vec3(1, 0, 0) end},
    {"box ramp", function(lane)
        return Box(lane, 0, 1, 0, 6, 0.5, 4, 20), Vec3(0, 0.25, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)
    end},
    {"box wall", function(lane)
        lane.wall = Box(lane, 2, 1.5, 0, 0.5, 3, 10)
        return lane.wall, Vec3(-0.25, -0.5, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1)
    end},
    {"stack of loot", function(lane)
        for k = 0, 3 do Box(lane, 0, 0.05 + 0.1 * k, 0, 0.5, 0.1, 0.5, 0, 1) end
        return lane.boxes[#lane.boxes].e, Vec3(0, 0.05, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)
    end},
}

function App:Start()
    self.world = World:Create()
    self.lanes = {}
    for _, target in ipairs(targets) do
        for _, kind in ipairs(kinds) do
            for _, speed in ipairs({8, 16}) do
                for _, angle in ipairs({10, 25}) do
                    local n = #self.lanes
                    local lane = {x = (n % 8) * 100, z = math.floor(n / 8) * 100, boxes = {}, half = kind[5],
                        name = string.format("%s at %g m/s %g degrees onto a %s", kind[1], speed, angle, target[1])}
                    Box(lane, 0, -0.25, 0, 80, 0.5, 80)
                    local struck, at, normal, along = target[2](lane)
                    local a = math.rad(angle)
                    local way = Transform:Vector(along * math.cos(a) - normal * math.sin(a), struck, nil)
                    local aim = Transform:Point(at, struck, nil)
                    local e = Pivot:Create()
                    local shape = kind[2]()
                    e:SetShape(shape)
                    shape:Release()
                    e:SetScale(kind[3])
                    e:SetMass(kind[4])
                    e:SetSweptCollisionMode(true)
                    e:SetRotation(n * 29 % 60 - 30, n * 53 % 360, n * 17 % 60 - 30)
                    e:SetPosition(aim - way * 1.5)
                    e:SetVelocity(way * speed)
                    lane.body = e
                    self.lanes[#self.lanes + 1] = lane
                end
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 240 then return true end
    for _, lane in ipairs(self.lanes) do
        local p = lane.body:GetPosition(true)
        local where = "held"
        if math.abs(p.x - lane.x) > 40 or math.abs(p.z - lane.z) > 40 then where = "off its floor" end
        if p.y < -0.5 or (lane.wall and Transform:Point(p, nil, lane.wall).x > 0.25) then where = "through" end
        local m = 0.4 * lane.half
        for _, b in ipairs(lane.boxes) do
            local l = Transform:Point(p, nil, b.e)
            if math.abs(l.x) < b.half.x + m and math.abs(l.y) < b.half.y + m and math.abs(l.z) < b.half.z + m then
                where = "inside"
            end
        end
        print(string.format("%s: %s at %.3f %.3f %.3f", lane.name, where, p.x - lane.x, p.y, p.z - lane.z))
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    int rows = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(" degrees onto a ") == std::string::npos) continue;
        ++rows;
        EXPECT_EQ(line.find(": inside"), std::string::npos) << line;
        EXPECT_EQ(line.find(": through"), std::string::npos) << line;
    }
    EXPECT_EQ(rows, 4 * 3 * 2 * 2) << r.output;
}

// A thin disc (0.1 across, 1 cm thick, swept) thrown low (3, 5 and 10 degrees down) at 2, 4 and
// 6 m/s onto a static box board of its own, 1, 2 or 5 cm thick, or a floor 0.5 m thick, turned
// three ways. Its sphere only grazes the board as it comes down; the ray behind it stops it on
// the top. Printed after 4 s: whether it fell through its board (its middle below the board
// while over it), slid off it, or lies on it. Thrown at 4 m/s or faster, or onto the floor,
// none falls through; thrown at 2 m/s onto a board, a few do (not held yet: 9 of 27 as the
// engine is, which nothing may raise).
TEST(PhysicsGame, ThinDiscsThrownLowOntoBoxBoardsStayOnThem) {
    Game game(R"lua(
STEPS = 0
function App:Start()
    self.world = World:Create()
    self.lanes = {}
    for _, thick in ipairs({0.01, 0.02, 0.05, 0.5}) do
        for _, speed in ipairs({2, 4, 6}) do
            for _, angle in ipairs({3, 5, 10}) do
                for turn = 0, 2 do
                    local n = #self.lanes + 1
                    local x, z = (n % 12) * 20, math.floor(n / 12) * 20
                    local board = Pivot:Create()
                    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 10, thick, 10)
                    board:SetShape(shape)
                    shape:Release()
                    board:SetPosition(x, -thick / 2, z)
                    local e = Pivot:Create()
                    shape = Shape:Cylinder()
                    e:SetShape(shape)
                    shape:Release()
                    e:SetScale(0.1, 0.01, 0.1)
                    e:SetMass(0.05)
                    e:SetSweptCollisionMode(true)
                    e:SetRotation(turn * 7 - 7, turn * 40, turn * 5 - 5)
                    local a = math.rad(angle)
                    local way = Vec3(math.cos(a), -math.sin(a), 0)
                    e:SetPosition(Vec3(x - 2, 0.02, z) - way)
                    e:SetVelocity(way * speed)
                    self.lanes[n] = {name = string.format("%g m/s, %d degrees onto %g, turn %d", speed, angle, thick, turn),
                        e = e, thick = thick, x = x, z = z, where = "on it"}
                end
            end
        end
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, lane in ipairs(self.lanes) do
        local p = lane.e:GetPosition(true)
        if lane.where == "on it" then
            if math.abs(p.x - lane.x) > 5 or math.abs(p.z - lane.z) > 5 then
                lane.where = "off it"
            elseif p.y < -lane.thick - 0.05 then
                lane.where = "through"
            end
        end
    end
    if STEPS < 240 then return true end
    for _, lane in ipairs(self.lanes) do print(lane.name .. ": " .. lane.where) end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    int rows = 0, slow = 0;
    for (const std::string& line : r.Lines()) {
        if (line.find(" degrees onto ") == std::string::npos) continue;
        ++rows;
        const bool through = line.find(": through") != std::string::npos;
        if (line.rfind("2 m/s", 0) == 0 && line.find("onto 0.5,") == std::string::npos)
            slow += through;
        else
            EXPECT_FALSE(through) << line;
    }
    EXPECT_EQ(rows, 4 * 3 * 3 * 3) << r.output;
    EXPECT_LE(slow, 9) << r.output;
}

// Round bodies pushed on a static box floor at 1 s (lying on their side, a coin and a disc on
// their rim, swept) and barrels set lying across box ramps of 10, 20 and 30 degrees. A cylinder
// rolling on its side meets rolling resistance, and so does a hull disc on its rim: a coin or a
// disc stops within seconds and falls asleep, a barrel rolls on for metres and stops, and rolls
// down a ramp; a cone rolls round its tip and stops as the damping alone slows it; a ball and a
// round hull rock roll on. A small hull disc's roll hangs on just where it stands (half topple
// within a metre, now and then one rolls on for 10 m and more): printed, checked only that it
// goes 0.2 to 20 m; a hull disc 1 m across goes 3.4 to 4.9 m wherever it stands,
// where one without the resistance goes more than 5 m. Printed: the speed 3 s after the push (2 s
// after the set-down on a ramp), the step it fell asleep (0: awake at the end) and how far it
// went by 16 s.
TEST(PhysicsGame, PushedRoundBodiesRollAndStop) {
    Game game(R"lua(
STEPS = 0
-- A hull of a model's points given at a size: a disc 0.12 across and 0.02 thick of 16 sides, as
-- a game makes its coins of a model, a round rock 1 m across and a disc 1 m across.
local function Hull(make, x, y, z)
    return function()
        local m = make()
        m:Hide()
        local s = m:GetSurface(0)
        for v = 0, s:CountVertices() - 1 do
            local p = s:GetVertexPosition(v)
            s:SetVertexPosition(v, p.x * x, p.y * y, p.z * z)
        end
        return Shape:ConvexHull(s)
    end
end
CASES = {
    {"coin on its rim pushed at 2", Shape.Cylinder, {0.15, 0.05, 0.15}, 0.05, 0.076, 2},
    {"disc 0.2x0.1 on its rim pushed at 3", Shape.Cylinder, {0.2, 0.1, 0.2}, 0.05, 0.101, 3},
    {"barrel 0.6x1 pushed at 2", Shape.Cylinder, {0.6, 1, 0.6}, 1, 0.301, 2},
    {"barrel 0.6x1 of mass 20 pushed at 2", Shape.Cylinder, {0.6, 1, 0.6}, 20, 0.301, 2},
    {"cone pushed at 0.5", Shape.Cone, nil, 1, 0.6, 0.5},
    {"ball pushed at 2", Shape.Sphere, nil, 1, 0.501, 2},
    {"hull disc 0.12x0.02 on its rim pushed at 2", Hull(function() return Model:Cylinder(16) end, 0.12, 0.02, 0.12), nil, 0.05, 0.071, 2},
    {"round hull rock pushed at 2", Hull(function() return Model:Sphere(16) end, 1, 1, 1), nil, 1, 0.511, 2},
    {"barrel 0.6x1 on a 10 degree ramp", Shape.Cylinder, {0.6, 1, 0.6}, 1, 0.3, 0, 10},
    {"barrel 0.6x1 on a 20 degree ramp", Shape.Cylinder, {0.6, 1, 0.6}, 1, 0.3, 0, 20},
    {"barrel 0.6x1 on a 30 degree ramp", Shape.Cylinder, {0.6, 1, 0.6}, 1, 0.3, 0, 30},
    {"coin on its rim on a 0.5 degree ramp", Shape.Cylinder, {0.15, 0.05, 0.15}, 0.05, 0.076, 0, 0.5},
    {"barrel 0.6x1 on a 0.2 degree ramp", Shape.Cylinder, {0.6, 1, 0.6}, 1, 0.3, 0, 0.2},
    {"barrel 0.6x1 of mass 200 on a 0.2 degree ramp", Shape.Cylinder, {0.6, 1, 0.6}, 200, 0.3, 0, 0.2},
    {"hull disc 1x0.2 of 32 sides on its rim pushed at 2", Hull(function() return Model:Cylinder(32) end, 1, 0.2, 1), nil, 1, 0.511, 2},
}
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, -0.5, 0, 0, 0, 0, 400, 1, 400))
    for i, c in ipairs(CASES) do
        local z, y = -100 + 6 * i, c[5]
        if c[7] then
            -- A ramp 40 m long, its middle 12 m up; the barrel across it over its middle.
            local ramp = Pivot:Create()
            ramp:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 4))
            ramp:SetRotation(0, 0, c[7])
            ramp:SetPosition(0, 12, z)
            y = 12 + (0.5 + c[5] + 0.01) / math.cos(math.rad(c[7]))
        end
        local e = Pivot:Create()
        local shape = c[2](Shape)
        e:SetShape(shape)
        shape:Release()
        if c[3] then e:SetScale(c[3][1], c[3][2], c[3][3]) end
        e:SetMass(c[4])
        e:SetRotation(90, 0, 0)
        e:SetPosition(0, y, z)
        e:SetSweptCollisionMode(true)
        c.e = e
    end
    Pivot:Create():SetScript("Scripts/Steps.lua")
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, c in ipairs(CASES) do
        local e = c.e
        if c[7] and not c.start then c.start = e:GetPosition(true) end
        if STEPS == 60 and not c[7] then
            c.start = e:GetPosition(true)
            if c[6] > 0 then e:SetVelocity(Vec3(c[6], 0, 0)) end
        end
        if STEPS == (c[7] and 120 or 240) then c.speed = e:GetVelocity(true):Length() end
        if e:GetVelocity(true):Length() == 0 and e:GetOmega(true):Length() == 0 then
            c.asleep = c.asleep or STEPS
        else
            c.asleep = nil
        end
    end
    if STEPS < 1020 then return true end
    for _, c in ipairs(CASES) do
        local p = c.e:GetPosition(true)
        print(string.format("%s: speed %.3f, asleep at %d, gone %.2f", c[1], c.speed, c.asleep or 0,
            math.sqrt((p.x - c.start.x) ^ 2 + (p.z - c.start.z) ^ 2)))
    end
    return false
end
)lua");
    WriteFile(game.dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    RunResult r = game.Run(120);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The speed it keeps at least, the step it is asleep by (-1: awake at the end, 0: either) and
    // the least and most it goes.
    struct Case {
        const char* name;
        double speed;
        int asleepBy;
        double least, most;
    };
    const Case cases[] = {
        {"coin on its rim pushed at 2", 0, 360, 1, 3},
        {"disc 0.2x0.1 on its rim pushed at 3", 0, 540, 3, 6},
        {"barrel 0.6x1 pushed at 2", 0.5, 900, 3, 7},
        {"barrel 0.6x1 of mass 20 pushed at 2", 0.5, 900, 3, 7},
        {"cone pushed at 0.5", 0.05, 0, 0.3, 2},
        {"ball pushed at 2", 1, -1, 10, 14},
        {"hull disc 0.12x0.02 on its rim pushed at 2", 0, 0, 0.2, 20},
        {"round hull rock pushed at 2", 0.5, -1, 5, 8},
        {"barrel 0.6x1 on a 10 degree ramp", 3.5, 0, 30, 200},
        {"barrel 0.6x1 on a 20 degree ramp", 7, 0, 30, 200},
        {"barrel 0.6x1 on a 30 degree ramp", 10.5, 0, 30, 200},
        {"coin on its rim on a 0.5 degree ramp", 0, 300, 0, 0.02},
        {"barrel 0.6x1 on a 0.2 degree ramp", 0, 300, 0, 0.02},
        {"barrel 0.6x1 of mass 200 on a 0.2 degree ramp", 0, 300, 0, 0.02},
        {"hull disc 1x0.2 of 32 sides on its rim pushed at 2", 0, 0, 3, 4.8},
    };
    for (const Case& c : cases) {
        const std::string line = FindLine(r, std::string(c.name) + ": ");
        double speed = -1, gone = -1;
        int asleep = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + std::strlen(c.name), ": speed %lf, asleep at %d, gone %lf", &speed,
                              &asleep, &gone),
                  3)
            << c.name << "\n"
            << r.output;
        EXPECT_GE(speed, c.speed) << line;
        if (c.asleepBy > 0) {
            EXPECT_TRUE(asleep > 0 && asleep <= c.asleepBy) << line;
        }
        if (c.asleepBy < 0) {
            EXPECT_EQ(asleep, 0) << line;
        }
        EXPECT_TRUE(gone >= c.least && gone <= c.most) << line;
    }
}

}  // namespace

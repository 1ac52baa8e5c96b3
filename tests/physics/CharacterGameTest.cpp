// Character controllers as a game uses them: the corvantis executable on a game folder
// whose script walks a character with SetInput and lets two characters collide, and whose
// "Collision" functions restart the level or release what the characters' step holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/scene/GameScripts.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

TEST(CharacterGame, WalkingAndTwoCharactersColliding) {
    ScratchDir dir{"chargame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 40, 1, 40)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(0, -0.5, 0)
    self.player = Pivot:Create()
    self.player:SetMass(1)
    self.player:SetPhysicsMode(Entity.CharacterPhysics)
    print("mode " .. self.player:GetPhysicsMode() .. " crouched " .. tostring(self.player:GetCrouched()))
    print("goto " .. tostring(self.player:GoToPoint(500, 0, 500)) .. " follow " .. tostring(self.player:Follow(floor, 1, 1)))
    self.a = Pivot:Create()
    self.a:SetPosition(10, 0, 0)
    self.b = Pivot:Create()
    self.b:SetPosition(10.6, 0, 0)
    for _, e in ipairs({self.a, self.b}) do
        e:SetMass(1)
        e:SetPhysicsMode(Entity.CharacterPhysics)
        e:SetScript("Scripts/Counter.lua")
    end
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.player:SetInput(0, 2)
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames < 120 then return true end
    local p = self.player:GetPosition(true)
    print("walked " .. tostring(p.z > 1.3 and p.z < 2.5) .. " " .. tostring(math.abs(p.x) < 0.01 and math.abs(p.y) < 0.05))
    print("airborne " .. tostring(self.player:GetAirborne()))
    local a, b = self.a.script, self.b.script
    print("pair hits " .. tostring(a.hits > 0) .. " " .. tostring(a.hits == b.hits))
    print(string.format("first normal %.3f %.3f", a.first, b.first))
    print("apart " .. tostring(self.b:GetPosition(true).x - self.a:GetPosition(true).x > 0.65))
    return false
end
)");
    WriteFile(dir / "Scripts/Counter.lua",
              "function Script:Start() self.hits = 0 end\n"
              "function Script:Collision(other, position, normal, speed)\n"
              "  self.hits = self.hits + 1\n"
              "  if not self.first then self.first = normal:Length() end\n"
              "end\n");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("mode 2 crouched false")) << r.output;
    EXPECT_TRUE(r.HasLine("goto false follow false")) << r.output;
    EXPECT_TRUE(r.HasLine("walked true true")) << r.output;
    EXPECT_TRUE(r.HasLine("airborne false")) << r.output;
    EXPECT_TRUE(r.HasLine("pair hits true true")) << r.output;
    EXPECT_TRUE(r.HasLine("first normal 0.025 0.025")) << r.output;
    EXPECT_TRUE(r.HasLine("apart true")) << r.output;
}

// A character on a navigation floor the World builds: it jumps, then the script asks for a
// path (refused until the floor's tiles are built) and the character walks it.
TEST(CharacterGame, JumpingAndWalkingToAPointAcrossANavigationFloor) {
    ScratchDir dir{"chargame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.world = World:Create()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 16, 1, 16)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(8, -0.5, 8)
    floor:SetNavigationMode(true)
    self.p = Pivot:Create()
    self.p:SetMass(1)
    self.p:SetPosition(5, 0, 8)
    self.p:SetPhysicsMode(Entity.CharacterPhysics)
    self.p:SetInput(0, 0, 0, 6)
    self.frames, self.top, self.low = 0, 0, 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frames = self.frames + 1
    local p = self.p:GetPosition(true)
    if p.y ~= p.y or p.x ~= p.x or p.z ~= p.z then self.low = -1 end
    self.top, self.low = math.max(self.top, p.y), math.min(self.low, p.y)
    if self.frames < 60 then return true end
    if not self.accepted then
        self.accepted = self.p:GoToPoint(9, 0, 8, 4, 8)
        return self.frames < 300
    end
    local arrived = math.abs(p.x - 9) < 0.5 and math.abs(p.z - 8) < 0.5
    if not arrived and self.frames < 600 then return true end
    print("jumped " .. tostring(self.top > 0.3 and not self.p:GetAirborne()))
    print("arrived " .. tostring(arrived) .. " " .. tostring(math.abs(p.y) < 0.05))
    print("never below " .. tostring(self.low > -0.05))
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("jumped true")) << r.output;
    EXPECT_TRUE(r.HasLine("arrived true true")) << r.output;
    EXPECT_TRUE(r.HasLine("never below true")) << r.output;
}

// A "Collision" function that takes its own entity out of character mode, and one that
// releases the other character, in the middle of the controllers' pass.
TEST(CharacterGame, CollisionFunctionsThatEndTheirCharacters) {
    ScratchDir dir{"chargame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.world = World:Create()
    self.a = Pivot:Create()
    self.a:SetScript("Scripts/Leave.lua")
    local b = Pivot:Create()
    b:SetPosition(0.6, 0, 0)
    b:SetScript("Scripts/Drop.lua")
    self.c = Pivot:Create()
    self.c:SetPosition(0.3, 0, 0.5)
    for _, e in ipairs({self.a, b, self.c}) do
        e:SetMass(1)
        e:SetGravityMode(false)
        e:SetPhysicsMode(Entity.CharacterPhysics)
    end
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames < 30 then return true end
    print("modes " .. self.a:GetPhysicsMode() .. " " .. self.c:GetPhysicsMode())
    return false
end
)");
    WriteFile(dir / "Scripts/Leave.lua", "function Script:Collision(other) self.entity:SetPhysicsMode(1) end\n");
    WriteFile(dir / "Scripts/Drop.lua",
              "function Script:Collision(other)\n"
              "  if not self.done then self.done = true self.entity:Release() end\n"
              "end\n");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("modes 1 2")) << r.output;
}

// Runs the game once per case (the command line's +case names it), each printing one line.
void ExpectEachCase(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& expected) {
    for (const auto& [name, line] : expected) {
        RunResult r = RunEngine(dir, {"+case", name}, 60);
        EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.output;
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
        EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
    }
}

// Two characters walk into each other and one's "Collision" function (the guard caught the
// player) restarts the level: a forced clear, then the level made again, three times over.
// Whichever of the two functions restarts it, and whether the pair collides or only
// triggers, the level restarts, the game goes on and nothing freed is touched.
// A floor and two characters on it 0.6 apart, touching: answers the two.
const char* const TwoCharactersScript = R"(
function TwoCharactersOnAFloor()
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 20, 1, 20)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(0, -0.5, 0)
    local a, b = Pivot:Create(), Pivot:Create()
    b:SetPosition(0.6, 0, 0)
    for _, e in ipairs({a, b}) do
        e:SetMass(1)
        e:SetPhysicsMode(Entity.CharacterPhysics)
    end
    return a, b
end
)";

TEST(CharacterGame, ACollisionFunctionThatRestartsTheLevel) {
    ScratchDir dir{"chargame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + TwoCharactersScript + R"(
CASES = {
    ["guard restarts"] = {restarter = "guard", trigger = false},
    ["player restarts"] = {restarter = "player", trigger = false},
    ["guard restarts a trigger pair"] = {restarter = "guard", trigger = true},
    ["player restarts a trigger pair"] = {restarter = "player", trigger = true},
}
CASE = CASES[(System:GetProperty("case"))]

function MakeLevel()
    PLAYER, GUARD = TwoCharactersOnAFloor()
    if CASE.trigger then GUARD:SetCollisionType(Collision.Trigger) end
    PLAYER:SetScript("Scripts/Catch.lua")
    PLAYER.script.role = "player"
    GUARD:SetScript("Scripts/Catch.lua")
    GUARD.script.role = "guard"
end

function Restart()
    RESTARTS = RESTARTS + 1
    WORLD:Clear(true)
    MakeLevel()
end

function App:Start() return true end

function App:Loop()
    RESTARTS = 0
    WORLD = World:Create()
    MakeLevel()
    for frame = 1, 20 do
        Time:Step(60)
        WORLD:Update()
    end
    print("restarts " .. RESTARTS .. ", entities " .. Count(WORLD))
    WORLD:Release()
    return false
end
)");
    WriteFile(dir / "Scripts/Catch.lua",
              "function Script:Collision(other)\n"
              "  if self.role == CASE.restarter and RESTARTS < 3 then Restart() end\n"
              "end\n");
    ExpectEachCase(dir.Path(), {{"guard restarts", "restarts 3, entities 3"},
                                {"player restarts", "restarts 3, entities 3"},
                                {"guard restarts a trigger pair", "restarts 3, entities 3"},
                                {"player restarts a trigger pair", "restarts 3, entities 3"}});
}

// The enemy's "Collision" (touching the player) gives back what the script holds: its weapon
// (the enemy's child, within the player's reach) and the enemy, in either order; or the
// weapon's holster (a pivot parent) and then the weapon; or the whole World softly. A parent
// gives back only the reference its child was made with, and only while no other owner gave
// it back: whatever still holds the weapon keeps it until it lets go, and nothing is freed
// under it.
TEST(CharacterGame, ACollisionFunctionThatReleasesAParentAndItsChild) {
    ScratchDir dir{"chargame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string(CountEntitiesScript) + TwoCharactersScript + R"(
-- A weapon its parent's release took along is gone (its Release fails) unless something holds it.
local function drop(weapon) pcall(function() weapon:Release() end) end
CASES = {
    ["weapon, then enemy"] = function() WEAPON:Release() ENEMY:Release() end,
    ["enemy, then weapon"] = function() ENEMY:Release() drop(WEAPON) end,
    ["holster, then weapon"] = function() HOLSTER:Release() drop(WEAPON) end,
    ["soft clear"] = function() WORLD:Clear() end,
}
NAME = System:GetProperty("case")
ACT = CASES[NAME]

function App:Start() return true end

function App:Loop()
    ACTED = false
    WORLD = World:Create()
    PLAYER, ENEMY = TwoCharactersOnAFloor()
    ENEMY:SetScript("Scripts/Enemy.lua")
    -- The weapon hangs over the enemy's head, within the player's reach.
    HOLSTER = Pivot:Create(ENEMY)
    WEAPON = Model:Box(0.2, 0.2, 0.2, HOLSTER)
    WEAPON:SetPosition(0.6, 2.2, 0, true)
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 0.2, 0.2, 0.2)
    WEAPON:SetShape(shape)
    shape:Release()
    if not NAME:find("holster") then
        WEAPON:SetParent(ENEMY)
        HOLSTER:Release()
    end
    for frame = 1, 10 do
        Time:Step(60)
        WORLD:Update()
    end
    print("acted " .. tostring(ACTED) .. ", entities " .. Count(WORLD))
    WORLD:Release()
    return false
end
)");
    WriteFile(dir / "Scripts/Enemy.lua",
              "function Script:Collision(other)\n"
              "  if not ACTED and other == PLAYER then ACTED = true ACT() end\n"
              "end\n");
    ExpectEachCase(dir.Path(), {{"weapon, then enemy", "acted true, entities 2"},
                                {"enemy, then weapon", "acted true, entities 2"},
                                {"holster, then weapon", "acted true, entities 3"},
                                {"soft clear", "acted true, entities 0"}});
}

}  // namespace

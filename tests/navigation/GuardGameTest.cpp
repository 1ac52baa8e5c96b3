// A guard sent along a floor to a point on the next floor, and what happens to that point while
// it walks: nothing (it arrives), its floor taken out of the mesh (unmarked or released, in the
// guard's tile or the next one, made as a box or as a polygon mesh; or every floor, the guard's
// own too), or a block set on it (one too high to climb, whose top the mesh keeps, or a post
// too narrow for a top). A guard told true walks to its point, or as near as the mesh goes, and
// stands there; once it cannot (no polygon lies near the point any more) it stands and asking
// again answers false, as for a point the mesh never held, and true again once the floor is
// back, when it walks there. The game waits for states (the guard standing still, an answer),
// not for a time: a slow tile build only costs frames.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const GuardScript = R"lua(
-- The guard's floor runs along +z from z 0.5; the goal's floor follows it, in the guard's tile
-- (z 22 to 30) or in the next one (tiles are 32 m: z 34 to 42, the guard's floor reaching it).
local near = Place == "tile"
local goalz = near and 26 or 38
local target = Vec3(16, 0, goalz)

local function Floor(z0, z1)
    local e
    if Kind == "mesh" then
        e = Model:Box(12, 1, z1 - z0)
        local shape = Shape:PolyMesh(e:GetSurface(0))
        e:SetShape(shape)
        shape:Release()
    else
        e = Pivot:Create()
        local shape = Shape:Box(0, 0, 0, 0, 0, 0, 12, 1, z1 - z0)
        e:SetShape(shape)
        shape:Release()
    end
    e:SetPosition(16, -0.5, (z0 + z1) / 2)
    e:SetNavigationMode(true)
    return e
end

local function Block(side)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, side, 2, side)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(target.x, 1, target.z)
    e:SetNavigationMode(true)
    return e
end

function App:Start()
    self.world = World:Create()
    self.floor = Floor(0.5, near and 22 or 34)
    self.goal = Floor(near and 22 or 34, near and 30 or 42)
    self.guard = Pivot:Create()
    self.guard:SetMass(5)
    self.guard:SetPosition(16, 0, 2)
    self.guard:SetPhysicsMode(Entity.CharacterPhysics)
    self.frames, self.state = 0, "walk"
    return true
end

function App:Ask() return self.guard:GoToPoint(target.x, target.y, target.z, 3, 8) end

-- Where the guard stands, once it has stood still for a second.
function App:Report(what, answer)
    local p = self.guard:GetPosition(true)
    local d = math.sqrt((p.x - target.x) ^ 2 + (p.z - target.z) ^ 2)
    local line = string.format("%s: answered %s, at the point %s, on the floor %s", what, tostring(answer),
        tostring(d < 0.1), tostring(math.abs(p.y) < 0.05))
    if self.side then
        -- how far from the block's side, outside it
        local out = math.max(math.abs(p.x - target.x), math.abs(p.z - target.z)) - self.side / 2
        line = line .. ", by the block's side " .. tostring(out > 0 and out < 1.5)
    end
    print(line .. string.format(" (%.2f %.2f %.2f)", p.x, p.y, p.z))
end

-- Counts the frames the guard has stood still (under 1 mm a frame) since it last moved.
function App:Still()
    local p = self.guard:GetPosition(true)
    local moved = self.last and (p - self.last):Length() or 1
    self.last = p
    if moved < 0.001 then self.still = self.still + 1 else self.still, self.walked = 0, true end
    return self.walked and self.still >= 20
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    self.frames = self.frames + 1
    if self.frames > 1500 or (self.state == "again" and self.frames > self.marked + 400) then
        print("gave up in state " .. self.state)
        return false
    end
    local p = self.guard:GetPosition(true)
    if self.state == "walk" then
        if not self.told then self.told = self:Ask() end
        if self.told and p.z > 4 then
            if Event == "unmark" then self.goal:SetNavigationMode(false)
            elseif Event == "release" then self.goal:Release() self.goal = nil
            elseif Event == "everything" then self.goal:SetNavigationMode(false) self.floor:SetNavigationMode(false)
            elseif Event == "block" then self.side = 4 Block(4)
            elseif Event == "post" then self.side = 2 Block(2) end
            self.state, self.still, self.walked = "after", 0, false
        end
    elseif self.state == "after" then
        -- asked each frame as a patrolling game asks: no new request while it walks there
        local answer = self:Ask()
        if self:Still() then
            self:Report("stood", answer)
            if Event ~= "unmark" and Event ~= "everything" then return false end
            self.goal:SetNavigationMode(true)
            self.floor:SetNavigationMode(true)
            self.state, self.told, self.marked = "again", false, self.frames
        end
    elseif self.state == "again" then
        if not self.told then
            self.told = self:Ask()
            self.still, self.walked = 0, false
        elseif self:Still() then
            self:Report("marked again", true)
            return false
        end
    end
    return true
end
)lua";

struct GuardRow {
    const char* name;
    const char* kind;   // the goal's floor: "box" (a box shape) or "mesh" (a polygon mesh)
    const char* place;  // the goal's floor in the guard's "tile" or the "next" one
    const char* event;  // "none", "unmark", "release", "everything", "block", "post"
    const char* stood;  // the line once the guard stood still
    const char* again;  // the line once it walked again after the floors were marked again, or ""
};

void PrintTo(const GuardRow& row, std::ostream* os) { *os << row.name; }

class GuardGame : public testing::TestWithParam<GuardRow> {};

TEST_P(GuardGame, AGuardToldTrueWalksOrIsToldFalse) {
    const GuardRow& row = GetParam();
    ScratchDir dir{"guardgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", std::string("local Kind, Place, Event = \"") + row.kind + "\", \"" + row.place +
                                           "\", \"" + row.event + "\"\n" + GuardScript);
    RunResult r = RunEngine(dir.Path(), {}, 110);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    auto has = [&](const std::string& start) {
        for (const std::string& line : r.Lines())
            if (line.rfind(start, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(row.stood)) << r.output;
    if (*row.again) {
        EXPECT_TRUE(has(row.again)) << r.output;
    }
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

constexpr const char* Arrived = "stood: answered true, at the point true, on the floor true";
constexpr const char* Refused = "stood: answered false, at the point false, on the floor true";
constexpr const char* AtTheBlock =
    "stood: answered true, at the point false, on the floor true, by the block's side true";
constexpr const char* ArrivedAgain = "marked again: answered true, at the point true, on the floor true";

INSTANTIATE_TEST_SUITE_P(
    Rows, GuardGame,
    testing::Values(GuardRow{"Nothing", "box", "tile", "none", Arrived, ""},
                    GuardRow{"NothingOnAMeshInTheNextTile", "mesh", "next", "none", Arrived, ""},
                    GuardRow{"GoalFloorUnmarked", "box", "tile", "unmark", Refused, ArrivedAgain},
                    GuardRow{"GoalMeshUnmarked", "mesh", "tile", "unmark", Refused, ArrivedAgain},
                    GuardRow{"GoalFloorUnmarkedInTheNextTile", "box", "next", "unmark", Refused, ArrivedAgain},
                    GuardRow{"GoalFloorReleased", "box", "tile", "release", Refused, ""},
                    GuardRow{"GoalMeshReleased", "mesh", "tile", "release", Refused, ""},
                    GuardRow{"GoalMeshReleasedInTheNextTile", "mesh", "next", "release", Refused, ""},
                    GuardRow{"EveryFloorUnmarked", "box", "tile", "everything", Refused, ArrivedAgain},
                    // The mesh keeps a top on a block of 4 m: the point stays answered true, and the guard
                    // stands at the block's foot, the nearest it can reach.
                    GuardRow{"BlockOnThePoint", "box", "tile", "block", AtTheBlock, ""},
                    // A post of 2 m keeps no top; the floor round its foot is answered for the point.
                    GuardRow{"PostOnThePoint", "box", "tile", "post", AtTheBlock, ""}),
    [](const testing::TestParamInfo<GuardRow>& info) { return std::string(info.param.name); });

// Where a character told true ends, each sent once from z 8 on a floor 24 m square (z 2 to
// 26) beside an island 3 m across a gap (z 29 to 33): the mesh's point nearest the point asked
// is where it walks. A point above the floor sends it to the floor below; the mesh keeps about
// 1 m from the floor's open edge, and a point up to half a metre past that edge is answered
// true, the character standing at the mesh's edge; one further out is answered false; a point
// on the island, which no path reaches, ends the walk at the nearest point a path reaches, its
// own floor's edge.
TEST(GuardGame, ACharacterToldTrueEndsAtTheMeshsPointNearestItsPoint) {
    ScratchDir dir{"guardgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
local asks = {
    {"1 m above the floor", 1, 12},
    {"3.5 m above the floor", 3.5, 12},
    {"0.5 m inside the floor's edge", 0, 25.5},
    {"on the floor's edge", 0, 26},
    {"0.5 m past the floor's edge", 0, 26.5},
    {"0.6 m past the floor's edge", 0, 26.6},
    {"1 m past the floor's edge", 0, 27},
    {"on the island", 0, 31},
}

local function Slab(z, depth)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 24, 1, depth)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(16, -0.5, z)
    e:SetNavigationMode(true)
end

function App:Start()
    self.world = World:Create()
    Slab(14, 24)
    Slab(31, 4)
    self.people = {}
    for i, a in ipairs(asks) do
        local e = Pivot:Create()
        e:SetMass(1)
        e:SetPosition(4 + 2.5 * i, 0, 8)
        e:SetPhysicsMode(Entity.CharacterPhysics)
        self.people[i] = {e = e, x = 4 + 2.5 * i, y = a[2], z = a[3], name = a[1], still = 0}
    end
    self.frames = 0
    return true
end

function App:Loop()
    Time:Step(20)
    self.world:Update()
    self.frames = self.frames + 1
    local done = true
    for _, c in ipairs(self.people) do
        local p = c.e:GetPosition(true)
        if c.told == nil then
            -- asked until the mesh is built under the floor's middle (the first is the test)
            if c.e:GoToPoint(c.x, 0, 8, 3, 8) then c.told = c.e:GoToPoint(c.x, c.y, c.z, 3, 8) end
        elseif not c.done then
            local moved = c.last and (p - c.last):Length() or 1
            if moved < 0.001 then c.still = c.still + 1 else c.still, c.walked = 0, true end
            c.done = c.still >= 20 and (c.walked or not c.told)
        end
        c.last = p
        done = done and c.done
    end
    if done or self.frames > 600 then
        for _, c in ipairs(self.people) do
            local p = c.e:GetPosition(true)
            local where = string.format("at z %.2f", p.z)
            if math.abs(p.z - c.z) < 0.1 then where = "at the point"
            elseif math.abs(p.z - 25) < 0.2 then where = "at the mesh's edge, z 25"
            elseif math.abs(p.z - 8) < 0.05 then where = "where it stood" end
            print(string.format("%s: %s, ends %s, on the floor %s", c.name, tostring(c.told), where,
                tostring(math.abs(p.y) < 0.05)))
        end
        return false
    end
    return true
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 110);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {
             "1 m above the floor: true, ends at the point, on the floor true",
             "3.5 m above the floor: true, ends at the point, on the floor true",
             "0.5 m inside the floor's edge: true, ends at the mesh's edge, z 25, on the floor true",
             "on the floor's edge: true, ends at the mesh's edge, z 25, on the floor true",
             "0.5 m past the floor's edge: true, ends at the mesh's edge, z 25, on the floor true",
             "0.6 m past the floor's edge: false, ends where it stood, on the floor true",
             "1 m past the floor's edge: false, ends where it stood, on the floor true",
             "on the island: true, ends at the mesh's edge, z 25, on the floor true",
         })
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

// A walking character's walk ends when a new GoToPoint is refused (a point no mesh lies near)
// or when the mesh near its point goes: it stands, and GetVelocity reads it standing, not the
// walking speed it had (which it read for good after a refused ask).
TEST(GuardGame, ACharacterWhoseWalkEndedReadsNoVelocity) {
    ScratchDir dir{"guardgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
local function Floor(z0, z1)
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, 24, 1, z1 - z0) e:SetShape(s) s:Release()
    e:SetPosition(16, -0.5, (z0 + z1) / 2) e:SetNavigationMode(true)
    return e
end
function App:Start()
    self.world = World:Create()
    Floor(0.5, 22)
    self.goal = Floor(22, 30)
    self.people = {}
    for i, how in ipairs({"refused", "released"}) do
        local e = Pivot:Create() e:SetMass(5) e:SetPosition(6 * i, 0, 2) e:SetPhysicsMode(Entity.CharacterPhysics)
        self.people[i] = {e = e, how = how, x = 6 * i}
    end
    self.frames = 0
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    self.frames = self.frames + 1
    local done = true
    for _, c in ipairs(self.people) do
        local p = c.e:GetPosition(true)
        if not c.told then
            c.told = c.e:GoToPoint(c.x, 0, 26, 1.5, 8)
        elseif not c.ended and p.z > 5 then
            c.ended = self.frames
            if c.how == "refused" then c.refused = not c.e:GoToPoint(c.x, 0, 60, 1.5, 8)
            elseif self.goal then self.goal:Release() self.goal = nil end
        end
        if not (c.ended and self.frames > c.ended + 60) then done = false end
    end
    if done or self.frames > 600 then
        for _, c in ipairs(self.people) do
            print(string.format("%s: stands %s, velocity %.2f", c.how, tostring(c.ended ~= nil and
                (c.e:GetPosition(true).z < 6)), c.e:GetVelocity(true):Length()))
        end
        return false
    end
    return true
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 110);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"refused: stands true, velocity 0.00", "released: stands true, velocity 0.00"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

// Characters sent side by side: pairs walk 7 m to points 1.5, 3, 4 and 6 m apart (a character
// alone beside them). The crowd keeps them apart while they walk; each still reaches its point
// (the crowd's push used to hold a pair whose points lie closer than about 5 m apart sideways,
// 0.55, 0.40 and 0.30 m short, for good: two of skyhop's guards on one floor).
TEST(GuardGame, CharactersSentToPointsCloseTogetherEachReachTheirs) {
    ScratchDir dir{"guardgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
local gaps = {1.5, 3, 4, 6, 0}
function App:Start()
    self.world = World:Create()
    local e = Pivot:Create()
    local s = Shape:Box(0, 0, 0, 0, 0, 0, 70, 1, 20) e:SetShape(s) s:Release()
    e:SetPosition(35, -0.5, 0) e:SetNavigationMode(true)
    self.people = {}
    local x = 4
    for _, gap in ipairs(gaps) do
        for k = 0, (gap > 0 and 1 or 0) do
            local c = Pivot:Create() c:SetMass(5) c:SetPosition(x + k * gap, 0, -3.5)
            c:SetPhysicsMode(Entity.CharacterPhysics)
            table.insert(self.people, {e = c, x = x + k * gap, gap = gap})
        end
        x = x + gap + 8
    end
    self.frames = 0
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    self.frames = self.frames + 1
    -- each stands once it has walked and moved under 1 mm a frame for 20 frames
    local done = true
    for _, c in ipairs(self.people) do
        if not c.told then c.told = c.e:GoToPoint(c.x, 0, 3.5, 1.5, 4) end
        local p = c.e:GetPosition(true)
        local moved = c.last and (p - c.last):Length() or 1
        c.last = p
        if moved < 0.001 then c.still = (c.still or 0) + 1 else c.still, c.walked = 0, true end
        done = done and c.walked and c.still >= 20
    end
    if done or self.frames > 600 then
        for _, c in ipairs(self.people) do
            local p = c.e:GetPosition(true)
            -- aside to the nearest 5 cm; along: reached its line or not
            print(string.format("%g m apart: %s, %.2f m aside, on its line %s", c.gap, tostring(c.told),
                math.floor(math.abs(p.x - c.x) * 20 + 0.5) / 20, tostring(math.abs(p.z - 3.5) < 0.05)))
        end
        return false
    end
    return true
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 110);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"1.5 m apart: true, 0.00 m aside, on its line true", "3 m apart: true, 0.00 m aside, on its line true",
          "4 m apart: true, 0.00 m aside, on its line true", "6 m apart: true, 0.00 m aside, on its line true",
          "0 m apart: true, 0.00 m aside, on its line true"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

}  // namespace

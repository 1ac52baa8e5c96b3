// The crowd of 64 as a game meets it: more characters than places, each asked to walk
// every frame until it answers true. A character told true walks; one the crowd has no
// place for is told false, and is told true once a place is free again (a walker released,
// stopped, stopped on arrival, or its whole level cleared).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Characters are made in rows of 50, 1.5 m apart, each row 16 m behind the last, standing on
// the floor or in the air above it (they fall once asked to walk, then walk); each walks
// 12 m along +z in a lane of its own (to a point, or after a pivot standing there). A
// character told true must be 1 m or more (across the floor) from where it was 2 s later.
// Once the first 64 (all, when fewer) walked, the row's event: 20 walkers released or stopped, or the World cleared (softly or
// forced) and the level made again; "arrive" stops each walker where it arrives, "arrived"
// leaves it standing there. The game ends once the expected number of walks was granted,
// every one checked, and 2 s passed without another walk or arrival (or after 30 s of game
// time).
const char* const CrowdScript = R"(
local function Slab(x, z, sx, sz)
    local e = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, sx, 1, sz)
    e:SetShape(shape)
    shape:Release()
    e:SetPosition(x, -0.5, z)
    e:SetNavigationMode(true)
    return e
end

function App:MakeLevel()
    Slab(37, 48, 82, 100)
    self.people = {}
    for i = 1, Count do
        local x, z = ((i - 1) % 50) * 1.5, math.floor((i - 1) / 50) * 16
        local e = Pivot:Create()
        e:SetMass(1)
        e:SetPosition(x, Height, z)
        e:SetPhysicsMode(Entity.CharacterPhysics)
        local p = {entity = e, x = x, z = z + 12}
        if Ask == "follow" then
            p.flag = Pivot:Create()
            p.flag:SetPosition(p.x, 0, p.z)
        end
        self.people[i] = p
    end
end

function App:Start()
    self.world = World:Create()
    self:MakeLevel()
    self.frame, self.answered, self.checked, self.stood, self.last, self.arrived = 0, 0, 0, 0, 0, 0
    self.walkers = {}
    return true
end

function App:Event()
    local n = 0
    if Event == "clear" or Event == "forced" then
        self.world:Clear(Event == "forced")
        self:MakeLevel()
        print("cleared and made again")
        return
    end
    for _, p in ipairs(self.walkers) do
        if n < 20 and not p.gone then
            n = n + 1
            if Event == "release" then
                p.entity:Release()
                p.gone = true
            else
                p.entity:Stop()
            end
        end
    end
    print(Event .. " " .. n)
end

function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.frame = self.frame + 1
    for i, p in ipairs(self.people) do
        if not p.gone then
            local q = p.entity:GetPosition(true)
            if not p.at then
                local yes
                if Ask == "follow" then yes = p.entity:Follow(p.flag, 4, 8) else yes = p.entity:GoToPoint(p.x, 0, p.z, 4, 8) end
                if yes then
                    p.at, p.sx, p.sz = self.frame, q.x, q.z
                    self.answered, self.last = self.answered + 1, self.frame
                    table.insert(self.walkers, p)
                end
            elseif not p.checked and self.frame >= p.at + 120 then
                p.checked = true
                self.checked = self.checked + 1
                if math.sqrt((q.x - p.sx) ^ 2 + (q.z - p.sz) ^ 2) < 1 then
                    self.stood = self.stood + 1
                    print("stood " .. i .. string.format(" at %.2f %.2f", q.x, q.z))
                end
            end
            local arrival = Event == "arrive" or Event == "arrived"
            if arrival and p.at and not p.arrived and math.abs(q.x - p.x) < 0.3 and math.abs(q.z - p.z) < 0.3 then
                p.arrived = true
                self.arrived, self.last = self.arrived + 1, self.frame
                if Event == "arrive" then p.entity:Stop() end
            end
        end
    end
    local alldone = self.checked == self.answered
    if not self.evented and self.answered >= math.min(64, Count) and alldone then
        self.evented = true
        self.last = self.frame
        if Event ~= "none" and Event ~= "arrive" and Event ~= "arrived" then
            if Event == "clear" or Event == "forced" then self.walkers = {} end
            self:Event()
        end
    end
    local arrivals = (Event ~= "arrive" and Event ~= "arrived") or self.arrived == self.answered
    local finished = self.evented and alldone and arrivals and self.answered >= Answers and self.frame >= self.last + 120
    if finished or self.frame >= 1800 then
        print("answered " .. self.answered .. " checked " .. self.checked .. " stood " .. self.stood .. " arrived " ..
              self.arrived)
        self.world:Release()
        return false
    end
    return true
end
)";

struct CrowdRow {
    const char* name;
    int count;
    const char* ask;    // "go" (GoToPoint) or "follow" (Follow)
    const char* event;  // once the first 64 walked: "none", "release", "stop", "arrive", "arrived", "clear", "forced"
    int answers;        // true answers in all
    int arrivals;       // walkers seen at their point ("arrive" and "arrived" only)
    const char* height = "0";  // where the characters are made above the floor, m
};

void PrintTo(const CrowdRow& row, std::ostream* os) { *os << row.name; }

class CrowdGame : public testing::TestWithParam<CrowdRow> {};

TEST_P(CrowdGame, EveryCharacterToldTrueWalks) {
    const CrowdRow& row = GetParam();
    ScratchDir dir{"crowdgame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", "local Count, Ask, Event, Answers, Height = " + std::to_string(row.count) +
                                           ", \"" + row.ask + "\", \"" + row.event + "\", " +
                                           std::to_string(row.answers) + ", " + row.height + "\n" + CrowdScript);
    RunResult r = RunEngine(dir.Path(), {}, 110);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::string n = std::to_string(row.answers);
    EXPECT_TRUE(r.HasLine("answered " + n + " checked " + n + " stood 0 arrived " + std::to_string(row.arrivals)))
        << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Rows, CrowdGame,
                         testing::Values(CrowdRow{"Full", 64, "go", "none", 64, 0},
                                         CrowdRow{"OneOver", 65, "go", "none", 64, 0},
                                         CrowdRow{"Many", 300, "go", "none", 64, 0},
                                         CrowdRow{"Released", 100, "go", "release", 84, 0},
                                         CrowdRow{"Arrived", 100, "go", "arrived", 64, 64},
                                         CrowdRow{"StoppedOnArrival", 100, "go", "arrive", 100, 100},
                                         CrowdRow{"Stopped", 100, "go", "stop", 84, 0},
                                         CrowdRow{"Following", 100, "follow", "release", 84, 0},
                                         CrowdRow{"Cleared", 100, "go", "clear", 128, 0},
                                         CrowdRow{"ClearedForced", 100, "go", "forced", 128, 0},
                                         CrowdRow{"InTheAir", 10, "go", "none", 10, 0, "2.5"},
                                         CrowdRow{"InTheAirFollowing", 10, "follow", "none", 10, 0, "2.5"},
                                         CrowdRow{"InTheAirReleased", 100, "go", "release", 84, 0, "2.5"}),
                         [](const testing::TestParamInfo<CrowdRow>& info) { return std::string(info.param.name); });

}  // namespace

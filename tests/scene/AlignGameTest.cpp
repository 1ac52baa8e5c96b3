// AlignToVector through the executable: an axis that already points the way asked leaves the
// entity as it was, whatever its heading and roll, the rate and the roll asked for; a direction
// straight against the axis, or just beside it at a rate below 1, turns it to finite angles; a
// direction elsewhere turns it as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const AlignGame = R"(
local function Round(v) v = math.floor(v * 100 + 0.5) / 100 return v == 0 and 0 or v end
local function Text(v) return string.format("%.2f %.2f %.2f", Round(v.x), Round(v.y), Round(v.z)) end
local function Axis(entity, axis)
    local m = entity:GetMatrix(true)
    local row = axis == 0 and m.i or axis == 1 and m.j or m.k
    return Vec3(row.x, row.y, row.z):Normalize()
end
local function Degrees(a, b) return math.deg(math.acos(math.max(-1, math.min(1, a:Dot(b))))) end
local function Finite(v) return v.x == v.x and v.y == v.y and v.z == v.z and math.abs(v.x) < 1e30 and math.abs(v.y) < 1e30 and math.abs(v.z) < 1e30 end
local holder = Pivot:Create()
holder:SetRotation(0, 45, 0)
local starts = {
    -- name, rotation, parent, scale
    {"unturned", {0, 0, 0}},
    {"yaw 30", {0, 30, 0}},
    {"rolled", {20, 30, 25}, nil, {1, 2, 3}},
    {"child", {0, 30, 0}, holder},
}
local function Make(start)
    local pivot = Pivot:Create(start[3])
    pivot:SetRotation(start[2][1], start[2][2], start[2][3])
    if start[4] then pivot:SetScale(start[4][1], start[4][2], start[4][3]) end
    return pivot
end
local function Try(name, start, axis, direction, rate, roll)
    local pivot = Make(start)
    local before = Text(pivot:GetRotation(true))
    local d = direction(Axis(pivot, axis))
    pivot:AlignToVector(d, axis, rate, roll)
    local after, now = pivot:GetRotation(true), Axis(pivot, axis)
    print(string.format("%s %s axis %d rate %g roll %g: %s -> %s axis %s off %.2f %s", name, start[1], axis, rate, roll,
        before, Text(after), Text(now), Degrees(now, d:Normalize()), (Finite(after) and Finite(now)) and "finite" or "NaN"))
    pivot:Release()
end
local same = function(a) return a end
local against = function(a) return a * -1 end
-- about 0.06 degrees beside the axis
local beside = function(a) return (a + (math.abs(a.y) < 0.9 and Vec3(0, 1e-3, 0) or Vec3(1e-3, 0, 0))):Normalize() end
for axis = 0, 2 do
    for _, start in ipairs(starts) do
        for _, asked in ipairs({{1, 0}, {0.5, 0}, {1, 40}}) do Try("aligned", start, axis, same, asked[1], asked[2]) end
        for _, rate in ipairs({1, 0.5}) do
            Try("against", start, axis, against, rate, 0)
            Try("beside", start, axis, beside, rate, 0)
        end
    end
    Try("elsewhere", starts[2], axis, function() return Vec3(1, 0, 0) end, 1, 0)
    Try("elsewhere", starts[2], axis, function() return Vec3(0, 0, -1) end, 0.5, 0)
end
-- Under LockMatrix the rotation set waits for the unlock: the axis compared is the one it gives
-- (the matrix still has the Z axis along +Z, the rotation set turns it to +X).
local locked = Pivot:Create()
locked:LockMatrix()
locked:SetRotation(0, 90, 0)
locked:AlignToVector(Vec3(0, 0, 1), 2)
locked:UnlockMatrix()
print("locked: axis " .. Text(Axis(locked, 2)))
holder:Release()
function App:Loop() return false end
)";

// "name start axis n rate r roll o: before -> after axis x y z off degrees finite"
struct Line {
    std::string head, before, after, axis, finite;
    double off = -1;
};

bool Parse(const std::string& text, Line& line) {
    const size_t colon = text.find(": "), arrow = text.find(" -> "), axis = text.find(" axis ", arrow),
                 off = text.find(" off ", axis);
    if (colon == std::string::npos || arrow == std::string::npos || axis == std::string::npos ||
        off == std::string::npos)
        return false;
    line.head = text.substr(0, colon);
    line.before = text.substr(colon + 2, arrow - colon - 2);
    line.after = text.substr(arrow + 4, axis - arrow - 4);
    line.axis = text.substr(axis + 6, off - axis - 6);
    char finite[16] = {};
    if (std::sscanf(text.c_str() + off, " off %lf %15s", &line.off, finite) != 2) return false;
    line.finite = finite;
    return true;
}

}  // namespace

TEST(AlignGame, AnAxisThatAlreadyPointsTheWayAskedStaysAsItWas) {
    ScratchDir dir{"align-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", AlignGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    int aligned = 0, against = 0, beside = 0;
    for (const std::string& text : r.Lines()) {
        Line line;
        if (!Parse(text, line)) continue;
        SCOPED_TRACE(text);
        EXPECT_EQ(line.finite, "finite");
        if (line.head.rfind("aligned ", 0) == 0) {
            // The heading and roll are kept, and the axis still points the way asked.
            ++aligned;
            EXPECT_EQ(line.after, line.before);
            EXPECT_LT(line.off, 0.01);
        } else if (line.head.rfind("against ", 0) == 0) {
            // Half a turn at rate 1, a quarter at rate 0.5.
            ++against;
            EXPECT_NEAR(line.off, line.head.find("rate 1 ") != std::string::npos ? 0 : 90, 0.1);
        } else if (line.head.rfind("beside ", 0) == 0) {
            ++beside;
            EXPECT_LT(line.off, 0.1);
        }
    }
    EXPECT_EQ(aligned, 36) << r.output;
    EXPECT_EQ(against, 24) << r.output;
    EXPECT_EQ(beside, 24) << r.output;
    // The cases the issue names, one by one: an unturned pivot, its Y axis up; one at yaw 30; X
    // along +X; and Z along +Z, left alone as before.
    for (const char* line : {"aligned unturned axis 1 rate 1 roll 0: 0.00 0.00 0.00 -> 0.00 0.00 0.00 axis 0.00 "
                             "1.00 0.00 off 0.00 finite",
                             "aligned yaw 30 axis 1 rate 1 roll 0: 0.00 30.00 0.00 -> 0.00 30.00 0.00 axis 0.00 1.00 "
                             "0.00 off 0.00 finite",
                             "aligned unturned axis 0 rate 1 roll 0: 0.00 0.00 0.00 -> 0.00 0.00 0.00 axis 1.00 0.00 "
                             "0.00 off 0.00 finite",
                             "aligned unturned axis 2 rate 1 roll 0: 0.00 0.00 0.00 -> 0.00 0.00 0.00 axis 0.00 0.00 "
                             "1.00 off 0.00 finite"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_TRUE(r.HasLine("locked: axis 0.00 0.00 1.00")) << r.output;
}

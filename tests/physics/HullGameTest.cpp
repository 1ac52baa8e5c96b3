// Hulls of detailed models and decompositions of surfaces as a game makes them, landing on the
// floors a game has, through the corvantis executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct Game {
    ScratchDir dir{"hullgame"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", std::string(PhysicsTest::GridLua) + app);
        WriteFile(dir / "Scripts/Steps.lua", "function Script:UpdatePhysics() STEPS = STEPS + 1 end\n");
    }
};

// The floors, each 20 x 20 with its top at y = 0, 30 m apart along x: a static box, a polygon
// mesh of 1 m squares and a model's box as a polygon mesh. FLOOR(k) makes the k-th and gives its
// name and its middle's x. ROWS, filled by the game, are printed after 240 steps (4 s): where
// each body ended against where it was let go, and whether it has lain still since step 180.
const char* Floors = R"lua(
STEPS = 0
local floors = {"box", "1 m squares", "model box"}
function FLOOR(k)
    local f = Pivot:Create()
    local x = (k - 1) * 30
    if floors[k] == "box" then
        f:SetShape(Shape:Box(0, 0, 0, 0, 0, 0, 20, 1, 20))
        f:SetPosition(x, -0.5, 0)
    elseif floors[k] == "1 m squares" then
        f:SetShape(Grid(1, 20))
        f:SetPosition(x, 0, 0)
    else
        local m = Model:Box(20, 1, 20)
        m:Hide()
        f:SetShape(Shape:PolyMesh(m:GetSurface(0)))
        m:Release()
        f:SetPosition(x, -0.5, 0)
    end
    return floors[k], x
end
ROWS = {}
function App:Loop()
    Time:Step(20)
    self.world:Update()
    for _, r in ipairs(ROWS) do
        local still = r.e:GetVelocity(true):Length() == 0 and r.e:GetOmega(true):Length() == 0
        if not still then r.since = nil elseif not r.since then r.since = STEPS end
    end
    if STEPS < 240 then return true end
    for _, r in ipairs(ROWS) do
        local p, up = r.e:GetPosition(true), Transform:Normal(0, 1, 0, r.e, nil)
        print(string.format("%s: y %.3f, aside %.3f, up %.3f, still %s", r.name, p.y,
                            math.sqrt((p.x - r.x) ^ 2 + (p.z - r.z) ^ 2), up.y, tostring(r.since ~= nil and r.since <= 180)))
    end
    return false
end
)lua";

struct Row {
    std::string name;
    double low, high;    // where its middle (its origin) rests
    bool rolls = false;  // a body as round as a ball, which may roll on from where it lands
};

// Each row's line: its middle between low and high; unless it rolls, within 5 cm of where it was
// let go, upright and still since step 180.
void ExpectRest(const RunResult& r, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& l : r.Lines())
            if (l.rfind(row.name + ": ", 0) == 0) line = l;
        double y = 0, aside = 0, up = 0;
        char still[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + row.name.size(), ": y %lf, aside %lf, up %lf, still %7s", &y, &aside, &up,
                              still),
                  4)
            << row.name << "\n"
            << r.output;
        EXPECT_TRUE(y >= row.low && y <= row.high &&
                    (row.rolls || (aside <= 0.05 && up >= 0.999 && std::string(still) == "true")))
            << line;
    }
}

// A hull of a detailed model (Shape:ConvexHull of a ball model's surface, up to 73,344 points,
// and of a box's) dropped 0.5 m onto each floor lands on it, where it was let go, and lies still:
// its face record, built the first time it meets the floor, is whole however many points it has.
// The hull of Model:Sphere(96) is as round as a ball: landing on its pole it tips and may roll
// away (as it always has; a ball meets no rolling resistance), on the floor's top.
TEST(HullGame, HullsOfDetailedModelsLandAndRestOnEveryFloor) {
    Game game(std::string(Floors) + R"lua(
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local hulls = {}
    for i, segments in ipairs({0, 3, 6, 16, 48, 96}) do
        local model = segments == 0 and Model:Box() or Model:Sphere(segments)
        model:Hide()
        local name = segments == 0 and "box" or string.format("Sphere(%d)", segments)
        hulls[i] = {name = string.format("hull of %s (%d points)", name, model:GetSurface(0):CountVertices()),
                    shape = Shape:ConvexHull(model:GetSurface(0))}
        model:Release()
    end
    for k = 1, 3 do
        local floor, x0 = FLOOR(k)
        for i, h in ipairs(hulls) do
            local e = Pivot:Create()
            e:SetShape(h.shape)
            e:SetMass(1)
            local x, z = x0 - 7.5 + 3 * (i - 1), 1.3
            e:SetPosition(x, 1.01, z)
            ROWS[#ROWS + 1] = {name = h.name .. " on " .. floor, e = e, x = x, z = z}
        end
    end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 300);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows;
    for (const char* floor : {"box", "1 m squares", "model box"})
        for (const char* hull : {"box (24 points)", "Sphere(3) (60 points)", "Sphere(6) (264 points)",
                                 "Sphere(16) (1984 points)", "Sphere(48) (18240 points)", "Sphere(96) (73344 points)"})
            rows.push_back({std::string("hull of ") + hull + " on " + floor, 0.5, 0.52,
                            std::string(hull).find("Sphere(96)") == 0});
    ExpectRest(r, rows);
}

// A table of five boxes (a top on four legs) decomposed from one surface stands on each floor
// whichever way the surface shares its corners: each box's triangles sharing its eight corners,
// each face with its own four (as a model file with hard edges gives it), each triangle with its
// own three, or five Model:Box surfaces added into one.
TEST(HullGame, ADecompositionStandsWhicheverWayItsSurfaceSharesItsCorners) {
    Game game(std::string(Floors) + R"lua(
local boxes = {{0, 0.95, 0, 1.2, 0.1, 0.8}, {-0.5, 0.45, -0.3, 0.1, 0.9, 0.1}, {0.5, 0.45, -0.3, 0.1, 0.9, 0.1},
               {-0.5, 0.45, 0.3, 0.1, 0.9, 0.1}, {0.5, 0.45, 0.3, 0.1, 0.9, 0.1}}
local quads = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}
local function Table(corners)
    local model = Model:Create()
    model:Hide()
    local s = model:AddSurface()
    for _, b in ipairs(boxes) do
        if corners == "boxes added" then
            local m = Model:Box(b[4], b[5], b[6])
            m:GetSurface(0):Add(s, Mat4(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(b[1], b[2], b[3])))
            m:Release()
        else
            local c = {}
            for i = 0, 7 do
                c[i] = {b[1] + (i % 2 == 1 and 0.5 or -0.5) * b[4], b[2] + (i % 4 >= 2 and 0.5 or -0.5) * b[5],
                        b[3] + (i >= 4 and 0.5 or -0.5) * b[6]}
            end
            local function Corner(i) return s:AddVertex(c[i][1], c[i][2], c[i][3]) end
            local own = {}
            if corners == "shared" then for i = 0, 7 do own[i] = Corner(i) end end
            for _, q in ipairs(quads) do
                if corners == "face" then for k = 1, 4 do own[q[k]] = Corner(q[k]) end end
                for _, t in ipairs({{q[1], q[2], q[3]}, {q[1], q[3], q[4]}}) do
                    if corners == "triangle" then
                        s:AddTriangle(Corner(t[1]), Corner(t[2]), Corner(t[3]))
                    else
                        s:AddTriangle(own[t[1]], own[t[2]], own[t[3]])
                    end
                end
            end
        end
    end
    local shape = Shape:ConvexDecomposition(s)
    model:Release()
    return shape
end

function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local kinds = {"shared", "face", "triangle", "boxes added"}
    local tables = {}
    for i, corners in ipairs(kinds) do tables[i] = Table(corners) end
    for k = 1, 3 do
        local floor, x0 = FLOOR(k)
        for i, corners in ipairs(kinds) do
            for j, h in ipairs({0.01, 1}) do
                local e = Pivot:Create()
                e:SetShape(tables[i])
                e:SetMass(5)
                local x, z = x0 - 7.5 + 4 * (i - 1), -4 + 6 * (j - 1)
                e:SetPosition(x, h, z)
                ROWS[#ROWS + 1] = {name = string.format("table of corners %s dropped %g on %s", corners, h, floor), e = e,
                                   x = x, z = z}
            end
        end
    end
    return true
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<Row> rows;
    for (const char* floor : {"box", "1 m squares", "model box"})
        for (const char* corners : {"shared", "face", "triangle", "boxes added"})
            for (const char* h : {"0.01", "1"})
                rows.push_back(
                    {std::string("table of corners ") + corners + " dropped " + h + " on " + floor, 0, 0.03});
    ExpectRest(r, rows);
}

// A hull, a mesh or a decomposition of a surface that gives nothing to meet (no triangles, flat,
// in a line, one point, a point that is not a number) is refused with an error line and nil, each
// builder in its own words: such a shape once came back whole and a body of it fell forever
// (−286.8 m in 120 updates), a floor of it held nothing. A flat surface makes a mesh (a floor);
// a box's surface makes each shape, and a body of the hull or the decomposition rests on a floor.
TEST(HullGame, ASurfaceThatGivesNothingToMeetIsRefusedWithAnErrorLine) {
    Game game(R"lua(
STEPS = 0
local function Surface(kind)
    local model = Model:Create()
    model:Hide()
    local s = model:AddSurface()
    local points = {
        flat = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        ["in a line"] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}},
        ["one point"] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        ["not a number"] = {{0, 0, 0}, {1, 0 / 0, 0}, {1, 0, 1}, {0, 1, 1}},
        empty = {},
    }
    if kind == "tetrahedron" then
        for _, p in ipairs({{0, 0, 0}, {0.6, 0, 0}, {0, 0.6, 0}, {0, 0, 0.6}}) do s:AddVertex(p[1], p[2], p[3]) end
        for _, t in ipairs({{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}}) do s:AddTriangle(t[1], t[2], t[3]) end
    elseif kind == "box facing out" or kind == "box facing in" then
        -- a box of eight corners and twelve triangles, wound one way or the other
        for i = 0, 7 do s:AddVertex(i % 2 - 0.5, math.floor(i / 2) % 2 - 0.5, math.floor(i / 4) - 0.5) end
        for _, q in ipairs({{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}) do
            local a, b, c, d = q[1], q[2], q[3], q[4]
            if kind == "box facing in" then b, d = d, b end
            s:AddTriangle(a, b, c)
            s:AddTriangle(a, c, d)
        end
    elseif kind == "box" then
        local m = Model:Box()
        m:GetSurface(0):Add(s, Mat4())
        m:Release()
    else
        for _, p in ipairs(points[kind]) do s:AddVertex(p[1], p[2], p[3]) end
        if #points[kind] > 0 then
            for _, t in ipairs({{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}}) do s:AddTriangle(t[1], t[2], t[3]) end
        end
    end
    return s, model
end
function App:Start()
    self.world = World:Create()
    Pivot:Create():SetScript("Scripts/Steps.lua")
    local floor = Pivot:Create()
    floor:SetShape(Shape:Box(0, -0.5, 0, 0, 0, 0, 60, 1, 60))
    self.bodies = {}
    for i, kind in ipairs({"empty", "flat", "in a line", "one point", "not a number", "box", "tetrahedron",
                           "box facing out", "box facing in"}) do
        for j, builder in ipairs({"ConvexHull", "PolyMesh", "ConvexDecomposition"}) do
            local s, model = Surface(kind)
            print(string.format("%s of %s:", builder, kind))
            local shape = Shape[builder](Shape, s)
            model:Release()
            print(string.format("%s of %s: %s", builder, kind, shape and "a shape" or tostring(shape)))
            if shape and builder ~= "PolyMesh" then
                local e = Pivot:Create()
                e:SetShape(shape)
                e:SetMass(1)
                e:SetPosition(3 * i - 10, 1, 3 * j - 6)
                self.bodies[#self.bodies + 1] = {name = builder .. " of " .. kind, e = e}
            end
        end
    end
    return true
end
function App:Loop()
    Time:Step(20)
    self.world:Update()
    if STEPS < 120 then return true end
    for _, b in ipairs(self.bodies) do print(string.format("%s rests at %.2f", b.name, b.e:GetPosition(true).y)) end
    return false
end
)lua");
    RunResult r = RunEngine(game.dir.Path(), {}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string hull =
        "Error: A convex hull needs surface points that enclose a volume (four or more, not flat, not in a line, "
        "all numbers).";
    const std::string mesh =
        "Error: A polygon mesh needs a surface with a triangle of some area and every point a "
        "number.";
    const std::string decomposition =
        "Error: A convex decomposition needs surface triangles that enclose a volume (not none, flat or in a line, "
        "every point a number).";
    struct Case {
        std::string builder, kind, error;  // no error: a shape comes back
    };
    std::vector<Case> cases;
    for (const char* kind : {"empty", "flat", "in a line", "one point", "not a number"}) {
        cases.push_back({"ConvexHull", kind, hull});
        cases.push_back({"PolyMesh", kind, std::string(kind) == "flat" ? "" : mesh});
        cases.push_back({"ConvexDecomposition", kind, decomposition});
    }
    const char* solids[] = {"box", "tetrahedron", "box facing out", "box facing in"};
    for (const char* kind : solids)
        for (const char* builder : {"ConvexHull", "PolyMesh", "ConvexDecomposition"})
            cases.push_back({builder, kind, ""});
    std::vector<std::string> lines = r.Lines();
    for (const Case& c : cases) {
        std::string name = c.builder + " of " + c.kind;
        std::vector<std::string> expected = {name + ":"};
        if (!c.error.empty()) expected.push_back(c.error);
        expected.push_back(name + ": " + (c.error.empty() ? "a shape" : "nil"));
        auto at = std::find(lines.begin(), lines.end(), expected[0]);
        ASSERT_NE(at, lines.end()) << name << "\n" << r.output;
        std::vector<std::string> seen(at, std::min(lines.end(), at + static_cast<long>(expected.size())));
        EXPECT_EQ(seen, expected) << name;
    }
    // Each closed solid, whichever way its triangles face, rests on the floor: a box its half
    // metre up, a tetrahedron on a face or a corner below that.
    for (const char* kind : solids)
        for (const char* builder : {"ConvexHull", "ConvexDecomposition"}) {
            std::string name = std::string(builder) + " of " + kind, at = name + " rests at ";
            auto line =
                std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(at, 0) == 0; });
            ASSERT_NE(line, lines.end()) << name << "\n" << r.output;
            double y = std::stod(line->substr(at.size()));
            if (std::string(kind) == "tetrahedron") {
                EXPECT_TRUE(y > -0.01 && y < 0.6) << *line;
            } else {
                EXPECT_TRUE(y >= 0.49 && y <= 0.51) << *line;
            }
        }
}

}  // namespace

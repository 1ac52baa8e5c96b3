// Games that build surfaces, run by the executable on the OpenGL 2 driver.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each script becomes the App.lua of a scratch game with the base assets, is run by the engine in
// its own process, and is judged by its exit code and printed lines. One test follows a surface
// through building, flipping and release; the other runs a table of calls with bad indices, one
// game for each, because an error ends the game. Those games run side by side on threads, and the
// results are checked after all have finished.
RunResult RunGame(const std::string& app) {
    ScratchDir dir{"surface-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", app);
    return RunEngine(dir.Path(), {}, 30);
}

TEST(SurfaceGame, BuildsASurfaceAndPrintsItsGeometry) {
    RunResult r = RunGame(R"(
function App:Start()
    local s = Surface:Create()
    s:AddVertex(0, 0, 0)
    s:AddVertex(2, 0, 0)
    s:AddVertex(2, 3, 0)
    s:AddVertex(Vec3(0, 3, 0))
    s:AddTriangle(0, 1, 2)
    s:AddTriangle(0, 2, 3)
    s:UpdateNormals()
    local box = s:GetAABB()
    local n = s:GetVertexNormal(3)
    print("counts " .. s:CountVertices() .. " " .. s:CountTriangles())
    print(string.format("box %g %g %g %g %g %g", box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z))
    print(string.format("normal %g %g %g", n.x, n.y, n.z))
    s:FlipNormals()
    print(string.format("flipped %g", s:GetTriangleNormal(1).z))
    local m = Material:Create()
    s:SetMaterial(m)
    print("material " .. tostring(s:GetMaterial() == m) .. " " .. m:GetRefCount())
    s:Release()
    print("released " .. m:GetRefCount())
    m:Release()
    return true
end
function App:Loop() return false end
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("counts 4 2")) << r.output;
    // Vertex edits only mark the box out of date (models bring it up to date).
    EXPECT_TRUE(r.HasLine("box 0 0 0 0 0 0")) << r.output;
    // Vertex 3 belongs only to triangle 0, 2, 3. Its edges (2, 3, 0) and (0, 3, 0) have a cross
    // product along positive z, so the normal is 0, 0, 1.
    EXPECT_TRUE(r.HasLine("normal 0 0 1")) << r.output;
    EXPECT_TRUE(r.HasLine("flipped -1")) << r.output;
    // One reference is the script's and one the surface's; releasing the surface gives back only
    // its own.
    EXPECT_TRUE(r.HasLine("material true 2")) << r.output;
    EXPECT_TRUE(r.HasLine("released 1")) << r.output;
}

// A vertex or triangle outside the surface ends the game with its line, whichever call names
// it (the reference's Surface note); a value the surface keeps no array for yet, written at
// its default, passes.
TEST(SurfaceGame, AnIndexPastTheVerticesEndsTheGame) {
    // The surface has vertices 0 to 2 and the single triangle 0, so index 3 and triangle 1 are the
    // first ones past the end.
    const struct {
        const char* call;
        const char* line;  // nullptr: the call passes
    } cases[] = {
        {"s:AddIndice(99)", "Invalid vertex indice."},
        {"s:SetVertexTexCoords(99, 0.5, 0.5)", "Illegal bank offset."},
        {"s:SetVertexPosition(-1, 0, 0, 0)", "Illegal bank offset."},
        {"s:GetVertexNormal(3)", "Illegal bank offset."},
        {"s:SetVertexColor(99, 1, 0, 0, 1)", "Illegal bank offset."},
        {"s:GetTriangleNormal(1)", "Illegal bank offset."},
        {"s:SetVertexColor(99, 1, 1, 1, 1)", nullptr},
    };
    // Sized before the threads start, so each writes only its own element, nothing is moved
    // meanwhile and no lock is needed.
    std::vector<RunResult> results(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.emplace_back([&, i] {
            results[i] = RunGame(std::string(R"(
function App:Start()
    local s = Surface:Create()
    for i = 1, 3 do s:AddVertex(i, 0, 0, 0, 1, 0, 0.5, 0.5) end
    print("added " .. s:AddTriangle(0, 1, 2))
    )") + cases[i].call + R"(
    print("passed")
    return true
end
function App:Loop() return false end
)");
        });
    // Everything the threads use by reference lives in this function, so they must be joined
    // before the results are read or the function returns.
    for (std::thread& run : runs) run.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].call);
        const RunResult& r = results[i];
        // Shows that the surface was built, so a failure comes from the call under test; the first
        // triangle has index 0.
        EXPECT_TRUE(r.HasLine("added 0")) << r.output;
        if (!cases[i].line) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_TRUE(r.HasLine("passed")) << r.output;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_TRUE(r.HasLine(cases[i].line)) << r.output;
        EXPECT_TRUE(r.HasLine("Called from Scripts/App.lua:6")) << r.output;
        EXPECT_FALSE(r.HasLine("passed")) << r.output;
    }
}

}  // namespace

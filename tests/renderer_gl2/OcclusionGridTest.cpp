// Occlusion queries and the occlusion pass, the editor grid in both projections, and boxes
// drawn at once.
#include <gtest/gtest.h>

#include "graphics/OcclusionQuery.h"
#include "renderer_gl2/GL.h"
#include "graphics/Surface.h"
#include "renderer_gl2/OpenGL2Camera.h"
#include "renderer_gl2/OpenGL2OcclusionQuery.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"

using namespace Corvantis;
using CorvantisTest::Frame;
using CorvantisTest::Rgb;

namespace {

class Occlusion : public CorvantisTest::SceneRender {};

// Follows one query from creation to Reset: status 0, then 1 after Begin, then 3 once the result
// is there, and 0 again. The result reads 100 before the first use but 1000 after a Reset, so the
// two idle states can be told apart.
TEST_F(Occlusion, AQueryMovesThroughItsStatuses) {
    context->Enable();
    OcclusionQuery* query = driver->CreateOcclusionQuery();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetStatus(), 0);
    EXPECT_EQ(query->GetResult(), 100);
    query->Begin();
    EXPECT_EQ(query->GetStatus(), 1);
    // 40 samples, apart from the start value 100.
    context->DrawRect(0, 0, 10, 4);
    query->End();
    // Waits until the GPU has finished the drawing, so the next GetStatus finds the result ready
    // and needs no polling.
    glFinish();
    EXPECT_EQ(query->GetStatus(), 3);
    EXPECT_EQ(query->GetResult(), 40);
    // Fetching the result does not use it up: the status stays 3 until Reset.
    EXPECT_EQ(query->GetStatus(), 3);
    query->Reset();
    EXPECT_EQ(query->GetStatus(), 0);
    EXPECT_EQ(query->GetResult(), 1000);
    delete query;
}

// A query's answer comes from an earlier frame, so the first Render has nothing to go by and draws
// both models. The frames after it use the answers and drop the box behind the wall, which takes
// the count from 2 to 1.
TEST_F(Occlusion, ABoxBehindAWallLeavesTheBatches) {
    Model* wall = ColouredBox(1, 1, 1, Vec3(0, 0, 0));
    wall->SetScale(4, 4, 0.2f);
    Model* hidden = ColouredBox(1, 0, 0, Vec3(0, 0, 2), 0.3f);
    hidden->SetOcclusionCullingMode(true);
    camera->SetOcclusionCullingMode(true);
    Render();
    EXPECT_EQ(camera->instancesdrawn, 2);
    EXPECT_GE(camera->occlusionqueriesdrawn, 1);  // the box's and the octree nodes'
    // Each glFinish completes the queries of the previous frame before the next Render looks at
    // them; without it the number of frames needed would depend on the GPU's speed.
    for (int frame = 0; frame < 3; ++frame) {
        glFinish();
        Render();
    }
    EXPECT_EQ(camera->instancesdrawn, 1);
    // In the open it comes back.
    wall->Hide();
    for (int frame = 0; frame < 3; ++frame) {
        glFinish();
        Render();
    }
    // The count is 1 as before, but now for the box, since the wall is hidden. The red centre
    // pixel tells the two cases apart.
    EXPECT_EQ(camera->instancesdrawn, 1);
    EXPECT_TRUE(Render().Is(80, 60, 64, 0, 0, 10));
}

class Grid : public CorvantisTest::SceneRender {
protected:
    void SetUp() override {
        SceneRender::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        camera->SetClearColor(0, 0, 0, 1);
        camera->SetGridMode(true);
        // Green minor lines one unit apart, with a white major line at every tenth.
        camera->SetGrid(1, 10, Vec4(0, 1, 0, 1), Vec4(1, 1, 1, 1));
        // The axes through the origin, drawn over the grid.
        camera->primitivecolor = Vec4(1, 0, 0, 1);
    }
    // Columns of row y where the grid draws, and in which colour.
    static std::vector<int> Columns(const Frame& f, int y, bool (*match)(Rgb)) {
        std::vector<int> columns;
        for (int x = 0; x < f.width; ++x)
            if (match(f.At(x, y))) columns.push_back(x);
        return columns;
    }
    static bool White(Rgb p) { return p.r > 200 && p.g > 200 && p.b > 200; }
    // White lines are bright in green as well, so the low red limit is what keeps them out; Red
    // uses its green limit in the same way.
    static bool Green(Rgb p) { return p.g > 200 && p.r < 50; }
    static bool Red(Rgb p) { return p.r > 200 && p.g < 50; }
};

// At zoom 1 a unit is one pixel, so major lines fall every 1 * 10 = 10 pixels and minor ones are
// left out. Row 35 lies between two horizontal lines, so it crosses only vertical ones. The test
// on red alone takes in both the white lines and the red axis at column 79, which keeps the
// spacing even across the centre.
TEST_F(Grid, OrthographicMajorLinesTenPixelsApartAtZoomOne) {
    camera->SetProjectionMode(2);
    camera->SetZoom(1);
    Frame f = Render();
    std::vector<int> lines = Columns(f, 35, [](Rgb p) { return p.r > 200; });
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(Columns(f, 35, Red), std::vector<int>{79});
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i] - lines[i - 1], 10);
    EXPECT_TRUE(Columns(f, 35, Green).empty());
}

TEST_F(Grid, OrthographicMinorLinesAtZoomTen) {
    camera->SetProjectionMode(2);
    camera->SetZoom(10);
    Frame f = Render();
    std::vector<int> minor = Columns(f, 35, Green);
    ASSERT_GE(minor.size(), 8u);
    // The red axis takes the place of a green line, so the gap across it is 20 pixels and not 10;
    // the remainder allows for that.
    for (size_t i = 1; i < minor.size(); ++i) EXPECT_EQ((minor[i] - minor[i - 1]) % 10, 0);
}

// The scene is empty and cleared to black, so a lit pixel can only come from the grid. From the
// same height a spacing of 1 is drawn and one of 0.4 gives nothing.
TEST_F(Grid, PerspectiveSpacingAtHeightHundred) {
    camera->SetPosition(0, 100, 0);
    camera->SetRotation(90, 0, 0);
    auto lit = [](Rgb p) { return p.r + p.g + p.b > 0; };
    EXPECT_GT(Render().Count(lit), 100);
    camera->SetGrid(0.4f, 10, Vec4(0, 1, 0, 1), Vec4(1, 1, 1, 1));
    EXPECT_EQ(Render().Count(lit), 0);
}

// The surface is made during Render. A new spacing keeps it, while a new line count drops it at
// once and leaves the pointer null until the next Render builds one with four vertices per line,
// here 4 * 5 = 20.
TEST_F(Grid, ANewLineCountRebuildsTheGridSurfaces) {
    camera->SetProjectionMode(2);
    Render();
    Surface* grid = static_cast<OpenGL2Camera*>(camera)->gridsurface;
    ASSERT_NE(grid, nullptr);
    auto* gl = static_cast<OpenGL2Camera*>(camera);
    gl->SetGrid(2, 10, Vec4(0, 1, 0, 1), Vec4(1, 1, 1, 1));
    EXPECT_EQ(gl->gridsurface, grid);
    gl->SetGrid(1, 5, Vec4(0, 1, 0, 1), Vec4(1, 1, 1, 1));
    EXPECT_EQ(gl->gridsurface, nullptr);
    Render();
    ASSERT_NE(gl->gridsurface, nullptr);
    EXPECT_EQ(gl->gridsurface->CountVertices(), 4 * 5);
}

// Hook function: the entity passed in is the camera the hook was added to, which makes the cast
// valid.
void DrawTheBox(Entity* entity) {
    AABB box(Vec3(0, -1, -2), Vec3(2, 3, 4));
    static_cast<Camera*>(entity)->DrawAABB(box, 0);
}

TEST_F(Grid, DrawAABBScalesTheUnitBox) {
    camera->SetGridMode(false);
    camera->SetProjectionMode(2);
    camera->SetZoom(10);
    camera->SetPosition(0, 0, -10);
    world->SetAmbientLight(1);
    camera->AddHook(101, reinterpret_cast<void*>(&DrawTheBox));
    Frame f = Render();
    // x 0..2 and y -1..3 at 10 pixels a unit around the centre (80, 60).
    auto lit = [](Rgb p) { return p.r > 100; };
    // 2 units by 4 units at 10 pixels each make 20 * 40 = 800 pixels. Rows count downwards, so y 3
    // is row 30 and y -1 is row 70; the probes below sit just inside two corners and just outside
    // two edges.
    EXPECT_EQ(f.Count(lit), 20 * 40);
    EXPECT_TRUE(lit(f.At(81, 31)));
    EXPECT_TRUE(lit(f.At(99, 69)));
    EXPECT_FALSE(lit(f.At(79, 50)));
    EXPECT_FALSE(lit(f.At(90, 71)));
}

}  // namespace

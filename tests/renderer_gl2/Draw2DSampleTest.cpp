// The 2D sample game of examples/draw2d: run by the executable for a few frames, and run in
// this process for a few frames with its last frame read back before the swap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Interpreter.h"
#include "graphics/Context.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/renderer_gl2/SampleSupport.h"

using namespace Corvantis;

namespace {

TEST(Draw2DSample, RunsForAFewFramesUnderTheExecutable) { CorvantisTest::ExpectSampleRunsFrames("draw2d", 5); }

class Draw2DSampleFrame : public CorvantisTest::WindowGraphicsTest {};

TEST_F(Draw2DSampleFrame, ShowsItsShapesImageAndText) {
    CorvantisTest::CopySample("draw2d", ".");
    ASSERT_TRUE(Run("dofile('Scripts/App.lua') assert(App:Start())"));
    ASSERT_TRUE(Run("for n = 1, 3 do assert(App:Loop()) end App:Draw()"));
    Context* context = Context::GetCurrent();
    ASSERT_NE(context, nullptr);
    int w = context->GetWidth(), h = context->GetHeight();
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    std::vector<unsigned char> frame(size_t(w) * h * 4);
    context->GetPixels(frame.data(), 2);
    auto at = [&](int x, int y) {
        const unsigned char* p = &frame[(size_t(y) * w + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    struct Case {
        const char* what;
        int x, y;
        int r, g, b;
    } cases[] = {
        {"background", 630, 470, 26, 26, 51},        {"panel", 30, 130, 51, 153, 51},
        {"panel outline", 100, 20, 255, 255, 255},   {"image, orange square", 262, 22, 255, 160, 0},
        {"image, blue square", 270, 22, 0, 64, 255}, {"stretched image, orange square", 312, 22, 255, 160, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> p = at(c.x, c.y);
        EXPECT_NEAR(p[0], c.r, 2) << c.what;
        EXPECT_NEAR(p[1], c.g, 2) << c.what;
        EXPECT_NEAR(p[2], c.b, 2) << c.what;
    }
    // The line of text lights white pixels in its rows.
    int white = 0;
    for (int y = 420; y < 445; ++y)
        for (int x = 20; x < 300; ++x) white += at(x, y)[0] > 200 && at(x, y)[2] > 200;
    EXPECT_GT(white, 30);
    ASSERT_TRUE(Run("App.window:Release() App.window = nil"));
}

}  // namespace

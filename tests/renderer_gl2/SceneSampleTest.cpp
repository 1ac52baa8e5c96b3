// The 3D sample game of examples/scene: run by the executable for a few frames, and run in
// this process with its last frame read back before the swap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/Context.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/renderer_gl2/SampleSupport.h"

using namespace Corvantis;

namespace {

TEST(SceneSample, RunsForAFewFramesUnderTheExecutable) { CorvantisTest::ExpectSampleRunsFrames("scene", 5); }

class SceneSampleFrame : public CorvantisTest::GraphicsTest {};

TEST_F(SceneSampleFrame, ShowsTheClearColourAndEachPrimitive) {
    CorvantisTest::CopySample("scene", ".");
    ASSERT_TRUE(Run("dofile('Scripts/App.lua') assert(App:Start())"));
    ASSERT_TRUE(Run("for n = 1, 3 do assert(App:Loop()) end App:Draw()"));
    Context* context = Context::GetCurrent();
    ASSERT_NE(context, nullptr);
    const int w = context->GetWidth(), h = context->GetHeight();
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    std::vector<unsigned char> frame(size_t(w) * h * 4);
    context->GetPixels(frame.data(), 2);
    auto at = [&](int x, int y) {
        const unsigned char* p = &frame[(size_t(y) * w + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    for (auto [x, y] : {std::pair{3, 3}, {1020, 3}, {3, 764}, {1020, 764}}) {
        std::vector<int> p = at(x, y);
        EXPECT_NEAR(p[0], 26, 2);
        EXPECT_NEAR(p[1], 26, 2);
        EXPECT_NEAR(p[2], 38, 2);
    }
    // The centres of the four primitives: red box, green sphere, blue cone, yellow cylinder.
    struct Case {
        const char* what;
        int x;
        bool r, g, b;  // the strong channels
    } cases[] = {
        {"box", 272, true, false, false},
        {"sphere", 432, false, true, false},
        {"cone", 592, false, false, true},
        {"cylinder", 752, true, true, false},
    };
    for (const Case& c : cases) {
        std::vector<int> p = at(c.x, 384);
        int weakest = 255, strongest = 0;
        for (int k = 0; k < 3; ++k) {
            bool strong = k == 0 ? c.r : k == 1 ? c.g : c.b;
            if (strong)
                weakest = std::min(weakest, p[k]);
            else
                strongest = std::max(strongest, p[k]);
        }
        EXPECT_GT(weakest, strongest + 50) << c.what << ": " << p[0] << " " << p[1] << " " << p[2];
    }
    // The cone stands on its base: wide below its centre, narrow above it.
    std::vector<int> below = at(612, 414), above = at(612, 354);
    EXPECT_GT(below[2], below[0] + 50) << below[0] << " " << below[1] << " " << below[2];
    EXPECT_NEAR(above[2], 38, 2);
    ASSERT_TRUE(Run("App:Finish('done')"));
}

}  // namespace

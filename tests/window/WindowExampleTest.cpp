// The window sample game, run by the engine executable.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

// Runs the sample in a scratch folder for five frames and checks the exit code and the lines it
// prints.
TEST(WindowExample, RunsItsFramesAndEndsCleanly) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir("window-example");
    CopyBaseAssets(dir.Path());
    // Copied after the base assets, so the sample's files replace those of the same name.
    ASSERT_EQ(RunCommand("cp -r " + std::string(CORVANTIS_SOURCE_DIR) + "/examples/window/. .", dir.Path()).exitCode,
              0);
    RunResult r = RunEngine(dir.Path(), {"+frames", "5"}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Window open: press Escape or close the window to quit.")) << r.output;
    EXPECT_TRUE(r.HasLine("Done after 5 frames.")) << r.output;
}

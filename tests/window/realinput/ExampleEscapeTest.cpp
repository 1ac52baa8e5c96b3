// The window sample game ends when Escape is pressed on the real keyboard.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

TEST(WindowExampleRealInput, EscapeEndsTheGame) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    CORVANTIS_REQUIRE(std::system("command -v xdotool >/dev/null 2>&1") == 0, "xdotool missing");
    ScratchDir dir("window-escape");
    CopyBaseAssets(dir.Path());
    ASSERT_EQ(RunCommand("cp -r " + std::string(CORVANTIS_SOURCE_DIR) + "/examples/window/. .", dir.Path()).exitCode,
              0);
    // The game runs 1200 frames on its own; Escape must end it before. A key pressed before
    // the window has the focus goes elsewhere: Escape is pressed again until the game ends.
    std::string script = std::string("'") + CORVANTIS_EXE +
                         "' +frames 1200 & pid=$!; "
                         "xdotool search --sync --onlyvisible --name '^Corvantis window sample$' >/dev/null; "
                         "while kill -0 $pid 2>/dev/null; do xdotool key Escape; sleep 0.3; done; wait $pid";
    RunResult r = RunCommand(script, dir.Path(), 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Escape pressed.")) << r.output;
}

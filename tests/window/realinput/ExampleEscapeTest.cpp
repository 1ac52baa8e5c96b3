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
    // The game runs for at most 20 s on its own; Escape must end it long before.
    std::string script = std::string("'") + CORVANTIS_EXE +
                         "' +frames 1200 & pid=$!; "
                         "xdotool search --sync --onlyvisible --name '^Corvantis window sample$' >/dev/null; "
                         "sleep 0.3; xdotool key Escape; wait $pid";
    RunResult r = RunCommand(script, dir.Path(), 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("Escape pressed.")) << r.output;
}

// A game's MouseX and MouseY with the pointer outside its window, through the executable and
// the X server's real pointer (xdotool): the pointer's place on the screen less the window's,
// past the window's edges. Under Xvfb the values are refreshed by a button press, not by a
// move (README, "What it does not do"), so the pointer is moved and clicked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

TEST(PointerGame, MouseXAndMouseYGoOnPastTheWindowsEdges) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    CORVANTIS_REQUIRE(std::system("command -v xdotool >/dev/null 2>&1") == 0, "xdotool missing");
    ScratchDir dir("pointer-game");
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"LUA(
local window = Window:Create("pointer game", 100, 100, 320, 240, Window.Titlebar)
local context = Context:Create(window)
local frames = 0
function App:Start() return true end
function App:Loop()
    frames = frames + 1
    window:KeyHit(27)
    local x, y = window:MouseX(), window:MouseY()
    if x == 500 and y == 400 then
        print("the pointer right of and below the window: " .. x .. ", " .. y)
        return false
    end
    context:Sync()
    Time:Delay(10)
    return frames < 1000
end
)LUA");
    // The pointer goes to (600, 500) on the screen, beyond the window's right and bottom edges.
    // A click the game's window is not yet there to receive is lost: it clicks again until
    // the game ends.
    std::string script = std::string("'") + CORVANTIS_EXE +
                         "' & pid=$!; "
                         "xdotool search --sync --onlyvisible --name '^pointer game$' >/dev/null; "
                         "while kill -0 $pid 2>/dev/null; do xdotool mousemove --sync 600 500 click 1; sleep 0.2; "
                         "done; wait $pid";
    RunResult r = RunCommand(script, dir.Path(), 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("the pointer right of and below the window: 500, 400")) << r.output;
}

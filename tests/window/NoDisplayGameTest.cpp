// A game started without a display, through the executable: Window:Create answers nil (SDL
// would otherwise draw off screen, and the game would run for ever in a window nobody sees),
// also when the display named does not answer, unless the user chose a video driver.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

TEST(NoDisplayGame, WindowCreateAnswersNilUnlessAVideoDriverIsChosen) {
    ScratchDir dir{"no-display"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "local window = Window:Create('none', 0, 0, 64, 64, Window.Hidden)\n"
              "print('window ' .. (window and 'made' or 'nil'))\n"
              "function App:Loop() return false end\n");
    const struct {
        const char* what;
        const char* environment;
        const char* line;
    } cases[] = {
        {"no display", "", "window nil"},
        {"a DISPLAY whose server does not run", "DISPLAY=:4093 ", "window nil"},
        {"a WAYLAND_DISPLAY whose compositor does not run", "WAYLAND_DISPLAY=corvantis-none ", "window nil"},
        {"a driver chosen", "SDL_VIDEODRIVER=offscreen ", "window made"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = RunCommand(
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") + c.environment + CORVANTIS_EXE,
            dir.Path(), 30);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine(c.line)) << r.output;
    }
}

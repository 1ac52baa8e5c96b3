// A game whose first X connection the server drops: an X server resets when its last client
// leaves, and the reset closes the connections it has accepted but not yet set up. A game
// opening its display just as another program leaves the shared server meets that, in one of
// two orders: the connection is closed before the game looks at it (its display fails to open,
// without a signal), or after the game found it open and while it writes on it (SIGPIPE). In
// neither does the game die of it nor take the display for one that does not answer: it
// connects again and its window is made on the display.
//
// The orders are forced, not timed: a preloaded library holds the game's first connection at
// the point the order names; the test waits until the hold has begun and the server has
// accepted the connection, then closes its own, the server's last set-up client; the library
// lets the game go on once the server has closed the game's connection.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
namespace fs = std::filesystem;

namespace {

// The X server the test started (its own child).
int ServerPid() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        const size_t name = stat.find(" (Xvfb) ");
        if (name != std::string::npos && std::stoi(stat.substr(name + 10)) == getpid()) return std::stoi(stat);
    }
    return -1;
}

// The sockets a process holds open (its listening sockets and its clients' connections).
int CountSockets(int pid) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkerror;
        if (fs::read_symlink(entry.path(), linkerror).string().rfind("socket:", 0) == 0) ++count;
    }
    return count;
}

}  // namespace

TEST(DisplayResetGame, AGameWhoseFirstConnectionTheServerDropsConnectsAgain) {
    ScratchDir dir{"display-reset"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "local window = Window:Create('reset', 0, 0, 64, 64, Window.Hidden)\n"
              "print('window ' .. (window and 'made' or 'nil'))\n"
              "function App:Loop() return false end\n");
    const struct {
        const char* what;
        const char* holdAt;
    } orders[] = {
        {"dropped before the game looks at it (its display fails to open)", "connect"},
        {"dropped while the game writes on it (SIGPIPE)", "write"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.what);
        OwnDisplay screen;
        CORVANTIS_REQUIRE(screen.Started(), screen.Error());
        Display* last = XOpenDisplay(screen.Name().c_str());
        ASSERT_NE(last, nullptr);
        const int server = ServerPid();
        ASSERT_GT(server, 0);
        const int sockets = CountSockets(server);

        const std::string held = dir / (std::string(order.holdAt) + "-held"),
                          dropped = dir / (std::string(order.holdAt) + "-dropped");
        RunResult r;
        std::atomic<bool> ended{false};
        std::thread game([&] {
            r = RunCommand("env DISPLAY=" + screen.Name() + " LD_PRELOAD=" + CORVANTIS_HOLD_X_CONNECTION +
                               " CORVANTIS_HOLD_AT=" + order.holdAt + " CORVANTIS_HOLD_HELD=" + held +
                               " CORVANTIS_HOLD_DROPPED=" + dropped + " " + CORVANTIS_EXE,
                           dir.Path(), 60);
            ended = true;
        });
        // Waits until the condition holds, or until the game has ended without it (the game's
        // time limit is the test's only one).
        const auto waitFor = [&](auto condition) {
            while (!condition() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return condition();
        };
        // The game is held and the server has accepted its connection: the test's own is the
        // server's last set-up client, and closing it resets the server.
        const bool accepted =
            waitFor([&] { return FileExists(held); }) && waitFor([&] { return CountSockets(server) > sockets; });
        XCloseDisplay(last);
        game.join();
        EXPECT_TRUE(accepted) << r.output;
        EXPECT_TRUE(FileExists(dropped)) << "the server did not drop the game's connection\n" << r.output;
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(r.HasLine("window made")) << r.output;
    }
}

// Ctrl+C in the terminal, through the executable: a running game sees it as its window's close
// request and ends as it chooses; a stuck one (a Loop that never returns) ends at a second
// Ctrl+C, or by itself a few seconds after the first, with exit code 130.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const game = R"LUA(
local window = Window:Create("interrupt", 0, 0, 64, 64, Window.Hidden)
function App:Start() return true end
function App:Loop()
    if (System:GetProperty("stuck", "")) == "1" then
        print("looping")
        while true do end
    end
    if not LOOPING then
        LOOPING = true
        print("looping")
    end
    if window:Closed() then
        print("closing")
        return false
    end
    Time:Delay(10)
    return true
end
)LUA";

// Starts the game in the background (where a shell ignores Ctrl+C unless the program catches
// it), sends it SIGINT `signals` times once it loops, and prints its exit code as "exit N".
// The output file exists before the game starts: the background job may open it only after
// the wait below has begun to read it.
std::string Script(const std::string& stuck, int signals) {
    std::string send;
    for (int i = 0; i < signals; ++i) send += "kill -INT $pid; sleep 0.5; ";
    return std::string(": >out.txt; '") + CORVANTIS_EXE + "' +stuck " + stuck +
           " >>out.txt 2>&1 & pid=$!; "
           "i=0; while ! grep -q looping out.txt && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
           "start=$(date +%s); " +
           send + "wait $pid; code=$?; echo \"exit $code after $(( $(date +%s) - start ))s\"; cat out.txt";
}

}  // namespace

TEST(InterruptGame, CtrlCClosesARunningGameAndEndsAStuckOne) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"interrupt"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", game);
    const struct {
        const char* what;
        const char* stuck;
        int signals;
        int exitCode;
        bool closes;
    } cases[] = {
        {"a running game closes", "0", 1, 0, true},
        {"a stuck game ends at the second Ctrl+C", "1", 2, 130, false},
        {"a stuck game ends after the grace time", "1", 1, 130, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = RunCommand(Script(c.stuck, c.signals), dir.Path(), 60);
        std::vector<std::string> lines = r.Lines();
        ASSERT_FALSE(lines.empty()) << r.output;
        EXPECT_EQ(lines.front().rfind("exit " + std::to_string(c.exitCode) + " after ", 0), 0u) << r.output;
        EXPECT_EQ(r.HasLine("closing"), c.closes) << r.output;
        if (c.signals == 1 && !c.closes) {
            // Ended by the grace timer, not at once.
            int seconds = std::stoi(lines.front().substr(lines.front().rfind(' ') + 1));
            EXPECT_GE(seconds, 2) << r.output;
        }
    }
}

// Ctrl+C in the terminal, through the executable: a running game sees it as its window's close
// request and ends as it chooses; a game stuck in its scripts is interrupted at the line it is
// stuck on, through the game's error path, and dies of SIGINT; what the interruption cannot
// reach (a loop the JIT compiled) dies of SIGINT a few seconds after the first Ctrl+C, or at
// the second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The stuck loops keep their whole body on line 6, where the interruption must point.
const char* const game = R"LUA(local window = Window:Create("interrupt", 0, 0, 64, 64, Window.Hidden)
local mode = System:GetProperty("mode", "")
if mode == "interpreted" then jit.off() end
local function Spin()
    local n = 0
    while true do n = n + 1 end
end
function App:Start() return true end
function App:Loop()
    if mode ~= "run" then
        print("looping")
        Spin()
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

struct Ended {
    bool interrupted = false;  // died of SIGINT
    int exitCode = -1;
    double seconds = 0;  // from the first Ctrl+C
    std::string output;
};

bool Printed(const std::string& path, const std::string& line) {
    return ReadFile(path).find(line + "\n") != std::string::npos;
}

// Starts the game with the property mode, sends it SIGINT `signals` times once it printed
// "looping" (a third of a second apart), and waits for its end.
Ended Interrupt(const std::string& dir, const std::string& mode, int signals) {
    const std::string out = dir + "/out.txt";
    WriteFile(out, "");
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fd = open("out.txt", O_WRONLY | O_TRUNC);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        // As a program in the foreground of a terminal starts.
        signal(SIGINT, SIG_DFL);
        execl(CORVANTIS_EXE, CORVANTIS_EXE, "+mode", mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Ended ended;
    int status = 0;
    bool done = false;
    using Clock = std::chrono::steady_clock;
    for (auto limit = Clock::now() + std::chrono::seconds(60); !Printed(out, "looping") && Clock::now() < limit;) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            done = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = Clock::now();
    for (int i = 0; i < signals && !done; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, SIGINT);
    }
    for (auto limit = Clock::now() + std::chrono::seconds(30); !done;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ended.interrupted = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.output = ReadFile(out);
    return ended;
}

}  // namespace

TEST(InterruptGame, CtrlCClosesARunningGameAndInterruptsAStuckOne) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"interrupt"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", game);
    const std::regex where(R"((^|\n)Lua Error: Scripts/App.lua:6: interrupted\n)");
    const struct {
        const char* what;
        const char* mode;
        int signals;
        bool interrupted;  // dies of SIGINT (else exit code 0)
        bool closes;       // prints "closing"
        bool where;        // prints the line it was stuck at
        bool late;         // only when the grace time ran out
    } cases[] = {
        {"a running game closes as the close button makes it", "run", 1, false, true, false, false},
        {"a game stuck in its scripts stops where it is", "interpreted", 1, true, false, true, false},
        {"a compiled loop ends after the grace time", "compiled", 1, true, false, false, true},
        {"a stuck game ends at the second Ctrl+C", "compiled", 2, true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ended e = Interrupt(dir.Path(), c.mode, c.signals);
        EXPECT_EQ(e.interrupted, c.interrupted) << "exit code " << e.exitCode << "\n" << e.output;
        if (!c.interrupted) {
            EXPECT_EQ(e.exitCode, 0) << e.output;
        }
        EXPECT_EQ(e.output.find("closing\n") != std::string::npos, c.closes) << e.output;
        EXPECT_EQ(std::regex_search(e.output, where), c.where) << e.output;
        if (c.late) {
            EXPECT_GE(e.seconds, 2.0) << e.output;
        }
    }
}

// Ctrl+C in the terminal, through the executable: a running game sees it as its window's close
// request and ends as it chooses, however slow its frames, as long as it asks within the limit;
// a game that does not is stuck: its scripts are interrupted at the line they are on, through
// the game's error path, and it dies of SIGINT; what the interruption cannot reach (a loop the
// JIT compiled) dies of SIGINT with a line saying why; a second Ctrl+C ends it at once. A game
// without a window has nothing to ask and is interrupted as a stuck one is.
//
// Each game sends itself the signal (raise, through LuaJIT's ffi) at a known point, so no case
// depends on when a signal from outside lands; the games run side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The stuck loop keeps its whole body on line 8, where the interruption must point. It sleeps
// through the FFI, which the JIT compiles into the loop: compiled, nothing stops it.
const char* const game = R"LUA(local window = Window:Create("interrupt", 0, 0, 64, 64, Window.Hidden)
local mode = System:GetProperty("mode", "")
local ffi = package.preload.ffi()
ffi.cdef("int raise(int signal); int usleep(unsigned int microseconds);")
if mode ~= "compiled" then jit.off() end
local function Spin()
    local n = 0
    while true do n = n + ffi.C.usleep(1000) end
end
-- Ctrl+C as the terminal sends it.
local function CtrlC() ffi.C.raise(2) end
function App:Start() return true end
function App:Loop()
    if not STARTED then
        STARTED = true
        print("Ctrl+C")
        CtrlC()
        if mode == "twice" then
            CtrlC()
            print("not ended")
        elseif mode == "slow" then
            -- A long frame, well within the time a game has to ask.
            Time:Delay(1500)
        elseif mode == "caught" then
            print(select(2, pcall(Spin)))
            Spin()
        elseif mode ~= "run" and mode ~= "windowless" then
            Spin()
        end
    end
    -- Without a display there is no window to ask: the game plays on, frame after frame.
    if not window then Time:Delay(10) return true end
    if window:Closed() then
        local save = io.open("save-" .. mode .. ".txt", "w")
        save:write("saved")
        save:close()
        print("closing")
        return false
    end
    Time:Delay(10)
    return true
end
)LUA";

// Interrupted while the engine runs the error script, before the game's own.
const char* const errorscript = R"LUA(function LuaErrorHandler(message) return tostring(message) end
if System:GetProperty("mode", "") == "error-script" then
    jit.off()
    local ffi = package.preload.ffi()
    ffi.cdef("int raise(int signal); int usleep(unsigned int microseconds);")
    print("Ctrl+C")
    ffi.C.raise(2)
    while true do ffi.C.usleep(1000) end
end
)LUA";

struct Ended {
    bool interrupted = false;  // died of SIGINT
    int exitCode = -1;
    std::string output;
};

// Starts the game with the property mode, its output going to out-<mode>.txt.
pid_t Start(const std::string& dir, const std::string& mode) {
    const std::string out = "out-" + mode + ".txt";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        // As a program in the foreground of a terminal starts; the windowless game without a
        // display.
        signal(SIGINT, SIG_DFL);
        if (mode == "windowless")
            execl("/usr/bin/env", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", CORVANTIS_EXE, "+mode", mode.c_str(),
                  static_cast<char*>(nullptr));
        else
            execl(CORVANTIS_EXE, CORVANTIS_EXE, "+mode", mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for the game's end (killing it past a minute).
Ended Wait(pid_t pid, const std::string& dir, const std::string& mode) {
    int status = 0;
    using Clock = std::chrono::steady_clock;
    for (auto limit = Clock::now() + std::chrono::seconds(60);;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Ended ended;
    ended.interrupted = WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.output = ReadFile(dir + "/out-" + mode + ".txt");
    return ended;
}

}  // namespace

TEST(InterruptGame, CtrlCClosesAGameThatAsksAndInterruptsAStuckOne) {
    CORVANTIS_REQUIRE(std::getenv("DISPLAY") != nullptr, "the game needs a display (run under xvfb-run)");
    ScratchDir dir{"interrupt"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", game);
    WriteFile(dir / "Scripts/Error.lua", errorscript);
    const std::string stuck = "Lua Error: Scripts/App.lua:8: interrupted\n";
    const std::string unreachable =
        "Ended by Ctrl+C: the game did not ask Closed() in time and its scripts could not be interrupted (a loop "
        "that LuaJIT compiled, or the engine's own work).\n";
    const struct {
        const char* mode;
        const char* what;
        bool interrupted;  // dies of SIGINT (else exit code 0, its save written)
        std::vector<std::string> printed;
        std::vector<std::string> absent;
    } cases[] = {
        {"run", "a running game closes as the close button makes it", false, {"closing\n"}, {"Lua Error"}},
        {"slow", "a game whose frame takes longer than a second still closes", false, {"closing\n"}, {"Lua Error"}},
        {"stuck", "a game stuck in its scripts stops at its line", true, {stuck}, {"closing", "Ended by"}},
        {"compiled", "a compiled loop ends with a line saying why", true, {unreachable}, {"closing", "Lua Error"}},
        {"caught",
         "a game that goes on after the interruption ends",
         true,
         {"Scripts/App.lua:8: interrupted\n",
          "Ended by Ctrl+C: the game still ran after its scripts were interrupted.\n"},
         {"closing", "Lua Error"}},
        {"twice", "a second Ctrl+C ends it at once", true, {}, {"not ended", "closing", "Lua Error", "Ended by"}},
        {"windowless",
         "a game without a window, which cannot ask, is interrupted in its frames",
         true,
         {": interrupted\n", "Error: Script function App:Loop() was not successfully invoked.\n"},
         {"closing", "Ended by"}},
        {"error-script",
         "a game stuck in its error script stops there",
         true,
         {"Lua Error: Scripts/Error.lua:8: interrupted\n"},
         {"Assert failed", "Ended by"}},
    };
    std::vector<pid_t> pids;
    for (const auto& c : cases) pids.push_back(Start(dir.Path(), c.mode));
    for (size_t i = 0; i < pids.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(std::string(c.mode) + ": " + c.what);
        Ended e = Wait(pids[i], dir.Path(), c.mode);
        EXPECT_EQ(e.interrupted, c.interrupted) << "exit code " << e.exitCode << "\n" << e.output;
        EXPECT_EQ(e.output.find("Ctrl+C\n") != std::string::npos, true) << e.output;
        if (!c.interrupted) {
            EXPECT_EQ(e.exitCode, 0) << e.output;
            EXPECT_EQ(ReadFile(dir / (std::string("save-") + c.mode + ".txt")), "saved");
        }
        for (const std::string& line : c.printed) EXPECT_NE(e.output.find(line), std::string::npos) << e.output;
        for (const std::string& text : c.absent) EXPECT_EQ(e.output.find(text), std::string::npos) << e.output;
    }
}

/*
 * Runs programs for tests under a time limit and collects what they print, next to small helpers
 * for files and folders. The engine and shell runners just build an argument list; one shared
 * function forks, reads the output through a pipe and reaps the child. The private X server is a
 * second, longer-lived child: its constructor waits for the display number on a pipe, and its
 * destructor ends the process. Folder and server objects undo their work in their destructors, so
 * their lifetime must span the runs that depend on them.
 */
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>

namespace fs = std::filesystem;

namespace CorvantisTest {

// The process id keeps test processes running side by side apart, the atomic counter the folders
// within one, giving names such as t-4711-0. create_directory answers false for a folder that
// already exists, such as a leftover under a reused id, and the loop then tries the next number.
ScratchDir::ScratchDir(const std::string& hint) {
    static std::atomic<int> counter{0};
    fs::create_directories(CORVANTIS_TEST_TMP);
    for (;;) {
        std::string p = std::string(CORVANTIS_TEST_TMP) + "/" + hint + "-" + std::to_string(getpid()) + "-" +
                        std::to_string(counter++);
        if (fs::create_directory(p)) {
            path_ = p;
            break;
        }
    }
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder, which would block the removal. The
    // error codes keep a failure here from throwing out of a destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
    // Saved before the change. If the change throws, the object was never built and the folder is
    // still the old one.
    previous_ = fs::current_path().string();
    fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
    fs::path p(path);
    // A bare file name has no parent path, and there is then no folder to create.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file. Reading to the
// end of the stream also suits /proc entries, which report no size.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

// Overwrites files of the same name, so a test's own versions must be written after this call.
void CopyBaseAssets(const std::string& gameDir) {
    fs::copy(CORVANTIS_BASE_ASSETS, gameDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// A final newline adds no empty line, but blank lines inside count: "a\n\nb\n" gives three lines.
std::vector<std::string> RunResult::Lines() const {
    std::vector<std::string> lines;
    std::stringstream ss(output);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

bool RunResult::HasLine(const std::string& line) const {
    for (const auto& l : Lines())
        if (l == line) return true;
    return false;
}

bool RunResult::HasSanitizerReport() const {
    return output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos;
}

// Runs argv in `dir` and reads its output until the pipe closes or time runs out. On a timeout the
// output read so far is kept.
static RunResult RunArgv(const std::vector<std::string>& argv, const std::string& dir, int timeoutSeconds) {
    RunResult r;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child leads a process group of its own, so the kill below, given the negative id,
        // also reaches processes it started.
        setpgid(0, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // _exit skips the exit handlers and stdio buffers copied from the test process. 127 is the
        // shell's code for a command that was not found.
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent held this end open, read would not report the end of the output.
    close(fds[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    char buf[4096];
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            r.timedOut = true;
            kill(-pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of at most 200 ms; when nothing arrives or a signal interrupts, the loop
        // works out the remaining time afresh.
        int n = poll(&p, 1, static_cast<int>(std::min<long long>(left, 200)));
        if (n > 0) {
            ssize_t got = read(fds[0], buf, sizeof buf);
            // Zero means every copy of the write end is closed, including those inherited by the
            // child's own children.
            if (got <= 0) break;
            r.output.append(buf, static_cast<size_t>(got));
        }
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // After a signal or a timeout exitCode keeps its initial -1.
    if (!r.timedOut && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

RunResult RunEngine(const std::string& gameDir, const std::vector<std::string>& args, int timeoutSeconds) {
    std::vector<std::string> argv{CORVANTIS_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunArgv(argv, gameDir, timeoutSeconds);
}

// The command goes through the shell, so quoting and expansion apply; RunEngine passes its
// arguments on untouched.
RunResult RunCommand(const std::string& command, const std::string& dir, int timeoutSeconds) {
    return RunArgv({"/bin/sh", "-c", command}, dir, timeoutSeconds);
}

OwnDisplay::OwnDisplay(int width, int height, const std::string& auth) {
    int fds[2];
    // Close-on-exec keeps both ends out of programs started from other threads. A stray copy of
    // the write end would hide the server's exit from the read below.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Everything the child needs is made before the fork: it only calls what is safe there.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<const char*> argv{"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp"};
    if (!auth.empty()) {
        argv.push_back("-auth");
        argv.push_back(auth.c_str());
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0) {
        // The server goes with the test process, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no signal would ever come; a changed parent
        // id reveals that.
        if (getppid() != parent) _exit(127);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The server must inherit this one descriptor, so its close-on-exec flag is cleared, in
        // the child alone.
        fcntl(fds[1], F_SETFD, 0);
        // -displayfd: the server takes the first free display number and writes it there once
        // it accepts connections.
        execvp("Xvfb", const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // Stored before the wait, so the destructor also stops a server that failed to report in time.
    pid_ = pid;
    close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // One deadline covers the whole number, not each byte.
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            error_ = "Xvfb gave no display number within 20 s";
            break;
        }
        char c = 0;
        // Zero bytes means the write end closed: the server exited or could not be executed.
        if (read(fds[0], &c, 1) != 1) {
            error_ = "Xvfb ended before it took connections (is the package xvfb installed?)";
            break;
        }
        // The newline marks the number as complete; the bytes '1', '2', '\n' give the name ":12".
        if (c == '\n') {
            if (!number.empty())
                name_ = ":" + number;
            else
                error_ = "Xvfb wrote no display number";
            break;
        }
        number += c;
    }
    close(fds[0]);
}

OwnDisplay::~OwnDisplay() {
    // No child exists when the pipe or the fork failed. The check matters, since kill with -1
    // would signal every process the user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means still running; once the child has ended, this same call reaps it. After 5 seconds
    // it is killed outright.
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

RunResult OwnDisplay::RunEngine(const std::string& gameDir, const std::vector<std::string>& args,
                                int timeoutSeconds) const {
    // env sets DISPLAY for this run alone and then becomes the engine, so the exit code is the
    // engine's. Check Started() first, as the name is empty otherwise.
    std::vector<std::string> argv{"env", "DISPLAY=" + name_, CORVANTIS_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunArgv(argv, gameDir, timeoutSeconds);
}

// Looks at the variable alone and does not try to connect.
bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The comparison is with the exact text "0", so a value such as "false" counts as set.
bool SkipsAreFailures() {
    const char* value = std::getenv("CORVANTIS_NO_SKIP");
    return value && *value && std::string(value) != "0";
}

}  // namespace CorvantisTest

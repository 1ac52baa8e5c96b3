#pragma once
// Helpers for tests: scratch folders, small files, running the engine executable in a game
// folder, an X server of a test's own, and the check of what a test needs from outside.
//
// tests/<folder>/ mirrors the engine folders; each becomes test_<folder>, registered with CTest
// per test case and run under env with the test variables (no sound card, software GL, no
// blocking message boxes); CTest also runs each executable once as one process
// (WholeExecutable.test_<folder>, label whole; the four longest as four processes over every
// fourth test, WholeExecutable.test_<folder>.part<n>), so no test leans on another
// (tests/CMakeLists.txt). This folder also holds RunEngine for end-to-end runs of the
// executable, ScriptTest for script-level tests on a fresh state, and one of each helper the
// folders share: PrintLines (printed lines), TestGraphicsDriver, TestPhysicsDriver and
// SoundTestSupport.h (WAV files, a bounded wait on a sound driver). A test that reads a game's
// frame off the screen runs the game on an X server of its own (OwnDisplay), so no window of a
// test beside it covers the spot. tests/window/realinput/ drives the X server's real keyboard
// and mouse with xdotool; those tests carry the label realinput and run one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CorvantisTest {

// A fresh, empty folder under the build tree, removed again when the object goes.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& hint = "t");
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
    std::string path_;
};

// Changes the current folder for the life of the object.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();

private:
    std::string previous_;
};

// Writes a file, creating its folders.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Copies the built-in game files (error script, shaders, font...) into a folder.
void CopyBaseAssets(const std::string& gameDir);

struct RunResult {
    int exitCode = -1;  // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string output;  // stdout and stderr, interleaved
    std::vector<std::string> Lines() const;
    bool HasLine(const std::string& line) const;
    // Whether AddressSanitizer, LeakSanitizer or UBSan reported anything in the output.
    bool HasSanitizerReport() const;
};

// Runs the engine executable with the given folder as its working folder.
RunResult RunEngine(const std::string& gameDir, const std::vector<std::string>& args = {}, int timeoutSeconds = 60);

// Runs any command line through /bin/sh in a folder; output captured as above.
RunResult RunCommand(const std::string& command, const std::string& dir = ".", int timeoutSeconds = 60);

// An X server (Xvfb) of the test's own, for a test that reads a game's frame off the screen:
// no window of a test running beside it can cover the spot it reads. Started by the
// constructor (it waits until the server takes connections), stopped by the destructor; it
// also ends if the test process dies. With an authorization file (`auth`, Xvfb's -auth) the
// server lets in only clients holding a cookie the file lists.
class OwnDisplay {
public:
    explicit OwnDisplay(int width = 1280, int height = 1024, const std::string& auth = "");
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    // Whether the server runs; when not, Error() says why.
    bool Started() const { return !name_.empty(); }
    const std::string& Error() const { return error_; }
    // The display name (":N") for XOpenDisplay.
    const std::string& Name() const { return name_; }
    // RunEngine with the executable's DISPLAY set to this server.
    RunResult RunEngine(const std::string& gameDir, const std::vector<std::string>& args = {},
                        int timeoutSeconds = 60) const;

private:
    int pid_ = -1;
    std::string name_, error_;
};

// Whether DISPLAY names an X server, and what a test says when it does not.
bool HaveDisplay();
inline constexpr const char* NoDisplay = "no display (run the tests under xvfb-run)";

// Whether a missing precondition fails the test: true when CORVANTIS_NO_SKIP is set to a
// non-empty value other than 0 (scripts/test.sh sets it: in the project's own run every
// precondition must hold, and no test passes by skipping).
bool SkipsAreFailures();

}  // namespace CorvantisTest

// Ends the test (or the fixture's SetUp, whose callers check IsSkipped() || HasFatalFailure())
// when something the test needs from outside it is missing: a display, a tool, a driver.
// `why` names what is missing (it may be a chain of <<). A skip when run by hand, a failure
// under CORVANTIS_NO_SKIP.
#define CORVANTIS_REQUIRE(condition, why)                                                       \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            if (::CorvantisTest::SkipsAreFailures()) FAIL() << "Missing precondition: " << why; \
            GTEST_SKIP() << why;                                                                \
        }                                                                                       \
    } while (0)

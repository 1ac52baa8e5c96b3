#pragma once
// Helpers for tests: scratch folders, small files, and running the engine executable
// in a game folder.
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
};

// Runs the engine executable with the given folder as its working folder.
RunResult RunEngine(const std::string& gameDir, const std::vector<std::string>& args = {}, int timeoutSeconds = 60);

// Runs any command line through /bin/sh in a folder; output captured as above.
RunResult RunCommand(const std::string& command, const std::string& dir = ".", int timeoutSeconds = 60);

}  // namespace CorvantisTest

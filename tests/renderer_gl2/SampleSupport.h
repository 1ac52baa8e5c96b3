#pragma once
// The sample games of examples/: a copy of one into a folder, and a run of the executable on
// it for a few frames that must end cleanly, without error lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace CorvantisTest {

inline std::string SampleDir(const std::string& name) {
    return std::string(CORVANTIS_SOURCE_DIR) + "/examples/" + name;
}

inline void CopySample(const std::string& name, const std::string& folder) {
    RunCommand("cp -r '" + SampleDir(name) + "/.' '" + folder + "/'");
}

// A texture file of 2 x 2 RGBA pixels, every byte 200.
inline std::string TextureFile() {
    std::string out("TEX", 4);
    auto put = [&out](int value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<unsigned>(value) >> (8 * i)) & 0xFF));
    };
    // version, format, target, width, height, depth, filter, clamp x y z, frames, levels
    for (int v : {1, 1, 2, 2, 2, 1, 0, 0, 0, 0, 1, 1}) put(v);
    for (int v : {2, 2, 16}) put(v);  // the level's width, height and size in bytes
    return out + std::string(16, static_cast<char>(200));
}

inline void ExpectSampleRunsFrames(const std::string& name, int frames) {
    ScratchDir game(name);
    CopyBaseAssets(game.Path());
    CopySample(name, game.Path());
    RunResult run = RunEngine(game.Path(), {"+frames", std::to_string(frames)});
    CORVANTIS_REQUIRE(run.output.find("Could not open a window.") == std::string::npos, CorvantisTest::NoDisplay);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("Done after " + std::to_string(frames) + " frames.")) << run.output;
    for (const std::string& line : run.Lines()) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
}

}  // namespace CorvantisTest

// The playable level of examples/level, run by the executable as it plays itself with no one
// at the keys: what happened (positions it prints) and what a player sees on its last frame
// (the frame it writes, read back here).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/renderer_gl2/SampleSupport.h"

using namespace CorvantisTest;

namespace {

// A PAM image (RGBA, top row first) as the level writes it.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;

    bool Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "WIDTH") words >> width;
            if (key == "HEIGHT") words >> height;
        }
        if (width <= 0 || height <= 0) return false;
        rgba.resize(size_t(width) * height * 4);
        in.read(reinterpret_cast<char*>(rgba.data()), std::streamsize(rgba.size()));
        return bool(in);
    }
    // The mean of r, g and b over a square of (2 * r + 1) pixels a side.
    std::vector<double> Mean(int cx, int cy, int r = 3) const {
        std::vector<double> sum(3, 0);
        int n = 0;
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                for (int c = 0; c < 3; ++c) sum[c] += rgba[(size_t(y) * width + x) * 4 + c];
                ++n;
            }
        for (double& s : sum) s /= n > 0 ? n : 1;
        return sum;
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

double Brightness(const std::vector<double>& rgb) { return (rgb[0] + rgb[1] + rgb[2]) / 3; }

// The numbers after a line's leading words ("guard at 1 2 3 arrived true" with "guard at").
std::vector<double> Numbers(const RunResult& run, const std::string& start) {
    for (const std::string& line : run.Lines()) {
        if (line.rfind(start + " ", 0) != 0) continue;
        std::istringstream in(line.substr(start.size()));
        std::vector<double> values;
        std::string word;
        while (in >> word) {
            char* end = nullptr;
            double v = std::strtod(word.c_str(), &end);
            if (end && *end == 0) values.push_back(v);
        }
        return values;
    }
    return {};
}

TEST(LevelSample, PlaysItselfToTheEnd) {
    ScratchDir game("level");
    CopyBaseAssets(game.Path());
    CopySample("level", game.Path());
    RunResult run = RunEngine(game.Path(), {"+selfplay", "1", "+width", "480", "+height", "360"}, 110);
    CORVANTIS_REQUIRE(run.output.find("Could not open a window.") == std::string::npos, CorvantisTest::NoDisplay);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("Self-play done after "), std::string::npos) << run.output;
    for (const std::string& line : run.Lines()) {
        EXPECT_EQ(line.find("Error:"), std::string::npos) << line;
        EXPECT_EQ(line.find("Lua Error"), std::string::npos) << line;
        EXPECT_EQ(line.find("ran out of time"), std::string::npos) << line;
    }

    // Positions: the player stood on the platform the ramp leads to (its top is 1.5 up), the
    // crate it pushed left the platform, the door went up, the guard reached the goal (4, 9)
    // from the far side of the wall, and the crates that fell knocked on something.
    std::vector<double> top = Numbers(run, "player top");
    ASSERT_GE(top.size(), 1u) << run.output;
    EXPECT_GT(top[0], 1.4) << run.output;
    std::vector<double> crate = Numbers(run, "crate from");
    ASSERT_EQ(crate.size(), 6u) << run.output;
    EXPECT_GT(crate[5] - crate[2], 2.0) << "pushed forward\n" << run.output;
    EXPECT_LT(crate[4], 1.0) << "fell off the platform\n" << run.output;
    std::vector<double> door = Numbers(run, "door raised");
    ASSERT_GE(door.size(), 1u) << run.output;
    EXPECT_GT(door[0], 2.2) << run.output;
    std::vector<double> guard = Numbers(run, "guard at");
    ASSERT_EQ(guard.size(), 3u) << run.output;
    EXPECT_NEAR(guard[0], 4, 0.7) << run.output;
    EXPECT_NEAR(guard[2], 9, 0.7) << run.output;
    EXPECT_NE(run.output.find("arrived true"), std::string::npos) << run.output;
    std::vector<double> knocks = Numbers(run, "crate 2 knocks");
    ASSERT_EQ(knocks.size(), 1u) << run.output;
    EXPECT_GT(knocks[0], 0) << run.output;

    // The last frame.
    Image frame;
    ASSERT_TRUE(frame.Read(game / "Screenshots/level.pam")) << run.output;
    ASSERT_EQ(frame.width, 480);
    ASSERT_EQ(frame.height, 360);
    auto probe = [&](const std::string& name) {
        std::vector<double> p = Numbers(run, "probe " + name);
        EXPECT_EQ(p.size(), 2u) << name << "\n" << run.output;
        if (p.size() != 2) return std::pair{-1, -1};
        return std::pair{int(p[0]), int(p[1])};
    };

    // The text panel at the top left: white letters over a dark backing.
    int letters = 0, dark = 0;
    for (int y = 12; y < 80; ++y)
        for (int x = 12; x < 420; ++x) {
            const unsigned char* p = &frame.rgba[(size_t(y) * frame.width + x) * 4];
            if (p[0] > 220 && p[1] > 220 && p[2] > 220) ++letters;
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
        }
    EXPECT_GT(letters, 300) << "text";
    EXPECT_GT(dark, 5000) << "text backing";

    // The floor in the shadow of a crate is darker than the floor beside it in the sun.
    auto [sx, sy] = probe("shadow");
    auto [lx, ly] = probe("lit");
    ASSERT_TRUE(frame.Inside(sx, sy) && frame.Inside(lx, ly)) << run.output;
    double shadow = Brightness(frame.Mean(sx, sy, 4)), lit = Brightness(frame.Mean(lx, ly, 4));
    EXPECT_LT(shadow, lit * 0.8) << "shadow " << shadow << " lit " << lit;

    // That crate shows its wood (placed from the prefab, its faces keep their material).
    auto [cx, cy] = probe("crate");
    ASSERT_TRUE(frame.Inside(cx, cy)) << run.output;
    std::vector<double> wood = frame.Mean(cx, cy, 1);
    EXPECT_TRUE(wood[0] > wood[1] && wood[1] > wood[2] && wood[0] - wood[2] > 30)
        << "crate " << wood[0] << " " << wood[1] << " " << wood[2];

    // The yellow marker above the goal.
    auto [mx, my] = probe("marker");
    ASSERT_TRUE(frame.Inside(mx, my)) << run.output;
    std::vector<double> marker = frame.Mean(mx, my, 1);
    EXPECT_TRUE(marker[0] > 180 && marker[1] > 140 && marker[2] < 90)
        << "marker " << marker[0] << " " << marker[1] << " " << marker[2];
}

// With someone at the keys: the keyboard and mouse path, a few frames long.
TEST(LevelSample, RunsInteractivelyForAFewFrames) {
    ScratchDir game("level");
    CopyBaseAssets(game.Path());
    CopySample("level", game.Path());
    // A small window in the middle of the screen, clear of the corners other tests read back.
    RunResult run = RunCommand(
        std::string("env -u CORVANTIS_NONINTERACTIVE '") + CORVANTIS_EXE + "' +frames 20 +width 320 +height 240",
        game.Path(), 60);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("Done after 20 frames.")) << run.output;
    EXPECT_EQ(run.output.find("Self-play"), std::string::npos) << run.output;
    for (const std::string& line : run.Lines()) {
        EXPECT_EQ(line.find("Error:"), std::string::npos) << line;
        EXPECT_EQ(line.find("Lua Error"), std::string::npos) << line;
    }
}

}  // namespace

// The playable level of examples/level, run by the executable as it plays itself with no one
// at the keys: what happened (positions it prints) and what a player sees on its first
// frame, from behind the player on the platform and on its last frame (the frames it writes,
// read back here); what the camera shows with the player backed against walls; without a
// sound device; and with someone at the keys, who can take the pointer away from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// A box of the level, as Scripts/Layout.lua lays it out: x0 y0 z0 x1 y1 z1.
using Box = std::array<double, 6>;

// The outer walls' inner faces, and the wall between the rooms (its two parts and the lintel
// over the door's opening).
constexpr double Inside = 11.5;
const std::vector<Box> InnerWall = {
    {-11.5, 0, 4.75, -3, 2.5, 5.25}, {-1, 0, 4.75, 8, 2.5, 5.25}, {-3, 2.2, 4.75, -1, 2.5, 5.25}};

// Whether the segment a-b passes through the box (shrunk by a margin).
bool Crosses(const std::array<double, 3>& a, const std::array<double, 3>& b, const Box& box, double margin = 0.01) {
    double t0 = 0, t1 = 1;
    for (int axis = 0; axis < 3; ++axis) {
        double lo = box[axis] + margin, hi = box[axis + 3] - margin, d = b[axis] - a[axis];
        if (d == 0) {
            if (a[axis] < lo || a[axis] > hi) return false;
            continue;
        }
        double u = (lo - a[axis]) / d, v = (hi - a[axis]) / d;
        t0 = std::max(t0, std::min(u, v));
        t1 = std::min(t1, std::max(u, v));
    }
    return t0 <= t1;
}

// The outer walls, whole.
const std::vector<Box> OuterWall = {{-12, 0, 11.5, 12, 3, 12},
                                    {-12, 0, -12, 12, 3, -11.5},
                                    {-12, 0, -11.5, -11.5, 3, 11.5},
                                    {11.5, 0, -11.5, 12, 3, 11.5}};

// The distance from a point to a box (0 inside it).
double Distance(const std::array<double, 3>& p, const Box& box) {
    double sum = 0;
    for (int axis = 0; axis < 3; ++axis) {
        double d = std::max({box[axis] - p[axis], 0.0, p[axis] - box[axis + 3]});
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool Overlaps(const Box& a, const Box& b, double margin = 0.01) {
    for (int axis = 0; axis < 3; ++axis)
        if (a[axis + 3] <= b[axis] + margin || b[axis + 3] <= a[axis] + margin) return false;
    return true;
}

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
    auto started = std::chrono::steady_clock::now();
    RunResult run = RunEngine(game.Path(), {"+selfplay", "1", "+width", "480", "+height", "360"}, 280);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    CORVANTIS_REQUIRE(run.output.find("Could not open a window.") == std::string::npos, CorvantisTest::NoDisplay);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("Self-play done after "), std::string::npos) << run.output;
    for (const std::string& line : run.Lines()) {
        EXPECT_EQ(line.find("Error:"), std::string::npos) << line;
        EXPECT_EQ(line.find("Lua Error"), std::string::npos) << line;
        EXPECT_EQ(line.find("ran out of time"), std::string::npos) << line;
    }

    // Positions: the player stood on the platform the ramp leads to (its top is 1.5 up), the
    // crate it pushed left the platform, the door swung open, the guard reached the goal
    // (4, 9) from the far side of the wall, and the crates that fell knocked on something.
    std::vector<double> top = Numbers(run, "player top");
    ASSERT_GE(top.size(), 1u) << run.output;
    EXPECT_GT(top[0], 1.4) << run.output;
    std::vector<double> crate = Numbers(run, "crate from");
    ASSERT_EQ(crate.size(), 6u) << run.output;
    EXPECT_GT(crate[5] - crate[2], 2.0) << "pushed forward\n" << run.output;
    EXPECT_LT(crate[4], 1.0) << "fell off the platform\n" << run.output;
    // The door turned a quarter round on its hinge, into free space in the north room: clear
    // of the wall and under the lintel.
    std::vector<double> door = Numbers(run, "door turned");
    ASSERT_GE(door.size(), 1u) << run.output;
    EXPECT_NEAR(std::abs(door[0]), 90, 1) << run.output;
    std::vector<double> doorbox = Numbers(run, "door box");
    ASSERT_EQ(doorbox.size(), 6u) << run.output;
    Box opened{doorbox[0], doorbox[1], doorbox[2], doorbox[3], doorbox[4], doorbox[5]};
    for (const Box& wall : InnerWall) EXPECT_FALSE(Overlaps(opened, wall)) << "door in the wall\n" << run.output;
    EXPECT_GT(opened[2], 5.25 - 0.1) << "north of the wall\n" << run.output;
    EXPECT_GT(opened[5] - opened[2], 1.5) << "across the opening\n" << run.output;
    std::vector<double> guard = Numbers(run, "guard at");
    ASSERT_EQ(guard.size(), 3u) << run.output;
    EXPECT_NEAR(guard[0], 4, 0.7) << run.output;
    EXPECT_NEAR(guard[2], 9, 0.7) << run.output;
    EXPECT_NE(run.output.find("arrived true"), std::string::npos) << run.output;
    // It stood at its post until the player came near, then walked where the player could
    // see it.
    std::vector<double> setoff = Numbers(run, "guard set off at");
    ASSERT_EQ(setoff.size(), 3u) << run.output;
    EXPECT_GT(setoff[0], 1.0) << run.output;
    EXPECT_LE(setoff[1], 12.0) << run.output;

    // The camera: inside the level from the start, and never behind a wall from the player
    // (a line from the player's head to it crosses no wall).
    int cameras = 0;
    for (const std::string& line : run.Lines()) {
        if (line.rfind("camera at ", 0) != 0) continue;
        std::istringstream in(line.substr(10));
        std::array<double, 3> c{}, p{};
        std::string word;
        in >> c[0] >> c[1] >> c[2] >> word >> word >> p[0] >> p[1] >> p[2];
        ASSERT_TRUE(bool(in)) << line;
        ++cameras;
        EXPECT_TRUE(std::abs(c[0]) < Inside && std::abs(c[2]) < Inside && c[1] > 0) << line;
        p[1] += 1.4;
        for (const Box& wall : InnerWall) EXPECT_FALSE(Crosses(p, c, wall)) << line;
    }
    EXPECT_GE(cameras, 5) << run.output;

    // The frame rate: every step is drawn, and the figure on the screen is frames drawn in a
    // second of wall time (the run steps 60 times a second at most).
    std::vector<double> drawn = Numbers(run, "frames drawn");
    ASSERT_EQ(drawn.size(), 3u) << run.output;
    EXPECT_EQ(drawn[0], drawn[1]) << run.output;
    EXPECT_GE(drawn[2], 1) << run.output;
    EXPECT_LE(drawn[2], 63) << run.output;
    EXPECT_GE(wall, drawn[0] / 63) << run.output;
    std::vector<double> knocks = Numbers(run, "crate 2 knocks");
    ASSERT_EQ(knocks.size(), 1u) << run.output;
    EXPECT_GT(knocks[0], 0) << run.output;

    auto probe = [&](const std::string& name) {
        std::vector<double> p = Numbers(run, "probe " + name);
        EXPECT_EQ(p.size(), 2u) << name << "\n" << run.output;
        if (p.size() != 2) return std::pair{-1, -1};
        return std::pair{int(p[0]), int(p[1])};
    };
    // The ground in an entity's shadow is darker than the ground beside it in the sun.
    auto expectShadow = [&](const Image& frame, const std::string& name) {
        auto [sx, sy] = probe(name + " shadow");
        auto [lx, ly] = probe(name + " lit");
        ASSERT_TRUE(frame.Inside(sx, sy) && frame.Inside(lx, ly)) << name << "\n" << run.output;
        double shadow = Brightness(frame.Mean(sx, sy, 4)), lit = Brightness(frame.Mean(lx, ly, 4));
        EXPECT_LT(shadow, lit * 0.8) << name << " shadow " << shadow << " lit " << lit;
    };
    auto expectBlue = [&](const Image& frame, const std::string& name) {
        auto [x, y] = probe(name);
        ASSERT_TRUE(frame.Inside(x, y)) << name << "\n" << run.output;
        std::vector<double> rgb = frame.Mean(x, y, 2);
        EXPECT_TRUE(rgb[2] > rgb[0] + 30 && rgb[2] > rgb[1]) << name << " " << rgb[0] << " " << rgb[1] << " " << rgb[2];
    };

    // The first frame: the camera inside the level looks at the player, in the middle.
    Image start;
    ASSERT_TRUE(start.Read(game / "Screenshots/start.pam")) << run.output;
    expectBlue(start, "start player");
    EXPECT_NEAR(probe("start player").first, start.width / 2, start.width / 8) << run.output;

    // From behind the player on the platform: the player and its shadow.
    Image behind;
    ASSERT_TRUE(behind.Read(game / "Screenshots/player.pam")) << run.output;
    expectBlue(behind, "player body");
    expectShadow(behind, "player");

    // The last frame.
    Image frame;
    ASSERT_TRUE(frame.Read(game / "Screenshots/level.pam")) << run.output;
    ASSERT_EQ(frame.width, 480);
    ASSERT_EQ(frame.height, 360);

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

    // The shadows of the crate by the wall and of the guard at the goal.
    expectShadow(frame, "crate");
    expectShadow(frame, "guard");

    // That crate shows its wood (placed from the prefab, its faces keep their material).
    auto [cx, cy] = probe("crate wood");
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

// The player backed into the north-east corner facing south, and against the middle of the
// south wall facing north: the camera, which would go behind the player into the wall, stays
// out of the walls (its near plane too), out of the player's body and on the player's side of
// every wall, and the player's blue body shows on the frame where the player stands.
TEST(LevelSample, CameraKeepsThePlayerInViewWithItsBackToAWall) {
    ScratchDir game("level-walls");
    CopyBaseAssets(game.Path());
    CopySample("level", game.Path());
    RunResult run = RunEngine(game.Path(), {"+visit", "northeast,south", "+width", "320", "+height", "240"}, 90);
    CORVANTIS_REQUIRE(run.output.find("Could not open a window.") == std::string::npos, CorvantisTest::NoDisplay);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("Visits done after "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;

    std::vector<Box> walls = OuterWall;
    walls.insert(walls.end(), InnerWall.begin(), InnerWall.end());
    // The player's body: 0.35 round its axis and 1.7 high; the corners of the camera's near
    // plane lie 0.2 from it at most (0.1 ahead, a 90 degree view, 4:3).
    const double body = 0.35, top = 1.7, nearcorner = 0.2;
    auto expectInView = [&](const std::string& place) {
        SCOPED_TRACE(place);
        // The camera's place and the player's, printed as the visit ends.
        const std::vector<std::string> lines = run.Lines();
        auto visit = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind("Self-play: visit " + place + " ", 0) == 0;
        });
        ASSERT_TRUE(visit != lines.end() && visit + 1 != lines.end()) << run.output;
        ASSERT_EQ(visit[1].rfind("camera at ", 0), 0u) << visit[1];
        std::istringstream in(visit[1].substr(std::string("camera at ").size()));
        std::array<double, 3> c{}, p{};
        std::string word;
        in >> c[0] >> c[1] >> c[2] >> word >> word >> p[0] >> p[1] >> p[2];
        ASSERT_TRUE(bool(in)) << visit[1];
        // The player was backed against the wall.
        EXPECT_GT(std::max(std::abs(p[0]), std::abs(p[2])), 10.9) << visit[1];

        double across = std::hypot(c[0] - p[0], c[2] - p[2]);
        EXPECT_TRUE(across > body + nearcorner || c[1] > p[1] + top + nearcorner) << "in the player\n" << visit[1];
        std::array<double, 3> head = p;
        head[1] += 1.4;
        for (const Box& wall : walls) {
            EXPECT_GE(Distance(c, wall), nearcorner) << "near plane in a wall\n" << visit[1];
            EXPECT_FALSE(Crosses(head, c, wall)) << "behind a wall\n" << visit[1];
        }

        Image frame;
        ASSERT_TRUE(frame.Read(game / ("Screenshots/" + place + ".pam"))) << run.output;
        auto isbody = [](const std::vector<double>& rgb) {
            return rgb[2] > 100 && rgb[2] > 2 * rgb[0] && rgb[2] > 1.3 * rgb[1];
        };
        std::vector<double> at = Numbers(run, "probe " + place + " player");
        ASSERT_EQ(at.size(), 2u) << run.output;
        ASSERT_TRUE(at[0] >= 0 && at[1] >= 0 && at[0] < frame.width && at[1] < frame.height)
            << "player off the frame: " << at[0] << " " << at[1] << "\n"
            << visit[1];
        std::vector<double> rgb = frame.Mean(int(at[0]), int(at[1]), 2);
        EXPECT_TRUE(isbody(rgb)) << "player's body " << rgb[0] << " " << rgb[1] << " " << rgb[2];
        int blue = 0;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) blue += isbody(frame.Mean(x, y, 0));
        EXPECT_GT(blue, 40) << "player's pixels";
    };
    expectInView("northeast");
    expectInView("south");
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

// No sound device: the level plays silently, without a script error (crates knock, the
// listener and the sources are missing).
TEST(LevelSample, PlaysSilentlyWithoutASoundDevice) {
    ScratchDir game("level-silent");
    CopyBaseAssets(game.Path());
    CopySample("level", game.Path());
    RunResult run = RunCommand(std::string("ALSOFT_DRIVERS=nosuchdriver '") + CORVANTIS_EXE +
                                   "' +selfplay 1 +frames 240 +width 320 +height 240",
                               game.Path(), 90);
    CORVANTIS_REQUIRE(run.output.find("Could not open a window.") == std::string::npos, CorvantisTest::NoDisplay);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("Failed to initialize sound device.")) << run.output;
    EXPECT_TRUE(run.HasLine("Done after 240 frames.")) << run.output;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
    std::vector<double> knocks = Numbers(run, "crate 2 knocks");
    ASSERT_EQ(knocks.size(), 1u) << run.output;
    EXPECT_GT(knocks[0], 0) << run.output;
}

// Someone at the keys, on a display of the test's own: the level holds the pointer in the
// middle of its window, lets it go when the window loses the focus (the pointer then stays
// where the user puts it), takes it back on a click in the window and lets it go on Tab.
TEST(LevelSample, LetsThePointerGoWithoutTheFocusAndOnTab) {
    CORVANTIS_REQUIRE(std::system("command -v xdotool >/dev/null 2>&1") == 0, "xdotool missing");
    OwnDisplay display;
    CORVANTIS_REQUIRE(display.Started(), display.Error());
    ScratchDir game("level-pointer");
    CopyBaseAssets(game.Path());
    CopySample("level", game.Path());
    // Each event waits for the game to have answered the one before: for the pointer to come
    // to the middle, or for the game's line. The game's lines go to a file the script reads
    // (and shows as they come). "at NAME": where the pointer is now; "until_at X Y": waits for
    // it to get there; "until_said N LINE": waits for the game to have said LINE N times. The
    // user's moves are relative ones, as a mouse makes them: the engine learns of a pointer
    // moved by another program's warp only when it next moves it itself.
    std::string script =
        "export DISPLAY=" + display.Name() +
        "; unset CORVANTIS_NONINTERACTIVE\n"
        "'" +
        CORVANTIS_EXE +
        "' +width 320 +height 240 +frames 100000 >game.txt 2>&1 & pid=$!\n"
        "tail -n +1 -f --pid=$pid game.txt & shown=$!\n"
        "at() { eval $(xdotool getmouselocation --shell); echo \"$1 $X $Y\"; }\n"
        "until_at() { while kill -0 $pid 2>/dev/null; do eval $(xdotool getmouselocation --shell);\n"
        "  [ \"$X $Y\" = \"$1 $2\" ] && return; sleep 0.1; done; }\n"
        "said() { [ $(grep -c -x -F \"$2\" game.txt) -ge $1 ]; }\n"
        "until_said() { while kill -0 $pid 2>/dev/null && ! said \"$1\" \"$2\"; do sleep 0.1; done; }\n"
        "w=$(xdotool search --sync --onlyvisible --name '^Corvantis level$' | head -1)\n"
        "eval $(xdotool getwindowgeometry --shell $w)\n"
        "cx=$((X + WIDTH / 2)); cy=$((Y + HEIGHT / 2)); echo \"middle $cx $cy\"\n"
        "xdotool mousemove --window $w 20 20; until_at $cx $cy; at held\n"
        // Until the game has seen the focus go, it brings the pointer back to the middle after
        // the move: the user moves it away again.
        "xdotool windowfocus $(xdotool search --maxdepth 0 --name '')\n"
        "while kill -0 $pid 2>/dev/null && ! said 1 'Pointer free.'; do eval $(xdotool getmouselocation --shell);\n"
        "  [ \"$X $Y\" = \"$cx $cy\" ] && xdotool mousemove_relative -- -300 -200; sleep 0.1; done\n"
        "sleep 1.5; at unfocused\n"
        "xdotool mousemove --window $w 100 100 click 1\n"
        "until_at $cx $cy; at clicked\n"
        "xdotool key Tab; until_said 2 'Pointer free.'\n"
        "xdotool mousemove_relative --sync -- -310 -210; sleep 1.5; at tab\n"
        "xdotool key Escape; wait $pid; status=$?; wait $shown; exit $status\n";
    // About 10 s alone, over 70 s on a loaded machine: the limit is the test's own, less a margin.
    RunResult run = RunCommand(script, game.Path(), 110);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("Escape pressed.")) << run.output;
    std::vector<double> middle = Numbers(run, "middle");
    ASSERT_EQ(middle.size(), 2u) << run.output;
    for (const char* held : {"held", "clicked"}) {
        std::vector<double> at = Numbers(run, held);
        EXPECT_EQ(at, middle) << held << "\n" << run.output;
    }
    EXPECT_EQ(Numbers(run, "unfocused"), (std::vector<double>{middle[0] - 300, middle[1] - 200})) << run.output;
    EXPECT_EQ(Numbers(run, "tab"), (std::vector<double>{middle[0] - 310, middle[1] - 210})) << run.output;
    int taken = 0, freed = 0;
    for (const std::string& line : run.Lines()) {
        taken += line == "Pointer taken.";
        freed += line == "Pointer free.";
    }
    EXPECT_EQ(taken, 2) << run.output;
    EXPECT_EQ(freed, 2) << run.output;
    EXPECT_EQ(run.output.find("Lua Error"), std::string::npos) << run.output;
}

}  // namespace

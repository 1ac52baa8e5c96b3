// The games of docs/guide.md's chapters, run as their reader runs them: the executable on a
// copy of examples/<name> with the base files. Each prints what the chapter states (speeds,
// sizes, defaults, where things end up, what a mistake prints) and the test holds the chapter
// to it: a line that changes here is a sentence of the guide that stopped being true.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/renderer_gl2/SampleSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

struct Example {
    ScratchDir dir;
    explicit Example(const std::string& name) : dir(name) {
        CopyBaseAssets(dir.Path());
        CopySample(name, dir.Path());
    }
    RunResult Run(const std::vector<std::string>& args = {}) { return RunEngine(dir.Path(), args, 90); }
};

void ExpectLines(const RunResult& r, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) EXPECT_TRUE(r.HasLine(line)) << "missing: " << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

}  // namespace

// "Characters and navigation": the controller's speeds, angle, jump, radius, heights and
// ledges; a path refused until the mesh is built, then walked round a wall; Follow and Stop;
// a marked child left out of the mesh while its parent is not marked; bodies in the way:
// passed through on a path, stopping SetInput, held by the mesh once marked; a platform on a
// slider carrying and pushing characters, a body moved with SetPosition passing through one.
TEST(GuideGames, CharactersAndNavigation) {
    Example game("characters");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectLines(r, {
                       "gravity (0, -20, 0)",
                       "GoToPoint before the mesh is built: false",
                       "path accepted after some steps: true",
                       "the dog follows: true",
                       "after 1 s at 2 m/s toward angle 90: (-28.05, 0.00, 0.00)",
                       "its velocity reads 1.97",
                       "the guard arrived round the wall: true",
                       "the dog came within 2.5 m of the guard: true",
                       "the dog held its place after Stop: true",
                       "a jump of 6 rose 0.7",
                       "the walker stopped at the wall: (-27.99, 0.00, 2.10)",
                       "ledge 0.50: (-17.00, 0.50, 4.01)",
                       "ledge 0.70: (-14.00, 0.70, 4.01)",
                       "ledge 0.75: (-11.00, 0.00, 1.60)",
                       "beam 1.7 high, crouched false: (-6.00, 0.00, 1.60)",
                       "beam 1.9 high, crouched false: (-4.00, 0.00, 4.01)",
                       "beam 1.1 high, crouched true: (-2.00, 0.00, 1.60)",
                       "beam 1.3 high, crouched true: (0.00, 0.00, 4.01)",
                       "without mass: (-38.00, 0.00, 0.00)",
                       "the courier walked its path through the closed door: true",
                       "the porter was stopped by the crate: true",
                       "the scout waited behind the marked crate: true",
                       "the scout went through once the crate was knocked aside: true",
                       "no path onto a floor marked while its parent is not: true",
                       "none either once the parent is marked after it: true",
                       "a path once the floor is marked again: true",
                       "the platform on its slider carried its rider: true",
                       "the platform pushed the character in its way: true",
                       "the crate moved with SetPosition passed through the character: true",
                   });
}

// "Emitters and joints": a new emitter's defaults, and a particle that moves only when drawn.
TEST(GuideGames, Emitter) {
    Example game("emitter");
    RunResult r = game.Run({"+frames", "40"});
    CORVANTIS_REQUIRE(r.output.find("Could not open a window.") == std::string::npos, NoDisplay);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectLines(r, {
                       "particles 10, life 3000 ms, one every 300 ms, 1 at a time, loop true",
                       "velocity (0, 0.3, 0) spread (0, 0, 0) acceleration (0, 0, 0)",
                       "shape 0 volume (1, 1, 1) view mode 0",
                       "colours (1, 1, 1, 1) to (1, 1, 1, 1)",
                       "4 alpha points, alpha over the life: 0.00 0.50 1.00 1.00 0.50 0.00",
                       "0 scale points, scale 1, max scale 1",
                       "20 particles: one every 150 ms",
                       "after 30 world updates: (-3.00, 0.00, 0.00) to (-3.00, 0.00, 0.00)",
                       "after 1 renders: (-3.10, -0.08, -0.10) to (-2.90, 0.12, 0.10)",
                       "after 31 renders: (-3.10, 0.92, -0.10) to (-2.90, 1.12, 0.10)",
                       "Done after 40 frames.",
                   });
}

// "Joints": each joint kind with and without limits, and wheels on hinges driven by torques
// about their axles (read in degrees), on fixed axles and under a buggy.
TEST(GuideGames, Joints) {
    Example game("joints");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectLines(r, {
                       "a joint is a Joint; a ball joint's limits 0 0",
                       "hinge limits -45 45",
                       "the bob swung down to y 3.0, keeping within 0.05 of 2 m: true",
                       "the door turned to -45 degrees",
                       "the cart stopped 2 from its start: true, on its rail: true",
                       "the sign stayed where it was: true",
                       "the bob on a 30-degree cone rests 31 degrees below level",
                       "a wheel driven by one newton-metre for 3 s spins at 20.7 rad/s, by a torque of 1 at 0.36",
                       "the buggy drove 2.4 m ahead, 0.01 aside",
                   });
}

// "Errors": each mistake's lines and exit code. A fatal error names the script call that
// made it (the line after the message); a script error does not end the game from App:Loop.
TEST(GuideGames, Errors) {
    struct Case {
        const char* mistake;
        std::vector<std::string> lines;  // in this order, at the end of the output
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"", {"one frame, no mistake"}, 0},
        {"assert", {"making the mistake assert", "Assert failed.", "Called from Scripts/App.lua:11"}, 1},
        {"nil-context", {"Assert failed.", "Called from Scripts/App.lua:12"}, 1},
        {"surface", {"Surface index out of range.", "Called from Scripts/App.lua:13"}, 1},
        {"parent", {"Cannot parent an entity to itself.", "Called from Scripts/App.lua:14"}, 1},
        {"descendant", {"Cannot parent an entity to its own descendant.", "Called from Scripts/App.lua:15"}, 1},
        {"physics-mode", {"Invalid physics mode.", "Called from Scripts/App.lua:16"}, 1},
        {"error", {"The save file is damaged.", "Called from Scripts/App.lua:17"}, 1},
        {"entity", {"Assert failed.", "Called from Scripts/Checked.lua:4"}, 1},
        {"context-texture", {"Can't call SetDepth() for a graphics context", "Called from Scripts/App.lua:51"}, 1},
        {"start-nil", {}, 1},  // no line at all
        {"start-error", {"Lua Error: Scripts/App.lua:30: attempt to index local 'settings' (a nil value)"}, 1},
        {"loop-error",
         {"Lua Error: Scripts/App.lua:39: attempt to index local 'player' (a nil value)",
          "Error: Script function App:Loop() was not successfully invoked."},
         0},
        {"entity-error",
         {"Lua Error: Scripts/Objects/Crate.lua:3: error in function 'SetPosition'.|argument #2 is 'string'; 'const "
          "dVec3' expected.",
          "one frame, no mistake"},
         0},
    };
    Example game("errors");
    // The runs share the folder and write nothing to it: they run side by side.
    std::vector<RunResult> results(cases.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < cases.size(); ++i)
        runs.emplace_back([&, i] {
            const char* mistake = cases[i].mistake;
            results[i] =
                game.Run(mistake[0] ? std::vector<std::string>{"+mistake", mistake} : std::vector<std::string>{});
        });
    for (std::thread& run : runs) run.join();
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const RunResult& r = results[n];
        SCOPED_TRACE(c.mistake);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        const std::vector<std::string> lines = r.Lines();
        ASSERT_GE(lines.size(), c.lines.size()) << r.output;
        std::vector<std::string> tail(lines.end() - static_cast<long>(c.lines.size()), lines.end());
        for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(tail[i], c.lines[i]) << r.output;
        EXPECT_EQ(r.output.find("not reached"), std::string::npos) << r.output;
        if (c.lines.empty()) {
            for (const std::string& line : lines) {
                EXPECT_NE(line.rfind("Error", 0), 0u) << line;
                EXPECT_NE(line.rfind("Lua Error", 0), 0u) << line;
            }
        }
    }
}

// The games of docs/guide.md's chapters, run as their reader runs them: the executable on a
// copy of examples/<name> with the base files. Each prints what the chapter states (speeds,
// sizes, defaults, where things end up, what a mistake prints) and the test holds the chapter
// to it: a line that changes here is a sentence of the guide that stopped being true.
#include <gtest/gtest.h>

#include <cstdio>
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
                       "the buggy drove 2.2 m ahead, 0.00 aside",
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

// "Limits": a map's rooms past a model's four lights drawn dark, and kept apart; what the
// navigation mesh takes in (a block too high, posts too narrow for a top, steps, slopes) and a
// crowd filled by characters off the mesh; entities made with a parent; balls rolling slowly
// across a plank with a mass (5 kg, the ball 1 kg), stopping dead or not by their size, and on the
// ground; and the save recipe the chapter shows, which is the game's Scripts/Save.lua.
TEST(GuideGames, Limits) {
    const std::string guide = ReadFile(std::string(CORVANTIS_SOURCE_DIR) + "/docs/guide.md");
    EXPECT_NE(guide.find("```lua\n" + ReadFile(SampleDir("limits") + "/Scripts/Save.lua") + "```\n"), std::string::npos)
        << "the guide's save recipe is not Scripts/Save.lua";
    Example game("limits");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectLines(r, {
                       "a level of 6 rooms, each with its lamp: lit 1 2 3 4; dark 5 6",
                       "the same level with a sun: lit 1 2 3; dark 4 5 6",
                       "its floors kept apart (a script each): lit 1 2 3 4 5 6; dark ",
                       "with a sun, its floors kept apart: lit 1 2 3 4 5 6; dark ",
                       "its rooms from 22 m west of the map's origin on: lit 2 3 4 5; dark 1 6",
                       "GoToPoint onto a block 2 m high: true; the character stops 1.2 m from its side, on y 0.0",
                       "a path to the top of a step of 0.7: the character gets up: true",
                       "a path to the top of a step of 0.75: the character gets up: false",
                       "a path to the top of a ramp of 44 degrees: the character gets up: true",
                       "a path to the top of a ramp of 46 degrees: the character gets up: false",
                       "GoToPoint onto posts 1 m square and 2 m high: true true true true; each character answered "
                       "true stops within 1.5 m of its post's side, on the floor: true",
                       "GoToPoint onto posts 1.5 m square and 2 m high: true true true true; each character answered "
                       "true stops within 1.5 m of its post's side, on the floor: true",
                       "GoToPoint onto posts 2 m square and 2 m high: true true true true; each character answered "
                       "true stops within 1.5 m of its post's side, on the floor: true",
                       "GoToPoint onto posts 4 m square and 2 m high: true true true true; each character answered "
                       "true stops within 1.5 m of its post's side, on the floor: true",
                       "through a doorway 1.5 wide and 3 high: a path false, SetInput true",
                       "through a doorway 1.6 wide and 3 high: a path true, SetInput true",
                       "through a doorway 3 wide and 2.3 high: a path false, SetInput true",
                       "through a doorway 3 wide and 2.5 high: a path true, SetInput true",
                       "64 characters off the mesh sent to a point on it: 64 answered true",
                       "then one on the mesh: false",
                       "3 s later the first of them has moved 0.00 m",
                       "once it is stopped, the one on the mesh: true",
                       "made with a parent, at the parent's place: Pivot, Model, Model:Box, Model:Sphere, Model:Cone, "
                       "Model:Cylinder, Sprite, SpotLight, DirectionalLight",
                       "made with a parent, where they were made (the world's origin): Camera, PointLight, Listener, "
                       "Emitter, Attractor",
                       "a ball 0.2 m across rolling at 0.3 m/s on a plank: rolls on, faster than it started",
                       "a ball 0.2 m across rolling at 0.3 m/s on the ground: rolls on, faster than it started",
                       "a ball 0.3 m across rolling at 0.3 m/s on a plank: stops after 7.60 s",
                       "a ball 0.3 m across rolling at 0.3 m/s on the ground: rolls on",
                       "a ball 0.5 m across rolling at 0.3 m/s on a plank: stops after 2.75 s",
                       "a ball 0.5 m across rolling at 0.3 m/s on the ground: rolls on",
                       "a ball 0.6 m across rolling at 0.3 m/s on a plank: stops after 1.05 s",
                       "a ball 0.6 m across rolling at 0.3 m/s on the ground: rolls on",
                       "a ball 1 m across rolling at 0.3 m/s on a plank: stops after 1.05 s",
                       "a ball 1 m across rolling at 0.3 m/s on the ground: rolls on",
                       "a ball 2 m across rolling at 0.3 m/s on a plank: stops after 1.05 s",
                       "a ball 2 m across rolling at 0.3 m/s on the ground: rolls on",
                   });
}

// The guide's save recipe keeps a whole save at every step: the game is killed after each
// file call of a save in turn (with an earlier save on disk, and without), and at its next
// start the save holds all of one save or the other, never a part, with nothing left beside
// it; once the new save is in place, no later stop loses it. A save the disk has no room for
// (the file size limited to 512 bytes) keeps the old one: a small save ends the game at its
// stream's Release, a larger one is found short by the recipe's size check.
TEST(GuideGames, SaveRecipeKeepsAWholeSave) {
    struct Case {
        const char* name;
        bool earlier;  // a save is on disk before
    };
    const std::string first = "the save holds: first 1|first 2|first 3";
    const std::string second = "the save holds: second 1|second 2|second 3";
    const std::vector<Case> cases = {{"over an earlier save", true}, {"the first save", false}};
    std::vector<std::string> failures(cases.size());
    std::vector<std::thread> runs;
    for (size_t c = 0; c < cases.size(); ++c)
        runs.emplace_back([&, c] {
            Example game("limits");
            const std::string dir = game.dir.Path();
            auto fresh = [&] {
                for (const char* name : {"game.sav", "game.sav.new", "game.sav.old"})
                    std::remove((dir + "/" + name).c_str());
                if (cases[c].earlier) game.Run({"+save", "first"});
            };
            std::string& failure = failures[c];
            bool placed = false;
            for (int stop = 1; stop <= 30; ++stop) {
                fresh();
                RunResult save = game.Run({"+save", "second", "+stop", std::to_string(stop)});
                RunResult load = game.Run({"-load"});
                const std::string at = "stopped after file call " + std::to_string(stop) + ": ";
                const bool holdsSecond = load.HasLine(second);
                if (!(holdsSecond || load.HasLine(cases[c].earlier ? first : "the save holds: none")))
                    failure += at + "the save is not whole:\n" + load.output;
                if (placed && !holdsSecond) failure += at + "the new save was lost\n";
                if (!load.HasLine("left beside it: nothing")) failure += at + "files left:\n" + load.output;
                placed = placed || holdsSecond;
                if (save.HasLine("saved: true")) {  // the save ran to its end before the stop
                    if (!holdsSecond) failure += "a save that ended is not there\n";
                    // A save makes ten file calls or more: the stops must have come between them.
                    if (stop <= 10) failure += "the save ended within " + std::to_string(stop) + " file calls\n";
                    return;
                }
                if (save.exitCode != -1) failure += at + "the game was not killed:\n" + save.output;
            }
            failure += "the save never ended\n";
        });
    for (std::thread& run : runs) run.join();
    for (size_t c = 0; c < cases.size(); ++c) EXPECT_EQ(failures[c], "") << cases[c].name;

    Example game("limits");
    for (size_t letters : {300, 3000}) {
        SCOPED_TRACE(std::to_string(letters) + " letters a line");
        game.Run({"+save", "first"});
        RunResult full = RunCommand(
            "trap '' XFSZ; ulimit -f 1; exec " + std::string(CORVANTIS_EXE) + " +save " + std::string(letters, 'x'),
            game.dir.Path(), 90);
        if (letters == 300) {
            EXPECT_EQ(full.exitCode, 1) << full.output;
            EXPECT_TRUE(full.HasLine("Error closing file.")) << full.output;
        } else {
            EXPECT_TRUE(full.HasLine("saved: false")) << full.output;
        }
        RunResult load = game.Run({"-load"});
        EXPECT_TRUE(load.HasLine(first)) << load.output;
    }
}

// Lit copies drawn frame after frame while the game turns the light and moves the camera:
// each frame shows the light and camera of that frame, not of the one before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Two box copies side by side in front of the camera, no ambient light, one directional
// light along +z: the faces towards the camera are lit. Then the light turns round (they go
// dark), then the camera goes behind the boxes and looks back (the far faces, now lit). The
// centre of the left box is printed after each render.
const char* const TurningGame = R"(
local window = Window:Create('turn', 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
world:SetAmbientLight(0, 0, 0)
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local left = Model:Box()
left:SetPosition(-0.6, 0, 3)
local right = Model:Box()
right:SetPosition(0.6, 0, 3)
local light = DirectionalLight:Create()
local buffer = Buffer:Create(64, 64)
buffer:Enable()
local function show(name)
  world:Render()
  local pixels = buffer:GetColorTexture():GetPixels()
  local at = (32 * 64 + 24) * 4
  print(string.format('%s %d', name, pixels:byte(at + 1) + pixels:byte(at + 2) + pixels:byte(at + 3)))
end
show('facing')
light:SetRotation(0, 180, 0)
show('turned')
camera:SetPosition(0, 0, 6)
camera:SetRotation(0, 180, 0)
show('behind')
function App:Loop() return false end
)";

}  // namespace

TEST(TurningLightGame, EachFrameDrawsWithItsOwnLightAndCamera) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"turning-light"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", TurningGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    struct Case {
        const char* name;
        bool lit;
    } cases[] = {{"facing", true}, {"turned", false}, {"behind", true}};
    for (const Case& c : cases) {
        int sum = -1;
        const std::string prefix = std::string(c.name) + " ";
        for (const std::string& line : r.Lines())
            if (line.rfind(prefix, 0) == 0) sum = std::atoi(line.c_str() + prefix.size());
        ASSERT_GE(sum, 0) << c.name << "\n" << r.output;
        if (c.lit)
            EXPECT_GT(sum, 150) << c.name << "\n" << r.output;
        else
            EXPECT_LT(sum, 30) << c.name << "\n" << r.output;
    }
}

// Entity colours set by a game through the colour selectors: a light's specular colour set
// on its parent for the whole subtree shows in the highlight it puts on a ball.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A shiny white ball lit only by the specular colour of a point light in front of it, which
// the script gives the light through its parent; the frame goes into a render buffer whose
// centre pixel, on the highlight, is printed.
const char* const SpecularGame = R"(
local window = Window:Create('colour', 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
world:SetAmbientLight(0, 0, 0)
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local ball = Model:Sphere(32)
ball:SetPosition(0, 0, 3)
local shiny = Material:Create()
shiny:SetColor(1, 1, 1, 1, 1)
ball:SetMaterial(shiny)
local lamp = Pivot:Create()
local light = PointLight:Create(lamp)
light:SetRange(10)
lamp:SetPosition(0, 0, 1)
light:SetColor(0, 0, 0, 1)
lamp:SetColor(1, 0, 0, 1, Color.Specular, true)
print('selectors ' .. Color.Diffuse .. ' ' .. Color.Specular)
local buffer = Buffer:Create(64, 64)
buffer:Enable()
world:Render()
local pixels = buffer:GetColorTexture():GetPixels()
local at = (32 * 64 + 32) * 4
print(string.format('centre %d %d %d', pixels:byte(at + 1), pixels:byte(at + 2), pixels:byte(at + 3)))
function App:Loop() return false end
)";

}  // namespace

TEST(EntityColorGame, ASpecularColourSetOnAParentLightsTheHighlightOfItsChildLight) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"colour-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", SpecularGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("selectors 0 1")) << r.output;
    int red = -1, green = -1, blue = -1;
    for (const std::string& line : r.Lines())
        if (std::sscanf(line.c_str(), "centre %d %d %d", &red, &green, &blue) == 3) break;
    EXPECT_GT(red, 150) << r.output;
    EXPECT_LT(green, 10) << r.output;
    EXPECT_LT(blue, 10) << r.output;
}

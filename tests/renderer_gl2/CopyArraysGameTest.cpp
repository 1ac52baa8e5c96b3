// A box copy drawn with a shader that reads texture coordinates gets them: a texture red on
// its left half and green on its right shows both colours across the face.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Full ambient light, one box copy filling the middle of the frame with a 2 x 1 texture
// through the model shader; two pixels left and right of the face's centre are printed.
const char* const TexturedGame = R"(
local window = Window:Create('uv', 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
world:SetAmbientLight(1, 1, 1)
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
Model:Box():SetPosition(5, 0, 3)
local box = Model:Box()
box:SetPosition(0, 0, 2)
local texture = Texture:Create(2, 1)
texture:SetPixels(string.char(255, 0, 0, 255, 0, 255, 0, 255))
local material = Material:Create()
local shader = Shader:Load('Shaders/Model/diffuse.shader')
material:SetShader(shader)
material:SetTexture(texture, 0)
box:SetMaterial(material)
local buffer = Buffer:Create(64, 64)
buffer:Enable()
world:Render()
local pixels = buffer:GetColorTexture():GetPixels()
for _, x in ipairs({24, 40}) do
  local at = (32 * 64 + x) * 4
  print(string.format('pixel %d %d %d', pixels:byte(at + 1), pixels:byte(at + 2), pixels:byte(at + 3)))
end
function App:Loop() return false end
)";

}  // namespace

TEST(CopyArraysGame, AShaderReadingTextureCoordinatesGetsThem) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"copy-arrays"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", TexturedGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int redder = 0, greener = 0;
    for (const std::string& line : r.Lines()) {
        int red = 0, green = 0, blue = 0;
        if (std::sscanf(line.c_str(), "pixel %d %d %d", &red, &green, &blue) != 3) continue;
        if (red > 150 && green < 100) ++redder;
        if (green > 150 && red < 100) ++greener;
    }
    EXPECT_EQ(redder, 1) << r.output;
    EXPECT_EQ(greener, 1) << r.output;
}

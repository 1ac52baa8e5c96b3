// A texture's filter as a game sees it across two windows: set while the other window's
// context is current, it reaches that texture alone, and the texture the other context holds
// keeps its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Two smooth black-and-white textures: x bound to unit 0 in the second window's context, a in
// the first's; with the second current again, a's filter becomes Pixel. Each is then drawn
// stretched over a render buffer, and the grey pixels of its middle row are counted.
const char* const TwoWindowsGame = R"(
local one = Window:Create('one', 0, 0, 64, 16, Window.Hidden)
local first = Context:Create(one)
local two = Window:Create('two', 0, 0, 64, 16, Window.Hidden)
local second = Context:Create(two)
local function blackwhite()
  local t = Texture:Create(2, 1)
  t:SetPixels(string.char(0, 0, 0, 255, 255, 255, 255, 255))
  t:SetFilter(Texture.Smooth)
  return t
end
local a, x = blackwhite(), blackwhite()
Context:SetCurrent(second)
x:Bind(0)
Context:SetCurrent(first)
a:Bind(0)
Context:SetCurrent(second)
a:SetFilter(Texture.Pixel)
local buffer = Buffer:Create(64, 16)
local function greys(t)
  buffer:Enable()
  local c = Context:GetCurrent()
  c:SetBlendMode(Blend.Solid)
  c:SetColor(1, 1, 1, 1)
  c:DrawImage(t, 0, 0, 64, 16)
  local pixels = buffer:GetColorTexture():GetPixels()
  buffer:Disable()
  local count = 0
  for px = 0, 63 do
    local red = pixels:byte((8 * 64 + px) * 4 + 1)
    if red > 40 and red < 215 then count = count + 1 end
  end
  return count
end
print('x greys ' .. greys(x))
print('a greys ' .. greys(a))
function App:Loop() return false end
)";

}  // namespace

TEST(TextureFilterGame, AFilterSetWhileAnotherWindowIsCurrentReachesOnlyItsTexture) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"texture-filter-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", TwoWindowsGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int x = -1, a = -1;
    for (const std::string& line : r.Lines()) {
        std::sscanf(line.c_str(), "x greys %d", &x);
        std::sscanf(line.c_str(), "a greys %d", &a);
    }
    EXPECT_GT(x, 8) << "x keeps its smooth filter\n" << r.output;
    EXPECT_EQ(a, 0) << "a draws with the pixel filter\n" << r.output;
}

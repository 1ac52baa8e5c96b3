// The order a frame draws opaque surfaces in follows the scene: two boxes of different
// materials at one place (equal depths) show the same one whatever else the game allocated
// and released before, in the same way as when nothing was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// For each count of throwaway materials made and released before the second material (which
// moves where the materials sit in memory), a red box and a green box at one place; the
// centre pixel of the frame is printed.
const char* const CoplanarGame = R"(
local window = Window:Create('order', 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local buffer = Buffer:Create(64, 64)
buffer:Enable()
for _, pad in ipairs({0, 1, 2, 5, 9}) do
  local junk = {}
  for i = 1, pad do junk[i] = Material:Create() end
  local red = Material:Create()
  red:SetColor(1, 0, 0, 1)
  for i = 1, pad do junk[i]:Release() junk[i] = nil end
  collectgarbage()
  local green = Material:Create()
  green:SetColor(0, 1, 0, 1)
  local a = Model:Box()
  a:SetPosition(0, 0, 3)
  a:SetMaterial(red)
  local b = Model:Box()
  b:SetPosition(0, 0, 3)
  b:SetMaterial(green)
  world:Render()
  local pixels = buffer:GetColorTexture():GetPixels()
  local at = (32 * 64 + 32) * 4
  print(string.format('pad %d centre %d %d %d', pad, pixels:byte(at + 1), pixels:byte(at + 2), pixels:byte(at + 3)))
  a:Release() b:Release() red:Release() green:Release()
end
function App:Loop() return false end
)";

}  // namespace

TEST(DrawOrderGame, SurfacesAtEqualDepthShowTheSameOneWhereverTheirMaterialsSit) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"draw-order-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", CoplanarGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> centres;
    for (const std::string& line : r.Lines()) {
        int pad = 0, red = 0, green = 0, blue = 0;
        if (std::sscanf(line.c_str(), "pad %d centre %d %d %d", &pad, &red, &green, &blue) != 4) continue;
        // The box added first shows, as it does with nothing allocated before.
        EXPECT_GT(red, 0) << line;
        EXPECT_EQ(green, 0) << line;
        centres.push_back(line);
    }
    EXPECT_EQ(centres.size(), 5u) << r.output;
}

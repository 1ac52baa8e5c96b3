// The depth test through the executable, whatever a camera's near distance: a small red box 3
// ahead of the camera in front of a wide blue one 7 ahead is seen red, whichever of the two
// the game made first (drawn last), in perspective and orthographic projection, with near
// distances below 1, of 1 and above; and the buffer's depth texture reads each pixel's depth,
// 0 at the near distance to 1 at the far one (1 where nothing was drawn).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

const char* const DepthGame = R"(
local ffi = package.preload.ffi()
local window = Window:Create("depth", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local buffer = Buffer:Create(64, 64)
for _, projection in ipairs({1, 2}) do
    camera:SetProjectionMode(projection)
    camera:SetZoom(projection == 1 and 1 or 8)
    for _, near in ipairs({0.1, 1, 2}) do
        for _, farfirst in ipairs({false, true}) do
            camera:SetRange(near, 10)
            local boxes = {}
            local function Near() boxes.near = Model:Box(2, 2, 2) boxes.near:SetPosition(0, 0, 4) boxes.near:SetColor(1, 0, 0) end
            local function Far() boxes.far = Model:Box(8, 8, 2) boxes.far:SetPosition(0, 0, 8) boxes.far:SetColor(0, 0, 1) end
            if farfirst then Far() Near() else Near() Far() end
            world:SetAmbientLight(1, 1, 1)
            buffer:Enable()
            buffer:Clear()
            world:Render()
            buffer:Disable()
            local pixels = buffer:GetColorTexture():GetPixels()
            local depth = ffi.cast("const float*", buffer:GetDepthTexture():GetPixels())
            local centre = 32 * 64 + 32
            print(string.format("projection %d near %g %s: centre %d %d %d depth %.4f corner %.4f", projection, near,
                farfirst and "far made first" or "near made first", pixels:byte(centre * 4 + 1), pixels:byte(centre * 4 + 2),
                pixels:byte(centre * 4 + 3), depth[centre], depth[0]))
            boxes.near:Release()
            boxes.far:Release()
        end
    end
end
function App:Loop() return false end
)";

}  // namespace

TEST(DepthGame, TheNearerBoxHidesTheFartherWhateverTheNearDistance) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"depth-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", DepthGame);
    RunResult r = RunEngine(dir.Path(), {}, 60);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    int lines = 0;
    for (const std::string& line : r.Lines()) {
        int projection = 0, red = 0, green = 0, blue = 0;
        float near = 0, depth = 0, corner = 0;
        char order[8] = {};
        if (std::sscanf(line.c_str(), "projection %d near %f %7s made first: centre %d %d %d depth %f corner %f",
                        &projection, &near, order, &red, &green, &blue, &depth, &corner) != 8)
            continue;
        SCOPED_TRACE(line);
        ++lines;
        // Red: the near box, 3 ahead (its face towards the camera).
        EXPECT_GT(red, 0);
        EXPECT_EQ(blue, 0);
        // Perspective: f (z - n) / (z (f - n)) at z = 3; orthographic: (z - n) / (f - n).
        const float f = 10, z = 3;
        const float expected = projection == 1 ? f * (z - near) / (z * (f - near)) : (z - near) / (f - near);
        EXPECT_NEAR(depth, expected, 1e-3);
        // Nothing drawn in the corner in perspective; the wide far box 7 ahead in orthographic.
        const float far = projection == 1 ? 1.0f : (7 - near) / (f - near);
        EXPECT_NEAR(corner, far, 1e-3);
    }
    EXPECT_EQ(lines, 12) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

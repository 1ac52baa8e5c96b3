// Render buffers as a game uses them through the executable: where drawing goes while one
// is enabled and after it is disabled, the window context's 2D state applied to it, and
// a camera render into one right after its post effects are cleared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The texel at (x, y) of a buffer's colour texture as "r,g,b" in a print.
const char* const PixelFunction = R"(
function Pixel(buffer, x, y)
    local bytes = buffer:GetColorTexture(0):GetPixels()
    local at = (y * buffer:GetWidth() + x) * 4
    return string.format("%d,%d,%d", bytes:byte(at + 1), bytes:byte(at + 2), bytes:byte(at + 3))
end
)";

// Builds a throwaway game folder from the base assets, the script and at most one extra file, runs
// the engine in it and hands back the exit code and printed output. The folder belongs to the
// local dir, so it has to outlive the run and nothing in it can be read afterwards.
RunResult RunGame(const std::string& app, const std::string& extraname = "", const std::string& extra = "") {
    ScratchDir dir{"buffer-e2e"};
    CopyBaseAssets(dir.Path());
    // Pixel is put in front of the script so that every game can call it; line numbers in a script
    // error therefore count from the start of that function.
    WriteFile(dir / "Scripts/App.lua", std::string(PixelFunction) + app);
    if (!extraname.empty()) WriteFile(dir / extraname, extra);
    return RunEngine(dir.Path(), {}, 60);
}

}  // namespace

// The translation of 8 moves the rectangles to x 8 to 23. Texel (12, 4) is then plain blue, (12,
// 12) lies under the half transparent red, and (4, 4) stays black because nothing was drawn left
// of x 8. The green rectangle comes after Disable: had it gone into the buffer, the first two
// texels would read green.
TEST(RenderBufferGame, DrawingFollowsEnableAndDisableWithTheWindowsTwoDState) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    RunResult r = RunGame(R"(
local window = Window:Create("buffers", 0, 0, 64, 48, Window.Hidden)
local ctx = Context:Create(window)
local buf = Buffer:Create(32, 32, 1, 1)
local inner = Buffer:Create(32, 32, 1, 1)
buf:Clear()
-- The 2D state set on the window's context before the buffer is enabled.
ctx:SetBlendMode(Blend.Alpha)
ctx:SetTranslation(8, 0)
buf:Enable()
print("context kept " .. tostring(Context:GetCurrent() == ctx))
print("buffer current " .. tostring(Buffer:GetCurrent() == buf))
ctx:SetColor(0, 0, 1, 1)
ctx:DrawRect(0, 0, 16, 16)
ctx:SetColor(1, 0, 0, 0.5)
ctx:DrawRect(0, 8, 16, 8)
-- A buffer enabled inside another returns to it.
inner:Enable()
inner:Disable()
print("back in buffer " .. tostring(Buffer:GetCurrent() == buf))
buf:Disable()
print("back in window " .. tostring(Buffer:GetCurrent() == ctx))
-- Drawn into the window now, not into the buffer.
ctx:SetBlendMode(Blend.Solid)
ctx:SetColor(0, 1, 0, 1)
ctx:DrawRect(0, 0, 32, 32)
print("solid " .. Pixel(buf, 12, 4))
print("blended " .. Pixel(buf, 12, 12))
print("translated " .. Pixel(buf, 4, 4))
function App:Loop() return false end
)");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The blended texel is checked apart from these: half of 255 is 127.5, which may round either
    // way in red and in blue, so four spellings pass.
    for (const char* line : {"context kept true", "buffer current true", "back in buffer true", "back in window true",
                             "solid 0,0,255", "translated 0,0,0"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    // Half red over blue.
    EXPECT_TRUE(r.HasLine("blended 127,0,127") || r.HasLine("blended 128,0,127") || r.HasLine("blended 127,0,128") ||
                r.HasLine("blended 128,0,128"))
        << r.output;
}

// Takes away the current target in three ways. Releasing a buffer enabled inside another makes the
// outer one current again; releasing the window leaves the enabled buffer usable for rendering and
// reading; and a buffer released from a script's Draw, during the render into it, also gives way
// to the outer one. In the script target is a global, since Gone.lua has to reach it, and it is
// set to nil so that a second Draw does not release it again.
TEST(RenderBufferGame, ReleasingTheCurrentBufferOrTheWindowKeepsRendersLanding) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    RunResult r =
        RunGame(R"(
local window = Window:Create("release", 0, 0, 64, 48, Window.Hidden)
local ctx = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
local buf = Buffer:Create(32, 32, 1, 1)
local gone = Buffer:Create(32, 32, 1, 1)
buf:Enable()
gone:Enable()
gone:Release()
print("back in buffer " .. tostring(Buffer:GetCurrent() == buf))
camera:SetClearColor(0, 1, 0, 1)
world:Render()
print("rendered " .. Pixel(buf, 16, 16))
window:Release()
camera:SetClearColor(0, 0, 1, 1)
world:Render()
print("without window " .. Pixel(buf, 16, 16))
-- The target released by a "Draw" function in the middle of the render into it.
target = Buffer:Create(32, 32, 1, 1)
local victim = Model:Box()
victim:SetPosition(0, 0, 3)
victim:SetScript("Scripts/Gone.lua")
target:Enable()
world:Render()
print("survived " .. tostring(Buffer:GetCurrent() == buf))
function App:Loop() return false end
)",
                "Scripts/Gone.lua",
                "function Script:Draw() if target then target:Release() target = nil print(\"released\") end end\n");
    // The exit code matters here as much as the lines, because a crash in the render whose target
    // vanished would end the run early.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"back in buffer true", "rendered 0,255,0", "without window 0,0,255", "released", "survived true"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

// A post effect makes the camera draw the scene into a buffer of its own first. Once the effects
// are cleared, the very next render has to go to the enabled buffer again, with no frame lost in
// between.
TEST(RenderBufferGame, TheFirstRenderAfterClearingPostEffectsLandsInTheBuffer) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    // The x of each vertex is a corner number from 0 to 3 that picks the position and texture
    // coordinate from the uniform arrays. The fragment part inverts the colour.
    const std::string invert =
        "@OpenGL2.Vertex\n#version 120\nattribute vec4 vertex_position;\nuniform mat4 projectionmatrix;\n"
        "uniform mat4 drawmatrix;\nuniform vec2 offset;\nuniform vec2 position[4];\nuniform vec2 texcoords[4];\n"
        "varying vec2 uv;\nvoid main()\n{\n\tint corner = int(vertex_position.x);\n\tuv = texcoords[corner];\n"
        "\tgl_Position = projectionmatrix * drawmatrix * vec4(position[corner] + offset, 0.0, 1.0);\n}\n\n"
        "@OpenGL2.Fragment\n#version 120\nuniform sampler2D texture0;\nvarying vec2 uv;\nvoid main()\n{\n"
        "\tgl_FragColor = vec4(1.0 - texture2D(texture0, uv).rgb, 1.0);\n}\n";
    // Red inverted is 0,255,255. The second render clears to green: an effect still active would
    // give 255,0,255, and a render that went elsewhere would leave the old 0,255,255 in place, so
    // 0,255,0 rules out both.
    RunResult r = RunGame(R"(
local window = Window:Create("effects", 0, 0, 64, 48, Window.Hidden)
local ctx = Context:Create(window)
local world = World:Create()
local buf = Buffer:Create(32, 32, 1, 1)
local camera = Camera:Create()
camera:SetClearColor(1, 0, 0, 1)
local invert = Shader:Load("Shaders/invert.shader")
camera:AddPostEffect(invert)
buf:Enable()
world:Render()
print("inverted " .. Pixel(buf, 16, 16))
camera:ClearPostEffects()
camera:SetClearColor(0, 1, 0, 1)
world:Render()
print("first plain " .. Pixel(buf, 16, 16))
print("still current " .. tostring(Buffer:GetCurrent() == buf))
function App:Loop() return false end
)",
                          "Shaders/invert.shader", invert);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line : {"inverted 0,255,255", "first plain 0,255,0", "still current true"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
}

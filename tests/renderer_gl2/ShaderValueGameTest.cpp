// A shader value a game sets from its script reaches every draw that uses the program after,
// whichever GL context draws: a post effect whose value the script changes, rendered into a
// render buffer (drawn through the background context) and into the window, in both orders,
// with the value set while the window or while the buffer is current. The buffer's pixels
// are read back by the game, the window's from the screen of an X server of the test's own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Where the window stands on the screen, and its size.
constexpr int ScreenX = 900, ScreenY = 900, W = 32, H = 32;

// Paints level in red and 1 - level in blue, whatever the scene below.
const char* const LevelShader =
    "@OpenGL2.Vertex\n#version 120\nattribute vec4 vertex_position;\nuniform mat4 projectionmatrix;\n"
    "uniform mat4 drawmatrix;\nuniform vec2 offset;\nuniform vec2 position[4];\nuniform vec2 texcoords[4];\n"
    "varying vec2 uv;\nvoid main()\n{\n\tint corner = int(vertex_position.x);\n\tuv = texcoords[corner];\n"
    "\tgl_Position = projectionmatrix * drawmatrix * vec4(position[corner] + offset, 0.0, 1.0);\n}\n\n"
    "@OpenGL2.Fragment\n#version 120\nuniform sampler2D texture0;\nuniform float level;\nvarying vec2 uv;\n"
    "void main()\n{\n\tgl_FragColor = vec4(level, texture2D(texture0, uv).g, 1.0 - level, 1.0);\n}\n";

// Each step sets the level and renders a few frames in its order; then it prints the buffer's
// centre, writes "show-N" and waits for the test's "got-N" (the window read from the screen).
const char* const LevelGame = R"(
local steps = {
    {"buffer first", 0}, {"buffer first", 1},
    {"window first", 0}, {"window first", 1},
    {"set in buffer", 0}, {"set in buffer", 1},
}
function App:Start()
    self.window = Window:Create("levels", 900, 900, 32, 32, Window.Titlebar)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.buffer = Buffer:Create(16, 16, 1, 1)
    local camera = Camera:Create()
    camera:SetClearColor(0, 0, 0, 1)
    self.effect = Shader:Load("Shaders/level.shader")
    camera:AddPostEffect(self.effect)
    self.step, self.frames, self.started = 1, 0, Time:Millisecs()
    return true
end
function App:Frame(order, level)
    if order == "buffer first" then
        self.effect:SetFloat("level", level)
        self.buffer:Enable()
        self.world:Render()
        self.buffer:Disable()
        self.world:Render()
    elseif order == "window first" then
        self.effect:SetFloat("level", level)
        self.world:Render()
        self.buffer:Enable()
        self.world:Render()
        self.buffer:Disable()
    else
        self.buffer:Enable()
        self.effect:SetFloat("level", level)
        self.world:Render()
        self.buffer:Disable()
        self.world:Render()
    end
    self.context:Sync(false)
end
function App:Loop()
    local order, level = steps[self.step][1], steps[self.step][2]
    self.frames = self.frames + 1
    if self.frames <= 3 then
        self:Frame(order, level)
        if self.frames == 3 then
            local bytes = self.buffer:GetColorTexture(0):GetPixels()
            local at = (8 * 16 + 8) * 4
            print(string.format("step %d buffer %d,%d,%d", self.step, bytes:byte(at + 1), bytes:byte(at + 2),
                                bytes:byte(at + 3)))
            local f = io.open("show-" .. self.step, "wb")
            f:close()
        end
    else
        self.context:Sync(false)
        if FileSystem:GetFileType("got-" .. self.step) == 1 then
            self.step, self.frames = self.step + 1, 0
            if self.step > #steps then
                print("done")
                return false
            end
        end
    end
    if Time:Millisecs() - self.started > 30000 then
        print("timed out at step " .. self.step)
        return false
    end
    return true
end
)";

// The window's centre on the screen as "r,g,b".
std::string WindowCentre(Display* display) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), ScreenX, ScreenY, W, H, AllPlanes, ZPixmap);
    if (!image) return "unreadable";
    const unsigned long p = XGetPixel(image, W / 2, H / 2);
    XDestroyImage(image);
    char text[32];
    std::snprintf(text, sizeof text, "%lu,%lu,%lu", (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    return text;
}

}  // namespace

TEST(ShaderValueGame, AValueSetByTheScriptReachesTheBufferAndTheWindowInEitherOrder) {
    OwnDisplay screen;
    CORVANTIS_REQUIRE(screen.Started(), screen.Error());
    Display* display = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(display, nullptr) << screen.Name();
    ScratchDir dir{"shader-levels"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Shaders/level.shader", LevelShader);
    WriteFile(dir / "Scripts/App.lua", LevelGame);

    const char* const orders[] = {"buffer first", "window first", "set in buffer"};
    RunResult result;
    std::thread game([&] { result = screen.RunEngine(dir.Path(), {}, 60); });
    std::string window[7];
    for (int step = 1; step <= 6; ++step) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        const std::string show = dir / ("show-" + std::to_string(step));
        while (!FileExists(show) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A few more presented frames, then the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        window[step] = WindowCentre(display);
        WriteFile(dir / ("got-" + std::to_string(step)), "");
    }
    game.join();
    XCloseDisplay(display);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(result.HasLine("done")) << result.output;
    for (int step = 1; step <= 6; ++step) {
        SCOPED_TRACE(std::string(orders[(step - 1) / 2]) + ", step " + std::to_string(step));
        // Odd steps set level 0 (blue), even ones level 1 (red).
        const std::string expected = step % 2 ? "0,0,255" : "255,0,0";
        EXPECT_TRUE(result.HasLine("step " + std::to_string(step) + " buffer " + expected)) << result.output;
        EXPECT_EQ(window[step], expected) << "window";
    }
}

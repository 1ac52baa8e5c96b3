// Games run by the executable that open a window and a context: the frame they present is
// read back from an X server of the test's own (no other test's window can cover it); a
// second context on one window and a missing display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Loops clearing the window blue and presenting, until the file "stop" appears (or thirty
// seconds pass).
const char* const BlueGame = R"(
function App:Start()
    self.window = Window:Create("CorvantisBlueFrame", 1100, 900, 64, 48, Window.Titlebar)
    self.context = Context:Create(self.window)
    print("driver " .. GraphicsDriver:GetCurrent():GetName())
    self.started = Time:Millisecs()
    return true
end
function App:Loop()
    self.context:SetColor(0, 0, 1, 1)
    self.context:Clear()
    self.context:Sync(true)
    if self.window:Closed() then return false end
    if FileSystem:GetFileType("stop") == 1 then return false end
    return Time:Millisecs() - self.started < 30000
end
)";

// The colours of the screen at points inside the 64 x 48 rectangle at (x, y), given relative
// to its corner, or -1 each when it cannot be read. One read of the whole rectangle, so all
// come from the same presented frame (a pixel read after another may already show the next).
std::vector<long> ScreenPixels(Display* display, int x, int y, std::initializer_list<std::pair<int, int>> points) {
    // Filled with -1 up front, so a failed read still returns one entry per point and callers can
    // index the result without checking its size.
    std::vector<long> pixels(points.size(), -1);
    // Reads the root window, that is, what the screen really shows at that place, not what the
    // game believes it has drawn.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 64, 48, AllPlanes, ZPixmap);
    if (!image) return pixels;
    size_t i = 0;
    // Keeps the low 24 bits, the colour as 0xRRGGBB on a usual true-colour screen, so pure blue
    // compares equal to 0x0000FF.
    for (auto [px, py] : points) pixels[i++] = static_cast<long>(XGetPixel(image, px, py) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

}  // namespace

// The game runs on a second thread while this one polls the screen at the place where the script
// puts its window. The "stop" file is the only signal from the test to the game.
TEST(GameFrame, AClearedAndSyncedContextShowsBlueOnScreen) {
    OwnDisplay screen;
    CORVANTIS_REQUIRE(screen.Started(), screen.Error());
    Display* display = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(display, nullptr) << screen.Name();
    ScratchDir dir{"frame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", BlueGame);

    RunResult result;
    // RunEngine returns only when the game has ended, hence the thread. It writes `result`, which
    // must not be read before the join.
    std::thread game([&] { result = screen.RunEngine(dir.Path(), {}, 45); });
    long seen = -1;
    // Polling ends after 25 seconds, before the game's own 30-second limit, which starts counting
    // later, in App:Start. The window is therefore not closed by that limit while the test still
    // looks for it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < until) {
        // (32, 24) is the middle of the 64 x 48 rectangle. Until the window is up and has
        // presented, this reads whatever else the screen shows there, so a wrong colour means
        // trying again, not failing.
        seen = ScreenPixels(display, 1100, 900, {{32, 24}})[0];
        if (seen == 0x0000FF) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Written whether or not blue was seen; otherwise the join would wait for the game's time
    // limit. The script looks the name up relative to the game's folder.
    WriteFile(dir / "stop", "");
    // No fatal assertion may stand between the thread's start and this join: it would return
    // early, and destroying a thread that is still joinable terminates the whole test program.
    game.join();
    XCloseDisplay(display);

    EXPECT_EQ(seen, 0x0000FF) << std::hex << seen;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.HasLine("Initializing OpenGL2 graphics driver...")) << result.output;
    EXPECT_TRUE(result.HasLine("driver OpenGL2")) << result.output;
}

// The second Context:Create ends the process inside App:Start with exit code 1. "first made" shows
// that the first context was accepted, and the absence of "second made" that the script never went
// on.
TEST(GameFrame, ASecondContextOnOneWindowEndsTheProgram) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"frame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "function App:Start()\n"
              "  local w = Window:Create('two', 0, 0, 32, 32, Window.Hidden)\n"
              "  Context:Create(w)\n"
              "  print('first made')\n"
              "  Context:Create(w)\n"
              "  print('second made')\n"
              "  return true\n"
              "end\n");
    RunResult result = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(result.HasLine("first made")) << result.output;
    EXPECT_FALSE(result.HasLine("second made")) << result.output;
    EXPECT_NE(result.output.find("Window already has a context."), std::string::npos) << result.output;
}

// World:Render calls the camera's script, which calls World:Render again. The inner call is
// refused with a script error and the outer one still finishes, so "rendered" is printed and the
// exit code stays 0.
TEST(GameFrame, ACameraScriptRenderingItsWorldGetsAScriptError) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"frame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/Camera.lua", "function Script:Render() World:GetCurrent():Render() end\n");
    // The whole scene is built and rendered while App.lua itself is being loaded; App:Loop is
    // there only to end the game at once.
    WriteFile(dir / "Scripts/App.lua",
              "local window = Window:Create('nest', 0, 0, 32, 32, Window.Hidden)\n"
              "local context = Context:Create(window)\n"
              "local world = World:Create()\n"
              "Camera:Create():SetScript('Scripts/Camera.lua')\n"
              "world:Render()\n"
              "print('rendered')\n"
              "function App:Loop() return false end\n");
    RunResult result = RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.HasLine("rendered")) << result.output;
    EXPECT_NE(result.output.find("World:Render called while a World:Render runs."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("nested"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Lua Error: {"), std::string::npos) << result.output;
}

// Needs no display, so unlike its neighbours it has no requirement to check first.
TEST(GameFrame, WhenGraphicsCannotStartTheDriverIsNilAndTheGameGoesOn) {
    ScratchDir dir{"frame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "function App:Start()\n"
              "  print('first ' .. tostring(GraphicsDriver:GetCurrent()))\n"
              "  print('again ' .. tostring(GraphicsDriver:GetCurrent()))\n"
              "  print('buffer ' .. tostring(Buffer:Create(4, 4)))\n"
              "  print('texture ' .. tostring(Texture:Create(4, 4)))\n"
              "  return true\n"
              "end\n"
              "function App:Loop() return false end\n");
    // Both display variables are removed, and SDL is held to its X11 backend so that it cannot
    // fall back on another one that would start without a display.
    RunResult result =
        RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 " CORVANTIS_EXE, dir.Path(), 30);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.HasLine("first nil")) << result.output;
    EXPECT_TRUE(result.HasLine("again nil")) << result.output;
    EXPECT_TRUE(result.HasLine("No graphics driver!!!")) << result.output;
    EXPECT_TRUE(result.HasLine("buffer nil")) << result.output;
    EXPECT_TRUE(result.HasLine("texture nil")) << result.output;
    // The first attempt says why it failed; the later ones say nothing more.
    EXPECT_NE(result.output.find("Error: Failed to open a window for OpenGL"), std::string::npos) << result.output;
    // The first and last place of the message are the same, so it occurs exactly once. The check
    // above is needed too, as two failed searches would also compare equal.
    EXPECT_EQ(result.output.find("Error: Failed to open a window for OpenGL"),
              result.output.rfind("Error: Failed to open a window for OpenGL"))
        << result.output;
}

TEST(GameFrame, BelowOpenGL21TheDriverIsRefusedAndTheGameGoesOn) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"frame"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua",
              "function App:Start()\n"
              "  print('first ' .. tostring(GraphicsDriver:GetCurrent()))\n"
              "  print('texture ' .. tostring(Texture:Create(4, 4)))\n"
              "  return true\n"
              "end\n"
              "function App:Loop() return false end\n");
    // Mesa reads this variable and reports OpenGL 2.0, which is parsed as 200 and so falls below
    // the required 210.
    RunResult result = RunCommand("env MESA_GL_VERSION_OVERRIDE=2.0 " CORVANTIS_EXE, dir.Path(), 30);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Shows that the override took effect, so that the refusal below comes from the version and
    // not from some other failure.
    EXPECT_TRUE(result.HasLine("OpenGL version 200")) << result.output;
    EXPECT_TRUE(result.HasLine("Warning: OpenGL 210 or GLSL 120 are not supported.")) << result.output;
    EXPECT_TRUE(result.HasLine("first nil")) << result.output;
    EXPECT_TRUE(result.HasLine("texture nil")) << result.output;
}

// A camera in navigation debug mode looks down on the one built tile of a navigating floor:
// the tile's polygons, blended over the blue clear colour, fill the middle of the window
// and not its corners.
TEST(GameFrame, ACameraInNavigationDebugModeDrawsTheBuiltTile) {
    OwnDisplay screen;
    CORVANTIS_REQUIRE(screen.Started(), screen.Error());
    Display* display = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(display, nullptr) << screen.Name();
    ScratchDir dir{"navframe"};
    CopyBaseAssets(dir.Path());
    // The floor is 28 units wide around (16, 16), so it spans 2 to 30 on x and z. Its box is 1
    // high and centred at y = -0.5, which puts the top at 0, 30 units below the camera.
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.window = Window:Create("CorvantisNavFrame", 1000, 780, 64, 48, Window.Titlebar)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetPosition(16, 30, 16)
    self.camera:SetRotation(90, 0, 0)
    self.camera:SetClearColor(0, 0, 1, 1)
    self.camera:SetDebugNavigationMode(true)
    local floor = Pivot:Create()
    local shape = Shape:Box(0, 0, 0, 0, 0, 0, 28, 1, 28)
    floor:SetShape(shape)
    shape:Release()
    floor:SetPosition(16, -0.5, 16)
    floor:SetNavigationMode(true)
    self.started = Time:Millisecs()
    return true
end
function App:Loop()
    Time:Step(60)
    self.world:Update()
    self.world:Render()
    self.context:Sync(true)
    if FileSystem:GetFileType("stop") == 1 then return false end
    return Time:Millisecs() - self.started < 30000
end
)");
    RunResult result;
    std::thread game([&] { result = screen.RunEngine(dir.Path(), {}, 45); });
    long centre = -1, corner = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    while (std::chrono::steady_clock::now() < until) {
        // Middle and corner come from one read, so the two colours are compared within the same
        // presented frame.
        std::vector<long> seen = ScreenPixels(display, 1000, 780, {{32, 24}, {2, 2}});
        centre = seen[0];
        corner = seen[1];
        // A blue corner shows that the camera has cleared and presented; a middle of another
        // colour shows the polygons over it. Frames presented before the tile is built are blue at
        // both points, and the loop goes on past them.
        if (corner == 0x0000FF && centre != 0x0000FF && centre != -1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WriteFile(dir / "stop", "");
    game.join();
    XCloseDisplay(display);

    EXPECT_EQ(corner, 0x0000FF) << std::hex << corner;
    // A failed read would pass this check with -1, but it sets both values, so the corner check
    // above catches it.
    EXPECT_NE(centre, 0x0000FF) << std::hex << centre;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The material's path in the output shows that the navigation drawing loaded it.
    EXPECT_NE(result.output.find("Materials/Common/NavMesh.mat"), std::string::npos) << result.output;
}

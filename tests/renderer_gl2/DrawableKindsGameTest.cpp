// Every kind of entity that draws, seen by a game: a script run by the executable lays the
// kinds out under one orthographic camera and renders them through World:Render into a
// render buffer (whose pixels it writes to files) and into its window (whose frame the test
// reads from the screen of an X server of its own, where no other test's window can cover
// it). Both images must show each kind.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// The script in KindsGame repeats these two numbers as its own W and H for the window and the
// render buffer, so a change here must be made there too.
constexpr int W = 160, H = 120;
// Where the window stands on the screen.
constexpr int ScreenX = 880, ScreenY = 880;

// The scenes: "plain" has every kind, "shadow" turns the caster's projected shadow on,
// "boxes" the camera's debug entity boxes.
const char* const KindsGame = R"(
local W, H = 160, 120
local phases = {"plain", "shadow", "boxes"}

local function Box(x, y, z, s)
    local m = Model:Box()
    m:SetPosition(x, y, z)
    m:SetScale(s, s, s)
    return m
end

local function Write(name, text)
    local f = io.open(name, "wb")
    f:write(text)
    f:close()
end

function App:Start()
    self.window = Window:Create("kinds", 880, 880, W, H, Window.Titlebar)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.world:SetAmbientLight(0.5)
    self.buffer = Buffer:Create(W, H, 1, 1)
    self.camera = Camera:Create()
    self.camera:SetProjectionMode(2)
    self.camera:SetZoom(8)
    self.camera:SetClearColor(1, 0, 1, 1)
    self.camera:SetPosition(0, 50, 0)
    self.camera:AlignToVector(0, -1, 0, 2)
    local cells = {}
    local function Cell(name, x, z) cells[#cells + 1] = {name, x, z} end
    -- Upper row.
    Box(-7.5, 0, 4, 2)
    Cell("model", -7.5, 4)
    local sprite = Sprite:Create()
    sprite:SetPosition(-2.5, 0, 4)
    sprite:SetSize(2, 2)
    sprite:SetColor(0, 1, 0)
    Cell("sprite", -2.5, 4)
    -- A sprite under a box: the box alone shows.
    local hidden = Sprite:Create()
    hidden:SetPosition(2.5, 0, 4)
    hidden:SetSize(2, 2)
    hidden:SetColor(0, 1, 0)
    Box(2.5, 2, 4, 2)
    Cell("coveredsprite", 2.5, 4)
    local function Particles(x, z, material)
        local e = Emitter:Create(40)
        e:SetPosition(x, 0, z)
        e:SetVelocity(0, 0, 0)
        e:SetEmissionVolume(1, 1, 1)
        e:SetParticleColor(1, 1, 0, 1, 0)
        e:SetParticleColor(1, 1, 0, 1, 1)
        if material then e:SetMaterial(material) end
        return e
    end
    Particles(7.5, 4)
    Cell("sortedemitter", 7.5, 4)
    -- Lower row.
    self.plainmaterial = Material:Create()
    Particles(-7.5, -4, self.plainmaterial)
    Cell("emitter", -7.5, -4)
    Cell("brush", -2.5, -4)
    Box(2.5, 0, -4, 2)
    local light = PointLight:Create()
    light:SetPosition(2.5, 2, -4)
    light:SetRange(3)
    Cell("litmodel", 2.5, -4)
    self.caster = Box(7.5, 1.5, -4, 1)
    Cell("receiver", 7.5, -4)
    -- Brushes that keep their entity (they have a mass): a cube, and the receiving floor
    -- under a pivot.
    Map:Load("Maps/kinds.map")
    -- A model without surfaces but with a pick sphere: nothing to draw but its debug box.
    local empty = Model:Create()
    empty:SetPickMode(1)
    empty:SetPickRadius(1)
    Cell("empty", 0, 0)
    local lines = {}
    for _, c in ipairs(cells) do
        local p = self.camera:Project(Vec3(c[2], 0, c[3]))
        lines[#lines + 1] = string.format("%s %d %d", c[1], math.floor(p.x), math.floor(p.y))
    end
    Write("cells.txt", table.concat(lines, "\n") .. "\n")
    self.phase, self.frames, self.started = 1, 0, Time:Millisecs()
    return true
end

function App:Loop()
    local name = phases[self.phase]
    self.caster:SetShadowMode(name == "shadow" and 2 or 0)
    self.camera:SetDebugEntityBoxesMode(name == "boxes")
    self.buffer:Enable()
    self.world:Render()
    self.buffer:Disable()
    self.world:Render()
    self.context:Sync(false)
    self.frames = self.frames + 1
    if self.frames == 20 then
        Write("buffer-" .. name .. ".rgba", self.buffer:GetColorTexture(0):GetPixels())
        Write("show-" .. name, "")
    end
    if self.frames > 20 and FileSystem:GetFileType("got-" .. name) == 1 then
        self.phase, self.frames = self.phase + 1, 0
        if self.phase > #phases then
            print("done")
            return false
        end
    end
    if Time:Millisecs() - self.started > 20000 then
        print("timed out in " .. name)
        return false
    end
    return true
end
)";

// One captured frame, whichever target it came from. Nothing here checks bounds: rgba must already
// hold W * H * 4 bytes, and a square of radius r around (x, y) must lie wholly inside the frame.
struct Image {
    std::string rgba;  // top row first
    // The cast matters where char is signed: a byte of 0xFF would otherwise read as -1 and fail
    // the tests for bright channels. For example At(2, 1, 0) reads byte (1 * 160 + 2) * 4 = 648.
    int At(int x, int y, int c) const {
        return static_cast<unsigned char>(rgba[(static_cast<size_t>(y) * W + x) * 4 + c]);
    }
    // The script clears to magenta (1, 0, 1); the margins of about 25 levels absorb small
    // differences between the two targets.
    bool Clear(int x, int y) const { return At(x, y, 0) > 230 && At(x, y, 1) < 25 && At(x, y, 2) > 230; }
    // Pixels within r of (x, y) that are not the clear colour, and their summed brightness.
    int Drawn(int x, int y, int r) const {
        // The area is a square of (2r + 1) squared pixels, so r = 4 looks at 81 and r = 8 at 289.
        int n = 0;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i) n += !Clear(i, j);
        return n;
    }
    long Brightness(int x, int y, int r) const {
        // With r = 3 this adds up 49 pixels of three channels, which is why the callers write
        // their margins as 49 times a per-pixel amount.
        long sum = 0;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i) sum += At(i, j, 0) + At(i, j, 1) + At(i, j, 2);
        return sum;
    }
    // Pixels within r of (x, y) darker than in the other image (by 60 over the three channels).
    int Darkened(const Image& other, int x, int y, int r) const {
        // Each pixel is judged alone, so brighter pixels cannot cancel darker ones. A pixel going
        // from 128, 128, 128 to 100, 100, 100 loses 84 and counts; one losing 59 does not.
        int n = 0;
        for (int j = y - r; j <= y + r; ++j)
            for (int i = x - r; i <= x + r; ++i)
                n += other.At(i, j, 0) + other.At(i, j, 1) + other.At(i, j, 2) - At(i, j, 0) - At(i, j, 1) -
                         At(i, j, 2) >=
                     60;
        return n;
    }
    bool Greenish(int x, int y) const { return At(x, y, 1) > 90 && At(x, y, 0) < 50 && At(x, y, 2) < 50; }
};

// The window's area of the screen, top row first, as RGBA.
bool Capture(Display* display, Image& image) {
    // Reading the root window gives what is visibly on the screen. X rejects a rectangle that
    // leaves the root window, so the screen must be at least 880 + 160 = 1040 wide and 880 + 120 =
    // 1000 high.
    XImage* x = XGetImage(display, DefaultRootWindow(display), ScreenX, ScreenY, W, H, AllPlanes, ZPixmap);
    // On failure the image keeps its old contents, which for a new map entry means empty.
    if (!x) return false;
    image.rgba.assign(static_cast<size_t>(W) * H * 4, '\0');
    for (int y = 0; y < H; ++y)
        for (int i = 0; i < W; ++i) {
            // The shifts below expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0xFF00FF becomes 255, 0, 255.
            unsigned long p = XGetPixel(x, i, y);
            char* out = &image.rgba[(static_cast<size_t>(y) * W + i) * 4];
            out[0] = static_cast<char>((p >> 16) & 0xFF);
            out[1] = static_cast<char>((p >> 8) & 0xFF);
            out[2] = static_cast<char>(p & 0xFF);
            out[3] = static_cast<char>(0xFF);
        }
    // The image came from XGetImage and belongs to the caller; this frees its pixel data along
    // with the structure.
    XDestroyImage(x);
    return true;
}

// Checks one set of images (plain, shadow, boxes) of one target.
void CheckKinds(const std::string& target, const std::map<std::string, std::pair<int, int>>& cells,
                const std::map<std::string, Image>& images) {
    SCOPED_TRACE(target);
    const Image& plain = images.at("plain");
    auto cell = [&](const char* name) { return cells.at(name); };
    auto [mx, my] = cell("model");
    // More than 70 of the 81 pixels must be covered, which leaves room for a few stray ones at an
    // edge.
    EXPECT_GT(plain.Drawn(mx, my, 4), 70) << "model";
    auto [sx, sy] = cell("sprite");
    EXPECT_GT(plain.Drawn(sx, sy, 4), 70) << "sprite";
    EXPECT_TRUE(plain.Greenish(sx, sy)) << "sprite colour " << plain.At(sx, sy, 0) << "," << plain.At(sx, sy, 1);
    // Depth-tested: the box above the sprite hides it.
    auto [cx, cy] = cell("coveredsprite");
    EXPECT_FALSE(plain.Greenish(cx, cy)) << "covered sprite";
    // Both boxes have the same size and the projection is orthographic, so the raised one should
    // look like the plain model. The tolerance is 12 per pixel summed over three channels, 588 in
    // all.
    EXPECT_NEAR(plain.Brightness(cx, cy, 3), plain.Brightness(mx, my, 3), 49 * 12) << "covered sprite";
    for (const char* emitter : {"sortedemitter", "emitter"}) {
        auto [ex, ey] = cell(emitter);
        // Particles are scattered over the emission volume, so only a small part of the 289 pixels
        // is required.
        EXPECT_GT(plain.Drawn(ex, ey, 8), 10) << emitter;
    }
    auto [bx, by] = cell("brush");
    EXPECT_GT(plain.Drawn(bx, by, 4), 70) << "brush";
    auto [lx, ly] = cell("litmodel");
    // The same box, but with a point light above it: it must be brighter by 30 per pixel on
    // average, 1470 over the 49.
    EXPECT_GT(plain.Brightness(lx, ly, 3), plain.Brightness(mx, my, 3) + 49 * 30) << "lit model";
    // The floor around the caster darkens under its shadow.
    auto [rx, ry] = cell("receiver");
    // Only the caster's shadow mode differs between these two phases, so comparing the same pixels
    // isolates the shadow.
    EXPECT_GT(images.at("shadow").Darkened(plain, rx, ry, 14), 12) << "shadow";
    auto [px, py] = cell("empty");
    // This must be exactly zero: it shows that the neighbouring cells stay out of this area, so
    // what the next check finds comes from the debug box.
    EXPECT_EQ(plain.Drawn(px, py, 16), 0) << "empty model";
    EXPECT_GT(images.at("boxes").Drawn(px, py, 16), 40) << "debug box";
}

}  // namespace

// The test and the game take turns through marker files. After 20 frames of a phase the game
// writes its buffer pixels and then show-<phase>, and goes on presenting the same scene; the test
// captures the screen and writes got-<phase>, which lets the game move to the next phase.
TEST(DrawableKindsGame, EveryKindShowsInTheWindowAndInARenderBuffer) {
    OwnDisplay screen;
    CORVANTIS_REQUIRE(screen.Started(), screen.Error());
    Display* display = XOpenDisplay(screen.Name().c_str());
    ASSERT_NE(display, nullptr) << screen.Name();
    ScratchDir dir{"kinds-pixels"};
    CopyBaseAssets(dir.Path());
    SceneFile::Writer w(16);
    SceneFile::Record cube = SceneFile::CubeBrush(w);
    cube.mass = 1;
    // The position has to agree with the "brush" cell at (-2.5, -4) in the script.
    cube.position[0] = -2.5f;
    cube.position[2] = -4;
    cube.scale[0] = cube.scale[1] = cube.scale[2] = 2;
    // The floor is the child of a pivot.
    SceneFile::Record floor = SceneFile::CubeBrush(w);
    floor.mass = 1;
    floor.scale[0] = 4;
    floor.scale[1] = 0.2f;
    floor.scale[2] = 6;
    SceneFile::Record pivot;
    pivot.position[0] = 7.5f;
    pivot.position[1] = -0.5f;
    pivot.position[2] = -4;
    // The braces copy the floor, so its fields must be set before this line.
    pivot.children = {floor};
    WriteFile(dir / "Maps/kinds.map", w.File({cube, pivot}));
    WriteFile(dir / "Scripts/App.lua", KindsGame);

    RunResult result;
    // The engine run blocks until the game ends, hence the thread. Until the join below nothing
    // may return early, so no ASSERT belongs in between: destroying a joinable thread ends the
    // whole test program.
    std::thread game([&] { result = screen.RunEngine(dir.Path(), {}, 60); });
    std::map<std::string, Image> window;
    for (const char* phase : {"plain", "shadow", "boxes"}) {
        // The script gives up by itself after 20 seconds, sooner than this wait. If the marker
        // never comes the loop carries on, and the missing "done" fails the test after the join.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(25);
        while (!FileExists(dir / (std::string("show-") + phase)) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A few more presented frames, then the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The result is not looked at here; a failed capture leaves the image empty and the size
        // check below reports it.
        Capture(display, window[phase]);
        // Written only after the capture, since the game may change the scene as soon as it sees
        // this file.
        WriteFile(dir / (std::string("got-") + phase), "");
    }
    // Only after the join may result be read, as the game's thread writes it.
    game.join();
    XCloseDisplay(display);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // A script that times out also ends its loop by returning false, so this line is what tells a
    // full run of three phases from one cut short.
    ASSERT_TRUE(result.HasLine("done")) << result.output;

    std::map<std::string, std::pair<int, int>> cells;
    std::istringstream list(ReadFile(dir / "cells.txt"));
    std::string name;
    int x = 0, y = 0;
    while (list >> name >> x >> y) cells[name] = {x, y};
    // Nine Cell calls in the script; a missing name would make the lookup in CheckKinds throw.
    ASSERT_EQ(cells.size(), 9u);
    std::map<std::string, Image> buffer;
    for (const char* phase : {"plain", "shadow", "boxes"}) {
        buffer[phase].rgba = ReadFile(dir / (std::string("buffer-") + phase + ".rgba"));
        // 160 * 120 * 4 = 76800 bytes, checked before any pixel is read.
        ASSERT_EQ(buffer[phase].rgba.size(), static_cast<size_t>(W) * H * 4) << phase;
        ASSERT_EQ(window[phase].rgba.size(), static_cast<size_t>(W) * H * 4) << phase;
    }
    CheckKinds("render buffer", cells, buffer);
    CheckKinds("window", cells, window);
}

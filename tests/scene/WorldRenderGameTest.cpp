// Whole games that render a world into a buffer and read its pixels back from the script:
// the physics debug view of a rigid body and of a character, and a render asked for from
// inside a render.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A hidden window and its context, a world with a camera at (0, 1, -4) clearing to black,
// and Frame(), which renders the world into a 64 x 64 buffer and answers its pixels;
// Coloured(pixels, x0, x1) counts the pixels of those columns that are not black. The game
// ends at its first loop.
const char* const FrameHelpers = R"(
function Open(self)
    self.window = Window:Create("render", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    self.camera = Camera:Create()
    self.camera:SetPosition(0, 1, -4)
    self.camera:SetClearColor(0, 0, 0, 1)
end

function Frame(world)
    local buffer = Buffer:Create(64, 64)
    buffer:Enable()
    world:Render()
    buffer:Disable()
    return buffer:GetColorTexture(0):GetPixels()
end

function Coloured(pixels, x0, x1)
    local n = 0
    for y = 0, 63 do
        for x = x0, x1 do
            local i = (y * 64 + x) * 4 + 1
            local r, g, b = pixels:byte(i, i + 2)
            if r + g + b > 30 then n = n + 1 end
        end
    end
    return n
end

function App:Loop() return false end
)";

struct Game {
    ScratchDir dir{"worldrender-e2e"};
    explicit Game(const std::string& app) {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/App.lua", std::string(FrameHelpers) + app);
    }
    RunResult Run() { return RunEngine(dir.Path(), {}, 30); }
};

// Two models with nothing of their own to draw: a rigid body with a box shape on the left,
// a character on the right. The debug view draws the box and the character's cylinder.
TEST(WorldRenderGame, PhysicsDebugViewDrawsBodiesAndCharacters) {
    Game game(R"(
function App:Start()
    Open(self)
    self.camera:SetDebugPhysicsMode(true)
    local rigid = Model:Create()
    rigid:SetShape(Shape:Box())
    rigid:SetPosition(1.5, 0.5, 0)
    local character = Model:Create()
    character:SetPosition(-1.5, 0, 0)
    character:SetPhysicsMode(Entity.CharacterPhysics)
    local pixels = Frame(self.world)
    print(string.format("pixels %d", #pixels))
    print("left " .. tostring(Coloured(pixels, 0, 31) > 50) .. " right " .. tostring(Coloured(pixels, 32, 63) > 50))
    self.camera:SetDebugPhysicsMode(false)
    pixels = Frame(self.world)
    print("without " .. Coloured(pixels, 0, 63))
    return true
end
)");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("pixels 16384")) << r.output;
    EXPECT_TRUE(r.HasLine("left true right true")) << r.output;
    EXPECT_TRUE(r.HasLine("without 0")) << r.output;
}

// World:Render from a "Draw" function that a render runs is a script error naming the call;
// the running render goes on and its frame shows the model.
TEST(WorldRenderGame, RenderFromInsideARenderIsAScriptError) {
    Game game(R"(
function App:Start()
    Open(self)
    self.camera:SetPosition(0, 0, -1.5)
    local box = Model:Box()
    box:SetScript("Scripts/Reenter.lua")
    local pixels = Frame(self.world)
    print("box " .. tostring(Coloured(pixels, 24, 39) > 400) .. " edge " .. Coloured(pixels, 0, 3))
    return true
end
)");
    WriteFile(game.dir / "Scripts/Reenter.lua",
              "function Script:Draw(camera)\n"
              "  local ok, message = pcall(function() self.entity.world:Render() end)\n"
              "  print('caught ' .. tostring(ok) .. ' ' .. tostring(message))\n"
              "end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.output.find("caught false [string") != std::string::npos &&
                r.output.find(":2: World:Render called while a World:Render runs.") != std::string::npos)
        << r.output;
    EXPECT_TRUE(r.HasLine("box true edge 0")) << r.output;
}

// A "Draw" function renders another World, whose model shares the box's surface, into a
// buffer of its own (a picture in picture): each frame shows its own World's box, and the
// outer render goes on into its own buffer.
TEST(WorldRenderGame, ADrawFunctionRendersAnotherWorld) {
    Game game(R"(
function App:Start()
    Open(self)
    local box = Model:Box()
    box:SetPosition(-1, 1, 0)
    self.inner = World:Create()
    local camera = Camera:Create()
    camera:SetPosition(0, 1, -4)
    camera:SetClearColor(0, 0, 0, 1)
    box:Instance():SetPosition(1, 1, 0)
    World:SetCurrent(self.world)
    box:SetScript("Scripts/Inset.lua")
    box.script.inner = self.inner
    local pixels = Frame(self.world)
    local inset = box.script.pixels
    print("outer " .. tostring(Coloured(pixels, 0, 31) > 50) .. " " .. Coloured(pixels, 32, 63))
    print("inner " .. Coloured(inset, 0, 31) .. " " .. tostring(Coloured(inset, 32, 63) > 50))
    return true
end
)");
    WriteFile(game.dir / "Scripts/Inset.lua", "function Script:Draw(camera) self.pixels = Frame(self.inner) end\n");
    RunResult r = game.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("outer true 0")) << r.output;
    EXPECT_TRUE(r.HasLine("inner 0 true")) << r.output;
}

}  // namespace

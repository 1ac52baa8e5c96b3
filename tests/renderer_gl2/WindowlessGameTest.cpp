// Games started without a display, through the executable: the graphics driver starts off
// screen, so scripts, maps, models, renders into buffers, textures and fonts work as with a
// display, and only Window:Create answers nil. Where graphics cannot start at all (a video
// driver chosen that cannot run), the game says so once and its scripts still run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/renderer_gl2/SampleSupport.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// No display of any kind, whatever the test runs under.
const std::string NoDisplayAtAll = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ";

// Counter.lua counts its entity's world updates; the map places one pivot with it. The game
// also gives it to a pivot of its own, renders a red box into a buffer, loads a texture and
// a font, and prints what each gave.
struct WindowlessGame {
    ScratchDir dir{"windowless"};
    WindowlessGame() {
        CopyBaseAssets(dir.Path());
        WriteFile(dir / "Scripts/Counter.lua",
                  "Script.ticks = 0\n"
                  "function Script:Start()\n"
                  "    COUNTERS[self.entity:GetKeyValue('name')] = self\n"
                  "    print('start ' .. self.entity:GetKeyValue('name'))\n"
                  "end\n"
                  "function Script:UpdateWorld() self.ticks = self.ticks + 1 end\n");
        SceneFile::Record placed;
        placed.name = "placed";
        placed.scripts = {{"Scripts/Counter.lua", {}}};
        SceneFile::Writer w(16);
        WriteFile(dir / "Maps/level.map", w.File({placed}));
        WriteFile(dir / "Textures/grey.tex", TextureFile());
        WriteFile(dir / "Scripts/App.lua", R"(
print('window ' .. tostring(Window:Create('none', 0, 0, 64, 64, Window.Hidden)))
COUNTERS = {}
local world = World:Create()
local made = Pivot:Create()
made:SetKeyValue('name', 'made')
print('SetScript ' .. tostring(made:SetScript('Scripts/Counter.lua')))
print('map ' .. tostring(Map:Load('Maps/level.map')))
for i = 1, 3 do world:Update() end
for _, name in ipairs({'made', 'placed'}) do
    print(name .. ' ticks ' .. tostring(COUNTERS[name] and COUNTERS[name].ticks))
end
local camera = Camera:Create()
print('camera ' .. tostring(camera ~= nil))
if camera then camera:SetClearColor(0, 0, 1, 1) end
world:SetAmbientLight(1, 1, 1)
local box = Model:Box()
print('box ' .. tostring(box ~= nil))
if box then
    box:SetPosition(0, 0, 3)
    box:SetColor(1, 0, 0)
end
local buffer = Buffer:Create(32, 32)
print('buffer ' .. tostring(buffer ~= nil))
if buffer then
    buffer:Enable()
    world:Render()
    local pixels = buffer:GetColorTexture():GetPixels()
    local centre = (16 * 32 + 16) * 4
    print(string.format('centre %d %d %d corner %d %d %d', pixels:byte(centre + 1), pixels:byte(centre + 2),
        pixels:byte(centre + 3), pixels:byte(1), pixels:byte(2), pixels:byte(3)))
    buffer:Disable()
end
local texture = Texture:Load('Textures/grey.tex')
if texture then
    print('texture ' .. texture:GetWidth() .. ' x ' .. texture:GetHeight() .. ' ' .. texture:GetPixels():byte(1))
else
    print('texture nil')
end
local font = Font:Load('Fonts/Arial.ttf', 12)
print('font ' .. (font and 'height ' .. font:GetHeight() or 'nil'))
-- A game that asks for graphics again and again: where it cannot start, it says so once.
for i = 1, 20 do
    Model:Box()
    Buffer:Create(4, 4)
    Texture:Load('Textures/grey.tex')
    Font:Load('Fonts/Arial.ttf', 14)
end
print('driver ' .. tostring(GraphicsDriver:GetCurrent() ~= nil))
function App:Loop() return false end
)");
    }
    RunResult Run(const std::string& environment) const {
        return RunCommand(NoDisplayAtAll + environment + CORVANTIS_EXE, dir.Path(), 60);
    }
};

int CountLinesStartingWith(const RunResult& r, const std::string& start) {
    int count = 0;
    for (const std::string& line : r.Lines())
        if (line.compare(0, start.size(), start) == 0) ++count;
    return count;
}

// What a game keeps whether graphics starts or not: its scripts, from SetScript and from a map.
void ExpectScriptsRun(const RunResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const char* line :
         {"window nil", "SetScript true", "start made", "map true", "start placed", "made ticks 3", "placed ticks 3"})
        EXPECT_TRUE(r.HasLine(line)) << "missing: " << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

}  // namespace

TEST(WindowlessGame, GraphicsStartsOffScreenAndOnlyWindowCreateAnswersNil) {
    WindowlessGame game;
    RunResult r = game.Run("");
    ExpectScriptsRun(r);
    for (const char* line : {"camera true", "box true", "buffer true"})
        EXPECT_TRUE(r.HasLine(line)) << "missing: " << line << "\n" << r.output;
    // The red box in the middle, the camera's blue clear colour in the corner.
    int centre[3] = {-1, -1, -1}, corner[3] = {-1, -1, -1};
    for (const std::string& line : r.Lines())
        if (std::sscanf(line.c_str(), "centre %d %d %d corner %d %d %d", &centre[0], &centre[1], &centre[2], &corner[0],
                        &corner[1], &corner[2]) == 6)
            break;
    EXPECT_GT(centre[0], 150) << r.output;
    EXPECT_LT(centre[1], 30) << r.output;
    EXPECT_LT(centre[2], 30) << r.output;
    EXPECT_EQ(corner[0], 0) << r.output;
    EXPECT_EQ(corner[2], 255) << r.output;
    EXPECT_TRUE(r.HasLine("texture 2 x 2 200")) << r.output;
    EXPECT_TRUE(r.output.find("font height ") != std::string::npos && !r.HasLine("font nil")) << r.output;
    EXPECT_TRUE(r.HasLine("driver true")) << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "Error:"), 0) << r.output;
}

// SDL_VIDEODRIVER chooses a video driver that cannot run here: graphics cannot start. Each
// graphics call answers nil, one line says why, and the scripts run all the same.
TEST(WindowlessGame, GraphicsThatCannotStartSaysSoOnceAndScriptsStillRun) {
    WindowlessGame game;
    RunResult r = game.Run("SDL_VIDEODRIVER=x11 ");
    ExpectScriptsRun(r);
    for (const char* line : {"camera false", "box false", "buffer false", "texture nil", "font nil", "driver false"})
        EXPECT_TRUE(r.HasLine(line)) << "missing: " << line << "\n" << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "Error: Failed to open a window for OpenGL: "), 1) << r.output;
    EXPECT_LE(CountLinesStartingWith(r, "Error:"), 1) << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "Initializing OpenGL2 graphics driver"), 1) << r.output;
}

// The guide's game without a window (examples/windowless), as the guide runs it: it prints what
// the guide says, and the code the guide shows is the game's.
TEST(WindowlessGame, TheGuidesGamePrintsWhatTheGuideSays) {
    const std::string guide = ReadFile(std::string(CORVANTIS_SOURCE_DIR) + "/docs/guide.md");
    for (const char* file : {"Scripts/App.lua", "Scripts/Spin.lua"})
        EXPECT_NE(guide.find("```lua\n" + ReadFile(SampleDir("windowless") + "/" + file) + "```\n"), std::string::npos)
            << file;
    const std::string prints =
        "a window: false\nthe middle pixel: 255 128 0\nthe caption is there: true\n"
        "the crate turned 10 degrees\n";
    EXPECT_NE(guide.find("```\n" + prints + "```\n"), std::string::npos);

    ScratchDir dir{"windowless-guide"};
    CopyBaseAssets(dir.Path());
    CopySample("windowless", dir.Path());
    RunResult r = RunCommand(NoDisplayAtAll + CORVANTIS_EXE, dir.Path(), 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string printed;
    for (const std::string& line : r.Lines())
        if (line.rfind("a window", 0) == 0 || line.rfind("the ", 0) == 0) printed += line + "\n";
    EXPECT_EQ(printed, prints) << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "Error"), 0) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

// A local X display whose server refuses the game (started with -auth, the game without a
// cookie) is tried three times, so its refusal prints three times, as the guide says; the game
// then goes on without a window, as without a display.
TEST(WindowlessGame, ADisplayThatRefusesTheGamePrintsItsRefusalThreeTimesAndTheGameGoesOn) {
    ScratchDir dir{"windowless-refused"};
    CopyBaseAssets(dir.Path());
    CopySample("windowless", dir.Path());
    // The server's authorization file holds one cookie (an Xauthority record: family, address,
    // display number, name and data, each counted by a big-endian 16-bit length), which the
    // game, given no file of cookies, does not hold.
    std::string record = std::string("\xff\xff", 2);  // any family
    for (const std::string& field :
         {std::string(), std::string(), std::string("MIT-MAGIC-COOKIE-1"), std::string("0123456789abcdef")})
        record += std::string(1, char(field.size() >> 8)) + std::string(1, char(field.size() & 0xff)) + field;
    WriteFile(dir / "cookies", record);
    OwnDisplay screen(640, 480, dir / "cookies");
    ASSERT_TRUE(screen.Started()) << screen.Error();
    RunResult r = RunCommand("env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=" + screen.Name() +
                                 " XAUTHORITY=/dev/null " + CORVANTIS_EXE,
                             dir.Path(), 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "Authorization required, but no authorization protocol specified"), 3)
        << r.output;
    EXPECT_EQ(CountLinesStartingWith(r, "error: XDG_RUNTIME_DIR is invalid or not set in the environment."), 3)
        << r.output;
    for (const char* line : {"a window: false", "the middle pixel: 255 128 0", "the caption is there: true",
                             "the crate turned 10 degrees"})
        EXPECT_TRUE(r.HasLine(line)) << line << "\n" << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

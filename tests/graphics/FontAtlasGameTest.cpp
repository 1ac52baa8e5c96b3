// The glyph atlas is bounded by the largest texture the GL makes (16384 here): the default font
// loads and draws at sizes whose atlas passes 4096, while a size no atlas can hold, and a
// damaged font whose glyphs scale to huge bitmaps, answer nil with their error lines, without
// making the atlas (or the glyphs) first, and the game goes on with its normal fonts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

uint32_t BigEndian(const std::string& bytes, size_t at, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The base font with the units per em of its "head" table set to 16, the smallest FreeType
// takes: every outline comes out 128 times its size, about 2,000 pixels a glyph at size 12.
std::string FontClaimingHugeGlyphs(const std::string& font) {
    std::string damaged = font;
    int tables = static_cast<int>(BigEndian(font, 4, 2));
    for (int i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * static_cast<size_t>(i);
        if (font.compare(record, 4, "head") != 0) continue;
        size_t unitsperem = BigEndian(font, record + 8, 4) + 18;
        damaged[unitsperem] = 0;
        damaged[unitsperem + 1] = 16;
        return damaged;
    }
    return "";
}

}  // namespace

TEST(FontAtlasGame, ASizeBeyondTheTextureLimitIsRefused) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    print("huge " .. tostring(Font:Load("Fonts/Arial.ttf", 2000)))
    local small = Font:Load("Fonts/Arial.ttf", 12)
    print("small " .. tostring(small ~= nil and small:GetHeight() > 0))
    return true
end

function App:Loop()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("huge nil")) << r.output;
    EXPECT_TRUE(r.HasLine("small true")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: The font's glyphs need an atlas larger than 16384 x 16384 pixels.")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load font \"" + dir.Path() + "/Fonts/Arial.ttf\"")) << r.output;
    EXPECT_EQ(r.output.find("Assert failed."), std::string::npos) << r.output;
}

TEST(FontAtlasGame, ADamagedFontWithHugeGlyphsIsRefusedInLittleMemory) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    std::string damaged = FontClaimingHugeGlyphs(ReadFile(dir / "Fonts/Arial.ttf"));
    ASSERT_FALSE(damaged.empty());
    WriteFile(dir / "Fonts/Damaged.ttf", damaged);
    WriteFile(dir / "Scripts/App.lua", R"lua(
-- The peak resident memory of the process, in MB.
local function peak()
    for line in io.lines("/proc/self/status") do
        local kb = line:match("^VmHWM:%s*(%d+)")
        if kb then return tonumber(kb) / 1024 end
    end
end

function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    local before = peak()
    for style = Font.Pixel, Font.LCD do
        print("damaged " .. style .. " " .. tostring(Font:Load("Fonts/Damaged.ttf", 12, style)))
    end
    local grown = peak() - before
    print("grown " .. (grown < 200 and "little" or (math.floor(grown) .. " MB")))
    local small = Font:Load("Fonts/Arial.ttf", 12)
    print("small " .. tostring(small ~= nil and small:GetHeight() > 0))
    local large = Font:Load("Fonts/Arial.ttf", 100)
    print("large " .. tostring(large ~= nil and large:GetHeight() > small:GetHeight()))
    return true
end

function App:Loop()
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (int style = 0; style <= 2; ++style)
        EXPECT_TRUE(r.HasLine("damaged " + std::to_string(style) + " nil")) << r.output;
    EXPECT_TRUE(r.HasLine("grown little")) << r.output;
    EXPECT_TRUE(r.HasLine("small true")) << r.output;
    EXPECT_TRUE(r.HasLine("large true")) << r.output;
    // Its glyphs would fit the largest texture, but not the atlas a 16-pixel em can need.
    EXPECT_TRUE(r.HasLine("Error: The font's glyphs need an atlas larger than 1024 x 1024 pixels.")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load font \"" + dir.Path() + "/Fonts/Damaged.ttf\"")) << r.output;
    EXPECT_EQ(r.output.find("Assert failed."), std::string::npos) << r.output;
}

TEST(FontAtlasGame, TheDefaultFontLoadsAndDrawsAtALargeSize) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    local font = Font:Load("Fonts/Arial.ttf", 800)
    print("800 " .. (font and font:GetHeight() or "nil"))
    if not font then return false end
    -- An "M" at the top left of a 1024-pixel frame: the rows and columns it lights.
    local buffer = Buffer:Create(1024, 1024)
    buffer:Enable()
    buffer:Clear()
    self.context:SetBlendMode(Blend.Alpha)
    self.context:SetColor(1, 1, 1, 1)
    self.context:SetFont(font)
    self.context:DrawText("M", 0, 0)
    local pixels = buffer:GetColorTexture():GetPixels()
    buffer:Disable()
    local top, bottom, left, right, lit = 1024, -1, 1024, -1, 0
    for y = 0, 1023 do
        local row = y * 4096
        for x = 0, 1023 do
            if pixels:byte(row + x * 4 + 1) > 127 then
                lit = lit + 1
                if y < top then top = y end
                if y > bottom then bottom = y end
                if x < left then left = x end
                if x > right then right = x end
            end
        end
    end
    print(string.format("drawn rows %d-%d columns %d-%d lit %d", top, bottom, left, right, lit))
    return true
end

function App:Loop()
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Its glyphs need an atlas of 8192 x 8192. An "M" is about 0.97 of the size (a point is
    // 4/3 pixels at 96 dots per inch, an "M" about 0.73 of the em).
    int large = 0;
    for (const std::string& line : r.Lines()) std::sscanf(line.c_str(), "800 %d", &large);
    EXPECT_NEAR(large, 778, 3) << r.output;
    int top = 0, bottom = 0, left = 0, right = 0, lit = 0;
    bool drawn = false;
    for (const std::string& line : r.Lines())
        drawn = drawn || std::sscanf(line.c_str(), "drawn rows %d-%d columns %d-%d lit %d", &top, &bottom, &left,
                                     &right, &lit) == 5;
    ASSERT_TRUE(drawn) << r.output;
    // The glyph comes out whole at its height from the line's top, its strokes filling a fair
    // part of its box: the right part of the large atlas was drawn.
    EXPECT_LE(top, 2) << r.output;
    EXPECT_NEAR(bottom - top + 1, large, 3) << r.output;
    EXPECT_GT(right - left, large / 2) << r.output;
    EXPECT_LT(right, 1000) << r.output;
    const double box = double(bottom - top + 1) * (right - left + 1);
    EXPECT_GT(lit, box * 0.2) << r.output;
    EXPECT_LT(lit, box * 0.8) << r.output;
    EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
}

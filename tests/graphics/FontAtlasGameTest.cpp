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

// The base font with the outline of every glyph damaged: each claims more contours than its
// data holds, so FreeType cannot load one (the empty glyphs, the space's, stay sound).
std::string FontWithBrokenOutlines(const std::string& font) {
    std::string damaged = font;
    size_t head = 0, loca = 0, glyf = 0, maxp = 0;
    int tables = static_cast<int>(BigEndian(font, 4, 2));
    for (int i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * static_cast<size_t>(i);
        size_t offset = BigEndian(font, record + 8, 4);
        if (font.compare(record, 4, "head") == 0) head = offset;
        if (font.compare(record, 4, "loca") == 0) loca = offset;
        if (font.compare(record, 4, "glyf") == 0) glyf = offset;
        if (font.compare(record, 4, "maxp") == 0) maxp = offset;
    }
    if (!head || !loca || !glyf || !maxp) return "";
    const bool longoffsets = BigEndian(font, head + 50, 2) == 1;
    const uint32_t glyphs = BigEndian(font, maxp + 4, 2);
    auto offset = [&](uint32_t g) {
        return longoffsets ? BigEndian(font, loca + 4 * g, 4) : 2 * BigEndian(font, loca + 2 * g, 2);
    };
    for (uint32_t g = 0; g < glyphs; ++g) {
        if (offset(g + 1) == offset(g)) continue;
        damaged[glyf + offset(g)] = 0x7f;
        damaged[glyf + offset(g) + 1] = static_cast<char>(0xff);
    }
    return damaged;
}

// A copy of the font whose hinting program fails at once: its first instruction, DUP, finds
// the stack empty. Its outlines are sound.
std::string FontWithBrokenHinting(const std::string& font) {
    std::string damaged = font;
    int tables = static_cast<int>(BigEndian(font, 4, 2));
    for (int i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * static_cast<size_t>(i);
        if (font.compare(record, 4, "fpgm") != 0 || BigEndian(font, record + 12, 4) == 0) continue;
        damaged[BigEndian(font, record + 8, 4)] = 0x20;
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

// The LCD style renders a glyph's outline three times as wide: from size 529 (an em of 705
// pixels) FreeType's renderer gives up on the "e" (its bar is a row of over 2,000 sub-pixels).
// The glyph is rendered in strips instead, and "Hello" at size 600 draws whole: every letter
// lights the columns its advance gives it.
TEST(FontAtlasGame, AnLcdFontAtALargeSizeDrawsEveryLetter) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Scripts/App.lua", R"lua(
function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    local font = Font:Load("Fonts/Arial.ttf", 600, Font.LCD)
    print("600 lcd " .. (font and font:GetHeight() or "nil"))
    if not font then return false end
    local text = "Hello"
    local buffer = Buffer:Create(2048, 1024)
    buffer:Enable()
    buffer:Clear()
    self.context:SetBlendMode(Blend.Alpha)
    self.context:SetColor(1, 1, 1, 1)
    self.context:SetFont(font)
    self.context:DrawText(text, 0, 0)
    local pixels = buffer:GetColorTexture():GetPixels()
    buffer:Disable()
    -- The pixels lit white in the middle of each letter's advance.
    local lines = {}
    for i = 1, #text do
        local from, to = font:GetTextWidth(text:sub(1, i - 1)), font:GetTextWidth(text:sub(1, i))
        local lit = 0
        for x = math.floor(from + (to - from) * 0.2), math.floor(from + (to - from) * 0.8) - 1 do
            for y = 0, 1023 do
                local at = y * 8192 + x * 4
                if pixels:byte(at + 1) > 127 and pixels:byte(at + 2) > 127 and pixels:byte(at + 3) > 127 then
                    lit = lit + 1
                end
            end
        end
        lines[#lines + 1] = string.format("%s %d wide lit %d", text:sub(i, i), to - from, lit)
    end
    print(table.concat(lines, ", "))
    return true
end

function App:Loop()
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int height = 0;
    for (const std::string& line : r.Lines()) std::sscanf(line.c_str(), "600 lcd %d", &height);
    EXPECT_NEAR(height, 583, 3) << r.output;
    const char letters[] = "Hello";
    int wide[5] = {}, lit[5] = {};
    bool drawn = false;
    for (const std::string& line : r.Lines())
        drawn = drawn || std::sscanf(line.c_str(),
                                     "H %d wide lit %d, e %d wide lit %d, l %d wide lit %d, l %d wide lit "
                                     "%d, o %d wide lit %d",
                                     &wide[0], &lit[0], &wide[1], &lit[1], &wide[2], &lit[2], &wide[3], &lit[3],
                                     &wide[4], &lit[4]) == 10;
    ASSERT_TRUE(drawn) << r.output;
    // Each letter has its advance and lights a fair part of the middle of it.
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(std::string(1, letters[i]));
        EXPECT_GT(wide[i], 100) << r.output;
        EXPECT_GT(lit[i], 0.6 * wide[i] * 0.1 * height) << r.output;
    }
    EXPECT_EQ(r.output.find("Error:"), std::string::npos) << r.output;
}

// A font whose glyphs the face has but cannot be made is not loaded short of them: it is refused
// with a line naming the first, and the game goes on with its other fonts. One whose hinting
// program fails has its glyphs made unhinted, and loads whole.
TEST(FontAtlasGame, AFontWhoseGlyphsCannotBeMadeIsRefused) {
    ScratchDir dir{"font-atlas-game"};
    CopyBaseAssets(dir.Path());
    std::string damaged = FontWithBrokenOutlines(ReadFile(dir / "Fonts/Arial.ttf"));
    ASSERT_FALSE(damaged.empty());
    WriteFile(dir / "Fonts/Broken.ttf", damaged);
    std::string unhinted = FontWithBrokenHinting(ReadFile(dir / "Fonts/Arial.ttf"));
    ASSERT_FALSE(unhinted.empty());
    WriteFile(dir / "Fonts/Unhinted.ttf", unhinted);
    WriteFile(dir / "Scripts/App.lua", R"lua(
function App:Start()
    self.window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    for style = Font.Pixel, Font.LCD do
        print("broken " .. style .. " " .. tostring(Font:Load("Fonts/Broken.ttf", 12, style)))
        local unhinted = Font:Load("Fonts/Unhinted.ttf", 12, style)
        print("unhinted " .. style .. " " .. tostring(unhinted ~= nil and unhinted:GetTextWidth("Hello") > 0))
    end
    local small = Font:Load("Fonts/Arial.ttf", 12)
    print("small " .. tostring(small ~= nil and small:GetTextWidth("a") > 0))
    return true
end

function App:Loop()
    return false
end
)lua");
    RunResult r = RunEngine(dir.Path(), {}, 240);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (int style = 0; style <= 2; ++style) {
        EXPECT_TRUE(r.HasLine("broken " + std::to_string(style) + " nil")) << r.output;
        EXPECT_TRUE(r.HasLine("unhinted " + std::to_string(style) + " true")) << r.output;
    }
    EXPECT_TRUE(r.HasLine("small true")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load the glyph of \"a\" (character 97).")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load font \"" + dir.Path() + "/Fonts/Broken.ttf\"")) << r.output;
}

// Fonts whose glyph atlas would pass the atlas limit: a size no atlas can hold, and a damaged
// font whose glyphs scale to huge bitmaps. The load answers nil with its error lines, without
// making the atlas (or the glyphs) first, and the game goes on with its normal fonts.
#include <gtest/gtest.h>

#include <cstdint>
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
    EXPECT_TRUE(r.HasLine("Error: The font's glyphs need an atlas larger than 4096 x 4096 pixels.")) << r.output;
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
    EXPECT_TRUE(r.HasLine("Error: The font's glyphs need an atlas larger than 4096 x 4096 pixels.")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load font \"" + dir.Path() + "/Fonts/Damaged.ttf\"")) << r.output;
    EXPECT_EQ(r.output.find("Assert failed."), std::string::npos) << r.output;
}

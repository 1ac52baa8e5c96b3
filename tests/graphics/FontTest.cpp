// Fonts: loading through the cache with their own key and lines, the glyph set and its
// metrics, the atlas in the three styles, and the reader's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/Font.h"
#include "graphics/Texture.h"
#include "tests/graphics/GraphicsTestSupport.h"

using namespace Corvantis;

namespace {

// Runs on the shared graphics fixture and checks fonts through their reference counts, cache keys,
// captured print lines and glyph bitmaps. The driver and its asset cache outlive a test, so a test
// that loads a font also releases it. A reference left on the size 12 Arial, for example, would
// change the count of 2 and the single loading line that the first test expects.
class FontTest : public CorvantisTest::GraphicsTest {
protected:
    // Cache keys and printed lines hold the resolved path, so expected strings are built from this
    // and not from the relative path given to Load.
    std::string Real(const std::string& path) { return FileSystem::RealPath(path); }

    // No two glyph rectangles overlap, and every one lies inside the atlas.
    static void ExpectPackedInside(Font* font, int atlassize) {
        // Each glyph is compared only with those placed before it, which covers every pair once.
        std::vector<Character*> placed;
        for (auto& [code, c] : font->characters) {
            EXPECT_GE(c->atlasx, 0);
            EXPECT_LE(c->atlasx + c->width, atlassize) << code;
            EXPECT_LE(c->atlasy + c->height, atlassize) << code;
            // The rectangle is in texture coordinates: a glyph 10 pixels wide in a 128 pixel atlas
            // must span 10 / 128 = 0.078125.
            EXPECT_FLOAT_EQ(c->texturerect.z - c->texturerect.x, float(c->width) / atlassize) << code;
            for (Character* o : placed) {
                // Two rectangles are apart when one ends at or before the start of the other on
                // either axis. Touching edges are allowed: x 0 with width 10 is apart from x 10.
                bool apart = c->atlasx + c->width <= o->atlasx || o->atlasx + o->width <= c->atlasx ||
                             c->atlasy + c->height <= o->atlasy || o->atlasy + o->height <= c->atlasy;
                // A glyph of zero width, such as the space, covers no pixels, so its position may
                // fall within another glyph.
                EXPECT_TRUE(apart || c->width == 0 || o->width == 0) << code << " overlaps " << o->code;
            }
            placed.push_back(c);
        }
    }
};

TEST_F(FontTest, LoadsTheDefaultFontOnceUnderItsKey) {
    Font* a = Font::Load("Fonts/Arial.ttf", 12);
    ASSERT_NE(a, nullptr);
    // The path differs only in letter case and must still resolve to the same cache entry, adding
    // a reference instead of a second font.
    Font* b = Font::Load("fonts/arial.ttf", 12);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    std::string file = Real("Fonts/Arial.ttf");
    // The key is the path, size, style and character set joined by bars. With only a size given,
    // the style is 1 (Smooth) and the character set 0 (English).
    EXPECT_EQ(a->GetPath(), file + "|12|1|0");
    EXPECT_EQ(CountLines("Loading font \"" + file + "\" (12, 1, 0)..."), 1);
    EXPECT_EQ(driver->FindAsset(file + "|12|1|0"), a);

    // The size is part of the key, so another size of the same file is a font of its own.
    Font* larger = Font::Load("Fonts/Arial.ttf", 14);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, a);
    EXPECT_GT(larger->GetHeight(), a->GetHeight());
    larger->Release();

    b->Release();
    // One reference is left here. Clearing the lines first ensures that the deleting line found
    // below comes from the last Release.
    lines.clear();
    a->Release();
    EXPECT_TRUE(HasLine("Deleting font \"" + file + "|12|1|0\""));
    EXPECT_EQ(driver->FindAsset(file + "|12|1|0"), nullptr);
}

TEST_F(FontTest, GlyphsAndMetrics) {
    Font* font = Font::Load("Fonts/Arial.ttf", 12);
    ASSERT_NE(font, nullptr);
    // Every printable ASCII character; the face may lack a glyph for the tab.
    for (int code = 32; code <= 126; ++code) EXPECT_TRUE(font->characters.count(code)) << code;
    // Codes 32 to 126 are 95 characters; the comparison leaves room for the tab, which is loaded
    // only if the face has it.
    EXPECT_GE(font->characters.size(), 95u);
    // Size 12 at 96 dots per inch: 16-pixel characters; "M" stands on the baseline.
    EXPECT_GT(font->GetHeight(), 8);
    EXPECT_LT(font->GetHeight(), 16);
    // The height is that of the capital's bitmap, not the line spacing, which is why it stays
    // below the 16 pixel character size.
    EXPECT_EQ(font->GetHeight(), font->characters['M']->height);

    Character* space = font->characters[' '];
    EXPECT_EQ(space->width, 0);
    EXPECT_GT(space->advance, 0);

    int a = font->GetTextWidth("a");
    EXPECT_GT(a, 0);
    EXPECT_GT(font->GetTextWidth("ab"), a);
    // Widths are sums of advances, so adding a letter adds exactly its advance, not the width of
    // its bitmap.
    EXPECT_EQ(font->GetTextWidth("ab"), a + font->characters['b']->advance);
    // Codes outside the set add nothing.
    EXPECT_EQ(font->GetTextWidth("a\xe9\x80"), a);
    EXPECT_EQ(font->GetTextWidth(""), 0);
    font->Release();
}

TEST_F(FontTest, AtlasInEachStyle) {
    struct Case {
        int style;
        int size;
        int filter;
    } cases[] = {{Font::Pixel, 12, Texture::Pixel},
                 {Font::Smooth, 12, Texture::Smooth},
                 {Font::LCD, 12, Texture::Pixel},
                 {Font::Smooth, 40, Texture::Smooth}};
    for (const Case& c : cases) {
        Font* font = Font::Load("Fonts/Arial.ttf", c.size, c.style);
        ASSERT_NE(font, nullptr) << c.style;
        Texture* atlas = font->GetTexture();
        ASSERT_NE(atlas, nullptr);
        int size = atlas->GetWidth();
        EXPECT_EQ(atlas->GetHeight(), size);
        EXPECT_EQ(atlas->GetFilter(), c.filter);
        // Packing again must give the size and positions the texture was built with, since the
        // pixel checks below read the glyph positions this call leaves behind.
        EXPECT_EQ(size, font->PackCharacters(Font::GetAtlasLimit())) << "the atlas has the packed size";
        ExpectPackedInside(font, size);

        // The uploaded atlas holds each glyph: white with coverage in alpha, or the three
        // inverted LCD coverages with alpha 255.
        std::string pixels(size_t(size) * size * 4, '\0');
        // GetPixels fills the caller's buffer, which therefore has to hold four bytes for each
        // pixel of the square atlas.
        atlas->GetPixels(pixels.data());
        EXPECT_EQ(pixels, font->MakeAtlasImage(size));
        Character* m = font->characters['M'];
        bool covered = false;
        for (int j = 0; j < m->height; ++j)
            for (int i = 0; i < m->width; ++i) {
                // Byte offset of a glyph pixel in the row-ordered atlas: with size 128, atlasx 10,
                // atlasy 2 and i = j = 0 it is (2 * 128 + 10) * 4 = 1064.
                size_t p = (size_t(m->atlasy + j) * size + m->atlasx + i) * 4;
                unsigned char r = pixels[p], a = pixels[p + 3];
                if (c.style == Font::LCD) {
                    EXPECT_EQ(a, 255);
                    // LCD coverage is stored inverted, so a dark red channel marks a covered
                    // pixel, while the other styles show it by a high alpha.
                    covered = covered || r < 128;
                } else {
                    EXPECT_EQ(r, 255);
                    covered = covered || a > 128;
                }
                // This style has no partial coverage: a pixel is either fully on or fully off.
                if (c.style == Font::Pixel) {
                    EXPECT_TRUE(a == 0 || a == 255);
                }
            }
        EXPECT_TRUE(covered) << "style " << c.style;
        // Size 40 is 40 * 96 / 72, about 53 pixels per em, too much for the whole set to fit in a
        // 128 pixel atlas.
        if (c.size == 40) {
            EXPECT_GE(size, 256) << "large glyphs grow the atlas";
        }
        font->Release();
    }
}

TEST_F(FontTest, AtlasGrowsForAGlyphWiderThanIt) {
    // A glyph wider than 128 pixels but short: the atlas doubles until it is wide enough,
    // instead of copying the glyph past the rows of the image.
    Font font;
    struct Glyph {
        int code, width, height;
    } glyphs[] = {{'a', 10, 10}, {'b', 300, 8}, {'c', 5, 20}};
    for (const Glyph& g : glyphs) {
        Character* c = new Character;
        c->code = g.code;
        c->width = g.width;
        c->height = g.height;
        // The bitmap holds one byte per pixel, with no padding between rows.
        c->bitmap = Bank::Create(g.width * g.height);
        font.characters[g.code] = c;
    }
    int size = font.PackCharacters(Font::GetAtlasLimit());
    // The three glyphs cover only 100 + 2400 + 100 = 2600 pixels, which a 128 pixel square could
    // hold by area. The width of 300 alone forces the growth past 128 and 256 to 512.
    EXPECT_EQ(size, 512);
    ExpectPackedInside(&font, size);
    EXPECT_EQ(font.MakeAtlasImage(size).size(), size_t(512) * 512 * 4);
    // Under a limit of 256 the glyphs have no atlas.
    EXPECT_EQ(font.PackCharacters(256), 0);
}

TEST_F(FontTest, ReaderFailuresPrintTheirLines) {
    CorvantisTest::WriteFile("Fonts/NotAFont.ttf", "This is a text file, not a font.");
    std::string notfont = Real("Fonts/NotAFont.ttf");
    std::string missing = Real("Fonts/Missing.ttf");
    std::string arial = Real("Fonts/Arial.ttf");
    // The expected lines are compared as a whole list, so their order matters and an extra line
    // fails the case. The last line of each names the path without the size, style and character
    // set.
    struct Case {
        const char* path;
        int charset;
        std::vector<std::string> expected;
    } cases[] = {
        {"Fonts/NotAFont.ttf",
         0,
         {"Loading font \"" + notfont + "\" (12, 1, 0)...", "Error: Failed to load font.",
          "Error: Failed to load font \"" + notfont + "\""}},
        {"Fonts/Missing.ttf",
         0,
         {"Loading font \"" + missing + "\" (12, 1, 0)...", "Failed to read file \"" + missing + "\".",
          "Error: Failed to load font \"" + missing + "\""}},
        {"Fonts/Arial.ttf",
         1,
         {"Loading font \"" + arial + "\" (12, 1, 1)...", "Error: Failed to load font.",
          "Error: Failed to load font \"" + arial + "\""}},
    };
    for (const Case& c : cases) {
        lines.clear();
        EXPECT_EQ(Font::Load(c.path, 12, Font::Smooth, c.charset), nullptr) << c.path;
        EXPECT_EQ(lines, c.expected) << c.path;
    }
    // A failed load must leave no entry under its key.
    EXPECT_TRUE(driver->assetcache.empty() || !driver->FindAsset(notfont + "|12|1|0"));
}

TEST_F(FontTest, DamagedFontFilesNeverCrash) {
    // Cut short and with bytes overwritten: each load gives a font or the error line.
    std::string font = CorvantisTest::ReadFile("Fonts/Arial.ttf");
    // The fixed offsets below reach past 20000, so a shorter file would leave some copies
    // undamaged or cut nothing off.
    ASSERT_GT(font.size(), 100000u);
    std::vector<std::string> damaged;
    for (size_t cut : {size_t(0), size_t(12), size_t(200), size_t(5000), font.size() / 2})
        damaged.push_back(font.substr(0, cut));
    for (size_t at : {size_t(4), size_t(100), size_t(300), size_t(20000), font.size() / 3}) {
        std::string broken = font;
        // The cast keeps the low byte, so the values vary with the offset: n = 4 writes 0xfb and n
        // = 300 writes 0xd3. The second bound stops at the end of the file.
        for (size_t n = at; n < at + 64 && n < broken.size(); ++n) broken[n] = static_cast<char>(0xff - n);
        damaged.push_back(broken);
    }
    int n = 0;
    for (const std::string& bytes : damaged) {
        // A name for each copy gives each its own cache key, so no load can be answered with the
        // font of an earlier copy.
        std::string name = "Fonts/Damaged" + std::to_string(n++) + ".ttf";
        CorvantisTest::WriteFile(name, bytes);
        lines.clear();
        Font* f = Font::Load(name, 12);
        // Damage may miss what the reader needs, so both results are accepted, but a font that is
        // returned must still produce its atlas.
        if (f) {
            EXPECT_NE(f->GetTexture(), nullptr) << name;
            f->Release();
        } else {
            EXPECT_TRUE(HasLine("Error: Failed to load font \"" + Real(name) + "\"")) << name;
        }
    }
}

// The strips a glyph FreeType's renderer gives up on is rendered in give the bitmap that renderer
// makes: the same size, every byte within a few levels and nearly all the same (rounding at the
// strips' edges), for glyphs wider than a strip too.
TEST_F(FontTest, GlyphsRenderedInStripsMatchFreeTypesOwn) {
    for (int style : {Font::Smooth, Font::LCD}) {
        SCOPED_TRACE(style);
        // Indexed by the bool below: 0 holds the glyphs from FreeType's own renderer, 1 those
        // rendered in strips.
        Font* fonts[2] = {};
        for (bool strips : {false, true}) {
            // Loading from a stream bypasses the cache. By path, the second load would find the
            // first font under the same key and nothing would be rendered in strips.
            Stream* stream = FileSystem::ReadFile("Fonts/Arial.ttf");
            ASSERT_NE(stream, nullptr);
            Font::renderinstrips = strips;
            fonts[strips] = Font::Load(stream, 300, style);
            // The switch is static and would affect later loads, so it is reset before an
            // assertion can leave the test.
            Font::renderinstrips = false;
            delete stream;
            ASSERT_NE(fonts[strips], nullptr);
        }
        ASSERT_EQ(fonts[0]->characters.size(), fonts[1]->characters.size());
        int wide = 0;
        for (auto& [code, own] : fonts[0]->characters) {
            Character* strip = fonts[1]->characters[code];
            ASSERT_NE(strip, nullptr) << code;
            ASSERT_EQ(strip->width, own->width) << code;
            ASSERT_EQ(strip->height, own->height) << code;
            // LCD bitmaps have three samples per pixel across, so a glyph 90 pixels wide counts as
            // 270 and passes the 256 of a strip.
            wide += own->width * (style == Font::LCD ? 3 : 1) > 256;
            const unsigned char* a = own->bitmap->GetData();
            const unsigned char* b = strip->bitmap->GetData();
            int worst = 0, lit = 0, differ = 0;
            for (int n = 0; n < own->bitmap->GetSize(); ++n) {
                worst = std::max(worst, std::abs(a[n] - b[n]));
                differ += a[n] != b[n];
                // Counts bytes that differ from the background, 255 in the inverted LCD layout and
                // 0 otherwise, so that two blank bitmaps can't pass as a match.
                lit += a[n] != (style == Font::LCD ? 255 : 0);
            }
            EXPECT_LE(worst, 4) << code;
            // One byte in a hundred may differ. The division rounds down, so a bitmap under 100
            // bytes has to match exactly.
            EXPECT_LE(differ, own->bitmap->GetSize() / 100) << code;
            EXPECT_TRUE(lit > 0 || code == ' ' || code == '\t') << code;
        }
        // Without enough wide glyphs the joins between strips would go untested.
        EXPECT_GE(wide, 5) << "glyphs wider than a strip";
        for (Font* f : fonts) f->Release();
    }
}

TEST_F(FontTest, StreamLoadAndCopyAreUncached) {
    Stream* stream = FileSystem::ReadFile("Fonts/Arial.ttf");
    ASSERT_NE(stream, nullptr);
    Font* font = Font::Load(stream, 12);
    // The caller owns the stream, and the font must work without it once Load has returned.
    delete stream;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetPath(), "");
    EXPECT_TRUE(lines.empty());
    Font* copy = static_cast<Font*>(font->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetHeight(), font->GetHeight());
    EXPECT_EQ(copy->characters.size(), font->characters.size());
    EXPECT_EQ(copy->GetTextWidth("Copy"), font->GetTextWidth("Copy"));
    ASSERT_NE(copy->GetTexture(), nullptr);
    // The copy has an atlas of its own, of equal size, so either font can be released without the
    // other.
    EXPECT_NE(copy->GetTexture(), font->GetTexture());
    EXPECT_EQ(copy->GetTexture()->GetWidth(), font->GetTexture()->GetWidth());
    copy->Release();
    font->Release();
    EXPECT_TRUE(lines.empty()) << "fonts without a path print no deleting line";
}

TEST_F(FontTest, ScriptMembers) {
    // Each case pairs a Lua expression with its value as text. Load and GetTextWidth also hand
    // their string argument back as a second result, which select(2, ...) picks out.
    static const CorvantisTest::EvalCase cases[] = {
        {"Font.Pixel", "0"},
        {"Font.Smooth", "1"},
        {"Font.LCD", "2"},
        {"Font.English", "0"},
        {"select('#', Font:Load('Fonts/Arial.ttf', 12))", "2"},
        {"select(2, Font:Load('Fonts/Arial.ttf', 12))", "Fonts/Arial.ttf"},
        {"Font:Load('Fonts/Missing.ttf', 12)", "nil"},
        {"Font:Load('Fonts/Arial.ttf', 12):GetHeight() > 0", "true"},
        {"select(2, Font:Load('Fonts/Arial.ttf', 12):GetTextWidth('ab'))", "ab"},
        {"Font:Load('Fonts/Arial.ttf', 12):GetTextWidth('ab') > Font:Load('Fonts/Arial.ttf', 12):GetTextWidth('a')",
         "true"},
        {"Font:Load(FileSystem:ReadFile('Fonts/Arial.ttf'), 12):GetPath()", ""},
    };
    ExpectValues(cases);
}

}  // namespace

namespace {

// Terminus from Debian's fonts-terminus-otb: an OpenType file holding only one-bit bitmap
// strikes (16 pixels is size 12 at 96 dots per inch).
const char* const TerminusOtb = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";

}  // namespace

// A bitmap-only font gives one-bit glyphs whatever the style: each style keeps every glyph,
// with the same pixels written in its own layout.
TEST_F(FontTest, BitmapOnlyFontsKeepTheirGlyphsInEveryStyle) {
    // Indexed by style, whose values are 0, 1 and 2.
    Font* fonts[3] = {};
    for (int style : {Font::Pixel, Font::Smooth, Font::LCD}) {
        fonts[style] = Font::Load(TerminusOtb, 12, style);
        ASSERT_NE(fonts[style], nullptr) << style;
        EXPECT_GE(fonts[style]->characters.size(), 95u) << style;
        EXPECT_GT(fonts[style]->GetHeight(), 0) << style;
    }
    Character* pixel = fonts[Font::Pixel]->characters['M'];
    for (int style : {Font::Smooth, Font::LCD}) {
        Character* m = fonts[style]->characters['M'];
        ASSERT_NE(m, nullptr) << style;
        ASSERT_EQ(m->width, pixel->width) << style;
        ASSERT_EQ(m->height, pixel->height) << style;
        const unsigned char* want = pixel->bitmap->GetData();
        const unsigned char* got = m->bitmap->GetData();
        int lit = 0;
        for (int d = 0; d < m->width * m->height; ++d) {
            lit += want[d] == 255;
            if (style == Font::Smooth) {
                EXPECT_EQ(got[d], want[d]) << d;
            } else {
                // LCD stores three inverted bytes per pixel: a lit 255 becomes 0, 0, 0 and an
                // unlit 0 becomes 255, 255, 255.
                for (int k = 0; k < 3; ++k) EXPECT_EQ(got[3 * d + k], 255 - want[d]) << d;
            }
        }
        // Equality alone would also hold for empty bitmaps, so some pixels have to be lit.
        EXPECT_GT(lit, 10);
    }
    for (Font* f : fonts) f->Release();
}

// A game drawing text with a bitmap-only font sees the same glyph pixels in every style.
TEST(FontGame, BitmapOnlyFontsDrawInEveryStyle) {
    CorvantisTest::ScratchDir game("bitmapfont");
    CorvantisTest::CopyBaseAssets(game.Path());
    // The font is copied into the game folder so that the script can load it by a relative path.
    CorvantisTest::WriteFile(game / "Fonts/Terminus.otb", CorvantisTest::ReadFile(TerminusOtb));
    // The script reads the first byte of each four-byte pixel and counts it as lit above 127,
    // printing one line per style.
    CorvantisTest::WriteFile(game / "Scripts/App.lua", R"(
        local window = Window:Create("fonts", 0, 0, 160, 40, Window.Hidden)
        local context = Context:Create(window)
        -- Draws "HIM" in white on black into a render buffer and counts the lit pixels.
        local function lit(style)
            local font = Font:Load("Fonts/Terminus.otb", 12, style)
            if font == nil then return "nil" end
            local buffer = Buffer:Create(160, 40, 1, 1, 0)
            buffer:Enable()
            local c = Context:GetCurrent()
            c:SetColor(0, 0, 0, 1)
            buffer:Clear()
            c:SetBlendMode(1)
            c:SetColor(1, 1, 1, 1)
            c:SetFont(font)
            c:DrawText("HIM", 4, 4)
            local pixels = buffer:GetColorTexture(0):GetPixels()
            buffer:Disable()
            local n = 0
            for i = 1, #pixels, 4 do
                if pixels:byte(i) > 127 then n = n + 1 end
            end
            return n
        end
        print("pixel " .. lit(Font.Pixel))
        print("smooth " .. lit(Font.Smooth))
        print("lcd " .. lit(Font.LCD))
        function App:Loop() return false end
    )");
    CorvantisTest::RunResult run = CorvantisTest::RunEngine(game.Path(), {}, 30);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string pixel;
    // Keeps what follows the six characters of the prefix, the count as text, for comparison with
    // the other two lines.
    for (const std::string& line : run.Lines())
        if (line.rfind("pixel ", 0) == 0) pixel = line.substr(6);
    ASSERT_FALSE(pixel.empty()) << run.output;
    // A minimum count keeps three equally blank drawings from passing.
    EXPECT_GT(std::stoi(pixel), 40) << run.output;
    EXPECT_TRUE(run.HasLine("smooth " + pixel)) << run.output;
    EXPECT_TRUE(run.HasLine("lcd " + pixel)) << run.output;
}

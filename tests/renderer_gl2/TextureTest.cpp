// Textures: level arithmetic, uploads and read-backs, filters and clamp modes, and the
// texture file with its reader's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Texture.h"
#include "tests/renderer_gl2/GLTestSupport.h"

using namespace Corvantis;
using CorvantisTest::GLTest;

namespace {

// Deterministic test bytes: the same n and seed give the same content, so a read-back can be
// compared without a stored image. The i >> 5 term shifts the sequence every 32 bytes; without it
// the bytes would repeat after 256. With seed 1, byte 0 is 17 and byte 256 is 17 + 8 = 25.
std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 131 + seed * 17 + (i >> 5)) & 0xFF);
    return bytes;
}

// Appends v as four bytes, lowest first. The cast to unsigned comes before the shift so that
// negative values keep their two's complement bits: -4 becomes FC FF FF FF.
void PutInt(std::string& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}

// A texture file: header values, then level records of (width, height, size) and size bytes.
struct TexFile {
    // The length 4 takes in the literal's terminating zero, so the id fills four bytes and the
    // values after it start at offset 4.
    std::string id = std::string("TEX", 4);
    // The defaults describe a file the reader accepts: one 4 x 2 level at 4 bytes a texel, 4 * 2 *
    // 4 = 32 bytes. A refusal case then has to spoil just one thing.
    int version = 1, format = 1, target = 2, width = 4, height = 2, depth = 1, filter = 0;
    int clamp[3] = {0, 0, 0};
    int count = 1;
    std::vector<std::vector<int>> levels = {{4, 2, 32}};
    std::string Bytes() const {
        std::string out = id;
        // Twelve 32-bit values after the id make a header of 4 + 12 * 4 = 52 bytes. The order
        // fixes the offsets: target at 12, width at 16, height at 20, depth at 24, the constant 1
        // at 44, count at 48. The count is written as given, not taken from levels, so a file can
        // claim more levels than it holds.
        for (int v : {version, format, target, width, height, depth, filter, clamp[0], clamp[1], clamp[2], 1, count})
            PutInt(out, v);
        for (const auto& l : levels) {
            PutInt(out, l[0]);
            PutInt(out, l[1]);
            PutInt(out, l[2]);
            // A record's size is that of one face. For target 4 six faces follow it, so a record
            // saying 64 is followed by 384 bytes.
            int faces = target == 4 ? 6 : 1;
            // A negative size is written to the record as it stands but adds no pixel bytes;
            // converted to size_t it would ask for an enormous string.
            out += std::string(static_cast<size_t>(l[2] > 0 ? l[2] : 0) * faces, '\x7f');
        }
        return out;
    }
};

}  // namespace

TEST_F(GLTest, LevelsAndSizes) {
    Texture* t = Texture::Create(256, 128, Texture::RGBA8, 2);
    ASSERT_NE(t, nullptr);
    // 256 takes eight halvings to reach 1, which with level 0 makes nine levels. Level 0 holds 256
    // * 128 * 4 = 131072 bytes, and level 8 is a single texel of 4.
    EXPECT_EQ(t->CountMipmaps(), 9);
    EXPECT_EQ(t->GetMipmapSize(0), 131072);
    EXPECT_EQ(t->GetMipmapSize(8), 4);
    EXPECT_EQ(t->GetWidth(7), 2);
    // 128 >> 7 is already 1 while the width is still 2. Past the end of the chain, as with level
    // 20, a side stays at 1 and does not fall to 0.
    EXPECT_EQ(t->GetHeight(7), 1);
    EXPECT_EQ(t->GetWidth(20), 1);
    // Compressed sizes count whole 4 x 4 blocks, rounded up: 5 x 3 is 2 x 1 blocks of 8 bytes in
    // DXT1, and even 1 x 1 in DXT5 costs a full block of 16. RGBA16F is answered with 0, so a
    // caller cannot take the result for a usable size in that format.
    EXPECT_EQ(t->GetDataSize(5, 3, Texture::DXT1), 16);
    EXPECT_EQ(t->GetDataSize(1, 1, Texture::DXT5), 16);
    EXPECT_EQ(t->GetDataSize(8, 8, Texture::RGBA16F), 0);
    t->Release();

    Texture* plain = Texture::Create(300, 200);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->CountMipmaps(), 1);
    plain->Release();
    // Sides that are not powers of two halve rounding down: 300, 150, 75, 37, 18, 9, 4, 2, 1 gives
    // nine levels. The plain texture of the same size has one because its chain was not asked for.
    Texture* odd = Texture::Create(300, 200, 1, 2);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->CountMipmaps(), 9);
    odd->Release();

    EXPECT_EQ(Texture::Create(0, 16), nullptr);
    EXPECT_EQ(Texture::Create(16, 16, 1, 0, 0), nullptr);
    EXPECT_EQ(Texture::Create(16, 16, 1, 2, 1, 4), nullptr);  // mip chain with samples
    EXPECT_EQ(Texture::Create(16, 16, Texture::DXT1, 0, 1, 4), nullptr);
    // Samples alone are no ground for refusal: a depth texture takes four of them, where the DXT1
    // one above does not.
    Texture* msdepth = Texture::Create(16, 16, Texture::Depth, 0, 1, 4);
    EXPECT_NE(msdepth, nullptr);
    if (msdepth) msdepth->Release();
}

// Uploads a level in several formats and compares what comes back byte for byte. The 5 x 3 RGB
// rows are 15 bytes and the 7 x 5 Alpha rows 7, so a transfer with OpenGL's default row alignment
// of 4 would pad them and fail here.
TEST_F(GLTest, UploadsReadBackByteExact) {
    struct Case {
        int format, w, h;
    } cases[] = {
        {Texture::RGBA8, 16, 8}, {Texture::RGB, 5, 3},  {Texture::Alpha, 7, 5}, {Texture::DXT1, 8, 8},
        {Texture::DXT3, 8, 4},   {Texture::DXT5, 4, 4}, {Texture::DXT1A, 8, 8},
    };
    for (const Case& c : cases) {
        Texture* t = Texture::Create(c.w, c.h, c.format);
        ASSERT_NE(t, nullptr) << c.format;
        int size = t->GetMipmapSize(0);
        std::vector<unsigned char> data = Pattern(static_cast<size_t>(size), c.format);
        if (c.format == Texture::DXT1 || c.format == Texture::DXT1A) {
            // Keep colour 0 above colour 1 in every block, so no 1-bit-alpha mode is involved.
            for (int b = 0; b < size; b += 8) {
                // Bytes 0 and 1 are colour 0 and bytes 2 and 3 colour 1, so every block has 0xFFFF
                // above 0x0000. The four index bytes after them keep the pattern.
                data[b] = 0xFF;
                data[b + 1] = 0xFF;
                data[b + 2] = 0x00;
                data[b + 3] = 0x00;
            }
        }
        t->SetPixels(data.data());
        // Sixteen guard bytes follow the level. GetPixels gets no buffer size, so a write past the
        // end shows as a changed 0xCD.
        std::vector<unsigned char> back(static_cast<size_t>(size) + 16, 0xCD);
        t->GetPixels(back.data());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << "format " << c.format;
        for (size_t i = static_cast<size_t>(size); i < back.size(); ++i)
            ASSERT_EQ(back[i], 0xCD) << "format " << c.format << " wrote past the level";
        t->Release();
    }
}

TEST_F(GLTest, BindAppliesFilterAndClampAndTracksUnits) {
    Texture* a = Texture::Create(8, 8, 1, 2);
    Texture* b = Texture::Create(8, 8);
    ASSERT_TRUE(a && b);
    // Asks OpenGL itself, not the Texture object. The query answers for the texture bound on the
    // active unit, so that unit has to be selected before each group of checks.
    auto param = [](GLenum target, GLenum name) {
        GLint v = 0;
        glGetTexParameteriv(target, name, &v);
        return v;
    };
    a->SetFilter(Texture::Smooth);
    a->SetClampMode(true, false, true);
    a->Bind(3);
    EXPECT_EQ(a->unit, 3);
    EXPECT_EQ(Texture::TextureUnits[3], a);
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    // SetFilter on a bound texture applies at once, with its own mipmap minification.
    a->SetFilter(Texture::Smooth);
    // The unit is selected again after SetFilter, so the checks do not depend on which unit that
    // call leaves active.
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
    a->SetFilter(Texture::Pixel);
    glActiveTexture(GL_TEXTURE3);
    EXPECT_EQ(param(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);

    // Binding b to an occupied unit must update both sides: the slot now points to b, and a no
    // longer believes it has a unit. Releasing b then empties the slot, which would otherwise keep
    // a dangling pointer.
    b->Bind(3);
    EXPECT_EQ(a->unit, -1);
    EXPECT_EQ(b->unit, 3);
    EXPECT_EQ(Texture::TextureUnits[3], b);
    b->Release();
    EXPECT_EQ(Texture::TextureUnits[3], nullptr);

    // An upload leaves the texture at unit 0 bound there.
    Texture* c = Texture::Create(4, 4);
    ASSERT_NE(c, nullptr);
    a->Bind(0);
    // 4 x 4 texels of 4 bytes are the 64 bytes asked for. The temporary vector lives until the end
    // of this statement, long enough for the upload.
    c->SetPixels(Pattern(64, 1).data());
    EXPECT_EQ(Texture::TextureUnits[0], a);
    c->Release();
    // The clamp axes are 0 to 2; an index beyond them answers false.
    EXPECT_FALSE(a->GetClampMode(3));
    a->Release();
}

TEST_F(GLTest, SavedTextureFileLoadsBackIdentical) {
    Texture* t = Texture::Create(16, 8, Texture::RGBA8, 2);
    ASSERT_NE(t, nullptr);
    std::vector<std::vector<unsigned char>> levels;
    for (int level = 0; level < t->CountMipmaps(); ++level) {
        // The level number is the seed, so levels that were swapped or read from a wrong offset
        // would not compare equal. The bytes are kept in the vector because the texture is
        // released before the file is loaded.
        levels.push_back(Pattern(static_cast<size_t>(t->GetMipmapSize(level)), level));
        t->SetPixels(levels.back().data(), level);
    }
    t->SetFilter(Texture::Smooth);
    t->SetClampMode(true, false, true);
    ASSERT_TRUE(t->Save("Saved.tex"));
    t->Release();

    std::string bytes = CorvantisTest::ReadFile(dir / "Saved.tex");
    // The reads below go up to offset 48 + 4 = 52, so a shorter file has to stop the test here.
    ASSERT_GE(bytes.size(), 52u);
    auto field = [&](int offset) { return *reinterpret_cast<const int32_t*>(bytes.data() + offset); };
    // The file holds 0 for a 2D texture, yet the loaded one reports Texture2D: the reader turns
    // the stored number into a target and does not hand it on as it is.
    EXPECT_EQ(field(12), 0);  // target
    EXPECT_EQ(field(24), 1);  // depth
    EXPECT_EQ(field(44), 1);  // reserved
    EXPECT_EQ(field(48), 5);  // levels

    Texture* loaded = Texture::Load("Saved.tex");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(HasLine("Loading texture \"" + FileSystem::RealPath("Saved.tex") + "...\""));
    EXPECT_EQ(loaded->GetFormat(), Texture::RGBA8);
    EXPECT_EQ(loaded->GetTarget(), Texture::Texture2D);
    EXPECT_EQ(loaded->GetWidth(), 16);
    EXPECT_EQ(loaded->GetHeight(), 8);
    EXPECT_EQ(loaded->GetFilter(), Texture::Smooth);
    EXPECT_TRUE(loaded->GetClampMode(0));
    EXPECT_FALSE(loaded->GetClampMode(1));
    EXPECT_TRUE(loaded->GetClampMode(2));
    // A fatal check, since the loop below reads five levels: 16 x 8, 8 x 4, 4 x 2, 2 x 1 and 1 x
    // 1.
    ASSERT_EQ(loaded->CountMipmaps(), 5);
    for (int level = 0; level < 5; ++level) {
        std::vector<unsigned char> back(levels[level].size());
        loaded->GetPixels(back.data(), level);
        EXPECT_EQ(back, levels[level]) << "level " << level;
    }
    // The same path again is the cached texture.
    Texture* again = Texture::Load("saved.TEX");
    // The path differs in letter case and still finds the same object. Both calls to Load are
    // paired with a Release, and the deletion line is looked for after the second.
    EXPECT_EQ(again, loaded);
    again->Release();
    loaded->Release();
    EXPECT_TRUE(HasLine("Deleting texture \"" + FileSystem::RealPath("Saved.tex") + "\""));
}

TEST_F(GLTest, TextureFileReaderRefusesBadFiles) {
    struct Case {
        const char* name;
        TexFile file;
        size_t cut;  // bytes kept, 0 = all
        const char* line;
    };
    // Starts from the valid default file and applies one change to it, so the refusal comes from
    // that change.
    auto with = [](auto change) {
        TexFile f;
        change(f);
        return f;
    };
    Case cases[] = {
        {"header", with([](TexFile& f) { f.id = std::string("XET", 4); }), 0, "Error: Texture file header not found."},
        {"version", with([](TexFile& f) { f.version = 2; }), 0, "Error: Unsupported texture file version."},
        {"width", with([](TexFile& f) { f.levels[0][0] = 3; }), 0,
         "Error: Texture mipmap width contained in file does not match calculated mipmap width."},
        {"height", with([](TexFile& f) { f.levels[0][1] = 3; }), 0,
         "Error: Texture mipmap height contained in file does not match calculated mipmap height."},
        {"datasize", with([](TexFile& f) { f.levels[0][2] = 31; }), 0,
         "Error: Texture mipmap data size contained in file (31) does not match calculated mipmap data size (32)."},
        {"nolevels", with([](TexFile& f) {
             f.count = 0;
             f.levels.clear();
         }),
         0, "Error: Texture mipmap count (0) does not match calculated mipmap count (1)."},
        {"shortchain", with([](TexFile& f) {
             // The two records are right for their levels, so just the count is wrong: a 4 x 2
             // chain runs 4 x 2, 2 x 1, 1 x 1. One level alone is accepted, but a file with more
             // must hold the full chain.
             f.count = 2;
             f.levels = {{4, 2, 32}, {2, 1, 8}};
         }),
         0, "Error: Texture mipmap count (2) does not match calculated mipmap count (3)."},
        {"format", with([](TexFile& f) { f.format = 9; }), 0,
         "Error: Called SetPixels() with incompatible texture format 9."},
        {"negative", with([](TexFile& f) { f.width = -4; }), 0, "Error: Texture size -4 x 2 is not supported."},
        {"huge", with([](TexFile& f) {
             // 2^30 * 2^30 is 2^60 texels, far beyond a 32-bit int, so the size has to be refused
             // before a byte count is worked out from it.
             f.width = 1 << 30;
             f.height = 1 << 30;
         }),
         0, "Error: Texture size 1073741824 x 1073741824 is not supported."},
        {"depth", with([](TexFile& f) { f.depth = 0; }), 0, "Error: Texture depth 0 is not supported."},
        {"manylevels", with([](TexFile& f) { f.count = 1000000; }), 0,
         "Error: Texture mipmap width contained in file does not match calculated mipmap width."},
        {"truncatedpixels", TexFile(), 52 + 12 + 10, "Error: Texture mipmap data of level 0 is missing from the file."},
        {"truncatedheader", TexFile(), 20, "Error: Texture size 4 x 0 is not supported."},
    };
    for (const Case& c : cases) {
        std::string bytes = c.file.Bytes();
        // Cutting at 52 + 12 + 10 keeps the header, one level record and 10 of its 32 pixel bytes.
        // Cutting at 20 ends the file right after the width, so the missing height reads as 0 and
        // the message says 4 x 0.
        if (c.cut) bytes.resize(c.cut);
        std::string name = std::string(c.name) + ".tex";
        CorvantisTest::WriteFile(dir / name, bytes);
        // Emptied for each case, so a message logged by an earlier file cannot satisfy the checks
        // of this one.
        lines.clear();
        Texture* t = Texture::Load(name);
        EXPECT_EQ(t, nullptr) << c.name;
        EXPECT_TRUE(HasLine(c.line)) << c.name << ": " << (lines.size() > 1 ? lines[1] : "");
        EXPECT_TRUE(HasLine("Error: Failed to load texture \"" + FileSystem::RealPath(name) + "\"")) << c.name;
        EXPECT_FALSE(HasLineContaining("Deleting")) << c.name;
    }
}

TEST_F(GLTest, TextureFilesOfOtherShapesLoad) {
    // 300 x 200 with its nine levels; target 7 reads as 2D; thb files print no loading line.
    TexFile chain;
    chain.width = 300;
    chain.height = 200;
    chain.target = 7;
    chain.count = 9;
    chain.levels.clear();
    int w = 300, h = 200;
    // Sides are halved rounding down and held at 1. The height gets there first, at 2 x 1, and the
    // ninth level is 1 x 1.
    for (int i = 0; i < 9; ++i) {
        chain.levels.push_back({w, h, w * h * 4});
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    CorvantisTest::WriteFile(dir / "chain.THB", chain.Bytes());
    Texture* t = Texture::Load("chain.THB");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->CountMipmaps(), 9);
    EXPECT_EQ(t->GetTarget(), 2);
    EXPECT_FALSE(HasLineContaining("Loading texture"));
    t->Release();

    TexFile cube;
    cube.target = 4;
    cube.width = cube.height = 4;
    cube.levels = {{4, 4, 64}};
    CorvantisTest::WriteFile(dir / "cube.tex", cube.Bytes());
    Texture* c = Texture::Load("cube.tex");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->CountFaces(), 6);
    c->Release();
}

TEST_F(GLTest, MipmapsCopiesAndResets) {
    // Counts are compared with this starting value, so textures the driver already holds do not
    // matter. The same number at the end shows that the copy, the refused texture and t are gone.
    int live = gd->CountTextures();
    Texture* t = Texture::Create(4, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(gd->CountTextures(), live + 1);
    // Level 1 of a 4 x 2 image: the mean of each 2 x 2 block.
    std::vector<unsigned char> level0 = {0,  0,  0,  0,  20, 20, 20, 20, 100, 100, 100, 100, 0, 0, 0, 0,
                                         40, 40, 40, 40, 60, 60, 60, 60, 100, 100, 100, 100, 0, 0, 0, 0};
    // The left block averages 0, 20, 40 and 60 to 30, the right one 100, 0, 100 and 0 to 50. The
    // texture was created with one level; success gives it the full chain and switches its filter
    // to Smooth.
    ASSERT_TRUE(t->BuildMipmaps(level0.data()));
    EXPECT_EQ(t->CountMipmaps(), 3);
    EXPECT_EQ(t->GetFilter(), Texture::Smooth);
    std::vector<unsigned char> level1(8);
    t->GetPixels(level1.data(), 1);
    EXPECT_EQ(level1, (std::vector<unsigned char>{30, 30, 30, 30, 50, 50, 50, 50}));

    Texture* copy = static_cast<Texture*>(t->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->CountMipmaps(), 3);
    std::vector<unsigned char> copied(8);
    copy->GetPixels(copied.data(), 1);
    EXPECT_EQ(copied, level1);
    copy->Release();

    Texture* npot = Texture::Create(6, 4);
    ASSERT_NE(npot, nullptr);
    // 6 is not a power of two, so the build is refused, and the filter and level count must stay
    // as they were.
    EXPECT_FALSE(npot->BuildMipmaps(Pattern(96, 1).data()));
    EXPECT_EQ(npot->GetFilter(), Texture::Pixel);
    EXPECT_EQ(npot->CountMipmaps(), 1);
    npot->Release();

    // Bound first so that Reset has a binding to undo: it clears the unit and the filter but keeps
    // the size and format.
    t->Bind(5);
    t->Reset();
    EXPECT_EQ(t->GetWidth(), 4);
    EXPECT_EQ(t->GetFormat(), Texture::RGBA8);
    EXPECT_EQ(t->GetFilter(), Texture::Pixel);
    EXPECT_EQ(Texture::TextureUnits[5], nullptr);
    t->Release();
    EXPECT_EQ(gd->CountTextures(), live);
}

// Each format built from a 2 x 2 level 0 gets a 1 x 1 level 1, the mean of its texels;
// formats whose levels are not built here answer false and stay unmipmapped.
TEST_F(GLTest, MipmapsOfEveryByteFormatOrNone) {
    struct Case {
        int format;
        std::vector<unsigned char> level0;  // 2 x 2
        std::vector<unsigned char> level1;  // expected, empty: refused
    };
    const std::vector<Case> cases = {
        {Texture::RGB, {0, 10, 20, 40, 50, 60, 80, 90, 100, 120, 130, 140}, {60, 70, 80}},
        {Texture::Alpha, {0, 40, 80, 120}, {60}},
        {Texture::Intensity, {8, 8, 16, 16}, {12}},
        {Texture::DXT1, std::vector<unsigned char>(8, 0), {}},
        {Texture::RGBA16F, std::vector<unsigned char>(32, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Texture* t = Texture::Create(2, 2, c.format);
        ASSERT_NE(t, nullptr);
        // An empty expected level doubles as the expected answer false. For RGB the first channel
        // is (0 + 40 + 80 + 120) / 4 = 60.
        EXPECT_EQ(t->BuildMipmaps(c.level0.data()), !c.level1.empty());
        if (c.level1.empty()) {
            EXPECT_EQ(t->CountMipmaps(), 1);
            EXPECT_EQ(t->GetFilter(), Texture::Pixel);
        } else {
            EXPECT_EQ(t->CountMipmaps(), 2);
            std::vector<unsigned char> level1(c.level1.size());
            t->GetPixels(level1.data(), 1);
            EXPECT_EQ(level1, c.level1);
        }
        t->Release();
    }
}

TEST_F(GLTest, EmbeddedImagesReloadTheirWholeChainAndStop) {
    // A 4 x 4 RGBA8 image and its levels stored at an offset inside another file.
    std::string file = "header--";
    std::vector<unsigned char> levels[3] = {Pattern(64, 1), Pattern(16, 2), Pattern(4, 3)};
    // The levels lie end to end with no records between them, 64, 16 and 4 bytes, so the reader
    // has to work out each start from the sizes.
    for (const auto& l : levels) file += std::string(l.begin(), l.end());
    CorvantisTest::WriteFile(dir / "embedded.bin", file);
    Texture* t = gd->CreateTexture();
    t->path = FileSystem::RealPath("embedded.bin");
    t->width = t->height = 4;
    // The length of "header--", where level 0 begins. Path, size and offset must be set before
    // Reload, which reads the pixels through them.
    t->dataoffset = 8;
    ASSERT_TRUE(t->Reload(0));
    EXPECT_EQ(t->CountMipmaps(), 3);
    EXPECT_EQ(t->GetFilter(), Texture::Smooth);
    for (int level = 0; level < 3; ++level) {
        std::vector<unsigned char> back(levels[level].size());
        t->GetPixels(back.data(), level);
        EXPECT_EQ(back, levels[level]) << level;
    }
    // A size of 0 reads as the 1 x 1 level, and the reading stops there.
    t->width = t->height = 0;
    EXPECT_TRUE(t->Reload(0));
    EXPECT_EQ(t->GetWidth(), 1);
    EXPECT_EQ(t->CountMipmaps(), 1);
    t->path.clear();
    t->Release();
}

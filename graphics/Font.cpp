#include "graphics/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/Texture.h"

#include "core/platform/Library.h"

// FreeType is opened when the first font is read rather than at start-up; every FreeType
// function used below goes through this table.
#define CORVANTIS_FT_FUNCTIONS(X) \
    X(FT_Bitmap_Convert)          \
    X(FT_Bitmap_Done)             \
    X(FT_Bitmap_Init)             \
    X(FT_Done_Face)               \
    X(FT_Done_FreeType)           \
    X(FT_Get_Char_Index)          \
    X(FT_Init_FreeType)           \
    X(FT_Load_Glyph)              \
    X(FT_New_Memory_Face)         \
    X(FT_Outline_Get_CBox)        \
    X(FT_Outline_Render)          \
    X(FT_Render_Glyph)            \
    X(FT_Set_Char_Size)

namespace Corvantis {
namespace {
struct FreeTypeFunctions {
#define CORVANTIS_FT_SLOT(f) decltype(&::f) f = nullptr;
    CORVANTIS_FT_FUNCTIONS(CORVANTIS_FT_SLOT)
#undef CORVANTIS_FT_SLOT
} freetype;

// Opens "libfreetype.so.6" and fills the table, once per process; false (the error line
// printed) when it could not be loaded.
bool LoadFreeType() {
    static const bool ok = Platform::LoadTable("libfreetype.so.6", freetype, [](auto bind, FreeTypeFunctions& table) {
#define CORVANTIS_FT_BIND(f) bind(#f, table.f);
        CORVANTIS_FT_FUNCTIONS(CORVANTIS_FT_BIND)
#undef CORVANTIS_FT_BIND
    });
    return ok;
}
}  // namespace
}  // namespace Corvantis

#define FT_Bitmap_Convert ::Corvantis::freetype.FT_Bitmap_Convert
#define FT_Bitmap_Done ::Corvantis::freetype.FT_Bitmap_Done
#define FT_Bitmap_Init ::Corvantis::freetype.FT_Bitmap_Init
#define FT_Done_Face ::Corvantis::freetype.FT_Done_Face
#define FT_Done_FreeType ::Corvantis::freetype.FT_Done_FreeType
#define FT_Get_Char_Index ::Corvantis::freetype.FT_Get_Char_Index
#define FT_Init_FreeType ::Corvantis::freetype.FT_Init_FreeType
#define FT_Load_Glyph ::Corvantis::freetype.FT_Load_Glyph
#define FT_New_Memory_Face ::Corvantis::freetype.FT_New_Memory_Face
#define FT_Outline_Get_CBox ::Corvantis::freetype.FT_Outline_Get_CBox
#define FT_Outline_Render ::Corvantis::freetype.FT_Outline_Render
#define FT_Render_Glyph ::Corvantis::freetype.FT_Render_Glyph
#define FT_Set_Char_Size ::Corvantis::freetype.FT_Set_Char_Size

namespace Corvantis {

const char* const Font::CharacterSet =
    "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890"
    "-=!@#$%^&*()_+[]\\{}|;':\",./<>?\t`~";

Character::~Character() {
    if (bitmap) bitmap->Release();
}

Character* Character::Copy() {
    Character* c = new Character;
    c->code = code;
    c->bearingx = bearingx;
    c->bearingy = bearingy;
    c->width = width;
    c->height = height;
    c->advance = advance;
    c->atlasx = atlasx;
    c->atlasy = atlasy;
    c->texturerect = texturerect;
    if (bitmap) c->bitmap = bitmap->Copy();
    return c;
}

Font::~Font() {
    Font::Reset();
    if (!path.empty()) System::Print("Deleting font \"" + LogPath() + "\"");
}

std::string Font::GetClassName() { return "Font"; }

void Font::KeepCharacter(Character* c) {
    auto it = characters.find(c->code);
    if (it != characters.end()) delete it->second;
    characters[c->code] = c;
}

void Font::DeleteCharacters() {
    for (auto& entry : characters) delete entry.second;
    characters.clear();
}

void Font::Reset() {
    if (atlas) {
        Texture* old = atlas;
        atlas = nullptr;
        old->Release();
    }
    DeleteCharacters();
}

Asset* Font::Copy() {
    Font* font = new Font;
    font->driver = driver;
    font->height = height;
    font->packx = packx;
    font->packy = packy;
    font->rowbottom = rowbottom;
    font->style = style;
    font->size = size;
    font->vertical = vertical;
    font->charset = charset;
    if (atlas) font->atlas = static_cast<Texture*>(atlas->Copy());
    for (auto& entry : characters) font->characters[entry.first] = entry.second->Copy();
    return font;
}

int Font::GetHeight() { return height; }

Texture* Font::GetTexture() { return atlas; }

// --- loading ---

namespace {
std::string FontKeySuffix(int size, int style, int charset) {
    return "|" + String::FromInt(size) + "|" + String::FromInt(style) + "|" + String::FromInt(charset);
}
}  // namespace

Font* Font::Load(const std::string& path, int size, int style, int charset, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    std::string suffix = FontKeySuffix(size, style, charset);
    Asset* asset = LoadShared(
        driver, path + suffix, flags,
        [&suffix](const std::string& realpath) {
            // The reader prints the loading line; the error line names the file alone.
            LoadLines lines;
            std::string file = realpath.substr(0, realpath.size() - suffix.size());
            lines.error = "Error: Failed to load font \"" + file + "\"";
            return lines;
        },
        [size, style, charset]() -> Asset* {
            Font* font = new Font;
            font->size = size;
            font->style = style;
            font->charset = charset;
            return font;
        },
        [](Asset* a) { return dynamic_cast<Font*>(a) != nullptr; });
    return static_cast<Font*>(asset);
}

Font* Font::Load(Stream* stream, int size, int style, int charset, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver || !stream) return nullptr;
    Font* font = new Font;
    font->driver = driver;
    font->size = size;
    font->style = style;
    font->charset = charset;
    if (!font->ReadStream(stream, flags)) {
        font->Release();
        return nullptr;
    }
    return font;
}

bool Font::Reload(int flags) {
    if (path.empty()) return false;
    Reset();
    std::vector<std::string> parts = String::Split(path, "|");
    while (parts.size() < 4) parts.push_back("");
    std::string file = FileSystem::RealPath(parts[0]);
    // The lines name the file as its storage spells it: the stream the read opened.
    Stream* stream = FileSystem::ReadFile(file);
    if (stream && !stream->name.empty()) {
        parts[0] = stream->name;
        spelled = path;
        spelled.replace(0, spelled.find('|'), stream->name);
    }
    System::Print("Loading font \"" + parts[0] + "\" (" + parts[1] + ", " + parts[2] + ", " + parts[3] + ")...");
    if (!stream) {
        System::Print("Failed to read file \"" + file + "\".");
        return false;
    }
    bool ok = ReadStream(stream, flags);
    delete stream;
    return ok;
}

bool Font::ReadStream(Stream* stream, int) {
    if (!stream) return false;
    int n = stream->GetSize() - stream->GetPos();
    if (n < 0) n = 0;
    FT_Library library = nullptr;
    if (!LoadFreeType() || FT_Init_FreeType(&library) != 0) {
        System::Print("Error: Failed to initialize FreeType library.");
        return false;
    }
    Bank* bank = Bank::TryCreate(n);
    FT_Face ftface = nullptr;
    auto release = [&]() {
        if (ftface) FT_Done_Face(ftface);
        face = nullptr;
        if (bank) bank->Release();
        FT_Done_FreeType(library);
    };
    if (bank) stream->Read(bank->GetData(), n);
    if (!bank || FT_New_Memory_Face(library, bank->GetData(), n, 0, &ftface) != 0) {
        ftface = nullptr;
        System::Print("Error: Failed to load font.");
        release();
        return false;
    }
    if (FT_Set_Char_Size(ftface, 0, static_cast<FT_F26Dot6>(size) * 64, 0, 96) != 0) {
        System::Print("Error: Error setting font size.");
        release();
        return false;
    }
    if (charset != English) {
        System::Print("Error: Failed to load font.");
        release();
        return false;
    }
    face = ftface;
    const int em = std::max(ftface->size->metrics.x_ppem, ftface->size->metrics.y_ppem);
    atlaslimit = std::min(GetAtlasLimit(), GetAtlasLimitForEm(em));
    glypharea = 0;
    toolarge = false;
    // Every glyph is measured and the measured glyphs are packed before any is rendered:
    // glyphs that cannot share one atlas (a damaged face may scale them to thousands of
    // pixels) fail the font unrendered, with no atlas made.
    for (const char* c = CharacterSet; *c && !toolarge; ++c) MeasureCharacter(static_cast<unsigned char>(*c));
    if (!toolarge && PackCharacters(atlaslimit) == 0) toolarge = true;
    DeleteCharacters();
    glypharea = 0;
    unmade = 0;
    for (const char* c = CharacterSet; *c; ++c) LoadCharacter(static_cast<unsigned char>(*c));
    vertical = FT_HAS_VERTICAL(ftface);
    // A glyph the face has but that could not be made fails the font: it is never loaded
    // short of one.
    bool built = !toolarge && unmade == 0 && BuildAtlas();
    if (toolarge) {
        PrintAtlasTooLarge();
    } else if (unmade != 0) {
        std::string character = "character " + String::FromInt(unmade);
        if (unmade > ' ' && unmade < 127)
            character = "\"" + std::string(1, static_cast<char>(unmade)) + "\" (" + character + ")";
        System::Print(std::string("Error: Failed to ") + (unmadeload ? "load" : "render") + " the glyph of " +
                      character + ".");
    }
    release();
    // Glyphs without an atlas cannot be drawn: the font is not loaded.
    if (!built) Reset();
    return built;
}

namespace {
// The pixel size of the bitmap a loaded glyph gives, before FreeType renders or converts it:
// the outline's box, or the bitmap it loaded.
void MeasureGlyph(FT_GlyphSlot glyph, long long& width, long long& rows) {
    width = rows = 0;
    if (glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&glyph->outline, &box);
        width = ((static_cast<long long>(box.xMax) + 63) >> 6) - (static_cast<long long>(box.xMin) >> 6);
        rows = ((static_cast<long long>(box.yMax) + 63) >> 6) - (static_cast<long long>(box.yMin) >> 6);
    } else if (glyph->format == FT_GLYPH_FORMAT_BITMAP) {
        const FT_Bitmap& loaded = glyph->bitmap;
        width = loaded.pixel_mode == FT_PIXEL_MODE_LCD ? loaded.width / 3 : loaded.width;
        rows = loaded.rows;
    }
}

// The default weights of the library's LCD filter.
const int LcdFilterWeights[5] = {0x08, 0x4D, 0x56, 0x4D, 0x08};

// Renders the outline glyph loaded in the slot another way, for one FreeType's renderer gave up
// on: its rasteriser keeps a fixed pool of cells for a band of rows, and a single row of a large
// glyph (a long edge that is nearly level, three times as long for LCD) can need more than the
// pool at any band height. Rendered in strips at most StripWidth wide, no row needs more. The
// bitmap is what the renderer would have made for the style, but for rounding (a few levels off
// near a strip's edge): for Smooth (and Pixel, which takes it as coverage) 8-bit coverage
// over the outline's box; for LCD the outline three times as wide rendered the same way over the
// box widened by the filter's reach, then filtered as the library filters LCD glyphs by default.
// The bitmap's rows are in `pixels`; false when the rasteriser still fails.
bool RenderInStrips(FT_GlyphSlot glyph, int style, std::vector<unsigned char>& pixels, FT_Bitmap& bitmap) {
    constexpr int StripWidth = 256;
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    const FT_Outline& loaded = glyph->outline;
    const bool lcd = style == Font::LCD;
    FT_BBox box;
    FT_Outline_Get_CBox(&loaded, &box);
    if (lcd) {
        box.xMin -= 43;
        box.xMax += 43;
    }
    const long long left = box.xMin >> 6, bottom = box.yMin >> 6;
    const long long width = (((box.xMax + 63) >> 6) - left) * (lcd ? 3 : 1);
    const long long rows = ((box.yMax + 63) >> 6) - bottom;
    FT_Bitmap_Init(&bitmap);
    bitmap.num_grays = 256;
    bitmap.pixel_mode = lcd ? FT_PIXEL_MODE_LCD : FT_PIXEL_MODE_GRAY;
    // An empty outline (a space) makes an empty bitmap.
    if (width <= 0 || rows <= 0) {
        bitmap.width = static_cast<unsigned>(std::max(width, 0LL));
        return true;
    }
    pixels.assign(static_cast<size_t>(width * rows), 0);
    // The outline moved to the bitmap's origin (and stretched for LCD), in a copy.
    std::vector<FT_Vector> points(loaded.points, loaded.points + loaded.n_points);
    for (FT_Vector& v : points) {
        v.x = (lcd ? 3 * v.x : v.x) - left * 64 * (lcd ? 3 : 1);
        v.y -= bottom * 64;
    }
    FT_Outline outline = loaded;
    outline.points = points.data();
    std::vector<unsigned char> strip;
    for (long long x = 0; x < width; x += StripWidth) {
        const int stripwidth = static_cast<int>(std::min<long long>(StripWidth, width - x));
        strip.assign(static_cast<size_t>(stripwidth * rows), 0);
        FT_Bitmap target;
        FT_Bitmap_Init(&target);
        target.width = static_cast<unsigned>(stripwidth);
        target.rows = static_cast<unsigned>(rows);
        target.pitch = stripwidth;
        target.buffer = strip.data();
        target.num_grays = 256;
        target.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Raster_Params params;
        std::memset(&params, 0, sizeof params);
        params.target = &target;
        params.source = &outline;
        params.flags = FT_RASTER_FLAG_AA;
        for (FT_Vector& v : points) v.x -= x * 64;
        const FT_Error error = FT_Outline_Render(glyph->library, &outline, &params);
        for (FT_Vector& v : points) v.x += x * 64;
        if (error != 0) return false;
        for (long long j = 0; j < rows; ++j)
            std::memcpy(&pixels[static_cast<size_t>(j * width + x)], &strip[static_cast<size_t>(j * stripwidth)],
                        static_cast<size_t>(stripwidth));
    }
    if (lcd) {
        std::vector<int> row(static_cast<size_t>(width));
        for (long long j = 0; j < rows; ++j) {
            unsigned char* line = &pixels[static_cast<size_t>(j * width)];
            row.assign(line, line + width);
            for (long long i = 0; i < width; ++i) {
                int sum = 0;
                for (int k = 0; k < 5; ++k) {
                    const long long from = i - 2 + k;
                    if (from >= 0 && from < width) sum += LcdFilterWeights[k] * row[static_cast<size_t>(from)];
                }
                line[i] = static_cast<unsigned char>(std::min(255, sum >> 8));
            }
        }
    }
    bitmap.width = static_cast<unsigned>(width);
    bitmap.rows = static_cast<unsigned>(rows);
    bitmap.pitch = static_cast<int>(width);
    bitmap.buffer = pixels.data();
    return true;
}

// Loads the glyph at index in the slot of the face for the style. A glyph whose hinting
// program fails (a damaged face) is loaded unhinted, as its outline is still sound.
FT_Error LoadGlyph(FT_Face face, FT_UInt index, int style) {
    const FT_Int32 flags = style == Font::LCD ? FT_LOAD_TARGET_LCD : FT_LOAD_DEFAULT;
    FT_Error error = FT_Load_Glyph(face, index, flags);
    if (error != 0) error = FT_Load_Glyph(face, index, flags | FT_LOAD_NO_HINTING);
    return error;
}
}  // namespace

bool Font::renderinstrips = false;

void Font::MeasureCharacter(int code) {
    FT_Face ftface = static_cast<FT_Face>(face);
    if (!ftface) return;
    FT_UInt index = FT_Get_Char_Index(ftface, code);
    if (index == 0) return;
    if (LoadGlyph(ftface, index, style) != 0) return;
    long long width, rows;
    MeasureGlyph(ftface->glyph, width, rows);
    if (!Admit(width, rows)) return;
    glypharea += width * rows;
    Character* c = new Character;
    c->code = code;
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(rows);
    KeepCharacter(c);
}

Character* Font::LoadCharacter(int code) {
    FT_Face ftface = static_cast<FT_Face>(face);
    if (!ftface || toolarge) return nullptr;
    FT_UInt index = FT_Get_Char_Index(ftface, code);
    if (index == 0) return nullptr;
    // From here on a glyph the face has that is not made leaves the font unmade.
    auto fail = [this, code](bool load) -> Character* {
        if (unmade == 0) {
            unmade = code;
            unmadeload = load;
        }
        return nullptr;
    };
    if (LoadGlyph(ftface, index, style) != 0) return fail(true);
    FT_GlyphSlot glyph = ftface->glyph;
    long long measuredwidth, measuredrows;
    MeasureGlyph(glyph, measuredwidth, measuredrows);
    if (!Admit(measuredwidth, measuredrows)) return nullptr;
    // The bitmap of an outline rendered in strips, when FreeType's own render gives up on it.
    std::vector<unsigned char> strips;
    FT_Bitmap stripped;
    bool instrips = false;
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
        if (style >= Pixel && style <= LCD) {
            static const FT_Render_Mode modes[] = {FT_RENDER_MODE_MONO, FT_RENDER_MODE_NORMAL, FT_RENDER_MODE_LCD};
            if (renderinstrips || FT_Render_Glyph(glyph, modes[style]) != 0) {
                if (!RenderInStrips(glyph, style, strips, stripped)) return fail(false);
                instrips = true;
            }
        }
    }
    if (style < Pixel || style > LCD) return nullptr;
    const FT_Bitmap& bm = instrips ? stripped : glyph->bitmap;
    static const unsigned char expected[] = {FT_PIXEL_MODE_MONO, FT_PIXEL_MODE_GRAY, FT_PIXEL_MODE_LCD};
    // Bitmap fonts (and embedded strikes) come in their own layout, mostly one bit a pixel,
    // whatever the style asks for: such a bitmap is turned into 8-bit coverage first and
    // then written in the style's layout.
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const bool convert = bm.pixel_mode != expected[style];
    if (convert && (bm.pixel_mode == FT_PIXEL_MODE_LCD || bm.pixel_mode == FT_PIXEL_MODE_LCD_V ||
                    FT_Bitmap_Convert(glyph->library, &bm, &converted, 1) != 0)) {
        FT_Bitmap_Done(glyph->library, &converted);
        return fail(false);
    }
    const FT_Bitmap& source = convert ? converted : bm;
    if (source.pitch < 0) {
        FT_Bitmap_Done(glyph->library, &converted);
        return fail(false);
    }
    int w = static_cast<int>(source.width);
    int rows = static_cast<int>(source.rows);
    int pitch = source.pitch;
    int width = style == LCD && !convert ? w / 3 : w;
    if (!Admit(width, rows)) {
        FT_Bitmap_Done(glyph->library, &converted);
        return nullptr;
    }
    glypharea += static_cast<long long>(width) * rows;
    // Converted levels run from 0 to num_grays - 1 (0 and 1 for one-bit bitmaps).
    const int levels = convert && source.num_grays > 1 ? source.num_grays - 1 : 255;

    if (code == 'M') height = rows;
    Character* c = new Character;
    c->code = code;
    c->bearingx = static_cast<int>(glyph->metrics.horiBearingX / 64);
    c->bearingy = static_cast<int>(glyph->metrics.horiBearingY / 64);
    c->width = width;
    c->height = rows;
    c->advance = static_cast<int>(glyph->metrics.horiAdvance / 64);
    int bytes = width * rows * (style == LCD ? 3 : 1);
    c->bitmap = Bank::Create(bytes);
    unsigned char* out = c->bitmap->GetData();
    const unsigned char* src = source.buffer;
    // A converted level's byte in the style's layout (each of the three for LCD).
    unsigned char level[256];
    for (int v = 0; v < 256; ++v) {
        int coverage = std::min(255, v * 255 / levels);
        level[v] = static_cast<unsigned char>(style == Pixel    ? (coverage >= 128 ? 255 : 0)
                                              : style == Smooth ? coverage
                                                                : 255 - coverage);
    }
    // Row by row, the style chosen once a row: glyphs may be thousands of pixels.
    const int stored = style == LCD ? 3 : 1;
    for (int j = 0; j < rows; ++j) {
        const unsigned char* row = src + static_cast<long>(j) * pitch;
        unsigned char* line = out + static_cast<size_t>(j) * width * stored;
        if (convert) {
            for (int i = 0; i < width; ++i)
                for (int k = 0; k < stored; ++k) line[stored * i + k] = level[row[i]];
        } else if (style == Pixel) {
            for (int i = 0; i < width; ++i) line[i] = (row[i / 8] & (0x80 >> (i % 8))) ? 255 : 0;
        } else if (style == Smooth) {
            if (width > 0) std::memcpy(line, row, static_cast<size_t>(width));
        } else {
            for (int n = 0; n < 3 * width; ++n) line[n] = static_cast<unsigned char>(255 - row[n]);
        }
    }
    FT_Bitmap_Done(glyph->library, &converted);
    KeepCharacter(c);
    return c;
}

// --- the atlas ---

int Font::GetAtlasLimit() {
    // Without a driver to ask, the side the engine's textures take by default.
    int limit = 16384;
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Texture* probe = driver ? driver->CreateTexture() : nullptr;
    if (probe) {
        int largest = probe->GetMaxSize();
        if (largest > 0) limit = largest;
        probe->Release();
    }
    return limit;
}

int Font::GetAtlasLimitForEm(int em) {
    // A cell is four ems, a pixel of rounding on either side and the pixel between glyphs;
    // rows of at least ten such glyphs, ten rows high, hold all 96.
    const long long cell = 4LL * std::max(em, 0) + 3;
    long long side = 128;
    while (side < 10 * cell && side < (1 << 30)) side *= 2;
    return static_cast<int>(side);
}

bool Font::Admit(long long width, long long rows) {
    long long limit = atlaslimit > 0 ? atlaslimit : GetAtlasLimit();
    // The glyphs cover at most the whole atlas, without the pixel between them.
    if (toolarge || width > limit || rows > limit || glypharea + width * rows > limit * limit) toolarge = true;
    return !toolarge;
}

void Font::PrintAtlasTooLarge() const {
    std::string limit = String::FromInt(atlaslimit > 0 ? atlaslimit : GetAtlasLimit());
    System::Print("Error: The font's glyphs need an atlas larger than " + limit + " x " + limit + " pixels.");
}

int Font::PackCharacters(int limit) {
    int atlassize = 128;
    bool placed = false;
    while (!placed) {
        if (atlassize > limit) return 0;
        placed = true;
        packx = packy = rowbottom = 0;
        for (auto& entry : characters) {
            Character* c = entry.second;
            if (packx + c->width > atlassize) {
                packx = 0;
                packy = rowbottom + 1;
                rowbottom = packy;
            }
            // Grow while the glyph is taller than the space left, or wider than the atlas.
            if (packy + c->height > atlassize || c->width > atlassize) {
                atlassize *= 2;
                placed = false;
                break;
            }
            c->atlasx = packx;
            c->atlasy = packy;
            float s = static_cast<float>(atlassize);
            c->texturerect = Vec4(packx / s, packy / s, (packx + c->width) / s, (packy + c->height) / s);
            if (packy + c->height > rowbottom) rowbottom = packy + c->height;
            packx += c->width + 1;
        }
    }
    return atlassize;
}

std::string Font::MakeAtlasImage(int atlassize) {
    std::string image(static_cast<size_t>(atlassize) * atlassize * 4, '\0');
    unsigned char* pixels = reinterpret_cast<unsigned char*>(image.data());
    for (auto& entry : characters) {
        Character* c = entry.second;
        if (!c->bitmap) continue;
        const unsigned char* bits = c->bitmap->GetData();
        for (int j = 0; j < c->height; ++j) {
            unsigned char* p = pixels + (static_cast<size_t>(c->atlasy + j) * atlassize + c->atlasx) * 4;
            if (style == LCD) {
                const unsigned char* row = bits + static_cast<size_t>(j) * c->width * 3;
                for (int i = 0; i < c->width; ++i, p += 4, row += 3) {
                    p[0] = row[0];
                    p[1] = row[1];
                    p[2] = row[2];
                    p[3] = 255;
                }
            } else {
                const unsigned char* row = bits + static_cast<size_t>(j) * c->width;
                for (int i = 0; i < c->width; ++i, p += 4) {
                    p[0] = p[1] = p[2] = 255;
                    p[3] = row[i];
                }
            }
        }
    }
    return image;
}

bool Font::BuildAtlas() {
    if (atlaslimit <= 0) atlaslimit = GetAtlasLimit();
    int atlassize = PackCharacters(atlaslimit);
    if (atlas) {
        Texture* old = atlas;
        atlas = nullptr;
        old->Release();
    }
    // Glyphs that need more than the limit fail the load.
    if (atlassize == 0) {
        PrintAtlasTooLarge();
        return false;
    }
    atlas = Texture::Create(atlassize, atlassize, Texture::RGBA8, 0, 1, 0);
    if (!atlas) {
        System::Print("Error: Failed to create a font atlas of " + String::FromInt(atlassize) + " x " +
                      String::FromInt(atlassize) + " pixels.");
        return false;
    }
    atlas->SetFilter(style == Smooth ? Texture::Smooth : Texture::Pixel);
    std::string image = MakeAtlasImage(atlassize);
    atlas->SetPixels(image.data(), 0, 0, 0);
    return true;
}

// --- drawing ---

void Font::DrawText(const std::string& text, float x, float y, float scale) {
    if (scale == 0) scale = 1;
    GraphicsDriver* graphics = GraphicsDriver::GetCurrent();
    if (!graphics) return;
    if (atlas) atlas->Bind(0);
    graphics->BeginText(x, y, style == LCD ? 1 : 0);
    float pen = 0;
    for (char ch : text) {
        auto it = characters.find(static_cast<signed char>(ch));
        if (it == characters.end()) continue;
        Character* c = it->second;
        graphics->DrawCharacter(pen + c->bearingx, static_cast<float>(height - c->bearingy),
                                static_cast<float>(c->width), static_cast<float>(c->height), c->texturerect);
        pen += c->advance * scale;
    }
    graphics->EndText();
}

int Font::GetTextWidth(const std::string& text) {
    int width = 0;
    for (char ch : text) {
        auto it = characters.find(static_cast<signed char>(ch));
        if (it != characters.end()) width += it->second->advance;
    }
    return width;
}

}  // namespace Corvantis

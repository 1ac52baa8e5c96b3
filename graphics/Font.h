#pragma once
// A font file turned into a glyph atlas: at load time a fixed set of 96 characters is
// rasterised with FreeType at one size and style, each glyph's metrics and bitmap are kept
// in a Character, and all bitmaps are packed into one square RGBA texture. Drawing text is
// then a run of textured quads through the graphics driver; FreeType is not touched again.
//
// The atlas is at most the driver's largest texture a side, and at most what a grid of 10 x 10
// glyphs four ems square needs (GetAtlasLimitForEm: only a damaged face's glyphs need more);
// every glyph's bitmap size is measured from its outline and the measured glyphs are packed
// before FreeType renders any, so a font whose glyphs cannot fit stops before anything large is
// made. FreeType's rasteriser holds a fixed pool of cells a band of rows, which one row of a
// large glyph can overflow at any band height (a long, nearly level edge: in the LCD style,
// rendered three times as wide, the "e" of the default font from size 529): a glyph its render
// gives up on is rendered in strips 256 pixels wide into the same bitmap, filtered for LCD as
// the library filters by default. The Pixel style in strips (reached only when the one-bit
// renderer gives up, or through the test switch renderinstrips) thresholds the smooth coverage
// at half instead of using the one-bit rasteriser. A glyph whose hinting program fails is
// loaded again without hinting. A glyph the face has that still cannot be made fails the font,
// with its line naming the step that failed (load or render). FreeType is opened with dlopen
// when the first font is read (Font.cpp).
#include <map>
#include <string>

#include "core/Vec4.h"
#include "files/Asset.h"

namespace Corvantis {

class Bank;
class Stream;
class Texture;

// One rasterised glyph.
class Character {
public:
    int code = 0;
    int bearingx = 0;  // the glyph's left edge from the pen
    int bearingy = 0;  // the glyph's top above the baseline
    int width = 0;     // bitmap width in pixels
    int height = 0;    // bitmap height in pixels
    int advance = 0;   // pen advance in pixels
    int atlasx = 0;    // the bitmap's top-left pixel in the atlas
    int atlasy = 0;
    // (left, top, right, bottom) of the bitmap in the atlas, 0 to 1.
    Vec4 texturerect{0, 0, 0, 0};
    // width x height bytes (x 3 for LCD), rows top first; owned.
    Bank* bitmap = nullptr;

    Character() = default;
    Character(const Character&) = delete;
    Character& operator=(const Character&) = delete;
    virtual ~Character();
    // A new record with the same metrics and atlas place and a copy of the bitmap.
    virtual Character* Copy();
};

class Font : public Asset {
public:
    // Styles.
    static constexpr int Pixel = 0;   // one-bit glyphs
    static constexpr int Smooth = 1;  // 8-bit coverage
    static constexpr int LCD = 2;     // sub-pixel coverage
    // Character sets.
    static constexpr int English = 0;
    // The characters rasterised, in this order.
    static const char* const CharacterSet;

    // The glyph atlas; one reference.
    Texture* atlas = nullptr;
    // Pixel height of the glyph of "M": the line height callers use.
    int height = 0;
    // The packing cursor BuildAtlas leaves behind.
    int packx = 0;
    int packy = 0;
    int rowbottom = 0;
    // Owned, by character code.
    std::map<int, Character*> characters;
    int style = 0;
    // Character height in points at 96 dots per inch.
    int size = 0;
    bool vertical = false;
    int charset = 0;

    Font() = default;
    // Resets, then prints "Deleting font ..." when the path is set.
    ~Font() override;

    std::string GetClassName() override;
    // Reads the file named by the path's first "|" part.
    bool Reload(int flags) override;
    // Releases the atlas and deletes every character; the settings stay.
    void Reset() override;
    // A new font with a copy of the atlas and of every character; no path, in no cache.
    Asset* Copy() override;

    virtual Character* LoadCharacter(int code);
    virtual bool BuildAtlas();
    // Scale spaces the glyphs (0 is taken as 1); it does not enlarge them.
    virtual void DrawText(const std::string& text, float x, float y, float scale);
    // The sum of the advances of the characters the font has.
    virtual int GetTextWidth(const std::string& text);
    virtual int GetHeight();
    virtual Texture* GetTexture();
    virtual bool ReadStream(Stream* stream, int flags);

    // The cached load; the cache key and the path are "<real path>|<size>|<style>|<charset>".
    // Null without a graphics driver or when the file cannot be read as a font.
    static Font* Load(const std::string& path, int size, int style = Smooth, int charset = English, int flags = 0);
    // A new uncached font read from the stream; null when reading fails.
    static Font* Load(Stream* stream, int size, int style = Smooth, int charset = English, int flags = 0);

    // Places every character in an atlas of the returned size (128, doubled until all fit),
    // setting atlas places and texture rectangles and leaving the cursor in the font; 0 when
    // they need an atlas larger than the limit.
    int PackCharacters(int limit);
    // The largest atlas side fonts of the current graphics driver get: its largest texture.
    static int GetAtlasLimit();
    // The largest atlas side a font of the given em (in pixels) may need: room for a grid of
    // 10 x 10 glyphs four ems square. Glyphs each within four ems always fit, ten or more to a
    // row; glyphs that need more come from a damaged face (one whose em is a sliver of its
    // outlines), and fail before they are rendered.
    static int GetAtlasLimitForEm(int em);
    // The atlas pixels (size x size RGBA) of the placed characters.
    std::string MakeAtlasImage(int atlassize);

    // Renders every outline glyph the way a glyph FreeType's renderer gives up on is rendered
    // (for tests that compare the two).
    static bool renderinstrips;

private:
    // Loads the character's glyph and keeps the size of the bitmap it would give in a
    // character without a bitmap, or marks the font too large for its atlas.
    void MeasureCharacter(int code);
    // Whether a glyph of the given bitmap size can still join the atlas: false (and from then
    // on) when it is wider or taller than the atlas limit or the glyphs so far cover its area.
    bool Admit(long long width, long long rows);
    // Prints the line of a font whose glyphs need a larger atlas than the limit.
    void PrintAtlasTooLarge() const;
    // Keeps the character under its code, deleting one kept there before.
    void KeepCharacter(Character* c);
    // Deletes every character and empties the map.
    void DeleteCharacters();

    // The FreeType face while the font is read; null otherwise.
    void* face = nullptr;
    // While the font is read: the atlas limit, the area of the glyphs kept so far, and
    // whether they no longer fit.
    int atlaslimit = 0;
    long long glypharea = 0;
    bool toolarge = false;
    // The code of the first glyph the face has that could not be made (it fails the font), or 0.
    int unmade = 0;
    bool unmadeload = false;  // whether that glyph failed to load, not to render
};

}  // namespace Corvantis

// The font reader: arbitrary bytes are read as a font file through FreeType at size 12 (16
// pixels, a size bitmap fonts commonly hold) in each of the three styles, the glyphs packed
// into an atlas held in plain memory. A file that loads has every glyph inside its atlas.
// The seeds are whole fonts: TrueType, CFF and bitmap-only.
#include <cstddef>
#include <cstdint>

#include "files/Bank.h"
#include "files/Stream.h"
#include "graphics/Font.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/MemoryTexture.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

// A display-free driver whose textures are memory.
class AtlasDriver : public CorvantisTest::TestGraphicsDriver {
public:
    Texture* CreateTexture() override {
        Texture* texture = new CorvantisFuzz::MemoryTexture;
        texture->driver = this;
        return texture;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    new AtlasDriver;  // the current graphics driver for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bank* bank = Bank::Create(static_cast<int>(size));
    if (size > 0) bank->PokeData(0, data, static_cast<int>(size));
    BankStream* stream = BankStream::Create(bank, true);
    for (int style : {Font::Pixel, Font::Smooth, Font::LCD}) {
        stream->Seek(0);
        Font* font = Font::Load(stream, 12, style);
        if (!font) continue;
        Texture* atlas = font->GetTexture();
        if (!atlas) __builtin_trap();
        int s = atlas->GetWidth();
        for (auto& entry : font->characters) {
            Character* c = entry.second;
            if (c->atlasx < 0 || c->atlasy < 0 || c->atlasx + c->width > s || c->atlasy + c->height > s)
                __builtin_trap();
        }
        font->Release();
    }
    delete stream;
    return 0;
}

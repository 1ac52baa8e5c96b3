// The texture file reader: an arbitrary file is read into a texture whose storage is plain
// memory (no GL), which checks every upload against the level it names. A file that cannot
// be read gives an error line and false; a file that loads has consistent levels.
#include <cstddef>
#include <cstdint>

#include "files/Stream.h"
#include "graphics/Texture.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/MemoryTexture.h"

using namespace Corvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CorvantisFuzz::MemoryTexture* texture = new CorvantisFuzz::MemoryTexture;
    texture->path = CorvantisFuzz::WriteInput("input.tex", data, size);
    if (texture->Reload(0)) {
        if (texture->pendingstream || texture->pendinglevel != -1) __builtin_trap();
        long long bytes = 0;
        for (int level = 0; level < texture->CountMipmaps(); ++level)
            bytes += static_cast<long long>(texture->GetMipmapSize(level)) * texture->CountFaces();
        if (bytes > static_cast<long long>(size)) __builtin_trap();
    }
    texture->path.clear();
    texture->Release();
    return 0;
}

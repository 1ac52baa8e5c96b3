// The texture file reader: an arbitrary file is read into a texture whose storage is plain
// memory (no GL), which checks every upload against the level it names. A file that cannot
// be read gives an error line and false; a file that loads has consistent levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/Stream.h"
#include "graphics/Texture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace Corvantis;

namespace {

class MemoryTexture : public Texture {
public:
    std::vector<std::vector<unsigned char>> storage;  // face-major, one entry a level

    bool Initialize(int w, int h, int f, int flags, int frames, int s) override {
        format = f;
        width = w;
        height = h;
        samples = s;
        if (frames < 1) return false;
        mipmapped = (flags & 2) != 0;
        storage.assign(static_cast<size_t>(CountFaces() * CountMipmaps()), {});
        for (int face = 0; face < CountFaces(); ++face)
            for (int level = 0; level < CountMipmaps(); ++level)
                storage[static_cast<size_t>(face * CountMipmaps() + level)].resize(
                    static_cast<size_t>(GetMipmapSize(level)));
        return true;
    }
    void SetPixels(const void* data, int level, int, int face) override {
        std::vector<unsigned char>& slot = Slot(level, face);
        if (data && !slot.empty()) std::memcpy(slot.data(), data, slot.size());
    }
    void GetPixels(void* data, int level, int, int face) override {
        std::vector<unsigned char>& slot = Slot(level, face);
        if (data && !slot.empty()) std::memcpy(data, slot.data(), slot.size());
    }
    void Bind(int) override { LoadNextMipmap(); }
    Asset* Copy() override { return nullptr; }

private:
    std::vector<unsigned char>& Slot(int level, int face) {
        if (level < 0 || level >= CountMipmaps() || face < 0 || face >= CountFaces()) __builtin_trap();
        size_t at = static_cast<size_t>(face * CountMipmaps() + level);
        if (at >= storage.size()) __builtin_trap();
        if (storage[at].size() != static_cast<size_t>(GetMipmapSize(level))) __builtin_trap();
        return storage[at];
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryTexture* texture = new MemoryTexture;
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

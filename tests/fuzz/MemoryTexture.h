#pragma once
// A texture whose storage is plain memory (no GL), which checks every transfer against the
// level it names: the texture of the harnesses that read texture files and build font
// atlases.
#include <cstring>
#include <vector>

#include "graphics/Texture.h"

namespace CorvantisFuzz {

class MemoryTexture : public Corvantis::Texture {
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
    Corvantis::Asset* Copy() override { return nullptr; }

private:
    std::vector<unsigned char>& Slot(int level, int face) {
        if (level < 0 || level >= CountMipmaps() || face < 0 || face >= CountFaces()) __builtin_trap();
        size_t at = static_cast<size_t>(face * CountMipmaps() + level);
        if (at >= storage.size()) __builtin_trap();
        if (storage[at].size() != static_cast<size_t>(GetMipmapSize(level))) __builtin_trap();
        return storage[at];
    }
};

}  // namespace CorvantisFuzz

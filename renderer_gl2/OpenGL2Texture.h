#pragma once
// The OpenGL 2 texture: GL storage for every face and level, uploads and read-backs in the
// layout of the engine's pixel formats, and binding with the filter and clamp modes.
#include "graphics/Texture.h"

namespace Corvantis {

class OpenGL2Texture : public Texture {
public:
    unsigned int texturename = 0;

    OpenGL2Texture();
    virtual ~OpenGL2Texture();

    void Reset() override;
    Asset* Copy() override;
    void GetPixels(void* data, int level = 0, int frame = 0, int face = 0) override;
    void SetPixels(const void* data, int level = 0, int frame = 0, int face = 0) override;
    bool Initialize(int width, int height, int format, int flags, int frames, int samples) override;
    void SetFilter(int filter) override;
    void Bind(int unit = 0) override;
    int GetMaxSize() override;

    // GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE or GL_TEXTURE_CUBE_MAP.
    virtual unsigned int GetGLTarget();

private:
    // The sampling parameters the GL texture holds, as last sent (0 unknown): minification,
    // magnification, and wrapping along s, t and r. They belong to the texture, in every
    // context that shares it.
    enum { Min, Mag, WrapS, WrapT, WrapR, Parameters };
    int applied[Parameters] = {};

    // The parameters Bind gives the texture; false where a filter leaves one as it is.
    void Wanted(int f, unsigned int smoothmin, int (&values)[Parameters], bool (&set)[Parameters]) const;
    // Sends the parameters set that the texture, bound to the active unit, does not hold yet.
    void Apply(unsigned int gltarget, const int (&values)[Parameters], const bool (&set)[Parameters]);
    // Whether the texture holds them all.
    bool Holds(const int (&values)[Parameters], const bool (&set)[Parameters]) const;
    // The GL texture deleted: nothing is held or bound any more.
    void DeleteName();
};

}  // namespace Corvantis

#pragma once
// The API-neutral image resource: a 2D texture or a cube map with a pixel format, a mip
// chain, a filter, per-axis clamp flags and an optional multisample count. Textures loaded
// from ".tex" files live in the graphics driver's asset cache; textures from Create live
// outside it. The graphics driver's texture class realises storage, upload, read-back and
// binding; this class keeps the state, the level arithmetic and the texture file.
#include <string>

#include "files/Asset.h"

namespace Corvantis {

class GraphicsDriver;
class Stream;

class Texture : public Asset {
public:
    // Targets.
    static const int Texture2D;
    static const int Cubemap;
    // Pixel formats.
    static const int RGBA8;
    static const int RGBA;
    static const int RGBA16F;
    static const int RGBA32F;
    static const int DXT1A;
    static const int DXT3;
    static const int DXT5;
    static const int RGB;
    static const int DXT1;
    static const int BGR;
    static const int BGRA;
    static const int Depth;
    static const int R11G11B10F;
    static const int Alpha;
    static const int Intensity;
    static const int DXT5Alt;
    // Filters.
    static const int Pixel;
    static const int Smooth;
    // Material texture slots.
    static const int Diffuse;
    static const int Normal;
    static const int Specular;
    static const int Lightmap;
    static const int Reflection;
    static const int Emission;
    static const int Displacement;
    static const int Ambient;
    static const int Refraction;

    // Texture units 0-31: the texture bound at each, or null. Bind fills it; Reset and the
    // destructor clear the entries naming the texture.
    static constexpr int MaxUnits = 32;
    static Texture* TextureUnits[MaxUnits];

    int filter = 0;
    int format = 0;
    int target = 2;
    bool mipmapped = false;
    float floatproperty = 1.0f;
    int unit = -1;
    int width = 0;
    int height = 0;
    int depth = 1;
    bool clamp[3] = {false, false, false};
    int pendinglevel = -1;
    int samples = 0;
    Stream* pendingstream = nullptr;  // owned
    // Offset of an embedded square RGBA8 image in the file named by the path; -1: the path
    // names a texture file.
    int dataoffset = -1;

    Texture();
    // "Deleting texture ..." for a path ending in .tex; lowers the owner's texture count.
    virtual ~Texture();

    std::string GetClassName() override;

    // The texture file reader (or the embedded image).
    bool Reload(int flags) override;
    // Closes a pending file, forgets the bound unit; keeps size, format and target.
    void Reset() override;

    virtual int CountFaces();
    virtual bool Save(const std::string& path);
    virtual void GetPixels(void* data, int level = 0, int frame = 0, int face = 0) = 0;
    // Null data only allocates the level.
    virtual void SetPixels(const void* data, int level = 0, int frame = 0, int face = 0) = 0;
    // Fills levels 1 and up from level 0 given in the bank's bytes (GetMipmapSize(0) of
    // them); false for sizes that are not powers of two.
    virtual bool BuildMipmaps(const void* level0);
    virtual void LoadNextMipmap();
    virtual void LoadMipmaps();
    virtual int CountMipmaps();
    virtual int GetSamples();
    virtual void LoadMipmap(int level);
    virtual int GetMipmapSize(int level);
    virtual int GetMipmapWidth(int level);
    virtual int GetMipmapHeight(int level);
    virtual int GetMipmapDepth(int level);
    virtual int CountFrames();
    // Flags value 2 asks for a full mip chain.
    virtual bool Initialize(int width, int height, int format, int flags, int frames, int samples) = 0;
    virtual int GetWidth(int level = 0);
    virtual int GetHeight(int level = 0);
    virtual int GetDepth(int level = 0);
    virtual void SetFilter(int filter);
    virtual int GetDataSize(int width, int height, int format);
    virtual void Bind(int unit = 0) = 0;
    virtual int GetTarget();
    virtual int GetFormat();
    virtual void SetClampMode(bool x, bool y = false, bool z = false);
    // False for an axis outside 0-2.
    virtual bool GetClampMode(int axis = 0);
    virtual void SetFloatProperty(float value);
    virtual float GetFloatProperty();
    virtual int GetFilter();
    virtual void Draw(int x, int y, int width = 0, int height = 0);
    // The largest width or height the back end takes (the texture file reader refuses more).
    virtual int GetMaxSize();

    // Bytes of one face of a w x h level of the format with the given depth, in 64 bits.
    static long long DataSize(long long w, long long h, long long d, int format);
    // True for the format codes the engine knows.
    static bool IsKnownFormat(int format);

    static Texture* Load(const std::string& path, int flags = 0);
    static Texture* Create(int width, int height, int format = 1, int flags = 0, int frames = 1, int samples = 0);

private:
    bool ReloadEmbedded();
    bool ReadTextureFile();
    void ClosePending();
    // Fails the reader: prints the line, closes the file.
    bool ReaderError(const std::string& line);
};

}  // namespace Corvantis

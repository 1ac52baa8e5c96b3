/*
 * Keeps a texture's pixels in GL and binds it to texture units with as few GL calls as it can.
 * Initialize checks the request and reserves storage by calling SetPixels without data. SetPixels
 * and GetPixels borrow unit 0 through Bind and then put back the texture that was there. Bind
 * keeps TextureUnits and each texture's unit in step, while applied remembers the sampling
 * parameters last sent, so a repeated bind can return early.
 */
#include "renderer_gl2/OpenGL2Texture.h"

#include <vector>

#include "core/Debug.h"
#include "core/String.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"

namespace Corvantis {

namespace {

// How one engine format is stored and transferred. The compressed formats leave format and type at
// 0, since their transfers do not use them. GetPixels refuses a format that is not readable.
struct GLFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool compressed = false;
    bool readable = false;
};

// The GL layout of each engine pixel format; false for a code the engine does not know.
bool Resolve(int code, GLFormat& f) {
    switch (code) {
    case 1:
        f = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, false, true};
        return true;
    case 2:
        f = {GL_RGBA, GL_RGBA, GL_HALF_FLOAT, false, false};
        return true;
    case 3:
        f = {GL_RGBA, GL_RGBA, GL_FLOAT, false, false};
        return true;
    case 4:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, true};
        return true;
    case 5:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, true};
        return true;
    case 6:
    case 20:
        f = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, true};
        return true;
    case 7:
        // Pixels travel as three bytes each, but GL is asked to store them with alpha.
        f = {GL_RGBA, GL_RGB, GL_UNSIGNED_BYTE, false, true};
        return true;
    case 8:
        f = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, true, true};
        return true;
    case 10:
        f = {GL_RGBA, GL_BGR, GL_UNSIGNED_BYTE, false, false};
        return true;
    case 11:
        f = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, false, false};
        return true;
    case 12:
        f = {GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT, false, true};
        return true;
    case 17:
        f = {GL_R11F_G11F_B10F, GL_RGBA, GL_FLOAT, false, false};
        return true;
    case 18:
        f = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, false, true};
        return true;
    case 19:
        f = {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, false, true};
        return true;
    default:
        return false;
    }
}

// Makes GL read and write rows without padding. A 3 pixel wide RGB row is 9 bytes, but GL's
// default alignment of 4 would step 12 bytes from row to row.
void SetTransferRows(int w) {
    glPixelStorei(GL_PACK_ROW_LENGTH, w);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

}  // namespace

OpenGL2Texture::OpenGL2Texture() = default;

OpenGL2Texture::~OpenGL2Texture() {
    Texture::Reset();
    DeleteName();
}

void OpenGL2Texture::DeleteName() {
    if (texturename) {
        // GL may reuse the name for another texture, so the cached binding is dropped before the
        // deletion.
        GLState::ForgetTexture(texturename);
        glDeleteTextures(1, &texturename);
    }
    texturename = 0;
    // A new GL texture starts with default parameters. Zero equals none of the values sent here,
    // so the next Bind sends them all.
    for (int& value : applied) value = 0;
}

unsigned int OpenGL2Texture::GetGLTarget() {
    if (target == 4) return GL_TEXTURE_CUBE_MAP;
    return samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

int OpenGL2Texture::GetMaxSize() { return GetGLInteger(GL_MAX_TEXTURE_SIZE); }

void OpenGL2Texture::Reset() {
    DeleteName();
    // A new name is taken at once, but it has no storage until Initialize runs, which then keeps
    // this name.
    glGenTextures(1, &texturename);
    Texture::Reset();
}

bool OpenGL2Texture::Initialize(int w, int h, int f, int flags, int frames, int s) {
    // The fields are set first because Bind, CountFaces, CountMipmaps and SetPixels below work
    // from them. A refused call therefore still leaves the new values in place.
    format = f;
    width = w;
    height = h;
    samples = s;
    if (frames < 1) return false;
    // Flag 2 asks for mipmaps. A multisample texture has only one level in GL, so the two cannot
    // be combined.
    if (flags & 2) {
        if (s > 0) return false;
        mipmapped = true;
    } else {
        mipmapped = false;
    }
    if (s > 0 && f != 1 && f != 2 && f != 3 && f != 12 && f != 17) return false;
    // Beyond the implementation's size limit the driver may not even fail cleanly.
    int limit = GetGLInteger(GL_MAX_TEXTURE_SIZE);
    if (w < 1 || h < 1 || (limit > 0 && (w > limit || h > limit))) return false;
    if (!texturename) glGenTextures(1, &texturename);
    Bind(0);
    int faces = CountFaces(), levels = CountMipmaps();
    // Storage is reserved for each level, because GL treats a mipmapped texture with missing
    // levels as incomplete.
    for (int face = 0; face < faces; ++face)
        for (int frame = 0; frame < frames; ++frame)
            for (int level = 0; level < levels; ++level) SetPixels(nullptr, level, frame, face);
    return true;
}

void OpenGL2Texture::SetPixels(const void* data, int level, int, int face) {
    int w = GetMipmapWidth(level), h = GetMipmapHeight(level);
    // Levels still waiting in the stream are dealt with first, so this upload comes after them.
    if (pendingstream && pendinglevel >= 0) LoadMipmaps();
    GLFormat f;
    if (!Resolve(format, f))
        Corvantis::Debug::Error("Called SetPixels() with incompatible texture format " + String::FromInt(format) + ".");
    Texture* previous = TextureUnits[0];
    Bind(0);
    SetTransferRows(w);
    GLenum gltarget = GetGLTarget();
    if (gltarget == GL_TEXTURE_CUBE_MAP) {
        int limit = GetGLInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
        if (limit < width || limit < height) return;
        // An upload addresses one cube face, not the whole cube. The six face constants are
        // consecutive, so face 2 gives positive Y, and a number outside 0 to 5 falls back to
        // positive X.
        gltarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + (face >= 0 && face < 6 ? face : 0);
    }
    if (gltarget == GL_TEXTURE_2D_MULTISAMPLE) {
        // Multisample storage cannot be filled from memory, so data is not used.
        glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, f.internal, w, h, GL_TRUE);
    } else if (!f.compressed) {
        glTexImage2D(gltarget, level, f.internal, w, h, 0, f.format, f.type, data);
    } else if (data) {
        glCompressedTexImage2D(gltarget, level, f.internal, w, h, 0, GetMipmapSize(level), data);
    } else {
        // A compressed upload needs its blocks. Without data, the level is only reserved, through
        // the ordinary call with a null pointer.
        glTexImage2D(gltarget, level, f.internal, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    if (previous && previous != this) previous->Bind(0);
}

// Compressed levels come back as raw blocks, other formats in the layout Resolve gives. The
// caller's buffer must hold the whole level, GetMipmapSize bytes as Copy uses it.
void OpenGL2Texture::GetPixels(void* data, int level, int, int face) {
    int w = GetMipmapWidth(level);
    if (pendingstream && pendinglevel >= 0) LoadMipmaps();
    GLFormat f;
    if (!Resolve(format, f) || !f.readable) Corvantis::Debug::Error("Unknown pixel format.");
    if (!data) return;
    Texture* previous = TextureUnits[0];
    Bind(0);
    SetTransferRows(w);
    GLenum gltarget = GetGLTarget();
    if (gltarget == GL_TEXTURE_CUBE_MAP) gltarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + (face >= 0 && face < 6 ? face : 0);
    if (f.compressed)
        glGetCompressedTexImage(gltarget, level, data);
    else
        glGetTexImage(gltarget, level, f.format, f.type, data);
    if (previous && previous != this) previous->Bind(0);
}

void OpenGL2Texture::Wanted(int f, unsigned int smoothmin, int (&values)[Parameters], bool (&set)[Parameters]) const {
    // Filter 1: linear magnification and the given minification; 0: nearest; others: as it is.
    set[Min] = set[Mag] = f == 0 || f == 1;
    values[Min] = f == 1 ? static_cast<int>(smoothmin) : GL_NEAREST;
    values[Mag] = f == 1 ? GL_LINEAR : GL_NEAREST;
    // This relies on WrapS, WrapT and WrapR being consecutive, in the order of the three clamp
    // entries.
    for (int n = 0; n < 3; ++n) {
        set[WrapS + n] = true;
        values[WrapS + n] = clamp[n] ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    }
}

bool OpenGL2Texture::Holds(const int (&values)[Parameters], const bool (&set)[Parameters]) const {
    for (int n = 0; n < Parameters; ++n)
        if (set[n] && applied[n] != values[n]) return false;
    return true;
}

void OpenGL2Texture::Apply(unsigned int gltarget, const int (&values)[Parameters], const bool (&set)[Parameters]) {
    // The order must match the enum that indexes values, set and applied.
    static constexpr GLenum Names[Parameters] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                                 GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R};
    for (int n = 0; n < Parameters; ++n) {
        if (!set[n] || applied[n] == values[n]) continue;
        glTexParameteri(gltarget, Names[n], values[n]);
        applied[n] = values[n];
    }
}

void OpenGL2Texture::Bind(int u) {
    // A unit GL has not got is refused here: glActiveTexture would refuse it, and the bind
    // would land on the unit active before.
    static int units = 0;
    if (units <= 0) units = GetGLInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    if (u < 0 || u >= MaxUnits || u >= units) return;
    LoadNextMipmap();
    GLenum gltarget = GetGLTarget();
    // A texture is recorded in one unit at most. If this one moves from unit 2 to unit 0, the
    // texture that was in unit 0 gets unit -1, entry 2 becomes null and entry 0 points here.
    if (TextureUnits[u] && TextureUnits[u] != this) TextureUnits[u]->unit = -1;
    if (unit >= 0 && unit != u && TextureUnits[unit] == this) TextureUnits[unit] = nullptr;
    TextureUnits[u] = this;
    unit = u;
    // Nothing goes to GL where the unit already holds the texture and the texture its
    // parameters.
    int values[Parameters];
    bool set[Parameters];
    Wanted(filter, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR, values, set);
    // GL accepts no filter or wrap parameters for multisample textures, so for them being bound is
    // enough.
    if (GLState::TextureBound(u, gltarget, texturename) && (samples != 0 || Holds(values, set))) return;
    GLState::ActiveTexture(GL_TEXTURE0 + u);
    GLState::BindTexture(gltarget, texturename);
    if (samples == 0) Apply(gltarget, values, set);
    // Unit 0 is left active, so code that binds without choosing a unit works on unit 0.
    GLState::ActiveTexture(GL_TEXTURE0);
}

void OpenGL2Texture::SetFilter(int f) {
    Texture::SetFilter(f);
    if (samples != 0 || unit < 0) return;
    GLenum gltarget = GetGLTarget();
    // Only where the current context holds it bound to that unit; elsewhere the next Bind
    // applies it.
    if (!GLState::TextureBound(unit, gltarget, texturename)) return;
    int values[Parameters];
    bool set[Parameters];
    // A direct change minifies mipmaps with nearest levels; the next Bind sets trilinear.
    Wanted(f, mipmapped ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR, values, set);
    // Only the filter changes here, so wrapping is left to Bind.
    set[WrapS] = set[WrapT] = set[WrapR] = false;
    GLState::ActiveTexture(GL_TEXTURE0 + unit);
    Apply(gltarget, values, set);
    GLState::ActiveTexture(GL_TEXTURE0);
}

// Pixels pass through memory by way of GetPixels, so the format has to be one marked readable.
// Null means there is no live OpenGL 2 driver or Initialize refused the copy.
Asset* OpenGL2Texture::Copy() {
    OpenGL2GraphicsDriver* gd = Driver::IsLive(driver) ? dynamic_cast<OpenGL2GraphicsDriver*>(driver) : nullptr;
    if (!gd) return nullptr;
    OpenGL2Texture* copy = static_cast<OpenGL2Texture*>(gd->CreateTexture());
    copy->path = path;
    copy->filter = filter;
    if (!copy->Initialize(width, height, format, mipmapped ? 2 : 0, CountFrames(), samples)) {
        copy->Release();
        return nullptr;
    }
    std::vector<unsigned char> bank;
    for (int frame = 0; frame < CountFrames(); ++frame)
        for (int level = 0; level < CountMipmaps(); ++level) {
            // The extra byte keeps the buffer from being empty, since data() could then be null,
            // and both pixel calls treat null as no data.
            bank.assign(static_cast<size_t>(GetMipmapSize(level)) + 1, 0);
            GetPixels(bank.data(), level, frame, 0);
            copy->SetPixels(bank.data(), level, frame, 0);
        }
    return copy;
}

}  // namespace Corvantis

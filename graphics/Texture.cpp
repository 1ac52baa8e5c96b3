/*
 * Keeps a texture's size, format and binding state, works out its mip level sizes, and reads and
 * writes the texture file; storage and pixel transfer go through the pure virtual Initialize,
 * SetPixels and GetPixels. Reload picks the embedded image or the texture file. For a texture file
 * the header and level records are checked first, then Initialize runs, then the levels are
 * uploaded from the smallest to level 0. pendingstream and pendinglevel carry the work between
 * those steps. The reader, LoadMipmap and Save must agree on level sizes, because the file stores
 * no offsets.
 */
#include "graphics/Texture.h"

#include <cmath>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/String.h"
#include "core/System.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"

namespace Corvantis {

// The methods below switch on the plain numbers and texture files store the format number, so a
// value changed here alone puts them out of step. Since the values are given in this file, other
// source files cannot use the names as case labels.
const int Texture::Texture2D = 2;
const int Texture::Cubemap = 4;
const int Texture::RGBA8 = 1;
const int Texture::RGBA = 1;
const int Texture::RGBA16F = 2;
const int Texture::RGBA32F = 3;
const int Texture::DXT1A = 4;
const int Texture::DXT3 = 5;
const int Texture::DXT5 = 6;
const int Texture::RGB = 7;
const int Texture::DXT1 = 8;
const int Texture::BGR = 10;
const int Texture::BGRA = 11;
const int Texture::Depth = 12;
const int Texture::R11G11B10F = 17;
const int Texture::Alpha = 18;
const int Texture::Intensity = 19;
const int Texture::DXT5Alt = 20;
const int Texture::Pixel = 0;
const int Texture::Smooth = 1;
const int Texture::Diffuse = 0;
const int Texture::Normal = 1;
const int Texture::Specular = 2;
const int Texture::Lightmap = 3;
const int Texture::Reflection = 4;
const int Texture::Emission = 5;
const int Texture::Displacement = 6;
const int Texture::Ambient = 7;
const int Texture::Refraction = 8;

// Shared by all textures and owns none of them: a texture must take itself out before it goes
// away, or the entry would dangle.
Texture* Texture::TextureUnits[Texture::MaxUnits] = {};

namespace {
// Header values and level counts the reader accepts.
constexpr int MaxLevels = 32;

// The live check comes first because dynamic_cast reads the object, which must not happen once the
// driver is destroyed. Callers skip their work on null.
GraphicsDriver* OwningDriver(Driver* d) { return Driver::IsLive(d) ? dynamic_cast<GraphicsDriver*>(d) : nullptr; }
}  // namespace

Texture::Texture() = default;

Texture::~Texture() {
    if (!path.empty() && String::Lower(FileSystem::ExtractExt(path)) == "tex")
        System::Print("Deleting texture \"" + LogPath() + "\"");
    ClosePending();
    if (GraphicsDriver* gd = OwningDriver(driver)) gd->texturecount--;
    // The whole table is scanned, not just the entry at unit, so no unit keeps a pointer to the
    // dead texture.
    for (Texture*& t : TextureUnits)
        if (t == this) t = nullptr;
}

std::string Texture::GetClassName() { return "Texture"; }

void Texture::ClosePending() {
    if (pendingstream) {
        Stream* s = pendingstream;
        // The member is cleared before the delete, so it never names a stream being destroyed, and
        // a second call does nothing.
        pendingstream = nullptr;
        delete s;
    }
}

void Texture::Reset() {
    ClosePending();
    pendinglevel = -1;
    filter = 0;
    if (unit >= 0) {
        // Another texture may have taken the unit since, so the entry is cleared only while it
        // still names this one.
        if (unit < MaxUnits && TextureUnits[unit] == this) TextureUnits[unit] = nullptr;
        unit = -1;
    }
    depth = 1;
    samples = 0;
    clamp[0] = clamp[1] = clamp[2] = false;
}

int Texture::CountFaces() { return target == 4 ? 6 : 1; }

long long Texture::DataSize(long long w, long long h, long long d, int format) {
    // Compressed formats store 4 x 4 blocks, with partial blocks rounded up: 5 x 5 gives 2 x 2 = 4
    // blocks, so 32 bytes for format 4 and 64 for format 5.
    long long blocks = ((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
    case 1:
    case 11:
    case 12:
        return w * h * d * 4;
    case 7:
    case 10:
        return w * h * d * 3;
    case 18:
    case 19:
        return w * h * d;
    case 4:
    case 8:
        return blocks * 8;
    case 5:
    case 6:
    case 20:
        return blocks * 16;
    // Formats 2, 3 and 17 are known codes but land here too. Their level records carry size 0, and
    // LoadMipmap then passes null pixels.
    default:
        return 0;
    }
}

bool Texture::IsKnownFormat(int format) {
    // Must list each format constant defined above; codes 9 and 13 to 16 are gaps and are refused.
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 17:
    case 18:
    case 19:
    case 20:
        return true;
    default:
        return false;
    }
}

// Multiplies by the texture's own depth and narrows to int, so the 64-bit result has to fit.
// ReadTextureFile makes sure of that for loaded files by comparing the 64-bit size with the int
// stored in the record.
int Texture::GetDataSize(int w, int h, int f) { return static_cast<int>(DataSize(w, h, depth, f)); }

namespace {
// A level-0 size halved level times, at least 1.
int Halved(int size, int level) {
    if (level < 0) level = 0;
    // Shifting an int by its full width or more is undefined, so deep levels are answered before
    // the shift. Size 5 gives 5, 2, 1, then 1 for each further level.
    if (level > 30) return 1;
    int s = size >> level;
    return s < 1 ? 1 : s;
}
}  // namespace

int Texture::GetMipmapWidth(int level) { return Halved(width, level); }
int Texture::GetMipmapHeight(int level) { return Halved(height, level); }
int Texture::GetMipmapDepth(int level) { return Halved(depth, level); }

// Width and height shrink with the level while the depth factor stays whole. The record check in
// ReadTextureFile counts the same way, and the offsets in LoadMipmap depend on the two agreeing.
int Texture::GetMipmapSize(int level) { return GetDataSize(GetMipmapWidth(level), GetMipmapHeight(level), format); }

int Texture::CountMipmaps() {
    if (!mipmapped) return 1;
    // The longer side sets the chain length: 256 x 64 gives 9 and 7, so 9 levels, the short side
    // staying at 1 for the last two. Depth plays no part.
    int a = static_cast<int>(Math::Log2(static_cast<float>(width)) + 1.0f);
    int b = static_cast<int>(Math::Log2(static_cast<float>(height)) + 1.0f);
    return a > b ? a : b;
}

int Texture::GetSamples() { return samples; }
int Texture::CountFrames() { return 1; }
int Texture::GetWidth(int level) { return GetMipmapWidth(level); }
int Texture::GetHeight(int level) { return GetMipmapHeight(level); }
int Texture::GetDepth(int level) { return GetMipmapDepth(level); }
void Texture::SetFilter(int f) { filter = f; }
int Texture::GetTarget() { return target; }
int Texture::GetFormat() { return format; }

void Texture::SetClampMode(bool x, bool y, bool z) {
    clamp[0] = x;
    clamp[1] = y;
    clamp[2] = z;
}

bool Texture::GetClampMode(int axis) { return axis >= 0 && axis < 3 ? clamp[axis] : false; }
void Texture::SetFloatProperty(float value) { floatproperty = value; }
float Texture::GetFloatProperty() { return floatproperty; }
int Texture::GetFilter() { return filter; }
int Texture::GetMaxSize() { return 16384; }

void Texture::Draw(int x, int y, int w, int h) {
    if (GraphicsDriver* gd = OwningDriver(driver))
        gd->DrawImage(this, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h));
}

// ---- pending levels ----

void Texture::LoadMipmap(int level) {
    if (!pendingstream || level < 0) return;
    // 52 bytes of header are twelve 4-byte integers plus 4 bytes for the tag string. Each level
    // then has a 12-byte record followed by its faces. For an 8 x 8 RGBA8 2D texture, level 1
    // pixels start at 52 + 12 + 256 + 12 = 332.
    long long position = 52;
    int faces = CountFaces();
    for (int i = 0; i < level; ++i) position += 12 + static_cast<long long>(faces) * GetMipmapSize(i);
    position += 12;
    int size = GetMipmapSize(level);
    // A level is loaded only if all its faces are in the file, so a short file never leaves some
    // faces uploaded and others not.
    if (position + static_cast<long long>(faces) * size > pendingstream->GetSize()) return;
    pendingstream->Seek(static_cast<int>(position));
    int keep = pendinglevel;
    // With no level marked pending, a LoadNextMipmap or LoadMipmaps reached from inside SetPixels
    // returns at once instead of moving this stream.
    pendinglevel = -1;
    std::vector<unsigned char> buffer(static_cast<size_t>(size > 0 ? size : 1));
    // Faces lie back to back, so the single seek above serves them all.
    for (int face = 0; face < faces; ++face) {
        if (size > 0) pendingstream->Read(buffer.data(), size);
        SetPixels(size > 0 ? buffer.data() : nullptr, level, 0, face);
    }
    pendinglevel = keep;
}

void Texture::LoadNextMipmap() {
    if (pendinglevel < 0) return;
    LoadMipmap(pendinglevel);
    // Counts down even when LoadMipmap returned without uploading, which guarantees that the loop
    // in LoadMipmaps ends. After level 0 the file is no longer needed and is closed.
    pendinglevel--;
    if (pendinglevel < 0) ClosePending();
}

void Texture::LoadMipmaps() {
    while (pendingstream && pendinglevel >= 0) LoadNextMipmap();
}

// ---- the texture file ----

bool Texture::ReaderError(const std::string& line) {
    System::Print(line);
    ClosePending();
    return false;
}

bool Texture::Reload(int) {
    if (path.empty()) return false;
    int w = GetWidth(0), h = GetHeight(0);
    Reset();
    // A set dataoffset means path names a container file, so the texture file header is not looked
    // for.
    if (dataoffset >= 0) {
        width = w;
        height = h;
        return ReloadEmbedded();
    }
    // The line names the file as its storage spells it: the stream the read opened.
    pendingstream = ReadOwnFile();
    if (String::Lower(FileSystem::ExtractExt(path)) != "thb") System::Print("Loading texture \"" + LogPath() + "...\"");
    return ReadTextureFile();
}

bool Texture::ReloadEmbedded() {
    int w = width, h = height;
    if (w < 1 || w > GetMaxSize()) return false;
    if (!Initialize(w, h, 1, 2, 1, 0)) return false;
    Stream* stream = FileSystem::ReadFile(path);
    if (!stream) return false;
    stream->Seek(dataoffset);
    std::vector<unsigned char> buffer;
    // The square image halves its side level by level down to 1 x 1.
    for (int s = w, level = 0; s >= 1; s /= 2, ++level) {
        long long bytes = static_cast<long long>(s) * s * 4;
        // A file that ends early stops the loop, keeping the levels read so far. For a side of 4
        // the levels take 64, 16 and 4 bytes, packed without records between them.
        if (stream->GetPos() + bytes > stream->GetSize()) break;
        buffer.resize(static_cast<size_t>(bytes));
        stream->Read(buffer.data(), static_cast<int>(bytes));
        SetPixels(buffer.data(), level, 0, 0);
        if (s == 1) break;
    }
    delete stream;
    width = w;
    height = h;
    filter = 1;
    return true;
}

bool Texture::ReadTextureFile() {
    if (!pendingstream) return false;
    // Only a shorthand for the member: ReaderError deletes the stream, so each failed check has to
    // return without touching s again.
    Stream* s = pendingstream;
    if (s->ReadString() != "TEX") return ReaderError("Error: Texture file header not found.");
    if (s->ReadInt() != 1) return ReaderError("Error: Unsupported texture file version.");
    int fileformat = s->ReadInt();
    int filetarget = s->ReadInt();
    int filewidth = s->ReadInt();
    int fileheight = s->ReadInt();
    int filedepth = s->ReadInt();
    int filefilter = s->ReadInt();
    bool cx = s->ReadInt() != 0;
    bool cy = s->ReadInt() != 0;
    bool cz = s->ReadInt() != 0;
    s->ReadInt();  // reserved
    int n = s->ReadInt();

    // Values a file could hold but no texture can: refused before anything is sized by them.
    if (!IsKnownFormat(fileformat))
        return ReaderError("Error: Called SetPixels() with incompatible texture format " + String::FromInt(fileformat) +
                           ".");
    int maxsize = GetMaxSize();
    if (filewidth < 1 || fileheight < 1 || filewidth > maxsize || fileheight > maxsize)
        return ReaderError("Error: Texture size " + String::FromInt(filewidth) + " x " + String::FromInt(fileheight) +
                           " is not supported.");
    if (filedepth < 1 || filedepth > maxsize)
        return ReaderError("Error: Texture depth " + String::FromInt(filedepth) + " is not supported.");

    // The level helpers used by the record checks read these members, so they are set before the
    // loop. A refusal above leaves format, target and size as they were.
    format = fileformat;
    // Save writes 0 as the target, which becomes 2 here, a 2D texture with one face.
    target = (filetarget >= 1 && filetarget <= 4) ? filetarget : 2;
    width = filewidth;
    height = fileheight;
    depth = filedepth;
    filter = filefilter;
    clamp[0] = cx;
    clamp[1] = cy;
    clamp[2] = cz;

    // Each level record is checked, and its pixels must stand in the file, before any
    // storage is made. More records than a full chain has cannot match its sizes.
    int checked = n < MaxLevels ? n : MaxLevels;
    long long faces = CountFaces();
    for (int i = 0; i < checked; ++i) {
        if (s->ReadInt() != GetMipmapWidth(i))
            return ReaderError("Error: Texture mipmap width contained in file does not match calculated mipmap width.");
        if (s->ReadInt() != GetMipmapHeight(i))
            return ReaderError(
                "Error: Texture mipmap height contained in file does not match calculated mipmap height.");
        int filesize = s->ReadInt();
        long long calculated = DataSize(GetMipmapWidth(i), GetMipmapHeight(i), depth, format);
        // The comparison is in 64 bits, so a size beyond the int range cannot match: 16384 x 16384
        // x 2 at 4 bytes is 2147483648, one more than an int holds.
        if (filesize != calculated)
            return ReaderError("Error: Texture mipmap data size contained in file (" + String::FromInt(filesize) +
                               ") does not match calculated mipmap data size (" + std::to_string(calculated) + ").");
        long long next = static_cast<long long>(s->GetPos()) + faces * calculated;
        if (next > s->GetSize())
            return ReaderError("Error: Texture mipmap data of level " + String::FromInt(i) +
                               " is missing from the file.");
        // Steps over the pixels to the next record; LoadMipmap later seeks to absolute positions,
        // so where this pass ends does not matter.
        s->Seek(static_cast<int>(next));
    }
    if (n < 1 || n > MaxLevels) {
        // Only the count is wrong: report it the way a count that differs from the chain is.
        mipmapped = n > 1;
        int expected = CountMipmaps();
        return ReaderError("Error: Texture mipmap count (" + String::FromInt(n) +
                           ") does not match calculated mipmap count (" + String::FromInt(expected) + ").");
    }

    if (!Initialize(width, height, format, n > 1 ? 2 : 0, 1, 0)) {
        System::Print("Error: Failed to intialize texture.");
        ClosePending();
        Reset();
        return false;
    }
    if (n != CountMipmaps()) {
        System::Print("Error: Texture mipmap count (" + String::FromInt(n) +
                      ") does not match calculated mipmap count (" + String::FromInt(CountMipmaps()) + ").");
        return false;
    }
    // Loading starts at the last, smallest level and works down to 0.
    pendinglevel = n - 1;
    LoadMipmaps();
    return true;
}

bool Texture::Save(const std::string& savepath) {
    Stream* s = FileSystem::WriteFile(FileSystem::RealPath(savepath));
    if (!s) return false;
    s->WriteString("TEX");
    int levels = CountMipmaps();
    // Same order as the reads in ReadTextureFile, starting with version 1; the integer before
    // levels is the one the reader discards.
    const int header[] = {
        1, format, 0, GetWidth(0), GetHeight(0), 1, filter, clamp[0] ? 1 : 0, clamp[1] ? 1 : 0, clamp[2] ? 1 : 0,
        1, levels};
    for (int v : header) s->WriteInt(v);
    std::vector<unsigned char> buffer;
    for (int i = 0; i < levels; ++i) {
        int size = GetMipmapSize(i);
        s->WriteInt(GetMipmapWidth(i));
        s->WriteInt(GetMipmapHeight(i));
        s->WriteInt(size);
        if (size > 0) {
            // Zeroed first, so bytes that GetPixels leaves untouched reach the file as 0 rather
            // than as data of the previous level.
            buffer.assign(static_cast<size_t>(size), 0);
            GetPixels(buffer.data(), i, 0, 0);
            s->Write(buffer.data(), size);
        }
    }
    delete s;
    return true;
}

// Bytes per texel of the formats whose channels are single bytes (RGBA8, RGB, BGR, BGRA,
// Alpha, Intensity): their levels are averaged byte by byte. 0 for the others.
static int ByteChannels(int format) {
    switch (format) {
    case 1:
    case 11:
        return 4;
    case 7:
    case 10:
        return 3;
    case 18:
    case 19:
        return 1;
    default:
        return 0;
    }
}

bool Texture::BuildMipmaps(const void* level0) {
    // With power-of-two sides each halving is exact until a side reaches 1, so no row or column is
    // left out of the averages.
    if (Math::Pow2(width) != width || Math::Pow2(height) != height) return false;
    // Compressed, float and depth images, cube maps and multisampled textures get no
    // levels built here: the texture stays as it is.
    const int n = ByteChannels(format);
    if (n == 0 || !level0 || target != Texture2D || samples > 0) return false;
    // Must come before CountMipmaps below, which would otherwise answer 1 and no further level
    // would be built.
    mipmapped = true;
    filter = 1;
    SetPixels(level0, 0, 0, 0);
    // Each texel is the mean of the 2 x 2 (or 2 x 1) texels above it.
    std::vector<unsigned char> previous(static_cast<const unsigned char*>(level0),
                                        static_cast<const unsigned char*>(level0) + GetMipmapSize(0));
    // An 8 x 2 image gets 4 levels: 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    int levels = CountMipmaps();
    for (int level = 1; level < levels; ++level) {
        int pw = GetMipmapWidth(level - 1), ph = GetMipmapHeight(level - 1);
        int w = GetMipmapWidth(level), h = GetMipmapHeight(level);
        std::vector<unsigned char> next(static_cast<size_t>(w) * h * n);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < n; ++c) {
                    int sum = 0, count = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            int sx = x * 2 + dx, sy = y * 2 + dy;
                            // Once a side is down to 1 there is no second row or column to read.
                            // Going from 4 x 1 to 2 x 1, each texel averages two samples. The
                            // sample at dx = dy = 0 is inside the image, so count is never 0.
                            if (sx >= pw || sy >= ph) continue;
                            sum += previous[(static_cast<size_t>(sy) * pw + sx) * n + c];
                            ++count;
                        }
                    // The division drops the fraction: 10, 11, 11 and 11 sum to 43 and give 10.
                    next[(static_cast<size_t>(y) * w + x) * n + c] = static_cast<unsigned char>(sum / count);
                }
        SetPixels(next.data(), level, 0, 0);
        // The level just built becomes the source of the next, so level 0 is averaged only once.
        previous.swap(next);
    }
    return true;
}

// ---- static ----

Texture* Texture::Load(const std::string& path, int flags) {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    if (!gd) return nullptr;
    // The callbacks supply the failure message, a new texture from the current driver and a type
    // test. The static_cast below checks nothing itself and relies on that test.
    Asset* asset = Asset::LoadShared(
        gd, path, flags,
        [](const std::string& realpath) {
            Asset::LoadLines lines;
            lines.error = "Error: Failed to load texture \"" + realpath + "\"";
            return lines;
        },
        [gd]() -> Asset* { return gd->CreateTexture(); },
        [](Asset* a) { return dynamic_cast<Texture*>(a) != nullptr; });
    return static_cast<Texture*>(asset);
}

Texture* Texture::Create(int w, int h, int f, int flags, int frames, int s) {
    // Only lower bounds are checked here; upper limits, format and sample count are left to
    // Initialize.
    if (w < 1 || h < 1 || frames < 1) return nullptr;
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    if (!gd) return nullptr;
    Texture* texture = gd->CreateTexture();
    if (!texture) return nullptr;
    if (!texture->Initialize(w, h, f, flags, frames, s)) {
        // A texture that failed to initialize is given up through Release, so the caller gets
        // either a ready texture or null.
        texture->Release();
        return nullptr;
    }
    return texture;
}

}  // namespace Corvantis

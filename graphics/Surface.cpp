/*
 * Stores a mesh as one bank of bytes per vertex attribute plus a bank of indices, and edits,
 * draws, picks and streams it. The positions array defines the vertex count; optional attributes
 * get an array only when needed, and their readers answer a default until then. Edits raise flags
 * that Update turns into new bounds and tangents. Adding geometry or moving a vertex also drops
 * the collision shape, which Pick and Extract build again on demand. The surface owns its arrays
 * and indices, while its material and lightmaps are reference counted.
 */
#include "graphics/Surface.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/System.h"
#include "core/Triangle.h"
#include "files/Stream.h"
#include "graphics/Batch.h"
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "graphics/Vertex.h"
#include "graphics/VertexArray.h"

namespace Corvantis {

namespace {

// position * size as an offset; -1 (an offset every bank refuses) when it leaves the int
// range, instead of overflowing.
int ScaledOffset(int position, int size, int extra = 0) {
    // The product is formed in 64 bits: position 600000000 with size 4 gives 2400000000, above
    // INT_MAX, so the result is -1.
    long long offset = static_cast<long long>(position) * size + extra;
    return offset < 0 || offset > INT_MAX ? -1 : static_cast<int>(offset);
}

// The byte of a colour component: 255 - 255c (inverted) or 255c, truncated toward zero
// and wrapped to 8 bits. Values no integer can hold give 0.
int WrappedByte(float value) {
    // The limit is the largest float below 2^31. The negated comparison also catches NaN, for
    // which every ordered comparison is false.
    if (!(std::fabs(value) < 2147483520.0f)) return 0;
    // Negative values wrap too: a red of 2 arrives as 255 - 510 = -255, and -255 & 0xff is 1.
    return static_cast<int>(static_cast<long long>(value) & 0xff);
}

// Clamp(Round(value), 0, 255); NaN gives 0.
int ClampedByte(float value) {
    // Tested first because converting NaN to an int is undefined.
    if (std::isnan(value)) return 0;
    return static_cast<int>(Math::Clamp(Math::Round(value), 0.0f, 255.0f));
}

// The surface record's order of the vertex arrays.
const int recordorder[] = {Surface::Positions, Surface::Normals,    Surface::Colors,    Surface::Binormals,
                           Surface::Tangents,  Surface::TexCoords0, Surface::TexCoords1};

}  // namespace

Surface* Surface::Create() {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    return driver->CreateSurface();
}

Surface::Surface(GraphicsDriver* driver) : driver(driver) { classid = SurfaceClass; }

namespace {
// One hook shared by all surfaces, called at the start of each destructor; null means none.
Surface::DestroyFunction destroyfunction = nullptr;
}  // namespace

void Surface::SetDestroyFunction(DestroyFunction function) { destroyfunction = function; }

Surface::DestroyFunction Surface::GetDestroyFunction() { return destroyfunction; }

Surface::~Surface() {
    // Runs before anything is released, so the hook still sees the arrays, material and batch.
    if (destroyfunction) destroyfunction(this);
    Clear();
    // Clear leaves the material alone, so its reference is given back here.
    SetMaterial(nullptr);
    delete batch;
    batch = nullptr;
}

int Surface::GetClass() { return SurfaceClass; }

std::string Surface::GetClassName() { return "Surface"; }

// Not a full inverse of KindOfEntry: SkinnedPositions and SkinnedNormals share their kinds with
// the plain entries, and the plain entry is the one returned. Unknown kinds give -1.
int Surface::EntryOfKind(int kind) {
    switch (kind) {
    case VertexArray::Position:
        return Positions;
    case VertexArray::Normal:
        return Normals;
    case VertexArray::TexCoords0:
        return TexCoords0;
    case VertexArray::TexCoords1:
        return TexCoords1;
    case VertexArray::Color:
        return Colors;
    case VertexArray::Binormal:
        return Binormals;
    case VertexArray::Tangent:
        return Tangents;
    case VertexArray::BoneIndices:
        return BoneIndices;
    case VertexArray::BoneWeights:
        return BoneWeights;
    default:
        return -1;
    }
}

// The skinned entries map to the plain position and normal kinds, so a shader reads them through
// the same attributes.
int Surface::KindOfEntry(int entry) {
    switch (entry) {
    case Positions:
        return VertexArray::Position;
    case Normals:
        return VertexArray::Normal;
    case TexCoords0:
        return VertexArray::TexCoords0;
    case TexCoords1:
        return VertexArray::TexCoords1;
    case Colors:
        return VertexArray::Color;
    case Binormals:
        return VertexArray::Binormal;
    case Tangents:
        return VertexArray::Tangent;
    case BoneIndices:
        return VertexArray::BoneIndices;
    case BoneWeights:
        return VertexArray::BoneWeights;
    case SkinnedPositions:
        return VertexArray::Position;
    case SkinnedNormals:
        return VertexArray::Normal;
    default:
        return -1;
    }
}

// ---- arrays ----

bool Surface::Reads(unsigned int read, int entry) {
    const int kind = KindOfEntry(entry);
    // A kind with no bit in the mask counts as read, so it is not skipped. With read = 5 (bits 0
    // and 2), kind 1 gives 5 >> 1 = 2, and 2 & 1 = 0: not read.
    return kind < 0 || kind >= 32 || (read >> kind & 1u) != 0;
}

// Creates a zero-filled array with room for the given number of vertices and puts it in the entry,
// deleting the array that was there. Pointers to the old array or its bank are invalid afterwards.
VertexArray* Surface::MakeArray(int entry, int vertices) {
    int kind = KindOfEntry(entry), components = 0, datatype = 0;
    VertexArray::KindLayout(kind, components, datatype);
    VertexArray* array = driver->CreateVertexArray(kind, datatype, components);
    Debug::Assert(array != nullptr);
    array->bank->Resize(vertices * array->Stride());
    array->bank->Clear();
    // Colour bytes are stored inverted but alpha is not, so 0, 0, 0, 255 is opaque white. Vertices
    // that never got a colour then read the same as when the array is missing.
    if (entry == Colors)
        for (int v = 0; v < vertices; ++v) array->bank->PokeByte(v * 4 + 3, 255);
    delete arrays[entry];
    arrays[entry] = array;
    return array;
}

// Appends one zeroed element. The entry must already have an array. For colours the zero alpha
// means transparent, so the caller has to write the new element.
void Surface::GrowArray(int entry) {
    VertexArray* array = arrays[entry];
    int stride = array->Stride();
    int old = array->bank->GetSize();
    array->bank->Resize(old + stride);
    std::memset(array->bank->GetData() + old, 0, static_cast<size_t>(stride));
}

void Surface::DeleteVertexArrays() {
    for (int entry = Positions; entry < ArrayEntries; ++entry) {
        delete arrays[entry];
        arrays[entry] = nullptr;
    }
}

// A null shape means "not built": Pick and Extract make a new one when they next need it.
void Surface::ReleaseShape() {
    if (shape) shape->Release();
    shape = nullptr;
}

// Here entry is a lightmap slot, 0 or 1, not an index into arrays. AddRef comes before Release so
// that setting the same texture again cannot drop its last reference.
void Surface::SetArray(Texture* texture, int entry) {
    if (entry != 0 && entry != 1) return;
    if (texture) texture->AddRef();
    if (lightmaps[entry]) lightmaps[entry]->Release();
    lightmaps[entry] = texture;
}

void Surface::SetMaterial(Material* newmaterial) {
    // This return is needed for correct counting: below, Release comes before AddRef, which could
    // destroy a material that is being set again.
    if (newmaterial == material) return;
    if (material) material->Release();
    if (newmaterial) newmaterial->AddRef();
    material = newmaterial;
}

Material* Surface::GetMaterial() { return material; }

AABB Surface::GetAABB() { return aabb; }

void Surface::SetModified() {
    // The range ends at Tangents, so the bone arrays are left out; their setters mark them
    // directly.
    for (int entry = Positions; entry <= Tangents; ++entry)
        if (arrays[entry]) arrays[entry]->SetModified();
    if (indices) indices->SetModified();
}

void Surface::Upload() {
    for (int entry = Positions; entry <= Tangents; ++entry)
        if (arrays[entry]) arrays[entry]->Upload();
    if (indices) indices->Upload();
}

// ---- counts ----

int Surface::CountVertices() { return arrays[Positions] ? arrays[Positions]->bank->GetSize() / 12 : 0; }

int Surface::CountIndices() {
    // The second test also guards the division below.
    if (!indices || bytesperindice <= 0) return 0;
    return indices->bank->GetSize() / bytesperindice;
}

// The division drops an unfinished triangle: 7 indices count as 2 triangles.
int Surface::CountTriangles() { return drawmode == Triangles ? CountIndices() / 3 : 0; }

int Surface::GetPrimitiveSize() {
    switch (drawmode) {
    case Triangles:
        return 3;
    case Lines:
        return 2;
    case Points:
        return 1;
    case Quads:
        return 4;
    default:
        // CountPrimitives tests for this 0 before it divides.
        return 0;
    }
}

int Surface::CountPrimitives() {
    int size = GetPrimitiveSize();
    return size == 0 ? 0 : CountIndices() / size;
}

// ---- building ----

int Surface::AddVertex(const Vec3& position, const Vec3& normal, const Vec2& texcoords0, const Vec2& texcoords1,
                       const Vec4& color) {
    return AddVertex(position.x, position.y, position.z, normal.x, normal.y, normal.z, texcoords0.x, texcoords0.y,
                     texcoords1.x, texcoords1.y, color.x, color.y, color.z, color.w);
}

int Surface::AddVertex(float x, float y, float z, float nx, float ny, float nz, float s0, float t0, float s1, float t1,
                       float r, float g, float b, float a) {
    // Taken before the positions grow, because it is the new vertex's index and the base of the
    // offsets below. With n = 2 the positions bank becomes 36 bytes and x, y and z go to 24, 28
    // and 32.
    int n = CountVertices();
    SetModified();
    aabbmodified = true;

    if (!arrays[Positions]) MakeArray(Positions, 0);
    Bank* positions = arrays[Positions]->bank;
    positions->Resize((n + 1) * 12);
    positions->PokeFloat(n * 12, x);
    positions->PokeFloat(n * 12 + 4, y);
    positions->PokeFloat(n * 12 + 8, z);

    tangentsmodified = true;

    // These attributes have no parameter here, but an existing array must keep one element per
    // vertex. The new element stays zero until something sets it.
    for (int entry : {Binormals, Tangents, BoneIndices, BoneWeights})
        if (arrays[entry]) GrowArray(entry);

    // Appends one element to an optional float array. A default value with no array stores
    // nothing; the first differing value creates the array for n + 1 vertices, which gives the
    // earlier ones zeros; an existing array grows by one. The number of values must equal the
    // entry's component count, since it sets the stride: two values at n = 3 start at byte 24.
    auto floats = [&](int entry, bool differs, std::initializer_list<float> values) {
        if (!differs && !arrays[entry]) return;
        if (!arrays[entry])
            MakeArray(entry, n + 1);
        else
            GrowArray(entry);
        int offset = n * static_cast<int>(values.size()) * 4;
        for (float value : values) {
            arrays[entry]->bank->PokeFloat(offset, value);
            offset += 4;
        }
    };
    floats(Normals, nx != 0 || ny != 0 || nz != 0, {nx, ny, nz});
    floats(TexCoords0, s0 != 0 || t0 != 0, {s0, t0});
    floats(TexCoords1, s1 != 0 || t1 != 0, {s1, t1});

    // White with full alpha is the default, so the array appears with the first vertex of another
    // colour, and from then on grows with each vertex.
    if (r != 1 || g != 1 || b != 1 || a != 1 || arrays[Colors]) {
        if (!arrays[Colors])
            MakeArray(Colors, n + 1);
        else
            GrowArray(Colors);
        Bank* colors = arrays[Colors]->bank;
        // Red, green and blue are stored inverted: r = 0.2 gives 51 and is stored as 204, which
        // GetVertexColor turns back into 1 - 204 / 255 = 0.2. Values out of range are clamped.
        colors->PokeByte(n * 4, 255 - ClampedByte(255 * r));
        colors->PokeByte(n * 4 + 1, 255 - ClampedByte(255 * g));
        colors->PokeByte(n * 4 + 2, 255 - ClampedByte(255 * b));
        colors->PokeByte(n * 4 + 3, ClampedByte(255 * a));
    }

    // The old shape was built without this vertex.
    ReleaseShape();
    return n;
}

// A surface without vertices refuses every index, so vertices must be added before the indices
// that use them.
void Surface::CheckVertexIndice(int vertex) {
    if (vertex < 0 || vertex > CountVertices() - 1) Debug::Error("Invalid vertex indice.");
}

// Rewrites the indices as 4-byte values when a vertex number no longer fits in two bytes. The
// IndiceArray object itself is replaced, so a pointer to it taken earlier is invalid afterwards.
void Surface::WidenIndices() {
    int n = CountIndices();
    Bank* wide = Bank::Create(n * 4);
    for (int i = 0; i < n; ++i) wide->PokeInt(i * 4, GetIndice(i));
    // Changed only after the copy loop, because GetIndice uses this width to read the old bank.
    bytesperindice = 4;
    delete indices;
    indices = driver->CreateIndiceArray(0, 0);
    Debug::Assert(indices != nullptr);
    // The bank that came with the new array is discarded, and the array takes over the filled one.
    delete indices->bank;
    indices->bank = wide;
}

int Surface::AddIndice(int vertex) {
    CheckVertexIndice(vertex);
    int n = CountIndices();
    if (!indices) {
        indices = driver->CreateIndiceArray(0, 0);
        Debug::Assert(indices != nullptr);
    }
    indices->SetModified();
    // Two bytes hold at most 65535; vertex 65536 masked to 16 bits would become vertex 0.
    if (vertex > 65535 && bytesperindice == 2) WidenIndices();
    // Computed after the possible widening: with n = 3 the bank needs 8 bytes at width 2 but 16 at
    // width 4.
    indices->bank->Resize((n + 1) * bytesperindice);
    if (bytesperindice == 2)
        indices->bank->PokeShort(n * 2, vertex & 0xffff);
    else
        indices->bank->PokeInt(n * 4, vertex);
    ReleaseShape();
    return n;
}

int Surface::AddTriangle(int a, int b, int c) {
    AddIndice(a);
    AddIndice(b);
    AddIndice(c);
    // Outside Triangles mode CountTriangles is 0, so the result is -1.
    return CountTriangles() - 1;
}

// Without an index array the answer is 0, whatever the position.
int Surface::GetIndice(int position) {
    if (!indices) return 0;
    if (bytesperindice == 2) return indices->bank->PeekShort(ScaledOffset(position, 2));
    if (bytesperindice == 4) return indices->bank->PeekInt(ScaledOffset(position, 4));
    // No return follows, so this relies on Debug::Error not coming back.
    Debug::Error("Invalid bytes per indice value.");
}

// Changes an existing index and never extends the bank; AddIndice does that. Unlike in GetIndice,
// a missing array is an error.
void Surface::SetIndice(int position, int vertex) {
    if (!indices) Debug::Error("Indice array does not exist.");
    if (bytesperindice != 2 && bytesperindice != 4) Debug::Error("Invalid bytes per indice value.");
    CheckVertexIndice(vertex);
    indices->SetModified();
    // Has to come before the width is chosen below, since widening changes bytesperindice.
    if (vertex > 65535 && bytesperindice == 2) WidenIndices();
    if (bytesperindice == 2)
        indices->bank->PokeShort(ScaledOffset(position, 2), vertex & 0xffff);
    else
        indices->bank->PokeInt(ScaledOffset(position, 4), vertex);
}

// Triangle 2, corner 1 is index position 7. The sum is formed in 64 bits, and a position outside
// the int range becomes -1, which ScaledOffset passes on as a refused offset.
int Surface::GetTriangleVertex(int triangle, int corner) {
    long long position = static_cast<long long>(triangle) * 3 + corner;
    return GetIndice(position < 0 || position > INT_MAX ? -1 : static_cast<int>(position));
}

void Surface::SetTriangleVertex(int triangle, int corner, int vertex) {
    long long position = static_cast<long long>(triangle) * 3 + corner;
    SetIndice(position < 0 || position > INT_MAX ? -1 : static_cast<int>(position), vertex);
}

Vec3 Surface::GetTriangleNormal(int triangle) {
    Triangle t(GetVertexPosition(GetTriangleVertex(triangle, 0)), GetVertexPosition(GetTriangleVertex(triangle, 1)),
               GetVertexPosition(GetTriangleVertex(triangle, 2)));
    return t.GetNormal();
}

// ---- attributes ----

Vec3 Surface::ReadVec3(int entry, int vertex) {
    VertexArray* array = arrays[entry];
    if (!array) return Vec3(0.0f, 0.0f, 0.0f);
    Bank* bank = array->bank;
    return Vec3(bank->PeekFloat(ScaledOffset(vertex, 12)), bank->PeekFloat(ScaledOffset(vertex, 12, 4)),
                bank->PeekFloat(ScaledOffset(vertex, 12, 8)));
}

void Surface::WriteVec3(int entry, int vertex, float x, float y, float z) {
    if (!arrays[entry]) {
        // A missing array already reads as zeros, so writing zeros need not create one.
        if (x == 0 && y == 0 && z == 0) return;
        // Sized for the whole surface, not just this vertex, because each vertex needs its
        // element.
        MakeArray(entry, CountVertices());
    }
    Bank* bank = arrays[entry]->bank;
    bank->PokeFloat(ScaledOffset(vertex, 12), x);
    bank->PokeFloat(ScaledOffset(vertex, 12, 4), y);
    bank->PokeFloat(ScaledOffset(vertex, 12, 8), z);
    arrays[entry]->SetModified();
}

void Surface::SetVertexPosition(int vertex, const Vec3& p) { SetVertexPosition(vertex, p.x, p.y, p.z); }

void Surface::SetVertexPosition(int vertex, float x, float y, float z) {
    // Without positions there is no vertex to write.
    if (!arrays[Positions]) Debug::Error("Illegal bank offset.");
    WriteVec3(Positions, vertex, x, y, z);
    // Only marks the bounds and tangents as stale; Update recalculates them, so a run of edits
    // costs one recalculation.
    aabbmodified = true;
    tangentsmodified = true;
    ReleaseShape();
}

void Surface::SetVertexNormal(int vertex, const Vec3& n) { SetVertexNormal(vertex, n.x, n.y, n.z); }

void Surface::SetVertexNormal(int vertex, float x, float y, float z) { WriteVec3(Normals, vertex, x, y, z); }

void Surface::SetVertexTangent(int vertex, float x, float y, float z) { WriteVec3(Tangents, vertex, x, y, z); }

void Surface::SetVertexBinormal(int vertex, float x, float y, float z) { WriteVec3(Binormals, vertex, x, y, z); }

void Surface::SetVertexTexCoords(int vertex, const Vec2& uv, int set) { SetVertexTexCoords(vertex, uv.x, uv.y, set); }

void Surface::SetVertexTexCoords(int vertex, float s, float t, int set) {
    tangentsmodified = true;
    if (set != 0 && set != 1) return;
    // Relies on TexCoords1 directly following TexCoords0 among the entries.
    int entry = TexCoords0 + set;
    if (!arrays[entry]) {
        if (s == 0 && t == 0) return;
        MakeArray(entry, CountVertices());
    }
    Bank* bank = arrays[entry]->bank;
    bank->PokeFloat(ScaledOffset(vertex, 8), s);
    bank->PokeFloat(ScaledOffset(vertex, 8, 4), t);
    arrays[entry]->SetModified();
}

void Surface::SetVertexColor(int vertex, const Vec4& c) { SetVertexColor(vertex, c.x, c.y, c.z, c.w); }

void Surface::SetVertexColor(int vertex, float r, float g, float b, float a) {
    if (!arrays[Colors]) {
        // A missing colour array reads as opaque white, so setting white need not create it.
        if (r == 1 && g == 1 && b == 1 && a == 1) return;
        MakeArray(Colors, CountVertices());
    }
    Bank* bank = arrays[Colors]->bank;
    // These bytes are truncated and wrapped, whereas AddVertex rounds and clamps: r = 2 is stored
    // here as 1, but as 0 by AddVertex.
    bank->PokeByte(ScaledOffset(vertex, 4), WrappedByte(255.0f - 255.0f * r));
    bank->PokeByte(ScaledOffset(vertex, 4, 1), WrappedByte(255.0f - 255.0f * g));
    bank->PokeByte(ScaledOffset(vertex, 4, 2), WrappedByte(255.0f - 255.0f * b));
    bank->PokeByte(ScaledOffset(vertex, 4, 3), WrappedByte(255.0f * a));
    arrays[Colors]->SetModified();
}

void Surface::SetVertexBoneWeight(int vertex, int slot, float weight) {
    Debug::Assert(vertex < CountVertices());
    // Zero, negative and NaN weights stop here, so they do not create an array.
    if (!(weight > 0)) return;
    if (!arrays[BoneWeights]) MakeArray(BoneWeights, CountVertices());
    // Each vertex has four one-byte slots: vertex 3, slot 2 is byte 3 * 4 + 2 = 14. A weight of
    // 0.2 is stored as 51.
    arrays[BoneWeights]->bank->PokeByte(ScaledOffset(vertex, 4, slot), ClampedByte(weight * 255));
    arrays[BoneWeights]->SetModified();
}

void Surface::SetVertexBoneIndice(int vertex, int slot, int bone) {
    Debug::Assert(vertex < CountVertices());
    if (!arrays[BoneIndices]) MakeArray(BoneIndices, CountVertices());
    // A bone number has one byte, so it is limited to 0-255: bone 300 is stored as 255.
    arrays[BoneIndices]->bank->PokeByte(ScaledOffset(vertex, 4, slot), bone < 0 ? 0 : (bone > 255 ? 255 : bone));
    arrays[BoneIndices]->SetModified();
}

Vec3 Surface::GetVertexPosition(int vertex) {
    // Unlike the optional attributes, positions have no default to answer with.
    if (!arrays[Positions]) Debug::Error("Illegal bank offset.");
    return ReadVec3(Positions, vertex);
}

Vec3 Surface::GetVertexNormal(int vertex) { return ReadVec3(Normals, vertex); }

Vec3 Surface::GetVertexTangent(int vertex) { return ReadVec3(Tangents, vertex); }

Vec3 Surface::GetVertexBinormal(int vertex) { return ReadVec3(Binormals, vertex); }

Vec2 Surface::GetVertexTexCoords(int vertex, int set) {
    if (set != 0 && set != 1) return Vec2(0.0f, 0.0f);
    VertexArray* array = arrays[TexCoords0 + set];
    if (!array) return Vec2(0.0f, 0.0f);
    return Vec2(array->bank->PeekFloat(ScaledOffset(vertex, 8)), array->bank->PeekFloat(ScaledOffset(vertex, 8, 4)));
}

// Undoes the stored form: the colour bytes are inverted, alpha is direct. Without an array each
// vertex is opaque white.
Vec4 Surface::GetVertexColor(int vertex) {
    VertexArray* array = arrays[Colors];
    if (!array) return Vec4(1.0f, 1.0f, 1.0f, 1.0f);
    Bank* bank = array->bank;
    return Vec4(1.0f - bank->PeekByte(ScaledOffset(vertex, 4)) / 255.0f,
                1.0f - bank->PeekByte(ScaledOffset(vertex, 4, 1)) / 255.0f,
                1.0f - bank->PeekByte(ScaledOffset(vertex, 4, 2)) / 255.0f,
                bank->PeekByte(ScaledOffset(vertex, 4, 3)) / 255.0f);
}

int Surface::GetVertexBoneIndice(int vertex, int slot) {
    VertexArray* array = arrays[BoneIndices];
    return array ? array->bank->PeekByte(ScaledOffset(vertex, 4, slot)) : 0;
}

float Surface::GetVertexBoneWeight(int vertex, int slot) {
    VertexArray* array = arrays[BoneWeights];
    return array ? array->bank->PeekByte(ScaledOffset(vertex, 4, slot)) / 255.0f : 0.0f;
}

void Surface::Reserved() {}

// ---- bounds, shape, picking ----

void Surface::UpdateAABB() {
    int n = CountVertices();
    if (n > 0) {
        // Starts from the first vertex rather than zero, so the origin is not drawn into the box:
        // x values 5 and 7 give 5 to 7, not 0 to 7.
        aabb.min = aabb.max = GetVertexPosition(0);
        for (int v = 1; v < n; ++v) {
            Vec3 p = GetVertexPosition(v);
            aabb.min = Vec3(Math::Min(aabb.min.x, p.x), Math::Min(aabb.min.y, p.y), Math::Min(aabb.min.z, p.z));
            aabb.max = Vec3(Math::Max(aabb.max.x, p.x), Math::Max(aabb.max.y, p.y), Math::Max(aabb.max.z, p.z));
        }
    }
    aabb.Update();
    aabbmodified = false;
}

// The flags decide only about the bounds and tangents; the shape is rebuilt on each call, even
// when nothing changed.
void Surface::Update(bool force) {
    if (force || aabbmodified) UpdateAABB();
    if (force || tangentsmodified) UpdateTangentsAndBinormals();
    ReleaseShape();
    shape = BuildShape();
}

// Null is a normal result: it comes when there is no physics driver, no whole triangle, or another
// draw mode. Pick then reports no hit and Extract returns null.
Shape* Surface::BuildShape() {
    PhysicsDriver* physics = PhysicsDriver::GetCurrent();
    if (!physics || drawmode != Triangles || CountTriangles() <= 0) return nullptr;
    return physics->CreatePolyMeshShape(this);
}

bool Surface::Pick(const Vec3& p0, const Vec3& p1, PickInfo& info, const Vec3& radius, bool closest) {
    // Built on first use after an edit has dropped it, so picking works without a call to Update.
    if (!shape) shape = BuildShape();
    if (!shape) return false;
    return shape->Pick(p0, p1, info, radius, closest);
}

Surface* Surface::Extract(const AABB& box) {
    if (!shape) shape = BuildShape();
    if (!shape) return nullptr;
    return shape->Extract(box);
}

// ---- copies and clearing ----

void Surface::CopyTo(Surface* target) {
    if (!target || target == this) return;
    if (material) target->SetMaterial(material);
    target->aabb = aabb;
    target->drawmode = drawmode;
    target->tangentsmodified = tangentsmodified;
    target->aabbmodified = aabbmodified;
    target->bytesperindice = bytesperindice;
    for (int entry : {Positions, Normals, TexCoords0, TexCoords1, Colors, Tangents, Binormals}) {
        if (!arrays[entry]) continue;
        delete target->arrays[entry];
        target->arrays[entry] = arrays[entry]->Copy();
    }
    if (indices) {
        delete target->indices;
        target->indices = indices->Copy();
    }
}

// Removes the geometry, lightmaps and shape but keeps the material, batch and draw mode. Deleted
// pointers are set to null, so calling it again, as the destructor may do, is harmless.
void Surface::Clear() {
    SetArray(nullptr, 0);
    SetArray(nullptr, 1);
    DeleteVertexArrays();
    delete indices;
    indices = nullptr;
    ReleaseShape();
}

// ---- drawing ----

void Surface::Enable(int flags) {
    // ArraysOnly leaves the material as it is. Otherwise bit 2 of flags selects the first
    // argument, 1 when set and 0 when not.
    if (material && !(flags & ArraysOnly)) material->Enable((flags & 2) != 0 ? 1 : 0, 0);
    if (lightmaps[0]) lightmaps[0]->Bind(Texture::Lightmap);
    if (lightmaps[1]) lightmaps[1]->Bind(Texture::Lightmap + 1);
    Shader* shader = (flags & ReadArraysOnly) != 0 ? Shader::GetCurrent() : nullptr;
    // Without ReadArraysOnly or a current shader, the mask has every bit set and no array is
    // skipped.
    const unsigned int read = shader ? shader->attributesread : ~0u;
    arrayson = 0;
    // An entry holds arrays of its own kind, so what the shader reads decides before the
    // array itself is looked at (a surface drawn thousands of times a frame skips those it
    // does not read without loading them).
    auto enable = [this, read](int entry) {
        VertexArray* a = arrays[entry];
        // The order of the tests matters: the array is enabled only if the shader reads it, and
        // its bit is set only if Enable succeeded. Kind 2 sets 1 << 2 = 4.
        if (a && Reads(read, entry) && a->Enable() && a->kind >= 0 && a->kind < 32) arrayson |= 1u << a->kind;
    };
    // Skinned data stands in for the plain data when present. Both have the same kind, so only one
    // of them may be enabled.
    enable(arrays[SkinnedPositions] ? SkinnedPositions : Positions);
    enable(arrays[SkinnedNormals] ? SkinnedNormals : Normals);
    for (int entry : {TexCoords0, TexCoords1, Colors, Tangents, Binormals}) enable(entry);
    if (indices) indices->Enable();
}

void Surface::Disable() {
    if (material) material->Disable();
    for (int entry : {Positions, Normals, TexCoords0, TexCoords1, Colors, Tangents, Binormals})
        if (arrays[entry]) arrays[entry]->Disable();
    if (indices) indices->Disable();
}

// ---- stream record ----

void Surface::WriteToStream(Stream* stream) {
    int count = 0;
    // Counted first because the reader needs the number of arrays ahead of them. Positions lead
    // recordorder, so the reader knows the vertex count before it checks the other arrays.
    for (int entry : recordorder)
        if (arrays[entry]) ++count;
    stream->WriteInt(count);
    for (int entry : recordorder)
        if (arrays[entry]) arrays[entry]->Write(stream);
    stream->WriteInt(indices ? 1 : 0);
}

// Replaces the surface's arrays one by one as they pass the checks. An array with a bad layout or
// size is skipped, while a truncated record ends the read; arrays taken before that point stay.
void Surface::ReadFromStream(Stream* stream) {
    auto left = [stream]() { return static_cast<long long>(stream->GetSize()) - stream->GetPos(); };
    if (left() < 4) {
        System::Print("Error: Surface record is truncated.");
        return;
    }
    int count = stream->ReadInt();
    // The vertex count the arrays must match: the positions read here, else the surface's.
    int vertices = CountVertices();
    bool positionsread = false;
    for (int a = 0; a < count; ++a) {
        // An array's header is four ints, 16 bytes.
        if (left() < 16) {
            System::Print("Error: Surface record is truncated.");
            return;
        }
        int start = stream->GetPos();
        int kind = stream->ReadInt();
        int components = stream->ReadInt();
        int datatype = stream->ReadInt();
        int size = stream->ReadInt();
        // Ends the whole read, because without a usable size the start of the next array cannot be
        // found.
        if (size < 0 || size > left()) {
            System::Print("Error: Vertex array size " + std::to_string(size) + " exceeds the surface record.");
            return;
        }
        int expectedcomponents = 0, expectedtype = 0;
        if (!VertexArray::KindLayout(kind, expectedcomponents, expectedtype) || components != expectedcomponents ||
            datatype != expectedtype) {
            System::Print("Error: Invalid vertex array (kind " + std::to_string(kind) + ", components " +
                          std::to_string(components) + ", data type " + std::to_string(datatype) + ").");
            // The size is known to fit here, so stepping over the data reaches the next header.
            stream->Seek(stream->GetPos() + size);
            continue;
        }
        int stride = components * VertexArray::ElementSize(datatype);
        int entry = EntryOfKind(kind);
        // The first positions array sets the vertex count and need only hold whole vertices: 36
        // bytes at stride 12 are 3 vertices. Anything else must match that count, so two-float
        // texture coordinates must then take 24 bytes.
        bool sized = kind == VertexArray::Position && !positionsread ? size % stride == 0 : size == vertices * stride;
        if (!sized) {
            System::Print("Error: Invalid vertex array size " + std::to_string(size) + " for kind " +
                          std::to_string(kind) + ".");
            stream->Seek(stream->GetPos() + size);
            continue;
        }
        if (entry < Positions || entry > Tangents) {
            // Bone data is not part of the record: discarded.
            stream->Seek(stream->GetPos() + size);
            continue;
        }
        // Goes back to the header, since the array's own Read starts from there.
        stream->Seek(start);
        VertexArray* array = driver->CreateVertexArray(kind, datatype, components);
        Debug::Assert(array != nullptr);
        array->Read(stream);
        // The old array goes only once its replacement has been read.
        delete arrays[entry];
        arrays[entry] = array;
        if (kind == VertexArray::Position) {
            positionsread = true;
            vertices = size / stride;
            // Arrays the surface had that do not hold the new vertices go.
            for (int other = Normals; other < ArrayEntries; ++other)
                if (arrays[other] && arrays[other]->bank->GetSize() != vertices * arrays[other]->Stride()) {
                    // Kept, it would have too few or too many elements for the new vertex count,
                    // which the attribute code takes to be the same for all arrays.
                    delete arrays[other];
                    arrays[other] = nullptr;
                }
        }
    }
    if (left() < 4) {
        System::Print("Error: Surface record is truncated.");
        return;
    }
    if (stream->ReadInt() != 0 && !indices) {
        indices = driver->CreateIndiceArray(0, 0);
        Debug::Assert(indices != nullptr);
    }
    if (indices) indices->Read(stream);
}

}  // namespace Corvantis

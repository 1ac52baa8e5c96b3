#pragma once
// The engine's mesh primitive: one set of vertices with their attribute arrays, optional
// indices grouping them into primitives, a draw mode, a material, bounds in the surface's
// own space and, built on demand, a physics shape for picking and extraction.
//
// Surfaces are made by the graphics driver (Surface::Create), whose back end derives its
// own class (Copy, Draw) and gives each surface its Batch. The arrays are made through the
// same driver. Attribute arrays are made lazily: a surface whose normals, texture
// coordinates, colours, tangents or bone data are all default carries no array for them.
//
// Colours are four bytes per vertex, r, g and b stored inverted (255 - 255c) and a as
// 255a; a surface without colours reads (1, 1, 1, 1). Indices start 2 bytes wide and
// widen to 4 once a vertex number above 65535 is added; nothing narrows them again.
//
// Misuse (indices outside the vertices, a missing index array, reads past an array) is
// fatal through Debug::Error.
//
// Each data array sits in a Bank (files/Bank.h, whose room at least doubles when it grows past
// it, so a surface built vertex by vertex moves its arrays a logarithmic number of times); the
// back end derives the arrays (CreateVertexArray, CreateIndiceArray, CreateSurface) and owns
// the GPU buffers (renderer_gl2/OpenGL2VertexArray.h). The geometry operations live in
// SurfaceGeometry.cpp. The geometry includes no scene header: InstallSceneSeams sets
// Batch::SetCameraList (a batch joins the camera's list), SetSkeletonFunction (what skinning
// reads of a skeleton root) and SetDestroyFunction (a dying surface leaves the pick records).
// Tests run surfaces on the display-free back ends of tests/support/TestGraphicsDriver.h and
// TestPhysicsDriver.h.
#include <string>
#include <vector>

#include "core/AABB.h"
#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Batch;
class Entity;
class GraphicsDriver;
class IndiceArray;
class Material;
class PickInfo;
class Shape;
class Stream;
class Texture;
class Vertex;
class VertexArray;

class Surface : public Object {
public:
    // Draw modes. Quads are counted, never drawn.
    static constexpr int Triangles = 1;
    static constexpr int Lines = 2;
    static constexpr int Points = 3;
    static constexpr int Quads = 4;

    // Entries of the vertex-array table (the numbers are also the lightmap slots of SetArray
    // for 0 and 1).
    static constexpr int Positions = 3;
    static constexpr int Normals = 4;
    static constexpr int TexCoords0 = 5;
    static constexpr int TexCoords1 = 6;
    static constexpr int Colors = 7;
    static constexpr int Binormals = 8;
    static constexpr int Tangents = 9;
    static constexpr int BoneIndices = 10;
    static constexpr int BoneWeights = 11;
    static constexpr int SkinnedPositions = 12;
    static constexpr int SkinnedNormals = 13;
    static constexpr int ArrayEntries = 14;

    // Built from the surface for picking and extraction; released whenever the geometry
    // changes. One reference held.
    Shape* shape = nullptr;
    // The bounds no longer match the positions.
    bool aabbmodified = false;
    // Every array is made through it.
    GraphicsDriver* driver;
    // One reference held.
    Material* material = nullptr;
    int drawmode = Triangles;
    // Lightmap textures bound to units 3 and 4; one reference each.
    Texture* lightmaps[2] = {nullptr, nullptr};
    // Vertex arrays by entry (3..13 used); owned. An entry holds an array of its own kind
    // (KindOfEntry) only, so that the kind is known without looking at the array.
    VertexArray* arrays[ArrayEntries] = {};
    // Owned; null without indices.
    IndiceArray* indices = nullptr;
    // Bounds of the positions in the surface's space.
    AABB aabb;
    // Tangents and binormals no longer match positions and texture coordinates.
    bool tangentsmodified = false;
    // Width of the indices, 2 or 4.
    int bytesperindice = 2;
    // The instance list; made by the back end's constructor, owned.
    Batch* batch = nullptr;
    // The kinds of the arrays the last Enable made ready (bit n: kind n).
    unsigned int arrayson = 0;

    // A new surface of the current graphics driver (one reference, the caller's); null
    // without a graphics driver.
    static Surface* Create();

    // Releases the geometry, the material and the batch.
    ~Surface() override;

    int GetClass() override;
    std::string GetClassName() override;
    // Record: the number of vertex arrays, the arrays (positions, normals, colours,
    // binormals, tangents, texture coordinates 0 and 1, each that exists), then an index
    // flag. The record carries no index data.
    void WriteToStream(Stream* stream) override;
    // Reads that record. Arrays whose kind, components and data type are not those of the
    // kind, or whose size does not hold whole vertices of the surface, are skipped with an
    // "Error: " line; arrays the surface had that do not hold the vertices read go.
    void ReadFromStream(Stream* stream) override;

    // Stores lightmap texture 0 or 1.
    virtual void SetArray(Texture* texture, int entry);
    virtual AABB GetAABB();
    virtual Material* GetMaterial();
    // Appends this surface's vertices and indices to target under the matrix. A null
    // target does nothing.
    virtual void Add(Surface* target, const Mat4& matrix);
    virtual void CopyTo(Surface* target);
    virtual int CountPrimitives();
    virtual int GetPrimitiveSize();
    virtual Vec3 GetVertexBinormal(int vertex);
    virtual Vec3 GetVertexTangent(int vertex);
    // A new polygon-mesh shape of the physics driver, or null (not stored).
    virtual Shape* BuildShape();
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& info, const Vec3& radius = Vec3(0.0f, 0.0f, 0.0f),
                      bool closest = false);
    virtual void Update(bool force = false);
    virtual void FlipNormals();
    virtual void Clear();
    virtual void SetMaterial(Material* material);
    virtual int CountVertices();
    virtual void Upload();
    virtual void SetModified();
    virtual void UpdateAABB();
    virtual Surface* Copy() = 0;
    virtual int CountTriangles();
    virtual int CountIndices();
    virtual void UpdateNormals(bool byposition = false, float tolerance = 0.01f, float angle = 180.0f);
    virtual int AddTriangle(int a, int b, int c);
    virtual int AddIndice(int vertex);
    virtual int AddVertex(const Vec3& position, const Vec3& normal = Vec3(0.0f, 0.0f, 0.0f),
                          const Vec2& texcoords0 = Vec2(0.0f, 0.0f), const Vec2& texcoords1 = Vec2(0.0f, 0.0f),
                          const Vec4& color = Vec4(1.0f, 1.0f, 1.0f, 1.0f));
    virtual int AddVertex(float x, float y, float z, float nx = 0, float ny = 0, float nz = 0, float s0 = 0,
                          float t0 = 0, float s1 = 0, float t1 = 0, float r = 1, float g = 1, float b = 1, float a = 1);
    virtual void SetVertexPosition(int vertex, const Vec3& position);
    virtual void SetVertexPosition(int vertex, float x, float y, float z);
    virtual void SetVertexNormal(int vertex, const Vec3& normal);
    virtual void SetVertexNormal(int vertex, float x, float y, float z);
    virtual void SetVertexTexCoords(int vertex, float s, float t, int set = 0);
    virtual void SetVertexTexCoords(int vertex, const Vec2& texcoords, int set = 0);
    virtual void SetVertexColor(int vertex, float r, float g, float b, float a);
    virtual void SetVertexColor(int vertex, const Vec4& color);
    virtual void SetVertexTangent(int vertex, float x, float y, float z);
    virtual void SetVertexBinormal(int vertex, float x, float y, float z);
    virtual Vec3 GetVertexPosition(int vertex);
    virtual Vec3 GetVertexNormal(int vertex);
    virtual Vec2 GetVertexTexCoords(int vertex, int set = 0);
    virtual Vec4 GetVertexColor(int vertex);
    virtual bool UpdateTangentsAndBinormals();
    virtual void Reserved();
    virtual int GetTriangleVertex(int triangle, int corner);
    virtual Vec3 GetTriangleNormal(int triangle);
    virtual int GetIndice(int position);
    // Binds material, lightmaps and arrays for Draw; bit 2 of flags goes to the material.
    // With ReadArraysOnly, the arrays the shader current after the material's enable does
    // not read stay off (Disable still switches every array off).
    static constexpr int ReadArraysOnly = 4;
    // With ArraysOnly, the material is left as it is (a caller that enabled it already).
    static constexpr int ArraysOnly = 8;
    virtual void Enable(int flags = 0);
    virtual void Draw() = 0;
    virtual void Disable();
    // A new surface with the triangles overlapping the box, or null.
    virtual Surface* Extract(const AABB& box);
    virtual void UpdateFlatNormals();
    virtual void SetTriangleVertex(int triangle, int corner, int vertex);
    // Checks and widens as AddIndice does.
    virtual void SetIndice(int position, int vertex);
    virtual void Weld(float tolerance);
    // Modes: 0 transform, 1 planar, 2 box, 3 sphere, 4 cylinder.
    virtual void ProjectTexCoords(int mode, const Mat4& frame, float scaleu, float scalev, int set);
    virtual void Transform(const Mat4& matrix);
    virtual void Unweld();
    virtual int GetVertexBoneIndice(int vertex, int slot);
    virtual float GetVertexBoneWeight(int vertex, int slot);
    // Skins positions and normals on the CPU by the bones of the skeleton root.
    virtual void UpdateSkinning(Entity* model);
    virtual void SetVertexBoneWeight(int vertex, int slot, float weight);
    virtual void SetVertexBoneIndice(int vertex, int slot, int bone);
    virtual void Translate(float x, float y, float z);
    virtual void Rotate(float pitch, float yaw, float roll);
    virtual void Scale(float x, float y, float z);

    // What skinning reads of a skeleton root: its global matrix and, by bone number, each
    // bone's global and inverse bind matrix (a missing bone has `exists` false).
    struct SkeletonBone {
        bool exists = false;
        Mat4 global;
        Mat4 inversebind;
    };
    struct Skeleton {
        Mat4 matrix;
        std::vector<SkeletonBone> bones;
    };
    // The scene sets the function that describes a skeleton root. Unset, a root has no
    // bones.
    typedef void (*SkeletonFunction)(Entity* model, Skeleton& skeleton);
    static void SetSkeletonFunction(SkeletonFunction function);
    static SkeletonFunction GetSkeletonFunction();
    // The scene sets the function every surface's destructor calls with the surface, so that
    // what names it (a pick record) forgets it.
    typedef void (*DestroyFunction)(Surface* surface);
    static void SetDestroyFunction(DestroyFunction function);
    static DestroyFunction GetDestroyFunction();

    // The entry of the vertex-array table that holds a kind (-1 for none), and back.
    static int EntryOfKind(int kind);
    static int KindOfEntry(int entry);
    // Whether a shader reading the attributes `read` (a bit a kind) reads the array of an
    // entry; an entry of no kind is always read.
    static bool Reads(unsigned int read, int entry);

protected:
    // A surface of the driver given, with draw mode 1, index width 2 and no arrays.
    explicit Surface(GraphicsDriver* driver);

    // A new array for an entry, sized to `vertices` vertices of zero bytes (colours: the
    // default colour), stored in the table.
    VertexArray* MakeArray(int entry, int vertices);
    // Grows an existing array by one vertex of zero bytes.
    void GrowArray(int entry);
    // Deletes the arrays of entries 3 to 13.
    void DeleteVertexArrays();
    void ReleaseShape();
    // The index data from 2 to 4 bytes per index.
    void WidenIndices();
    // Fatal unless 0 <= vertex < CountVertices.
    void CheckVertexIndice(int vertex);
    // Vec3 at a vertex of an entry ((0, 0, 0) without the array).
    Vec3 ReadVec3(int entry, int vertex);
    // Creates the entry when the value is not zero, then writes it.
    void WriteVec3(int entry, int vertex, float x, float y, float z);
    // The record of a vertex with every attribute.
    Vertex ReadVertex(int vertex);
    // Adds a record as a new vertex (position, normal, texture coordinates, colour) and,
    // for each slot with a weight above 0, its bone weight and index.
    int AddVertexRecord(const Vertex& record);
};

}  // namespace Corvantis

// Building, reading back, counting, copying and clearing surfaces.
#include "graphics/IndiceArray.h"
#include "graphics/Material.h"
#include "graphics/VertexArray.h"
#include "tests/graphics/GeometryTest.h"
#include "tests/support/TestPhysicsDriver.h"

namespace GeometryTest {
namespace {

// Checks how a surface stores its vertices and indices and keeps derived data in step with them.
// Tests work through the surface's methods, then look directly at its arrays, byte widths and
// flags to see what was created or changed. Edits mark the bounds and tangents as stale or drop
// the collision shape, and the update calls bring them back. Drawing is checked by counting:
// RecordingMaterial and the test vertex arrays note each enable instead of needing a display.
class Surfaces : public Geometry {};

// Records what drawing asks of it.
class RecordingMaterial : public Material {
public:
    std::vector<int> enables;
    int disables = 0;
    // Flags and slot are packed into one number, so flags 1 with slot 0 is recorded as 10.
    void Enable(int flags, int index) override { enables.push_back(flags * 10 + index); }
    void Disable() override { ++disables; }
    Asset* Copy() override { return nullptr; }
};

// Returns the entries that exist, in ascending order, so a test can compare the whole set and
// notice an array that should not have been made.
std::vector<int> PresentEntries(Surface* s) {
    std::vector<int> out;
    for (int e = Surface::Positions; e < Surface::ArrayEntries; ++e)
        if (s->arrays[e]) out.push_back(e);
    return out;
}

TEST_F(Surfaces, NewSurfaceIsEmpty) {
    Surface* s = NewSurface();
    EXPECT_EQ(s->GetClass(), SurfaceClass);
    EXPECT_EQ(s->GetClassName(), "Surface");
    EXPECT_EQ(s->CountVertices(), 0);
    EXPECT_EQ(s->CountIndices(), 0);
    EXPECT_EQ(s->CountTriangles(), 0);
    EXPECT_EQ(s->GetPrimitiveSize(), 3);
    // Colour and index reads on an empty surface fall back to defaults, unlike a position read,
    // which MisuseIsFatal expects to be fatal.
    EXPECT_EQ(s->GetVertexColor(0).x, 1.0f);
    EXPECT_EQ(s->GetIndice(0), 0);
    EXPECT_TRUE(PresentEntries(s).empty());
    ASSERT_NE(s->batch, nullptr);
    EXPECT_EQ(s->batch->surface, s);
}

TEST_F(Surfaces, CreateWithoutGraphicsDriverIsNull) {
    // Both the factory entry and the current driver are cleared, so that Create has neither to
    // turn to. They are shared with other tests, so both are put back.
    auto backend = DriverFactory<GraphicsDriver>::Get();
    DriverFactory<GraphicsDriver>::Set(nullptr);
    GraphicsDriver::SetCurrent(nullptr);
    EXPECT_EQ(Surface::Create(), nullptr);
    GraphicsDriver::SetCurrent(&graphics);
    DriverFactory<GraphicsDriver>::Set(backend);
}

// Which arrays AddVertex and the setters create: only for values that differ from the
// default, and from then on for every vertex.
TEST_F(Surfaces, ArraysAreMadeOnlyForValuesThatDiffer) {
    Surface* s = NewSurface();
    EXPECT_EQ(s->AddVertex(0, 0, 0), 0);
    EXPECT_EQ(PresentEntries(s), (std::vector<int>{Surface::Positions}));

    EXPECT_EQ(s->AddVertex(1, 0, 0, 0, 1, 0), 1);
    EXPECT_EQ(PresentEntries(s), (std::vector<int>{Surface::Positions, Surface::Normals}));
    // Vertex 0 was added before the normal array existed, so creating the array has to fill in a
    // zero normal for it.
    ExpectVec(s->GetVertexNormal(0), 0, 0, 0);
    ExpectVec(s->GetVertexNormal(1), 0, 1, 0);

    // Each of these values equals its default, so none of the calls may create an array.
    s->SetVertexTexCoords(0, 0, 0);
    s->SetVertexColor(0, 1, 1, 1, 1);
    s->SetVertexTangent(0, 0, 0, 0);
    s->SetVertexBinormal(0, 0, 0, 0);
    s->SetVertexBoneWeight(0, 0, 0);
    EXPECT_EQ(PresentEntries(s), (std::vector<int>{Surface::Positions, Surface::Normals}));
    EXPECT_TRUE(s->tangentsmodified);

    // The value differs from the default, so the array appears, with 0 filled in for the vertices
    // that were not set.
    s->SetVertexBoneIndice(1, 0, 3);
    EXPECT_EQ(s->GetVertexBoneIndice(1, 0), 3);
    EXPECT_EQ(s->GetVertexBoneIndice(0, 0), 0);
    // Later vertices grow every array that exists.
    s->AddVertex(2, 0, 0);
    // All arrays must hold the same number of vertices, or one vertex number would not be valid in
    // each of them.
    for (int e : PresentEntries(s)) EXPECT_EQ(s->arrays[e]->CountVertices(), 3) << e;
}

TEST_F(Surfaces, ColourBytes) {
    struct Case {
        const char* what;
        bool viaadd;  // AddVertex rounds and clamps; SetVertexColor truncates and wraps
        Vec4 color;
        std::vector<int> bytes;
    };
    // Colour channels are stored inverted and alpha directly. Half of 255 is 127.5, which
    // truncates to 127 or rounds to 128. Red 2 inverts to -255: AddVertex clamps it to 0, while
    // SetVertexColor wraps it to 1. NaN through AddVertex ends up like a component of 0.
    const Case cases[] = {
        {"red through AddVertex", true, Vec4(1, 0, 0, 1), {0, 255, 255, 255}},
        {"alpha 0.5 through SetVertexColor", false, Vec4(1, 1, 1, 0.5f), {0, 0, 0, 127}},
        {"alpha 0.5 through AddVertex", true, Vec4(1, 1, 1, 0.5f), {0, 0, 0, 128}},
        {"red 2 through AddVertex", true, Vec4(2, 1, 1, 1), {0, 0, 0, 255}},
        {"red 2 through SetVertexColor", false, Vec4(2, 1, 1, 0), {1, 0, 0, 0}},
        {"NaN through AddVertex", true, Vec4(NAN, 1, 1, 1), {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        Surface* s = NewSurface();
        // Two plain vertices come first, so the colour array is created late and has to fill in
        // their 8 bytes.
        s->AddVertex(0, 0, 0);
        s->AddVertex(1, 0, 0);
        if (c.viaadd)
            s->AddVertex(Vec3(2, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), c.color);
        else {
            s->AddVertex(2, 0, 0);
            s->SetVertexColor(2, c.color);
        }
        ASSERT_NE(s->arrays[Surface::Colors], nullptr) << c.what;
        std::vector<int> bytes = Bytes(s->arrays[Surface::Colors]->bank);
        EXPECT_EQ(std::vector<int>(bytes.begin() + 8, bytes.end()), c.bytes) << c.what;
        // Earlier vertices keep the default colour.
        EXPECT_EQ(std::vector<int>(bytes.begin(), bytes.begin() + 8), (std::vector<int>{0, 0, 0, 255, 0, 0, 0, 255}))
            << c.what;
    }
    Surface* s = NewSurface();
    s->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 0, 0, 1));
    // Reading undoes the inversion, so the stored bytes 0, 255, 255, 255 come back as red.
    Vec4 red = s->GetVertexColor(0);
    EXPECT_EQ(red.x, 1.0f);
    EXPECT_EQ(red.y, 0.0f);
    EXPECT_EQ(red.w, 1.0f);
}

TEST_F(Surfaces, BoneData) {
    Surface* s = NewSurface();
    s->AddVertex(0, 0, 0);
    // 0.5 * 255 is 127.5 and is stored as 128, the value still expected after the second call.
    s->SetVertexBoneWeight(0, 0, 0.5f);
    s->SetVertexBoneWeight(0, 0, 0);  // a weight of 0 changes nothing
    EXPECT_NEAR(s->GetVertexBoneWeight(0, 0), 128 / 255.0f, 1e-6);
    // A bone index takes one byte and is clamped to it: 300 becomes 255 and -4 becomes 0.
    s->SetVertexBoneIndice(0, 1, 300);
    s->SetVertexBoneIndice(0, 2, -4);
    EXPECT_EQ(s->GetVertexBoneIndice(0, 1), 255);
    EXPECT_EQ(s->GetVertexBoneIndice(0, 2), 0);
    // Only vertex 0 exists; the bone setters demand an existing vertex and do not add one.
    EXPECT_FATAL(s->SetVertexBoneWeight(1, 0, 1), "Assert failed.");
    EXPECT_FATAL(s->SetVertexBoneIndice(1, 0, 1), "Assert failed.");
}

TEST_F(Surfaces, IndicesWidenPastSixteenBits) {
    Surface* s = NewSurface();
    // An index must name an existing vertex, so more than 65536 of them are needed before 65536
    // can be added. The first ten indices reach only 63000 and fit in two bytes each, 20 in all.
    for (int v = 0; v < 70000; ++v) s->AddVertex(static_cast<float>(v), 0, 0);
    for (int i = 0; i < 10; ++i) s->AddIndice(i * 7000);
    EXPECT_EQ(s->indices->bank->GetSize(), 20);
    // The first value beyond 16 bits rewrites the whole array at four bytes an index: 11 * 4 = 44.
    // The return value is the new index's position, 10.
    EXPECT_EQ(s->AddIndice(65536), 10);
    EXPECT_EQ(s->bytesperindice, 4);
    EXPECT_EQ(s->indices->bank->GetSize(), 44);
    EXPECT_TRUE(s->indices->modified);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s->GetIndice(i), i * 7000);
    EXPECT_EQ(s->GetIndice(10), 65536);
    // Clear empties the surface but does not go back to two-byte indices.
    s->Clear();
    EXPECT_EQ(s->bytesperindice, 4);
    EXPECT_EQ(s->CountVertices(), 0);
}

// A surface built vertex by vertex, a triangle with each, moves each of its arrays a few
// dozen times over 100,000 vertices (once more for the indices' widening), not once a vertex.
TEST_F(Surfaces, ArraysGrowByDoublingAsVerticesAreAdded) {
    Surface* s = NewSurface();
    // Room holds the capacity last seen for each array, and any change counts as a move, including
    // the first allocation.
    int moves[3] = {}, room[3] = {};
    for (int v = 0; v < 100000; ++v) {
        s->AddVertex(static_cast<float>(v), 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 0, 1, 1, 1, 1);
        if (v >= 2) s->AddTriangle(v - 2, v - 1, v);
        // The banks are looked up on every pass because the index array does not exist until the
        // first triangle, and is skipped until then.
        Bank* banks[3] = {s->arrays[Surface::Positions]->bank, s->arrays[Surface::Normals]->bank,
                          s->indices ? s->indices->bank : nullptr};
        for (int k = 0; k < 3; ++k)
            if (banks[k] && banks[k]->capacity != room[k]) {
                room[k] = banks[k]->capacity;
                ++moves[k];
            }
    }
    EXPECT_EQ(s->CountVertices(), 100000);
    EXPECT_EQ(s->CountTriangles(), 99998);
    EXPECT_EQ(s->GetVertexPosition(99999).x, 99999.0f);
    // Positions need 1.2 million bytes, which about 21 doublings reach even from a single byte.
    // The limit of 30 leaves some slack, yet growth by a fixed step would far exceed it.
    for (int k = 0; k < 3; ++k) EXPECT_LE(moves[k], 30) << "array " << k;
}

TEST_F(Surfaces, SetIndiceChecksAndWidensLikeAddIndice) {
    Surface* s = NewSurface();
    EXPECT_FATAL(s->SetIndice(0, 0), "Indice array does not exist.");
    // Enough vertices to make 65538 a valid index, so that the check on its range passes and the
    // widening is reached.
    for (int v = 0; v < 65540; ++v) s->AddVertex(0, 0, 0);
    s->AddTriangle(0, 1, 2);
    EXPECT_FATAL(s->SetIndice(0, s->CountVertices()), "Invalid vertex indice.");
    EXPECT_FATAL(s->SetIndice(0, -1), "Invalid vertex indice.");
    // Replacing one entry widens all of them, so the neighbours are read back to show that they
    // kept their values.
    s->SetIndice(1, 65538);
    EXPECT_EQ(s->bytesperindice, 4);
    EXPECT_EQ(s->GetIndice(0), 0);
    EXPECT_EQ(s->GetIndice(1), 65538);
    EXPECT_EQ(s->GetIndice(2), 2);
    // Vertex 0 is valid, so the failure comes from the position: three indices occupy places 0 to
    // 2.
    EXPECT_FATAL(s->SetIndice(3, 0), "Illegal bank offset.");
}

TEST_F(Surfaces, MisuseIsFatal) {
    Surface* s = NewSurface();
    for (int v = 0; v < 3; ++v) s->AddVertex(0, 0, 0);
    EXPECT_FATAL(s->AddIndice(-1), "Invalid vertex indice.");
    EXPECT_FATAL(s->AddIndice(s->CountVertices()), "Invalid vertex indice.");
    EXPECT_FATAL(s->GetVertexPosition(3), "Illegal bank offset.");
    // A surface with no position array fails with the same message as a read past the end.
    EXPECT_FATAL(NewSurface()->GetVertexPosition(0), "Illegal bank offset.");
    s->AddIndice(0);
    // Indices are two or four bytes wide; any other width has to stop both reading and writing.
    s->bytesperindice = 3;
    EXPECT_FATAL(s->GetIndice(0), "Invalid bytes per indice value.");
    EXPECT_FATAL(s->SetIndice(0, 0), "Invalid bytes per indice value.");
    // Puts back the width the index was stored with, so that the surface is consistent again when
    // the test lets go of it.
    s->bytesperindice = 2;
}

TEST_F(Surfaces, CountsByDrawMode) {
    struct Case {
        int drawmode, primitivesize, triangle, triangles, primitives;
    };
    // Six indices give 6 / 3 = 2, 6 / 2 = 3, 6 / 1 = 6 and 6 / 4 = 1 with the remainder dropped.
    // Mode 9 has a primitive size of 0, and its count must be 0 rather than a division by it.
    // AddTriangle returns -1 outside mode 1 but still stores its three indices.
    const Case cases[] = {{1, 3, 1, 2, 2}, {2, 2, -1, 0, 3}, {3, 1, -1, 0, 6}, {4, 4, -1, 0, 1}, {9, 0, -1, 0, 0}};
    for (const Case& c : cases) {
        Surface* s = NewSurface();
        s->drawmode = c.drawmode;
        for (int v = 0; v < 3; ++v) s->AddVertex(0, 0, 0);
        s->AddTriangle(0, 1, 2);
        EXPECT_EQ(s->AddTriangle(2, 1, 0), c.triangle) << c.drawmode;
        EXPECT_EQ(s->CountIndices(), 6);
        EXPECT_EQ(s->GetPrimitiveSize(), c.primitivesize) << c.drawmode;
        EXPECT_EQ(s->CountTriangles(), c.triangles) << c.drawmode;
        EXPECT_EQ(s->CountPrimitives(), c.primitives) << c.drawmode;
    }
}

TEST_F(Surfaces, BoundsFollowPositionsOnUpdate) {
    Surface* s = NewSurface();
    s->aabb = AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1));
    s->UpdateAABB();  // no vertices: the box stays
    ExpectVec(s->aabb.max, 1, 1, 1);
    s->AddVertex(1, 2, 3);
    s->AddVertex(-1, 5, 0);
    EXPECT_TRUE(s->aabbmodified);
    // Each axis is bounded on its own: x runs from -1 to 1, y from 2 to 5 and z from 0 to 3, which
    // puts the centre at (0, 3.5, 1.5).
    s->UpdateAABB();
    EXPECT_FALSE(s->aabbmodified);
    ExpectVec(s->GetAABB().min, -1, 2, 0);
    ExpectVec(s->GetAABB().max, 1, 5, 3);
    ExpectVec(s->GetAABB().center, 0, 3.5f, 1.5f);
    // Moving a vertex only marks the box and tangents as stale; the box is not recomputed until
    // the next update.
    s->SetVertexPosition(0, 4, 4, 4);
    EXPECT_TRUE(s->aabbmodified);
    EXPECT_TRUE(s->tangentsmodified);
}

TEST_F(Surfaces, CopyToCopiesWhatTheSourceHas) {
    Surface* source = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    source->SetVertexBoneIndice(0, 0, 1);
    source->drawmode = 2;
    Surface* target = NewSurface();
    // The target has as many vertices as the source, so the normals it keeps still match the
    // copied positions.
    target->AddVertex(5, 5, 5, 0, 0, 1);
    target->AddVertex(6, 6, 6, 0, 0, 1);
    target->AddVertex(7, 7, 7, 0, 0, 1);
    source->CopyTo(target);
    EXPECT_EQ(target->drawmode, 2);
    ExpectVec(target->GetVertexPosition(1), 1, 0, 0);
    ExpectVec(target->GetVertexNormal(1), 0, 0, 1);  // the target keeps its normals
    EXPECT_EQ(target->CountIndices(), 3);
    EXPECT_EQ(target->arrays[Surface::BoneIndices], nullptr);
    // The target must have an array object of its own, or an edit to one surface would show in the
    // other.
    EXPECT_NE(target->arrays[Surface::Positions], source->arrays[Surface::Positions]);
    EXPECT_TRUE(target->arrays[Surface::Positions]->modified);

    Surface* copy = source->Copy();
    made.push_back(copy);
    EXPECT_EQ(copy->CountVertices(), 3);
    EXPECT_EQ(copy->GetIndice(2), 2);
}

TEST_F(Surfaces, ShapeIsBuiltOnDemandAndDroppedByEdits) {
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    // Without a physics driver nothing is built.
    auto backend = DriverFactory<PhysicsDriver>::Get();
    // With neither a factory entry nor a current driver, BuildShape returns null, and Extract,
    // which cannot work without a shape, does the same.
    DriverFactory<PhysicsDriver>::Set(nullptr);
    PhysicsDriver::SetCurrent(nullptr);
    EXPECT_EQ(s->BuildShape(), nullptr);
    EXPECT_EQ(s->Extract(AABB(Vec3(-1, -1, -1), Vec3(2, 2, 2))), nullptr);
    DriverFactory<PhysicsDriver>::Set(backend);

    CorvantisTest::TestPhysicsDriver physics;
    PickInfo info;
    // The segment crosses z = 0 at (0.2, 0.2), inside the triangle because x + y is below 1. The
    // later pick at (2, 2) misses but reuses the same shape, so one mesh has been built.
    EXPECT_TRUE(s->Pick(Vec3(0.2f, 0.2f, 1), Vec3(0.2f, 0.2f, -1), info));
    ExpectVec(info.position, 0.2f, 0.2f, 0);
    ExpectVec(info.normal, 0, 0, 1);
    EXPECT_EQ(info.triangle, 0);
    EXPECT_FALSE(s->Pick(Vec3(2, 2, 1), Vec3(2, 2, -1), info));
    EXPECT_EQ(physics.polymeshes, 1);
    // Lines and points have no shape.
    Surface* lines = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0)}, {0, 1});
    lines->drawmode = Surface::Lines;
    EXPECT_FALSE(lines->Pick(Vec3(0.5f, 0, 1), Vec3(0.5f, 0, -1), info));

    // Update rebuilds the shape even when nothing changed.
    s->UpdateAABB();
    s->UpdateTangentsAndBinormals();
    s->Update(false);
    EXPECT_EQ(physics.polymeshes, 2);
    s->SetVertexNormal(0, 0, 0, 1);  // normals do not touch the shape
    EXPECT_NE(s->shape, nullptr);
    // Unlike a normal, a new vertex is geometry, so the shape is dropped at once and has to be
    // built again when next needed.
    s->AddVertex(0, 0, 0);
    EXPECT_EQ(s->shape, nullptr);

    Surface* part = s->Extract(AABB(Vec3(-1, -1, -1), Vec3(2, 2, 2)));
    ASSERT_NE(part, nullptr);
    made.push_back(part);
    EXPECT_EQ(part->CountTriangles(), 1);
    ExpectVec(part->GetVertexNormal(0), 0, 0, 1);
    // A box that holds no triangles yields null instead of an empty surface, so callers have to
    // check the result.
    EXPECT_EQ(s->Extract(AABB(Vec3(5, 5, 5), Vec3(6, 6, 6))), nullptr);

    s->Clear();
    EXPECT_EQ(s->shape, nullptr);
}

TEST_F(Surfaces, MaterialIsHeldAndEnabledAroundDrawing) {
    auto* material = new RecordingMaterial;
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    s->SetMaterial(material);
    // Setting the same material again must not add a reference: one belongs to the test and one to
    // the surface.
    s->SetMaterial(material);
    EXPECT_EQ(material->GetRefCount(), 2);
    EXPECT_EQ(s->GetMaterial(), material);
    // Bit 2 of the flags becomes the material's flag; slot 0.
    s->Enable(2);
    s->Enable(5);
    s->Disable();
    EXPECT_EQ(material->enables, (std::vector<int>{10, 0}));
    EXPECT_EQ(material->disables, 1);

    // Copies take the source's material, or keep their own when it has none.
    Surface* copy = s->Copy();
    EXPECT_EQ(copy->GetMaterial(), material);
    EXPECT_EQ(material->GetRefCount(), 3);
    NewSurface()->CopyTo(copy);
    EXPECT_EQ(copy->GetMaterial(), material);
    s->SetMaterial(nullptr);
    EXPECT_EQ(material->GetRefCount(), 2);
    copy->Release();
    EXPECT_EQ(material->GetRefCount(), 1);
    // The count of 1 above is the test's own reference from creating the material, and this gives
    // it up.
    material->Release();
}

TEST_F(Surfaces, EnableBindsSkinnedArraysInPlaceOfTheirSources) {
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    s->SetVertexColor(0, 1, 0, 0, 1);
    s->SetVertexBoneIndice(0, 0, 0);
    s->Enable(0);
    auto enables = [&](int e) { return static_cast<CorvantisTest::TestVertexArray*>(s->arrays[e])->enables; };
    EXPECT_EQ(enables(Surface::Positions), 1);
    EXPECT_EQ(enables(Surface::Colors), 1);
    // Bone indices exist but are left out here, as the surface has no skinned data of its own to
    // bind.
    EXPECT_EQ(enables(Surface::BoneIndices), 0);
    // A skinned array is put in by hand, so no skeleton is needed. On the next Enable its counter
    // goes to 1 while that of the plain positions stays at 1, which shows that one replaced the
    // other.
    s->arrays[Surface::SkinnedPositions] = s->arrays[Surface::Positions]->Copy();
    s->Enable(0);
    EXPECT_EQ(enables(Surface::Positions), 1);
    EXPECT_EQ(enables(Surface::SkinnedPositions), 1);
    s->Disable();
    EXPECT_EQ(static_cast<CorvantisTest::TestVertexArray*>(s->arrays[Surface::Positions])->disables, 1);
}

}  // namespace
}  // namespace GeometryTest

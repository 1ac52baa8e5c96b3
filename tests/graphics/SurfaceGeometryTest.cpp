// Normals, tangents, welding, texture projection, appending, transforming and skinning.
#include <cmath>

#include "core/Math.h"
#include "graphics/VertexArray.h"
#include "tests/graphics/GeometryTest.h"

namespace GeometryTest {
namespace {

// Builds small surfaces by hand, runs one geometry operation on each and compares the outcome with
// values worked out beforehand. Both cube builders take their triangles from CubeTriangles, so the
// two cubes differ only in how many vertices carry the same corners. That lets a test tell
// smoothing by vertex from smoothing by position. The skinning test also shares testskeleton with
// a callback it installs in Surface, and must put the former callback back when it is done.
class Operations : public Geometry {
protected:
    // A unit cube of 8 shared corners, 12 triangles facing outward.
    Surface* SharedCube() {
        // Bit 0 of the corner number is x, bit 1 is y and bit 2 is z, so corner 5 is (1, 0, 1).
        // The numbers in CubeTriangles rely on this order.
        std::vector<Vec3> corners;
        for (int i = 0; i < 8; ++i) corners.push_back(Vec3(i & 1 ? 1 : 0, i & 2 ? 1 : 0, i & 4 ? 1 : 0));
        return Mesh(corners, CubeTriangles());
    }

    // The same cube with 4 vertices of its own per face (24), each face with texture
    // coordinates of its own.
    Surface* SeparateCube() {
        Surface* s = NewSurface();
        const std::vector<int> t = CubeTriangles();
        for (int face = 0; face < 6; ++face) {
            int quad[4] = {-1, -1, -1, -1};
            // Taken before the face adds its vertices, so local corners 0 to 3 become base + 0 to
            // base + 3; the third face starts at 8.
            int base = s->CountVertices();
            // The two triangles of a face share its 4 corners.
            std::vector<int> corners;
            // Corners are kept in the order they are first met: the first face lists 0, 2, 3, 0,
            // 3, 1 and yields 0, 2, 3, 1.
            for (int k = face * 6; k < face * 6 + 6; ++k)
                if (std::find(corners.begin(), corners.end(), t[k]) == corners.end()) corners.push_back(t[k]);
            for (int c = 0; c < 4; ++c) {
                int i = corners[c];
                quad[c] = s->AddVertex(i & 1 ? 1 : 0, i & 2 ? 1 : 0, i & 4 ? 1 : 0, 0, 0, 0, c & 1, c >> 1);
            }
            // A second pass turns each corner number into its place in the list. The first face
            // becomes 0, 1, 2, 0, 2, 3, and the search cannot miss because the loop above stored
            // every corner it meets.
            for (int k = face * 6; k < face * 6 + 6; ++k)
                s->AddIndice(base +
                             static_cast<int>(std::find(corners.begin(), corners.end(), t[k]) - corners.begin()));
            (void)quad;
        }
        return s;
    }

    // Face f occupies entries f * 6 to f * 6 + 5, which SeparateCube depends on. Winding decides
    // the normals: 0, 2, 3 has edges (0, 1, 0) and (1, 1, 0), whose cross product is (0, 0, -1),
    // pointing out of the cube.
    static std::vector<int> CubeTriangles() {
        // -z, +z, -x, +x, -y, +y: two triangles each, counter-clockwise seen from outside.
        return {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 4, 6, 2, 4, 2, 0,
                1, 3, 7, 1, 7, 5, 1, 5, 4, 1, 4, 0, 2, 6, 7, 2, 7, 3};
    }
};

TEST_F(Operations, SmoothNormalsOfASquareAndASharedCube) {
    Surface* square = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)}, {0, 1, 2, 0, 2, 3});
    square->UpdateNormals();
    for (int v = 0; v < 4; ++v) ExpectVec(square->GetVertexNormal(v), 0, 0, 1);

    // Corner 0 lies in two triangles of the -z face (a), in one of -x (b) and one of -y (c).
    Surface* cube = SharedCube();
    cube->UpdateNormals();
    // Each triangle adds its unit normal once, so the -z face counts twice. The sum (-1, -1, -2)
    // has length sqrt(6), giving about (-0.408, -0.408, -0.816).
    Vec3 expected = (Vec3(0, 0, -2) + Vec3(-1, 0, 0) + Vec3(0, -1, 0)).Normalize();
    ExpectVec(cube->GetVertexNormal(0), expected.x, expected.y, expected.z);
    EXPECT_EQ(cube->CountVertices(), 8);
}

TEST_F(Operations, NormalsByPositionAndAngle) {
    Surface* all = SeparateCube();
    // At 180 degrees no bend is too sharp to blend, so the three separate vertices at each corner
    // get one common normal while remaining separate.
    all->UpdateNormals(true, 0.01f, 180);
    // The sum of the corner's triangle normals, as the shared cube gets.
    Vec3 corner = Vec3(-1, -1, -2).Normalize();
    EXPECT_EQ(all->CountVertices(), 24);
    for (int v = 0; v < 24; ++v)
        if (all->GetVertexPosition(v) == Vec3(0, 0, 0))
            ExpectVec(all->GetVertexNormal(v), corner.x, corner.y, corner.z);

    Surface* sharp = SeparateCube();
    // Cube faces meet at 90 degrees, above the limit of 45, so only the two coplanar triangles of
    // a face blend and each vertex keeps its face's normal.
    sharp->UpdateNormals(true, 0.01f, 45);
    EXPECT_EQ(sharp->CountVertices(), 24);
    for (int t = 0; t < sharp->CountTriangles(); ++t) {
        Vec3 face = sharp->GetTriangleNormal(t);
        for (int c = 0; c < 3; ++c) {
            Vec3 n = sharp->GetVertexNormal(sharp->GetTriangleVertex(t, c));
            ExpectVec(n, face.x, face.y, face.z);
        }
    }

    Surface* flat = SeparateCube();
    // An angle of 0 also splits the corners shared inside a flat face: 12 triangles with 3
    // vertices each make 36.
    flat->UpdateNormals(true, 0.01f, 0);
    EXPECT_EQ(flat->CountVertices(), 36);
}

TEST_F(Operations, PositionTolerance) {
    struct Case {
        float tolerance;
        bool shared;
    };
    // The gap of 0.005 lies between the two tolerances, so vertices 0 and 3 count as one position
    // in the first case only.
    for (Case c : {Case{0.01f, true}, Case{0.001f, false}}) {
        // Two triangles meeting at positions 0.005 apart, bent by 90 degrees.
        Surface* s =
            Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0.005f, 0, 0), Vec3(0, 0, 1), Vec3(0, 1, 0)},
                 {0, 1, 2, 3, 4, 5});
        // The limit of 180 lets the bend through, leaving the tolerance to decide. Unblended, the
        // first triangle faces +z and the second almost exactly -x, so equal normals can only come
        // from blending.
        s->UpdateNormals(true, c.tolerance, 180);
        Vec3 n0 = s->GetVertexNormal(0), n3 = s->GetVertexNormal(3);
        EXPECT_EQ(n0 == n3, c.shared) << c.tolerance;
    }
}

TEST_F(Operations, FlatNormalsGiveEveryCornerAVertex) {
    Surface* s = SharedCube();
    // Skin data on corner 0 shows whether it follows the vertices when they are rebuilt. Corner 0
    // is the cube's first index, so it becomes new vertex 0.
    s->SetVertexBoneWeight(0, 1, 0.5f);
    s->SetVertexBoneIndice(0, 1, 7);
    s->UpdateFlatNormals();
    EXPECT_EQ(s->CountVertices(), 36);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(s->GetIndice(i), i);
    ExpectVec(s->GetVertexNormal(0), 0, 0, -1);
    EXPECT_EQ(s->GetVertexBoneIndice(0, 1), 7);

    Surface* lines = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0)}, {0, 1});
    // Lines supply no triangles to rebuild from, so the surface ends up without vertices.
    lines->drawmode = Surface::Lines;
    lines->UpdateFlatNormals();
    EXPECT_EQ(lines->CountVertices(), 0);
}

TEST_F(Operations, TangentsAndBinormals) {
    struct Case {
        Vec2 uv1, uv2;
        Vec3 tangent, binormal;
    };
    // The tangent points where u grows and the binormal where v grows. The second case swaps them:
    // v grows along x, so the binormal is (1, 0, 0), whereas +z cross the tangent would give (-1,
    // 0, 0).
    const Case cases[] = {{Vec2(1, 0), Vec2(0, 1), Vec3(1, 0, 0), Vec3(0, 1, 0)},
                          {Vec2(0, 1), Vec2(1, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)}};
    for (const Case& c : cases) {
        Surface* s = NewSurface();
        s->AddVertex(Vec3(0, 0, 0));
        s->AddVertex(Vec3(1, 0, 0), Vec3(0, 0, 0), c.uv1);
        s->AddVertex(Vec3(0, 1, 0), Vec3(0, 0, 0), c.uv2);
        s->AddTriangle(0, 1, 2);
        EXPECT_TRUE(s->tangentsmodified);
        EXPECT_TRUE(s->UpdateTangentsAndBinormals());
        EXPECT_FALSE(s->tangentsmodified);
        for (int v = 0; v < 3; ++v) {
            ExpectVec(s->GetVertexTangent(v), c.tangent.x, c.tangent.y, c.tangent.z);
            ExpectVec(s->GetVertexBinormal(v), c.binormal.x, c.binormal.y, c.binormal.z);
        }
    }
    // A triangle that repeats a vertex is skipped.
    Surface* s = NewSurface();
    s->AddVertex(Vec3(0, 0, 0));
    s->AddVertex(Vec3(1, 0, 0), Vec3(0, 0, 0), Vec2(1, 0));
    // The repeated vertex leaves an edge of zero length, and with no other triangle to supply a
    // direction the tangent array is not even created.
    s->AddTriangle(0, 1, 1);
    s->UpdateTangentsAndBinormals();
    EXPECT_EQ(s->arrays[Surface::Tangents], nullptr);
}

TEST_F(Operations, WeldAndUnweld) {
    // An unwelded quad: two triangles with two duplicated corners.
    Surface* quad = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)},
                         {0, 1, 2, 3, 4, 5});
    // With a tolerance of 0 only exact duplicates merge. Vertices 3 and 4 fold into 0 and 2, and
    // old vertex 5 moves down to 3, so the indices read 0, 1, 2, 0, 2, 3.
    quad->Weld(0);
    EXPECT_EQ(quad->CountVertices(), 4);
    EXPECT_EQ(quad->CountIndices(), 6);
    EXPECT_EQ(quad->GetIndice(3), 0);
    EXPECT_EQ(quad->GetIndice(4), 2);
    EXPECT_EQ(quad->GetIndice(5), 3);

    // Welded vertex 3 is used by the last index alone, so Unweld has to carry its bone data and
    // second texture coordinates to vertex 5.
    quad->SetVertexBoneWeight(3, 2, 1.0f);
    quad->SetVertexBoneIndice(3, 2, 9);
    quad->SetVertexTexCoords(3, 0.5f, 0.25f, 1);
    quad->Unweld();
    EXPECT_EQ(quad->CountVertices(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(quad->GetIndice(i), i);
    EXPECT_EQ(quad->GetVertexBoneIndice(5, 2), 9);
    EXPECT_EQ(quad->GetVertexTexCoords(5, 1).y, 0.25f);

    // Without indices every vertex goes.
    Surface* loose = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0)}, {});
    // The two points are 1 apart, far beyond the tolerance, so their loss is not a merge: Weld
    // keeps only what an index refers to.
    loose->Weld(0.1f);
    EXPECT_EQ(loose->CountVertices(), 0);
}

TEST_F(Operations, WeldAveragesColoursWithinTheTolerance) {
    Surface* s = NewSurface();
    s->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(1, 0, 0, 1));
    s->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), Vec4(0, 0, 1, 1));
    s->AddVertex(Vec3(5, 0, 0));
    s->AddTriangle(0, 1, 2);
    // Red and blue differ by 1 in two channels, a distance of about 1.414, which 1.5 still admits.
    // The third vertex is kept apart by its position.
    s->Weld(1.5f);
    ASSERT_EQ(s->CountVertices(), 2);
    // Red, green and blue are stored inverted, alpha as it is. The average (0.5, 0, 0.5, 1)
    // becomes 255 - 128 = 127, 255, 127, 255, and the white vertex 0, 0, 0, 255.
    EXPECT_EQ(Bytes(s->arrays[Surface::Colors]->bank), (std::vector<int>{127, 255, 127, 255, 0, 0, 0, 255}));
}

TEST_F(Operations, NaNPositionsWeldTheSameWayEveryRun) {
    auto run = [&]() {
        Surface* s = NewSurface();
        const float values[] = {NAN, 0, NAN, 1, 0.001f, NAN};
        for (float x : values) s->AddVertex(x, 0, 0);
        s->AddTriangle(0, 1, 2);
        s->AddTriangle(3, 4, 5);
        s->Weld(0.01f);
        std::vector<int> indices;
        for (int i = 0; i < s->CountIndices(); ++i) indices.push_back(s->GetIndice(i));
        indices.push_back(s->CountVertices());
        return indices;
    };
    std::vector<int> first = run();
    // The NaN vertices 0, 2 and 5 merge into 0, the values 0 and 0.001 into 1, and the value 1
    // becomes 2. The closing 3 is the vertex count that run appends.
    EXPECT_EQ(first, (std::vector<int>{0, 1, 0, 2, 1, 0, 3}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(), first);
}

TEST_F(Operations, ProjectTexCoords) {
    Surface* s = Mesh({Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}, {0, 1, 2});
    Mat4 identity;
    s->ProjectTexCoords(3, identity, 1, 1, 0);  // sphere
    Vec2 top = s->GetVertexTexCoords(0), side = s->GetVertexTexCoords(1);
    EXPECT_FLOAT_EQ(top.x, 0.5f);
    EXPECT_FLOAT_EQ(top.y, 1.0f);
    EXPECT_FLOAT_EQ(side.x, 1.0f);
    // A coordinate above 1 is expected here, so the projection does not wrap its results into 0 to
    // 1.
    EXPECT_FLOAT_EQ(side.y, 1.5f);

    s->ProjectTexCoords(1, identity, 2, 3, 1);  // planar, scaled, into set 1
    // Vertex 2 is (0, 0, 1), so the 3 can only be its z times the second scale.
    Vec2 planar = s->GetVertexTexCoords(2, 1);
    EXPECT_FLOAT_EQ(planar.x, 0);
    EXPECT_FLOAT_EQ(planar.y, 3);

    // Box projection: the face normal (0.7071, 0.7071, 0) ties x with y, and y wins.
    Surface* box = Mesh({Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 1)}, {0, 1, 2});
    box->ProjectTexCoords(2, identity, 1, 1, 0);
    // Vertex 2 is (1, 0, 1). A projection along x would bring in its y of 0, so (1, 1) proves the
    // tie went to y.
    Vec2 uv = box->GetVertexTexCoords(2);
    EXPECT_FLOAT_EQ(uv.x, 1);  // (p.x, p.z) for axis y
    EXPECT_FLOAT_EQ(uv.y, 1);
}

TEST_F(Operations, AddAppendsUnderTheMatrix) {
    Surface* source = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    // A normal of length 2 shows that Add normalises what it appends.
    source->SetVertexNormal(1, 0, 0, 2);
    Surface* target = NewSurface();
    // Ten vertices already in the target make the offset visible: source vertex 1 lands at 11 and
    // source index 2 becomes 12.
    for (int v = 0; v < 10; ++v) target->AddVertex(0, 0, 0);
    Mat4 moved;
    moved.t = Vec4(0, 0, 5, 1);
    source->Add(target, moved);
    EXPECT_EQ(target->CountVertices(), 13);
    ExpectVec(target->GetVertexPosition(11), 1, 0, 5);
    ExpectVec(target->GetVertexNormal(11), 0, 0, 1);
    EXPECT_EQ(target->GetIndice(2), 12);
    EXPECT_EQ(source->CountVertices(), 3);
    source->Add(nullptr, moved);  // nothing to append to
}

TEST_F(Operations, TransformsKeepNormalsUnitLength) {
    Surface* s = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    s->UpdateNormals();
    // The box is read below without a call to UpdateAABB, so Translate has to keep it current
    // itself.
    s->Translate(1, 0, 0);
    ExpectVec(s->GetVertexPosition(1), 2, 0, 0);
    ExpectVec(s->GetVertexNormal(1), 0, 0, 1);
    ExpectVec(s->aabb.min, 1, 0, 0);
    ExpectVec(s->aabb.max, 2, 1, 0);
    // Scaling is about the origin: x goes from 2 to 4, not to 3 as it would from the surface's own
    // left edge.
    s->Scale(2, 1, 1);
    ExpectVec(s->GetVertexPosition(1), 4, 0, 0);
    EXPECT_NEAR(s->GetVertexNormal(0).Length(), 1.0f, 1e-6);

    // Winding and stored normals are reversed together, so that they still agree; 0, 1, 2 becomes
    // 2, 1, 0. Without stored normals only the winding changes.
    s->FlipNormals();
    EXPECT_EQ(s->GetIndice(0), 2);
    EXPECT_EQ(s->GetIndice(2), 0);
    ExpectVec(s->GetVertexNormal(0), 0, 0, -1);
    Surface* bare = Mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2});
    bare->FlipNormals();
    EXPECT_EQ(bare->arrays[Surface::Normals], nullptr);
}

// The callback captures nothing, so the pose reaches it through this variable, and the test moves
// bones by writing here.
Surface::Skeleton testskeleton;

TEST_F(Operations, SkinningFollowsTheBonesAndStaysInBounds) {
    // The function is held by the class and not by one surface, so it is saved here and restored
    // at the end for later tests.
    Surface::SkeletonFunction installed = Surface::GetSkeletonFunction();
    Surface::SetSkeletonFunction([](Entity*, Surface::Skeleton& skeleton) { skeleton = testskeleton; });
    testskeleton = Surface::Skeleton();
    testskeleton.bones.resize(2);
    testskeleton.bones[1].exists = true;  // identity skin matrix

    Surface* s = NewSurface();
    s->AddVertex(1, 2, 3, 0, 1, 0);
    s->AddVertex(4, 5, 6, 0, 1, 0);
    s->SetVertexBoneWeight(0, 0, 1);
    s->SetVertexBoneIndice(0, 0, 1);
    s->UpdateSkinning(nullptr);
    ASSERT_NE(s->arrays[Surface::SkinnedPositions], nullptr);
    EXPECT_TRUE(s->arrays[Surface::SkinnedPositions]->dynamic);
    Bank* skinned = s->arrays[Surface::SkinnedPositions]->bank;
    EXPECT_EQ(skinned->PeekFloat(0), 1.0f);

    // Bone 1 moves by (10, 0, 0); vertices added since the last skinning are covered.
    testskeleton.bones[1].global.t = Vec4(10, 0, 0, 1);
    // The skinned arrays were made for two vertices; this third one forces the next skinning to
    // enlarge them.
    int added = s->AddVertex(7, 8, 9, 0, 1, 0);
    s->SetVertexBoneWeight(added, 0, 1);
    s->SetVertexBoneIndice(added, 0, 1);
    s->UpdateSkinning(nullptr);
    skinned = s->arrays[Surface::SkinnedPositions]->bank;
    // Three vertices of three 4-byte floats make 36 bytes, so offsets 0, 12 and 24 hold each x: 1
    // + 10, 4 untouched, and 7 + 10.
    EXPECT_EQ(skinned->GetSize(), 36);
    EXPECT_EQ(skinned->PeekFloat(0), 11.0f);
    EXPECT_EQ(skinned->PeekFloat(12), 4.0f);  // no weight: where the surface has it
    EXPECT_EQ(skinned->PeekFloat(24), 17.0f);
    // Byte 28 is the y of the third normal; moving a bone must not shift normals.
    EXPECT_EQ(s->arrays[Surface::SkinnedNormals]->bank->PeekFloat(24 + 4), 1.0f);
    Surface::SetSkeletonFunction(installed);
}

}  // namespace
}  // namespace GeometryTest

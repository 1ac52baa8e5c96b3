// The vertex record's order, and batches collecting instances.
#include <algorithm>
#include <cmath>
#include <random>

#include "graphics/Batch.h"
#include "graphics/Vertex.h"
#include "tests/graphics/GeometryTest.h"

namespace GeometryTest {
namespace {

// Builds vertices and batches by hand and checks two contracts: the less-than order of vertices,
// which std::sort must be able to use even when coordinates are NaN, and the way a batch gathers
// instances. Record gives vertices that differ only in position and normal, so a test can change
// one more field and know what decided the comparison. The batch tests take a surface's own batch
// from the fixture and read back its stored instances, the camera registrations and the recorded
// draws.
Vertex Record(Vec3 position, Vec3 normal = Vec3(0, 0, 0)) {
    return Vertex(position, normal, Vec2(0, 0), Vec2(0, 0), Vec4(1, 1, 1, 1));
}

TEST(VertexRecord, DefaultsAndCopies) {
    Vertex d;
    EXPECT_EQ(d.color, Vec4(1, 1, 1, 1));
    Vertex v(Vec3(1, 2, 3), Vec3(0, 1, 0), Vec2(0.5f, 0.5f), Vec2(0.25f, 0), Vec4(1, 0, 0, 1));
    EXPECT_EQ(v.texcoords[1].x, 0.25f);
    EXPECT_EQ(v.boneweights, Vec4(0, 0, 0, 0));
    EXPECT_EQ(v.boneindices[3], 0);
    v.index = 7;
    // A copy carries index along even though the order ignores it, so vertices that tie can still
    // be told apart.
    Vertex copy = v;
    EXPECT_EQ(copy.index, 7);
}

TEST(VertexRecord, Order) {
    // Binormal, tangent and index take no part.
    Vertex a = Record(Vec3(1, 1, 1)), b = Record(Vec3(1, 1, 1));
    a.binormal = Vec3(1, 0, 0);
    b.tangent = Vec3(0, 0, 1);
    b.index = 9;
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // Normals decide by y when x is equal, whatever follows.
    Vertex n1 = Record(Vec3(0, 0, 0), Vec3(0, 1, 0)), n2 = Record(Vec3(0, 0, 0), Vec3(0, 2, 0));
    // Bone indices order descending, so 200 alone would put n2 first. That n1 still comes first
    // shows normal.y, 1 against 2, is compared earlier.
    n1.color = Vec4(0, 0, 0, 0);
    n2.boneindices[0] = 200;
    EXPECT_TRUE(n1 < n2);
    EXPECT_FALSE(n2 < n1);

    // Bone data orders descending: index 5 before 2, then the larger weight first.
    Vertex five = Record(Vec3(0, 0, 0)), two = Record(Vec3(0, 0, 0));
    five.boneindices[0] = 5;
    two.boneindices[0] = 2;
    EXPECT_TRUE(five < two);
    Vertex heavy = Record(Vec3(0, 0, 0)), light = Record(Vec3(0, 0, 0));
    heavy.boneweights.x = 0.75f;
    light.boneweights.x = 0.25f;
    EXPECT_TRUE(heavy < light);
    EXPECT_FALSE(light < heavy);
}

TEST(VertexRecord, NaNSortsTheSameWayEveryTime) {
    std::vector<Vertex> records;
    // Eight values crossed with themselves give 64 positions. NAN is listed twice so that some
    // records must tie although NaN is unequal to itself.
    const float values[] = {NAN, 1, -2, NAN, 0, 3, -INFINITY, INFINITY};
    for (float x : values)
        for (float y : values) records.push_back(Record(Vec3(x, y, 0)));
    // A strict weak order: irreflexive, asymmetric, and equivalence is transitive.
    for (const Vertex& a : records) {
        EXPECT_FALSE(a < a);
        for (const Vertex& b : records)
            if (a < b) {
                EXPECT_FALSE(b < a);
            }
    }
    // Orders are compared as text because comparing NaN coordinates directly would fail even for
    // identical lists. z is 0 throughout and can be left out.
    auto key = [](const std::vector<Vertex>& list) {
        std::string text;
        for (const Vertex& v : list) text += std::to_string(v.position.x) + "," + std::to_string(v.position.y) + ";";
        return text;
    };
    std::vector<Vertex> first = records;
    std::sort(first.begin(), first.end());
    // The fixed seed makes a failure repeatable. std::sort is not stable, but records that tie
    // print the same text, so each round must give the same key.
    std::mt19937 random(3);
    for (int round = 0; round < 5; ++round) {
        std::vector<Vertex> shuffled = records;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end());
        EXPECT_EQ(key(shuffled), key(first));
    }
    // NaN sorts last, after INFINITY too.
    EXPECT_TRUE(std::isnan(first.back().position.x));
}

class Batches : public Geometry {};

TEST_F(Batches, InstancesRegisterOncePerCollection) {
    // The callback captures nothing and can reach this list only because it is static, so entries
    // left by an earlier run must be cleared.
    static std::vector<std::pair<Camera*, Batch*>> registered;
    registered.clear();
    // The camera list function is shared by all batches, so the installed one is kept and put back
    // at the end.
    Batch::CameraListFunction installed = Batch::GetCameraList();
    Batch::SetCameraList([](Camera* camera, Batch* batch) { registered.push_back({camera, batch}); });
    Surface* s = NewSurface();
    Batch* batch = s->batch;
    // An invented address that serves only as an identity; dereferencing it would crash.
    Camera* camera = reinterpret_cast<Camera*>(0x10);
    Mat4 identity;

    batch->AddInstance(nullptr, identity, Vec4(1, 1, 1, 1), nullptr);  // no camera: stored only
    EXPECT_TRUE(registered.empty());
    batch->Clear();
    for (int i = 0; i < 3; ++i) batch->AddInstance(camera, identity, Vec4(1, 1, 1, 1), nullptr);
    EXPECT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].second, batch);
    EXPECT_EQ(batch->count, 3);
    EXPECT_GE(batch->matrices.size(), 3u);

    // Clear also resets the registration, so the same camera is registered a second time.
    batch->Clear();
    Entity* entity = reinterpret_cast<Entity*>(0x20);
    batch->AddInstance(camera, identity, Vec4(0.5f, 0.25f, 1, 0.75f), entity);
    EXPECT_EQ(registered.size(), 2u);
    const auto& m = batch->matrices[0];
    // The colour travels in the fourth components of the matrix, red to alpha in i, j, k and t;
    // alpha 0.75 replaces the identity's 1 in t.w.
    EXPECT_EQ(Vec4(m.i.w, m.j.w, m.k.w, m.t.w), Vec4(0.5f, 0.25f, 1, 0.75f));
    EXPECT_EQ(Vec3(m.i.x, m.j.y, m.k.z), Vec3(1, 1, 1));
    EXPECT_EQ(Vec3(m.i.y, m.t.x, m.k.x), Vec3(0, 0, 0));
    EXPECT_EQ(batch->entities[0], entity);
    Batch::SetCameraList(installed);
}

TEST_F(Batches, DrawInstanceDrawsOnlyTheNewInstance) {
    Surface* s = NewSurface();
    auto* batch = static_cast<CorvantisTest::TestBatch*>(s->batch);
    Mat4 identity;
    batch->AddInstance(nullptr, identity, Vec4(1, 1, 1, 1), nullptr);
    batch->AddInstance(nullptr, identity, Vec4(1, 1, 1, 1), nullptr);
    Mat4 moved;
    moved.t = Vec4(5, 0, 0, 1);
    batch->DrawInstance(nullptr, moved, Vec4(1, 0, 0, 1), nullptr);
    ASSERT_EQ(batch->draws.size(), 1u);
    // The new instance goes in at index 2, behind the two stored ones. The recorded count of 3
    // includes those two and is not the length of the drawn range; afterwards the batch is back to
    // 2.
    EXPECT_EQ(batch->draws[0].first, 2);
    EXPECT_EQ(batch->draws[0].count, 3);
    EXPECT_EQ(batch->count, 2);
    EXPECT_EQ(batch->matrices[0].t.x, 0.0f);
}

}  // namespace
}  // namespace GeometryTest

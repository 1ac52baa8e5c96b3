// The driver kinds: current-driver rules with small test back ends, the graphics driver's
// 2D state, the physics driver's response table and collision buffers, and the sound
// driver's channel pool.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "core/GraphicsDriver.h"
#include "core/PhysicsDriver.h"
#include "core/SoundDriver.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;
using CorvantisTest::TestGraphicsDriver;

namespace {

// ---- graphics --------------------------------------------------------------------------

// A font stand-in: the driver holds one reference to its font.
class Counted : public Object {
public:
    // Static, so it sums destructor runs over all instances; a test sets it to zero before the
    // part it measures.
    static int deleted;
    ~Counted() override { ++deleted; }
};
int Counted::deleted = 0;

// GetCurrent builds a driver through the factory when none is current and keeps it only if it
// initialises. The works flag and the made counter of the test back end make both outcomes
// visible.
TEST(GraphicsDriver, CurrentDriverRules) {
    GraphicsDriver::SetCurrent(nullptr);
    DriverFactory<GraphicsDriver>::Set(TestGraphicsDriver::Make);

    // A back end that cannot initialise is deleted and each call tries again.
    TestGraphicsDriver::works = false;
    TestGraphicsDriver::made = 0;
    EXPECT_EQ(GraphicsDriver::GetCurrent(), nullptr);
    EXPECT_EQ(GraphicsDriver::GetCurrent(), nullptr);
    // Two lookups, two constructions: a failure is not remembered, so a back end that starts
    // working later is still found.
    EXPECT_EQ(TestGraphicsDriver::made, 2);

    TestGraphicsDriver::works = true;
    GraphicsDriver* a = GraphicsDriver::GetCurrent();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GraphicsDriver::GetCurrent(), a);
    // Only one more than before, although GetCurrent ran twice since: the second call returned the
    // stored driver.
    EXPECT_EQ(TestGraphicsDriver::made, 3);
    EXPECT_EQ(a->GetName(), "");

    // Construction makes a driver current; SetCurrent only stores.
    TestGraphicsDriver* b = new TestGraphicsDriver;
    EXPECT_EQ(GraphicsDriver::GetCurrent(), b);
    GraphicsDriver::SetCurrent(a);
    EXPECT_EQ(GraphicsDriver::GetCurrent(), a);
    // b is no longer current here, so its destruction must leave the pointer to a alone.
    delete b;
    EXPECT_EQ(GraphicsDriver::GetCurrent(), a);
    delete a;
    // The factory is taken away as well, so the last lookup has neither a stored driver nor a way
    // to make one and gives null.
    GraphicsDriver::SetCurrent(nullptr);
    DriverFactory<GraphicsDriver>::Set(nullptr);
    EXPECT_EQ(GraphicsDriver::GetCurrent(), nullptr);
}

TEST(GraphicsDriver, TwoDimensionalState) {
    TestGraphicsDriver g;
    EXPECT_EQ(g.GetColor().x, 0.0f);
    EXPECT_EQ(g.GetColor().w, 0.0f);
    g.SetColor(0.0f, 0.0f, 1.0f, 0.5f);
    // The form with three arguments replaces the colour but keeps the alpha of the call before,
    // hence 0.5 below.
    g.SetColor(1.0f, 0.0f, 0.0f);
    Vec4 c = g.GetColor();
    EXPECT_EQ(c.x, 1.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(c.w, 0.5f);

    // Scale, then turn about z, then move: (1, 0) -> (2, 0) -> (0, 2) -> (10, 22).
    g.SetTranslation(10, 20);
    g.SetRotation(90);
    g.SetScale(2, 2);
    const Mat4& m = g.transform;
    // The point is (1, 0), so the y row of the matrix drops out: x is 0 + 10 and y is 2 + 20.
    float x = 1.0f * m.i.x + m.t.x;
    float y = 1.0f * m.i.y + m.t.y;
    EXPECT_NEAR(x, 10.0f, 1e-5);
    EXPECT_NEAR(y, 22.0f, 1e-5);
    EXPECT_EQ(g.translation.z, 0.0f);
    EXPECT_EQ(g.scale.z, 1.0f);

    // ReleaseResources: nothing to do, then a font whose reference the driver gives back.
    g.ReleaseResources();
    Counted* font = new Counted;
    // The count is now 2, one reference for the driver and one for the test. The object therefore
    // outlives ReleaseResources and its count can still be read.
    font->AddRef();
    g.currentfont = reinterpret_cast<Font*>(font);
    Counted::deleted = 0;
    g.ReleaseResources();
    EXPECT_EQ(g.currentfont, nullptr);
    EXPECT_EQ(font->GetRefCount(), 1);
    // This one has a single reference, which passes to the driver, so releasing it deletes the
    // object and the counter goes from 0 to 1. The font does not add to it, as the test still
    // holds that one.
    g.shaders[3] = reinterpret_cast<Shader*>(new Counted);
    g.ReleaseResources();
    EXPECT_EQ(g.shaders[3], nullptr);
    EXPECT_EQ(Counted::deleted, 1);
    font->Release();
    // Constructing g made it the current driver, so the pointer is cleared before this stack
    // object goes out of scope.
    GraphicsDriver::SetCurrent(nullptr);
}

// ---- physics ---------------------------------------------------------------------------

class TestPhysics : public PhysicsDriver {
public:
    // The creation functions return null because the tests use only what the base class itself
    // provides: the response table, the collision buffers and the current driver.
    Simulation* CreateSimulation() override { return nullptr; }
    Shape* CreateShape() override { return nullptr; }
    Body* CreateBody() override { return nullptr; }
    Joint* CreateJoint() override { return nullptr; }
    Shape* CreateBoxShape(float, float, float, float, float, float, float, float, float) override { return nullptr; }
    Shape* CreateCylinderShape(float, float, float, float, float, float, float, float, float) override {
        return nullptr;
    }
    Shape* CreateConeShape(float, float, float, float, float, float, float, float, float) override { return nullptr; }
    Shape* CreateSphereShape(float, float, float, float, float, float, float, float, float) override { return nullptr; }
    Shape* CreateConvexHullShape(Surface*, Shape*) override { return nullptr; }
    Shape* CreatePolyMeshShape(Surface*, Shape*) override { return nullptr; }
    Shape* CreateConvexDecompositionShape(Surface*) override { return nullptr; }
    CharacterController* CreateCharacterController(Entity*, float, float, float, float, float) override {
        return nullptr;
    }
};

TEST(PhysicsDriver, DefaultResponsesAreSymmetric) {
    TestPhysics p;
    struct Case {
        int a, b, response;
    };
    // Pairs without a default response read 0, among them {6, 1} and {99, 3}. Each pair is asked
    // for in both orders, so {3, 4, 4} also demands 4 for (4, 3).
    const Case cases[] = {
        {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {2, 3, 1}, {3, 3, 1}, {5, 2, 1}, {5, 1, 1}, {3, 4, 4}, {2, 2, 0},  {5, 5, 0},
        {5, 3, 0}, {4, 4, 0}, {1, 4, 0}, {2, 4, 0}, {4, 5, 0}, {0, 1, 0}, {0, 0, 0}, {6, 1, 0}, {99, 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.GetCollisionResponse(c.a, c.b), c.response) << c.a << "," << c.b;
        EXPECT_EQ(p.GetCollisionResponse(c.b, c.a), c.response) << c.b << "," << c.a;
    }
    p.SetCollisionResponse(5, 5, 1);
    EXPECT_EQ(p.GetCollisionResponse(5, 5), 1);
    // Set as (7, 2) and read as (2, 7): one call has to cover both orders.
    p.SetCollisionResponse(7, 2, 4);
    EXPECT_EQ(p.GetCollisionResponse(2, 7), 4);
    // Clearing also wipes the defaults, it does not bring them back: (1, 1) falls from 1 to 0 and
    // (3, 4) from 4 to 0.
    p.ClearCollisionResponses();
    EXPECT_EQ(p.GetCollisionResponse(1, 1), 0);
    EXPECT_EQ(p.GetCollisionResponse(3, 4), 0);
}

TEST(PhysicsDriver, TypesOutsideTheTableAreIgnored) {
    TestPhysics p;
    // Bad types are tried as first and as second argument, negative and too large. Writes must be
    // dropped and reads must give 0, without touching memory beyond the table.
    p.SetCollisionResponse(100, 1, 1);
    p.SetCollisionResponse(-1, 1, 1);
    p.SetCollisionResponse(1, 1000000, 1);
    EXPECT_EQ(p.GetCollisionResponse(100, 1), 0);
    EXPECT_EQ(p.GetCollisionResponse(1, -1), 0);
    EXPECT_EQ(p.GetCollisionResponse(-5, -5), 0);
    // The table is untouched.
    EXPECT_EQ(p.GetCollisionResponse(1, 1), 1);
    EXPECT_EQ(p.GetCollisionResponse(0, 1), 0);
}

// Bodies for the recording tests: any address works, the seam says which have entities.
Body* const withentity1 = reinterpret_cast<Body*>(0x1000);
Body* const withentity2 = reinterpret_cast<Body*>(0x2000);
Body* const noentity = reinterpret_cast<Body*>(0x3000);
// Stands in for the body to entity lookup. The invented addresses are only compared and cast,
// never dereferenced; what counts is whether the result is null.
Entity* TestBodyEntity(Body* body) { return body == noentity ? nullptr : reinterpret_cast<Entity*>(body); }

TEST(PhysicsDriver, CollisionsAreRecordedPerThread) {
    // BodyEntity is a static pointer shared by all physics drivers, so the old function is kept
    // and put back at the end for later tests.
    Entity* (*saved)(Body*) = PhysicsDriver::BodyEntity;
    PhysicsDriver::BodyEntity = TestBodyEntity;
    TestPhysics p;
    for (int i = 0; i < 3; ++i)
        p.RecordCollision(withentity1, withentity2, Vec3(float(i), 0, 0), Vec3(0, 1, 0), 2.5f + i, 2);
    // One body without an entity, on either side, is enough to drop the contact: thread 2 stays at
    // 3 records and thread 5 at 0.
    p.RecordCollision(withentity1, noentity, Vec3(), Vec3(), 1.0f, 2);
    p.RecordCollision(noentity, withentity2, Vec3(), Vec3(), 1.0f, 5);
    // Thread indices outside 0..31 are dropped.
    p.RecordCollision(withentity1, withentity2, Vec3(), Vec3(), 1.0f, 32);
    p.RecordCollision(withentity1, withentity2, Vec3(), Vec3(), 1.0f, -1);
    p.RecordCollision(withentity1, withentity2, Vec3(9, 9, 9), Vec3(), 1.0f, 31);

    for (int t = 0; t < PhysicsDriver::MaxThreads; ++t) {
        // Thread 2 has the three records of the loop, and 31, the last valid index, has one.
        int expected = t == 2 ? 3 : t == 31 ? 1 : 0;
        EXPECT_EQ(p.collisioncount[t], expected) << t;
    }
    ASSERT_EQ(p.collisions[2].size(), 3u);
    EXPECT_EQ(p.collisions[2][1].a, withentity1);
    EXPECT_EQ(p.collisions[2][1].b, withentity2);
    EXPECT_EQ(p.collisions[2][1].position.x, 1.0f);
    EXPECT_EQ(p.collisions[2][1].normal.y, 1.0f);
    // Record 1 comes from the pass with i = 1, so its speed is 2.5 + 1 and its x is 1.
    EXPECT_EQ(p.collisions[2][1].speed, 3.5f);
    EXPECT_EQ(p.collisions[31][0].position.z, 9.0f);

    // After the counts are reset the next record overwrites record 0; buffers only grow.
    p.collisioncount[2] = 0;
    p.RecordCollision(withentity2, withentity1, Vec3(7, 0, 0), Vec3(), 0.5f, 2);
    EXPECT_EQ(p.collisioncount[2], 1);
    // Records 1 and 2 are left over from before the reset. The valid number is in collisioncount,
    // not in the size of the vector.
    EXPECT_EQ(p.collisions[2].size(), 3u);
    EXPECT_EQ(p.collisions[2][0].a, withentity2);
    EXPECT_EQ(p.collisions[2][0].position.x, 7.0f);
    PhysicsDriver::BodyEntity = saved;
}

TEST(PhysicsDriver, CurrentDriverRules) {
    PhysicsDriver::SetCurrent(nullptr);
    DriverFactory<PhysicsDriver>::Set([]() -> PhysicsDriver* { return new TestPhysics; });
    PhysicsDriver* a = PhysicsDriver::GetCurrent();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(PhysicsDriver::GetCurrent(), a);
    // Construction does not make a driver current.
    TestPhysics* b = new TestPhysics;
    EXPECT_EQ(PhysicsDriver::GetCurrent(), a);
    // Unlike the graphics driver, whose constructor does this itself, a physics driver becomes
    // current only through SetCurrent or a lookup that makes one.
    PhysicsDriver::SetCurrent(b);
    EXPECT_EQ(PhysicsDriver::GetCurrent(), b);
    delete b;
    // The current driver has just been deleted, but the factory is still set, so a lookup must
    // yield a driver again.
    PhysicsDriver* c = PhysicsDriver::GetCurrent();
    EXPECT_NE(c, nullptr);
    delete a;
    // The lookup may have returned a, which is already deleted by now; the comparison prevents a
    // second delete.
    if (c != a) delete c;
    PhysicsDriver::SetCurrent(nullptr);
    DriverFactory<PhysicsDriver>::Set(nullptr);
}

// ---- sound -----------------------------------------------------------------------------

class TestSound : public SoundDriver {
public:
    // SetCurrent reports through stops and starts, while made tells new channels from reused ones.
    int stops = 0, starts = 0, made = 0;
    void Stop() override { ++stops; }
    void Start() override { ++starts; }
    Listener* CreateListener() override { return nullptr; }
    // Sets the size of the pool: after 16 channels GetFreeChannel has to reuse one or give null.
    int CountChannels() override { return 16; }
    Channel* CreateChannel() override {
        ++made;
        return new Channel(this);
    }
    Sound* CreateSound() override { return nullptr; }
    Source* CreateSource() override { return nullptr; }
    void Update() override {}
};

TEST(SoundDriver, ChannelPoolHandsOutSixteen) {
    TestSound s;
    Channel* got[16];
    for (int i = 0; i < 16; ++i) {
        got[i] = s.GetFreeChannel();
        ASSERT_NE(got[i], nullptr);
        EXPECT_FALSE(got[i]->free);
        // Compares with each channel handed out earlier, so none may be given to two users at
        // once.
        for (int j = 0; j < i; ++j) EXPECT_NE(got[i], got[j]);
    }
    // With all 16 in use the pool gives null; it neither grows nor takes a channel away from its
    // user.
    EXPECT_EQ(s.GetFreeChannel(), nullptr);
    EXPECT_EQ(s.CountUsedChannels(), 16);
    EXPECT_EQ(s.made, 16);
    got[3]->Stop();
    EXPECT_TRUE(got[3]->free);
    EXPECT_EQ(s.CountUsedChannels(), 15);
    // Stop is what returns a channel to the pool, and as the only free one it is the next to be
    // handed out.
    EXPECT_EQ(s.GetFreeChannel(), got[3]);
    EXPECT_EQ(s.CountUsedChannels(), 16);
    // The lowest-numbered free channel goes first; no channel is ever made again.
    got[9]->Stop();
    got[5]->Stop();
    // Channel 9 was stopped first, yet 5 is handed out: the search goes by position, not by how
    // long a channel has been free.
    EXPECT_EQ(s.GetFreeChannel(), got[5]);
    EXPECT_EQ(s.made, 16);
}

TEST(SoundDriver, SetCurrentStopsTheOldAndStartsTheNew) {
    SoundDriver::SetCurrent(nullptr);
    TestSound* a = new TestSound;
    TestSound* b = new TestSound;
    SoundDriver::SetCurrent(a);
    // There was no driver before a, so this is a start without a stop.
    EXPECT_EQ(a->starts, 1);
    SoundDriver::SetCurrent(a);  // already current: neither stopped nor started
    EXPECT_EQ(a->stops, 0);
    EXPECT_EQ(a->starts, 1);
    SoundDriver::SetCurrent(b);
    EXPECT_EQ(a->stops, 1);
    EXPECT_EQ(b->starts, 1);
    EXPECT_EQ(SoundDriver::GetCurrent(), b);

    // Null stops the old driver and leaves none current; the next GetCurrent makes a new
    // default driver, which is not started.
    SoundDriver::SetCurrent(nullptr);
    EXPECT_EQ(b->stops, 1);
    DriverFactory<SoundDriver>::Set([]() -> SoundDriver* { return new TestSound; });
    SoundDriver* c = SoundDriver::GetCurrent();
    ASSERT_NE(c, nullptr);
    // Both a and b still exist, so a different address proves that a new driver was made.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(static_cast<TestSound*>(c)->starts, 0);
    EXPECT_EQ(SoundDriver::GetCurrent(), c);
    // This comes before the deletes because SetCurrent calls Stop on the driver it replaces, and c
    // must still be alive for that. SetCurrent deletes nothing, so the test frees all three
    // itself.
    SoundDriver::SetCurrent(nullptr);
    delete a;
    delete b;
    delete c;
    DriverFactory<SoundDriver>::Set(nullptr);
}

}  // namespace

// The fixed step, bodies falling, resting and sleeping, the body setters as Bullet sees
// them, collision records and their dispatch, triggers and responses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/BulletInternal.h"
#include "physics/BulletShape.h"
#include "scene/Joint.h"
#include "tests/physics/PhysicsTestUtil.h"
#include "tests/physics/PhysicsWorld.h"

using namespace Corvantis;
using PhysicsTest::PhysicsWorld;

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

class Simulation : public PhysicsWorld {};

TEST_F(Simulation, StepsFollowTheClock) {
    EXPECT_EQ(simulation->stepnumber, -1);
    struct Case {
        int ms, steps;
    } cases[] = {{16, 0}, {17, 1}, {50, 3}, {33, 1}, {16, 0}};
    for (const Case& c : cases) {
        int before = simulation->stepnumber;
        Frame(c.ms);
        EXPECT_EQ((simulation->stepnumber - before) / 2, c.steps) << c.ms << " ms";
        if (c.steps) {
            EXPECT_EQ(simulation->stepnumber % 2, 1);
        }
    }
}

void UpdatePhysicsSpy(Entity*) { Calls().push_back("UpdatePhysics"); }
void CollisionSpy(Entity*, Entity*, float*, float*, float) { Calls().push_back("Collision"); }

TEST_F(Simulation, OneStepCallsInOrderAndPrunesTheList) {
    Pivot* floor = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
    Pivot* box = Solid(Shape::Box(), 1, 0, 0.99f, 0);
    box->AddHook(UpdatePhysicsHook, reinterpret_cast<void*>(&UpdatePhysicsSpy));
    box->AddHook(CollisionHook, reinterpret_cast<void*>(&CollisionSpy));
    Frame();  // built and placed
    Calls().clear();
    Frame();
    ASSERT_GE(Calls().size(), 2u);
    EXPECT_EQ(Calls().front(), "UpdatePhysics");
    EXPECT_EQ(Calls().back(), "Collision");
    // The floor has neither function nor hook: it left the list.
    EXPECT_FALSE(floor->updatephysicslisted);
    EXPECT_TRUE(box->updatephysicslisted);
    EXPECT_TRUE(BodyOf(box)->IsMoving() || !BodyOf(box)->IsActive());
    floor->Release();
    box->Release();
}

TEST_F(Simulation, BoxFallsRestsAndSleeps) {
    Pivot* floor = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
    Pivot* box = Solid(Shape::Box(), 1, 0, 10, 0);
    Pivot* ghost = Solid(Shape::Box(), 1, 3, 10, 0);
    ghost->Hide();
    Frames(60);
    EXPECT_LT(box->GetPosition(true).y, 9.0f);
    EXPECT_TRUE(BodyOf(box)->IsActive());
    int steps = 0;
    while (BodyOf(box)->IsActive() && steps < 300) {
        Frame();
        ++steps;
    }
    EXPECT_NEAR(box->GetPosition(true).y, 1.0f, 0.05f);
    EXPECT_FALSE(BodyOf(box)->IsActive());
    // Asleep within two seconds of coming to rest (it lands within the first second).
    EXPECT_LT(steps, 120);
    // The hidden box never touched the floor.
    EXPECT_LT(ghost->GetPosition(true).y, -1.0f);
    floor->Release();
    box->Release();
    ghost->Release();
}

TEST_F(Simulation, BodiesAsBulletSeesThem) {
    Pivot* e = Pivot::Create();
    BulletBody* b = BodyOf(e);
    Frame();
    EXPECT_EQ(b->rigidbody, nullptr);  // mass 0, no shape, no joint
    EXPECT_FALSE(b->IsActive());
    e->SetMass(2);
    Frame();
    ASSERT_NE(b->rigidbody, nullptr);
    EXPECT_FLOAT_EQ(b->rigidbody->getInvMass(), 0.5f);
    btVector3 inertia = b->rigidbody->getInvInertiaDiagLocal();
    EXPECT_NEAR(1.0f / inertia.x(), 0.002f, 1e-6f);
    EXPECT_NEAR(1.0f / inertia.z(), 0.002f, 1e-6f);
    // Gravity as a force of (0, -20, 0) per unit mass.
    EXPECT_LT(b->GetVelocity().y, 0.0f);
    EXPECT_NEAR(b->GetVelocity().y, -20.0f / 60.0f, 0.02f);
    // Equal setters queue nothing.
    e->SetMass(2);
    e->SetGravityMode(true);
    e->SetSweptCollisionMode(false);
    EXPECT_FALSE(b->queued);
    // Off and on again before a step leaves gravity on.
    e->SetGravityMode(false);
    e->SetGravityMode(true);
    Frame();
    EXPECT_TRUE(e->GetGravityMode());
    // Torque in degrees reaches Bullet in radians.
    b->AddTorque(Vec3(0, 90, 0));
    b->ApplyForceAndTorque();
    EXPECT_NEAR(b->rigidbody->getTotalTorque().y(), 1.5708f, 1e-4f);
    b->rigidbody->clearForces();
    e->Release();
}

TEST_F(Simulation, VelocityAppliesOnceAndSurvivesAMatrix) {
    Pivot* e = Solid(Shape::Box(), 1, 0, 50, 0);
    e->SetGravityMode(false);
    Frame();
    e->SetPosition(0, 40, 0, true);
    e->SetVelocity(Vec3(3, 0, 0));
    Frame();
    EXPECT_NEAR(BodyOf(e)->GetVelocity().x, 3.0f, 0.05f);
    // Damping aside, a later update caused by another setter does not apply it again.
    BodyOf(e)->rigidbody->setLinearVelocity(btVector3(0, 0, 0));
    e->SetFriction(0.5f, 0.5f);
    Frame();
    EXPECT_NEAR(BodyOf(e)->rigidbody->getLinearVelocity().x(), 0.0f, 1e-4f);
    e->Release();
}

// The pose blended after each step reads as its matrix does: position, rotation and scale
// are what SetMatrix derives from it, to the bit, for a tumbling body and a scaled one, on
// frames that land on a step and between steps.
TEST_F(Simulation, BlendedPoseReadsAsItsMatrix) {
    Pivot* plain = Solid(Shape::Box(), 1, 0, 50, 0);
    Pivot* scaled = Solid(Shape::Box(), 1, 10, 50, 0);
    scaled->SetScale(2, 0.5f, 3);
    for (Pivot* e : {plain, scaled}) {
        e->SetGravityMode(false);
        e->SetRotation(10, 20, 30, true);
        e->SetOmega(Vec3(90, 200, -45));
    }
    auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; };
    for (int ms : {17, 17, 5, 11, 17, 9, 33, 4, 17, 17}) {
        Frame(ms);
        for (Pivot* e : {plain, scaled}) {
            SCOPED_TRACE(testing::Message() << (e == plain ? "plain" : "scaled") << " after " << ms << " ms");
            const Mat4 m = e->mat;
            const Quat q = m.GetQuaternion();
            const Vec3 s = m.GetScale();
            EXPECT_TRUE(same(e->quaternion.x, q.x) && same(e->quaternion.y, q.y) && same(e->quaternion.z, q.z) &&
                        same(e->quaternion.w, q.w));
            const Vec3 angles(q);
            for (int a = 0; a < 3; ++a) {
                EXPECT_TRUE(same(e->scale[a], s[a])) << a;
                EXPECT_TRUE(same(e->rotation[a], angles[a])) << a;
            }
            EXPECT_TRUE(same(e->position.x, m.t.x) && same(e->position.y, m.t.y) && same(e->position.z, m.t.z));
        }
    }
    plain->Release();
    scaled->Release();
}

TEST_F(Simulation, LocalForceTurnsWithTheEntity) {
    Pivot* e = Solid(Shape::Box(), 1, 0, 50, 0);
    e->SetRotation(0, 90, 0, true);
    e->AddForce(0, 0, 10, false);
    EXPECT_NEAR(BodyOf(e)->force.x, 10.0f, 1e-4f);
    EXPECT_NEAR(BodyOf(e)->force.z, 0.0f, 1e-4f);
    e->Release();
}

struct Record {
    Entity* self;
    Entity* other;
    Vec3 normal;
};
std::vector<Record>& Records() {
    static std::vector<Record> records;
    return records;
}
void RecordHook(Entity* self, Entity* other, float*, float* normal, float) {
    Records().push_back({self, other, Vec3(normal[0], normal[1], normal[2])});
}

TEST_F(Simulation, RestingPairRecordsWithTheNormalFromBToA) {
    Pivot* floor = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
    Pivot* box = Solid(Shape::Box(), 1, 0, 1.0f, 0);
    floor->AddHook(CollisionHook, reinterpret_cast<void*>(&RecordHook));
    box->AddHook(CollisionHook, reinterpret_cast<void*>(&RecordHook));
    Frames(3);
    Records().clear();
    Frame();
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    int count = driver->collisioncount[0];
    ASSERT_GE(count, 1);
    ASSERT_LE(count, 4);
    ASSERT_EQ(static_cast<int>(Records().size()), 2 * count);
    for (int i = 0; i < count; ++i) {
        const CollisionRecord& r = driver->collisions[0][i];
        // The normal points from B to A: up when the box is A, down when the floor is.
        float up = r.a->entity == box ? 1.0f : -1.0f;
        EXPECT_NEAR(r.normal.y, up, 1e-3f);
        const Record& ha = Records()[2 * i];
        const Record& hb = Records()[2 * i + 1];
        EXPECT_EQ(ha.self, r.a->entity);
        EXPECT_NEAR(ha.normal.y, r.normal.y, 1e-6f);
        EXPECT_EQ(hb.self, r.b->entity);
        EXPECT_NEAR(hb.normal.y, -r.normal.y, 1e-6f);
    }
    // Hiding the floor stops the contact at the next step.
    floor->Hide();
    Frame();
    EXPECT_EQ(driver->collisioncount[0], 0);
    floor->Release();
    box->Release();
}

TEST_F(Simulation, ResponsesNoneAndTrigger) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    // Types 3 and 4 answer Trigger; 2 and 4 answer None.
    Pivot* trigger = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 4, 4), 0, 0, 0, 0);
    trigger->SetCollisionType(PhysicsDriver::Trigger);
    Pivot* character = Solid(Shape::Box(), 1, 0, 0, 0);
    character->SetCollisionType(PhysicsDriver::Character);
    character->SetGravityMode(false);
    Pivot* scenery = Solid(Shape::Box(), 1, 0.5f, 0, 0);
    scenery->SetCollisionType(PhysicsDriver::Scene);
    scenery->SetGravityMode(false);
    scenery->Hide();
    Frame();
    for (int i = 0; i < 3; ++i) {
        Frame();
        ASSERT_EQ(driver->collisioncount[0], 1);
        const CollisionRecord& r = driver->collisions[0][0];
        EXPECT_TRUE((r.a->entity == trigger && r.b->entity == character) ||
                    (r.a->entity == character && r.b->entity == trigger));
        EXPECT_EQ(r.position.x, 0.0f);
        EXPECT_EQ(r.normal.y, 0.0f);
        EXPECT_EQ(r.speed, 0.0f);
    }
    // The trigger never pushes: the character stays inside.
    EXPECT_NEAR(character->GetPosition(true).x, 0.0f, 1e-3f);
    // Response None: a scene body inside the trigger reports nothing.
    character->Hide();
    scenery->Show();
    Frame();
    EXPECT_EQ(driver->collisioncount[0], 0);
    trigger->Release();
    character->Release();
    scenery->Release();
}

Entity*& Victim() {
    static Entity* victim = nullptr;
    return victim;
}
void ReleaseOnCollision(Entity*, Entity*, float*, float*, float) {
    if (Victim()) {
        Entity* v = Victim();
        Victim() = nullptr;
        v->Release();
    }
}

TEST_F(Simulation, EntityReleasedInCollisionDiesAtTheStepBoundary) {
    Pivot* floor = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
    Pivot* a = Solid(Shape::Box(), 1, -2, 1, 0);
    Pivot* b = Solid(Shape::Box(), 1, 2, 1, 0);
    floor->AddHook(CollisionHook, reinterpret_cast<void*>(&ReleaseOnCollision));
    Frames(2);
    Victim() = a;
    Frame();
    EXPECT_EQ(Victim(), nullptr);
    EXPECT_TRUE(simulation->deferreddeletes.empty());
    Frames(3);
    Victim() = b;
    Frames(3);
    floor->Release();
}

// A shape of two hull parts gives its body a compound of both; the entity's box holds it.
TEST_F(Simulation, TwoHullPartsMakeACompoundBody) {
    auto* shape = static_cast<BulletShape*>(PhysicsDriver::GetCurrent()->CreateShape());
    std::vector<float> a = PhysicsTest::BoxCorners(0, 0, 0, 1, 1, 1), b = PhysicsTest::BoxCorners(2, 0, 0, 3, 1, 1);
    shape->AddConvexHull(a.data(), 8);
    shape->AddConvexHull(b.data(), 8);
    shape->BuildSurfaces();
    Pivot* p = Solid(shape, 1, 0, 5, 0);
    Frame();
    BulletBody* body = BodyOf(p);
    ASSERT_NE(body->collision, nullptr);
    ASSERT_TRUE(body->collision->shape->isCompound());
    EXPECT_EQ(static_cast<btCompoundShape*>(body->collision->shape)->getNumChildShapes(), 2);
    EXPECT_GT(body->rigidbody->getInvMass(), 0.0f);
    p->UpdateAABB(Entity::GlobalAABB);
    EXPECT_LE(p->GetAABB().min.x, 0.0f);
    EXPECT_GE(p->GetAABB().max.x, 3.0f);
    p->Release();
}

// The entity's offset matrix places its shape in the body.
TEST_F(Simulation, ShapeOffsetPlacesTheCollision) {
    Pivot* p = Pivot::Create();
    Shape* box = Shape::Box();
    Mat4 offset;
    offset.SetTranslation(0, 2, 0);
    p->SetShape(box, offset);
    box->Release();
    Frame();
    btCollisionWorld::ClosestRayResultCallback down(btVector3(0, 10, 0), btVector3(0, -10, 0));
    simulation->dynamicsworld->rayTest(btVector3(0, 10, 0), btVector3(0, -10, 0), down);
    ASSERT_TRUE(down.hasHit());
    EXPECT_NEAR(down.m_hitPointWorld.y(), 2.5f, 1e-3f);
    p->Release();
}

// Overlapping bodies held by a joint never touch; without it they do.
TEST_F(Simulation, JointedBodiesDoNotCollide) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    Pivot* a = Solid(Shape::Box(), 1, 0, 0, 0);
    Pivot* b = Solid(Shape::Box(), 1, 0.5f, 0, 0);
    for (Pivot* p : {a, b}) p->SetGravityMode(false);
    Joint* weld = Joint::Fixed(0, 0, 0, b, a);
    Frames(3);
    EXPECT_EQ(driver->collisioncount[0], 0);
    weld->Release();
    Frames(2);
    EXPECT_GT(driver->collisioncount[0], 0);
    a->Release();
    b->Release();
}

// A character's body follows its pose with no mass of its own in Bullet, whatever the
// entity stores; back in rigid-body mode it is dynamic again.
TEST_F(Simulation, CharacterBodiesAreKinematic) {
    Pivot* p = Solid(Shape::Box(), 10, 0, 5, 0);
    Frame();
    p->SetPhysicsMode(Entity::CharacterPhysics);
    Frame();
    btRigidBody* rb = BodyOf(p)->rigidbody;
    ASSERT_NE(rb, nullptr);
    EXPECT_TRUE(rb->isKinematicObject());
    EXPECT_EQ(rb->getInvMass(), 0.0f);
    EXPECT_EQ(p->GetMass(), 10.0f);
    p->SetPosition(3, 5, 0, true);
    Frame();
    EXPECT_NEAR(rb->getWorldTransform().getOrigin().x(), 3.0f, 1e-4f);
    p->SetPhysicsMode(Entity::RigidBodyPhysics);
    Frame();
    EXPECT_FALSE(rb->isKinematicObject());
    EXPECT_NEAR(rb->getInvMass(), 0.1f, 1e-6f);
    p->Release();
}

TEST_F(Simulation, DeletingTheWorldWithBodiesInFlight) {
    Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
    Solid(Shape::Sphere(), 1, 0, 3, 0);
    Frames(5);
    world->Release();
    world = nullptr;
}

// A script that releases its world from inside the world's update (a level change on touching
// a trigger) leaves the world alive until that update ends: the rest of the step, the
// dispatch and the update lists still run on it.
World*& Doomed() {
    static World* doomed = nullptr;
    return doomed;
}
int& CallsAfterRelease() {
    static int calls = 0;
    return calls;
}
void ReleaseWorldOnce() {
    if (World* w = Doomed()) {
        Doomed() = nullptr;
        w->Release();
    } else if (World::GetCurrent()) {
        ++CallsAfterRelease();
    }
}
void ReleaseWorldInStep(Entity*) { ReleaseWorldOnce(); }
void ReleaseWorldInCollision(Entity*, Entity*, float*, float*, float) { ReleaseWorldOnce(); }

TEST_F(Simulation, WorldReleasedByItsOwnScriptsLivesUntilTheUpdateEnds) {
    struct Case {
        int hook;
        void* function;
    } cases[] = {{CollisionHook, reinterpret_cast<void*>(&ReleaseWorldInCollision)},
                 {UpdatePhysicsHook, reinterpret_cast<void*>(&ReleaseWorldInStep)},
                 {UpdateWorldHook, reinterpret_cast<void*>(&ReleaseWorldInStep)}};
    for (const Case& c : cases) {
        if (!world) world = World::Create();
        Solid(Shape::Box(0, 0, 0, 0, 0, 0, 10, 1, 10), 0, 0, 0, 0);
        for (float x : {-2.0f, 2.0f}) Solid(Shape::Box(), 1, x, 1, 0)->AddHook(c.hook, c.function);
        Frames(3);
        Doomed() = world;
        CallsAfterRelease() = 0;
        Frame(50);  // three steps
        EXPECT_EQ(Doomed(), nullptr) << c.hook;
        EXPECT_GE(CallsAfterRelease(), 1) << c.hook;
        EXPECT_EQ(World::GetCurrent(), nullptr) << c.hook;
        world = nullptr;
    }
}

}  // namespace

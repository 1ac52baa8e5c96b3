// Character controllers on Bullet: creation through the physics mode, input, the per-step
// movement solve against bodies and other characters, and scenario bands.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "graphics/Surface.h"
#include "navigation/NavMesh.h"
#include "physics/BulletCharacterController.h"
#include "tests/physics/PhysicsWorld.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace PhysicsTest {
namespace {

Vec3 Translation(const Mat4& m) { return Vec3(m.t.x, m.t.y, m.t.z); }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class CharacterTest : public PhysicsWorld {
protected:
    // A static floor whose top is y = 0.
    Pivot* Floor(float size = 40) { return Solid(Shape::Box(0, 0, 0, 0, 0, 0, size, 1, size), 0, 0, -0.5f, 0); }
    static Pivot* Character(float x, float y, float z, float mass = 1) {
        Pivot* p = Pivot::Create();
        p->SetMass(mass);
        p->SetPosition(x, y, z, true);
        p->SetPhysicsMode(Entity::CharacterPhysics);
        return p;
    }
    static BulletCharacterController* Controller(Entity* e) {
        return static_cast<BulletCharacterController*>(e->charactercontroller);
    }
    static Vec3 Where(Entity* e) { return Controller(e)->Position(); }
    // One step, input given before it.
    void Walk(Entity* e, int steps, float move, float strafe = 0, float angle = 0) {
        for (int i = 0; i < steps; ++i) {
            e->SetInput(angle, move, strafe);
            Frame();
        }
    }
};

TEST_F(CharacterTest, PhysicsModeTwoMakesAControllerAndModeOneRestoresTheMass) {
    Pivot* e = Character(1, 2, 3, 5);
    CharacterController* c = e->charactercontroller;
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->GetRadius(), 0.4f);
    EXPECT_FLOAT_EQ(c->height, 1.8f);
    EXPECT_FLOAT_EQ(c->GetStepHeight(), 0.5f);
    EXPECT_FLOAT_EQ(c->GetCrouchHeight(), 1.2f);
    EXPECT_FLOAT_EQ(c->GetMaxSlope(), 45.1f);
    EXPECT_EQ(e->GetCollisionType(), PhysicsDriver::Character);
    EXPECT_EQ(e->body->mass, 0.0f);
    EXPECT_EQ(e->GetMass(), 5.0f);
    EXPECT_EQ(e->GetShape(), c->standingshape);
    EXPECT_EQ(c->standingshape->kind, Shape::CylinderKind);
    EXPECT_NEAR(c->standingshape->bounds.min.y, 0.0f, 1e-4);
    EXPECT_NEAR(c->standingshape->bounds.max.y, 1.8f, 1e-4);
    EXPECT_NEAR(c->crouchedshape->bounds.max.y, 1.2f, 1e-4);
    EXPECT_EQ(world->charactercontrollers.front(), c);
    EXPECT_EQ(Where(e).DistanceToPoint(Vec3(1, 2, 3)), 0.0f);

    e->SetPhysicsMode(Entity::RigidBodyPhysics);
    EXPECT_EQ(e->charactercontroller, nullptr);
    EXPECT_TRUE(world->charactercontrollers.empty());
    EXPECT_EQ(e->body->mass, 5.0f);
    e->Release();
}

TEST_F(CharacterTest, ANewControllerFacesTheEntitysHeading) {
    Pivot* east = Pivot::Create();
    east->SetRotation(0, 90, 0);  // local Z axis (1, 0, 0)
    east->SetPhysicsMode(Entity::CharacterPhysics);
    EXPECT_NEAR(east->charactercontroller->angle, -90.0f, 1e-3);
    Pivot* north = Pivot::Create();
    north->SetPhysicsMode(Entity::CharacterPhysics);
    EXPECT_NEAR(north->charactercontroller->angle, -180.0f, 1e-3);
    east->Release();
    north->Release();
}

TEST_F(CharacterTest, OutsideAWorldThereAreShapesButNoAgentAndNoList) {
    World::SetCurrent(nullptr);
    Pivot* e = Pivot::Create();
    e->SetPhysicsMode(Entity::CharacterPhysics);
    World::SetCurrent(world);
    CharacterController* c = e->charactercontroller;
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->standingshape, nullptr);
    EXPECT_NE(c->crouchedshape, nullptr);
    EXPECT_EQ(c->agent, nullptr);
    EXPECT_EQ(c->world, nullptr);
    EXPECT_TRUE(world->charactercontrollers.empty());
    c->AddAgent();
    EXPECT_EQ(c->agent, nullptr);
    EXPECT_FALSE(e->GoToPoint(1, 0, 1));
    EXPECT_FALSE(e->Follow(e));
    e->Release();
}

TEST_F(CharacterTest, InputIsStoredAndOnlyRealInputWakesAnIdleController) {
    Pivot* e = Character(0, 0, 0);
    CharacterController* c = e->charactercontroller;
    e->SetInput(0, 0, 0, 3);
    e->SetInput(0, 0, 0, 6);
    EXPECT_FLOAT_EQ(c->input.y, 6.0f);
    e->SetInput(0, 0, 0, 2);
    EXPECT_FLOAT_EQ(c->input.y, 6.0f);  // a smaller jump does not lower the pending one

    c->input = Vec3(0, 0, 0);
    c->RemoveAgent();
    e->SetInput(c->angle + 0.04f, 0.009f, -0.009f, 0.005f, false, 2, 3);
    EXPECT_TRUE(c->idle);
    EXPECT_FLOAT_EQ(c->input.x, -0.009f);
    EXPECT_FLOAT_EQ(c->input.z, 0.009f);
    EXPECT_FLOAT_EQ(c->acceleration, 2.0f);
    EXPECT_FLOAT_EQ(c->deceleration, 3.0f);
    e->SetInput(0, 0.5f);
    EXPECT_FALSE(c->idle);

    EXPECT_FLOAT_EQ(c->GetHeight(), 1.8f);
    e->SetInput(0, 0, 0, 0, true);
    EXPECT_TRUE(e->GetCrouched());
    EXPECT_FLOAT_EQ(c->GetHeight(), 1.2f);  // at once, before any step
    EXPECT_EQ(Controller(e)->cylinder, c->standingshape);
    Frame();
    EXPECT_EQ(Controller(e)->cylinder, c->crouchedshape);  // at the next step
    e->Release();
}

TEST_F(CharacterTest, OnFlatGroundItComesToRestJumpsOnceAndAccelerates) {
    Floor();
    Pivot* e = Character(0, 0, 0);
    auto* c = Controller(e);
    Frame();
    EXPECT_TRUE(c->idle);  // the first step without input brings it to rest
    EXPECT_FALSE(e->GetAirborne());
    EXPECT_EQ(c->agent, nullptr);
    e->SetInput(0, 0.5f);
    EXPECT_FALSE(c->idle);
    EXPECT_NE(c->agent, nullptr);  // woken with a new agent
    e->SetInput(0, 0);
    Frame();
    EXPECT_TRUE(c->idle);
    int step = simulation->stepnumber;
    Frames(3);
    EXPECT_EQ(c->laststep, step - 1);  // idle: no movement step ran

    e->SetInput(0, 0, 0, 6);
    EXPECT_FALSE(c->idle);
    Frame();
    EXPECT_FLOAT_EQ(c->input.y, 0.0f);  // consumed
    EXPECT_TRUE(e->GetAirborne());
    float vy = c->velocity.y;
    EXPECT_NEAR(vy, (6.0f - 20.0f / 60.0f) * 0.985f, 0.05f);
    Frame();
    EXPECT_LT(c->velocity.y, vy - 0.2f);  // gravity only: the jump was applied once
    Frames(60);
    EXPECT_FALSE(e->GetAirborne());
    EXPECT_NEAR(Where(e).y, 0.0f, 0.02f);

    // On the ground the horizontal speed changes by the acceleration per step.
    e->SetInput(0, 10, 0, 0, false, 1, 0.5f);
    Frame();
    EXPECT_NEAR(Vec3(c->velocity.x, 0, c->velocity.z).Length(), 0.985f, 0.05f);
    e->Release();
}

// The entity's character-controller angle is added to every input angle, and the entity is
// turned by it on top of the controller's facing.
TEST_F(CharacterTest, TheAngleOffsetTurnsTheInputAndTheEntity) {
    Floor();
    Pivot* e = Pivot::Create();
    e->SetMass(1);
    e->SetCharacterControllerAngle(90);
    e->SetPhysicsMode(Entity::CharacterPhysics);
    auto* c = Controller(e);
    Frame();
    ASSERT_TRUE(c->idle);
    e->SetInput(c->angle - 90, 0);  // the angle it already has, once the offset is added
    EXPECT_TRUE(c->idle);
    e->SetInput(0, 2);
    EXPECT_FLOAT_EQ(c->angle, 90.0f);
    Walk(e, 30, 2);
    EXPECT_GT(Where(e).x, 0.5f);  // facing 90 walks along +X
    EXPECT_NEAR(Where(e).z, 0.0f, 1e-4);
    const Mat4& m = e->mat;  // the entity faces 90 + 90: its Z axis is -Z
    EXPECT_NEAR(m.k.x, 0.0f, 1e-3);
    EXPECT_NEAR(m.k.z, -1.0f, 1e-3);
    e->Release();
}

// Between steps the entity is blended by the growing fraction; a controller that did not
// step puts its entity on its pose once and is then left alone.
TEST_F(CharacterTest, TheEntityBlendsBetweenTheControllersPoses) {
    Floor();
    Pivot* e = Character(0, 0, 0);
    auto* c = Controller(e);
    Walk(e, 30, 3);
    e->SetInput(0, 3);
    Frame();
    Vec3 before = Translation(c->prevpose), after = Where(e);
    ASSERT_GT(after.z - before.z, 0.02f);
    EXPECT_NEAR(e->GetPosition(true).z, before.z, 1e-4);  // fraction 0 right after the step
    Frame(8);
    float half = before.z + (after.z - before.z) * 8 / 16.666666f;
    EXPECT_NEAR(e->GetPosition(true).z, half, 1e-3);
    EXPECT_FALSE(c->settled);

    e->SetInput(0, 0);
    Frames(20);
    ASSERT_TRUE(c->idle);
    EXPECT_TRUE(c->settled);
    EXPECT_NEAR(e->GetPosition(true).z, Where(e).z, 1e-5);
    e->Release();
}

TEST_F(CharacterTest, InTheAirTheVelocityChangesAQuarterAsFastExceptWhenSlowing) {
    Pivot* e = Character(0, 10, 0);
    auto* c = Controller(e);
    e->SetGravityMode(false);
    Frame();  // the gravity mode reaches the body
    c->velocity = Vec3(0, 0, 0);
    c->airborne = true;
    e->SetInput(0, 10);
    Frame();
    EXPECT_NEAR(c->velocity.Length(), 0.25f * 0.985f, 0.01f);
    c->velocity = Vec3(0, 0, 3);
    e->SetInput(0, 0, 0, 0, false, 1, 0.5f);
    Frame();
    EXPECT_NEAR(c->velocity.Length(), 2.5f * 0.985f, 0.02f);

    // A jump adds to the vertical speed it finds, once.
    c->velocity = Vec3(0, -1, 0);
    e->SetInput(0, 0, 0, 6);
    Frame();
    EXPECT_NEAR(c->velocity.y, 5.0f * 0.985f, 0.01f);
    Frame();
    EXPECT_NEAR(c->velocity.y, 5.0f * 0.985f * 0.985f, 0.01f);
    e->Release();
}

TEST_F(CharacterTest, ACharacterWithoutMassDoesNotMoveAndIgnoresForces) {
    Floor();
    Pivot* e = Character(0, 1, 0, 0);
    e->AddForce(Vec3(100, 0, 0));
    Walk(e, 30, 3, 1);
    EXPECT_EQ(Where(e).DistanceToPoint(Vec3(0, 1, 0)), 0.0f);
    EXPECT_TRUE(Finite(Controller(e)->velocity));
    EXPECT_TRUE(Finite(e->GetPosition(true)));
    e->Release();
}

TEST_F(CharacterTest, ALowStaticBoxIsSteppedOntoAndAWallOnlyPushesSideways) {
    Floor();
    Pivot* step = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 0.3f, 4), 0, 0, 0.15f, 3);  // top at 0.3, face at z = 1
    Pivot* wall = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 1, 4, 4), 0, -3, 2, -6);       // face at x = -2.5
    Pivot* e = Character(0, 0, 0);
    float lasty = Where(e).y;
    float highest = 0;
    for (int i = 0; i < 150; ++i) {
        Walk(e, 1, 2);
        float y = Where(e).y;
        EXPECT_LE(y - lasty, 0.05f + 0.02f) << "step " << i;
        highest = std::max(highest, y);
        lasty = y;
        ASSERT_TRUE(Finite(Where(e)));
    }
    EXPECT_NEAR(Where(e).y, 0.3f, 0.05f);
    EXPECT_GT(Where(e).z, 2.0f);

    // Walking into the wall (angle -90 faces -X) leaves the height alone.
    e->SetPosition(0, 0, -6, true);
    Walk(e, 120, 2, 0, -90);
    EXPECT_NEAR(Where(e).x, -2.1f, 0.05f);
    EXPECT_NEAR(Where(e).y, 0.0f, 0.02f);
    EXPECT_NEAR(Where(e).z, -6.0f, 0.05f);
    e->Release();
    step->Release();
    wall->Release();
}

int collisioncalls = 0;
Vec3 lastnormal;
void CountCollisions(Entity*, Entity*, float*, float* normal, float) {
    ++collisioncalls;
    lastnormal = Vec3(normal[0], normal[1], normal[2]);
}

TEST_F(CharacterTest, ADynamicBodyIsPushedAndATriggerOnlyReports) {
    Floor();
    // A floating crate (no floor friction) in the character's way.
    Pivot* crate = Solid(Shape::Box(), 1, 0, 0.9f, 1.2f);
    crate->SetGravityMode(false);
    Pivot* e = Character(0, 0, 0, 2);
    Walk(e, 90, 2);
    EXPECT_GT(crate->GetPosition(true).z, 1.5f);
    EXPECT_LT(Where(e).z, crate->GetPosition(true).z - 0.8f);
    crate->Release();
    e->Release();

    Pivot* trigger = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 2, 1, 2), 0, 5, 0.5f, 0);
    trigger->SetCollisionType(PhysicsDriver::Trigger);
    trigger->AddHook(CollisionHook, reinterpret_cast<void*>(&CountCollisions));
    Pivot* inside = Character(5.9f, 0.6f, 0);
    inside->SetGravityMode(false);
    Frame();
    collisioncalls = 0;
    Vec3 before = Where(inside);
    inside->SetInput(0, 0.02f);  // awake, barely moving
    Frame();
    EXPECT_GE(collisioncalls, 2);  // one zero record plus one per contact
    EXPECT_NEAR(Where(inside).x, before.x, 1e-4);
    inside->Release();

    Pivot* top = Character(4.5f, 1.0f, 0);
    Frames(5);
    EXPECT_FALSE(top->GetAirborne());  // a trigger's top is ground, though it never holds it up
    EXPECT_GT(Where(top).y, 0.8f);
    top->Release();
    trigger->Release();
}

// A crate 0.1 deep in the character's side: the depth counts as 0.05, the crate gets
// 0.05 x 60 x mass 2 x 0.5 = 3 away from the character and the character gives way by half.
TEST_F(CharacterTest, ATouchedDynamicBodyGetsTheClampedPushAndTheCharacterHalfTheCorrection) {
    Pivot* e = Character(0, 0, 0, 2);
    e->SetGravityMode(false);
    Pivot* crate = Solid(Shape::Box(), 1, 0, 0.9f, 0.8f);  // near face at z = 0.3
    crate->SetGravityMode(false);
    Frame();
    EXPECT_NEAR(crate->body->force.x, 0.0f, 1e-3);
    EXPECT_NEAR(crate->body->force.y, 0.0f, 1e-3);
    EXPECT_NEAR(crate->body->force.z, 3.0f, 1e-3);
    EXPECT_NEAR(Where(e).z, -0.025f, 1e-3);
    EXPECT_NEAR(Where(e).x, 0.0f, 1e-4);
    crate->Release();
    e->Release();
}

TEST_F(CharacterTest, ABodyFallingOntoAnIdleCharacterWakesIt) {
    Floor();
    Pivot* e = Character(0, 0, 0);
    Frame();
    ASSERT_TRUE(Controller(e)->idle);
    Pivot* box = Solid(Shape::Box(), 1, 0, 3, 0);
    bool woke = false;
    for (int i = 0; i < 60 && !woke; ++i) {
        Frame();
        woke = !Controller(e)->idle;
    }
    EXPECT_TRUE(woke);
    EXPECT_NEAR(Where(e).y, 0.0f, 0.02f);  // the box's contact never moves the character itself
    box->Release();
    e->Release();
}

TEST_F(CharacterTest, TwoOverlappingCharactersSeparateAndPushEachOther) {
    Pivot* a = Character(0, 5, 0);
    Pivot* b = Character(0.6f, 5, 0);  // overlapping by 0.2
    for (Pivot* p : {a, b}) {
        p->SetGravityMode(false);
        p->AddHook(CollisionHook, reinterpret_cast<void*>(&CountCollisions));
    }
    Frame();
    Controller(a)->velocity = Controller(b)->velocity = Vec3(0, 0, 0);
    a->SetPosition(0, 5, 0, true);
    b->SetPosition(0.6f, 5, 0, true);
    a->SetInput(0, 0.02f);
    b->SetInput(0, 0.02f);
    Controller(a)->velocity = Controller(b)->velocity = Vec3(0, 0, 0);
    // One pass alone: B is newest, so it runs first.
    Controller(b)->CollectNeighbours();
    Controller(b)->Move();
    EXPECT_NEAR(Where(b).x, 0.625f, 1e-5);
    EXPECT_NEAR(Controller(a)->velocity.x, -1.5f, 1e-5);  // force 1.5 on mass 1
    // A's pass (B now overlaps by 0.175): A moves itself 0.025 away and pushes B.
    Controller(a)->CollectNeighbours();
    Controller(a)->Move();
    EXPECT_NEAR(Where(a).x, -0.025f, 1e-5);
    EXPECT_NEAR(Controller(b)->velocity.x, 1.5f, 1e-5);
    for (Pivot* p : {a, b}) {  // the passes' neighbour references, as the step's end drops them
        for (Entity* n : Controller(p)->neighbours) n->Release();
        Controller(p)->neighbours.clear();
    }
    Frame();
    EXPECT_GT(Where(b).x - Where(a).x, 0.6f + 0.05f - 1e-3);
    EXPECT_TRUE(Finite(Where(a)) && Finite(Where(b)));
    a->Release();
    b->Release();
}

TEST_F(CharacterTest, NavigationRequestsWithoutAPathFail) {
    Floor();
    Pivot* e = Character(0, 0, 0);
    Pivot* other = Pivot::Create();
    auto* c = Controller(e);
    EXPECT_FALSE(e->GoToPoint(500, 0, 500));
    EXPECT_TRUE(c->idle);
    EXPECT_FALSE(e->Follow(other));
    EXPECT_TRUE(other->followers.empty());
    EXPECT_FALSE(e->Follow(nullptr));
    e->Stop();
    // Outside mode 2 the commands answer false.
    EXPECT_FALSE(other->GoToPoint(0, 0, 0));
    EXPECT_FALSE(other->GetAirborne());
    other->SetInput(0, 1);
    e->Release();
    other->Release();
}

// A built navigation floor: the 28 x 28 square over the tile [0, 32] x [0, 32], which is
// also the characters' ground (a static mesh).
class CharacterNavigationTest : public CharacterTest {
protected:
    void SetUp() override {
        CharacterTest::SetUp();
        BuildFloor();
    }
    void BuildFloor() {
        Surface* s = Surface::Create();
        for (float x : {2.0f, 30.0f})
            for (float z : {2.0f, 30.0f}) s->AddVertex(Vec3(x, 0, z));
        s->AddTriangle(0, 1, 2);
        s->AddTriangle(2, 1, 3);
        Shape* shape = Shape::PolyMesh(s);
        s->Release();
        floor = Pivot::Create();
        floor->SetShape(shape);
        shape->Release();
        floor->SetNavigationMode(true);
        world->ProcessChangedEntities();
        NavMesh* mesh = world->navmesh;
        for (int i = 0; i < 200000 && !(mesh->dirtytiles.empty() && mesh->buildingtiles.empty()); ++i) {
            mesh->Update();
            if (!mesh->buildingtiles.empty()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_NE(mesh->tiles[16][16]->tileref, 0u);
    }
    void TearDown() override {
        if (floor) floor->Release();
        CharacterTest::TearDown();
    }
    CorvantisTest::TestGraphicsDriver graphics;
    Pivot* floor = nullptr;
};

TEST_F(CharacterNavigationTest, ACharacterSentAcrossTheFloorArrives) {
    Pivot* e = Character(6, 0, 16);
    auto* c = Controller(e);
    ASSERT_TRUE(e->GoToPoint(26, 0, 16, 4, 8));
    EXPECT_TRUE(c->navigating);
    ASSERT_NE(c->agent, nullptr);
    // A second request to within 0.1 of the target is not made.
    EXPECT_TRUE(e->GoToPoint(26.05f, 0, 16, 4, 8));
    EXPECT_FLOAT_EQ(c->agent->target.x, 26.0f);
    Frames(420);
    Vec3 p = Where(e);
    EXPECT_LT(Vec3(p.x, 0, p.z).DistanceToPoint(Vec3(26, 0, 16)), 0.5f) << p.x << " " << p.z;
    EXPECT_NEAR(p.y, 0.0f, 0.1f);
    EXPECT_NEAR(e->GetPosition(true).x, p.x, 0.1f);  // the entity follows its controller
    e->Stop();
    EXPECT_FALSE(c->navigating);
    e->Release();
}

// A character made before its floor's tiles were built has an agent that stands on no
// polygon, which the crowd never walks; a walk asked for later starts from a fresh agent.
class CharacterLateFloorTest : public CharacterNavigationTest {
protected:
    void SetUp() override { CharacterTest::SetUp(); }
};

TEST_F(CharacterLateFloorTest, AWalkAskedForOnceTheTilesAreBuiltStartsFromAFreshAgent) {
    Floor();
    Pivot* e = Character(6, 0, 16);
    BuildFloor();
    Walk(e, 30, 1, 0, 90);  // awake all along: the first agent is kept
    ASSERT_TRUE(e->GoToPoint(26, 0, 16, 4, 8));
    float lowest = 0;
    for (int i = 0; i < 420; ++i) {
        Frame();
        lowest = std::min(lowest, Where(e).y);
    }
    Vec3 p = Where(e);
    EXPECT_LT(Vec3(p.x, 0, p.z).DistanceToPoint(Vec3(26, 0, 16)), 0.5f) << p.x << " " << p.z;
    EXPECT_GT(lowest, -0.05f);
    e->Release();
}

TEST_F(CharacterNavigationTest, FollowingRepathsOnlyWhenTheTargetMoves) {
    Pivot* e = Character(6, 0, 6);
    Pivot* leader = Pivot::Create();
    leader->SetPosition(20, 0, 20, true);
    auto* c = Controller(e);
    ASSERT_TRUE(e->Follow(leader, 3, 8));
    ASSERT_EQ(leader->followers.size(), 1u);
    EXPECT_FALSE(e->Follow(leader, 3, 8));  // already followed: nothing changes
    EXPECT_EQ(c->followed, leader);
    leader->SetPosition(20.5f, 0, 20, true);  // within 1 of the target
    Frames(150);
    EXPECT_FLOAT_EQ(c->target.x, 20.0f);
    leader->SetPosition(12, 0, 24, true);
    Frames(150);
    EXPECT_FLOAT_EQ(c->target.x, 12.0f);
    EXPECT_FLOAT_EQ(c->agent->target.z, 24.0f);

    // A GoToPoint ends the following.
    ASSERT_TRUE(e->GoToPoint(10, 0, 10));
    EXPECT_TRUE(leader->followers.empty());
    EXPECT_EQ(c->followed, nullptr);
    ASSERT_TRUE(e->Follow(leader, 3, 8));
    leader->Release();  // the followed entity goes: its followers stop
    EXPECT_EQ(c->followed, nullptr);
    EXPECT_FALSE(c->navigating);
    e->Release();
}

// Scenarios: a fixed number of steps, the final position inside a band, never below the
// ground, no NaN.
struct Scenario {
    const char* name;
    float move, angle;
    int steps;
    Vec3 lo, hi;
};

TEST_F(CharacterTest, ScenarioBands) {
    const float ramp = 30.0f;
    std::vector<Scenario> scenarios = {
        {"flat plane", 2, 0, 120, Vec3(-0.05f, -0.02f, 3.7f), Vec3(0.05f, 0.02f, 4.0f)},
        {"30 degree ramp", 2, 0, 180, Vec3(-0.05f, 2.0f, 4.5f), Vec3(0.05f, 3.6f, 7.5f)},
        {"stairs of 0.3", 1.5f, 0, 300, Vec3(-0.05f, 1.15f, 5.0f), Vec3(0.05f, 1.25f, 8.0f)},
        {"60 degree slope", 2, 0, 180, Vec3(-0.05f, -0.02f, 0.0f), Vec3(0.05f, 0.6f, 2.0f)},
        {"into a corner", 2, -135, 240, Vec3(-2.2f, -0.02f, -2.2f), Vec3(-1.9f, 0.02f, -1.9f)},
        {"against a character", 2, 0, 180, Vec3(-0.6f, -0.02f, 3.0f), Vec3(0.6f, 0.02f, 6.0f)},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::vector<Pivot*> scene;
        scene.push_back(Floor());
        std::string name = s.name;
        if (name == "30 degree ramp") {
            // A long slab tilted up toward +Z, starting at z = 1.
            Pivot* slab = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 0.2f, 12), 0, 0, 0, 0);
            slab->SetRotation(-ramp, 0, 0);
            slab->SetPosition(0, 6 * std::sin(ramp * 3.14159265f / 180) - 0.1f,
                              1 + 6 * std::cos(ramp * 3.14159265f / 180), true);
            scene.push_back(slab);
        } else if (name == "60 degree slope") {  // too steep to walk: only pushes sideways
            Pivot* slab = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 0.2f, 12), 0, 0, 0, 0);
            slab->SetRotation(-60, 0, 0);
            slab->SetPosition(0, 6 * std::sin(60 * 3.14159265f / 180) - 0.1f, 1 + 6 * std::cos(60 * 3.14159265f / 180),
                              true);
            scene.push_back(slab);
        } else if (name == "stairs of 0.3") {
            for (int i = 1; i <= 4; ++i)
                scene.push_back(Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 0.3f * i, 1), 0, 0, 0.15f * i, 0.5f + i));
            scene.push_back(Solid(Shape::Box(0, 0, 0, 0, 0, 0, 4, 1.2f, 6), 0, 0, 0.6f, 8.5f));
        } else if (name == "into a corner") {
            scene.push_back(Solid(Shape::Box(0, 0, 0, 0, 0, 0, 1, 3, 8), 0, -3, 1.5f, 0));
            scene.push_back(Solid(Shape::Box(0, 0, 0, 0, 0, 0, 8, 3, 1), 0, 0, 1.5f, -3));
        } else if (name == "against a character") {
            Pivot* blocker = Character(0, 0, 3);
            scene.push_back(blocker);
        }
        Pivot* e = Character(0, 0, 0);
        for (int i = 0; i < s.steps; ++i) {
            Walk(e, 1, s.move, 0, s.angle);
            ASSERT_TRUE(Finite(Where(e))) << "step " << i;
            ASSERT_GT(Where(e).y, -0.05f) << "step " << i;
        }
        Vec3 p = Where(e);
        if (name == "30 degree ramp") {  // the cylinder's uphill edge on the slab's top
            EXPECT_NEAR(p.y, (p.z + 0.4f - 1) * std::tan(ramp * 3.14159265f / 180), 0.1f);
        }
        if (name == "against a character") {  // pushed ahead, never walked through
            EXPECT_GT(Where(scene.back()).z - p.z, 0.7f);
        }
        EXPECT_TRUE(p.x >= s.lo.x && p.x <= s.hi.x) << p.x;
        EXPECT_TRUE(p.y >= s.lo.y && p.y <= s.hi.y) << p.y;
        EXPECT_TRUE(p.z >= s.lo.z && p.z <= s.hi.z) << p.z;
        e->Release();
        for (Pivot* q : scene) q->Release();
        Frame();
    }
}

}  // namespace
}  // namespace PhysicsTest

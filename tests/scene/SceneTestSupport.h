#pragma once
// Scene test helpers: a physics back end whose bodies record what the entity hands them and
// whose simulation logs its updates, a sound driver that logs its per-frame update, and a
// fixture that starts every test without a current World and removes what it made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PhysicsDriver.h"
#include "core/SoundDriver.h"
#include "scene/Body.h"
#include "scene/Simulation.h"
#include "scene/Entity.h"
#include "scene/World.h"
#include "tests/support/TestPhysicsDriver.h"

namespace SceneTest {

using namespace Corvantis;

// What the test back ends did, in order.
inline std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

class RecordingBody : public Body {
public:
    static inline int released = 0;
    Mat4 lastmatrix;
    Vec3 lastforce{0, 0, 0};
    Vec3 velocity{0, 0, 0};
    void Build() override {}
    void SetFriction(float, float) override {}
    Vec2 GetFriction() override { return Vec2(0, 0); }
    Vec3 GetOmega() override { return Vec3(0, 0, 0); }
    void SetGravityMode(bool mode) override { gravitymode = mode; }
    void SetSweptCollisionMode(bool mode) override { sweptcollisionmode = mode; }
    bool GetSweptCollisionMode() override { return sweptcollisionmode; }
    void SetCollisionType(int type) override { collisiontype = type; }
    void AddForce(const Vec3& f) override { lastforce = f; }
    void AddTorque(const Vec3&) override {}
    bool IsActive() override { return false; }
    bool IsMoving() override { return false; }
    void Release() override {
        ++released;
        Body::Release();
    }
    void SetShape(Shape*, const Mat4&) override {}
    Vec3 GetVelocity() override { return velocity; }
    void SetMass(float m) override { mass = m; }
    void SetScale(const Vec3& s) override { scale = s; }
    void SetMatrix(const Mat4& m, const Quat& q) override {
        lastmatrix = m;
        rotation = q;
    }
    void SetVelocity(const Vec3& v) override { velocity = v; }
    void SetOmega(const Vec3&) override {}
};

class TestSimulation : public Simulation {
public:
    int DueSteps() override { return 0; }
    void Step() override {}
    void Interpolate(bool) override { Log().push_back("simulation"); }
};

// The test physics back end, with bodies and a simulation.
class TestPhysics : public CorvantisTest::TestPhysicsDriver {
public:
    Simulation* CreateSimulation() override {
        auto* s = new TestSimulation;
        s->driver = this;
        return s;
    }
    Body* CreateBody() override {
        auto* body = new RecordingBody;
        body->driver = this;
        body->world = World::GetCurrent();
        if (body->world) {
            body->world->bodies.push_front(body);
            body->worldlink = body->world->bodies.begin();
        }
        return body;
    }
};

class TestSound : public SoundDriver {
public:
    void Stop() override {}
    void Start() override {}
    Listener* CreateListener() override { return nullptr; }
    int CountChannels() override { return 0; }
    Channel* CreateChannel() override { return nullptr; }
    Sound* CreateSound() override { return nullptr; }
    Source* CreateSource() override { return nullptr; }
    void Update() override { Log().push_back("sound"); }
};

// Starts without a current World or physics driver; deletes what the test made.
class SceneFixture : public ::testing::Test {
protected:
    std::unique_ptr<TestPhysics> physics;
    std::vector<World*> worlds;

    void SetUp() override {
        World::SetCurrent(nullptr);
        PhysicsDriver::SetCurrent(nullptr);
        Log().clear();
    }

    void TearDown() override {
        for (World* w : worlds) delete w;
        World::SetCurrent(nullptr);
        PhysicsDriver::SetCurrent(nullptr);
    }

    // A new World that the fixture deletes (unless the test does).
    World* MakeWorld() {
        World* w = World::Create();
        worlds.push_back(w);
        return w;
    }

    // A fresh recording driver, with no released body counted yet.
    void UsePhysics() {
        RecordingBody::released = 0;
        physics = std::make_unique<TestPhysics>();
        PhysicsDriver::SetCurrent(physics.get());
    }
};

inline void ExpectVec(const Vec3& v, float x, float y, float z, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace SceneTest

#pragma once
// A World on the Bullet driver with an injected clock: each Frame advances the clock and
// runs Time::Update and World::Update, as a game loop does.
#include <gtest/gtest.h>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Time.h"
#include "physics/BulletBody.h"
#include "physics/BulletPhysicsDriver.h"
#include "physics/BulletSimulation.h"
#include "scene/Pivot.h"
#include "scene/World.h"

namespace PhysicsTest {

class PhysicsWorld : public ::testing::Test {
protected:
    static int& Now() {
        static int now = 0;
        return now;
    }
    void SetUp() override {
        Corvantis::BulletPhysicsDriver::Register();
        ASSERT_NE(Corvantis::PhysicsDriver::GetCurrent(), nullptr);
        Corvantis::Time::Reset();
        Corvantis::Time::SetSource([]() { return Now(); }, [](int ms) { Now() += ms; });
        Now() = 1000;
        Corvantis::Time::Update();
        Now() += 1000;
        Corvantis::Time::Update();
        world = Corvantis::World::Create();
        simulation = static_cast<Corvantis::BulletSimulation*>(world->simulation);
        ASSERT_NE(simulation, nullptr);
        // The first update only starts the step clock.
        world->Update();
    }
    void TearDown() override {
        if (world) world->Release();
        world = nullptr;
        Corvantis::Time::SetSource(nullptr, nullptr);
        Corvantis::Time::Reset();
    }
    // One frame of ms milliseconds.
    void Frame(int ms = 17) {
        Now() += ms;
        Corvantis::Time::Update();
        world->Update();
    }
    void Frames(int count, int ms = 17) {
        for (int i = 0; i < count; ++i) Frame(ms);
    }
    // A pivot with a shape, a mass and a place.
    static Corvantis::Pivot* Solid(Corvantis::Shape* shape, float mass, float x, float y, float z) {
        Corvantis::Pivot* p = Corvantis::Pivot::Create();
        p->SetShape(shape);
        shape->Release();
        p->SetMass(mass);
        p->SetPosition(x, y, z, true);
        return p;
    }
    static Corvantis::BulletBody* BodyOf(Corvantis::Entity* e) { return static_cast<Corvantis::BulletBody*>(e->body); }

    Corvantis::World* world = nullptr;
    Corvantis::BulletSimulation* simulation = nullptr;
};

}  // namespace PhysicsTest

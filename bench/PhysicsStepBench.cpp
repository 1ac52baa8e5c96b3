// 1,000 unit boxes (10 x 10 x 10, 1.1 apart) falling onto a static floor for 60 steps:
// through World::Update on the Bullet driver, against the same scene built directly on
// Bullet (same solver, margins, damping and sleep settings). Prints instructions per step
// of both (user-space count; wall time where the counter is unavailable) and their ratio,
// then the cost of each dispatched record when every box has a "Collision" script function.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/Interpreter.h"
#include "bench/InstructionCounter.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Time.h"
#include "scene/Pivot.h"
#include "scene/World.h"

using namespace Corvantis;

namespace {

const int Steps = 60;

// Counts the instructions this thread runs in user space; falls back to nanoseconds.
using Counter = InstructionCounter;

int fakenow = 0;

// A folder with the error script and a box script whose "Collision" function does nothing.
void PrepareScripts() {
    static bool ready = false;
    if (ready) return;
    std::string dir = "/tmp/corvantis-bench-physics";
    std::string cmd = "mkdir -p " + dir + "/Scripts && printf 'function LuaErrorHandler(m) return m end' > " + dir +
                      "/Scripts/Error.lua && printf 'function Script:Collision(o, p, n, s) end' > " + dir +
                      "/Scripts/Box.lua";
    if (std::system(cmd.c_str()) != 0 || chdir(dir.c_str()) != 0) std::abort();
    Interpreter::Reset();
    ready = true;
}

// The engine: a World, a floor and the boxes as pivots with shapes; one step per frame.
// records: the collision records dispatched per step, on average.
double EngineRun(Counter& counter, bool scripts = false, double* records = nullptr) {
    if (scripts) PrepareScripts();
    Time::Reset();
    Time::SetSource([]() { return fakenow; }, [](int ms) { fakenow += ms; });
    fakenow = 1000;
    Time::Update();
    fakenow += 1000;
    Time::Update();
    World* world = World::Create();
    std::vector<Entity*> entities;
    Pivot* floor = Pivot::Create();
    Shape* floorshape = Shape::Box(0, 0, 0, 0, 0, 0, 40, 1, 40);
    floor->SetShape(floorshape);
    floorshape->Release();
    entities.push_back(floor);
    Shape* box = Shape::Box();
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 10; ++z) {
                Pivot* p = Pivot::Create();
                p->SetShape(box);
                p->SetMass(1);
                p->SetPosition((x - 4.5f) * 1.1f, 2.0f + y * 1.1f, (z - 4.5f) * 1.1f, true);
                if (scripts) p->SetScript("Scripts/Box.lua");
                entities.push_back(p);
            }
    box->Release();
    world->Update();
    fakenow += 17;
    Time::Update();
    world->Update();  // bodies built, first step
    long long dispatched = 0;
    double measured = 0;
    for (int i = 0; i < Steps; ++i) {
        fakenow += 17;
        Time::Update();
        counter.Start();
        world->Update();
        measured += counter.Stop();
        dispatched += PhysicsDriver::GetCurrent()->collisioncount[0];
    }
    if (records) *records = static_cast<double>(dispatched) / Steps;
    world->Release();
    Time::SetSource(nullptr, nullptr);
    Time::Reset();
    return measured / Steps;
}

// The same scene on Bullet alone.
double RawRun(Counter& counter) {
    gDeactivationTime = 1.0f;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0, -20, 0));
    btBoxShape floorshape(btVector3(20, 0.5f, 20));
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btDefaultMotionState>> states;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    auto add = [&](btCollisionShape* shape, float mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        states.push_back(std::make_unique<btDefaultMotionState>(btTransform(btMatrix3x3::getIdentity(), at)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        if (mass > 0) bodies.back()->setDamping(0.1f, 0.1f);
        world.addRigidBody(bodies.back().get());
    };
    add(&floorshape, 0, btVector3(0, 0, 0));
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            for (int z = 0; z < 10; ++z)
                add(&box, 1, btVector3((x - 4.5f) * 1.1f, 2.0f + y * 1.1f, (z - 4.5f) * 1.1f));
    world.stepSimulation(1.0f / 60.0f, 0);
    counter.Start();
    for (int i = 0; i < Steps; ++i) world.stepSimulation(0.016666668f, 0);
    double measured = counter.Stop();
    for (auto& b : bodies) world.removeRigidBody(b.get());
    return measured / Steps;
}

void BM_EngineSteps(benchmark::State& state) {
    Counter counter;
    for (auto _ : state) state.counters["per_step"] = EngineRun(counter);
}
BENCHMARK(BM_EngineSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RawBulletSteps(benchmark::State& state) {
    Counter counter;
    for (auto _ : state) state.counters["per_step"] = RawRun(counter);
}
BENCHMARK(BM_RawBulletSteps)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Counter counter;
    const char* unit = counter.Instructions() ? "instructions" : "ns";
    double engine = 1e300, raw = 1e300;
    for (int i = 0; i < 3; ++i) {
        engine = std::min(engine, EngineRun(counter));
        raw = std::min(raw, RawRun(counter));
    }
    std::printf("engine %.0f %s per step, raw Bullet %.0f, ratio %.3f\n", engine, unit, raw, engine / raw);
    double records = 0, scripted = 1e300;
    for (int i = 0; i < 3; ++i) scripted = std::min(scripted, EngineRun(counter, true, &records));
    std::printf("with Collision functions %.0f %s per step, %.0f records per step, %.0f %s per record\n", scripted,
                unit, records, (scripted - engine) / records, unit);
    return 0;
}

// 1,000 unit boxes (10 x 10 x 10, 1.1 apart) falling onto a static floor for 60 steps:
// through World::Update on the Bullet driver, against the same scene built directly on
// Bullet (same solver, margins, damping and sleep settings). Prints instructions per step
// of both (user-space count; wall time where the counter is unavailable) and their ratio.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Shape.h"
#include "core/Time.h"
#include "physics/BulletPhysicsDriver.h"
#include "scene/Pivot.h"
#include "scene/World.h"

using namespace Corvantis;

namespace {

const int Steps = 60;

// Counts the instructions this thread runs in user space; falls back to nanoseconds.
class Counter {
public:
    Counter() {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof(attr));
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof(attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~Counter() {
        if (fd >= 0) close(fd);
    }
    bool Instructions() const { return fd >= 0; }
    void Start() {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
        start = std::chrono::steady_clock::now();
    }
    double Stop() {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
            long long count = 0;
            if (read(fd, &count, sizeof(count)) == sizeof(count)) return static_cast<double>(count);
        }
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }

private:
    int fd = -1;
    std::chrono::steady_clock::time_point start;
};

int fakenow = 0;

// The engine: a World, a floor and the boxes as pivots with shapes; one step per frame.
double EngineRun(Counter& counter) {
    BulletPhysicsDriver::Register();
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
                entities.push_back(p);
            }
    box->Release();
    world->Update();
    fakenow += 17;
    Time::Update();
    world->Update();  // bodies built, first step
    counter.Start();
    for (int i = 0; i < Steps; ++i) {
        fakenow += 17;
        Time::Update();
        world->Update();
    }
    double measured = counter.Stop();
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
    return 0;
}

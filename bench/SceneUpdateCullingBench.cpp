// A scene frame without drawing: N renderable pivots, each moved every frame by a native
// UpdateWorld hook (id 2) through World::Update, then the octree refresh of the moved roots
// and the visible walk of a camera that sees about half of them (its view volume is the
// half-space x > 0), or, in the RealCamera form, of a camera culling with its own view
// volume (a 170-degree field of view along +z from the middle, which also sees about half).
// The parts are timed apart; the counter per_entity is the time of one part per entity per
// frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "app/DefaultBackends.h"
#include "core/Math.h"
#include "scene/Pivot.h"
#include "scene/World.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;

namespace {

// Moves the pivot a little along z, back and forth with the frame.
void Move(Entity* e)
{
    float step = (e->world->frame & 1) ? 0.25f : -0.25f;
    Vec3 p = e->GetPosition();
    e->SetPosition(p.x, p.y, p.z + step);
}

int visible = 0;
void CountVisible(Camera*, Entity*, Object*) { ++visible; }

struct Scene {
    World* world;
    Camera* camera;
    std::vector<Pivot*> pivots;

    explicit Scene(int count, bool realcamera = false)
    {
        World::SetCurrent(nullptr);
        world = World::Create();
        if (realcamera) {
            camera = new SceneTest::FrustumCamera;
            camera->SetFOV(170);
            camera->SetPosition(0, 20, 0);
        } else {
            auto* test = new SceneTest::TestCamera;
            test->halfspace = true;
            camera = test;
        }
        // Spread over the middle of the world, in a fixed pattern.
        for (int i = 0; i < count; ++i) {
            Pivot* p = Pivot::Create();
            p->renderable = 1;
            p->AddRenderableCount(1);
            p->SetPosition(Math::Mod(i * 37.0f, 800.0f) - 400.0f, Math::Mod(i * 13.0f, 40.0f),
                           Math::Mod(i * 71.0f, 800.0f) - 400.0f);
            p->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&Move));
            pivots.push_back(p);
        }
        Frame();
    }

    ~Scene()
    {
        for (Pivot* p : pivots) p->Release();
        camera->Release();
        world->Release();
    }

    void Cull()
    {
        visible = 0;
        world->UpdateOctree();
        world->ForEachVisibleEntityDo(camera, &CountVisible, nullptr);
        ++world->frame;
    }

    void Frame()
    {
        world->Update();
        Cull();
    }
};

void BM_Update(benchmark::State& state)
{
    int count = static_cast<int>(state.range(0));
    Scene scene(count);
    for (auto _ : state) {
        scene.world->Update();
        state.PauseTiming();
        scene.Cull();
        state.ResumeTiming();
    }
    state.counters["per_entity"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Culling(benchmark::State& state, bool realcamera)
{
    int count = static_cast<int>(state.range(0));
    Scene scene(count, realcamera);
    for (auto _ : state) {
        state.PauseTiming();
        scene.world->Update();
        state.ResumeTiming();
        scene.Cull();
    }
    state.counters["per_entity"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["visible"] = visible;
}

void BM_Culling(benchmark::State& state) { Culling(state, false); }
void BM_CullingRealCamera(benchmark::State& state) { Culling(state, true); }

}  // namespace

BENCHMARK(BM_Update)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Culling)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullingRealCamera)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    Corvantis::RegisterDefaultBackends();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

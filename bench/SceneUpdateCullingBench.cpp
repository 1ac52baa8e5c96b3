// A scene frame without drawing: N renderable pivots, each moved every frame by a native
// UpdateWorld hook (id 2) through World::Update, then the octree refresh of the moved roots
// and the visible walk of a camera that sees about half of them (its view volume is the
// half-space x > 0), or, in the RealCamera form, of a camera culling with its own view
// volume (a 170-degree field of view along +z from the middle, which also sees about half).
// The parts are timed apart; the counter per_entity is the time of one part per entity per
// frame.
//
// First it prints the cost of a whole frame per entity (World::Update, the octree refresh, the
// visible walk and the light links a drawn model makes) for worlds of 1,000, 10,000 and 100,000
// pivots, model instances or model copies, moving or still, laid on a grid of round numbers
// around the origin (so that rows sit on the octree's split planes), with one point light per
// 1,000 entities; beside each figure its ratio to the 1,000 figure. With --callgrind the
// figures are instructions counted through callgrind; --figures prints them and stops, and
// --only=pivots (instances, copies) prints one kind's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "core/Math.h"
#include "graphics/GraphicsSeams.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;

namespace {

// Moves the pivot a little along z, back and forth with the frame.
void Move(Entity* e) {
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

    explicit Scene(int count, bool realcamera = false) {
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

    ~Scene() {
        for (Pivot* p : pivots) p->Release();
        camera->Release();
        world->Release();
    }

    void Cull() {
        visible = 0;
        world->UpdateOctree();
        world->ForEachVisibleEntityDo(camera, &CountVisible, nullptr);
        ++world->frame;
    }

    void Frame() {
        world->Update();
        Cull();
    }
};

void BM_Update(benchmark::State& state) {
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

void Culling(benchmark::State& state, bool realcamera) {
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

// The whole-frame figures.

enum class Kind { Pivots, Instances, Copies };
const char* KindName(Kind kind) {
    return kind == Kind::Pivots ? "pivots" : kind == Kind::Instances ? "instances" : "copies";
}

// What the drawing of a visible entity does besides drawing: a lit model whose lights are out
// of date links them again.
void LinkAsDrawn(Camera*, Entity* entity, Object*) {
    ++visible;
    if (entity->lightingmode && entity->lightsdirty) entity->LinkLights();
}

struct GridScene {
    World* world;
    Camera* camera;
    Model* original = nullptr;
    std::vector<Entity*> entities;

    GridScene(Kind kind, int count, bool moving) {
        World::SetCurrent(nullptr);
        world = World::Create();
        auto* test = new SceneTest::TestCamera;
        test->halfspace = true;
        camera = test;
        if (kind != Kind::Pivots) original = Model::Box();
        if (original) original->Hide();
        // Two units apart, in rows and columns on even numbers around the origin.
        int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
        for (int i = 0; i < count; ++i) {
            Entity* e;
            if (kind == Kind::Pivots) {
                Pivot* p = Pivot::Create();
                p->renderable = 1;
                p->AddRenderableCount(1);
                e = p;
            } else {
                e = kind == Kind::Instances ? original->Instance() : original->Copy();
                e->Show();
            }
            e->SetPosition(2.0f * (i % side - side / 2), 0, 2.0f * (i / side - side / 2));
            if (moving) e->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&Move));
            entities.push_back(e);
        }
        for (int i = 0; i < count / 1000; ++i) {
            PointLight* light = PointLight::Create();
            light->SetRange(10);
            light->SetPosition(2.0f * (i * 37 % side - side / 2) + 1, 2, 2.0f * (i * 71 % side - side / 2) + 1);
            entities.push_back(light);
        }
        Frame();
        Frame();
    }

    ~GridScene() {
        for (Entity* e : entities) e->Release();
        if (original) original->Release();
        camera->Release();
        world->Release();
    }

    void Frame() {
        visible = 0;
        world->Update();
        world->UpdateOctree();
        world->ForEachVisibleEntityDo(camera, &LinkAsDrawn, nullptr);
        ++world->frame;
    }
};

void PrintFigures(const char* only) {
    SceneTest::SceneGraphics graphics;
    InstructionCounter counter(false, true);
    const int counts[] = {1000, 10000, 100000};
    std::printf("Whole frame per entity (%s): update, octree refresh, visible walk, light links\n", counter.Unit());
    std::printf("%-10s %-7s %12s %12s %12s %16s\n", "entities", "state", "1,000", "10,000", "100,000",
                "100,000 / 1,000");
    for (Kind kind : {Kind::Pivots, Kind::Instances, Kind::Copies})
        for (bool moving : {true, false}) {
            if (only && std::strcmp(only, KindName(kind)) != 0) continue;
            double cost[3];
            for (int c = 0; c < 3; ++c) {
                GridScene scene(kind, counts[c], moving);
                // The same work for every size, so that one-off costs weigh alike.
                int frames = std::max(2, (counter.Callgrind() ? 200000 : 600000) / counts[c]);
                counter.Start();
                for (int f = 0; f < frames; ++f) scene.Frame();
                cost[c] = counter.Stop() / frames / counts[c];
            }
            std::printf("%-10s %-7s %12.0f %12.0f %12.0f %15.2fx\n", KindName(kind), moving ? "moving" : "still",
                        cost[0], cost[1], cost[2], cost[2] / cost[0]);
            std::fflush(stdout);
        }
}

}  // namespace

BENCHMARK(BM_Update)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Culling)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CullingRealCamera)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    bool figures = false;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--only=", 7) == 0) {
            only = argv[i] + 7;
            figures = true;
        }
        if (std::strcmp(argv[i], "--callgrind") == 0) {
            int status = InstructionCounter::RunUnderCallgrind(argc, argv, "--callgrind");
            if (status >= 0) return status;
            std::printf("callgrind is not available: measuring without it\n");
        }
        if (std::strcmp(argv[i], "--figures") == 0) figures = true;
    }
    PrintFigures(only);
    if (figures) return 0;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
        if (std::strcmp(argv[i], "--callgrind") != 0) args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// A script calling a bound static engine function in a loop, against the same loop calling
// a bare C function. Prints the ratio of the two times per call. Also times an overloaded
// scene method, Entity:SetPosition, through its (x, y, z) form (the last declared, tried
// first) and its (Vec3) form (reached past the number forms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/ScriptBench.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"

using namespace ScriptBench;

namespace {

const int Calls = 100000;

void RunLoop(benchmark::State& state, const char* code) {
    int chunk = Load(code);
    for (auto _ : state) Run(chunk, Calls);
    luaL_unref(State(), LUA_REGISTRYINDEX, chunk);
    state.SetItemsProcessed(state.iterations() * Calls);
}

void BM_BoundStaticCall(benchmark::State& state) { RunLoop(state, StaticCallLoop); }
void BM_BareCFunctionCall(benchmark::State& state) { RunLoop(state, BareStaticCallLoop); }

// The entity and the vector the overloaded calls use (globals E and V).
const char* const OverloadedCallSetUp = "W = World:Create() E = Pivot:Create() V = Vec3(1, 2, 3)";

void BM_OverloadedCallNumbers(benchmark::State& state) {
    RunLoop(state, "local n = ... local e = E for i = 1, n do e:SetPosition(i, 2, 3) end");
}
void BM_OverloadedCallVec3(benchmark::State& state) {
    RunLoop(state, "local n = ... local e, v = E, V for i = 1, n do e:SetPosition(v) end");
}

BENCHMARK(BM_BoundStaticCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCFunctionCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverloadedCallNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverloadedCallVec3)->Unit(benchmark::kMillisecond);

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Times both loops directly, alternating between them so that both meet the same load
// and the same processor (on a shared machine a later run may land on a busier core), and
// keeps the best time of each.
void BestSeconds(const char* first, const char* second, int repeats, double& bestfirst, double& bestsecond) {
    int chunks[2] = {Load(first), Load(second)};
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < 2; ++c) {
            auto start = Now();
            Run(chunks[c], Calls * 10);
            double t = Now() - start;
            if (t < best[c]) best[c] = t;
        }
    }
    for (int c = 0; c < 2; ++c) luaL_unref(State(), LUA_REGISTRYINDEX, chunks[c]);
    bestfirst = best[0];
    bestsecond = best[1];
}

}  // namespace

int main(int argc, char** argv) {
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    benchmark::Initialize(&argc, argv);
    int setup = Load(OverloadedCallSetUp);
    Run(setup, 0);
    benchmark::RunSpecifiedBenchmarks();
    double bound = 0, bare = 0;
    BestSeconds(StaticCallLoop, BareStaticCallLoop, 7, bound, bare);
    std::printf("bound static call / bare lua_CFunction call: %.2fx (goal <= 3x)\n", bound / bare);
    benchmark::Shutdown();
    return 0;
}

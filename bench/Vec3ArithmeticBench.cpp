// Vec3 arithmetic from scripts against a bare C function call. Every Vec3 operator makes a
// new collected engine value, so each loop ends with a full collection, which is counted:
// the figure is the whole cost of one operation, allocation and collection included.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/Interpreter.h"

using namespace Corvantis;

namespace {

// Each measurement is a Lua chunk that Load compiles into a registry reference and RunChunk calls
// with a loop count. The chunks are measured twice: first by the benchmark library through
// RunLoop, then by main through NanosecondsPerOperation, whose figures are printed as multiples of
// the bare call. Both paths take the interpreter from State, so the first Load also sets it up. A
// failure in set-up, compiling or running aborts the process.
const int Operations = 100000;

// The bare counterpart of a + b: two arguments, one number pushed, no checks, no allocation.
int BareAdd(lua_State* L)
{
    lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
    return 1;
}

lua_State* State()
{
    // Set only after every set-up step has succeeded; later calls skip straight to the current
    // state, so chunk references stay valid between calls.
    static bool ready = false;
    if (!ready) {
        std::string dir = "/tmp/corvantis-bench-vec3";
        std::string cmd = "mkdir -p " + dir + "/Scripts && printf 'function LuaErrorHandler(m) return m end' > " +
                          dir + "/Scripts/Error.lua";
        // The script has to exist and the working directory has to be its parent before Reset,
        // because a new state needs Scripts/Error.lua.
        if (std::system(cmd.c_str()) != 0) std::abort();
        if (chdir(dir.c_str()) != 0) std::abort();
        Interpreter::Reset();
        // Globals belong to one state, so this has to follow Reset; BareLoop looks BareAdd up by
        // name.
        lua_register(Interpreter::GetState(), "BareAdd", BareAdd);
        ready = true;
    }
    return Interpreter::GetState();
}

const char* const AddLoop =
    "local n = ... local a, b = Vec3(1, 2, 3), Vec3(1, 1, 1) "
    "for i = 1, n do local c = a + b end collectgarbage()";
const char* const ScaleLoop =
    "local n = ... local a = Vec3(1, 2, 3) "
    "for i = 1, n do local c = a * 2 end collectgarbage()";
const char* const ConstructLoop = "local n = ... for i = 1, n do local c = Vec3(i, 2, 3) end collectgarbage()";
// The loop makes no Vec3, so the two set-up costs, making a and the final collection, are spread
// over n reads.
const char* const ComponentLoop =
    "local n = ... local a = Vec3(1, 2, 3) local s = 0 for i = 1, n do s = s + a.x end collectgarbage()";
// The local f keeps the global lookup out of the loop.
const char* const BareLoop =
    "local n = ... local f = BareAdd for i = 1, n do local c = f(1, 2) end collectgarbage()";

int Load(const char* code)
{
    lua_State* L = State();
    if (luaL_loadstring(L, code) != 0) std::abort();
    // Pops the compiled function and keeps it from being collected until luaL_unref releases the
    // reference.
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void RunChunk(int chunk, int count)
{
    lua_State* L = State();
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, count);
    // One argument and no results, so a successful run leaves the stack as it was.
    if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
}

void RunLoop(benchmark::State& state, const char* code)
{
    int chunk = Load(code);
    for (auto _ : state) RunChunk(chunk, Operations);
    luaL_unref(State(), LUA_REGISTRYINDEX, chunk);
    state.SetItemsProcessed(state.iterations() * Operations);
}

void BM_Vec3Add(benchmark::State& state) { RunLoop(state, AddLoop); }
void BM_Vec3TimesNumber(benchmark::State& state) { RunLoop(state, ScaleLoop); }
void BM_Vec3Construct(benchmark::State& state) { RunLoop(state, ConstructLoop); }
void BM_Vec3ReadComponent(benchmark::State& state) { RunLoop(state, ComponentLoop); }
void BM_BareCFunctionCall(benchmark::State& state) { RunLoop(state, BareLoop); }

BENCHMARK(BM_Vec3Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vec3TimesNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vec3Construct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vec3ReadComponent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCFunctionCall)->Unit(benchmark::kMillisecond);

// Best of several runs, in nanoseconds per operation.
double NanosecondsPerOperation(const char* code)
{
    int chunk = Load(code);
    double best = 1e30;
    for (int r = 0; r < 5; ++r) {
        auto start = std::chrono::steady_clock::now();
        RunChunk(chunk, Operations * 10);
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (t < best) best = t;
    }
    luaL_unref(State(), LUA_REGISTRYINDEX, chunk);
    // Loop overhead stays in the figure. For example, a best run of 0.05 s over 1,000,000
    // operations gives 50 ns.
    return best * 1e9 / (Operations * 10);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Measured before the rows because each row's ratio divides by it.
    double bare = NanosecondsPerOperation(BareLoop);
    const struct {
        const char* name;
        const char* code;
    } rows[] = {{"Vec3 + Vec3", AddLoop},
                {"Vec3 * number", ScaleLoop},
                {"Vec3(x, y, z)", ConstructLoop},
                {"Vec3.x read", ComponentLoop}};
    std::printf("bare lua_CFunction call: %.1f ns\n", bare);
    for (const auto& row : rows) {
        double ns = NanosecondsPerOperation(row.code);
        std::printf("%-14s %.1f ns per operation (allocation and collection included), %.1fx the bare call\n",
                    row.name, ns, ns / bare);
    }
    benchmark::Shutdown();
    return 0;
}

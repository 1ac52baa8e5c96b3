// A script calling a bound static engine function in a loop, against the same loop calling
// a bare C function. Prints the ratio of the two times per call.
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
#include "core/System.h"

using namespace Corvantis;

namespace {

const int Calls = 100000;

// The bare counterpart of Time:GetCurrent(): no argument checks, one number pushed.
int BareGetCurrent(lua_State* L)
{
    lua_pushnumber(L, 0);
    return 1;
}

lua_State* State()
{
    static bool ready = false;
    if (!ready) {
        // A state needs the error script; give it one in a scratch folder.
        std::string dir = "/tmp/corvantis-bench";
        std::string cmd = "mkdir -p " + dir + "/Scripts && printf 'function LuaErrorHandler(m) return m end' > " +
                          dir + "/Scripts/Error.lua";
        if (std::system(cmd.c_str()) != 0) std::abort();
        if (chdir(dir.c_str()) != 0) std::abort();
        Interpreter::Reset();
        lua_State* L = Interpreter::GetState();
        lua_newtable(L);
        lua_pushcfunction(L, BareGetCurrent);
        lua_setfield(L, -2, "GetCurrent");
        lua_setglobal(L, "Bare");
        ready = true;
    }
    return Interpreter::GetState();
}

void RunLoop(benchmark::State& state, const char* code)
{
    lua_State* L = State();
    if (luaL_loadstring(L, code) != 0) std::abort();
    int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pushinteger(L, Calls);
        if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
    }
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
    state.SetItemsProcessed(state.iterations() * Calls);
}

const char* const BoundLoop = "local n = ... local T = Time for i = 1, n do T:GetCurrent() end";
const char* const BareLoop = "local n = ... local T = Bare for i = 1, n do T:GetCurrent() end";

void BM_BoundStaticCall(benchmark::State& state) { RunLoop(state, BoundLoop); }
void BM_BareCFunctionCall(benchmark::State& state) { RunLoop(state, BareLoop); }

BENCHMARK(BM_BoundStaticCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCFunctionCall)->Unit(benchmark::kMillisecond);

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Times both loops directly, alternating between them so that both meet the same load
// and the same processor (on a shared machine a later run may land on a busier core), and
// keeps the best time of each.
void BestSeconds(const char* first, const char* second, int repeats, double& bestfirst, double& bestsecond)
{
    lua_State* L = State();
    const char* codes[2] = {first, second};
    int chunks[2];
    for (int c = 0; c < 2; ++c) {
        if (luaL_loadstring(L, codes[c]) != 0) std::abort();
        chunks[c] = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < repeats; ++r) {
        for (int c = 0; c < 2; ++c) {
            auto start = Now();
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunks[c]);
            lua_pushinteger(L, Calls * 10);
            if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
            double t = Now() - start;
            if (t < best[c]) best[c] = t;
        }
    }
    for (int c = 0; c < 2; ++c) luaL_unref(L, LUA_REGISTRYINDEX, chunks[c]);
    bestfirst = best[0];
    bestsecond = best[1];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double bound = 0, bare = 0;
    BestSeconds(BoundLoop, BareLoop, 7, bound, bare);
    std::printf("bound static call / bare lua_CFunction call: %.2fx (goal <= 3x)\n", bound / bare);
    benchmark::Shutdown();
    return 0;
}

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

// Times both loops directly and prints the ratio.
double Seconds(const char* code, int repeats)
{
    lua_State* L = State();
    luaL_loadstring(L, code);
    int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    double best = 1e9;
    for (int r = 0; r < repeats; ++r) {
        auto start = Now();
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pushinteger(L, Calls * 10);
        if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
        double t = Now() - start;
        if (t < best) best = t;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, chunk);
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    double bound = Seconds(BoundLoop, 5);
    double bare = Seconds(BareLoop, 5);
    std::printf("bound static call / bare lua_CFunction call: %.2fx (goal <= 3x)\n", bound / bare);
    benchmark::Shutdown();
    return 0;
}

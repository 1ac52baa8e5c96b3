#pragma once
// What the script benches share: one Lua state made by the interpreter's reset in a scratch
// game folder, and the bound static call with its bare C counterpart.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/DefaultBackends.h"
#include "app/Interpreter.h"
#include "app/ScriptHost.h"
#include "graphics/GraphicsSeams.h"
#include "scene/SceneSeams.h"

namespace ScriptBench {

// The bare counterpart of Time:GetCurrent(): no argument checks, one number pushed.
inline int BareGetCurrent(lua_State* L) {
    lua_pushnumber(L, 0);
    return 1;
}

// The same loop through the bound static function and through a table holding the bare one.
inline const char* const StaticCallLoop = "local n = ... local T = Time for i = 1, n do T:GetCurrent() end";
inline const char* const BareStaticCallLoop = "local n = ... local T = Bare for i = 1, n do T:GetCurrent() end";

// The interpreter's state, made on first use: the back ends are registered and the seams
// installed, as main does; a state needs the error script, so this makes a scratch folder
// holding Scripts/Error.lua, moves into it and resets the interpreter. The global table
// "Bare" holds BareGetCurrent as GetCurrent.
inline lua_State* State() {
    static lua_State* state = nullptr;
    if (state) return state;
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    static char dir[] = "/tmp/corvantis-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    static const std::string scripts = std::string(dir) + "/Scripts";
    static const std::string error = scripts + "/Error.lua";
    if (mkdir(scripts.c_str(), 0700) != 0) std::abort();
    std::FILE* f = std::fopen(error.c_str(), "w");
    if (!f) std::abort();
    std::fputs("function LuaErrorHandler(m) return m end", f);
    std::fclose(f);
    if (chdir(dir) != 0) std::abort();
    std::atexit([] {
        std::remove(error.c_str());
        rmdir(scripts.c_str());
        rmdir(dir);
    });
    Corvantis::Interpreter::Reset();
    state = Corvantis::Interpreter::GetState();
    lua_newtable(state);
    lua_pushcfunction(state, BareGetCurrent);
    lua_setfield(state, -2, "GetCurrent");
    lua_setglobal(state, "Bare");
    return state;
}

// Compiles a chunk into the registry; answers its reference.
inline int Load(const char* code) {
    lua_State* L = State();
    if (luaL_loadstring(L, code) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Runs a loaded chunk with one integer argument (the loops' count).
inline void Run(int chunk, int count) {
    lua_State* L = State();
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, count);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        std::abort();
    }
}

}  // namespace ScriptBench

// math.random and math.randomseed over the engine generator.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <cmath>

#include "core/platform/Random.h"

namespace Corvantis {

using namespace InterpreterHost;

namespace {

// The remainder is at most 32766, so r stays below 1 and the floor never reaches one past the
// upper bound. With u = 6 and the largest r, r * u is about 5.9998, which gives 5 + 1 = 6.
int ScriptRandom(lua_State* s) {
    lua_Number r = static_cast<lua_Number>(RandomGenerator::Next() % 32767) / static_cast<lua_Number>(32767);
    switch (lua_gettop(s)) {
    case 0:
        lua_pushnumber(s, r);
        break;
    case 1: {
        int u = luaL_checkint(s, 1);
        luaL_argcheck(s, 1 <= u, 1, "interval is empty");
        lua_pushnumber(s, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        int l = luaL_checkint(s, 1);
        int u = luaL_checkint(s, 2);
        luaL_argcheck(s, l <= u, 2, "interval is empty");
        // Widened to lua_Number before the subtraction, so a range across most of the int values
        // does not overflow. For 3 and 5 the floor gives 0 to 2, so the result is 3 to 5.
        lua_pushnumber(s, std::floor(r * (static_cast<lua_Number>(u) - l + 1)) + l);
        break;
    }
    default:
        return luaL_error(s, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* s) {
    // A negative seed is accepted and wraps to a large unsigned value.
    RandomGenerator::Seed(static_cast<unsigned int>(luaL_checkint(s, 1)));
    return 0;
}

}  // namespace

// Without a math table nothing is replaced; the pop balances the lookup either way.
void InterpreterHost::ReplaceRandom(lua_State* s) {
    lua_getglobal(s, "math");
    if (lua_istable(s, -1)) {
        lua_pushcfunction(s, ScriptRandom);
        lua_setfield(s, -2, "random");
        lua_pushcfunction(s, ScriptRandomSeed);
        lua_setfield(s, -2, "randomseed");
    }
    lua_pop(s, 1);
}

}  // namespace Corvantis

// The test instrument CountObjects: a global function given to the scripts only when the census
// of live objects runs (core/ObjectCensus.h, switched on by main under CORVANTIS_COUNT_OBJECTS).
// It is no part of the script API: a test's game asks it, at points it chooses, for a table of
// class name -> live objects.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/ObjectCensus.h"

namespace Corvantis {

namespace {

int CountObjects(lua_State* s) {
    std::map<std::string, int> counts = ObjectCensus::Count();
    lua_createtable(s, 0, static_cast<int>(counts.size()));
    for (const auto& [name, count] : counts) {
        lua_pushlstring(s, name.data(), name.size());
        lua_pushinteger(s, count);
        lua_rawset(s, -3);
    }
    return 1;
}

}  // namespace

void InterpreterHost::AddCensusFunction(lua_State* s) {
    if (!ObjectCensus::on) return;
    lua_pushcfunction(s, CountObjects);
    lua_setglobal(s, "CountObjects");
}

}  // namespace Corvantis

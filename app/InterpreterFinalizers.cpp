// Finalizers a script sets that cannot raise. LuaJIT calls a finalizer inside a collector
// step, in a protected call of its own, and raises its error again from the step: from a step
// taken in compiled code that error cannot be unwound, and the process dies. So every function a
// script sets as a finalizer is kept in a closure that calls it protected and reports its error
// as a "Lua Error: " line: the step never sees an error.
//
// newproxy, rawset and debug.setmetatable are replaced: a metatable newproxy(true) makes, or
// debug.setmetatable gives a userdata, has its __gc kept so (unless that is a C function: the
// engine's classes and the runtime's box are known by theirs, and are left as they are) and
// gets (when it has none) a metatable whose __newindex keeps a __gc assigned later; each such
// metatable is listed in a weak-keyed table, and rawset keeps a __gc set in a listed one,
// whatever metatable it has (a class inheriting through its own keeps it: nothing a script sees
// of it changes); package.preload.ffi opens the FFI library once, with ffi.gc and ffi.metatype
// keeping the finalizer they set. A __gc assigned over one already set, or assigned to a
// metatable with a metatable of its own, is a plain table write the host cannot see, and stays
// bare (the guide says so). The guards are made by Reset (InterpreterHost::GuardFinalizers).
#include "app/InterpreterHost.h"

#include <cstring>

namespace Corvantis {

using namespace InterpreterHost;

namespace {

// A script's finalizer (upvalue 1) called with the collector's arguments; its error is a
// line of its own.
int RunFinalizer(lua_State* s) {
    const int arguments = lua_gettop(s);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_insert(s, 1);
    if (ProtectedCall(s, arguments, 0) != 0) {
        Interpreter::ThreadScope scope(s);
        Interpreter::ReportError();
    }
    return 0;
}

// Replaces the value at index by its guarded form (nil and a guarded one stay).
void Guard(lua_State* s, int index) {
    if (lua_isnil(s, index) || lua_tocfunction(s, index) == RunFinalizer) return;
    lua_pushvalue(s, index);
    lua_pushcclosure(s, RunFinalizer, 1);
    lua_replace(s, index);
}

bool IsGcKey(lua_State* s, int index) {
    if (lua_type(s, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* key = lua_tolstring(s, index, &length);
    return length == 4 && std::memcmp(key, "__gc", 4) == 0;
}

// Guards table[index].__gc in place.
void GuardGcField(lua_State* s, int table) {
    lua_pushliteral(s, "__gc");
    lua_rawget(s, table);
    if (lua_isnil(s, -1) || lua_tocfunction(s, -1) == RunFinalizer) {
        lua_pop(s, 1);
        return;
    }
    Guard(s, lua_gettop(s));
    lua_pushliteral(s, "__gc");
    lua_insert(s, -2);
    lua_rawset(s, table);
}

// Whether the table at index is a guarded metatable: one listed in the weak-keyed table at
// index `guarded`.
bool IsGuarded(lua_State* s, int table, int guarded) {
    lua_pushvalue(s, table);
    lua_rawget(s, guarded);
    const bool listed = lua_toboolean(s, -1) != 0;
    lua_pop(s, 1);
    return listed;
}

// Lists the table at index among the guarded metatables (at index `guarded`): rawset guards
// a __gc set in it from then on, whatever metatable it has or is given.
void ListGuarded(lua_State* s, int table, int guarded) {
    lua_pushvalue(s, table);
    lua_pushboolean(s, 1);
    lua_rawset(s, guarded);
}

// Guards the metatable at index of a userdata: its __gc now, and one set later with rawset
// (it is listed in `guarded`) or by assignment, when it has no metatable of its own (it gets
// the guard, whose __newindex sees the assignment). A metatable with a metatable of its own
// keeps it: an assignment there is a plain table write, unseen. A metatable whose __gc is a C
// function is the engine's own (its classes', its runtime's box) or a library's (io's
// files): it is left as it is, since the engine knows its finalizers by them.
void GuardMetatable(lua_State* s, int table, int guard, int guarded) {
    lua_pushliteral(s, "__gc");
    lua_rawget(s, table);
    const bool own = lua_iscfunction(s, -1) && lua_tocfunction(s, -1) != RunFinalizer;
    lua_pop(s, 1);
    if (own) return;
    GuardGcField(s, table);
    ListGuarded(s, table, guarded);
    if (lua_getmetatable(s, table)) {
        lua_pop(s, 1);
        return;
    }
    lua_pushvalue(s, guard);
    lua_setmetatable(s, table);
}

// __newindex of the guard: a new field of a guarded metatable (t, k, v).
int GuardedNewIndex(lua_State* s) {
    lua_settop(s, 3);
    // Refused as an assignment without the guard refuses it, at the assignment's place.
    const bool nan = lua_type(s, 2) == LUA_TNUMBER && lua_tonumber(s, 2) != lua_tonumber(s, 2);
    if (lua_isnil(s, 2) || nan) return luaL_error(s, nan ? "table index is NaN" : "table index is nil");
    if (IsGcKey(s, 2)) Guard(s, 3);
    lua_rawset(s, 1);
    return 0;
}

// rawset, guarding a __gc set in a guarded metatable. Upvalues: the metatables
// debug.setmetatable gave a userdata, and those newproxy made (its own table, or nil).
int GuardedRawset(lua_State* s) {
    luaL_checktype(s, 1, LUA_TTABLE);
    luaL_checkany(s, 2);
    luaL_checkany(s, 3);
    lua_settop(s, 3);
    if (IsGcKey(s, 2) && (IsGuarded(s, 1, lua_upvalueindex(1)) ||
                          (lua_istable(s, lua_upvalueindex(2)) && IsGuarded(s, 1, lua_upvalueindex(2)))))
        Guard(s, 3);
    lua_rawset(s, 1);
    return 1;
}

// newproxy: as the base library's (upvalue 1, the table of the metatables it made, shared with
// it and with rawset, which guards a __gc set in one), with each new metatable guarded (upvalue 2).
int GuardedNewProxy(lua_State* s) {
    lua_settop(s, 1);
    lua_newuserdata(s, 0);
    if (!lua_toboolean(s, 1)) return 1;
    if (lua_isboolean(s, 1)) {
        lua_newtable(s);
        lua_pushvalue(s, lua_upvalueindex(2));
        lua_setmetatable(s, -2);
        lua_pushvalue(s, -1);
        lua_pushboolean(s, 1);
        lua_rawset(s, lua_upvalueindex(1));
    } else {
        bool proxy = false;
        if (lua_getmetatable(s, 1)) {
            lua_rawget(s, lua_upvalueindex(1));
            proxy = lua_toboolean(s, -1) != 0;
            lua_pop(s, 1);
        }
        if (!proxy) return luaL_argerror(s, 1, "boolean or proxy expected");
        lua_getmetatable(s, 1);
    }
    lua_setmetatable(s, 2);
    return 1;
}

// debug.setmetatable, guarding a metatable given to a userdata. Upvalues: the guard and the
// guarded metatables.
int GuardedSetMetatable(lua_State* s) {
    if (lua_gettop(s) < 2 || !(lua_istable(s, 2) || lua_isnil(s, 2)))
        return luaL_argerror(s, 2, "nil or table expected");
    lua_settop(s, 2);
    if (lua_type(s, 1) == LUA_TUSERDATA && lua_istable(s, 2))
        GuardMetatable(s, 2, lua_upvalueindex(1), lua_upvalueindex(2));
    lua_setmetatable(s, 1);
    lua_pushboolean(s, 1);
    return 1;
}

// Guard(value) of a script: the value's guarded form.
int GuardValue(lua_State* s) {
    lua_settop(s, 1);
    Guard(s, 1);
    return 1;
}

// GuardGcField(table) of a script, for a table (anything else is answered as it is).
int GuardGcValue(lua_State* s) {
    lua_settop(s, 1);
    if (lua_istable(s, 1)) GuardGcField(s, 1);
    return 1;
}

// ffi.gc and ffi.metatype with the finalizer guarded. Each passes the call on as a tail call,
// so that an error the original raises names it and the script's line as it would.
const char ffiwrappers[] =
    "local gc, metatype, guard, guardgc = ...\n"
    "return function(...)\n"
    "    if select('#', ...) < 2 then return gc(...) end\n"
    "    local cdata, finalizer = ...\n"
    "    return gc(cdata, guard(finalizer))\n"
    "end, function(...)\n"
    "    if select('#', ...) < 2 then return metatype(...) end\n"
    "    local ct, metatable = ...\n"
    "    return metatype(ct, guardgc(metatable))\n"
    "end\n";

// rawset: the base library's (a function the compiler knows) but for a "__gc" key, which goes
// to GuardedRawset. Both are tail calls, so an error names 'rawset' and the script's line.
const char rawsetwrapper[] =
    "local rawset, guarded = ...\n"
    "return function(...)\n"
    "    local _, key = ...\n"
    "    if key == '__gc' then return guarded(...) end\n"
    "    return rawset(...)\n"
    "end\n";

// package.preload.ffi: opens the FFI library once (upvalue 1, LuaJIT's opener) and guards the
// finalizers it sets; a later call answers the module opened.
int OpenGuardedFfi(lua_State* s) {
    lua_getfield(s, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(s, -1, "ffi");
    if (lua_istable(s, -1)) return 1;
    lua_settop(s, 0);
    lua_pushvalue(s, lua_upvalueindex(1));
    lua_call(s, 0, 1);
    if (luaL_loadbuffer(s, ffiwrappers, sizeof ffiwrappers - 1, "=ffi") != 0) return lua_error(s);
    lua_getfield(s, 1, "gc");
    lua_getfield(s, 1, "metatype");
    lua_pushcfunction(s, GuardValue);
    lua_pushcfunction(s, GuardGcValue);
    lua_call(s, 4, 2);
    lua_setfield(s, 1, "metatype");
    lua_setfield(s, 1, "gc");
    lua_settop(s, 1);
    return 1;
}

}  // namespace

void InterpreterHost::GuardFinalizers(lua_State* s) {
    const int top = lua_gettop(s);
    // The guard: the metatable of the metatables given to userdata.
    lua_newtable(s);
    const int guard = lua_gettop(s);
    lua_pushcfunction(s, GuardedNewIndex);
    lua_setfield(s, guard, "__newindex");
    // The guarded metatables, weakly: those debug.setmetatable gave a userdata, with or without
    // a metatable of their own. Those newproxy made are in its own weak table (or nil here).
    lua_newtable(s);
    const int guarded = lua_gettop(s);
    lua_newtable(s);
    lua_pushliteral(s, "k");
    lua_setfield(s, -2, "__mode");
    lua_setmetatable(s, guarded);
    lua_getglobal(s, "newproxy");
    if (!lua_isfunction(s, -1) || !lua_getupvalue(s, -1, 1)) lua_pushnil(s);
    if (!lua_istable(s, -1)) {
        lua_pop(s, 1);
        lua_pushnil(s);
    }
    lua_remove(s, -2);
    const int proxies = lua_gettop(s);

    // rawset stays the base library's for every key but "__gc", so that loops calling it are
    // still compiled.
    if (luaL_loadbuffer(s, rawsetwrapper, sizeof rawsetwrapper - 1, "=rawset") == 0) {
        lua_getglobal(s, "rawset");
        lua_pushvalue(s, guarded);
        lua_pushvalue(s, proxies);
        lua_pushcclosure(s, GuardedRawset, 2);
        lua_call(s, 2, 1);
        lua_setglobal(s, "rawset");
    }
    lua_settop(s, proxies);

    if (lua_istable(s, proxies)) {
        lua_pushvalue(s, proxies);
        lua_pushvalue(s, guard);
        lua_pushcclosure(s, GuardedNewProxy, 2);
        lua_setglobal(s, "newproxy");
    }
    lua_settop(s, proxies);

    lua_getglobal(s, "debug");
    if (lua_istable(s, -1)) {
        lua_pushvalue(s, guard);
        lua_pushvalue(s, guarded);
        lua_pushcclosure(s, GuardedSetMetatable, 2);
        lua_setfield(s, -2, "setmetatable");
    }
    lua_settop(s, guarded);

    lua_getglobal(s, "package");
    if (lua_istable(s, -1)) {
        lua_getfield(s, -1, "preload");
        if (lua_istable(s, -1)) {
            lua_getfield(s, -1, "ffi");
            lua_pushcclosure(s, OpenGuardedFfi, 1);
            lua_setfield(s, -2, "ffi");
        }
    }
    lua_settop(s, top);
}

}  // namespace Corvantis

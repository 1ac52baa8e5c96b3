// The engine's lookups and assignments on script values (Interpreter::GetTable, SetTable,
// GetField, SetField, GetGlobal, SetGlobal). One that may run a script function (an __index or
// __newindex function met along the value's metatables, or indexing what cannot be indexed)
// runs protected and counts as a nested run (the limit of 100 levels, MaxNesting); its error
// ends there as a "Lua Error: " line (a lookup reads nil). A plain table, or one whose events
// are plain tables, takes the raw path.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <string>

#include "core/Debug.h"
#include "core/System.h"
#include "script_api/Script.h"

namespace Corvantis {

using namespace InterpreterHost;

// A lookup or an assignment may run a script function: an __index or __newindex function
// met along the value's metatables. An error it raises must not unwind through the engine
// frames that asked, so such a lookup runs protected: the error ends there as a "Lua Error: "
// line (a lookup reads nil, an assignment is dropped), and the engine goes on as on a
// return. Indexing what cannot be indexed (a nil, a number) is the same kind of error.
// Most lookups meet no function (a plain table, or one whose __index is a plain table): they
// take the raw path, with no protected call and nothing allocated.

// Registry references, per state: the protected operations below. (The event names are
// pushed afresh: a script reaches the registry through debug.getregistry, and a name it
// changed there would make a function look like a plain table.)
namespace {

// value[key]: value at 1, key at 2.
int ProtectedGetKey(lua_State* s) {
    lua_gettable(s, 1);
    return 1;
}

// value.name: value at 1, the name's characters (a light userdata) at 2.
int ProtectedGetName(lua_State* s) {
    lua_getfield(s, 1, static_cast<const char*>(lua_touserdata(s, 2)));
    return 1;
}

// value[key] = v: value at 1, key at 2, v at 3.
int ProtectedSetKey(lua_State* s) {
    lua_settable(s, 1);
    return 0;
}

// value.name = v: value at 1, the name's characters at 2, v at 3.
int ProtectedSetName(lua_State* s) {
    lua_setfield(s, 1, static_cast<const char*>(lua_touserdata(s, 2)));
    return 0;
}

int AbsoluteIndex(lua_State* s, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(s) + index + 1 : index;
}

// Whether indexing (or assigning into, with newindex) the value at index runs plain table
// operations only: it is a table, and each metatable met on the way has no such event or a
// table (followed on) as it.
bool PlainAccess(lua_State* s, int index, bool newindex) {
    if (!lua_istable(s, index)) return false;
    if (!lua_getmetatable(s, index)) return true;
    // A table's metatable at top + 1. The interpreter gives up with an error after 100
    // tables; a chain that may reach that many is left to the protected path.
    const int top = lua_gettop(s) - 1;
    bool plain = false;
    for (int step = 0; step < 99; ++step) {
        if (newindex)
            lua_pushliteral(s, "__newindex");
        else
            lua_pushliteral(s, "__index");
        lua_rawget(s, top + 1);
        if (lua_isnil(s, -1)) {
            plain = true;
            break;
        }
        if (!lua_istable(s, -1) || !lua_getmetatable(s, -1)) {
            plain = lua_istable(s, -1);
            break;
        }
        lua_replace(s, top + 1);
        lua_settop(s, top + 1);
    }
    lua_settop(s, top);
    return plain;
}

// Whether the bound object at index boxes `object` (its class read by BoundIndex first: a
// userdata the script runtime made, which holds the object's address).
bool Boxes(lua_State* s, int index, const Object* object) {
    if (lua_objlen(s, index) < sizeof(void*)) return false;
    return *static_cast<void* const*>(lua_touserdata(s, index)) == object;
}

// Whether the value at index is a bound object whose class index is tolua's (which answers a
// field of the object's peer table first). The metatable is read raw, its "__index" pushed by
// reference: nothing runs and nothing is made.
bool BoundIndex(lua_State* s, int index) {
    if (!host->classindex || lua_type(s, index) != LUA_TUSERDATA || !lua_getmetatable(s, index)) return false;
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->indexname);
    lua_rawget(s, -2);
    bool bound = lua_tocfunction(s, -1) == host->classindex;
    // The runtime wraps each class's handler (the wrapper keeps it as its first upvalue, and
    // the class table it serves as its second: it refuses any other value).
    if (bound && host->classoriginal) {
        bound = lua_getupvalue(s, -1, 1) != nullptr;
        if (bound) {
            bound = lua_tocfunction(s, -1) == host->classoriginal;
            lua_pop(s, 1);
        }
        if (bound) bound = lua_getupvalue(s, -1, 2) != nullptr;
        if (bound) {
            bound = lua_rawequal(s, -1, -3);
            lua_pop(s, 1);
        }
    }
    lua_pop(s, 2);
    return bound;
}

// A bound object's field (an entity's "script" among them): tolua's index function looks in
// the object's peer table first, with an ordinary lookup, and answers what it finds there.
// When the peer is a plain table holding the field, that answer is read here directly, with
// no protected call; true with it pushed. Anything else (no peer, a field the peer does not
// hold, a peer with functions on its way, an object whose class index is not tolua's) is
// left to the protected path.
// Pushes the peer table of the bound object at index: true with it pushed, false with
// nothing pushed when the object has none (its environment is then the registry).
bool PushPeer(lua_State* s, int index) {
    lua_getfenv(s, index);
    if (lua_istable(s, -1) && !lua_rawequal(s, -1, LUA_REGISTRYINDEX)) return true;
    lua_pop(s, 1);
    return false;
}

bool PeerField(lua_State* s, int index, const char* name) {
    if (!BoundIndex(s, index) || !PushPeer(s, index)) return false;
    if (!PlainAccess(s, -1, false)) {
        lua_pop(s, 1);
        return false;
    }
    lua_getfield(s, -1, name);
    if (lua_isnil(s, -1)) {
        lua_pop(s, 2);
        return false;
    }
    lua_remove(s, -2);
    return true;
}

// Runs the operation with the given number of arguments (the operation's function below
// them) as the scripts run, protected; false, with a "Lua Error: " line and the stack as it
// was below the function, when it raised.
bool RunAccess(lua_State* s, int arguments, int results) {
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++host->nesting;
    // The collector stays held: the engine code that asked may be in the middle of its work
    // (a copy it has not handed out yet), and a finalizer run here could free it.
    const int status = ProtectedCall(s, arguments, results);
    --host->nesting;
    Interpreter::raising = false;
    Debug::SetInScriptCall(saved);
    if (status == 0) return true;
    Interpreter::ReportError();
    lua_pop(s, 1);
    return false;
}

}  // namespace

void InterpreterHost::MakeLookupRefs(lua_State* s) {
    const lua_CFunction operations[] = {ProtectedGetKey, ProtectedGetName, ProtectedSetKey, ProtectedSetName};
    for (int i = 0; i < 4; ++i) {
        lua_pushcfunction(s, operations[i]);
        host->lookuprefs[i] = luaL_ref(s, LUA_REGISTRYINDEX);
    }
    lua_pushliteral(s, "__index");
    host->indexname = luaL_ref(s, LUA_REGISTRYINDEX);
    lua_pushliteral(s, "script");
    host->scriptname = luaL_ref(s, LUA_REGISTRYINDEX);
    lua_newtable(s);
    lua_newtable(s);
    lua_pushliteral(s, "v");
    lua_setfield(s, -2, "__mode");
    lua_setmetatable(s, -2);
    host->values = luaL_ref(s, LUA_REGISTRYINDEX);
}

// Whether a protected access may start: past the nesting limit it is refused with the
// limit's "Lua Error: " line (nothing raised).
bool InterpreterHost::MayAccess() {
    if (host->nesting < MaxNesting) return true;
    System::Print("Lua Error: Scripts nested more than " + std::to_string(MaxNesting) + " levels deep.");
    return false;
}

// Replaces the key at the top by value[key], value at index.
void InterpreterHost::GetKey(lua_State* s, int index) {
    if (PlainAccess(s, index, false)) {
        lua_gettable(s, index);
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 1);
        lua_pushnil(s);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->lookuprefs[GetKeyRef]);
    lua_pushvalue(s, index);
    lua_pushvalue(s, -3);
    lua_remove(s, -4);
    if (!RunAccess(s, 2, 1)) lua_pushnil(s);
}

// Pushes value.name, value at index.
void InterpreterHost::GetName(lua_State* s, int index, const std::string& name) {
    if (PlainAccess(s, index, false)) {
        lua_getfield(s, index, name.c_str());
        return;
    }
    index = AbsoluteIndex(s, index);
    if (PeerField(s, index, name.c_str())) return;
    if (!MayAccess()) {
        lua_pushnil(s);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->lookuprefs[GetNameRef]);
    lua_pushvalue(s, index);
    lua_pushlightuserdata(s, const_cast<char*>(name.c_str()));
    if (!RunAccess(s, 2, 1)) lua_pushnil(s);
}

// Pops the key and the value at the top (value above key) into the value at index.
void InterpreterHost::SetKey(lua_State* s, int index) {
    if (PlainAccess(s, index, true)) {
        lua_settable(s, index);
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 2);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->lookuprefs[SetKeyRef]);
    lua_pushvalue(s, index);
    lua_pushvalue(s, -4);
    lua_pushvalue(s, -4);
    lua_remove(s, -6);
    lua_remove(s, -5);
    RunAccess(s, 3, 0);
}

// Pops the value at the top into value.name, value at index.
void InterpreterHost::SetName(lua_State* s, int index, const std::string& name) {
    if (PlainAccess(s, index, true)) {
        lua_setfield(s, index, name.c_str());
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 1);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->lookuprefs[SetNameRef]);
    lua_pushvalue(s, index);
    lua_pushlightuserdata(s, const_cast<char*>(name.c_str()));
    lua_pushvalue(s, -4);
    lua_remove(s, -5);
    RunAccess(s, 3, 0);
}

bool Interpreter::PushPeerField(Object* object, const char* name) {
    lua_State* s = S();
    if (!s || !Script::PushBound(s, object)) return false;
    if (PeerField(s, -1, name)) {
        lua_remove(s, -2);
        return true;
    }
    lua_pop(s, 1);
    return false;
}

unsigned Interpreter::StateSerial() { return host->serial; }

// The quick read of an entity's script function, asked for every frame of every entity, most
// often for a function the script does not define. The full lookup (a push of the entity, its
// "script" field, then the member) pushes the entity by its address and interns each name; this
// read starts from the entity's script value kept under its number (KeepValue) and pushes each
// name by reference, and reads each table raw. Nothing runs and nothing is made, so the collector
// cannot step and no hold is needed. Raw reads give what the full lookup gives when the object's
// class index is tolua's and its peer holds "script" (tolua answers a peer's own field first),
// and when the script table holds the member or has no metatable to ask; anything else is left
// to the full lookup. Nothing of the answer is kept: a function the script adds later is found.
// The value found must box the entity asked about: whatever a script does to the table of kept
// values (it reaches the registry through debug.getregistry), the engine calls no other
// entity's script on this one's behalf. A script that rewrites a kept name there changes which
// raw field is read: it gets what it arranged, and the reads being raw, nothing runs.
bool Interpreter::PushScriptMember(int value, unsigned serial, const Object* object, const std::string& name) {
    lua_State* s = S();
    if (!s || serial != host->serial || value <= 0) return false;
    const auto known = host->names.find(name);
    if (known == host->names.end()) return false;
    const int top = lua_gettop(s);
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->values);
    if (lua_istable(s, top + 1)) {
        lua_rawgeti(s, top + 1, value);
        if (BoundIndex(s, top + 2) && Boxes(s, top + 2, object) && PushPeer(s, top + 2)) {
            lua_rawgeti(s, LUA_REGISTRYINDEX, host->scriptname);
            lua_rawget(s, top + 3);
            if (lua_istable(s, top + 4)) {
                lua_rawgeti(s, LUA_REGISTRYINDEX, known->second);
                lua_rawget(s, top + 4);
                if (!lua_isnil(s, top + 5) || !lua_getmetatable(s, top + 4)) return true;
            }
        }
    }
    lua_settop(s, top);
    return false;
}

int Interpreter::KeepValue() {
    lua_State* s = S();
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->values);
    if (!lua_istable(s, -1)) {
        lua_pop(s, 2);
        return 0;
    }
    int number = host->nextvalue;
    if (!host->freevalues.empty()) {
        number = host->freevalues.back();
        host->freevalues.pop_back();
    } else {
        ++host->nextvalue;
    }
    lua_pushvalue(s, -2);
    lua_rawseti(s, -2, number);
    lua_pop(s, 2);
    return number;
}

void Interpreter::ForgetValue(int number, unsigned serial) {
    lua_State* s = S();
    if (!s || number <= 0 || serial != host->serial) return;
    lua_rawgeti(s, LUA_REGISTRYINDEX, host->values);
    if (lua_istable(s, -1)) {
        lua_pushnil(s);
        lua_rawseti(s, -2, number);
    }
    lua_pop(s, 1);
    host->freevalues.push_back(number);
}

void Interpreter::RememberName(const std::string& name) {
    lua_State* s = S();
    if (!s || host->names.size() >= MaxNames || host->names.count(name)) return;
    lua_pushlstring(s, name.data(), name.size());
    host->names.emplace(name, luaL_ref(s, LUA_REGISTRYINDEX));
}

void InterpreterHost::RememberClassIndex(lua_State* s) {
    luaL_getmetatable(s, "Object");
    if (lua_istable(s, -1)) {
        lua_pushliteral(s, "__index");
        lua_rawget(s, -2);
        host->classindex = lua_tocfunction(s, -1);
        host->classoriginal = nullptr;
        if (host->classindex && lua_getupvalue(s, -1, 1)) {
            host->classoriginal = lua_tocfunction(s, -1);
            lua_pop(s, 1);
        }
        lua_pop(s, 1);
    }
    lua_pop(s, 1);
}

}  // namespace Corvantis

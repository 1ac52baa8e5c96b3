// Script identity of engine objects: marking pushed objects, detaching the script values
// of destroyed ones, views, and the registration log.
#include "script_api/Script.h"

#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <typeinfo>
#include <unordered_map>

#include "tolua++.h"

#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/Object.h"
#include "scene/Entity.h"
#include "script_api/RuntimeState.h"

namespace Corvantis {
namespace Script {

namespace {

// The registration log (a test's record of what a registration made; no state's own).
bool recording = false;
std::vector<Registration> log;

const char* const ViewTableKey = "corvantis_views";
const char* const UserDataTableKey = "corvantis_userdata";

// The state objects alive, the one found last, and the interpreter's. The address of
// RuntimeKey keys a state's object in its registry.
std::vector<RuntimeState*> runtimes;
RuntimeState*& last = lastruntime;
RuntimeState* bound = nullptr;
const char RuntimeKey = 0;

int RefString(lua_State* L, const char* text) {
    lua_pushstring(L, text);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushKey(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

// Pushes registry[key] (the registry has no metatable, so this is what lua_getfield gives).
void GetRegistryField(lua_State* L, int ref) {
    PushKey(L, ref);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

std::string CurrentModule(lua_State* L) {
    const std::vector<std::string>& modules = RuntimeOf(L).modules;
    return modules.empty() ? std::string() : modules.back();
}

int CollectRuntime(lua_State* L);

// Whether the value at index is a box holding a state's object (the userdata CollectRuntime
// finalizes).
bool IsRuntimeBox(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(RuntimeState*)) return false;
    if (!lua_getmetatable(L, index)) return false;
    lua_pushstring(L, "__gc");
    lua_rawget(L, -2);
    bool box = lua_tocfunction(L, -1) == CollectRuntime;
    lua_pop(L, 2);
    return box;
}

// Puts a new box holding runtime in the registry of L's state, under RuntimeKey.
void AnchorRuntime(lua_State* L, RuntimeState* runtime) {
    lua_pushlightuserdata(L, const_cast<char*>(&RuntimeKey));
    auto** box = static_cast<RuntimeState**>(lua_newuserdata(L, sizeof(RuntimeState*)));
    *box = runtime;
    lua_newtable(L);
    lua_pushcfunction(L, CollectRuntime);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the state is closing, for the finalizer of its object's box (at index 1, the box in
// the registry when anchored). The interpreter's state says so (SetClosing); another state
// closes with its finalizers called on the main thread with no frame below them, which a
// script's own call of the finalizer always has.
bool StateClosing(lua_State* L, const RuntimeState& runtime, bool anchored) {
    if (runtime.closing) return true;
    if (!anchored || &runtime == bound) return false;
    bool mainthread = lua_pushthread(L) != 0;
    lua_pop(L, 1);
    lua_Debug caller;
    return mainthread && !lua_getstack(L, 1, &caller);
}

// __gc of the userdata holding a state's object. Scripts reach it too (debug.getmetatable)
// and may call it on anything at any time: only the state's own box, finalized while the
// state closes, destroys the object. A box finalized while the state lives (a script took it
// out of the registry) hands the object to a new box in the registry.
int CollectRuntime(lua_State* L) {
    if (!IsRuntimeBox(L, 1)) return 0;
    auto** box = static_cast<RuntimeState**>(lua_touserdata(L, 1));
    RuntimeState* runtime = *box;
    if (!runtime || runtime->registry != lua_topointer(L, LUA_REGISTRYINDEX)) return 0;
    lua_pushlightuserdata(L, const_cast<char*>(&RuntimeKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool anchored = lua_rawequal(L, -1, 1) != 0;
    lua_pop(L, 1);
    if (!StateClosing(L, *runtime, anchored)) {
        if (!anchored) {
            *box = nullptr;
            AnchorRuntime(L, runtime);
        }
        return 0;
    }
    *box = nullptr;
    if (last == runtime) last = nullptr;
    if (bound == runtime) bound = nullptr;
    std::erase(runtimes, runtime);
    ForgetRuntime(runtime);
    delete runtime;
    return 0;
}

// Pushes table[key] for the table at index table.
void RawGetPointer(lua_State* L, int table, void* key) {
    lua_pushlightuserdata(L, key);
    lua_rawget(L, table);
}

void RawClearPointer(lua_State* L, int table, void* key) {
    lua_pushlightuserdata(L, key);
    lua_pushnil(L);
    lua_rawset(L, table);
}

// Detaches the value stored under key in the ubox table at index ubox. An absent key is
// left alone: setting a missing key to nil would still give it a slot in the table.
void DetachFromUbox(lua_State* L, int ubox, void* key) {
    RawGetPointer(L, ubox, key);
    int type = lua_type(L, -1);
    if (type == LUA_TUSERDATA) {
        void** box = static_cast<void**>(lua_touserdata(L, -1));
        if (box && *box == key) *box = nullptr;
    }
    lua_pop(L, 1);
    if (type != LUA_TNIL) RawClearPointer(L, ubox, key);
}

// Removes key from the table at index table when it is there.
void ClearPresentPointer(lua_State* L, int table, void* key) {
    RawGetPointer(L, table, key);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) RawClearPointer(L, table, key);
}

// ---- script values of the runtime's types ----

// Whether the value at index is a full userdata of one of the runtime's types: its
// metatable is registered under a type name and its block holds the object pointer.
bool IsTypedUserdata(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*)) return false;
    if (!lua_getmetatable(L, index)) return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool typed = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return typed;
}

// The object behind a typed script value (null when it was deleted).
void* TypedPointer(lua_State* L, int index) { return *static_cast<void**>(lua_touserdata(L, index)); }

// ---- references handed to scripts ----

// Members whose result is a new reference for the caller: the creators, loaders, copies and
// instances, the shape, model and joint factories, and the streams the file system opens.
const char* const handingmembers[] = {"Create",
                                      "Load",
                                      "Copy",
                                      "Instance",
                                      "Box",
                                      "Sphere",
                                      "Cone",
                                      "Cylinder",
                                      "ConvexHull",
                                      "PolyMesh",
                                      "ConvexDecomposition",
                                      "Hinge",
                                      "Ball",
                                      "Slider",
                                      "Fixed",
                                      "Extract",
                                      "ReadFile",
                                      "WriteFile",
                                      "OpenFile"};

// Counts every engine object among the top count values as handed to the scripts; a new
// entity hands them its first reference.
void NoteHanded(lua_State* L, int count) {
    int top = lua_gettop(L);
    for (int i = top - count + 1; i <= top; ++i) {
        if (i < 1 || !IsTypedUserdata(L, i) || IsValueObject(L, i)) continue;
        void* pointer = TypedPointer(L, i);
        if (!pointer) continue;
        auto* object = static_cast<Object*>(pointer);
        AddScriptReference(object);
        auto* entity = dynamic_cast<Entity*>(object);
        if (entity && entity->firstreference && bound) bound->firstreferences.insert(object);
    }
}

// A member that hands out a reference: the binding (upvalue 1), then the count.
int HandingCall(lua_State* L) {
    lua_CFunction binding = lua_tocfunction(L, lua_upvalueindex(1));
    int results = binding(L);
    NoteHanded(L, results);
    return results;
}

// ---- guards of the functions the runtime keeps in class tables ----

// Whether a value at index is there and has the metatable held in upvalue owner.
bool HasOwnerMetatable(lua_State* L, int index, int owner) {
    return index <= lua_gettop(L) && HasUpvalueMetatable(L, index, owner);
}

// Calls the function in upvalue 1 with every argument and returns all its results.
int CallOriginal(lua_State* L) { return CallUpvalue(L, 1); }

// How the runtime calls an event handler: the least number of arguments, and the flags
// below.
enum HandlerFlags {
    Binary = 1,        // either operand may carry the metatable
    UserdataOnly = 2,  // only for userdata (class tables reach __index, __newindex, __call too)
};

// An event handler of a class table (__index, __gc, __add, ...). Upvalues: the handler, the
// table it lives in, the least number of arguments, the flags, its name. The runtime calls
// it only for values whose metatable is that table; anything else is a script calling it.
int GuardedHandler(lua_State* L) {
    int least = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    int flags = static_cast<int>(lua_tointeger(L, lua_upvalueindex(4)));
    bool owned = HasOwnerMetatable(L, 1, 2) || ((flags & Binary) && HasOwnerMetatable(L, 2, 2));
    if ((flags & UserdataOnly) && lua_type(L, 1) != LUA_TUSERDATA) owned = false;
    if (!owned || lua_gettop(L) < least)
        return luaL_error(L, "'%s' of a script class is called by the script runtime only.",
                          lua_tostring(L, lua_upvalueindex(5)));
    return CallOriginal(L);
}

struct HandlerRule {
    const char* name;
    int least;
    int flags;
};

const HandlerRule handlerrules[] = {
    {"__index", 2, 0},    {"__newindex", 3, 0}, {"__call", 1, 0},     {"__gc", 1, UserdataOnly}, {"__tostring", 1, 0},
    {"__len", 1, 0},      {"__unm", 1, 0},      {"__add", 2, Binary}, {"__sub", 2, Binary},      {"__mul", 2, Binary},
    {"__div", 2, Binary}, {"__mod", 2, Binary}, {"__pow", 2, Binary}, {"__concat", 2, Binary},   {"__eq", 2, Binary},
    {"__lt", 2, Binary},  {"__le", 2, Binary}};

// Wraps the handlers of the table at index (once: a guarded handler is left as it is). The
// handler names lie on the stack from index names on, in the order of the rules (interned
// once for all the tables).
void GuardHandlersOf(lua_State* L, int table, int names) {
    int i = names;
    for (const HandlerRule& rule : handlerrules) {
        int name = i++;
        lua_pushvalue(L, name);
        lua_rawget(L, table);
        bool guarded = lua_tocfunction(L, -1) == GuardedHandler;
        if (!lua_isfunction(L, -1) || guarded) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, table);
        lua_pushinteger(L, rule.least);
        lua_pushinteger(L, rule.flags);
        lua_pushvalue(L, name);
        lua_pushcclosure(L, GuardedHandler, 5);
        lua_pushvalue(L, name);
        lua_insert(L, -2);
        lua_rawset(L, table);
    }
}

// A variable's getter or setter. Upvalues: the binding, the class table, the class name,
// the message for a wrong self. The runtime passes an instance of the class; a script
// calling the function from the class's .get or .set table may pass anything.
int GuardedVariable(lua_State* L) {
    bool self = HasOwnerMetatable(L, 1, 2);
    if (!self && lua_gettop(L) >= 1 && !lua_isnil(L, 1)) {
        int top = lua_gettop(L);
        tolua_Error err;
        // A table instance is replaced by its object; values of other libraries fail.
        self = (lua_istable(L, 1) || IsTypedUserdata(L, 1)) &&
               tolua_isusertype(L, 1, lua_tostring(L, lua_upvalueindex(3)), 0, &err);
        lua_settop(L, top);
    }
    if (!self && !lua_isnil(L, 1)) tolua_error(L, lua_tostring(L, lua_upvalueindex(4)), nullptr);
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Replaces table[name] (table at the top) by the guarded form of the binding.
void GuardVariableFunction(lua_State* L, const char* accessor, const char* name, lua_CFunction binding,
                           int classtable) {
    lua_pushstring(L, accessor);
    lua_rawget(L, classtable);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, binding);
        lua_pushvalue(L, classtable);
        lua_pushstring(L, CurrentModule(L).c_str());
        std::string message = std::string("invalid 'self' in accessing variable '") + name + "'";
        lua_pushstring(L, message.c_str());
        lua_pushcclosure(L, GuardedVariable, 4);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// ---- the tolua table ----

int RefuseEngineObject(lua_State* L, const char* function) {
    return luaL_error(L, "tolua.%s: '%s' is reference counted; use AddRef and Release.", function,
                      tolua_typename(L, 1));
}

// takeownership and releaseownership: value objects only (not views); engine objects are
// reference counted and never handed to the collector, which would free() them.
int OwnershipCall(lua_State* L, const char* function) {
    lua_settop(L, 1);
    if (!IsTypedUserdata(L, 1) || !TypedPointer(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    if (!IsValueObject(L, 1)) return RefuseEngineObject(L, function);
    if (IsView(L, 1)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    // A value in its own userdata leaves the collector by being held until it is released.
    if (IsValueInScript(L, 1)) {
        lua_pushboolean(L, SetValueKept(L, 1, std::strcmp(function, "releaseownership") == 0));
        return 1;
    }
    // Only an object allocated on its own can be handed to the collector, which deletes it.
    auto* object = static_cast<Object*>(TypedPointer(L, 1));
    if (std::strcmp(function, "takeownership") == 0 && (object->IsInScriptValue() || !IsFreeable(L, object))) {
        lua_pushboolean(L, 0);
        return 1;
    }
    return CallOriginal(L);
}

int SafeTakeOwnership(lua_State* L) { return OwnershipCall(L, "takeownership"); }
int SafeReleaseOwnership(lua_State* L) { return OwnershipCall(L, "releaseownership"); }

// Whether the type name names a class the type at registry name derives from, or itself.
bool IsTypeOrBase(lua_State* L, const std::string& type, const char* target) {
    if (type == target) return true;
    int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    bool base = false;
    if (lua_istable(L, -1)) {
        luaL_getmetatable(L, type.c_str());
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, target);
            base = lua_toboolean(L, -1) != 0;
        }
    }
    lua_settop(L, top);
    return base;
}

// cast(object, type): the same object typed as its own class or one of its bases; nil for
// every other target, and for anything that is not a live object of the runtime's types.
int SafeCast(lua_State* L) {
    const char* target = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!target || !*target || std::strncmp(target, "const ", 6) == 0 || !IsTypedUserdata(L, 1) ||
        !TypedPointer(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetatable(L, target);
    bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    Object* object = static_cast<Object*>(TypedPointer(L, 1));
    // A value built in its script value is the one script value of its object.
    if (IsValueInScript(L, 1)) {
        std::string own = tolua_typename(L, 1);
        lua_pop(L, 1);
        if (!known || !IsTypeOrBase(L, own, target)) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushvalue(L, 1);
        return 1;
    }
    std::string pushed = tolua_typename(L, 1);
    lua_pop(L, 1);
    // The object's own class, when the scripts know it, and the class it was pushed as.
    std::string own = object->GetClassName();
    luaL_getmetatable(L, own.c_str());
    bool ownknown = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!known || !(IsTypeOrBase(L, pushed, target) || (ownknown && IsTypeOrBase(L, own, target)))) {
        lua_pushnil(L);
        return 1;
    }
    PushUserType(L, object, target);
    return 1;
}

int SafeInherit(lua_State* L) {
    lua_settop(L, 2);
    if (!lua_istable(L, 1) || !IsTypedUserdata(L, 2))
        return luaL_error(L, "tolua.inherit: a table and a script object expected.");
    return CallOriginal(L);
}

int SafeSetPeer(lua_State* L) {
    lua_settop(L, 2);
    if (!IsTypedUserdata(L, 1) || !(lua_istable(L, 2) || lua_isnil(L, 2)))
        return luaL_error(L, "tolua.setpeer: a script object and a table or nil expected.");
    if (lua_istable(L, 2)) NotePeerSet(L);
    return CallOriginal(L);
}

int SafeGetPeer(lua_State* L) {
    lua_settop(L, 1);
    if (!IsTypedUserdata(L, 1)) return luaL_error(L, "tolua.getpeer: a script object expected.");
    return CallOriginal(L);
}

// Replaces tolua[name] by the given function, the original as its upvalue 1.
void ReplaceToluaFunction(lua_State* L, int tolua, const char* name, lua_CFunction replacement) {
    lua_getfield(L, tolua, name);
    lua_pushcclosure(L, replacement, 1);
    lua_setfield(L, tolua, name);
}

}  // namespace

bool HandsReference(const char* member) {
    for (const char* name : handingmembers)
        if (name[0] == member[0] && std::strcmp(name, member) == 0) return true;
    return false;
}

// The references are counted for the interpreter's state, whichever state's script holds them.
void AddScriptReference(Object* object) {
    if (object && bound) ++bound->scriptrefs[object];
}

bool TakeScriptReference(Object* object) {
    if (!bound) return false;
    auto found = bound->scriptrefs.find(object);
    if (found == bound->scriptrefs.end()) return false;
    if (--found->second == 0) bound->scriptrefs.erase(found);
    return true;
}

int CountScriptReferences(Object* object) {
    if (!bound) return 0;
    auto found = bound->scriptrefs.find(object);
    return found == bound->scriptrefs.end() ? 0 : found->second;
}

bool ReleasesReference(Object* object) {
    if (!bound || bound->firstreferences.empty()) return true;
    auto found = bound->firstreferences.find(object);
    if (found == bound->firstreferences.end() || CountScriptReferences(object) > 0) return true;
    bound->firstreferences.erase(found);
    auto* entity = dynamic_cast<Entity*>(object);
    return !entity || entity->TakeFirstReference();
}

bool GivesBackFirstReference(Object* object) {
    // Only an entity of a world: its World shares the reference (a soft Clear gives it back),
    // so a script giving it back takes what the World would. Outside a world the reference is
    // another owner's (a prefab keeps its tree outside every world).
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity || !entity->world || CountScriptReferences(object) > 0) return false;
    if (!entity->TakeFirstReference()) return false;
    if (bound) bound->firstreferences.erase(object);
    return true;
}

RuntimeState* lastruntime = nullptr;

RuntimeState* LookUpRuntime(lua_State* L) {
    // By the registry, which the threads of a state share: the objects of closed states are
    // gone, so no other state's object has the same.
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (last && last->registry == registry) return last;
    for (RuntimeState* runtime : runtimes)
        if (runtime->registry == registry) return last = runtime;
    return nullptr;
}

RuntimeState& RuntimeOf(lua_State* L) {
    if (RuntimeState* found = FindRuntime(L)) return *found;
    auto* runtime = new RuntimeState;
    runtime->main = L;
    runtime->registry = lua_topointer(L, LUA_REGISTRYINDEX);
    runtime->mainthread = std::this_thread::get_id();
    runtime->keys.object = RefString(L, "Object");
    runtime->keys.ubox = RefString(L, "tolua_ubox");
    runtime->keys.gc = RefString(L, "tolua_gc");
    AnchorRuntime(L, runtime);
    runtimes.push_back(runtime);
    last = runtime;
    return *runtime;
}

RuntimeState* BoundRuntime() { return bound; }

void ForEachRuntime(void (*f)(RuntimeState&, const void*), const void* argument) {
    for (RuntimeState* runtime : runtimes) f(*runtime, argument);
}

bool IsValueObject(lua_State* L, int index) {
    if (!lua_getmetatable(L, index)) return false;
    bool collected = IsValueClassTable(L, lua_gettop(L));
    lua_pop(L, 1);
    return collected;
}

bool IsValueClassTable(lua_State* L, int table) {
    lua_pushstring(L, ".collector");
    lua_rawget(L, table);
    bool collected = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return collected;
}

int PushTypeTables(lua_State* L) {
    lua_newtable(L);
    int tables = lua_gettop(L);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX)) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
            lua_pushvalue(L, -1);
            lua_rawget(L, LUA_REGISTRYINDEX);
            bool type = lua_type(L, -1) == LUA_TSTRING && lua_rawequal(L, -1, -3);
            lua_pop(L, 1);
            if (type) {
                lua_pushvalue(L, -1);
                lua_rawseti(L, tables, ++count);
            }
        }
        lua_pop(L, 1);
    }
    return count;
}

void HardenRuntime(lua_State* L) {
    int top = lua_gettop(L);
    int count = PushTypeTables(L);
    int tables = lua_gettop(L);
    int names = tables + 1;
    luaL_checkstack(L, static_cast<int>(std::size(handlerrules)) + 8, "too many handler names");
    for (const HandlerRule& rule : handlerrules) lua_pushstring(L, rule.name);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, tables, i);
        GuardHandlersOf(L, lua_gettop(L), names);
        lua_pop(L, 1);
    }
    lua_settop(L, top);

    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1)) {
        int tolua = lua_gettop(L);
        ReplaceToluaFunction(L, tolua, "takeownership", SafeTakeOwnership);
        ReplaceToluaFunction(L, tolua, "releaseownership", SafeReleaseOwnership);
        ReplaceToluaFunction(L, tolua, "cast", SafeCast);
        ReplaceToluaFunction(L, tolua, "inherit", SafeInherit);
        ReplaceToluaFunction(L, tolua, "setpeer", SafeSetPeer);
        ReplaceToluaFunction(L, tolua, "getpeer", SafeGetPeer);
    }
    lua_settop(L, top);
}

void SetState(lua_State* L) {
    bound = L ? &RuntimeOf(L) : nullptr;
    // The pending value of another state is no longer this one's.
    ForgetPendingValue();
}

lua_State* GetState() { return bound ? bound->main : nullptr; }

void SetClosing(bool on) {
    if (bound) bound->closing = on;
}

int IsUserTable(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    RuntimeState* runtime = FindRuntime(L);
    if (runtime) {
        // A remembered class table: one pointer comparison (static functions never read the
        // class table they are called on, so nothing rests on this answer but the call).
        const void* pointer = lua_topointer(L, lo);
        ClassTableSlot& slot = runtime->ClassTableSlotOf(type);
        if (pointer && slot.type == type && slot.table == pointer) return 1;
    }
    if (def && lua_gettop(L) < std::abs(lo)) return 1;
    if (runtime && lua_type(L, lo) == LUA_TTABLE) {
        const void* table = lua_topointer(L, lo);
        ClassTableSlot& slot = runtime->ClassTableSlotOf(type);
        if (slot.type == type && slot.table == table) return 1;
        if (!tolua_isusertable(L, lo, type, def, err)) return 0;
        // Remembered only when the argument is the very table registered under the name.
        lua_getfield(L, LUA_REGISTRYINDEX, type);
        if (lua_rawequal(L, lo < 0 ? lo - 1 : lo, -1)) slot = {type, table};
        lua_pop(L, 1);
        return 1;
    }
    return tolua_isusertable(L, lo, type, def, err);
}

namespace {

// The type name an object declared as type is pushed as. An object handed out through one of
// its bases (an asset's copy as an Asset, a child as an Entity, a source as an Object) is
// given as its own class when the scripts know it. The answer is the same for every object of
// one C++ class (GetClassName names the class), so the state remembers it by that class: a
// push pays no name lookup.
const char* PushedType(lua_State* L, Object* object, const char* type) {
    RuntimeState* runtime = FindRuntime(L);
    const std::type_info* cls = &typeid(*object);
    PushSlot* slot = runtime ? &runtime->PushSlotOf(cls, type) : nullptr;
    if (slot && slot->cls == cls && slot->type == type) return slot->own.empty() ? type : slot->own.c_str();
    std::string own = object->GetClassName();
    if (own == type || !IsTypeOrBase(L, own, type)) own.clear();
    if (!slot) {
        // No state object to remember it in: the name lives until the push has used it.
        static thread_local std::string last;
        last = std::move(own);
        return last.empty() ? type : last.c_str();
    }
    *slot = {cls, type, std::move(own)};
    runtime->pushslotsused = true;
    return slot->own.empty() ? type : slot->own.c_str();
}

}  // namespace

void PushUserType(lua_State* L, void* value, const char* type) {
    if (FinishValue(L, value, type)) return;
    if (!value) {
        lua_pushnil(L);
        return;
    }
    // An engine object, often one the binding has just made: the collector step its making
    // put off would come at the push's first allocation, and a finalizer run there could free
    // the object before the script has it. The step waits until the object is on the stack.
    Interpreter::CollectorHold hold;
    Object* object = reinterpret_cast<Object*>(value);
    tolua_pushusertype(L, value, PushedType(L, object, type));
    object->SetHasScriptValue(true);
}

bool PushBound(lua_State* L, Object* object) {
    RuntimeState* runtime = bound;
    if (!runtime || runtime->main != L || runtime->closing || !object || !object->HasScriptValue()) return false;
    const int top = lua_gettop(L);
    // Every class with instances shares Object's ubox table (see Unbind).
    GetRegistryField(L, runtime->keys.object);
    if (lua_istable(L, -1)) {
        PushKey(L, runtime->keys.ubox);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            if (lua_type(L, -1) == LUA_TUSERDATA) {
                lua_replace(L, top + 1);
                lua_settop(L, top + 1);
                return true;
            }
        }
    }
    lua_settop(L, top);
    return false;
}

bool PushExisting(lua_State* L, Object* object, int metatable) {
    if (metatable < 0) metatable = lua_gettop(L) + 1 + metatable;
    if (!PushBound(L, object)) return false;
    // tolua would give this value as it is: its class is the one asked for.
    if (lua_getmetatable(L, -1)) {
        const bool same = lua_rawequal(L, -1, metatable);
        lua_pop(L, 1);
        if (same) return true;
    }
    lua_pop(L, 1);
    return false;
}

void Unbind(Object* object) {
    ForgetHeapValue(object);
    RuntimeState* runtime = bound;
    if (!runtime || runtime->closing || !object) return;
    // The message is built only when the check fails (this runs for every collected value).
    if (std::this_thread::get_id() != runtime->mainthread)
        Debug::Assert(false, "Objects with a script value must be released on the main thread.");
    lua_State* L = runtime->main;
    const KeyRefs& keys = runtime->keys;
    int top = lua_gettop(L);
    void* key = object;

    // Every class with instances derives from Object and shares its ubox table.
    GetRegistryField(L, keys.object);
    if (lua_istable(L, -1)) {
        PushKey(L, keys.ubox);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) DetachFromUbox(L, lua_gettop(L), key);
    }
    lua_settop(L, top);

    // Types without a class (Face) keep their values in the registry's own ubox.
    GetRegistryField(L, keys.ubox);
    if (lua_istable(L, -1)) DetachFromUbox(L, lua_gettop(L), key);
    lua_settop(L, top);

    // Nothing is left for the collector to delete.
    GetRegistryField(L, keys.gc);
    if (lua_istable(L, -1)) ClearPresentPointer(L, lua_gettop(L), key);
    lua_settop(L, top);

    if (!runtime->scriptrefs.empty()) runtime->scriptrefs.erase(object);
    if (!runtime->firstreferences.empty()) runtime->firstreferences.erase(object);
    if (!runtime->userdatavalues.empty() && runtime->userdatavalues.erase(object)) {
        // The owner's user data goes with it.
        lua_getfield(L, LUA_REGISTRYINDEX, UserDataTableKey);
        if (lua_istable(L, -1)) RawClearPointer(L, lua_gettop(L), key);
        lua_settop(L, top);
    }
}

namespace {

// A value the collector owns (its object lives in its script value's block) keeps its user
// data in its own environment table, which the collector marks only while the value itself is
// reachable: a kept value goes with its owner, and values set as each other's user data are
// collected together. Its destructor never reaches Unbind, so nothing is noted elsewhere.
// The table holds the value under UserDataValueKey and the pointer it gave under
// UserDataPointerKey (the table may also be the value's peer table).
const char UserDataValueKey = 0;
const char UserDataPointerKey = 0;

void SetOwnValue(lua_State* L, int self, int index, void* pointer, bool keep) {
    lua_getfenv(L, self);
    if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pop(L, 1);
        if (!keep) return;
        lua_createtable(L, 0, 2);
        lua_pushvalue(L, -1);
        lua_setfenv(L, self);
    }
    lua_pushlightuserdata(L, const_cast<char*>(&UserDataValueKey));
    if (keep)
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pushlightuserdata(L, const_cast<char*>(&UserDataPointerKey));
    if (keep)
        lua_pushlightuserdata(L, pointer);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool PushOwnValue(lua_State* L, int self, void* pointer) {
    lua_getfenv(L, self);
    if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushlightuserdata(L, const_cast<char*>(&UserDataPointerKey));
    lua_rawget(L, -2);
    const bool same = lua_touserdata(L, -1) == pointer;
    lua_pop(L, 1);
    if (same) {
        lua_pushlightuserdata(L, const_cast<char*>(&UserDataValueKey));
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (!lua_isnil(L, -1)) return true;
    }
    lua_pop(L, 1);
    return false;
}

}  // namespace

void SetUserDataValue(lua_State* L, Object* owner, int self, int index) {
    if (index < 0) index = lua_gettop(L) + 1 + index;
    if (self < 0) self = lua_gettop(L) + 1 + self;
    void* pointer = nullptr;
    const int type = lua_type(L, index);
    if (type == LUA_TUSERDATA) {
        // An engine object or value gives its object, as engine code reads user data; any
        // other userdata its block.
        pointer = lua_touserdata(L, index);
        if (IsTypedUserdata(L, index)) {
            pointer = TypedPointer(L, index);
            if (!pointer) luaL_error(L, "invalid 'data' in function 'SetUserData'");
        }
    } else if (type == LUA_TLIGHTUSERDATA) {
        pointer = lua_touserdata(L, index);
    }
    owner->SetUserData(pointer);

    RuntimeState& runtime = RuntimeOf(L);
    // An owner given itself needs no keeping (and keeping would hold a value forever).
    const bool keep = type == LUA_TUSERDATA && pointer != owner;
    if (owner->IsInScriptValue()) {
        SetOwnValue(L, self, index, pointer, keep);
        return;
    }
    if (!keep && (runtime.userdatavalues.empty() || !runtime.userdatavalues.erase(owner))) return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, UserDataTableKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, UserDataTableKey);
    }
    lua_pushlightuserdata(L, owner);
    if (keep)
        lua_pushvalue(L, index);
    else
        lua_pushnil(L);
    lua_rawset(L, -3);
    lua_settop(L, top);
    if (keep) runtime.userdatavalues[owner] = pointer;
}

void PushUserDataValue(lua_State* L, Object* owner, int self) {
    if (self < 0) self = lua_gettop(L) + 1 + self;
    void* pointer = owner->GetUserData();
    if (!pointer) {
        lua_pushnil(L);
        return;
    }
    if (owner->IsInScriptValue()) {
        if (PushOwnValue(L, self, pointer)) return;
    } else if (RuntimeState& runtime = RuntimeOf(L); !runtime.userdatavalues.empty()) {
        auto found = runtime.userdatavalues.find(owner);
        // The value the script set, unless engine code has set another pointer since.
        if (found != runtime.userdatavalues.end() && found->second == pointer) {
            lua_getfield(L, LUA_REGISTRYINDEX, UserDataTableKey);
            if (lua_istable(L, -1)) {
                lua_pushlightuserdata(L, owner);
                lua_rawget(L, -2);
                lua_remove(L, -2);
                if (!lua_isnil(L, -1)) return;
            }
            lua_pop(L, 1);
        }
    }
    // The owner set as its own user data is given back as itself.
    if (pointer == owner)
        lua_pushvalue(L, self);
    else
        lua_pushlightuserdata(L, pointer);
}

void MarkView(lua_State* L, int index) {
    if (index < 0) index = lua_gettop(L) + 1 + index;
    if (!lua_isuserdata(L, index) || lua_islightuserdata(L, index)) return;
    lua_getfield(L, LUA_REGISTRYINDEX, ViewTableKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushstring(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, ViewTableKey);
    }
    lua_pushvalue(L, index);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

bool IsView(lua_State* L, int index) {
    if (index < 0) index = lua_gettop(L) + 1 + index;
    if (!lua_isuserdata(L, index) || lua_islightuserdata(L, index)) return false;
    lua_getfield(L, LUA_REGISTRYINDEX, ViewTableKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    bool view = lua_toboolean(L, -1) != 0;
    lua_pop(L, 2);
    return view;
}

void SetRecording(bool on) { recording = on; }
const std::vector<Registration>& GetRecording() { return log; }
void ClearRecording() { log.clear(); }

void RecordType(const char* name) {
    if (recording) log.push_back({Registration::Type, "", name, "", false});
}

void RecordClass(lua_State* L, const char* lname, const char* name, const char* base, int (*collector)(lua_State*)) {
    // Every collected class gets the one collector of the value classes.
    tolua_cclass(L, lname, name, base, collector ? CollectScriptObject : nullptr);
    RuntimeState& runtime = RuntimeOf(L);
    if (runtime.pushslotsused) {
        for (PushSlot& slot : runtime.pushslots) slot = {};
        runtime.pushslotsused = false;
    }
    if (recording)
        log.push_back({Registration::Class, CurrentModule(L), lname, base ? base : "", collector != nullptr});
}

void RecordFunction(lua_State* L, const char* name, int (*function)(lua_State*)) {
    const std::vector<std::string>& modules = RuntimeOf(L).modules;
    if (!modules.empty() && !modules.back().empty() && HandsReference(name)) {
        lua_pushstring(L, name);
        lua_pushcfunction(L, function);
        lua_pushcclosure(L, HandingCall, 1);
        lua_rawset(L, -3);
    } else {
        tolua_function(L, name, function);
    }
    if (recording) log.push_back({Registration::Function, CurrentModule(L), name, "", false, function});
}

void RecordVariable(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*)) {
    tolua_variable(L, name, get, set);
    // Constants ignore their self; variables read and write through it.
    if (set && !CurrentModule(L).empty()) {
        int classtable = lua_gettop(L);
        GuardVariableFunction(L, ".get", name, get, classtable);
        GuardVariableFunction(L, ".set", name, set, classtable);
    }
    if (recording)
        log.push_back({set ? Registration::Variable : Registration::Constant, CurrentModule(L), name, "", false});
}

void RecordBeginModule(lua_State* L, const char* name) {
    tolua_beginmodule(L, name);
    RuntimeOf(L).modules.push_back(name ? name : "");
}

void RecordEndModule(lua_State* L) {
    tolua_endmodule(L);
    std::vector<std::string>& modules = RuntimeOf(L).modules;
    if (!modules.empty()) modules.pop_back();
}

}  // namespace Script

int CollectScriptObject(lua_State* L) {
    // Only a value the runtime handed to the collector: a script calling the class's
    // collector with anything else (an engine object, a view, a foreign userdata) deletes
    // nothing.
    if (!Script::IsTypedUserdata(L, 1) || !Script::IsValueObject(L, 1)) return 0;
    void* object = Script::TypedPointer(L, 1);
    if (!object) return 0;
    if (Script::IsHandedToCollector(L, object)) delete static_cast<Object*>(object);
    return 0;
}

}  // namespace Corvantis

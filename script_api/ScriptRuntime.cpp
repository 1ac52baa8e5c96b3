// Script identity of engine objects: marking pushed objects, detaching the script values
// of destroyed ones, views, and the registration log.
#include "script_api/Script.h"

#include <thread>

#include "tolua++.h"

#include "core/Debug.h"
#include "core/Object.h"

namespace Corvantis {
namespace Script {

namespace {

lua_State* state = nullptr;
bool closing = false;
std::thread::id mainthread;

bool recording = false;
std::vector<Registration> log;
std::vector<std::string> modules;  // module names opened by RecordBeginModule

const char* const ViewTableKey = "corvantis_views";

// The string keys Unbind looks its tables up by, interned once per state and kept in the
// registry: pushing them back costs an array read, where lua_pushstring would
// hash the text and search the string table on every object that dies.
struct KeyRefs {
    int object = LUA_NOREF;  // "Object"
    int ubox = LUA_NOREF;    // "tolua_ubox"
    int gc = LUA_NOREF;      // "tolua_gc"
} keys;

int RefString(lua_State* L, const char* text)
{
    lua_pushstring(L, text);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushKey(lua_State* L, int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

// Pushes registry[key] (the registry has no metatable, so this is what lua_getfield gives).
void GetRegistryField(lua_State* L, int ref)
{
    PushKey(L, ref);
    lua_rawget(L, LUA_REGISTRYINDEX);
}

std::string CurrentModule()
{
    return modules.empty() ? std::string() : modules.back();
}

// Pushes table[key] for the table at index table.
void RawGetPointer(lua_State* L, int table, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, table);
}

void RawClearPointer(lua_State* L, int table, void* key)
{
    lua_pushlightuserdata(L, key);
    lua_pushnil(L);
    lua_rawset(L, table);
}

// Detaches the value stored under key in the ubox table at index ubox. An absent key is
// left alone: setting a missing key to nil would still give it a slot in the table.
void DetachFromUbox(lua_State* L, int ubox, void* key)
{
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
void ClearPresentPointer(lua_State* L, int table, void* key)
{
    RawGetPointer(L, table, key);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) RawClearPointer(L, table, key);
}

}  // namespace

void SetState(lua_State* L)
{
    state = L;
    closing = false;
    mainthread = std::this_thread::get_id();
    keys = KeyRefs();
    if (L) {
        keys.object = RefString(L, "Object");
        keys.ubox = RefString(L, "tolua_ubox");
        keys.gc = RefString(L, "tolua_gc");
    }
}

lua_State* GetState() { return state; }

void SetClosing(bool on) { closing = on; }

void PushUserType(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype(L, value, type);
    if (value) reinterpret_cast<Object*>(value)->SetHasScriptValue(true);
}

void Unbind(Object* object)
{
    if (!state || closing || !object) return;
    // The message is built only when the check fails (this runs for every collected value).
    if (std::this_thread::get_id() != mainthread)
        Debug::Assert(false, "Objects with a script value must be released on the main thread.");
    lua_State* L = state;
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
}

void MarkView(lua_State* L, int index)
{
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

bool IsView(lua_State* L, int index)
{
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
void ClearRecording()
{
    log.clear();
    modules.clear();
}

void RecordType(const char* name)
{
    if (recording) log.push_back({Registration::Type, "", name, "", false});
}

void RecordClass(lua_State* L, const char* lname, const char* name, const char* base,
                 int (*collector)(lua_State*))
{
    // Every collected class gets the one collector of the value classes.
    tolua_cclass(L, lname, name, base, collector ? CollectScriptObject : nullptr);
    if (recording) log.push_back({Registration::Class, CurrentModule(), lname, base ? base : "", collector != nullptr});
}

void RecordFunction(lua_State* L, const char* name, int (*function)(lua_State*))
{
    tolua_function(L, name, function);
    if (recording) log.push_back({Registration::Function, CurrentModule(), name, "", false});
}

void RecordVariable(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*))
{
    tolua_variable(L, name, get, set);
    if (recording)
        log.push_back({set ? Registration::Variable : Registration::Constant, CurrentModule(), name, "", false});
}

void RecordBeginModule(lua_State* L, const char* name)
{
    tolua_beginmodule(L, name);
    modules.push_back(name ? name : "");
}

void RecordEndModule(lua_State* L)
{
    tolua_endmodule(L);
    if (!modules.empty()) modules.pop_back();
}

}  // namespace Script

int CollectScriptObject(lua_State* L)
{
    Object* object = static_cast<Object*>(tolua_tousertype(L, 1, nullptr));
    delete object;
    return 0;
}

}  // namespace Corvantis

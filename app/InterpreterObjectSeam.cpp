// The seam through which core's Object reaches the script side.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <string>

#include "app/SceneScripts.h"
#include "app/ScriptHost.h"
#include "core/Debug.h"
#include "core/Object.h"
#include "core/ScriptSeam.h"
#include "script_api/Script.h"

namespace Corvantis {

using namespace InterpreterHost;

namespace {

// Whether the class of the script value at index has the value collector. Only those values
// may be handed to the collector: for any other class the runtime's fallback would free() a
// live engine object.
bool HasCollector(int index) {
    if (!lua_getmetatable(S(), index)) return false;
    lua_pushstring(S(), ".collector");
    lua_rawget(S(), -2);
    bool collected = lua_isfunction(S(), -1);
    lua_pop(S(), 2);
    return collected;
}

void SeamPushObject(Object* object, bool takeownership) {
    Interpreter::GetStackSize();  // creates the state on first use
    if (!object) {
        lua_pushnil(S());
        return;
    }
    std::string type = object->GetClassName();
    luaL_getmetatable(S(), type.c_str());
    bool known = lua_istable(S(), -1);
    if (known && !takeownership && Script::PushExisting(S(), object, -1)) {
        lua_remove(S(), -2);
        return;
    }
    lua_pop(S(), 1);
    Script::PushUserType(S(), object, known ? type.c_str() : "Object");
    if (takeownership && HasCollector(lua_gettop(S()))) {
        // Allocated on its own and now the scripts': freeable, also once they take it back
        // from the collector.
        Script::NoteHeapValue(object);
        tolua_register_gc(S(), lua_gettop(S()));
    }
}

void SeamUnbind(Object* object) { Script::Unbind(object); }

// The engine's own table, read and written raw: this runs in an object's destructor too,
// where no script (a metamethod of the globals or of the table) may run.
void SeamSetObjectTableEntry(Object* object, bool on) {
    int saved = Interpreter::GetStackSize();
    lua_pushliteral(S(), "objecttable");
    lua_rawget(S(), LUA_GLOBALSINDEX);
    if (!lua_istable(S(), -1)) {
        Interpreter::SetStackSize(saved);
        Debug::Error("Object table not found.");
    }
    SeamPushObject(object, false);
    if (on)
        SeamPushObject(object, false);
    else
        lua_pushnil(S());
    lua_rawset(S(), -3);
    Interpreter::SetStackSize(saved);
}

void SeamCollectGarbage() { Interpreter::CollectGarbage(); }

int SeamMemoryUsage() { return L ? static_cast<int>(HeapBytes()) : 0; }

}  // namespace

void InstallScriptHost() {
    // Engine code (an object's destructor among it) works on the state through these.
    ScriptSeam::PushObject = Interpreter::Held<SeamPushObject>::Call;
    ScriptSeam::UnbindObject = Interpreter::Held<SeamUnbind>::Call;
    ScriptSeam::SetObjectTableEntry = Interpreter::Held<SeamSetObjectTableEntry>::Call;
    ScriptSeam::CollectGarbage = SeamCollectGarbage;
    ScriptSeam::MemoryUsage = SeamMemoryUsage;
    InstallSceneScripts();
}

}  // namespace Corvantis

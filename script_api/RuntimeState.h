#pragma once
// What the script runtime remembers about one Lua state: the keys and class tables it looks
// up, the answers of its type checks, the forms of the value classes' class calls, the objects
// the state's scripts hold. One object per state, kept in the state's registry and destroyed
// when the state closes; its coroutines share it. Only script_api/ and the script host use this.
//
// The object sits in a box in the state's registry whose finalizer deletes it only while the
// state closes: a script can reach the finalizer (debug.getmetatable) and call it, which does
// nothing, and a box the collector takes while the state lives (a script dropped it from the
// registry) hands the object to a new box. FindRuntime answers the state met last with one
// comparison, and Script::SetState names the interpreter's. Type checks (tolua_isusertype,
// tolua_isusertable) remember their answers per metatable here.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tolua++.h"

namespace Corvantis {

class Object;

namespace Script {

struct QuickFields;
struct DeclaredFamily;

// Registry references of the string keys Unbind looks its tables up by: pushing them back
// costs an array read, where lua_pushstring would hash the text and search the string table
// on every object that dies.
struct KeyRefs {
    int object = LUA_NOREF;  // "Object"
    int ubox = LUA_NOREF;    // "tolua_ubox"
    int gc = LUA_NOREF;      // "tolua_gc"
};

// A class table the bindings' static calls were checked against, by type name (the generated
// code's literal: one pointer per name and unit). A slot holds a table only while it is the
// one tolua registered under that name.
struct ClassTableSlot {
    const char* type = nullptr;
    const void* table = nullptr;
};

// A registry reference of a metatable, by the address of the type name the bindings pass.
struct TypeSlot {
    const char* type = nullptr;
    int metatable = LUA_NOREF;
};

// An answer of tolua_isusertype, by (metatable, type name address). Only metatables
// registered under a type name are remembered: they live as long as the state.
struct TypeAnswer {
    const void* metatable = nullptr;
    const char* type = nullptr;
    bool yes = false;
};

// The class an object of one C++ class, pushed as a type name (by its address), is given to
// the scripts as: its own (GetClassName) when the scripts know it and it derives from the type
// name, else that type name itself (an empty own).
struct PushSlot {
    const std::type_info* cls = nullptr;
    const char* type = nullptr;
    std::string own;
};

// The declared forms of an operator or class call in one state, and the form their
// declarations chose for each kind of arguments met so far (a number, or an object's
// metatable registered under a type name, per argument after the first).
struct StateForms {
    static constexpr int Most = 8;
    static constexpr int MostArguments = 16;
    struct Answer {
        int count;
        const void* kinds[MostArguments];
        int form;
    };
    const DeclaredFamily* family;
    bool receiverpasses;  // every receiver check passes (the class's own metatable, a class table)
    Answer answers[Most];
    int answered;
};

// The forms of a class table's ".call" (null when it has none).
struct ClassCall {
    const void* table = nullptr;
    StateForms* forms = nullptr;
};

struct RuntimeState {
    lua_State* main = nullptr;       // the thread the state was made with
    const void* registry = nullptr;  // shared by all its threads
    std::thread::id mainthread;      // the system thread objects with script values die on
    bool closing = false;            // set around lua_close: nothing is detached then

    KeyRefs keys;
    ClassTableSlot classtables[256];
    // References the scripts hold, by object.
    std::unordered_map<Object*, int> scriptrefs;
    // The entities among them whose first reference (Entity::firstreference) the scripts were
    // handed: the reference they were made with, which their parent or World may give back.
    std::unordered_set<Object*> firstreferences;
    // Owners whose user data a script set to a full userdata, with the pointer that gave
    // them; the value itself is in the registry (see Script::SetUserDataValue).
    std::unordered_map<Object*, void*> userdatavalues;
    // Value objects a class's "new" made on the heap, until they are unbound.
    std::unordered_set<const void*> heapvalues;
    // Module names opened by the registration.
    std::vector<std::string> modules;

    std::unordered_map<std::string, int> metatablerefs;
    TypeSlot typeslots[128];
    TypeAnswer answers[1024];
    ClassCall classcalls[64];
    // Emptied when a class is registered after a push: a class registered later changes the
    // answer.
    PushSlot pushslots[256];
    bool pushslotsused = false;
    std::unordered_map<const void*, std::unique_ptr<StateForms>> classforms;
    // The field tables of the value classes' handlers, which point back here.
    std::vector<QuickFields*> quickfields;
    // Whether a script has given any script value a peer table (tolua.setpeer); until then no
    // value has one and the handlers need not look.
    bool peersused = false;

    ClassTableSlot& ClassTableSlotOf(const char* type) {
        auto bits = reinterpret_cast<std::uintptr_t>(type);
        return classtables[(bits ^ (bits >> 8)) & 255];
    }
    TypeSlot& TypeSlotOf(const char* type) {
        auto bits = reinterpret_cast<std::uintptr_t>(type);
        return typeslots[(bits ^ (bits >> 7)) & 127];
    }
    TypeAnswer& AnswerOf(const void* metatable, const char* type) {
        auto bits = reinterpret_cast<std::uintptr_t>(metatable) ^ (reinterpret_cast<std::uintptr_t>(type) * 31);
        return answers[(bits ^ (bits >> 10)) & 1023];
    }
    PushSlot& PushSlotOf(const std::type_info* cls, const char* type) {
        auto bits = reinterpret_cast<std::uintptr_t>(cls) ^ (reinterpret_cast<std::uintptr_t>(type) * 31);
        return pushslots[(bits ^ (bits >> 9)) & 255];
    }
    ClassCall& ClassCallOf(const void* table) {
        auto bits = reinterpret_cast<std::uintptr_t>(table);
        return classcalls[(bits ^ (bits >> 6)) & 63];
    }
};

// The state object of L's state, made on first use (L needs two free stack slots).
RuntimeState& RuntimeOf(lua_State* L);
// The same, or null when the state has none (it registered no script API). The state whose
// object was found last answers with one comparison.
extern RuntimeState* lastruntime;
RuntimeState* LookUpRuntime(lua_State* L);
inline RuntimeState* FindRuntime(lua_State* L) {
    RuntimeState* last = lastruntime;
    return last && last->main == L ? last : LookUpRuntime(L);
}
// The state object of the interpreter's state (Script::SetState), or null.
RuntimeState* BoundRuntime();
// Called when a state object is destroyed: the value classes' handlers stop reading it.
void ForgetRuntime(RuntimeState* runtime);
// Drops the value storage made by NewValueStorage whose push has not happened.
void ForgetPendingValue();
// Calls f with every state object alive.
void ForEachRuntime(void (*f)(RuntimeState&, const void*), const void* argument);

}  // namespace Script
}  // namespace Corvantis

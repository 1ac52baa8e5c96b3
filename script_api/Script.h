#pragma once
// The script side of engine objects and the registration of the script API.
//
// Engine objects reach scripts as tolua++ user values. Every push goes through
// Script::PushUserType, which marks the object as having a script value; when such an
// object is destroyed, Script::Unbind detaches its script value, so that a later use fails
// with the "invalid 'self'" error and a new object at the same address gets a fresh value.
//
// The members named in HandsReference are the creators, loaders, copies, instances, factories
// and opened streams. HardenRuntime guards the event handlers of every class table and the
// variable accessors against direct script calls, and replaces the tolua table's ownership,
// cast, inherit and peer functions by forms that refuse engine objects and foreign casts. The
// state remembers the class a push gives by C++ class and declared name
// (RuntimeState::pushslots), so a push looks no name up after the first of its kind. Object*
// parameters (System:Print, Object:GetAddress, a callback's extra value) take a value whose
// object is gone as null; every other class's argument is a script error (ToObjectArgument,
// BindingSupport.h).
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

struct lua_State;
struct tolua_Error;

namespace Corvantis {

class Object;

// Registers every script class, its functions, variables and constants, then the globals
// dofile and require, into the global table. Leaves the stack as it found it. Returns 1.
int RegisterScriptAPI(lua_State* L);
// The script type names, in their fixed order.
void RegisterScriptTypes(lua_State* L);
// Collector of the value classes: deletes the object held by argument 1.
int CollectScriptObject(lua_State* L);

namespace Script {

// The state whose values Unbind detaches; set by the interpreter when it creates a state,
// null when there is none. While closing is set (around lua_close) Unbind does nothing.
// What the runtime remembers of a state lives in an object kept in that state's registry
// (script_api/RuntimeState.h), made by SetState or the first registration in the state.
void SetState(lua_State* L);
lua_State* GetState();
void SetClosing(bool closing);

// tolua_isusertable (the self check of static calls) with the same answers and the same
// error record, that knows a class table it has accepted before in the current state by one
// pointer comparison.
int IsUserTable(lua_State* L, int lo, const char* type, int def, tolua_Error* err);

// tolua_pushusertype, then marks the object (value must be an Object at offset 0 of the
// pushed type, or null, which pushes nil). An object whose own class (GetClassName) is one the
// scripts know and derives from type is pushed as that class: whatever hands it out through a
// base (Asset:Copy, Entity:GetChild, Buffer:GetCurrent, Event.source, Interpreter:ToObject)
// gives the script its own class.
void PushUserType(lua_State* L, void* value, const char* type);
// Pushes the script value the object already has in the main state, as it is (whatever
// metatable it has now); false, with nothing pushed, when it has none there.
bool PushBound(lua_State* L, Object* object);
// Pushes the script value the object already has in the main state, when its class's
// metatable is the one at index (what tolua would push for that class, without its lookups
// by name); false, with nothing pushed, otherwise.
bool PushExisting(lua_State* L, Object* object, int metatable);
// Detaches the script value of the object, if the current state has one.
void Unbind(Object* object);

// The one conversion of a script number to an integer parameter, for generated and
// hand-written bindings alike: truncated toward zero, NaN gives 0, values beyond the
// parameter type's range clamp to it.
template <class T>
T ToInteger(double value) {
    static_assert(std::is_integral_v<T>);
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (value >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// References that scripts hold. Results of the members that hand the caller a new reference
// (HandsReference) and every AddRef from a script add one; a script's Release takes one
// back and is refused when the scripts hold none, so no script can free a reference the
// engine holds. Value objects (the collected classes) are the scripts' own and not counted.
bool HandsReference(const char* member);
void AddScriptReference(Object* object);
bool TakeScriptReference(Object* object);
int CountScriptReferences(Object* object);
// Whether a script's Release of the object, once its reference is taken back, releases one.
// Scripts give back an entity's first reference (the one a creator handed them) with their
// last Release of it; when its parent or its World gave that reference back first, the
// scripts' last Release gives back nothing: the reference left is another holder's.
bool ReleasesReference(Object* object);
// A script's Release of an entity it holds no reference of its own to (one a map or a prefab
// placement made, or one it was handed and gave back): while the entity is in a world and
// the reference it was made with is still counted, the script gives that one back in place of
// its parent and World (true; the caller then releases it). False otherwise: the Release is
// refused.
bool GivesBackFirstReference(Object* object);
// Whether the script value at index is of a value class (its class has the collector).
bool IsValueObject(lua_State* L, int index);
// Whether the value at index has the metatable held in the running C closure's upvalue.
bool HasUpvalueMetatable(lua_State* L, int index, int upvalue);
// Calls the function held in the running C closure's upvalue with every argument; returns all
// its results.
int CallUpvalue(lua_State* L, int upvalue);

// Pushes an array of every table registered under a type name (the classes, their const
// forms and the runtime's common class); returns how many it holds.
int PushTypeTables(lua_State* L);

// Called once the classes are registered: guards the event handlers kept in every class
// table against direct calls from scripts, and replaces the tolua table's ownership, cast,
// inherit and peer functions by forms that refuse what would corrupt engine objects.
void HardenRuntime(lua_State* L);

// Views: script values that point into another object (entity.position, aabb.min, ...).
// A view getter calls MarkView on the value it pushed (index into the stack); Release and
// AddRef refuse values for which IsView answers true.
void MarkView(lua_State* L, int index);
bool IsView(lua_State* L, int index);

// An object's user data set by a script (Object:SetUserData, Object:GetUserData). The
// object keeps an untyped pointer; a userdata given to it (an engine object, a value or
// any other full userdata) is also kept in the registry beside its owner, so that
// GetUserData gives back the very value that was set, while the owner holds it. nil and
// light userdata are given back as they are; an owner set as its own user data gives back
// its own value (self, the stack index of the owner's value). A script value whose object was deleted is
// refused ("invalid 'data' in function 'SetUserData'"). Unbind forgets the owner's value; a
// value the collector owns keeps it in its own script value (self), so it goes with it.
void SetUserDataValue(lua_State* L, Object* owner, int self, int index);
void PushUserDataValue(lua_State* L, Object* owner, int self);

// Collected values kept in their own userdata. A binding makes one with
// `new (ValuePlacement{L, true}) T(...)`: the storage is the block of a new userdata, pushed
// at once; the push of the object that follows (PushUserType) types it and records it, and
// tolua_register_gc (RegisterCollected) leaves it to the value's own __gc, which destroys it
// in place. ValuePlacement{L, false} allocates on the heap, for values no script frees.
struct ValuePlacement {
    lua_State* L;
    bool collected;
};
void* NewValueStorage(lua_State* L, std::size_t size);
// Finishes the value pending from NewValueStorage when value is its object; false otherwise.
bool FinishValue(lua_State* L, void* value, const char* type);
// Whether the script value at index is a collected value kept in its userdata.
bool IsValueInScript(lua_State* L, int index);
// Releases (kept) or gives back (not kept) the collector's ownership of such a value: a kept
// value is held by the registry until it is released or given back. True when that changed.
bool SetValueKept(lua_State* L, int index, bool kept);
// Destroys the object of such a value in place; the script value then holds null.
void DestroyValueInScript(lua_State* L, int index);
// Destroys a value object built in a script value in place (the value then holds null).
void DestroyInPlace(Object* object);
// tolua_register_gc for the bindings: values kept in their userdata need no entry.
int RegisterCollected(lua_State* L, int lo);
// Pushes a collected copy of a value object, typed `type`.
template <class T>
void PushValue(lua_State* L, const T& value, const char* type);
// Whether the registered table at index is a value class's (it has the collector).
bool IsValueClassTable(lua_State* L, int table);
// tolua_isusertype with the same answers and error record, remembering the answer for a
// registered metatable and type name.
int IsUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
// Called after HardenRuntime: installs the quick event handlers of the value classes and of
// the class tables' calls.
void InstallQuickPaths(lua_State* L);
// Value objects a class's "new" made on the heap: noted when made, forgotten when unbound.
void NoteHeapValue(const void* object);
void ForgetHeapValue(const void* object);
// Whether the object is in the collector's table (tolua_gc): the collector deletes it.
bool IsHandedToCollector(lua_State* L, const void* object);
// Whether a script may free the value object (its last Release, or the collector once a
// script handed it over): only objects allocated on their own, by a class's "new" or for the
// collector. Objects inside others (members, or values built in a script value reached
// through an engine pointer) are never freed alone.
bool IsFreeable(lua_State* L, Object* object);
// Called when a script of L's state gives a script value a peer table.
void NotePeerSet(lua_State* L);

// The registration log, filled by the shims of the generated code while recording is on.
struct Registration {
    enum Kind { Type, Class, Function, Variable, Constant };
    Kind kind;
    std::string module;                     // the class being registered ("" for the global table)
    std::string name;                       // type, class, function or variable name
    std::string base;                       // Class: the base class name ("" for none)
    bool collected;                         // Class: registered with the collector
    int (*function)(lua_State*) = nullptr;  // Function: the binding registered
};
void SetRecording(bool on);
const std::vector<Registration>& GetRecording();
void ClearRecording();

// Shims of the registration calls used by the generated code.
void RecordClass(lua_State* L, const char* lname, const char* name, const char* base, int (*collector)(lua_State*));
void RecordFunction(lua_State* L, const char* name, int (*function)(lua_State*));
void RecordVariable(lua_State* L, const char* name, int (*get)(lua_State*), int (*set)(lua_State*));
void RecordBeginModule(lua_State* L, const char* name);
void RecordEndModule(lua_State* L);

}  // namespace Script
}  // namespace Corvantis

void* operator new(std::size_t size, const Corvantis::Script::ValuePlacement& where);
void operator delete(void* pointer, const Corvantis::Script::ValuePlacement& where) noexcept;

template <class T>
void Corvantis::Script::PushValue(lua_State* L, const T& value, const char* type) {
    PushUserType(L, new (ValuePlacement{L, true}) T(value), type);
}

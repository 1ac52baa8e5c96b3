// Value objects kept inside their script values, and the quick paths of the value classes.
//
// A collected value (a binding's result, `Vec3(...)`, `Vec3:new_local(...)`) is built in the
// block of its own userdata: the block starts with the object pointer tolua reads, which
// points at the object right behind it. Nothing is allocated beside the userdata and nothing
// is recorded in the collector table or in tolua's identity table; the value's __gc runs the
// destructor in place and nulls the pointer, and the script runtime frees the block.
// tolua.cast answers such a value with itself. A pointer to it pushed again from C++ gets a
// plain script value of its own, which the object's destructor detaches (unbind hook).
//
// The value classes also get event handlers that serve the common cases without tolua's
// metatable walks: field reads and writes of numbers, method lookups, operators called with
// an instance of the class on the left, and calls of class tables. Everything else goes to
// the handler they replace.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tolua++.h"

#include "core/AABB.h"
#include "core/Debug.h"
#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "core/dVec3.h"
#include "script_api/RuntimeState.h"
#include "script_api/Script.h"

// The open functions of the check-free units (global namespace, one per package).
#define CORVANTIS_CHECKFREE_PACKAGE(name) int tolua_##name##_open_checkfree(lua_State* L);
#include "CheckFreeList.inc"
#undef CORVANTIS_CHECKFREE_PACKAGE

namespace Corvantis {
namespace Script {

unsigned long firstchecks = 0;

// The value classes' handlers call these on every use, so they live beside them.
bool HasUpvalueMetatable(lua_State* L, int index, int upvalue) {
    if (!lua_getmetatable(L, index)) return false;
    bool same = lua_rawequal(L, -1, lua_upvalueindex(upvalue)) != 0;
    lua_pop(L, 1);
    return same;
}

int CallUpvalue(lua_State* L, int upvalue) {
    int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(upvalue));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

namespace {
int (*const checkfreeopens[])(lua_State*) = {
#define CORVANTIS_CHECKFREE_PACKAGE(name) tolua_##name##_open_checkfree,
#include "CheckFreeList.inc"
#undef CORVANTIS_CHECKFREE_PACKAGE
};
}  // namespace

namespace {

// The block of a value kept in its userdata: the object pointer, then the object.
constexpr std::size_t HeaderSize = 8;
static_assert(sizeof(void*) <= HeaderSize);

// The storage made by NewValueStorage whose push has not happened yet.
lua_State* pendingstate = nullptr;
void* pendingvalue = nullptr;

// Pushes the metatable of type (nil for an unknown type).
void PushTypeMetatable(lua_State* L, const char* type) {
    RuntimeState* runtime = FindRuntime(L);
    if (!runtime) {
        luaL_getmetatable(L, type);
        return;
    }
    TypeSlot& slot = runtime->TypeSlotOf(type);
    if (slot.type != type) {
        auto found = runtime->metatablerefs.find(type);
        if (found == runtime->metatablerefs.end()) {
            luaL_getmetatable(L, type);
            if (!lua_istable(L, -1)) return;
            found = runtime->metatablerefs.emplace(type, luaL_ref(L, LUA_REGISTRYINDEX)).first;
        }
        slot = {type, found->second};
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot.metatable);
}

// Whether the userdata at index is a block made by NewValueStorage (live or destroyed).
bool IsValueBlock(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TUSERDATA && lua_objlen(L, index) > HeaderSize;
}

// ---- quick event handlers ----

enum FieldKind { FloatField = 0, DoubleField = 1 };

struct FieldRow {
    const char* type;
    const char* name;
    std::size_t offset;
    FieldKind kind;
};

template <class C, class T>
std::size_t OffsetOf(T C::*member) {
    alignas(C) static unsigned char probe[sizeof(C)];
    const C* object = reinterpret_cast<const C*>(probe);
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&(object->*member)) - probe);
}

// The number variables of the value classes, as their getters and setters read and write
// them (aliases included).
std::vector<FieldRow> FieldRows() {
    std::vector<FieldRow> rows;
    const struct {
        const char* type;
        const char* name;
        const char* alias;
        std::size_t offset;
        FieldKind kind;
    } table[] = {
        {"Vec2", "x", "r", OffsetOf(&Vec2::x), FloatField},
        {"Vec2", "y", "g", OffsetOf(&Vec2::y), FloatField},
        {"Vec3", "x", "r", OffsetOf(&Vec3::x), FloatField},
        {"Vec3", "y", "g", OffsetOf(&Vec3::y), FloatField},
        {"Vec3", "z", "b", OffsetOf(&Vec3::z), FloatField},
        {"Vec4", "x", "r", OffsetOf(&Vec4::x), FloatField},
        {"Vec4", "y", "g", OffsetOf(&Vec4::y), FloatField},
        {"Vec4", "z", "b", OffsetOf(&Vec4::z), FloatField},
        {"Vec4", "w", "a", OffsetOf(&Vec4::w), FloatField},
        {"dVec3", "x", "r", OffsetOf(&dVec3::x), DoubleField},
        {"dVec3", "y", "g", OffsetOf(&dVec3::y), DoubleField},
        {"dVec3", "z", "b", OffsetOf(&dVec3::z), DoubleField},
        {"AABB", "radius", nullptr, OffsetOf(&AABB::radius), FloatField},
    };
    for (const auto& row : table) {
        rows.push_back({row.type, row.name, row.offset, row.kind});
        if (row.alias) rows.push_back({row.type, row.alias, row.offset, row.kind});
    }
    return rows;
}

// The forms of every operator binding of the classes, by "Class|.name", in registration order,
// and the check-free forms of the value classes' packages, reported by their open functions.
std::unordered_map<std::string, std::vector<lua_CFunction>> operatorforms;
std::unordered_map<std::string, std::vector<lua_CFunction>> checkfreeforms;
std::vector<std::string> capturemodules;

void NoteForm(std::unordered_map<std::string, std::vector<lua_CFunction>>& table, const std::string& module,
              const char* name, lua_CFunction function) {
    std::vector<lua_CFunction>& forms = table[module + "|" + name];
    for (lua_CFunction known : forms)
        if (known == function) return;
    forms.push_back(function);
}

// Calls a binding from this handler's own frame, keeping its first result only, as a call
// with one result would.
int CallForOneResult(lua_State* L, lua_CFunction binding) {
    int results = binding(L);
    if (results == 1) return 1;
    if (results <= 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, lua_gettop(L) - results + 1);
    return 1;
}

unsigned long learnings = 0;

// The activation record of the function running on L (the C function whose frame the
// bindings called directly from it share).
int FrameOf(lua_State* L) {
    lua_Debug record;
    return lua_getstack(L, 0, &record) ? record.i_ci : -1;
}

// The object of the instance at index 1 (null when it was destroyed).
void* Self(lua_State* L) { return *static_cast<void**>(lua_touserdata(L, 1)); }

// __gc of a value class. Upvalues: the class's metatable, the handler it replaces.
int CollectValueEvent(lua_State* L) {
    if (lua_gettop(L) == 1 && IsValueBlock(L, 1) && HasUpvalueMetatable(L, 1, 1)) {
        void** header = static_cast<void**>(lua_touserdata(L, 1));
        if (Object* object = static_cast<Object*>(*header)) DestroyInPlace(object);
        return 0;
    }
    return CallUpvalue(L, 3);
}

}  // namespace

// The number fields of a value class, kept in a userdata (upvalue 2 of its __index and
// __newindex) whose environment table holds the names, so the interned strings compared by
// address below stay alive. It also holds the class's metatable (upvalue 1) by address and
// the state object, which the state object nulls when it goes.
struct QuickFields {
    static constexpr int Most = 8;
    const char* names[Most];
    std::uint32_t codes[Most];  // offset * 2 + kind
    int count;
    const void* metatable;
    RuntimeState* runtime;
};

namespace {

// The fields of the running handler.
const QuickFields* FieldsOf(lua_State* L) {
    return static_cast<const QuickFields*>(lua_touserdata(L, lua_upvalueindex(2)));
}

// The code of the field named by the string at index 2, or -1.
long FieldCode(lua_State* L, const QuickFields* fields) {
    const char* key = lua_tolstring(L, 2, nullptr);
    for (int i = 0; i < fields->count; ++i)
        if (fields->names[i] == key) return fields->codes[i];
    return -1;
}

// Whether the userdata at index 1 has the class's metatable; when it has, the metatable is
// left at the top.
bool PushedClassMetatable(lua_State* L, const QuickFields* fields) {
    if (!lua_getmetatable(L, 1)) return false;
    if (lua_topointer(L, -1) == fields->metatable) return true;
    lua_settop(L, -2);
    return false;
}

// Whether the userdata at index 1 has no peer table (its environment is the registry).
bool HasNoPeer(lua_State* L, const QuickFields* fields) {
    if (fields->runtime && !fields->runtime->peersused) return true;
    lua_getfenv(L, 1);
    bool none = lua_rawequal(L, -1, LUA_REGISTRYINDEX) != 0;
    lua_pop(L, 1);
    return none;
}

// __index of a value class. Upvalues: the class's metatable, its QuickFields, the handler it
// replaces.
int IndexEvent(lua_State* L) {
    // Only instances of the class (the runtime calls it for nothing else), string keys and
    // no peer table; everything else takes the replaced handler's path. The arguments stay
    // as they came for that path: what this one pushes is popped first.
    const QuickFields* fields = FieldsOf(L);
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TSTRING && PushedClassMetatable(L, fields)) {
        if (HasNoPeer(L, fields)) {
            long code = FieldCode(L, fields);
            if (code < 0) {
                // Members of the class itself (its methods), from the metatable at the top.
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
                if (!lua_isnil(L, -1)) return 1;
                lua_settop(L, -2);
            } else if (auto* self = static_cast<unsigned char*>(Self(L))) {
                const unsigned char* field = self + (code >> 1);
                double value;
                if ((code & 1) == DoubleField) {
                    std::memcpy(&value, field, sizeof(double));
                } else {
                    float f;
                    std::memcpy(&f, field, sizeof(float));
                    value = f;
                }
                lua_pushnumber(L, value);
                return 1;
            }
        }
        lua_settop(L, -2);
    }
    return CallUpvalue(L, 3);
}

// __newindex of a value class: number fields set to numbers. Upvalues as IndexEvent's.
int NewIndexEvent(lua_State* L) {
    const QuickFields* fields = FieldsOf(L);
    if (lua_type(L, 3) == LUA_TNUMBER && lua_type(L, 2) == LUA_TSTRING && lua_type(L, 1) == LUA_TUSERDATA &&
        PushedClassMetatable(L, fields)) {
        lua_settop(L, -2);
        long code = FieldCode(L, fields);
        auto* self = static_cast<unsigned char*>(Self(L));
        if (code >= 0 && self) {
            unsigned char* target = self + (code >> 1);
            double value = lua_tonumber(L, 3);
            if ((code & 1) == DoubleField) {
                std::memcpy(target, &value, sizeof(double));
            } else {
                auto f = static_cast<float>(value);
                std::memcpy(target, &f, sizeof(float));
            }
            return 0;
        }
    }
    if (!fields->runtime || fields->runtime->peersused || lua_type(L, 1) != LUA_TUSERDATA) return CallUpvalue(L, 3);
    // The replaced handler stores a key that names no variable in the value's peer table,
    // making one when it has none: from then on field reads must look there first.
    lua_pushvalue(L, 1);
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_insert(L, 2);
    lua_call(L, lua_gettop(L) - 2, 0);
    lua_getfenv(L, 1);
    if (!lua_rawequal(L, -1, LUA_REGISTRYINDEX)) NotePeerSet(L);
    return 0;
}

const char NumberArgument = 0;

// What decides whether a form takes the argument at index, as a key: its metatable for a live
// script object, NumberArgument for a number; null for arguments whose answer may depend on
// more (strings, nil, booleans, tables, destroyed objects).
const void* ArgumentKey(lua_State* L, int index) {
    int type = lua_type(L, index);
    if (type == LUA_TNUMBER) return &NumberArgument;
    if (type != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*) ||
        !*static_cast<void**>(lua_touserdata(L, index)))
        return nullptr;
    if (!lua_getmetatable(L, index)) return nullptr;
    const void* metatable = lua_topointer(L, -1);
    lua_settop(L, -2);
    return metatable;
}

// The signature of the arguments after the first; false when one has no key.
bool SignatureOf(lua_State* L, Forms::Signature& signature) {
    signature.count = lua_gettop(L) - 1;
    if (signature.count > Forms::MostArguments) return false;
    for (int i = 0; i < signature.count; ++i)
        if (!(signature.kinds[i] = ArgumentKey(L, i + 2))) return false;
    return true;
}

// Whether every object key of the signature is a metatable registered under a type name
// (those live as long as the state). The arguments are still at 2 and up.
bool HasTypeKeys(lua_State* L, const Forms::Signature& signature) {
    for (int i = 0; i < signature.count; ++i) {
        if (signature.kinds[i] == &NumberArgument) continue;
        if (!lua_getmetatable(L, i + 2)) return false;
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool registered = lua_type(L, -1) == LUA_TSTRING;
        lua_settop(L, -2);
        if (!registered) return false;
    }
    return true;
}

// Calls the binding through its forms for one result. Arguments of a kind seen before go
// straight to the form that took them, skipping the checks of the forms registered after it,
// which refused them. Every form starts with the check of argument 1 (self or class table),
// so the number of those checks made in this call's own frame tells which form took the
// arguments. Checks made meanwhile in other frames (bindings called by a finalizer that an
// allocation ran) are not counted; a call made while another is learning learns nothing.
int CallForms(lua_State* L, Forms* forms) {
    Forms::Signature signature;
    RuntimeState* runtime = FindRuntime(L);
    bool known = runtime && runtime->main == L && SignatureOf(L, signature);
    if (known) {
        for (int i = 0; i < forms->answered; ++i) {
            if (!(forms->answers[i].arguments == signature)) continue;
            int form = forms->answers[i].form;
            // The form's checks would pass: its check-free twin runs the same body, when the
            // instance on the left is alive (a class table needs nothing).
            lua_CFunction checkfree = forms->checkfree[form];
            if (checkfree && (lua_type(L, 1) == LUA_TTABLE || Self(L))) return CallForOneResult(L, checkfree);
            return CallForOneResult(L, forms->forms[form]);
        }
    }
    if (!known || runtime->learning.id || forms->answered == Forms::Most)
        return CallForOneResult(L, forms->forms[forms->count - 1]);
    unsigned long id = ++learnings;
    runtime->learning = {id, L, FrameOf(L), 0};
    int results = CallForOneResult(L, forms->forms[forms->count - 1]);
    // An error raised meanwhile anywhere in the state (also in another frame) ends the
    // learning. The state stays open while its call runs.
    bool counted = runtime->learning.id == id;
    unsigned long tried = runtime->learning.checks;
    runtime->learning = Learning();
    if (counted && tried >= 1 && tried <= static_cast<unsigned long>(forms->count) && HasTypeKeys(L, signature))
        forms->answers[forms->answered++] = {signature, forms->count - static_cast<int>(tried)};
    return results;
}

// Fills forms with the recorded forms of "type|name" when the table's binding is the last of
// them; otherwise with the binding alone. False when the binding is not a plain C function.
bool FillForms(Forms* forms, const std::string& type, const char* name, lua_CFunction head) {
    forms->count = 0;
    forms->answered = 0;
    for (lua_CFunction& form : forms->checkfree) form = nullptr;
    if (!head) return false;
    std::string key = type + "|" + name;
    auto found = operatorforms.find(key);
    if (found != operatorforms.end() && !found->second.empty() && found->second.back() == head &&
        found->second.size() <= static_cast<std::size_t>(Forms::Most)) {
        for (lua_CFunction form : found->second) forms->forms[forms->count++] = form;
        // The check-free forms pair with the checked ones by registration order.
        auto twins = checkfreeforms.find(key);
        if (twins != checkfreeforms.end() && twins->second.size() == found->second.size())
            for (int i = 0; i < forms->count; ++i) forms->checkfree[i] = twins->second[i];
    } else {
        forms->forms[forms->count++] = head;
    }
    return true;
}

// The C function at index when it has no upvalues (a binding as registered), else null.
lua_CFunction PlainCFunction(lua_State* L, int index) {
    lua_CFunction function = lua_tocfunction(L, index);
    if (function && lua_getupvalue(L, index, 1)) {
        lua_settop(L, -2);
        return nullptr;
    }
    return function;
}

// The C function without upvalues that table[key] holds (table and key at the given
// indices), else null.
lua_CFunction PlainEntry(lua_State* L, int table, int key) {
    lua_pushvalue(L, key);
    lua_rawget(L, table);
    lua_CFunction function = PlainCFunction(L, -1);
    lua_settop(L, -2);
    return function;
}

// An operator of a value class (__add, __sub, __mul, __div, __eq). Upvalues: the class's
// metatable, its Forms, the handler it replaces. With an instance of the class on the left,
// the forms are called as the replaced handler would call the binding, with the two operands.
int OperatorEvent(lua_State* L) {
    if (lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TUSERDATA && HasUpvalueMetatable(L, 1, 1))
        return CallForms(L, static_cast<Forms*>(lua_touserdata(L, lua_upvalueindex(2))));
    return CallUpvalue(L, 3);
}

// The forms of the ".call" of the class table at index 1 (null when it has none to call, or
// is not registered under a type name). Called by CallEvent, whose upvalue 2 is ".call".
Forms* ClassCallForms(lua_State* L, RuntimeState& runtime) {
    const void* table = lua_topointer(L, 1);
    ClassCall& slot = runtime.ClassCallOf(table);
    if (slot.table == table) return slot.forms;
    auto found = runtime.classforms.find(table);
    if (found == runtime.classforms.end()) {
        lua_CFunction head = PlainEntry(L, 1, lua_upvalueindex(2));
        lua_pushvalue(L, 1);
        lua_rawget(L, LUA_REGISTRYINDEX);
        const char* name = lua_tostring(L, -1);
        std::string type = name ? name : "";
        lua_settop(L, -2);
        // Only the tables registered under a type name are remembered: they live with the state.
        if (!head || type.empty()) return nullptr;
        found = runtime.classforms.emplace(table, std::make_unique<Forms>()).first;
        FillForms(found->second.get(), type, ".call", head);
    }
    slot = {table, found->second.get()};
    return slot.forms;
}

// __call of a class table's metatable: `Vec3(1, 2, 3)`. Upvalues: the metatable, the string
// ".call", the handler it replaces. A class table whose ".call" is a C function without
// upvalues gets it called with the class table and the arguments, as the replaced handler does.
int CallEvent(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TTABLE && HasUpvalueMetatable(L, 1, 1)) {
        RuntimeState* runtime = FindRuntime(L);
        if (runtime && runtime->main == L) {
            if (Forms* forms = ClassCallForms(L, *runtime)) return CallForms(L, forms);
        }
        if (lua_CFunction function = PlainEntry(L, 1, lua_upvalueindex(2))) return CallForOneResult(L, function);
    }
    return CallUpvalue(L, 3);
}

// Replaces table[event] (table at index table) by a closure of handler whose upvalues are
// the table, `extra` (pushed by the caller, at the top) and the replaced handler.
void Replace(lua_State* L, int table, const char* event, lua_CFunction handler) {
    lua_pushvalue(L, table);
    lua_insert(L, -2);
    lua_pushstring(L, event);
    lua_rawget(L, table);
    lua_pushcclosure(L, handler, 3);
    lua_pushstring(L, event);
    lua_insert(L, -2);
    lua_rawset(L, table);
}

bool HasEvent(lua_State* L, int table, const char* event) {
    lua_pushstring(L, event);
    lua_rawget(L, table);
    bool has = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return has;
}

void InstallValueClass(lua_State* L, int table, const std::string& type, const std::vector<FieldRow>& rows) {
    std::string plain = type.compare(0, 6, "const ") == 0 ? type.substr(6) : type;
    if (HasEvent(L, table, "__gc")) {
        lua_pushnil(L);
        Replace(L, table, "__gc", CollectValueEvent);
    }
    auto* fields = static_cast<QuickFields*>(lua_newuserdata(L, sizeof(QuickFields)));
    fields->count = 0;
    fields->metatable = lua_topointer(L, table);
    fields->runtime = &RuntimeOf(L);
    fields->runtime->quickfields.push_back(fields);
    lua_newtable(L);
    for (const FieldRow& row : rows) {
        if (plain != row.type || fields->count == QuickFields::Most) continue;
        lua_pushstring(L, row.name);
        fields->names[fields->count] = lua_tostring(L, -1);
        fields->codes[fields->count++] = static_cast<std::uint32_t>(row.offset * 2 + row.kind);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_setfenv(L, -2);
    if (HasEvent(L, table, "__newindex") && type == plain) {
        lua_pushvalue(L, -1);
        Replace(L, table, "__newindex", NewIndexEvent);
    }
    if (HasEvent(L, table, "__index"))
        Replace(L, table, "__index", IndexEvent);
    else
        lua_pop(L, 1);
    const struct {
        const char* event;
        const char* binding;
    } operators[] = {{"__add", ".add"}, {"__sub", ".sub"}, {"__mul", ".mul"}, {"__div", ".div"}, {"__eq", ".eq"}};
    for (const auto& op : operators) {
        if (!HasEvent(L, table, op.event)) continue;
        lua_pushstring(L, op.binding);
        lua_CFunction head = PlainEntry(L, table, -1);
        lua_pop(L, 1);
        if (!head) continue;
        auto* forms = static_cast<Forms*>(lua_newuserdata(L, sizeof(Forms)));
        FillForms(forms, plain, op.binding, head);
        Replace(L, table, op.event, OperatorEvent);
    }
}

}  // namespace

void* NewValueStorage(lua_State* L, std::size_t size) {
    auto* block = static_cast<unsigned char*>(lua_newuserdata(L, HeaderSize + size));
    void* storage = block + HeaderSize;
    Debug::Assert(reinterpret_cast<std::uintptr_t>(storage) % alignof(std::max_align_t) == 0 ||
                      reinterpret_cast<std::uintptr_t>(storage) % 8 == 0,
                  "Script value storage is misaligned.");
    *reinterpret_cast<void**>(block) = storage;
    pendingstate = L;
    pendingvalue = storage;
    return storage;
}

bool FinishValue(lua_State* L, void* value, const char* type) {
    if (!value || value != pendingvalue || L != pendingstate) return false;
    pendingvalue = nullptr;
    pendingstate = nullptr;
    // The block is at the top.
    PushTypeMetatable(L, type);
    if (!lua_istable(L, -1)) {
        // An unknown type: the value stays untyped and is never destroyed by a script.
        lua_pop(L, 1);
        Debug::Error("Script value of unknown type \"" + std::string(type) + "\".");
        return true;
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, LUA_REGISTRYINDEX);  // no peer table
    lua_setfenv(L, -2);
    static_cast<Object*>(value)->SetInScriptValue();
    return true;
}

bool IsValueInScript(lua_State* L, int index) { return IsValueBlock(L, index) && IsValueObject(L, index); }

namespace {

const char* const KeptTableKey = "corvantis_kept";

// Pushes the table of values whose ownership a script released (made on first use).
void PushKeptTable(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, KeptTableKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, KeptTableKey);
}

}  // namespace

bool SetValueKept(lua_State* L, int index, bool kept) {
    if (index < 0) index = lua_gettop(L) + 1 + index;
    PushKeptTable(L);
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    bool was = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (was != kept) {
        lua_pushvalue(L, index);
        if (kept)
            lua_pushboolean(L, 1);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return was != kept;
}

void DestroyValueInScript(lua_State* L, int index) {
    if (index < 0) index = lua_gettop(L) + 1 + index;
    SetValueKept(L, index, false);
    void** header = static_cast<void**>(lua_touserdata(L, index));
    if (Object* object = static_cast<Object*>(*header)) DestroyInPlace(object);
}

void DestroyInPlace(Object* object) {
    // The block's header, right before the object, stops pointing at it first.
    void** header = reinterpret_cast<void**>(reinterpret_cast<unsigned char*>(object) - HeaderSize);
    if (*header == object) *header = nullptr;
    object->~Object();
}

int RegisterCollected(lua_State* L, int lo) {
    // A value kept in its userdata is already its collector's.
    if (IsValueBlock(L, lo)) return 1;
    return tolua_register_gc(L, lo);
}

void NoteOperatorForm(const std::string& module, const char* name, lua_CFunction function) {
    NoteForm(operatorforms, module, name, function);
}

void CaptureClass(lua_State*, const char*, const char*, const char*, lua_CFunction) {}
void CaptureVariable(lua_State*, const char*, lua_CFunction, lua_CFunction) {}
void CaptureBeginModule(lua_State*, const char* name) { capturemodules.push_back(name ? name : ""); }
void CaptureEndModule(lua_State*) {
    if (!capturemodules.empty()) capturemodules.pop_back();
}
void CaptureFunction(lua_State*, const char* name, lua_CFunction function) {
    if (name[0] == '.' && !capturemodules.empty()) NoteForm(checkfreeforms, capturemodules.back(), name, function);
}

void NoteFirstCheck(lua_State* L) { NoteFirstCheck(L, FindRuntime(L)); }

void CountLearntCheck(lua_State* L, RuntimeState& runtime) {
    Learning& learning = runtime.learning;
    if (L == learning.L && FrameOf(L) == learning.frame) ++learning.checks;
}

void RaiseError(lua_State* L, const char* message, tolua_Error* err) {
    if (RuntimeState* runtime = FindRuntime(L)) runtime->learning = Learning();
    tolua_error(L, message, err);
}

int IsUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    RuntimeState* runtime = FindRuntime(L);
    if (lo == 1) NoteFirstCheck(L, runtime);
    // A userdata argument is present, so `def` changes nothing for it.
    if (runtime && lua_type(L, lo) == LUA_TUSERDATA && lua_getmetatable(L, lo)) {
        const void* metatable = lua_topointer(L, -1);
        TypeAnswer& slot = runtime->AnswerOf(metatable, type);
        if (slot.metatable == metatable && slot.type == type) {
            lua_settop(L, -2);
            if (slot.yes) return 1;
            err->index = lo;
            err->array = 0;
            err->type = type;
            return 0;
        }
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool registered = lua_type(L, -1) == LUA_TSTRING;
        lua_settop(L, -2);
        int yes = tolua_isusertype(L, lo, type, def, err);
        if (registered) slot = {metatable, type, yes != 0};
        return yes;
    }
    // Numbers, strings and booleans are never objects (tolua's own answer, without its walk).
    int kind = lua_type(L, lo);
    if (kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TBOOLEAN) {
        err->index = lo;
        err->array = 0;
        err->type = type;
        return 0;
    }
    return tolua_isusertype(L, lo, type, def, err);
}

void InstallQuickPaths(lua_State* L) {
    // The check-free forms are reported once, by their packages' open functions run in a
    // state of their own.
    static bool captured = false;
    if (!captured) {
        captured = true;
        lua_State* scratch = luaL_newstate();
        if (scratch) {
            for (int (*open)(lua_State*) : checkfreeopens) {
                open(scratch);
                lua_settop(scratch, 0);
            }
            lua_close(scratch);
        }
        capturemodules.clear();
    }
    int top = lua_gettop(L);
    std::vector<FieldRow> rows = FieldRows();
    lua_pushstring(L, ".call");
    int call = lua_gettop(L);
    int count = PushTypeTables(L);
    int tables = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, tables, i);
        int table = lua_gettop(L);
        lua_pushvalue(L, table);
        lua_rawget(L, LUA_REGISTRYINDEX);
        std::string type = lua_tostring(L, -1);
        lua_pop(L, 1);
        if (HasEvent(L, table, "__call")) {
            lua_pushvalue(L, call);
            Replace(L, table, "__call", CallEvent);
        }
        if (IsValueClassTable(L, table)) InstallValueClass(L, table, type, rows);
        lua_settop(L, table - 1);
    }
    lua_settop(L, top);
}

void NoteHeapValue(const void* object) {
    if (RuntimeState* runtime = BoundRuntime()) runtime->heapvalues.insert(object);
}

namespace {

void ForgetHeapValueIn(RuntimeState& runtime, const void* object) {
    if (!runtime.heapvalues.empty()) runtime.heapvalues.erase(object);
}

}  // namespace

// An object dies once, whichever state made it.
void ForgetHeapValue(const void* object) { ForEachRuntime(ForgetHeapValueIn, object); }

bool IsHandedToCollector(lua_State* L, const void* object) {
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    bool collected = false;
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, const_cast<void*>(object));
        lua_rawget(L, -2);
        collected = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return collected;
}

bool IsFreeable(lua_State* L, Object* object) {
    RuntimeState* runtime = FindRuntime(L);
    return (runtime && runtime->heapvalues.count(object)) || IsHandedToCollector(L, object);
}

void NotePeerSet(lua_State* L) {
    if (RuntimeState* runtime = FindRuntime(L)) runtime->peersused = true;
}

void ForgetRuntime(RuntimeState* runtime) {
    for (QuickFields* fields : runtime->quickfields) fields->runtime = nullptr;
    ForgetPendingValue();
}

void ForgetPendingValue() {
    pendingvalue = nullptr;
    pendingstate = nullptr;
}

}  // namespace Script
}  // namespace Corvantis

void* operator new(std::size_t size, const Corvantis::Script::ValuePlacement& where) {
    if (!where.collected) {
        void* storage = ::operator new(size);
        // Noted for the state whose binding made it.
        if (Corvantis::Script::RuntimeState* runtime = Corvantis::Script::FindRuntime(where.L))
            runtime->heapvalues.insert(storage);
        return storage;
    }
    return Corvantis::Script::NewValueStorage(where.L, size);
}

void operator delete(void* pointer, const Corvantis::Script::ValuePlacement& where) noexcept {
    // Only reached when a constructor throws: heap storage goes back, a userdata block is
    // left to the script collector (it has no metatable, so nothing runs on it).
    if (!where.collected) ::operator delete(pointer);
}

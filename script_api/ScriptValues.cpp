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
//
// The placement new (Script::ValuePlacement{L, true}) is what the hooks write for every value a
// binding makes (a class's new gets false and stays on the heap), with
// Script::RegisterCollected. Scripts free only value objects allocated on their own (a class's
// new, or handed to the collector by the engine); Release and tolua.takeownership refuse
// objects that live inside others.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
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
#include "core/ObjectCensus.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "core/dVec3.h"
#include "script_api/DeclaredForms.h"
#include "script_api/RuntimeState.h"
#include "script_api/Script.h"

// The declared forms of every package (global namespace, written by the generator).
#define CORVANTIS_SCRIPT_PACKAGE(name) extern const Corvantis::Script::DeclaredFamilies tolua_##name##_forms;
#include "PackageList.inc"
#undef CORVANTIS_SCRIPT_PACKAGE

namespace Corvantis {
namespace Script {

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

const DeclaredFamilies* const packageforms[] = {
#define CORVANTIS_SCRIPT_PACKAGE(name) &tolua_##name##_forms,
#include "PackageList.inc"
#undef CORVANTIS_SCRIPT_PACKAGE
};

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

// An argument as the forms' checks see it: a number, or a live object of the runtime's types
// (its metatable). Anything else (strings, nil, booleans, tables, destroyed objects) leaves
// the choice to the checked forms.
const char NumberArgument = 0;

[[gnu::always_inline]] inline const void* KindOf(lua_State* L, int index) {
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

// The arguments of one call as the forms see them.
struct Call {
    lua_State* L;
    RuntimeState* runtime;
    const void* receiver;  // the metatable of argument 1, when its checks must be made
    int count;             // arguments after the first
    const void* kinds[StateForms::MostArguments];
};

// Whether the object at index, of the given metatable, passes a check against type: the
// answer IsUserType remembered for the pair, else IsUserType's own.
bool IsOfType(const Call& call, int index, const void* metatable, const char* type) {
    if (call.runtime) {
        const TypeAnswer& slot = call.runtime->AnswerOf(metatable, type);
        if (slot.metatable == metatable && slot.type == type) return slot.yes;
    }
    tolua_Error err;
    return IsUserType(call.L, index, type, 0, &err) != 0;
}

enum class Match { Yes, No, Unknown };

// Whether a form's checks pass for the call's arguments, as the generated checks would
// answer.
Match MatchForm(const Call& call, const DeclaredForm& form) {
    if (call.count > form.count) return Match::No;  // tolua_isnoobj fails
    for (int i = 0; i < form.count; ++i) {
        const DeclaredArgument& declared = form.arguments[i];
        if (declared.kind == DeclaredArgument::Other) return Match::Unknown;
        if (i >= call.count) {
            if (!declared.optional && declared.kind != DeclaredArgument::Any) return Match::No;
            continue;
        }
        const void* kind = call.kinds[i];
        switch (declared.kind) {
        case DeclaredArgument::Number:
        case DeclaredArgument::String:  // numbers are strings to the check
            if (kind != &NumberArgument) return Match::No;
            break;
        case DeclaredArgument::Boolean:
            return Match::No;
        case DeclaredArgument::Object:
            if (kind == &NumberArgument || !IsOfType(call, i + 2, kind, declared.type)) return Match::No;
            break;
        default:
            break;
        }
    }
    if (call.receiver && form.self && !IsOfType(call, 1, call.receiver, form.self)) return Match::No;
    return Match::Yes;
}

// The form whose declaration takes the call's arguments, tried as tolua tries them, from the
// last registered back; -1 when the declarations cannot tell or none takes them.
int ChooseForm(const Call& call, const DeclaredFamily& family) {
    for (int f = family.count - 1; f >= 0; --f) {
        Match match = MatchForm(call, family.forms[f]);
        if (match == Match::Unknown) return -1;
        if (match == Match::Yes) return f;
    }
    return -1;
}

// Whether every object kind of the call is a metatable registered under a type name (those
// live as long as the state). The arguments are still at 2 and up.
bool HasTypeKinds(const Call& call) {
    for (int i = 0; i < call.count; ++i) {
        if (call.kinds[i] == &NumberArgument) continue;
        if (!lua_getmetatable(call.L, i + 2)) return false;
        lua_rawget(call.L, LUA_REGISTRYINDEX);
        bool registered = lua_type(call.L, -1) == LUA_TSTRING;
        lua_settop(call.L, -2);
        if (!registered) return false;
    }
    return true;
}

// The form chosen before for arguments of these kinds, else -2.
[[gnu::always_inline]] inline int KnownForm(const StateForms& forms, const Call& call) {
    for (int a = 0; a < forms.answered; ++a) {
        const StateForms::Answer& answer = forms.answers[a];
        if (answer.count != call.count) continue;
        int i = 0;
        while (i < call.count && answer.kinds[i] == call.kinds[i]) ++i;
        if (i == call.count) return answer.form;
    }
    return -2;
}

// The form the declarations choose for arguments of kinds met for the first time, kept for
// the next call with the same kinds; -1 when they cannot tell or none takes the arguments.
[[gnu::noinline]] int ChooseNewForm(StateForms& forms, Call& call) {
    call.runtime = FindRuntime(call.L);
    call.receiver = nullptr;
    if (!forms.receiverpasses) {
        call.receiver = KindOf(call.L, 1);
        if (!call.receiver || call.receiver == &NumberArgument) return -1;
    }
    int form = ChooseForm(call, *forms.family);
    if (form >= 0 && forms.answered < StateForms::Most && HasTypeKinds(call)) {
        StateForms::Answer& answer = forms.answers[forms.answered++];
        answer.count = call.count;
        std::copy(call.kinds, call.kinds + call.count, answer.kinds);
        answer.form = form;
    }
    return form;
}

// Calls a family's binding for one result, for a class call (argument 1 a class table) or an
// operator (argument 1 an instance). The form its declarations choose runs as its unchecked
// twin (when the instance on the left is alive; a class table needs nothing); the choice is
// kept per kind of arguments. Arguments the declarations cannot answer for, and
// calls no form takes (whose error the first form reports), go through the checked forms.
int CallDeclared(lua_State* L, StateForms& forms, bool classcall) {
    const DeclaredFamily& family = *forms.family;
    Call call;
    call.L = L;
    call.count = lua_gettop(L) - 1;
    int form = -1;
    if (call.count <= StateForms::MostArguments) {
        int i = 0;
        while (i < call.count && (call.kinds[i] = KindOf(L, i + 2))) ++i;
        if (i == call.count) {
            form = KnownForm(forms, call);
            if (form == -2) form = ChooseNewForm(forms, call);
        }
    }
    if (form < 0) return CallForOneResult(L, family.forms[family.count - 1].checked);
    const DeclaredForm& chosen = family.forms[form];
    if (chosen.unchecked && (classcall || Self(L))) return CallForOneResult(L, chosen.unchecked);
    return CallForOneResult(L, chosen.checked);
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

// The declared family of type's member name when the class table holds its last form
// (head), else null.
const DeclaredFamily* FamilyWithHead(const std::string& type, const char* name, lua_CFunction head) {
    const DeclaredFamily* family = FindDeclaredFamily(type.c_str(), name);
    return head && family && family->forms[family->count - 1].checked == head ? family : nullptr;
}

// An operator of a value class (__add, __sub, __mul, __div, __eq). Upvalues: the class's
// metatable, its StateForms, the handler it replaces. With an instance of the class on the
// left, the forms are called as the replaced handler would call the binding, with the two
// operands.
int OperatorEvent(lua_State* L) {
    if (lua_gettop(L) == 2 && lua_type(L, 1) == LUA_TUSERDATA && HasUpvalueMetatable(L, 1, 1))
        return CallDeclared(L, *static_cast<StateForms*>(lua_touserdata(L, lua_upvalueindex(2))), false);
    return CallUpvalue(L, 3);
}

// The forms of the ".call" of the class table at index 1 (null when it has none to call, or
// is not registered under a type name). Called by CallEvent, whose upvalue 2 is ".call".
StateForms* ClassCallForms(lua_State* L, RuntimeState& runtime) {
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
        if (type.empty()) return nullptr;
        std::unique_ptr<StateForms> forms;
        if (const DeclaredFamily* family = FamilyWithHead(type, ".call", head))
            forms.reset(new StateForms{family, true, {}, 0});
        found = runtime.classforms.emplace(table, std::move(forms)).first;
    }
    slot = {table, found->second.get()};
    return slot.forms;
}

// __call of a class table's metatable: `Vec3(1, 2, 3)`. Upvalues: the metatable, the string
// ".call", the handler it replaces. A class table whose ".call" is a C function without
// upvalues gets it called with the class table and the arguments, as the replaced handler does.
int CallEvent(lua_State* L) {
    if (lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TTABLE && HasUpvalueMetatable(L, 1, 1)) {
        if (RuntimeState* runtime = FindRuntime(L))
            if (StateForms* forms = ClassCallForms(L, *runtime)) return CallDeclared(L, *forms, true);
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
        const DeclaredFamily* family = FamilyWithHead(plain, op.binding, head);
        if (!family) continue;
        auto* forms = static_cast<StateForms*>(lua_newuserdata(L, sizeof(StateForms)));
        forms->family = family;
        forms->receiverpasses = type == plain;
        forms->answered = 0;
        Replace(L, table, op.event, OperatorEvent);
    }
}

// Whether a form's checks may pass for arguments of the given Lua types (after the first).
// No is exact: the generated checks refuse those arguments. Yes may be wrong about objects (a
// userdata of another class) and about the receiver: the form's own checks decide, and on
// failure go on down the chain as they would have anyway. Unknown for arguments whose answer
// the type alone cannot give (strings for numbers, nil, tables, ...).
Match MayTake(const DeclaredForm& form, int count, const int* types) {
    if (count > form.count) return Match::No;  // tolua_isnoobj fails
    for (int i = 0; i < form.count; ++i) {
        const DeclaredArgument& declared = form.arguments[i];
        if (declared.kind == DeclaredArgument::Other) return Match::Unknown;
        if (declared.kind == DeclaredArgument::Any) continue;
        if (i >= count) {
            if (!declared.optional) return Match::No;
            continue;
        }
        int type = types[i];
        if (type == LUA_TNUMBER) {
            if (declared.kind != DeclaredArgument::Number && declared.kind != DeclaredArgument::String)
                return Match::No;
        } else if (type == LUA_TBOOLEAN) {
            if (declared.kind != DeclaredArgument::Boolean) return Match::No;
        } else if (type == LUA_TUSERDATA) {
            if (declared.kind != DeclaredArgument::Object) return Match::No;
        } else {
            return Match::Unknown;
        }
    }
    return Match::Yes;
}

}  // namespace

int CallOverloaded(lua_State* L, const DeclaredForm* forms, int count) {
    // With two forms, the first is the one left either way.
    int arguments = count > 2 ? lua_gettop(L) - 1 : StateForms::MostArguments + 1;
    int types[StateForms::MostArguments];
    if (arguments <= StateForms::MostArguments) {
        for (int i = 0; i < arguments; ++i) types[i] = lua_type(L, i + 2);
        for (int f = count - 2; f >= 0; --f) {
            Match match = MayTake(forms[f], arguments, types);
            if (match == Match::Unknown) break;
            if (match == Match::Yes) return forms[f].checked(L);
        }
    }
    return forms[count - 2].checked(L);
}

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
        // An unknown type: the value stays untyped and is never destroyed by a script. The
        // collector frees its block without the destructor, so the census lets go of it now.
        lua_pop(L, 1);
        if (ObjectCensus::on) ObjectCensus::Remove(static_cast<Object*>(value));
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

const DeclaredFamily* FindDeclaredFamily(const char* type, const char* name) {
    for (const DeclaredFamilies* package : packageforms)
        for (int i = 0; i < package->count; ++i) {
            const DeclaredFamily& family = package->families[i];
            if (std::strcmp(family.type, type) == 0 && std::strcmp(family.name, name) == 0) return &family;
        }
    return nullptr;
}

int IsUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
    RuntimeState* runtime = FindRuntime(L);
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

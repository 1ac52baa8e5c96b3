#pragma once
// Included by every generated binding unit (after tolua++.h): the engine declarations the
// packages use, the constant classes without an engine class, and the engine's forms of the
// runtime's conversions, which the generated code calls (script_api/BindingHooks.lua). A
// package may also name its own headers with $#include lines.
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "core/Debug.h"
#include "core/Object.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "script_api/DeclaredForms.h"
#include "script_api/Script.h"

namespace Corvantis {
namespace Script {

// A missing or nil string argument without a default is the empty string, never a null
// pointer handed to std::string.
inline const char* ToCppString(lua_State* L, int narg, const char* def) {
    const char* s = tolua_tostring(L, narg, def);
    return s ? s : "";
}

// A script value whose object was deleted holds a null pointer. Where a binding needs a
// value (a reference argument) it counts as nil and fails the check, instead of reaching
// the engine as a null reference.
inline int IsValueNil(lua_State* L, int lo, tolua_Error* err) {
    // The common case first: a live script object.
    if (lua_type(L, lo) == LUA_TUSERDATA && lua_objlen(L, lo) >= sizeof(void*) &&
        *static_cast<void**>(lua_touserdata(L, lo)))
        return 0;
    if (tolua_isvaluenil(L, lo, err)) return 1;
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*)) return 0;
    if (*static_cast<void**>(lua_touserdata(L, lo))) return 0;
    // Only values of the runtime's own types (their metatable maps to a type name).
    if (!lua_getmetatable(L, lo)) return 0;
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool typed = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    if (!typed) return 0;
    err->index = lo;
    err->array = 0;
    err->type = "value";
    return 1;
}

// tolua_isnoobj, answering the common case (no argument there) without the call.
inline int IsNoObject(lua_State* L, int lo, tolua_Error* err) {
    if (lua_gettop(L) < std::abs(lo)) return 1;
    return tolua_isnoobj(L, lo, err);
}

// tolua_tousertype, with a full userdata (the common case) read directly.
inline void* ToUserType(lua_State* L, int narg, void* def) {
    if (lua_type(L, narg) == LUA_TUSERDATA) return *static_cast<void**>(lua_touserdata(L, narg));
    return tolua_tousertype(L, narg, def);
}

// An engine object argument (the hooks write it for every pointer to a class other than
// Object): a script value whose object was deleted is a script error, "invalid 'shape' in
// function 'SetShape'", as a deleted self is, never a null object handed on as if it were nil.
inline void* ToObjectArgument(lua_State* L, const char* function, const char* argument, int narg, void* def) {
    if (lua_type(L, narg) != LUA_TUSERDATA) return tolua_tousertype(L, narg, def);
    void* object = *static_cast<void**>(lua_touserdata(L, narg));
    if (!object) luaL_error(L, "invalid '%s' in function '%s'", argument, function);
    return object;
}

// A script number on its way to an engine parameter. The bindings cast it to the
// parameter's type; integer (and enumeration) types get Script::ToInteger, so that NaN,
// infinities and values beyond the type's range never reach a plain float-to-integer
// conversion.
struct ScriptNumber {
    lua_Number value;
    template <class T>
    operator T() const {
        if constexpr (std::is_same_v<T, bool>)
            return value != 0;
        else if constexpr (std::is_enum_v<T>)
            return static_cast<T>(ToInteger<std::underlying_type_t<T>>(value));
        else if constexpr (std::is_integral_v<T>)
            return ToInteger<T>(value);
        else
            return static_cast<T>(value);
    }
};

// The getter of a variable that is a view into its owner: it pushes the owner's own member
// (not a copy), typed `type`, and marks the value as a view, so that Release and AddRef
// refuse it; the member's own destructor detaches the value when the owner goes.
#define CORVANTIS_VIEW_GETTER(Class, field, type)                                                   \
    static int tolua_get_##Class##_##field(lua_State* tolua_S) {                                    \
        Class* self = (Class*)Corvantis::Script::ToUserType(tolua_S, 1, 0);                         \
        if (!self) tolua_error(tolua_S, "invalid 'self' in accessing variable '" #field "'", NULL); \
        Corvantis::Script::PushUserType(tolua_S, (void*)&self->field, type);                        \
        Corvantis::Script::MarkView(tolua_S, -1);                                                   \
        return 1;                                                                                   \
    }

// tolua_tonumber's answer without its call: a missing argument gives the default.
inline ScriptNumber ToNumber(lua_State* L, int narg, lua_Number def) {
    return {lua_gettop(L) < std::abs(narg) ? def : lua_tonumber(L, narg)};
}
inline ScriptNumber ToFieldNumber(lua_State* L, int lo, int index, lua_Number def) {
    return {tolua_tofieldnumber(L, lo, index, def)};
}

// The argument checks of a form's unchecked twin: every one passes.
template <class... Arguments>
constexpr int Unchecked(Arguments&&...) {
    return 1;
}
template <class... Arguments>
constexpr int UncheckedNil(Arguments&&...) {
    return 0;
}

}  // namespace Script
}  // namespace Corvantis

// Thin wrappers over the script stack.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <string>

#include "core/AABB.h"
#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Math.h"
#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "script_api/Script.h"

namespace Corvantis {

using namespace InterpreterHost;

namespace {

bool IsFullUserdata(int index) { return lua_type(S(), index) == LUA_TUSERDATA; }

// The type must name the script class that matches T: the pair is not checked here.
template <class T>
void PushValueCopy(const T& value, const char* type) {
    Script::PushValue(S(), value, type);
}

}  // namespace

void Interpreter::NewTable() { lua_createtable(S(), 0, 0); }
void Interpreter::PushNull() { lua_pushnil(S()); }
void Interpreter::PushBool(bool value) { lua_pushboolean(S(), value ? 1 : 0); }
void Interpreter::PushInt(int value) { lua_pushnumber(S(), Math::Round(static_cast<float>(value))); }
void Interpreter::PushFloat(float value) { lua_pushnumber(S(), value); }
void Interpreter::PushString(const std::string& text) { lua_pushstring(S(), text.c_str()); }
// A light userdata carries the bare address, so ToObject answers null for it.
void Interpreter::PushCObject(void* pointer) { lua_pushlightuserdata(S(), pointer); }

// Null is answered here, since there is no object to call Push on.
void Interpreter::PushObject(Object* object) {
    if (!object)
        lua_pushnil(S());
    else
        object->Push(false);
}

void Interpreter::PushVec2(const Vec2& value) { PushValueCopy(value, "Vec2"); }
void Interpreter::PushVec3(const Vec3& value) { PushValueCopy(value, "Vec3"); }
void Interpreter::PushVec4(const Vec4& value) { PushValueCopy(value, "Vec4"); }
void Interpreter::PushMat3(const Mat3& value) { PushValueCopy(value, "Mat3"); }
void Interpreter::PushMat4(const Mat4& value) { PushValueCopy(value, "Mat4"); }
void Interpreter::PushAABB(const AABB& value) { PushValueCopy(value, "AABB"); }

void Interpreter::PushValue(int index) { lua_pushvalue(S(), index); }
void Interpreter::Remove(int index) { lua_remove(S(), index); }
// Lua counts -1 as the top, so popping 2 makes the value at -3 the new top, and popping 0 changes
// nothing.
void Interpreter::Pop(int count) { lua_settop(S(), -count - 1); }
void Interpreter::GetTable(int index) { GetKey(S(), index); }
// The index counts with the key and the value already pushed: a table just below them is at -3.
// For SetField, which takes only a value, it is at -2.
void Interpreter::SetTable(int index) { SetKey(S(), index); }
void Interpreter::GetField(const std::string& name, int index) { GetName(S(), index, name); }
void Interpreter::SetField(const std::string& name, int index) { SetName(S(), index, name); }
// The globals are reached by a pseudo-index, which AbsoluteIndex leaves as it is. A metatable a
// script puts on them is met as on any other table.
void Interpreter::GetGlobal(const std::string& name) { GetName(S(), LUA_GLOBALSINDEX, name); }
void Interpreter::SetGlobal(const std::string& name) { SetName(S(), LUA_GLOBALSINDEX, name); }
// True for a number too, as Lua converts it; a caller that wants strings alone must compare
// lua_type. IsNumber likewise accepts a string such as "10".
bool Interpreter::IsString(int index) { return lua_isstring(S(), index) != 0; }
bool Interpreter::IsNumber(int index) { return lua_isnumber(S(), index) != 0; }
bool Interpreter::IsBool(int index) { return lua_isboolean(S(), index); }
bool Interpreter::IsFunction(int index) { return lua_isfunction(S(), index); }
bool Interpreter::IsTable(int index) { return lua_istable(S(), index); }
// True for any userdata, light pointers included; ToObject does the check of the class.
bool Interpreter::IsObject(int index) { return lua_isuserdata(S(), index) != 0; }

std::string Interpreter::ToString(int index) {
    if (!lua_isstring(S(), index)) return "";
    // Converted on a copy, so that a number on the stack stays a number.
    lua_pushvalue(S(), index);
    // Copied out before the pop: Lua may free the characters once the value is off the stack.
    std::string text = lua_tostring(S(), -1);
    lua_pop(S(), 1);
    return text;
}

// Gives 0 for a value that does not convert, so a caller that must tell this from a real 0 checks
// IsNumber first.
float Interpreter::ToNumber(int index) { return static_cast<float>(lua_tonumber(S(), index)); }

// Follows Lua's truth: nil and false read false, while the number 0 reads true.
bool Interpreter::ToBool(int index) { return tolua_toboolean(S(), index, 0) != 0; }

Object* Interpreter::ToObject(int index) {
    // Only script values of engine classes hold an object; other userdata (light
    // pointers, file handles) give null.
    if (!IsFullUserdata(index)) return nullptr;
    // Made absolute first, since values left by the type check would shift a negative index. With
    // four values on the stack, -1 becomes 4.
    if (index < 0) index = lua_gettop(S()) + 1 + index;
    int top = lua_gettop(S());
    tolua_Error error;
    // The type check leaves values behind for userdata of other libraries.
    bool object = tolua_isusertype(S(), index, "Object", 0, &error) != 0;
    lua_settop(S(), top);
    // The cast is reached only when the type check passed.
    return object ? static_cast<Object*>(tolua_tousertype(S(), index, nullptr)) : nullptr;
}

}  // namespace Corvantis

#pragma once
#include <string>

#include "graphics/Shader.h"
// Hand-written members of the script class Shader: the array forms of SetFloat, SetVec2,
// SetVec3 and SetVec4 (name, value, count) hold one value of the uniform's kind, each of its
// components the number (as GLSL's vec3(x)). A count of 1 sets it; a count above 1 would need
// more values than that one and is refused (false) without reaching the shader; a count below
// 1 reaches the shader, which refuses it. The results are the boolean, the name and the number.

static int CorvantisShaderArrayForm(lua_State* tolua_S, const char* self_error,
                                    bool (Corvantis::Shader::*set)(const std::string&, const float*, int),
                                    lua_CFunction fallback) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Shader", 0, &tolua_err) ||
        !tolua_iscppstring(tolua_S, 2, 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 4, 0, &tolua_err) || !Corvantis::Script::IsNoObject(tolua_S, 5, &tolua_err))
        return fallback(tolua_S);
    Corvantis::Shader* self = (Corvantis::Shader*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    std::string name = Corvantis::Script::ToCppString(tolua_S, 2, 0);
    float value = (float)Corvantis::Script::ToNumber(tolua_S, 3, 0);
    int count = (int)Corvantis::Script::ToNumber(tolua_S, 4, 0);
    if (!self) tolua_error(tolua_S, self_error, NULL);
    const float values[4] = {value, value, value, value};
    bool sent = false;
    if (count <= 1) sent = (self->*set)(name, values, count);
    lua_pushboolean(tolua_S, sent);
    lua_pushlstring(tolua_S, name.data(), name.size());
    lua_pushnumber(tolua_S, (lua_Number)value);
    return 3;
}

static int tolua_Shader_Shader_SetFloat00(lua_State* tolua_S);
static int tolua_Shader_Shader_SetVec200(lua_State* tolua_S);
static int tolua_Shader_Shader_SetVec300(lua_State* tolua_S);
static int tolua_Shader_Shader_SetVec400(lua_State* tolua_S);

#define TOLUA_DISABLE_tolua_Shader_Shader_SetFloat01
static int tolua_Shader_Shader_SetFloat01(lua_State* tolua_S) {
    return CorvantisShaderArrayForm(tolua_S, "invalid 'self' in function 'SetFloat'", &Corvantis::Shader::SetFloat,
                                    tolua_Shader_Shader_SetFloat00);
}

#define TOLUA_DISABLE_tolua_Shader_Shader_SetVec201
static int tolua_Shader_Shader_SetVec201(lua_State* tolua_S) {
    return CorvantisShaderArrayForm(tolua_S, "invalid 'self' in function 'SetVec2'", &Corvantis::Shader::SetVec2,
                                    tolua_Shader_Shader_SetVec200);
}

#define TOLUA_DISABLE_tolua_Shader_Shader_SetVec301
static int tolua_Shader_Shader_SetVec301(lua_State* tolua_S) {
    return CorvantisShaderArrayForm(tolua_S, "invalid 'self' in function 'SetVec3'", &Corvantis::Shader::SetVec3,
                                    tolua_Shader_Shader_SetVec300);
}

#define TOLUA_DISABLE_tolua_Shader_Shader_SetVec401
static int tolua_Shader_Shader_SetVec401(lua_State* tolua_S) {
    return CorvantisShaderArrayForm(tolua_S, "invalid 'self' in function 'SetVec4'", &Corvantis::Shader::SetVec4,
                                    tolua_Shader_Shader_SetVec400);
}

#pragma once
#include <string>

#include "graphics/Texture.h"
// Hand-written members of the script class Texture: the pixel transfers never write into a
// script string and never read past one. GetPixels returns the level's bytes as a new string
// (the buffer argument, a string or nil, is only checked); SetPixels refuses a string shorter
// than the level with the argument error, and nil still allocates the level only.

static bool CorvantisPixelArguments(lua_State* tolua_S, tolua_Error* err) {
    return Corvantis::Script::IsUserType(tolua_S, 1, "Texture", 0, err) &&
           (lua_isnoneornil(tolua_S, 2) || tolua_isstring(tolua_S, 2, 0, err)) && tolua_isnumber(tolua_S, 3, 1, err) &&
           tolua_isnumber(tolua_S, 4, 1, err) && tolua_isnumber(tolua_S, 5, 1, err) &&
           Corvantis::Script::IsNoObject(tolua_S, 6, err);
}

// The checked arguments of both calls: self (an error when its object is gone), then the
// level, frame and face; null self after an argument error was raised.
struct CorvantisPixelCall {
    Corvantis::Texture* self = nullptr;
    int level = 0, frame = 0, face = 0;
};

static bool CorvantisPixelCallOf(lua_State* tolua_S, const char* name, CorvantisPixelCall& call) {
    tolua_Error tolua_err;
    if (!CorvantisPixelArguments(tolua_S, &tolua_err)) {
        tolua_error(tolua_S, (std::string("#ferror in function '") + name + "'.").c_str(), &tolua_err);
        return false;
    }
    call.self = (Corvantis::Texture*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    call.level = (int)Corvantis::Script::ToNumber(tolua_S, 3, 0);
    call.frame = (int)Corvantis::Script::ToNumber(tolua_S, 4, 0);
    call.face = (int)Corvantis::Script::ToNumber(tolua_S, 5, 0);
    if (!call.self) tolua_error(tolua_S, (std::string("invalid 'self' in function '") + name + "'").c_str(), NULL);
    return call.self != nullptr;
}

#define TOLUA_DISABLE_tolua_Texture_Texture_GetPixels00
static int tolua_Texture_Texture_GetPixels00(lua_State* tolua_S) {
    CorvantisPixelCall call;
    if (!CorvantisPixelCallOf(tolua_S, "GetPixels", call)) return 0;
    int size = call.self->GetMipmapSize(call.level);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    call.self->GetPixels(bytes.empty() ? nullptr : bytes.data(), call.level, call.frame, call.face);
    lua_pushlstring(tolua_S, bytes.data(), bytes.size());
    return 1;
}

#define TOLUA_DISABLE_tolua_Texture_Texture_SetPixels00
static int tolua_Texture_Texture_SetPixels00(lua_State* tolua_S) {
    CorvantisPixelCall call;
    if (!CorvantisPixelCallOf(tolua_S, "SetPixels", call)) return 0;
    const char* data = nullptr;
    if (!lua_isnoneornil(tolua_S, 2)) {
        size_t length = 0;
        data = lua_tolstring(tolua_S, 2, &length);
        if (static_cast<long long>(length) < call.self->GetMipmapSize(call.level)) {
            tolua_Error tolua_err;
            tolua_err.index = 2;
            tolua_err.array = 0;
            tolua_err.type = "string of the level's size";
            tolua_error(tolua_S, "#ferror in function 'SetPixels'.", &tolua_err);
            return 0;
        }
    }
    call.self->SetPixels(data, call.level, call.frame, call.face);
    return 0;
}

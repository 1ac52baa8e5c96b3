#pragma once
#include <string>

#include "graphics/Texture.h"
// Hand-written members of the script class Texture: the pixel transfers never write into a
// script string and never read past one. GetPixels returns the level's bytes as a new string
// (the buffer argument, a string or nil, is only checked); SetPixels refuses a string shorter
// than the level with the argument error, and nil still allocates the level only.

static bool CorvantisPixelArguments(lua_State* tolua_S, tolua_Error* err)
{
    return tolua_isusertype(tolua_S, 1, "Texture", 0, err) &&
           (lua_isnoneornil(tolua_S, 2) || tolua_isstring(tolua_S, 2, 0, err)) && tolua_isnumber(tolua_S, 3, 1, err) &&
           tolua_isnumber(tolua_S, 4, 1, err) && tolua_isnumber(tolua_S, 5, 1, err) && tolua_isnoobj(tolua_S, 6, err);
}

#define TOLUA_DISABLE_tolua_Texture_Texture_GetPixels00
static int tolua_Texture_Texture_GetPixels00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!CorvantisPixelArguments(tolua_S, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'GetPixels'.", &tolua_err);
        return 0;
    }
    Corvantis::Texture* self = (Corvantis::Texture*)tolua_tousertype(tolua_S, 1, 0);
    int level = (int)tolua_tonumber(tolua_S, 3, 0);
    int frame = (int)tolua_tonumber(tolua_S, 4, 0);
    int face = (int)tolua_tonumber(tolua_S, 5, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'GetPixels'", NULL);
    int size = self->GetMipmapSize(level);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    self->GetPixels(bytes.empty() ? nullptr : bytes.data(), level, frame, face);
    lua_pushlstring(tolua_S, bytes.data(), bytes.size());
    return 1;
}

#define TOLUA_DISABLE_tolua_Texture_Texture_SetPixels00
static int tolua_Texture_Texture_SetPixels00(lua_State* tolua_S)
{
    tolua_Error tolua_err;
    if (!CorvantisPixelArguments(tolua_S, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'SetPixels'.", &tolua_err);
        return 0;
    }
    Corvantis::Texture* self = (Corvantis::Texture*)tolua_tousertype(tolua_S, 1, 0);
    int level = (int)tolua_tonumber(tolua_S, 3, 0);
    int frame = (int)tolua_tonumber(tolua_S, 4, 0);
    int face = (int)tolua_tonumber(tolua_S, 5, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'SetPixels'", NULL);
    const char* data = nullptr;
    if (!lua_isnoneornil(tolua_S, 2)) {
        size_t length = 0;
        data = lua_tolstring(tolua_S, 2, &length);
        int size = self->GetMipmapSize(level);
        if (static_cast<long long>(length) < size) {
            tolua_err.index = 2;
            tolua_err.array = 0;
            tolua_err.type = "string of the level's size";
            tolua_error(tolua_S, "#ferror in function 'SetPixels'.", &tolua_err);
            return 0;
        }
    }
    self->SetPixels(data, level, frame, face);
    return 0;
}

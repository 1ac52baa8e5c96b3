#pragma once
// Hand-written member of the script class Debug: Stop() passes the empty message.

#define TOLUA_DISABLE_tolua_Debug_Debug_Stop00
static int tolua_Debug_Debug_Stop00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserTable(tolua_S, 1, "Debug", 0, &tolua_err) ||
        !Corvantis::Script::IsNoObject(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'Stop'.", &tolua_err);
        return 0;
    }
    Corvantis::Debug::Stop("");
    return 0;
}

#pragma once
#include "files/Stream.h"
// Hand-written members of the script class Stream: Read and Write take raw memory whose
// size the binding cannot know, so every memory argument is refused with the argument
// error (a negative size still reaches the stream's own fatal size check first).

static int CorvantisStreamMemoryCall(lua_State* tolua_S, const char* error, bool reading) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Stream", 0, &tolua_err) ||
        !tolua_isuserdata(tolua_S, 2, 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
        !Corvantis::Script::IsNoObject(tolua_S, 4, &tolua_err)) {
        tolua_error(tolua_S, error, &tolua_err);
        return 0;
    }
    Corvantis::Stream* self = (Corvantis::Stream*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    int size = (int)Corvantis::Script::ToNumber(tolua_S, 3, 0);
    if (!self)
        tolua_error(tolua_S, reading ? "invalid 'self' in function 'Read'" : "invalid 'self' in function 'Write'",
                    NULL);
    if (size < 0) {
        if (reading)
            self->Read(nullptr, size);
        else
            self->Write(nullptr, size);
        return 0;
    }
    tolua_err.index = 2;
    tolua_err.array = 0;
    tolua_err.type = "memory of known size";
    tolua_error(tolua_S, error, &tolua_err);
    return 0;
}

#define TOLUA_DISABLE_tolua_Stream_Stream_Read00
static int tolua_Stream_Stream_Read00(lua_State* tolua_S) {
    return CorvantisStreamMemoryCall(tolua_S, "#ferror in function 'Read'.", true);
}

#define TOLUA_DISABLE_tolua_Stream_Stream_Write00
static int tolua_Stream_Stream_Write00(lua_State* tolua_S) {
    return CorvantisStreamMemoryCall(tolua_S, "#ferror in function 'Write'.", false);
}

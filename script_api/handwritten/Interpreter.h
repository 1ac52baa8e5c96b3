#pragma once
// Hand-written members of the script class Interpreter.
// - Reset from a script would close the state that runs the caller: it is refused.
// - Stack members see the binding's own call frame; an index or count that reaches outside
//   that frame raises the member's argument error instead of touching the stack below it.
// - Every member runs on the thread of the script that called it: a script in a coroutine
//   works on its own frame, never on the suspended main thread (whose stack must not grow
//   or shrink under it).
#include "app/Interpreter.h"

namespace {

int CvFrameTop() { return lua_gettop(Corvantis::Interpreter::GetThread()); }

// Calls the binding held in upvalue 1 with the calling thread as the interpreter's stack.
int CvOnCallingThread(lua_State* L) {
    lua_CFunction binding = (lua_CFunction)lua_touserdata(L, lua_upvalueindex(1));
    Corvantis::Interpreter::ThreadScope scope(L);
    return binding(L);
}

// The same for the members that start a nested run, whose frame is the script boundary of
// that run (the others may run script code through metamethods, in which engine code is
// no boundary).
int CvStartingRunOnCallingThread(lua_State* L) {
    Corvantis::Interpreter::ScriptBoundary boundary;
    return CvOnCallingThread(L);
}

// Registers (and logs) the binding, then replaces it in the class table by the closure
// that runs it on the calling thread.
void CvRegisterOnCallingThread(lua_State* L, const char* name, lua_CFunction binding) {
    Corvantis::Script::RecordFunction(L, name, binding);
    const std::string member = name;
    const bool starts = member == "ExecuteFile" || member == "ExecuteString" || member == "Invoke";
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, (void*)binding);
    lua_pushcclosure(L, starts ? CvStartingRunOnCallingThread : CvOnCallingThread, 1);
    lua_rawset(L, -3);
}

bool CvIndexInFrame(int index) {
    int top = CvFrameTop();
    return (index >= 1 && index <= top) || (index <= -1 && index >= -top);
}

int CvArgumentError(lua_State* L, const char* message, int argument, const char* expected) {
    tolua_Error error;
    error.index = argument;
    error.array = 0;
    error.type = expected;
    tolua_error(L, message, &error);
    return 0;
}

bool CvCheckIndexCall(lua_State* L, int arguments, tolua_Error* err) {
    if (!Corvantis::Script::IsUserTable(L, 1, "Interpreter", 0, err)) return false;
    for (int i = 0; i < arguments; ++i)
        if (!tolua_isnumber(L, 2 + i, 0, err)) return false;
    return Corvantis::Script::IsNoObject(L, 2 + arguments, err) != 0;
}

}  // namespace

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_Reset00
static int tolua_Interpreter_Interpreter_Reset00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserTable(tolua_S, 1, "Interpreter", 0, &tolua_err) ||
        !Corvantis::Script::IsNoObject(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'Reset'.", &tolua_err);
        return 0;
    }
    lua_pushstring(tolua_S, "Interpreter:Reset() cannot run inside a script call.");
    return lua_error(tolua_S);
}

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_Pop00
static int tolua_Interpreter_Interpreter_Pop00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserTable(tolua_S, 1, "Interpreter", 0, &tolua_err) ||
        !tolua_isnumber(tolua_S, 2, 1, &tolua_err) || !Corvantis::Script::IsNoObject(tolua_S, 3, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'Pop'.", &tolua_err);
        return 0;
    }
    int count = (int)Corvantis::Script::ToNumber(tolua_S, 2, 1);
    if (count < 0 || count > CvFrameTop())
        return CvArgumentError(tolua_S, "#ferror in function 'Pop'.", 2, "count within the stack");
    Corvantis::Interpreter::Pop(count);
    return 0;
}

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_Invoke00
static int tolua_Interpreter_Interpreter_Invoke00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!CvCheckIndexCall(tolua_S, 3, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'Invoke'.", &tolua_err);
        return 0;
    }
    int arguments = (int)Corvantis::Script::ToNumber(tolua_S, 2, 0);
    int results = (int)Corvantis::Script::ToNumber(tolua_S, 3, 0);
    int handler = (int)Corvantis::Script::ToNumber(tolua_S, 4, 0);
    const char* message = "#ferror in function 'Invoke'.";
    // The function and its arguments must lie in this frame; the results must fit.
    if (arguments < 0 || arguments + 1 > CvFrameTop())
        return CvArgumentError(tolua_S, message, 2, "count within the stack");
    if (results < 0 || results > 200 || !lua_checkstack(Corvantis::Interpreter::GetThread(), results))
        return CvArgumentError(tolua_S, message, 3, "count within the stack");
    if (handler != 0 && !CvIndexInFrame(handler)) return CvArgumentError(tolua_S, message, 4, "stack index");
    bool result = Corvantis::Interpreter::Invoke(arguments, results, handler);
    lua_pushboolean(tolua_S, result);
    return 1;
}

// Members with one stack index (and a default) whose value must lie in the frame.
#define CV_INDEX_MEMBER(Name, Default, MinimumTop, Body)                                           \
    static int tolua_Interpreter_Interpreter_##Name##00(lua_State * tolua_S) {                     \
        tolua_Error tolua_err;                                                                     \
        if (!Corvantis::Script::IsUserTable(tolua_S, 1, "Interpreter", 0, &tolua_err) ||           \
            !tolua_isnumber(tolua_S, 2, Default == 0 ? 0 : 1, &tolua_err) ||                       \
            !Corvantis::Script::IsNoObject(tolua_S, 3, &tolua_err)) {                              \
            tolua_error(tolua_S, "#ferror in function '" #Name "'.", &tolua_err);                  \
            return 0;                                                                              \
        }                                                                                          \
        int index = (int)Corvantis::Script::ToNumber(tolua_S, 2, Default);                         \
        if (!CvIndexInFrame(index) || CvFrameTop() < MinimumTop)                                   \
            return CvArgumentError(tolua_S, "#ferror in function '" #Name "'.", 2, "stack index"); \
        Body                                                                                       \
    }

// Members with a name and a stack index.
#define CV_NAME_INDEX_MEMBER(Name, Default, MinimumTop)                                                    \
    static int tolua_Interpreter_Interpreter_##Name##00(lua_State * tolua_S) {                             \
        tolua_Error tolua_err;                                                                             \
        if (!Corvantis::Script::IsUserTable(tolua_S, 1, "Interpreter", 0, &tolua_err) ||                   \
            !tolua_iscppstring(tolua_S, 2, 0, &tolua_err) || !tolua_isnumber(tolua_S, 3, 1, &tolua_err) || \
            !Corvantis::Script::IsNoObject(tolua_S, 4, &tolua_err)) {                                      \
            tolua_error(tolua_S, "#ferror in function '" #Name "'.", &tolua_err);                          \
            return 0;                                                                                      \
        }                                                                                                  \
        std::string name = Corvantis::Script::ToCppString(tolua_S, 2, 0);                                  \
        int index = (int)Corvantis::Script::ToNumber(tolua_S, 3, Default);                                 \
        if (!CvIndexInFrame(index) || CvFrameTop() < MinimumTop)                                           \
            return CvArgumentError(tolua_S, "#ferror in function '" #Name "'.", 3, "stack index");         \
        Corvantis::Interpreter::Name(name, index);                                                         \
        tolua_pushcppstring(tolua_S, name);                                                                \
        return 1;                                                                                          \
    }
#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_PushValue00
CV_INDEX_MEMBER(PushValue, 0, 0, Corvantis::Interpreter::PushValue(index); return 0;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_Remove00
CV_INDEX_MEMBER(Remove, 0, 0, Corvantis::Interpreter::Remove(index); return 0;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_SetTable00
CV_INDEX_MEMBER(SetTable, -3, 2, Corvantis::Interpreter::SetTable(index); return 0;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_GetTable00
CV_INDEX_MEMBER(GetTable, -2, 1, Corvantis::Interpreter::GetTable(index); return 0;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsString00
CV_INDEX_MEMBER(IsString, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsString(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_ToString00
CV_INDEX_MEMBER(ToString, -1, 0, std::string text = Corvantis::Interpreter::ToString(index);
                tolua_pushcppstring(tolua_S, text); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsNumber00
CV_INDEX_MEMBER(IsNumber, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsNumber(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_ToNumber00
CV_INDEX_MEMBER(ToNumber, -1, 0, lua_pushnumber(tolua_S, (lua_Number)Corvantis::Interpreter::ToNumber(index));
                return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsObject00
CV_INDEX_MEMBER(IsObject, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsObject(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_ToObject00
CV_INDEX_MEMBER(ToObject, -1, 0, Corvantis::Object* object = Corvantis::Interpreter::ToObject(index);
                Corvantis::Script::PushUserType(tolua_S, (void*)object, "Object"); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsFunction00
CV_INDEX_MEMBER(IsFunction, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsFunction(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsTable00
CV_INDEX_MEMBER(IsTable, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsTable(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_IsBool00
CV_INDEX_MEMBER(IsBool, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::IsBool(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_ToBool00
CV_INDEX_MEMBER(ToBool, -1, 0, lua_pushboolean(tolua_S, Corvantis::Interpreter::ToBool(index)); return 1;)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_GetField00
CV_NAME_INDEX_MEMBER(GetField, -1, 0)

#define TOLUA_DISABLE_tolua_Interpreter_Interpreter_SetField00
CV_NAME_INDEX_MEMBER(SetField, -2, 1)

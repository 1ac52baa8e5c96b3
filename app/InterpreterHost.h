#pragma once
// What the files of the Interpreter share: the state, the thread the wrappers work on, the
// nesting count, the collector hold and the debugger client. Only app/Interpreter*.cpp
// include this.
#include <map>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/Interpreter.h"
#include "network/NetworkAddress.h"

namespace Corvantis {

class Client;

namespace InterpreterHost {

extern lua_State* L;
// While a script binding of Interpreter runs, the thread that called it.
extern lua_State* active;

// The stack the wrappers work on: the calling script's thread, else the main thread.
inline lua_State* S() { return active ? active : L; }

// Script runs nested through the engine (dofile, require, ExecuteFile, ExecuteString,
// Invoke from scripts): each level costs native stack, so the depth is limited to what fits
// a 1 MB stack in the sanitizer build.
constexpr int MaxNesting = 100;

// Registry references of the protected operations (InterpreterLookups.cpp).
enum LookupRef { GetKeyRef, GetNameRef, SetKeyRef, SetNameRef, LookupRefCount };

// What the host keeps for its state, owned by the host beside L (never by anything a script
// can reach). Reset makes it with the state; it goes after the state has closed (CloseState),
// taking the debugger client with it.
struct HostState {
    int lookuprefs[LookupRefCount] = {LUA_NOREF, LUA_NOREF, LUA_NOREF, LUA_NOREF};
    std::map<std::string, bool> executedfiles;
    int nesting = 0;
    // The nesting level at which the innermost open script binding that may start a nested
    // run was called (-1: none).
    int boundary = -1;
    // Whether the main thread's bottom slot held a function (the error handler) when the
    // outermost script run began. While a script runs, that slot lies below every frame a
    // binding can reach, so it keeps what it held then.
    bool handlerbelowrun = false;
    Client* client = nullptr;
    NetworkAddress debuggeraddress;
    bool connected = false;

    HostState() = default;
    HostState(const HostState&) = delete;
    HostState& operator=(const HostState&) = delete;
    ~HostState();
};
// The host state of L; while there is no state, one that stays as made (no run, no client).
extern HostState* host;

// ---- the collector hold (Interpreter::CollectorHold) ----

// The holds open in the engine code running now, and whether the outermost one stopped the
// collector (it was running then). A script run the host starts meanwhile sets both aside
// (ScriptRun).
struct CollectorHolds {
    int depth = 0;
    bool stopped = false;
};
extern CollectorHolds holds;

inline bool CollectorRunning() { return lua_gc(L, LUA_GCISRUNNING, 0) != 0; }

// Lifts the engine's hold on the collector for the length of a script run the host starts
// (a protected call): the script allocates, and so collects, as usual. The hold comes back
// when the run returns, unless the script stopped the collector itself.
class ScriptRun {
public:
    ScriptRun() : saved(holds) {
        holds = {};
        if (saved.stopped) lua_gc(L, LUA_GCRESTART, 0);
    }
    ~ScriptRun() {
        if (saved.stopped && L) {
            if (CollectorRunning())
                lua_gc(L, LUA_GCSTOP, 0);
            else
                saved.stopped = false;
        }
        holds = saved;
    }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    CollectorHolds saved;
};

// Whether a protected access may start: past the nesting limit it is refused with the
// limit's "Lua Error: " line (nothing raised).
bool MayAccess();

// The protected lookups (InterpreterLookups.cpp).
void MakeLookupRefs(lua_State* s);
void GetKey(lua_State* s, int index);
void GetName(lua_State* s, int index, const std::string& name);
void SetKey(lua_State* s, int index);
void SetName(lua_State* s, int index, const std::string& name);

// math.random and math.randomseed over the engine generator (InterpreterRandom.cpp).
void ReplaceRandom(lua_State* s);

}  // namespace InterpreterHost
}  // namespace Corvantis

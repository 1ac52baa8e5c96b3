#pragma once
// What the files of the Interpreter share: the state, the thread the wrappers work on, the
// nesting count, the collector hold and the debugger client. Only app/Interpreter*.cpp
// include this.
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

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

// The most function names the quick reads keep (the engine asks for a few; a game's
// connections may name any number).
constexpr size_t MaxNames = 256;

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
    // Set while the state closes: the cycle marker then leaves no successor.
    bool closing = false;
    // The state's number (Interpreter::StateSerial): 0 while there is none.
    unsigned serial = 0;
    // Registry references of the interned names "__index" and "script", and of the names of
    // the functions the engine asked an entity's script for (at most MaxNames of them), for
    // the quick reads, which push a name without making it (see Interpreter::PushScriptMember).
    int indexname = LUA_NOREF;
    int scriptname = LUA_NOREF;
    std::unordered_map<std::string, int> names;
    // A table with weak values (by registry reference) keeping, under small numbers, the
    // script values of the entities that have a script component (Interpreter::KeepValue):
    // weak, so that holding one changes no value's life. The numbers free for reuse.
    int values = LUA_NOREF;
    std::vector<int> freevalues;
    int nextvalue = 1;
    // tolua's index function of the bound classes (GetName's quick path to a peer's field).
    lua_CFunction classindex = nullptr;
    // What the runtime's wrapper around it calls (its first upvalue), when it is wrapped.
    lua_CFunction classoriginal = nullptr;

    // The collector's schedule, kept across the holds (see CollectorPace below), in KB of heap:
    // the size at which its next step is due (0: at once), and the size the end of the last
    // cycle set, with the count of cycles ended (the marker's finalizer counts them) and the
    // count `due` has seen.
    int due = 0;
    int dueaftercycle = 0;
    unsigned cycles = 0;
    unsigned cyclesseen = 0;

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

// The collector's pace across the holds. LuaJIT forgets when its next step is due when it is
// stopped, and a plain restart makes one due at once: a hold lifted for every script run
// would force a step at each, and the cycles would run back to back. So the host keeps the
// schedule itself (HostState::due). A marker object, made again each time the collector
// finalizes it, tells the end of every cycle; the next one is then due when the heap has
// grown by the pause, as the collector itself reckons. Lifting the collector gives it that
// threshold back (restart sets it from the pause, so the pause is set for the restart and put
// back); once the heap is past it (a cycle under way), a step is due at once, so a cycle goes
// at least at its own pace, and the pause between cycles stays whole.
void StopCollector();
void LiftCollector();
// Makes the state's first cycle marker (Reset).
void MakeCycleMarker(lua_State* s);

// Lifts the engine's hold on the collector for the length of a script run the host starts
// (a protected call): the script allocates, and so collects, as usual. The hold comes back
// when the run returns, unless the script stopped the collector itself.
class ScriptRun {
public:
    ScriptRun() : saved(holds) {
        holds = {};
        if (saved.stopped) LiftCollector();
    }
    ~ScriptRun() {
        if (saved.stopped && L) {
            if (CollectorRunning())
                StopCollector();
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
// Notes tolua's index function of the bound classes (after the registration).
void RememberClassIndex(lua_State* s);

// math.random and math.randomseed over the engine generator (InterpreterRandom.cpp).
void ReplaceRandom(lua_State* s);

// ---- where a script error is (InterpreterLocation.cpp) ----
//
// A file's chunk is named by the file's real path (the name the debugger goes by), and Lua
// cuts a long name short in the places it writes into messages ("[string \"/home/me/ga..."]").
// The host's "Lua Error: " lines name such a place by the file instead, from the game folder:
// "Scripts/App.lua:12: ...".

// Notes a chunk name given to a file's chunk (before it is loaded).
void NoteFileChunk(const std::string& name);
// "file:line" of a place in a chunk: the file from the game folder for a file's chunk, else
// Lua's short name of the chunk.
std::string PlaceOf(const lua_Debug& ar);
// A message whose place is in the named file's chunk, with the place named by the file.
std::string NameFileInMessage(const std::string& message, const std::string& chunk);
// A message whose place is in a file's chunk that only one file noted fits, with the place
// named by the file; else the message as it is.
std::string NameKnownFileInMessage(const std::string& message);
// Makes the message handler of the host's protected calls (Reset).
void MakeErrorLocator(lua_State* s);
// lua_pcall of the function below the arguments with that handler, which names the place
// of an error raised in a file's chunk by the file (it finds the chunk on the stack, where a
// long name cut short cannot be told from another).
int ProtectedCall(lua_State* s, int arguments, int results);

}  // namespace InterpreterHost
}  // namespace Corvantis

#pragma once
// What the files of the Interpreter share: the state, the thread the wrappers work on, the
// nesting count, the collector hold and the debugger client. Only app/Interpreter*.cpp
// include this.
#include <cstddef>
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

    // The collector's work as the host counts it across its holds (see LiftCollector), in
    // bytes of heap: what was allocated since its last step and how much of it a lift has
    // made due as a step already, the heap at the last stop and lift, and the threshold the
    // last lift (or payment) left it.
    std::size_t pending = 0;
    std::size_t armed = 0;
    std::size_t stoppedat = 0;
    std::size_t liftedat = 0;
    std::size_t threshold = 0;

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

// The collector's pace across the holds. LuaJIT's collector takes a step for each GCSTEPSIZE
// (1 KB) allocated during a cycle, at the allocation that passes its threshold; stopping it
// forgets the threshold, and its API cannot read it back. So the host counts what was
// allocated since the collector's last step (HostState::pending): all that a hold allocated,
// and what a script run allocated without passing the threshold it was handed (a stop sees
// whether the run did: the heap passed it, or shrank). It hands that work back:
// - at the start of a script run it starts from under a hold (ScriptRun), a step's worth or
//   more is paid at once, protected, before the run (PayOrLiftCollector): the collector's own steps
//   for that much allocation, any finalizer they reach running there, where a script runs
//   anyway;
// - lifting a hold with a step's worth counted that no earlier lift made due sets the
//   threshold back to where that step fell due (at most the heap), so that the step comes at
//   the next allocation and the collector counts what lies beyond as its debt; with less, a
//   hundredth of the heap above the heap, the nearest above it a restart can place it.
// Every byte allocated so gets its work once, as in a cycle without holds. What the holds cost
// is the pause between cycles, which the host cannot set back: the next cycle starts at the
// next step's worth after one ends, so the heap stays within the live heap and what is
// allocated during one cycle.
inline constexpr std::size_t StepBytes = 1024;
void StopCollector();
void LiftCollector();
void LiftCollector(std::size_t heap);
// Starts a script run from under a hold: pays the collector's work owed since its last step
// when a step's worth or more (the collector then has the threshold its steps left), else
// lifts the hold.
void PayOrLiftCollector();
// The heap's size in bytes.
std::size_t HeapBytes();

// Lifts the engine's hold on the collector for the length of a script run the host starts
// (a protected call): the script allocates, and so collects, as usual. The hold comes back
// when the run returns to engine code, unless the script stopped the collector itself; a
// collector the script restarted (one a script had stopped before the hold) is held there
// too, and goes on when the outermost hold closes.
class ScriptRun {
public:
    ScriptRun() : saved(holds) {
        holds = {};
        if (saved.stopped) PayOrLiftCollector();
    }
    ~ScriptRun() {
        if (saved.depth > 0 && L) {
            if (CollectorRunning()) {
                StopCollector();
                saved.stopped = true;
            } else {
                saved.stopped = false;
            }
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

// The global CountObjects, a test instrument, while the census of live objects runs
// (InterpreterCensus.cpp).
void AddCensusFunction(lua_State* s);

// Makes every finalizer a script sets one that cannot raise (InterpreterFinalizers.cpp): the
// function a script sets as the __gc of a metatable that newproxy makes or debug.setmetatable
// gives a userdata (by assignment or rawset), or that ffi.gc or ffi.metatype sets, is kept in a
// closure that calls it protected and reports its error as a "Lua Error: " line.
void GuardFinalizers(lua_State* s);

// ---- where a script error is (InterpreterLocation.cpp) ----
//
// A file's chunk is named by the file's real path as the game folder spells it (the name the
// debugger goes by, which the file's read finds: Stream::name), and Lua cuts a long name short
// in the places it writes into messages ("[string \"/home/me/ga..."]").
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
// Remembers the global function `name` (after the standard libraries are open: "error"; after
// the engine defines its own: "print") for the handler, which tells by them a message a script
// raised with `error` and a place in the engine's own function.
void NoteErrorFunction(lua_State* s, const char* name);
// lua_pcall of the function below the arguments with that handler, which names the place
// of an error raised in a file's chunk by the file (it finds the chunk on the stack, where a
// long name cut short cannot be told from another). A message with no place (raised by the
// script runtime's own handlers, which Lua cannot place) or with the place of the engine's
// `print` gets the place of the script line that called there.
int ProtectedCall(lua_State* s, int arguments, int results);

}  // namespace InterpreterHost
}  // namespace Corvantis

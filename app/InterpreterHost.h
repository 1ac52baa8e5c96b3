#pragma once
// What the files of the Interpreter share: the state, the thread the wrappers work on, the
// nesting count, the collector hold and the debugger client. Only app/Interpreter*.cpp
// include this.
//
// Interpreter (app/Interpreter.h) is one class over several files, by concern: Interpreter.cpp
// (the state and execution: Reset, Invoke, ExecuteFile, the collector hold),
// InterpreterObjectSeam.cpp (core's object seam, InstallScriptHost), InterpreterRandom.cpp
// (math.random over the engine generator), InterpreterLookups.cpp (the protected lookups),
// InterpreterDebugger.cpp (the debugger link), InterpreterStack.cpp (the stack wrappers),
// InterpreterLocation.cpp (where a script stands and where an error is),
// InterpreterFinalizers.cpp, InterpreterInterrupt.cpp (Ctrl+C) and InterpreterCensus.cpp
// (CountObjects).
//
// Naming files. A file's chunk is named by its real path as the game folder spells it, whatever
// spelling asked for it (an entity script's path is its lower-case cache key): the read hands
// back the name it opened (Stream::name: the disk's letter case, found by the same lookup that
// found the file, or a package entry's name as its archive has it), so the spelling costs no
// second lookup; the "Executing file" line names it too, as do the assets' log lines
// (Asset::spelled, Asset::LogPath, files/Asset.h). The protected calls (ProtectedCall, under
// Invoke and the protected lookups) run a message handler that names the file from the game
// folder. A message a script raised with the base library's error stays as given
// (error(message, 0)). The engine's print tail-calls System:Print, so that binding's errors
// name the caller's line when raised, also for pcall. A syntax error is named by the file being
// loaded, and what reaches ReportError otherwise (a message raised again, a handler of the
// script's own) is named when the place tells one file of those the host ran.
//
// The collector's cost. Giving up LuaJIT's pause between cycles costs up to about three times
// LuaJIT's own work per byte allocated: counted as cycles per KB allocated over 500 frames of
// App:Loop against the same allocation in one script run, where LuaJIT keeps its pause, 200 KB
// of plain tables a frame cost 1.2 to 2.9 times as much over live heaps of 0.5 to 10 MB (the
// most near 0.8 MB; the least on the largest heap, where a frame's allocation is small beside
// it), and engine objects made and released 1.25 to 1.5 times. CollectorGameWork in
// tests/app/CollectorGameTest.cpp holds the engine objects' work within twice LuaJIT's in-cycle
// step per KB; the heap figures are in the same file, the cost in bench_EntityScriptCallBench.
// A lift makes each step's worth due once (HostState::armed): the collector takes a step that
// is due at its next check for one, which need not allocate, so a stop that finds the heap as
// the lift left it cannot tell whether the step came; the count then stays for the payment, and
// a later lift makes due only what was allocated since (a step at every lift is work per lift,
// not per byte: engine objects made one binding call after another got fifteen times LuaJIT's
// work per byte). The payment's protected call reports its error (memory running out, a
// finalizer set around the guards) as a "Lua Error: " line before the run goes on. A script run
// that returns to engine code under a hold leaves the collector held whatever the script did
// with it (ScriptRun): stopped by the script, it stays stopped; running (restarted by a script
// after one stopped it before the hold opened), it is stopped again until the outermost hold
// closes. Earlier designs kept a schedule of their own beside LuaJIT's (a marker object
// finalized at each cycle's end, and the threshold the pause would set): a cycle's sweep or
// finalizers waiting behind the marker put the heap below that threshold while the cycle ran,
// each lift paused the cycle until the heap doubled, and the heap grew without bound.
//
// The quick read of a script function (Interpreter::PushScriptMember, asked by
// ScriptCalls::HasFunction and Call every frame of every entity, most often for a function the
// script lacks) reads from the entity's script value, which its Component keeps while attached
// (Interpreter::KeepValue, Component::value), raw reads of the peer's "script" and of the
// member, each name pushed by a registry reference (names). The hold opens only for a call that
// goes on, or for the full lookup, which the quick read leaves whatever raw reads cannot answer
// as tolua would: a class index not tolua's or not the one serving the object's own class, a
// kept value that does not box the entity asked about, a peer without a raw "script", a missing
// member of a table with a metatable, a name not yet asked for. The engine's own field reads of
// a bound object take tolua's first lookup, the peer table, directly when the peer is a plain
// table holding the field (PeerField, InterpreterLookups.cpp; Interpreter::PushPeerField
// through Script::PushBound, with no push of the entity and no lookup of its class by name),
// and the protected path otherwise; nothing of the answer is kept between calls.
//
// The mutable statics that stay in app/ and script_api/, and why: L and active
// (Interpreter.cpp), the one state of the host and the thread a binding was called on, what
// finds the per-state object; holds (Interpreter.cpp), since the collector hold belongs to the
// engine code running, not to a state, and spans Reset; host, idle and owned (Interpreter.cpp),
// the state's HostState (owned, deleted by CloseState) and the pointer the host reads it
// through, at idle while there is no state; Interpreter::raising (Interpreter.h), read by the
// inline StackGuard on every wrapper call; loadingfiles (Component.cpp), how many script files'
// main chunks are running, a count of the engine's own calls, no state's; nextserial
// (ComponentConnection.cpp), a serial naming one connection for the program's life, so a call
// snapshot never mistakes a new connection made at a freed address for the one it noted;
// runtimes, bound and lastruntime (script_api/ScriptRuntime.cpp), the per-state objects alive
// (found by a state's registry), the interpreter's (for engine code holding no state) and the
// one found last (one comparison per lookup); log and recording (ScriptRuntime.cpp), a test's
// record of what a registration made, no state's own; pendingvalue and pendingstate
// (script_api/ScriptValues.cpp), the value storage made for a push that has not happened,
// living between two calls of a binding and dropped when the state changes or closes.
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

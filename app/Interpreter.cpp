// The script host's one Lua state: creation and execution.
#include "app/InterpreterHost.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <algorithm>
#include <climits>
#include <string>

#include "core/Debug.h"
#include "core/NetworkDriver.h"
#include "core/Object.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "network/Client.h"
#include "script_api/RuntimeState.h"
#include "script_api/Script.h"

namespace Corvantis {

using namespace InterpreterHost;

lua_State* InterpreterHost::L = nullptr;
lua_State* InterpreterHost::active = nullptr;
InterpreterHost::CollectorHolds InterpreterHost::holds;

namespace {
// What host points to while there is no state.
HostState idle;
// The host state of L: made with it by Reset, released by CloseState after lua_close (the
// finalizers the close runs may still reach it; the debugger client goes after them). Not
// destroyed at exit: a state still open then keeps it, as it keeps the objects it holds.
HostState* owned = nullptr;
}  // namespace

HostState* InterpreterHost::host = &idle;

namespace {

std::string ReadAll(Stream* stream) {
    std::string text;
    while (!stream->EOF()) text.push_back(static_cast<char>(stream->ReadUChar()));
    return text;
}

// Whether another nested run may start. Past the limit, a script binding asking for it
// directly gets a script error (it unwinds through the binding alone to the script's own
// protected call); engine code gets false, also when a script called it.
bool MayNest() {
    if (host->nesting < MaxNesting) return true;
    std::string message = "Scripts nested more than " + std::to_string(MaxNesting) + " levels deep.";
    if (Debug::GetInScriptCall() && host->boundary == host->nesting) {
        Interpreter::raising = true;
        luaL_error(S(), "%s", message.c_str());
    }
    System::Print("Lua Error: " + message);
    return false;
}

// Whether a function of the main thread is running (the stack has frames above its base).
bool MainThreadRunning() {
    lua_Debug ar;
    return lua_getstack(L, 0, &ar) != 0;
}

void CloseState() {
    if (!L) return;
    holds.stopped = false;
    Script::SetClosing(true);
    lua_close(L);
    L = nullptr;
    Script::SetState(nullptr);
    Script::SetClosing(false);
    host = &idle;
    delete owned;
    owned = nullptr;
}

}  // namespace

// ---- state and execution ----

bool Interpreter::Reset() {
    if (Debug::GetInScriptCall()) return false;
    CloseState();

    NetworkDriver* driver = NetworkDriver::GetCurrent();
    static unsigned states = 0;
    owned = new HostState;
    owned->serial = ++states;
    owned->client = driver ? driver->CreateClient() : nullptr;

    System::Print("Initializing Lua...");
    L = luaL_newstate();
    Script::SetState(L);
    host = owned;
    // Made inside a hold (the first use of the state, from engine code): held from the start.
    if (holds.depth > 0) {
        lua_gc(L, LUA_GCSTOP, 0);
        holds.stopped = true;
    }
    MakeLookupRefs(L);
    MakeErrorLocator(L);
    luaL_openlibs(L);
    NoteErrorFunction(L, "error");
    ReplaceRandom(L);
    AddCensusFunction(L);
    tolua_open(L);
    RegisterScriptAPI(L);
    RememberClassIndex(L);
    GuardFinalizers(L);
    int top = lua_gettop(L);

    NewTable();
    SetGlobal("componenttable");
    NewTable();
    SetGlobal("scriptbasetable");
    NewTable();
    SetGlobal("entityscripttable");

    Debug::Assert(top == 0);
    Debug::Assert(ExecuteFile("Scripts/Error.lua"));
    GetGlobal("LuaErrorHandler");
    Debug::Assert(lua_isfunction(L, 1));
    // A tail call: System:Print's errors name the line that called print, also when caught.
    ExecuteString("function print(o)\n\treturn System:Print(o)\nend\n");
    NoteErrorFunction(L, "print");
    return true;
}

lua_State* Interpreter::GetState() { return L; }

lua_State* Interpreter::GetThread() { return S(); }

Interpreter::ThreadScope::ThreadScope(lua_State* thread) : previous(active) { active = thread; }

Interpreter::ThreadScope::~ThreadScope() { active = previous; }

bool Interpreter::InScriptCall() { return Debug::GetInScriptCall(); }

Interpreter::ScriptBoundary::ScriptBoundary() : previous(host->boundary) { host->boundary = host->nesting; }

Interpreter::ScriptBoundary::~ScriptBoundary() { host->boundary = previous; }

int Interpreter::GetStackSize() {
    if (!L) Reset();
    return lua_gettop(S());
}

void Interpreter::SetStackSize(int size) {
    int current = GetStackSize();
    if (size > current || size < 0) Debug::Error("Stack size error.");
    if (size < current) lua_pop(S(), current - size);
    if (lua_gettop(S()) != size) Debug::Error("Stack size error.");
}

bool Interpreter::Invoke(int arguments, int results, int errorfunction) {
    if (!MayNest()) return false;
    if (S() == L && !MainThreadRunning())
        host->handlerbelowrun = lua_gettop(L) - arguments - 1 >= 1 && lua_isfunction(L, 1);
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++host->nesting;
    int status;
    {
        ScriptRun run;
        // The host's own handler names the place of an error by its file; a handler the
        // script gave answers for itself.
        status =
            errorfunction ? lua_pcall(S(), arguments, results, errorfunction) : ProtectedCall(S(), arguments, results);
    }
    --host->nesting;
    raising = false;
    if (status != 0) {
        ReportError();
        Debug::SetInScriptCall(saved);
        return false;
    }
    Debug::SetInScriptCall(saved);
    return true;
}

namespace {
// The "Lua Error: " line of a message, its line breaks as "|".
void PrintError(const std::string& message) {
    std::string report;
    for (const std::string& piece : String::Split(message, "\n")) {
        if (!report.empty()) report += "|";
        report += String::Trim(piece);
    }
    System::Print("Lua Error: " + report);
}

// The text of the error value on top, when it is one (a number reads as its text).
bool ErrorText(std::string& message) {
    if (!lua_isstring(S(), -1)) return false;
    lua_pushvalue(S(), -1);
    message = lua_tostring(S(), -1) ? lua_tostring(S(), -1) : "";
    lua_pop(S(), 1);
    return true;
}
}  // namespace

void Interpreter::ReportError() {
    std::string message;
    if (!ErrorText(message)) {
        // An error value that is not a text (error({}), error()): describe it.
        System::Print("Lua Error: " + ToText(-1, 1, false));
        return;
    }
    // A place the handler did not name by its file (an error passed on from a caught one, or
    // caught by a handler of the script's own) is named when one file fits it.
    PrintError(NameKnownFileInMessage(message));
}

bool Interpreter::ExecuteString(const std::string& code) {
    if (!MayNest()) return false;
    int saved = GetStackSize();
    bool result;
    if (luaL_loadbuffer(S(), code.data(), code.size(), "") != 0) {
        ReportError();
        result = false;
    } else {
        result = Invoke(0, 0, 0);
    }
    SetStackSize(saved);
    return result;
}

bool Interpreter::ExecuteFile(const std::string& path) {
    if (!MayNest()) return false;
    int saved = GetStackSize();
    std::string real = FileSystem::RealPath(path);
    std::string key = String::Lower(real);
    host->executedfiles[key] = true;
    Stream* stream = FileSystem::ReadFile(real);
    // The line and the chunk name the file as the game folder spells it, whatever spelling
    // asked for it (an entity script's path is its lower-case cache key): the name the read
    // found.
    const std::string chunk = !stream || stream->name.empty() ? real : stream->name;
    System::Print("Executing file \"" + chunk + "\"");
    if (!stream) {
        System::Print("Error: Failed to read file \"" + real + "\".");
        host->executedfiles.erase(key);
        return false;
    }
    std::string text = ReadAll(stream);
    stream->Release();
    bool result;
    NoteFileChunk(chunk);
    if (luaL_loadbuffer(S(), text.data(), text.size(), chunk.c_str()) != 0) {
        // A syntax error: its place is in this file.
        std::string message;
        if (ErrorText(message))
            PrintError(NameFileInMessage(message, chunk));
        else
            ReportError();
        result = false;
    } else {
        result = Invoke(0, 0, 0);
    }
    // A file that failed is forgotten, so that require tries it again.
    if (!result) host->executedfiles.erase(key);
    SetStackSize(saved);
    return result;
}

bool Interpreter::Require(const std::string& path) {
    std::string key = String::Lower(FileSystem::RealPath(path));
    if (!L) Reset();
    if (host->executedfiles.count(key)) return true;
    return ExecuteFile(key);
}

bool Interpreter::EvaluateString(const std::string& code) {
    int saved = GetStackSize();
    bool result = true;
    if (luaL_loadbuffer(S(), code.data(), code.size(), "") != 0) {
        const char* message = lua_tostring(S(), -1);
        System::Print(std::string("Lua:") + (message ? message : ""));
        result = false;
    }
    SetStackSize(saved);
    return result;
}

bool Interpreter::EvaluateFile(const std::string& path) {
    if (!L) Reset();
    Stream* stream = FileSystem::ReadFile(FileSystem::RealPath(path));
    if (!stream) return false;
    std::string text = ReadAll(stream);
    stream->Release();
    return EvaluateString(text);
}

void Interpreter::CheckError() {
    // The bottom slot of the state: seen directly between runs, else as the outermost run
    // found it (a binding's own slot 1 is the bottom of its call frame, not of the state).
    Debug::Assert(L && (MainThreadRunning() ? host->handlerbelowrun : lua_gettop(L) >= 1 && lua_isfunction(L, 1)));
}

Interpreter::CollectorHold::CollectorHold() {
    if (holds.depth++ == 0 && L && CollectorRunning()) {
        StopCollector();
        holds.stopped = true;
    }
}

Interpreter::CollectorHold::~CollectorHold() {
    if (--holds.depth == 0 && holds.stopped) {
        holds.stopped = false;
        if (L) LiftCollector();
    }
}

// ---- the collector's pace ----

void InterpreterHost::StopCollector() {
    const std::size_t heap = HeapBytes();
    // Since the lift, the collector took a step of its own if the heap passed the threshold
    // (or shrank: only a step frees); else what was allocated waits for one. A lift that made
    // a step due at once leaves it unknown whether the step came: it does at a check for one
    // (most allocations, and many calls that allocate nothing), which may change nothing in
    // the heap. Then what was counted stays counted, and the part that the lift made due is
    // not made due again (`armed`): a step for it at each lift would be work per lift, not
    // per byte.
    if (heap < host->liftedat || (heap >= host->threshold && heap != host->liftedat)) {
        host->pending = 0;
        host->armed = 0;
    } else {
        host->pending += heap - host->liftedat;
    }
    host->stoppedat = heap;
    lua_gc(L, LUA_GCSTOP, 0);
}

void InterpreterHost::LiftCollector() { LiftCollector(HeapBytes()); }

void InterpreterHost::LiftCollector(std::size_t heap) {
    if (heap > host->stoppedat) host->pending += heap - host->stoppedat;
    host->liftedat = heap;
    // The restart sets the threshold to heap / 100 * pause: the pause is set for it and put
    // back. With a step's worth pending that no earlier lift made due, the threshold goes
    // where that step fell due, at most the heap, so that the collector takes it at the next
    // allocation and counts what lies beyond as debt; with less, a hundredth of the heap above
    // it, the nearest above the heap a restart can place it.
    std::size_t percent = 101;
    const std::size_t fresh = host->pending - host->armed;
    if (fresh >= StepBytes) {
        const std::size_t due = heap + StepBytes - std::min(fresh, heap);
        percent = heap < 100 ? 100 : std::min<std::size_t>((due + heap / 100 - 1) / (heap / 100), 100);
        host->armed = host->pending;
    }
    if (percent == 100) {
        lua_gc(L, LUA_GCRESTART, 0);
        host->threshold = heap;
        return;
    }
    const int saved = lua_gc(L, LUA_GCSETPAUSE, static_cast<int>(percent));
    lua_gc(L, LUA_GCRESTART, -1);
    lua_gc(L, LUA_GCSETPAUSE, saved);
    host->threshold = heap / 100 * percent;
}

namespace {
int PaySteps(lua_State* s) {
    lua_gc(s, LUA_GCSTEP, static_cast<int>(*static_cast<std::size_t*>(lua_touserdata(s, 1)) / 1024));
    return 0;
}
}  // namespace

void InterpreterHost::PayOrLiftCollector() {
    const std::size_t heap = HeapBytes();
    std::size_t owed = host->pending + (heap > host->stoppedat ? heap - host->stoppedat : 0);
    if (owed < StepBytes) {
        LiftCollector(heap);
        return;
    }
    owed = std::min<std::size_t>(owed, static_cast<std::size_t>(INT_MAX) * 1024);
    lua_State* s = S();
    // The steps may still raise (memory running out, a finalizer set around the guards): the
    // error is a line of its own, and the run goes on.
    if (lua_cpcall(s, PaySteps, &owed) != 0) {
        Interpreter::ReportError();
        lua_pop(s, 1);
        if (!L) return;
    }
    // The steps leave the collector's own threshold: a step's worth above the heap in a
    // cycle, the pause's after one.
    host->pending = 0;
    host->armed = 0;
    host->liftedat = HeapBytes();
    host->threshold = host->liftedat + StepBytes;
}

std::size_t InterpreterHost::HeapBytes() {
    return static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
}

namespace {
int FullCollection(lua_State* s) {
    lua_gc(s, LUA_GCCOLLECT, 0);
    return 0;
}
}  // namespace

void Interpreter::CollectGarbage() {
    // The finalizers run here, so the collection runs as a script run does: a finalizer's
    // error is its own line and the collection goes on (one set around the guards ends it,
    // as a "Lua Error: " line).
    if (!L || !MayAccess()) return;
    lua_State* s = S();
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++host->nesting;
    int status;
    {
        ScriptRun run;
        status = lua_cpcall(s, FullCollection, nullptr);
    }
    --host->nesting;
    raising = false;
    Debug::SetInScriptCall(saved);
    if (status == 0) return;
    ReportError();
    lua_pop(s, 1);
}

std::string Interpreter::ToText(int index, int depth, bool quote) {
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(S()) + 1 + index;
    if (lua_isnumber(S(), index)) return String::FromFloat(lua_tonumber(S(), index));
    switch (lua_type(S(), index)) {
    case LUA_TSTRING: {
        std::string text = lua_tostring(S(), index);
        return quote ? "\"" + String::Replace(text, "\n", " ") + "\"" : text;
    }
    case LUA_TTABLE: {
        if (depth <= 0) return "{}";
        int saved = lua_gettop(S());
        std::string text = "{";
        bool first = true;
        lua_pushnil(S());
        while (lua_next(S(), index) != 0) {
            if (!first) text += ",";
            first = false;
            int top = lua_gettop(S());
            text += ToText(top - 1, 0, false) + "=" + ToText(top, depth - 1, true);
            lua_pop(S(), 1);
        }
        lua_settop(S(), saved);
        return text + "}";
    }
    case LUA_TNIL:
    case LUA_TNONE:
        return "nil";
    case LUA_TFUNCTION:
        return lua_iscfunction(S(), index) ? "[CFunction]" : "[Function]";
    case LUA_TTHREAD:
        return "[Thread]";
    case LUA_TLIGHTUSERDATA:
        return "[LightUserData]";
    case LUA_TUSERDATA: {
        Object* object = ToObject(index);
        if (!object) return "0x00000000";
        return depth <= 0 ? Object::GetAddress(object) : object->Debug();
    }
    case LUA_TBOOLEAN:
        return lua_toboolean(S(), index) ? "true" : "false";
    default:
        return "(?)";
    }
}

}  // namespace Corvantis

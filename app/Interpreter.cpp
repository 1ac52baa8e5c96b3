// The script host's one Lua state.
#include "app/Interpreter.h"
#include "app/SceneScripts.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include <cmath>
#include <map>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/NetworkDriver.h"
#include "core/Object.h"
#include "core/ScriptSeam.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "core/platform/Random.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "network/Client.h"
#include "network/Message.h"
#include "network/NetworkAddress.h"
#include "script_api/Script.h"

#include "core/AABB.h"
#include "core/Mat3.h"
#include "core/Mat4.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

namespace {

lua_State* L = nullptr;
// While a script binding of Interpreter runs, the thread that called it.
lua_State* active = nullptr;

// The stack the wrappers work on: the calling script's thread, else the main thread.
lua_State* S() { return active ? active : L; }

std::map<std::string, bool> executedfiles;

// Script runs nested through the engine (dofile, require, ExecuteFile, ExecuteString,
// Invoke from scripts): each level costs native stack, so the depth is limited to what fits
// a 1 MB stack in the sanitizer build.
const int MaxNesting = 100;
int nesting = 0;
// The nesting level at which the innermost open script binding that may start a nested run
// was called (-1: none).
int boundary = -1;
Client* client = nullptr;
// Whether the main thread's bottom slot held a function (the error handler) when the
// outermost script run began. While a script runs, that slot lies below every frame a
// binding can reach, so it keeps what it held then.
bool handlerbelowrun = false;
NetworkAddress debuggeraddress;
bool connected = false;

// ---- the collector hold (Interpreter::CollectorHold) ----

// The holds open in the engine code running now, and whether the outermost one stopped the
// collector (it was running then). A script run the host starts meanwhile sets both aside
// (ScriptRun).
struct CollectorHolds {
    int depth = 0;
    bool stopped = false;
} holds;

bool CollectorRunning() { return lua_gc(L, LUA_GCISRUNNING, 0) != 0; }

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

// ---- the seam through which core's Object reaches the script side ----

// Whether the class of the script value at index has the value collector. Only those values
// may be handed to the collector: for any other class the runtime's fallback would free() a
// live engine object.
bool HasCollector(int index) {
    if (!lua_getmetatable(S(), index)) return false;
    lua_pushstring(S(), ".collector");
    lua_rawget(S(), -2);
    bool collected = lua_isfunction(S(), -1);
    lua_pop(S(), 2);
    return collected;
}

void SeamPushObject(Object* object, bool takeownership) {
    Interpreter::GetStackSize();  // creates the state on first use
    if (!object) {
        lua_pushnil(S());
        return;
    }
    std::string type = object->GetClassName();
    luaL_getmetatable(S(), type.c_str());
    bool known = lua_istable(S(), -1);
    lua_pop(S(), 1);
    Script::PushUserType(S(), object, known ? type.c_str() : "Object");
    if (takeownership && HasCollector(lua_gettop(S()))) {
        // Allocated on its own and now the scripts': freeable, also once they take it back
        // from the collector.
        Script::NoteHeapValue(object);
        tolua_register_gc(S(), lua_gettop(S()));
    }
}

void SeamUnbind(Object* object) { Script::Unbind(object); }

// The engine's own table, read and written raw: this runs in an object's destructor too,
// where no script (a metamethod of the globals or of the table) may run.
void SeamSetObjectTableEntry(Object* object, bool on) {
    int saved = Interpreter::GetStackSize();
    lua_pushliteral(S(), "objecttable");
    lua_rawget(S(), LUA_GLOBALSINDEX);
    if (!lua_istable(S(), -1)) {
        Interpreter::SetStackSize(saved);
        Debug::Error("Object table not found.");
    }
    SeamPushObject(object, false);
    if (on)
        SeamPushObject(object, false);
    else
        lua_pushnil(S());
    lua_rawset(S(), -3);
    Interpreter::SetStackSize(saved);
}

void SeamCollectGarbage() { Interpreter::CollectGarbage(); }

int SeamMemoryUsage() {
    lua_State* L = Interpreter::GetState();
    return L ? lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0) : 0;
}

void InstallSeam() {
    // Engine code (an object's destructor among it) works on the state through these.
    ScriptSeam::PushObject = Interpreter::Held<SeamPushObject>::Call;
    ScriptSeam::UnbindObject = Interpreter::Held<SeamUnbind>::Call;
    ScriptSeam::SetObjectTableEntry = Interpreter::Held<SeamSetObjectTableEntry>::Call;
    ScriptSeam::CollectGarbage = SeamCollectGarbage;
    ScriptSeam::MemoryUsage = SeamMemoryUsage;
    InstallSceneScripts();
}

// The seam is in place as soon as the host is linked in.
struct SeamInstaller {
    SeamInstaller() { InstallSeam(); }
} seaminstaller;

// ---- math.random and math.randomseed over the engine generator ----

int ScriptRandom(lua_State* s) {
    lua_Number r = static_cast<lua_Number>(RandomGenerator::Next() % 32767) / static_cast<lua_Number>(32767);
    switch (lua_gettop(s)) {
    case 0:
        lua_pushnumber(s, r);
        break;
    case 1: {
        int u = luaL_checkint(s, 1);
        luaL_argcheck(s, 1 <= u, 1, "interval is empty");
        lua_pushnumber(s, std::floor(r * u) + 1);
        break;
    }
    case 2: {
        int l = luaL_checkint(s, 1);
        int u = luaL_checkint(s, 2);
        luaL_argcheck(s, l <= u, 2, "interval is empty");
        lua_pushnumber(s, std::floor(r * (static_cast<lua_Number>(u) - l + 1)) + l);
        break;
    }
    default:
        return luaL_error(s, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* s) {
    RandomGenerator::Seed(static_cast<unsigned int>(luaL_checkint(s, 1)));
    return 0;
}

void ReplaceRandom(lua_State* s) {
    lua_getglobal(s, "math");
    if (lua_istable(s, -1)) {
        lua_pushcfunction(s, ScriptRandom);
        lua_setfield(s, -2, "random");
        lua_pushcfunction(s, ScriptRandomSeed);
        lua_setfield(s, -2, "randomseed");
    }
    lua_pop(s, 1);
}

std::string ReadAll(Stream* stream) {
    std::string text;
    while (!stream->EOF()) text.push_back(static_cast<char>(stream->ReadUChar()));
    return text;
}

// Milliseconds since start on the wrapping 32-bit clock.
unsigned int Elapsed(int start) {
    return static_cast<unsigned int>(Time::Millisecs()) - static_cast<unsigned int>(start);
}

// Polls the debugger client until it reports the event with the given id (-1 connected,
// -2 disconnected), dropping any other message; false once timeout milliseconds (when
// positive) have passed without it.
bool AwaitClientEvent(int id, int timeout) {
    int start = Time::Millisecs();
    for (;;) {
        Message* message = client->Update(0);
        if (message) {
            bool arrived = message->id == id && message->event;
            delete message;
            if (arrived) return true;
        }
        if (timeout > 0 && Elapsed(start) > static_cast<unsigned int>(timeout)) return false;
        Time::Delay(1);
    }
}

// Whether another nested run may start. Past the limit, a script binding asking for it
// directly gets a script error (it unwinds through the binding alone to the script's own
// protected call); engine code gets false, also when a script called it.
bool MayNest() {
    if (nesting < MaxNesting) return true;
    std::string message = "Scripts nested more than " + std::to_string(MaxNesting) + " levels deep.";
    if (Debug::GetInScriptCall() && boundary == nesting) {
        Interpreter::raising = true;
        luaL_error(S(), "%s", message.c_str());
    }
    System::Print("Lua Error: " + message);
    return false;
}

bool IsFullUserdata(int index) { return lua_type(S(), index) == LUA_TUSERDATA; }

// ---- the engine's lookups and assignments on script values ----
//
// A lookup or an assignment may run a script function: an __index or __newindex function
// met along the value's metatables. An error it raises must not unwind through the engine
// frames that asked, so such a lookup runs protected: the error ends there as a "Lua Error: "
// line (a lookup reads nil, an assignment is dropped), and the engine goes on as on a
// return. Indexing what cannot be indexed (a nil, a number) is the same kind of error.
// Most lookups meet no function (a plain table, or one whose __index is a plain table): they
// take the raw path, with no protected call and nothing allocated.

// Registry references, per state: the protected operations below. (The event names are
// pushed afresh: a script reaches the registry through debug.getregistry, and a name it
// changed there would make a function look like a plain table.)
enum LookupRef { GetKeyRef, GetNameRef, SetKeyRef, SetNameRef, LookupRefCount };
int lookuprefs[LookupRefCount];

// value[key]: value at 1, key at 2.
int ProtectedGetKey(lua_State* s) {
    lua_gettable(s, 1);
    return 1;
}

// value.name: value at 1, the name's characters (a light userdata) at 2.
int ProtectedGetName(lua_State* s) {
    lua_getfield(s, 1, static_cast<const char*>(lua_touserdata(s, 2)));
    return 1;
}

// value[key] = v: value at 1, key at 2, v at 3.
int ProtectedSetKey(lua_State* s) {
    lua_settable(s, 1);
    return 0;
}

// value.name = v: value at 1, the name's characters at 2, v at 3.
int ProtectedSetName(lua_State* s) {
    lua_setfield(s, 1, static_cast<const char*>(lua_touserdata(s, 2)));
    return 0;
}

void MakeLookupRefs(lua_State* s) {
    const lua_CFunction operations[] = {ProtectedGetKey, ProtectedGetName, ProtectedSetKey, ProtectedSetName};
    for (int i = 0; i < 4; ++i) {
        lua_pushcfunction(s, operations[i]);
        lookuprefs[i] = luaL_ref(s, LUA_REGISTRYINDEX);
    }
}

int AbsoluteIndex(lua_State* s, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(s) + index + 1 : index;
}

// Whether indexing (or assigning into, with newindex) the value at index runs plain table
// operations only: it is a table, and each metatable met on the way has no such event or a
// table (followed on) as it.
bool PlainAccess(lua_State* s, int index, bool newindex) {
    if (!lua_istable(s, index)) return false;
    if (!lua_getmetatable(s, index)) return true;
    // A table's metatable at top + 1. The interpreter gives up with an error after 100
    // tables; a chain that may reach that many is left to the protected path.
    const int top = lua_gettop(s) - 1;
    bool plain = false;
    for (int step = 0; step < 99; ++step) {
        if (newindex)
            lua_pushliteral(s, "__newindex");
        else
            lua_pushliteral(s, "__index");
        lua_rawget(s, top + 1);
        if (lua_isnil(s, -1)) {
            plain = true;
            break;
        }
        if (!lua_istable(s, -1) || !lua_getmetatable(s, -1)) {
            plain = lua_istable(s, -1);
            break;
        }
        lua_replace(s, top + 1);
        lua_settop(s, top + 1);
    }
    lua_settop(s, top);
    return plain;
}

// Runs the operation with the given number of arguments (the operation's function below
// them) as the scripts run, protected; false, with a "Lua Error: " line and the stack as it
// was below the function, when it raised.
bool RunAccess(lua_State* s, int arguments, int results) {
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++nesting;
    int status;
    {
        ScriptRun run;
        status = lua_pcall(s, arguments, results, 0);
    }
    --nesting;
    Interpreter::raising = false;
    Debug::SetInScriptCall(saved);
    if (status == 0) return true;
    Interpreter::ReportError();
    lua_pop(s, 1);
    return false;
}

// Whether a protected access may start: past the nesting limit it is refused with the
// limit's "Lua Error: " line (nothing raised).
bool MayAccess() {
    if (nesting < MaxNesting) return true;
    System::Print("Lua Error: Scripts nested more than " + std::to_string(MaxNesting) + " levels deep.");
    return false;
}

// Replaces the key at the top by value[key], value at index.
void GetKey(lua_State* s, int index) {
    if (PlainAccess(s, index, false)) {
        lua_gettable(s, index);
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 1);
        lua_pushnil(s);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, lookuprefs[GetKeyRef]);
    lua_pushvalue(s, index);
    lua_pushvalue(s, -3);
    lua_remove(s, -4);
    if (!RunAccess(s, 2, 1)) lua_pushnil(s);
}

// Pushes value.name, value at index.
void GetName(lua_State* s, int index, const std::string& name) {
    if (PlainAccess(s, index, false)) {
        lua_getfield(s, index, name.c_str());
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pushnil(s);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, lookuprefs[GetNameRef]);
    lua_pushvalue(s, index);
    lua_pushlightuserdata(s, const_cast<char*>(name.c_str()));
    if (!RunAccess(s, 2, 1)) lua_pushnil(s);
}

// Pops the key and the value at the top (value above key) into the value at index.
void SetKey(lua_State* s, int index) {
    if (PlainAccess(s, index, true)) {
        lua_settable(s, index);
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 2);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, lookuprefs[SetKeyRef]);
    lua_pushvalue(s, index);
    lua_pushvalue(s, -4);
    lua_pushvalue(s, -4);
    lua_remove(s, -6);
    lua_remove(s, -5);
    RunAccess(s, 3, 0);
}

// Pops the value at the top into value.name, value at index.
void SetName(lua_State* s, int index, const std::string& name) {
    if (PlainAccess(s, index, true)) {
        lua_setfield(s, index, name.c_str());
        return;
    }
    index = AbsoluteIndex(s, index);
    if (!MayAccess()) {
        lua_pop(s, 1);
        return;
    }
    lua_rawgeti(s, LUA_REGISTRYINDEX, lookuprefs[SetNameRef]);
    lua_pushvalue(s, index);
    lua_pushlightuserdata(s, const_cast<char*>(name.c_str()));
    lua_pushvalue(s, -4);
    lua_remove(s, -5);
    RunAccess(s, 3, 0);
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
}

}  // namespace

// ---- state and execution ----

bool Interpreter::Reset() {
    if (Debug::GetInScriptCall()) return false;
    InstallSeam();
    CloseState();

    delete client;
    client = nullptr;
    executedfiles.clear();
    connected = false;

    NetworkDriver* driver = NetworkDriver::GetCurrent();
    client = driver ? driver->CreateClient() : nullptr;

    System::Print("Initializing Lua...");
    L = luaL_newstate();
    Script::SetState(L);
    // Made inside a hold (the first use of the state, from engine code): held from the start.
    if (holds.depth > 0) {
        lua_gc(L, LUA_GCSTOP, 0);
        holds.stopped = true;
    }
    MakeLookupRefs(L);
    luaL_openlibs(L);
    ReplaceRandom(L);
    tolua_open(L);
    RegisterScriptAPI(L);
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
    ExecuteString("function print(o)\n\tSystem:Print(o)\nend\n");
    return true;
}

lua_State* Interpreter::GetState() { return L; }

lua_State* Interpreter::GetThread() { return S(); }

Interpreter::ThreadScope::ThreadScope(lua_State* thread) : previous(active) { active = thread; }

Interpreter::ThreadScope::~ThreadScope() { active = previous; }

bool Interpreter::InScriptCall() { return Debug::GetInScriptCall(); }

Interpreter::ScriptBoundary::ScriptBoundary() : previous(boundary) { boundary = nesting; }

Interpreter::ScriptBoundary::~ScriptBoundary() { boundary = previous; }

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
    if (S() == L && !MainThreadRunning()) handlerbelowrun = lua_gettop(L) - arguments - 1 >= 1 && lua_isfunction(L, 1);
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++nesting;
    int status;
    {
        ScriptRun run;
        status = lua_pcall(S(), arguments, results, errorfunction);
    }
    --nesting;
    raising = false;
    if (status != 0) {
        ReportError();
        Debug::SetInScriptCall(saved);
        return false;
    }
    Debug::SetInScriptCall(saved);
    return true;
}

void Interpreter::ReportError() {
    if (!lua_isstring(S(), -1)) {
        // An error value that is not a text (error({}), error()): describe it.
        System::Print("Lua Error: " + ToText(-1, 1, false));
        return;
    }
    lua_pushvalue(S(), -1);
    std::string message = lua_tostring(S(), -1) ? lua_tostring(S(), -1) : "";
    lua_pop(S(), 1);
    std::string report;
    for (const std::string& piece : String::Split(message, "\n")) {
        if (!report.empty()) report += "|";
        report += String::Trim(piece);
    }
    System::Print("Lua Error: " + report);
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
    executedfiles[key] = true;
    System::Print("Executing file \"" + real + "\"");
    Stream* stream = FileSystem::ReadFile(real);
    if (!stream) {
        System::Print("Error: Failed to read file \"" + real + "\".");
        executedfiles.erase(key);
        return false;
    }
    std::string text = ReadAll(stream);
    stream->Release();
    bool result;
    if (luaL_loadbuffer(S(), text.data(), text.size(), real.c_str()) != 0) {
        ReportError();
        result = false;
    } else {
        result = Invoke(0, 0, 0);
    }
    // A file that failed is forgotten, so that require tries it again.
    if (!result) executedfiles.erase(key);
    SetStackSize(saved);
    return result;
}

bool Interpreter::Require(const std::string& path) {
    std::string key = String::Lower(FileSystem::RealPath(path));
    if (!L) Reset();
    if (executedfiles.count(key)) return true;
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
    Debug::Assert(L && (MainThreadRunning() ? handlerbelowrun : lua_gettop(L) >= 1 && lua_isfunction(L, 1)));
}

Interpreter::CollectorHold::CollectorHold() {
    if (holds.depth++ == 0 && L && CollectorRunning()) {
        lua_gc(L, LUA_GCSTOP, 0);
        holds.stopped = true;
    }
}

Interpreter::CollectorHold::~CollectorHold() {
    if (--holds.depth == 0 && holds.stopped) {
        holds.stopped = false;
        if (L) lua_gc(L, LUA_GCRESTART, 0);
    }
}

namespace {
int FullCollection(lua_State* s) {
    lua_gc(s, LUA_GCCOLLECT, 0);
    return 0;
}
}  // namespace

void Interpreter::CollectGarbage() {
    // The finalizers run here, so the collection runs as a script run does: an error one
    // raises ends it as a "Lua Error: " line.
    if (!L || !MayAccess()) return;
    lua_State* s = S();
    bool saved = Debug::GetInScriptCall();
    Debug::SetInScriptCall(true);
    ++nesting;
    int status;
    {
        ScriptRun run;
        status = lua_cpcall(s, FullCollection, nullptr);
    }
    --nesting;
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

// ---- the debugger connection ----

bool Interpreter::Connect(const std::string& host, int port, int timeout) {
    if (!L) Reset();
    // A client whose driver is gone is replaced by one of the current driver.
    if (client && !client->driver) {
        delete client;
        client = nullptr;
        connected = false;
    }
    if (!client) {
        NetworkDriver* driver = NetworkDriver::GetCurrent();
        client = driver ? driver->CreateClient() : nullptr;
    }
    if (!client) return false;
    debuggeraddress = NetworkAddress(host, port);
    // Connecting drops any earlier connection at once.
    connected = false;
    if (!client->Connect(debuggeraddress)) return false;
    if (!AwaitClientEvent(-1, timeout)) return false;
    connected = true;
    return true;
}

bool Interpreter::Disconnect(int timeout) {
    if (!connected) return true;
    if (!client) {
        connected = false;
        return true;
    }
    client->Disconnect(false);
    if (AwaitClientEvent(-2, timeout)) {
        connected = false;
        return true;
    }
    client->Disconnect(true);
    connected = false;
    return false;
}

bool Interpreter::IsConnected() { return connected; }

// ---- stack wrappers ----

void Interpreter::NewTable() { lua_createtable(S(), 0, 0); }
void Interpreter::PushNull() { lua_pushnil(S()); }
void Interpreter::PushBool(bool value) { lua_pushboolean(S(), value ? 1 : 0); }
void Interpreter::PushInt(int value) { lua_pushnumber(S(), Math::Round(static_cast<float>(value))); }
void Interpreter::PushFloat(float value) { lua_pushnumber(S(), value); }
void Interpreter::PushString(const std::string& text) { lua_pushstring(S(), text.c_str()); }
void Interpreter::PushCObject(void* pointer) { lua_pushlightuserdata(S(), pointer); }

void Interpreter::PushObject(Object* object) {
    if (!object)
        lua_pushnil(S());
    else
        object->Push(false);
}

namespace {
template <class T>
void PushValueCopy(const T& value, const char* type) {
    Script::PushValue(S(), value, type);
}
}  // namespace

void Interpreter::PushVec2(const Vec2& value) { PushValueCopy(value, "Vec2"); }
void Interpreter::PushVec3(const Vec3& value) { PushValueCopy(value, "Vec3"); }
void Interpreter::PushVec4(const Vec4& value) { PushValueCopy(value, "Vec4"); }
void Interpreter::PushMat3(const Mat3& value) { PushValueCopy(value, "Mat3"); }
void Interpreter::PushMat4(const Mat4& value) { PushValueCopy(value, "Mat4"); }
void Interpreter::PushAABB(const AABB& value) { PushValueCopy(value, "AABB"); }

void Interpreter::PushValue(int index) { lua_pushvalue(S(), index); }
void Interpreter::Remove(int index) { lua_remove(S(), index); }
void Interpreter::Pop(int count) { lua_settop(S(), -count - 1); }
void Interpreter::GetTable(int index) { GetKey(S(), index); }
void Interpreter::SetTable(int index) { SetKey(S(), index); }
void Interpreter::GetField(const std::string& name, int index) { GetName(S(), index, name); }
void Interpreter::SetField(const std::string& name, int index) { SetName(S(), index, name); }
void Interpreter::GetGlobal(const std::string& name) { GetName(S(), LUA_GLOBALSINDEX, name); }
void Interpreter::SetGlobal(const std::string& name) { SetName(S(), LUA_GLOBALSINDEX, name); }
bool Interpreter::IsString(int index) { return lua_isstring(S(), index) != 0; }
bool Interpreter::IsNumber(int index) { return lua_isnumber(S(), index) != 0; }
bool Interpreter::IsBool(int index) { return lua_isboolean(S(), index); }
bool Interpreter::IsFunction(int index) { return lua_isfunction(S(), index); }
bool Interpreter::IsTable(int index) { return lua_istable(S(), index); }
bool Interpreter::IsObject(int index) { return lua_isuserdata(S(), index) != 0; }

std::string Interpreter::ToString(int index) {
    if (!lua_isstring(S(), index)) return "";
    // Converted on a copy, so that a number on the stack stays a number.
    lua_pushvalue(S(), index);
    std::string text = lua_tostring(S(), -1);
    lua_pop(S(), 1);
    return text;
}

float Interpreter::ToNumber(int index) { return static_cast<float>(lua_tonumber(S(), index)); }

bool Interpreter::ToBool(int index) { return tolua_toboolean(S(), index, 0) != 0; }

Object* Interpreter::ToObject(int index) {
    // Only script values of engine classes hold an object; other userdata (light
    // pointers, file handles) give null.
    if (!IsFullUserdata(index)) return nullptr;
    if (index < 0) index = lua_gettop(S()) + 1 + index;
    int top = lua_gettop(S());
    tolua_Error error;
    // The type check leaves values behind for userdata of other libraries.
    bool object = tolua_isusertype(S(), index, "Object", 0, &error) != 0;
    lua_settop(S(), top);
    return object ? static_cast<Object*>(tolua_tousertype(S(), index, nullptr)) : nullptr;
}

}  // namespace Corvantis

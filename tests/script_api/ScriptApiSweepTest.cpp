// The script-API sweep: every registered class and member, read from the registration log,
// is called with hostile receivers and argument lists in a fresh script state. Each call
// must return or raise a script error: no crash, no sanitizer report, no hang. Engine
// errors that are fatal by design (Debug::Error) count as an answer.
//
// The calls run in child processes (one at a time, each continuing where the last one
// stopped), so a crash names the call that caused it and the sweep goes on after it. The
// sweep comes in parts, each a test of its own over a share of the members, so that each
// ends well within its time limit on a loaded machine; together they call every member.
// CORVANTIS_SWEEP=long adds every pair of hostile values as an argument list (the fuzz
// script runs that form); CORVANTIS_SWEEP_CLASSES=A,B limits the sweep to some classes.
// Both forms also pass nil and a deleted object to every argument the reference types
// nullable ("Entity?"), the other arguments well formed (`entity:CopyKids(nil, 1)`): the
// hostile lists seldom put nil where a function takes it among arguments it accepts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#include "tolua++.h"

#include "app/Interpreter.h"
#include "core/String.h"
#include "script_api/Script.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;

namespace {

// Hostile values, each a Lua expression evaluated in the fresh state. CLASS, INSTANCE and
// STALEINSTANCE are set per class by the prelude.
struct Value {
    const char* name;
    const char* lua;
};
const Value values[] = {
    {"nil", "nil"},
    {"true", "true"},
    {"false", "false"},
    {"0", "0"},
    {"1", "1"},
    {"10", "10"},
    {"-1", "-1"},
    {"0.5", "0.5"},
    {"2^40", "2^40"},
    {"-2^40", "-2^40"},
    {"NaN", "0/0"},
    {"inf", "1/0"},
    {"-inf", "-1/0"},
    {"''", "''"},
    {"'x'", "'x'"},
    {"'12'", "'12'"},
    {"huge string", "string.rep('x', 65536)"},
    {"{}", "{}"},
    {"function", "print"},
    {"coroutine", "coroutine.create(print)"},
    {"io.stdout", "io.stdout"},
    {"newproxy", "newproxy(true)"},
    {"fake table instance", "{['.c_instance'] = newproxy()}"},
    {"released value", "(function() local v = Vec3 and Vec3(1, 2, 3) if v then v:Release() end return v end)()"},
    {"released engine object",
     "(function() local s = FileSystem and FileSystem:WriteFile('released.tmp') if s then s:Release() end return s "
     "end)()"},
    {"Vec3", "Vec3 and Vec3(1, 2, 3)"},
    {"view", "(function() VIEWOWNER = AABB and AABB() return VIEWOWNER and VIEWOWNER.min end)()"},
    {"the class table", "CLASS"},
    {"another class table", "OTHERCLASS"},
    {"an instance", "INSTANCE"},
    {"a released instance", "STALEINSTANCE"},
};
const int valueCount = sizeof(values) / sizeof(values[0]);

int ValueIndex(const std::string& name) {
    for (int i = 0; i < valueCount; ++i)
        if (name == values[i].name) return i;
    ADD_FAILURE() << "no hostile value " << name;
    return 0;
}

// Instances of classes the generic tries (calling the class, Create, GetCurrent) miss.
const std::map<std::string, std::string> instanceMakers = {
    {"Object", "Vec3(1, 2, 3)"},
    {"Stream", "FileSystem:WriteFile('instance.tmp')"},
    // With a child that is drawn and one that lights: a walk over the children has work.
    {"Entity", "(function() local e = Pivot:Create() Model:Box(e) PointLight:Create(e) return e end)()"},
    {"Light", "PointLight:Create()"},
    {"Driver", "SoundDriver:GetCurrent()"},
    {"Asset", "Material:Create()"},
    {"Shape", "Shape:Box()"},
    {"Texture", "Texture:Create(4, 4)"},
};

// Arguments of classes made from a file, a new object each time (the nullable calls' other
// arguments and their deleted values).
const std::map<std::string, std::string> argumentMakers = {
    {"Font", "Font:Load('Fonts/Arial.ttf', 12, 1, 0, Asset.Unmanaged)"},
};

// Members that wait as long as the script asks (a time-out or a delay in milliseconds):
// their hostile values are hangs by design.
const std::set<std::string> waits = {"Time.Delay", "Interpreter.Connect", "Interpreter.Disconnect"};

// The event handlers of class tables and the runtime's tolua functions.
const char* const handlers[] = {"__index", "__newindex", "__call", "__gc", "__add", "__sub",
                                "__mul",   "__div",      "__eq",   "__lt", "__le",  ".collector"};
const char* const toluaFunctions[] = {"cast",    "takeownership", "releaseownership", "inherit", "setpeer",
                                      "getpeer", "type"};

enum Kind { Call, Get, Set, RawGet, RawSet, Snippet };

struct Member {
    std::string klass;  // "" for the globals, "tolua" for the tolua table
    std::string name;
    Kind kind;
};

struct SweepCall {
    int member;
    Kind kind;
    int receiver;  // index into values, -1 for none (globals and tolua functions)
    std::vector<int> arguments;
    std::string lua;  // a Snippet's statement
};

std::string Describe(const Member& m, const SweepCall& c) {
    std::string args;
    for (size_t i = 0; i < c.arguments.size(); ++i) args += (i ? ", " : "") + std::string(values[c.arguments[i]].name);
    std::string who = m.klass.empty() ? m.name : m.klass + "." + m.name;
    std::string self = c.receiver >= 0 ? std::string(values[c.receiver].name) : "";
    switch (c.kind) {
    case Snippet:
        return c.lua;
    case Get:
        return "read " + who + " of " + self;
    case Set:
        return "write " + who + " of " + self + " = " + args;
    case RawGet:
        return who + " getter(" + self + ")";
    case RawSet:
        return who + " setter(" + self + ", " + args + ")";
    default:
        return who + "(" + (self.empty() ? args : self + (args.empty() ? "" : "; " + args)) + ")";
    }
}

// Every class and member of the registration log.
std::vector<Member> RegisteredMembers() {
    Script::ClearRecording();
    Script::SetRecording(true);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptAPI(L);
    lua_close(L);
    Script::SetRecording(false);
    std::vector<Member> members;
    std::set<std::string> seen;
    std::vector<std::string> classes;
    auto add = [&](const std::string& klass, const std::string& name, Kind kind) {
        if (seen.insert(klass + "\n" + name + "\n" + std::to_string(kind)).second)
            members.push_back({klass, name, kind});
    };
    for (const Script::Registration& r : Script::GetRecording()) {
        if (r.kind == Script::Registration::Class) classes.push_back(r.name);
        if (r.kind == Script::Registration::Function) add(r.module, r.name, Call);
        if (r.kind == Script::Registration::Variable || r.kind == Script::Registration::Constant) {
            add(r.module, r.name, Get);
            add(r.module, r.name, RawGet);
            if (r.kind == Script::Registration::Variable) {
                add(r.module, r.name, Set);
                add(r.module, r.name, RawSet);
            }
        }
    }
    Script::ClearRecording();
    for (const std::string& klass : classes)
        for (const char* handler : handlers) add(klass, handler, Call);
    for (const char* function : toluaFunctions) add("tolua", function, Call);

    // CORVANTIS_SWEEP_CLASSES limits the sweep (for reproducing one finding).
    if (const char* only = std::getenv("CORVANTIS_SWEEP_CLASSES")) {
        std::vector<std::string> keep = String::Split(only, ",");
        std::vector<Member> chosen;
        for (const Member& m : members)
            if (std::find(keep.begin(), keep.end(), m.klass) != keep.end()) chosen.push_back(m);
        members = chosen;
    }
    return members;
}

// The statements that pass nil and a deleted object to each argument the reference types
// nullable, by member (class, name, kind): for every form of a function
// (`entity:CopyKids(target: Entity?, mode: integer)`: `INSTANCE:CopyKids(nil, 1)` and
// `INSTANCE:CopyKids(STALE('Entity'), 1)`), a class's constructor and a variable written.
// MAKE(class) and STALE(class) come from the prelude.
std::map<std::string, std::vector<std::string>> NullableCalls() {
    std::map<std::string, std::vector<std::string>> calls;
    std::ifstream in(std::string(CORVANTIS_SOURCE_DIR) + "/docs/reference.md");
    EXPECT_TRUE(in.good()) << "no docs/reference.md";
    auto key = [](const std::string& klass, const std::string& name, Kind kind) {
        return klass + "\n" + name + "\n" + std::to_string(kind);
    };
    // "source: Object? = nil" -> "Object?"
    auto typeOf = [](std::string param) {
        size_t colon = param.find(": ");
        std::string type = colon == std::string::npos ? "" : param.substr(colon + 2);
        return type.substr(0, type.find(' '));
    };
    auto made = [](const std::string& type) {
        if (type == "number" || type == "integer") return std::string("1");
        if (type == "boolean") return std::string("true");
        if (type == "string" || type == "string?") return std::string("'x'");
        return "MAKE('" + (type.back() == '?' ? type.substr(0, type.size() - 1) : type) + "')";
    };
    static const std::regex function(R"(^(\w+)([:.])(\w+)\((.*)\)( -> .*)?$)");
    static const std::regex constructor(R"(^(\w+)\((.*)\)( -> .*)?$)");
    static const std::regex variable(R"(^(\w+)\.(\w+): (\w+)\?$)");
    std::string klass;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) klass = line.substr(3);
        if (line.rfind("- `", 0) != 0) continue;
        std::string code = line.substr(3, line.find('`', 3) - 3);
        std::smatch m;
        if (std::regex_match(code, m, variable)) {
            if (line.find("write") != std::string::npos)
                for (const std::string& v : {std::string("nil"), "STALE('" + m[3].str() + "')"})
                    calls[key(klass, m[2], Set)].push_back("INSTANCE." + m[2].str() + " = " + v);
            continue;
        }
        std::string call, params, member;
        if (std::regex_match(code, m, function) && m[2] == ":") {
            call = (std::islower(static_cast<unsigned char>(m[1].str()[0])) ? "INSTANCE:" : "CLASS:") + m[3].str();
            member = m[3];
            params = m[4];
        } else if (std::regex_match(code, m, constructor) && m[1] == klass) {
            call = "CLASS";
            member = "__call";
            params = m[2];
        } else {
            continue;
        }
        std::vector<std::string> types;
        for (const std::string& p : String::Split(params, ", ")) types.push_back(typeOf(p));
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i].empty() || types[i].back() != '?') continue;
            std::vector<std::string> tries = {"nil"};
            if (types[i] != "string?") tries.push_back("STALE('" + types[i].substr(0, types[i].size() - 1) + "')");
            for (const std::string& v : tries) {
                std::string args;
                for (size_t j = 0; j < types.size(); ++j) args += (j ? ", " : "") + (j == i ? v : made(types[j]));
                calls[key(klass, member, Call)].push_back(call + "(" + args + ")");
            }
        }
    }
    return calls;
}

// The calls of the whole sweep, member after member; `planned` gets the keys of NullableCalls
// that found their member.
std::vector<SweepCall> PlanCalls(const std::vector<Member>& members, bool longrun,
                                 std::set<std::string>* planned = nullptr) {
    const std::map<std::string, std::vector<std::string>> nullable = NullableCalls();
    std::vector<std::vector<int>> full = {{}};
    for (int v = 0; v < valueCount; ++v) {
        full.push_back({v});
        full.push_back(std::vector<int>(8, v));
    }
    // Text first, then numbers or objects: the shape of many creators and setters.
    for (const char* v : {"0", "1", "10", "-1", "2^40", "NaN", "inf", "nil", "Vec3", "an instance"}) {
        std::vector<int> list(8, ValueIndex(v));
        list[0] = ValueIndex("'x'");
        full.push_back(list);
        list[0] = ValueIndex("an instance");
        full.push_back(list);
    }
    if (longrun)
        for (int a = 0; a < valueCount; ++a)
            for (int b = 0; b < valueCount; ++b) full.push_back({a, b});
    std::vector<std::vector<int>> few = {
        {}, {ValueIndex("nil")}, {ValueIndex("0")}, {ValueIndex("'x'")}, {ValueIndex("an instance")}};
    const int classtable = ValueIndex("the class table"), instance = ValueIndex("an instance");
    std::vector<int> hostileSelves;
    for (const char* v : {"nil", "'x'", "{}", "io.stdout", "newproxy", "fake table instance", "released value",
                          "released engine object", "Vec3", "view", "another class table", "a released instance"})
        hostileSelves.push_back(ValueIndex(v));

    std::vector<SweepCall> calls;
    for (int m = 0; m < static_cast<int>(members.size()); ++m) {
        const Member& member = members[m];
        if (waits.count(member.klass + "." + member.name)) continue;
        bool global = member.klass.empty() || member.klass == "tolua";
        if (global) {
            for (const auto& args : full) calls.push_back({m, Call, -1, args, {}});
            continue;
        }
        std::vector<int> selves = {classtable, instance};
        selves.insert(selves.end(), hostileSelves.begin(), hostileSelves.end());
        auto snippets = nullable.find(member.klass + "\n" + member.name + "\n" + std::to_string(member.kind));
        if (snippets != nullable.end()) {
            for (const std::string& lua : snippets->second) calls.push_back({m, Snippet, -1, {}, lua});
            if (planned) planned->insert(snippets->first);
        }
        for (int self : selves) {
            bool wellformed = self == classtable || self == instance;
            switch (member.kind) {
            case Call:
                for (const auto& args : wellformed ? full : few) calls.push_back({m, Call, self, args, {}});
                break;
            case Get:
            case RawGet:
                calls.push_back({m, member.kind, self, {}, {}});
                break;
            case Set:
            case RawSet:
                for (int v = 0; v < valueCount; ++v)
                    if (wellformed || v % 4 == 0) calls.push_back({m, member.kind, self, {v}, {}});
                break;
            case Snippet:  // a kind of call, never of a member
                break;
            }
        }
    }
    return calls;
}

// The number of parts the sweep comes in, and the calls of one: the members whose first call
// falls in the part's share of all calls (a member's calls stay in one part, in one script
// state after another as in the whole sweep).
constexpr int sweepParts = 16;

std::vector<SweepCall> PartOf(const std::vector<SweepCall>& calls, int part) {
    std::vector<SweepCall> mine;
    bool in = false;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (i == 0 || calls[i].member != calls[i - 1].member)
            in = static_cast<int>(i * sweepParts / calls.size()) == part;
        if (in) mine.push_back(calls[i]);
    }
    return mine;
}

// A snippet's error that says the call never reached its member: no instance of the class, or no
// deleted object of an argument's class.
const char* const unreached = "sweep: ";

bool Unreached(const std::string& error) {
    return error.find(unreached) != std::string::npos ||
           error.find("global 'INSTANCE' (a nil value)") != std::string::npos;
}

// The per-class prelude: the class under test, an instance of it, a released one, and the
// hostile values; then the one function every call goes through.
std::string Prelude(const std::string& klass) {
    std::ostringstream lua;
    lua << "CLASS = " << (klass.empty() ? "nil" : klass == "tolua" ? "tolua" : klass) << "\n";
    lua << "OTHERCLASS = (CLASS == Object) and Vec3 or Object\n";
    lua << "local function try(f) local ok, v = pcall(f) if ok and type(v) == 'userdata' then return v end end\n";
    lua << "local function make()\n";
    auto special = instanceMakers.find(klass);
    if (special != instanceMakers.end())
        lua << "  local v = try(function() return " << special->second << " end) if v then return v end\n";
    lua << "  if type(CLASS) ~= 'table' or CLASS == tolua then return nil end\n"
           "  return try(function() return CLASS() end) or try(function() return CLASS:Create() end)\n"
           "      or try(function() return CLASS:GetCurrent() end)\n"
           "end\n"
           "INSTANCE = make()\n"
           "MAKERS = {}\n";
    for (const auto& makers : {instanceMakers, argumentMakers})
        for (const auto& [name, maker] : makers)
            lua << "MAKERS." << name << " = function() return " << maker << " end\n";
    lua << "function MAKE(name)\n"
           "  local v = MAKERS[name] and try(MAKERS[name]) if v then return v end\n"
           "  local c = rawget(_G, name) if type(c) ~= 'table' then return nil end\n"
           "  return try(function() return c() end) or try(function() return c:Create() end)\n"
           "      or try(function() return c:GetCurrent() end)\n"
           "end\n"
           // A deleted object of the class (an entity for Object: a Vec3 is never deleted), or
           // an error naming the class when a script cannot make one to delete.
           "function STALE(name)\n"
           "  local kept, v = MAKE(name), MAKE(name)\n"
           "  if name == 'Object' then kept, v = nil, MAKE('Entity') end\n"
           "  if v == nil or rawequal(v, kept) or not pcall(function() v:Release() end) then\n"
           "    error('"
        << unreached
        << "no deleted ' .. name)\n"
           "  end\n"
           "  return v\n"
           "end\n"
           "STALEINSTANCE = make()\n"
           "if STALEINSTANCE and not rawequal(STALEINSTANCE, INSTANCE) then pcall(function() STALEINSTANCE:Release() "
           "end)"
           " else STALEINSTANCE = nil end\n"
           "H = {}\n";
    for (int i = 0; i < valueCount; ++i)
        lua << "H[" << i << "] = (function() local ok, v = pcall(function() return " << values[i].lua
            << " end) if ok then return v end end)()\n";
    lua << "function SWEEP(kind, name, self, ...)\n"
           "  local n = select('#', ...)\n"
           "  local args = {...}\n"
           "  local function a(i) return H[args[i]] end\n"
           "  local vals = {} for i = 1, n do vals[i] = a(i) end\n"
           "  local target = CLASS or _G\n"
           "  if kind == 0 then\n"
           "    local f = rawget(target, name) if f == nil then return end\n"
           "    if self < 0 then return f(unpack(vals, 1, n)) end\n"
           "    return f(H[self], unpack(vals, 1, n))\n"
           "  elseif kind == 1 then local x = H[self][name] return\n"
           "  elseif kind == 2 then H[self][name] = vals[1] return\n"
           "  else\n"
           "    local t = rawget(target, kind == 3 and '.get' or '.set')\n"
           "    local f = t and rawget(t, name) if f == nil then return end\n"
           "    return f(H[self], unpack(vals, 1, n))\n"
           "  end\n"
           "end\n";
    return lua.str();
}

// Progress shared with the child: the index of the call it is in, and whether it finished.
struct Progress {
    volatile int index;
    volatile int finished;
};

// Runs calls from `start` in this (child) process; never returns.
[[noreturn]] void RunChild(const std::vector<Member>& members, const std::vector<SweepCall>& calls, size_t start,
                           Progress* progress, const std::string& scratch, const std::string& output,
                           const std::string& unreachedfile) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
    }
    int current = -1;
    lua_State* L = nullptr;
    for (size_t i = start; i < calls.size(); ++i) {
        const SweepCall& c = calls[i];
        progress->index = static_cast<int>(i);
        if (c.member != current) {
            // A fresh script state for every member.
            current = c.member;
            if (::chdir(scratch.c_str()) != 0) std::_Exit(3);
            Interpreter::Reset();
            L = Interpreter::GetState();
            std::string prelude = Prelude(members[c.member].klass);
            if (luaL_loadstring(L, prelude.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
                std::fprintf(stderr, "sweep prelude failed: %s\n", lua_tostring(L, -1));
                std::_Exit(4);
            }
        }
        int top = lua_gettop(L);
        if (c.kind == Snippet) {
            if (luaL_loadstring(L, c.lua.c_str()) == 0 && lua_pcall(L, 0, 0, 0) != 0 && lua_isstring(L, -1) &&
                Unreached(lua_tostring(L, -1)))
                if (FILE* f = std::fopen(unreachedfile.c_str(), "a")) {
                    std::fprintf(f, "%s\n", c.lua.c_str());
                    std::fclose(f);
                }
            lua_settop(L, top);
            continue;
        }
        lua_getglobal(L, "SWEEP");
        lua_pushinteger(L, c.kind);
        lua_pushstring(L, members[c.member].name.c_str());
        lua_pushinteger(L, c.receiver);
        for (int a : c.arguments) lua_pushinteger(L, a);
        // Errors are answers; engine errors thrown outside a script call arrive as errors.
        lua_pcall(L, 3 + static_cast<int>(c.arguments.size()), 0, 0);
        lua_settop(L, top);
    }
    progress->finished = 1;
    std::fflush(stdout);
    std::_Exit(0);
}

std::string Tail(const std::string& path, size_t lines) {
    std::ifstream in(path);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    std::string text;
    for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) text += "    " + all[i] + "\n";
    return text;
}

bool HasSanitizerReport(const std::string& path) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
            return true;
    return false;
}

class ScriptApiSweep : public testing::TestWithParam<int> {};

// Every nullable argument of the reference reaches its member (unless the sweep is limited).
TEST_F(ScriptApiSweep, EveryNullableArgumentOfTheReferenceHasItsMember) {
    std::vector<Member> members = RegisteredMembers();
    ASSERT_FALSE(members.empty());
    std::set<std::string> planned;
    PlanCalls(members, false, &planned);
    if (std::getenv("CORVANTIS_SWEEP_CLASSES")) return;
    for (const auto& [key, snippets] : NullableCalls()) {
        EXPECT_TRUE(planned.count(key)) << "no registered member for " << snippets.front();
    }
}

TEST_P(ScriptApiSweep, EveryMemberAnswersHostileCallsWithAResultOrAScriptError) {
    const int part = GetParam();
    const char* mode = std::getenv("CORVANTIS_SWEEP");
    bool longrun = mode && std::string(mode) == "long";
    std::vector<Member> members = RegisteredMembers();
    ASSERT_FALSE(members.empty());
    std::vector<SweepCall> calls = PartOf(PlanCalls(members, longrun), part);
    std::set<int> swept;
    for (const SweepCall& c : calls) swept.insert(c.member);

    CorvantisTest::ScratchDir dir("sweep-" + std::to_string(part + 1));
    CorvantisTest::CopyBaseAssets(dir.Path());
    std::string output = dir / "child-output.txt";
    std::string unreachedfile = dir / "unreached.txt";
    auto* progress = static_cast<Progress*>(
        ::mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(progress, MAP_FAILED);
    const int hangSeconds = 20;

    std::vector<std::string> findings;
    std::map<int, int> failures;  // per member
    size_t start = 0;
    int children = 0;
    while (start < calls.size()) {
        progress->index = static_cast<int>(start);
        progress->finished = 0;
        std::fflush(nullptr);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) RunChild(members, calls, start, progress, dir.Path(), output, unreachedfile);
        ++children;
        int status = 0;
        int seen = progress->index;
        auto changed = std::chrono::steady_clock::now();
        bool hung = false;
        for (;;) {
            pid_t done = ::waitpid(child, &status, WNOHANG);
            if (done == child) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (progress->index != seen) {
                seen = progress->index;
                changed = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - changed > std::chrono::seconds(hangSeconds)) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                hung = true;
                break;
            }
        }
        size_t at = static_cast<size_t>(progress->index);
        if (!hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 && progress->finished) break;
        const SweepCall& c = calls[at];
        bool fatalByDesign = !hung && WIFEXITED(status) && WEXITSTATUS(status) == 1 && !HasSanitizerReport(output);
        start = at + 1;
        if (!fatalByDesign) {
            std::string what = hung                  ? "hangs"
                               : WIFSIGNALED(status) ? "dies of signal " + std::to_string(WTERMSIG(status))
                                                     : "exits with " + std::to_string(WEXITSTATUS(status));
            findings.push_back(Describe(members[c.member], c) + " " + what + "\n" + Tail(output, 25));
            // A member that fails again and again is reported three times; the sweep moves on.
            if (++failures[c.member] == 3) {
                size_t skipped = 0;
                while (start < calls.size() && calls[start].member == c.member) ++start, ++skipped;
                if (skipped)
                    findings.back() += "    (" + std::to_string(skipped) + " more calls of this member skipped)\n";
            }
        }
    }
    ::munmap(progress, sizeof(Progress));
    std::printf("script-API sweep, part %d of %d: %zu of %zu members, %zu calls, %d processes\n", part + 1, sweepParts,
                swept.size(), members.size(), calls.size(), children);
    for (const std::string& f : findings) ADD_FAILURE() << f;
    // Every nil and deleted value reached its member, but for the classes a script in the
    // sweep's process cannot make (a second context or driver, a face, a sound file, a source
    // without a sound device).
    std::ifstream in(unreachedfile);
    for (std::string line; std::getline(in, line);)
        if (!std::regex_search(line, std::regex(R"(STALE\('(Context|\w*Driver|Face|Sound)'\)|INSTANCE:SetSound)")))
            ADD_FAILURE() << "the sweep cannot reach its member: " << line;
}

INSTANTIATE_TEST_SUITE_P(, ScriptApiSweep, testing::Range(0, sweepParts), [](const testing::TestParamInfo<int>& info) {
    return "Part" + std::to_string(info.param + 1);
});

}  // namespace

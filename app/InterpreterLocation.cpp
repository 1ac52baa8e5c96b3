// Where the script that is running now stands (the file and line of its innermost function),
// and where a script error is: the place its message names, by the file.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "app/InterpreterHost.h"
#include "core/String.h"

namespace Corvantis {

using namespace InterpreterHost;

namespace {

// Static initialisation runs on the main thread, the only one that may read the state.
const std::thread::id mainthread = std::this_thread::get_id();

// A chunk's name is the real path of its file as the game folder spells it: shown from the
// game folder when it lies in it (matched without regard to case, as paths are).
std::string FromGameFolder(const std::string& path) {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error || folder.empty()) return path;
    if (folder.back() != '/') folder += '/';
    if (path.size() > folder.size() && String::Lower(path.substr(0, folder.size())) == String::Lower(folder))
        return path.substr(folder.size());
    return path;
}

// The chunk names the host gave files' chunks (their real paths), in every state so far.
std::set<std::string>& FileChunks() {
    static std::set<std::string> chunks;
    return chunks;
}

bool IsFileChunk(const char* source) { return source && *source && FileChunks().count(source) != 0; }

// The place Lua writes at the start of a message about a chunk named by a string:
// [string "name"]:line: with the name cut short and ended with "..." when it is long.
struct Place {
    std::string name;  // as written, without a "..." that cut it
    bool cut = false;
    int line = 0;
    size_t length = 0;  // of the place up to its last colon (0: the message starts with none)
};

Place ReadPlace(const std::string& message) {
    Place place;
    const std::string open = "[string \"";
    if (message.compare(0, open.size(), open) != 0) return place;
    const size_t close = message.find("\"]:", open.size());
    if (close == std::string::npos) return place;
    size_t at = close + 3;
    const size_t digits = at;
    long line = 0;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9' && line < 100000000)
        line = line * 10 + (message[at++] - '0');
    if (at == digits || at >= message.size() || message[at] != ':') return place;
    place.name = message.substr(open.size(), close - open.size());
    if (place.name.size() >= 3 && place.name.compare(place.name.size() - 3, 3, "...") == 0) {
        place.name.resize(place.name.size() - 3);
        place.cut = true;
    }
    place.line = static_cast<int>(line);
    place.length = at;
    return place;
}

// Whether the place may be in the chunk named `chunk`.
bool Fits(const Place& place, const std::string& chunk) {
    if (!place.length) return false;
    if (!place.cut) return chunk == place.name;
    return chunk.size() > place.name.size() && chunk.compare(0, place.name.size(), place.name) == 0;
}

std::string Renamed(const std::string& message, const Place& place, const std::string& chunk) {
    return FromGameFolder(chunk) + ":" + std::to_string(place.line) + message.substr(place.length);
}

// Whether the message starts with a place as Lua writes it: "name:line:" on its first line.
bool HasPlace(const std::string& message) {
    const size_t end = std::min(message.find('\n'), message.size());
    for (size_t colon = message.find(':'); colon < end; colon = message.find(':', colon + 1)) {
        size_t at = colon + 1;
        while (at < end && message[at] >= '0' && message[at] <= '9') ++at;
        if (at > colon + 1 && at < end && message[at] == ':') return true;
    }
    return false;
}

// The keys in the registry of the base library's `error` and the engine's own `print`.
char errorkey;
char printkey;

// Whether the function on top is the one remembered under key; pops it.
bool PopIs(lua_State* s, void* key) {
    lua_pushlightuserdata(s, key);
    lua_rawget(s, LUA_REGISTRYINDEX);
    const bool is = lua_rawequal(s, -1, -2) != 0;
    lua_pop(s, 2);
    return is;
}

// The place of the innermost script line from the level on (the engine's print passed over),
// named as PlaceOf names it; empty when no script line is on the stack.
std::string ScriptPlace(lua_State* s, int level) {
    lua_Debug ar;
    for (; lua_getstack(s, level, &ar); ++level) {
        if (!lua_getinfo(s, "Slf", &ar)) continue;
        if (PopIs(s, &printkey) || ar.currentline <= 0) continue;
        return PlaceOf(ar);
    }
    return "";
}

// The message handler of the host's protected calls: the place Lua wrote is that of the
// innermost active function of a file's chunk that it fits at its current line (an error
// raised a level up names the caller's line). A place in the engine's print is the line that
// called print. A message without a place gets the innermost script line's: the script
// runtime's handlers (calling a class, an operator, a variable's accessor) raise from within
// other native functions, where Lua finds no line; a message a script raised with `error`
// stays as the script gave it (`error(message, 0)`).
int LocateError(lua_State* s) {
    if (lua_type(s, 1) != LUA_TSTRING || !lua_checkstack(s, 4)) return 1;
    const std::string message(lua_tostring(s, 1), lua_objlen(s, 1));
    const Place place = ReadPlace(message);
    std::string named;
    lua_Debug ar;
    if (!place.length) {
        if (HasPlace(message) || !lua_getstack(s, 1, &ar) || !lua_getinfo(s, "f", &ar) || PopIs(s, &errorkey)) return 1;
        const std::string where = ScriptPlace(s, 1);
        if (where.empty()) return 1;
        named = where + ": " + message;
    } else {
        for (int level = 1; lua_getstack(s, level, &ar); ++level) {
            if (!lua_getinfo(s, "Slf", &ar)) continue;
            const bool print = PopIs(s, &printkey);
            if (ar.currentline != place.line || !Fits(place, ar.source ? ar.source : "")) continue;
            if (print) {
                const std::string where = ScriptPlace(s, level + 1);
                if (!where.empty()) named = where + message.substr(place.length);
                break;
            }
            if (IsFileChunk(ar.source)) {
                named = Renamed(message, place, ar.source);
                break;
            }
        }
        if (named.empty()) named = NameKnownFileInMessage(message);
    }
    if (named != message) lua_pushlstring(s, named.data(), named.size());
    return 1;
}

// The key of the handler in the registry.
char locatorkey;

}  // namespace

void InterpreterHost::NoteFileChunk(const std::string& name) { FileChunks().insert(name); }

std::string InterpreterHost::PlaceOf(const lua_Debug& ar) {
    const std::string line = std::to_string(ar.currentline);
    if (IsFileChunk(ar.source)) return FromGameFolder(ar.source) + ":" + line;
    return std::string(ar.short_src) + ":" + line;
}

std::string InterpreterHost::NameFileInMessage(const std::string& message, const std::string& chunk) {
    const Place place = ReadPlace(message);
    return Fits(place, chunk) ? Renamed(message, place, chunk) : message;
}

std::string InterpreterHost::NameKnownFileInMessage(const std::string& message) {
    const Place place = ReadPlace(message);
    if (!place.length) return message;
    const std::set<std::string>& chunks = FileChunks();
    if (!place.cut) return chunks.count(place.name) ? Renamed(message, place, place.name) : message;
    // A name cut short: the files whose names start with what is left must be one.
    auto first = chunks.upper_bound(place.name);
    if (first == chunks.end() || !Fits(place, *first)) return message;
    auto next = std::next(first);
    if (next != chunks.end() && Fits(place, *next)) return message;
    return Renamed(message, place, *first);
}

void InterpreterHost::NoteErrorFunction(lua_State* s, const char* name) {
    lua_pushlightuserdata(s, std::string(name) == "error" ? &errorkey : &printkey);
    lua_getglobal(s, name);
    lua_rawset(s, LUA_REGISTRYINDEX);
}

void InterpreterHost::MakeErrorLocator(lua_State* s) {
    lua_pushlightuserdata(s, &locatorkey);
    lua_pushcfunction(s, LocateError);
    lua_rawset(s, LUA_REGISTRYINDEX);
}

int InterpreterHost::ProtectedCall(lua_State* s, int arguments, int results) {
    const int base = lua_gettop(s) - arguments;
    lua_pushlightuserdata(s, &locatorkey);
    lua_rawget(s, LUA_REGISTRYINDEX);
    lua_insert(s, base);
    const int status = lua_pcall(s, arguments, results, base);
    lua_remove(s, base);
    return status;
}

std::string Interpreter::ScriptLocation() {
    if (!L || std::this_thread::get_id() != mainthread) return "";
    lua_State* s = S();
    lua_Debug ar;
    for (int level = 0; lua_getstack(s, level, &ar); ++level) {
        if (!lua_getinfo(s, "Sl", &ar) || ar.currentline <= 0 || !ar.source) continue;
        std::string source = ar.source;
        // Chunks run from a string (ExecuteString) have no name: the file that ran them follows.
        if (source.empty()) continue;
        if (source[0] == '@' || source[0] == '=') source.erase(0, 1);
        return FromGameFolder(source) + ":" + std::to_string(ar.currentline);
    }
    return "";
}

}  // namespace Corvantis

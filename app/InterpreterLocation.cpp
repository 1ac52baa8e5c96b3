// Where the script that is running now stands: the file and line of its innermost function.
#include <filesystem>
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

// A chunk's name is the real path of its file: shown from the game folder when it lies in it
// (entity scripts are named in lower case, so the folder is matched without regard to case).
std::string FromGameFolder(const std::string& path) {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error || folder.empty()) return path;
    if (folder.back() != '/') folder += '/';
    if (path.size() > folder.size() && String::Lower(path.substr(0, folder.size())) == String::Lower(folder))
        return path.substr(folder.size());
    return path;
}

}  // namespace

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

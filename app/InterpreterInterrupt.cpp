// Ctrl+C reaching a stuck script: a hook that raises at the next line, set from the signal
// handler (app/ScriptHost.h).
#include <csignal>
#include <string>

#include "app/InterpreterHost.h"
#include "app/ScriptHost.h"
#include "core/Debug.h"

namespace Corvantis {

namespace {
// Whether the hook has run (read from the signal handler).
volatile std::sig_atomic_t stopped = 0;

// Runs once: it takes itself off before raising, so the game's message handler and what the
// error path runs afterwards are not interrupted again.
void StopHere(lua_State* s, lua_Debug*) {
    lua_sethook(s, nullptr, 0, 0);
    stopped = 1;
    // The place of the function the hook stopped (luaL_error would name its caller's), by its
    // file as every error line names it.
    lua_Debug ar;
    if (lua_getstack(s, 0, &ar) && lua_getinfo(s, "Sl", &ar) && ar.currentline > 0) {
        {
            const std::string message = InterpreterHost::PlaceOf(ar) + ": interrupted";
            lua_pushlstring(s, message.data(), message.size());
        }
    } else {
        lua_pushliteral(s, "interrupted");
    }
    lua_error(s);
}
}  // namespace

bool InterruptScripts() {
    // Only inside a script run: the state is whole then (it closes only outside any run).
    if (!InterpreterHost::L || !Debug::GetInScriptCall()) return false;
    lua_sethook(InterpreterHost::L, StopHere, LUA_MASKCOUNT | LUA_MASKLINE, 1);
    return true;
}

bool ScriptsInterrupted() { return stopped != 0; }

}  // namespace Corvantis

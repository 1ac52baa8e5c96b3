// The table is filled by name here, so the names must stay plain.
#define CORVANTIS_SDL_TABLE_ONLY
#include "core/platform/SDLFunctions.h"

#include <atomic>

#include "core/platform/Library.h"

namespace Corvantis {
namespace Platform {

SDLFunctions sdl;

namespace {
const char* const SDLName = "libSDL2-2.0.so.0";
std::atomic<bool> loaded{false};
}  // namespace

bool LoadSDL() {
    static const bool ok = [] {
        void* library = OpenLibrary(SDLName);
        if (!library) return false;
        SDLFunctions table;
        bool all = true;
#define CORVANTIS_SDL_BIND(f) all = Bind(library, SDLName, #f, table.f) && all;
        CORVANTIS_SDL_FUNCTIONS(CORVANTIS_SDL_BIND)
#undef CORVANTIS_SDL_BIND
        all = Bind(library, SDLName, "SDL_GetWindowWMInfo", table.SDL_GetWindowWMInfo) && all;
        if (all) sdl = table;
        return all;
    }();
    if (ok) loaded.store(true, std::memory_order_release);
    return ok;
}

bool SDLLoaded() { return loaded.load(std::memory_order_acquire); }

}  // namespace Platform
}  // namespace Corvantis

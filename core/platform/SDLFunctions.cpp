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
    static const bool ok = LoadTable(SDLName, sdl, [](auto bind, SDLFunctions& table) {
#define CORVANTIS_SDL_BIND(f) bind(#f, table.f);
        CORVANTIS_SDL_FUNCTIONS(CORVANTIS_SDL_BIND)
        CORVANTIS_SDL_BIND(SDL_GetWindowWMInfo)
#undef CORVANTIS_SDL_BIND
    });
    if (ok) loaded.store(true, std::memory_order_release);
    return ok;
}

bool SDLLoaded() { return loaded.load(std::memory_order_acquire); }

}  // namespace Platform
}  // namespace Corvantis

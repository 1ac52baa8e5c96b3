/*
 * Serves the clock, sleep, memory and message box from the standard library, /proc and SDL,
 * reporting failure through the return value.
 */
#include "core/platform/Platform.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/platform/SDLFunctions.h"

namespace Corvantis {
namespace Platform {

int Millisecs() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // Keeps the low 32 bits: the count turns negative after 2147483647 ms, about 24.9 days.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(ms)));
}

void Sleep(int ms) {
    if (ms <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ResidentMemory() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    if (n != 2) return 0;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return 0;
    // The second field of statm counts pages: 5000 pages of 4096 bytes make 20480000.
    unsigned long long bytes = resident * static_cast<unsigned long long>(page);
    if (bytes > static_cast<unsigned long long>(INT_MAX)) return INT_MAX;
    return static_cast<int>(bytes);
}

bool ShowMessageBox(const char* text) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Tested before LoadSDL, so a process without a display never opens the library here; an empty
    // variable counts as unset.
    if ((!display || !*display) && (!wayland || !*wayland)) return false;
    if (!LoadSDL()) return false;
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "", text, nullptr) == 0;
}

}  // namespace Platform
}  // namespace Corvantis

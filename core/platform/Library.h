#pragma once
// Shared libraries opened when a game first needs them (window, GL, sound device, fonts):
// a game that uses none of them never pays for loading them at start-up. Each user keeps
// its own table of function pointers, filled once through Bind.
//
// The executable links LuaJIT, Bullet, Recast/Detour, ENet, minizip and zlib; SDL2
// (core/platform/SDLFunctions.h, opened by NativeWindow::InitVideo and the message box), libGL
// (renderer_gl2/GLFunctions.h), OpenAL (sound/OpenALFunctions.h, opened by
// OpenALSoundDriver::Create) and FreeType (graphics/Font.cpp, opened when the first font is
// read) are opened here. The call sites keep the libraries' own names through macros: include
// those headers, never the library's own, after any other header of that library. A library
// that cannot be opened prints its error line once and its service fails as it does without a
// sound device or font, or where graphics cannot start. The build still requires each
// development package; tests and benchmarks that call SDL2 or OpenAL themselves link them.

namespace Corvantis {
namespace Platform {

// libGL: every window is a GL window, so the window layer checks it loads before the first
// one, and the GL driver reaches it through its own table.
constexpr const char* GLLibraryName = "libGL.so.1";

// Opens the library by its runtime name (its soname, e.g. "libSDL2-2.0.so.0"). Null when it
// cannot be loaded; "Error: Failed to load library "<name>": <reason>" has been printed then.
void* OpenLibrary(const char* soname);

// The address of symbol in an opened library; null, with the same error line, when it lacks it.
void* FindSymbol(void* library, const char* soname, const char* symbol);

// Fills a function pointer from the library; false (the pointer null) when it lacks it.
template <class F>
bool Bind(void* library, const char* soname, const char* symbol, F& slot) {
    slot = reinterpret_cast<F>(FindSymbol(library, soname, symbol));
    return slot != nullptr;
}

// Opens the library and fills a table of function pointers: fill(bind, table) calls
// bind("name", table.name) for each of them. The table is written only when every one was
// found; false otherwise (the error line printed). Callers keep the result, so each library is
// opened once per process.
template <class Table, class Fill>
bool LoadTable(const char* soname, Table& table, Fill fill) {
    void* library = OpenLibrary(soname);
    if (!library) return false;
    Table loaded{};
    bool all = true;
    auto bind = [&](const char* symbol, auto& slot) { all = Bind(library, soname, symbol, slot) && all; };
    fill(bind, loaded);
    if (all) table = loaded;
    return all;
}

}  // namespace Platform
}  // namespace Corvantis

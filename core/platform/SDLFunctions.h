/*
 * Routes SDL calls through a table of function pointers. One macro list drives both the table's
 * fields and the binding by name in LoadSDL, and the macros at the end turn each usual SDL name
 * into a field of the global table. LoadTable copies the table only when complete, so the pointers
 * are either all null or all set. A new function needs a line in the list and a macro at the end:
 * without the line the macro names a field that does not exist, and without the macro a call
 * refers to SDL's own symbol, which must then be linked.
 */
#pragma once
// SDL2, opened when the first window is made (or a message box shown) rather than at
// start-up. Include this instead of <SDL.h> (and after <SDL_syswm.h>, where that is needed):
// every SDL function the engine calls is spelt as usual and goes through the table below.
// Call LoadSDL() before the first of them; every other call needs a window or context, which
// only exists once it succeeded.
#include <SDL.h>

// A declaration is enough, since the table only mentions a pointer to it; files that do not need
// SDL_syswm.h are spared the window system headers it brings in.
struct SDL_SysWMinfo;

// Every SDL function the engine calls.
#define CORVANTIS_SDL_FUNCTIONS(X) \
    X(SDL_CreateWindow)            \
    X(SDL_DestroyWindow)           \
    X(SDL_GL_CreateContext)        \
    X(SDL_GL_DeleteContext)        \
    X(SDL_GL_GetCurrentContext)    \
    X(SDL_GL_GetCurrentWindow)     \
    X(SDL_GL_MakeCurrent)          \
    X(SDL_GL_SetAttribute)         \
    X(SDL_GL_SetSwapInterval)      \
    X(SDL_GL_SwapWindow)           \
    X(SDL_GetCurrentVideoDriver)   \
    X(SDL_GetDesktopDisplayMode)   \
    X(SDL_GetDisplayMode)          \
    X(SDL_GetError)                \
    X(SDL_GetGlobalMouseState)     \
    X(SDL_GetKeyboardFocus)        \
    X(SDL_GetNumDisplayModes)      \
    X(SDL_GetWindowBordersSize)    \
    X(SDL_GetWindowDisplayMode)    \
    X(SDL_GetWindowFlags)          \
    X(SDL_GetWindowID)             \
    X(SDL_GetWindowPosition)       \
    X(SDL_GetWindowSize)           \
    X(SDL_HideWindow)              \
    X(SDL_InitSubSystem)           \
    X(SDL_MaximizeWindow)          \
    X(SDL_MinimizeWindow)          \
    X(SDL_PeepEvents)              \
    X(SDL_PumpEvents)              \
    X(SDL_QuitSubSystem)           \
    X(SDL_RaiseWindow)             \
    X(SDL_RestoreWindow)           \
    X(SDL_SetError)                \
    X(SDL_SetHint)                 \
    X(SDL_SetWindowDisplayMode)    \
    X(SDL_SetWindowFullscreen)     \
    X(SDL_SetWindowInputFocus)     \
    X(SDL_SetWindowPosition)       \
    X(SDL_SetWindowSize)           \
    X(SDL_ShowCursor)              \
    X(SDL_ShowSimpleMessageBox)    \
    X(SDL_ShowWindow)              \
    X(SDL_StopTextInput)           \
    X(SDL_WarpMouseInWindow)

namespace Corvantis {
namespace Platform {

struct SDLFunctions {
// The type comes from SDL's own declaration, so a field cannot differ from it in parameters or
// calling convention. decltype does not evaluate its operand, so no link to the function arises.
// The leading :: picks the global function, as the field has the same name.
#define CORVANTIS_SDL_SLOT(f) decltype(&::f) f = nullptr;
    // SDL_GetWindowWMInfo is kept out of the list and its type written by hand, because SDL.h
    // alone does not declare it and decltype would find nothing. LoadSDL binds it in a separate
    // line for the same reason.
    CORVANTIS_SDL_FUNCTIONS(CORVANTIS_SDL_SLOT)
#undef CORVANTIS_SDL_SLOT
    SDL_bool(SDLCALL* SDL_GetWindowWMInfo)(SDL_Window*, SDL_SysWMinfo*) = nullptr;
};
// The macros read this table without a check, so a call made before LoadSDL has succeeded goes
// through a null pointer. LoadSDL fills it inside the initialisation of a local static, which runs
// once even when several threads arrive together.
extern SDLFunctions sdl;

// Opens "libSDL2-2.0.so.0" and fills the table, once per process. False when it could not
// be loaded (the error line has been printed); the table stays empty then.
bool LoadSDL();
// True once LoadSDL succeeded.
bool SDLLoaded();

}  // namespace Platform
}  // namespace Corvantis

#ifndef CORVANTIS_SDL_TABLE_ONLY
// These macros have no parameters, so they replace the bare name wherever it stands, also where a
// function's address is passed on. A macro is not expanded again inside its own expansion, so the
// last word remains the field name. The leading :: makes them work from any namespace.
#define SDL_CreateWindow ::Corvantis::Platform::sdl.SDL_CreateWindow
#define SDL_DestroyWindow ::Corvantis::Platform::sdl.SDL_DestroyWindow
#define SDL_GL_CreateContext ::Corvantis::Platform::sdl.SDL_GL_CreateContext
#define SDL_GL_DeleteContext ::Corvantis::Platform::sdl.SDL_GL_DeleteContext
#define SDL_GL_GetCurrentContext ::Corvantis::Platform::sdl.SDL_GL_GetCurrentContext
#define SDL_GL_GetCurrentWindow ::Corvantis::Platform::sdl.SDL_GL_GetCurrentWindow
#define SDL_GL_MakeCurrent ::Corvantis::Platform::sdl.SDL_GL_MakeCurrent
#define SDL_GL_SetAttribute ::Corvantis::Platform::sdl.SDL_GL_SetAttribute
#define SDL_GL_SetSwapInterval ::Corvantis::Platform::sdl.SDL_GL_SetSwapInterval
#define SDL_GL_SwapWindow ::Corvantis::Platform::sdl.SDL_GL_SwapWindow
#define SDL_GetCurrentVideoDriver ::Corvantis::Platform::sdl.SDL_GetCurrentVideoDriver
#define SDL_GetDesktopDisplayMode ::Corvantis::Platform::sdl.SDL_GetDesktopDisplayMode
#define SDL_GetDisplayMode ::Corvantis::Platform::sdl.SDL_GetDisplayMode
#define SDL_GetError ::Corvantis::Platform::sdl.SDL_GetError
#define SDL_GetGlobalMouseState ::Corvantis::Platform::sdl.SDL_GetGlobalMouseState
#define SDL_GetKeyboardFocus ::Corvantis::Platform::sdl.SDL_GetKeyboardFocus
#define SDL_GetNumDisplayModes ::Corvantis::Platform::sdl.SDL_GetNumDisplayModes
#define SDL_GetWindowBordersSize ::Corvantis::Platform::sdl.SDL_GetWindowBordersSize
#define SDL_GetWindowDisplayMode ::Corvantis::Platform::sdl.SDL_GetWindowDisplayMode
#define SDL_GetWindowFlags ::Corvantis::Platform::sdl.SDL_GetWindowFlags
#define SDL_GetWindowID ::Corvantis::Platform::sdl.SDL_GetWindowID
#define SDL_GetWindowPosition ::Corvantis::Platform::sdl.SDL_GetWindowPosition
#define SDL_GetWindowSize ::Corvantis::Platform::sdl.SDL_GetWindowSize
// This one is why SDL_syswm.h has to come first: included later, its declaration of the function
// would be rewritten by the macro and fail to compile.
#define SDL_GetWindowWMInfo ::Corvantis::Platform::sdl.SDL_GetWindowWMInfo
#define SDL_HideWindow ::Corvantis::Platform::sdl.SDL_HideWindow
#define SDL_InitSubSystem ::Corvantis::Platform::sdl.SDL_InitSubSystem
#define SDL_MaximizeWindow ::Corvantis::Platform::sdl.SDL_MaximizeWindow
#define SDL_MinimizeWindow ::Corvantis::Platform::sdl.SDL_MinimizeWindow
#define SDL_PeepEvents ::Corvantis::Platform::sdl.SDL_PeepEvents
#define SDL_PumpEvents ::Corvantis::Platform::sdl.SDL_PumpEvents
#define SDL_QuitSubSystem ::Corvantis::Platform::sdl.SDL_QuitSubSystem
#define SDL_RaiseWindow ::Corvantis::Platform::sdl.SDL_RaiseWindow
#define SDL_RestoreWindow ::Corvantis::Platform::sdl.SDL_RestoreWindow
#define SDL_SetError ::Corvantis::Platform::sdl.SDL_SetError
#define SDL_SetHint ::Corvantis::Platform::sdl.SDL_SetHint
#define SDL_SetWindowDisplayMode ::Corvantis::Platform::sdl.SDL_SetWindowDisplayMode
#define SDL_SetWindowFullscreen ::Corvantis::Platform::sdl.SDL_SetWindowFullscreen
#define SDL_SetWindowInputFocus ::Corvantis::Platform::sdl.SDL_SetWindowInputFocus
#define SDL_SetWindowPosition ::Corvantis::Platform::sdl.SDL_SetWindowPosition
#define SDL_SetWindowSize ::Corvantis::Platform::sdl.SDL_SetWindowSize
#define SDL_ShowCursor ::Corvantis::Platform::sdl.SDL_ShowCursor
// SDL allows this call before any subsystem is initialised, so ShowMessageBox needs only LoadSDL.
#define SDL_ShowSimpleMessageBox ::Corvantis::Platform::sdl.SDL_ShowSimpleMessageBox
#define SDL_ShowWindow ::Corvantis::Platform::sdl.SDL_ShowWindow
#define SDL_StopTextInput ::Corvantis::Platform::sdl.SDL_StopTextInput
#define SDL_WarpMouseInWindow ::Corvantis::Platform::sdl.SDL_WarpMouseInWindow
#endif

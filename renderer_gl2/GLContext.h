#pragma once
// The GL context layer over SDL2 (GLX on X11). Native windows and contexts are passed as
// void* (SDL_Window*, SDL_GLContext), so no SDL or GL type leaks out of this folder.
//
// - A basic context serves to load the GL entry points (GLEW) and read the versions.
// - Lasting contexts are made on a native window whose pixel format (and multisample
//   count) was fixed when the window was made, optionally sharing objects with another.
// - Creating a context does not change which context is current: the previous one is made
//   current again before the call returns.
// - Swap interval is best effort (software GL under Xvfb has no swap control).
// Main thread only.
#include <string>

namespace Corvantis {
namespace GLContext {

// A context on the native window; makes it current and loads the GL entry points. Null
// when no context results or the loader fails (the context is deleted then).
void* CreateBasic(void* window);
// A context on the window with the window's pixel format and the given multisample count,
// sharing objects with share (on sharewindow) when share is not null. Null on failure.
void* CreateLasting(void* window, int samples, void* sharewindow, void* share);
bool MakeCurrent(void* window, void* context);
// Asks SDL which context is current.
void* GetCurrentContext();
// The context current as last seen: every change made through here, and GLState::Forget
// (which code calls after working with GL past the renderer), look again. Costs nothing,
// for per-draw use.
void* Current();
// Looks again at which context is current.
void Refresh();
void* GetCurrentWindow();
// Deletes the context; when it was current, no context is current afterwards.
void Delete(void* context);
void Swap(void* window);
// Sets the swap interval of the window's context, restoring the current context after.
void SetSwapInterval(void* window, void* context, int interval);
// The last failure the layer saw (SDL's error text).
std::string LastError();

}  // namespace GLContext
}  // namespace Corvantis

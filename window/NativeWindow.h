#pragma once
// The native side of Window, for the OpenGL driver and for tests. No SDL types appear
// here: native handles are SDL_Window* passed as void*.
//
// Every native window is made GL-capable (SDL_WINDOW_OPENGL) with the pixel format the
// renderer uses: RGBA 8/8/8/8, depth 24, stencil 0, double buffer, GL 2.1 attributes, and
// the window's multisample count. On X11 the sample count is fixed when the native window
// is made, so a context asking for another count recreates the native window first
// (Recreate); the Window object, its id mapping and its state survive.
namespace Corvantis {

class Event;
class Window;

namespace NativeWindow {

// Starts SDL's video subsystem once per process: on the display, on the driver named by
// SDL_VIDEODRIVER, or, without a display (none named, or the one named does not answer), on
// SDL's off-screen driver, where the renderer makes its contexts and no game window opens.
// False when no video driver starts (a chosen driver that cannot run, no SDL, no libGL).
bool InitVideo();
// Whether game windows can open: video started, and not off screen for want of a display.
bool HasDisplay();

// Sets SDL's GL attributes for the next native window or context: the pixel format above
// with the given multisample count (0 or 1 = no multisampling), GL 2.1, no profile or
// flags, not sharing with the current context.
void SetPixelFormat(int samples);

// The SDL_Window* behind a window (null when it has none).
void* GetHandle(Window* window);
// The multisample count the window's native window was made with (0 = none).
int GetSamples(Window* window);
// The X11 window id of the window's native window (0 when not on X11).
unsigned long GetX11Id(Window* window);
// The SDL window id, the key under which its events are routed.
unsigned int GetId(Window* window);

// Replaces the window's native window by a new one made with the given sample count,
// keeping title, position, size, style, visibility, full-screen state and focus. Queued
// events move to the new native window. Returns false, keeping the old native window,
// when the new one cannot be made. A context bound to the old native window must be
// made again by the caller.
bool Recreate(Window* window, int samples);

// A hidden GL-capable native window outside any Window object (the background context,
// multisample probes); null on failure. Destroy it with DestroyHidden.
void* CreateHidden(int width, int height, int samples);
void DestroyHidden(void* handle);

// Test seam: called by Event::Emit with every event (null = none). Not used by the engine.
typedef void (*EmitListener)(const Event& event);
void SetEmitListener(EmitListener listener);
EmitListener GetEmitListener();

}  // namespace NativeWindow
}  // namespace Corvantis

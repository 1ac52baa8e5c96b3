#pragma once
// The native side of Window, for the OpenGL driver and for tests. No SDL types appear
// here: native handles are SDL_Window* passed as void*.
//
// Every native window is made GL-capable (SDL_WINDOW_OPENGL) with the pixel format the
// renderer uses: RGBA 8/8/8/8, depth 24, stencil 0, double buffer, GL 2.1 attributes, and
// the window's multisample count. On X11 the sample count is fixed when the native window
// is made, so a context asking for another count recreates the native window first
// (Recreate); the Window object, its id mapping and its state survive.
//
// The display gate (InitVideo, HasDisplay): video starts on the display (DISPLAY or
// WAYLAND_DISPLAY, and SDL reaching it) or on the driver the user chose (SDL_VIDEODRIVER), and
// game windows open there. SIGPIPE is held back while video starts, and a display whose
// connection was dropped so, or whose X server (local, :N or unix:N) still takes connections
// though the display did not open, is tried again, up to three times: an X server resetting
// because its last client left drops the connections it has accepted but not yet set up, and a
// game opening its first connection then would die of the signal without a word, or, when the
// connection is closed before it writes, take the display for one that does not answer
// (tests/window/DisplayResetGameTest.cpp forces both orders with a preloaded library). A local
// X server that refuses the game (its authorization) is so tried three times too, and what the
// failure prints is printed three times. Without a display video starts on SDL's off-screen
// driver (EGL pbuffers, Mesa's device platform), where the renderer makes its hidden background
// window and contexts, so models, buffers, renders into buffers, textures and fonts work; only
// Window::Create answers null there, since a game window nobody sees would run for ever. A
// chosen driver that cannot start leaves no video at all: the OpenGL 2 driver then prints why
// once, and every later driver it makes in the process is refused at once without a line
// (GraphicsDriver::GetCurrent still answers null at each call).
//
// Events are routed into per-window queues by window id. SDL2's functions come through
// core/platform/SDLFunctions.h. Key codes are translated from SDL scancodes in
// window/KeyCodes.cpp. SetMousePosition moves the pointer only while one of the game's windows
// has the keyboard focus (SDL would warp it whoever has it).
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

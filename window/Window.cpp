#include "window/Window.h"

#include <SDL_syswm.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "core/platform/Library.h"
#include "core/platform/SDLFunctions.h"
#include "window/Event.h"
#include "window/KeyCodes.h"
#include "window/NativeWindow.h"

namespace Corvantis {

void (*Window::contextdeleter)(Context*) = nullptr;

namespace {

// Process-wide state, main thread only.
std::map<Uint32, Window*> windows;               // native window id -> window
std::map<Uint32, std::deque<SDL_Event>> queues;  // events routed to a window, not yet processed
Window* current = nullptr;                       // the window activated last
Window* fullscreenholder = nullptr;              // the window holding a changed display mode
int cursorcounter = 0;                           // shown while >= 0
bool videoready = false;
// Why video runs off screen, with no game window (null: video runs on a display, or on the
// driver the user chose).
const char* nodisplay = nullptr;

// A window that never asks for its events must not grow its queue without bound.
const size_t MaxQueuedEvents = 10000;

int Truncate(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

SDL_Window* Native(void* handle) { return static_cast<SDL_Window*>(handle); }

// The frame around the client area; zero where there is no window manager.
void GetBorders(SDL_Window* w, int& top, int& left, int& bottom, int& right) {
    top = left = bottom = right = 0;
    if (!w || SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) {
        top = left = bottom = right = 0;
    }
}

// A display mode of the primary display with this size and 32-bit pixels.
bool FindMode(int width, int height, SDL_DisplayMode* found) {
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w == width && mode.h == height && SDL_BYTESPERPIXEL(mode.format) == 4) {
            *found = mode;
            return true;
        }
    }
    return false;
}

// The window an event belongs to; 0 for events of no window.
Uint32 TargetWindow(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    default:
        return 0;
    }
}

// Moves every event in SDL's queue to the queue of the window it belongs to. Events of
// no window (quit requests, text input, display changes...) and of unknown windows go.
void RouteQueuedEvents() {
    SDL_Event batch[64];
    int n;
    while ((n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0) {
        for (int i = 0; i < n; ++i) {
            Uint32 id = TargetWindow(batch[i]);
            if (id == 0 || windows.find(id) == windows.end()) continue;
            std::deque<SDL_Event>& q = queues[id];
            if (q.size() < MaxQueuedEvents) q.push_back(batch[i]);
        }
    }
}

// Mouse buttons: 1 left, 2 right, 3 middle, 4 the second extra, 5 the first extra.
int ButtonNumber(Uint8 sdlbutton) {
    switch (sdlbutton) {
    case SDL_BUTTON_LEFT:
        return 1;
    case SDL_BUTTON_RIGHT:
        return 2;
    case SDL_BUTTON_MIDDLE:
        return 3;
    case SDL_BUTTON_X2:
        return 4;
    case SDL_BUTTON_X1:
        return 5;
    default:
        return 0;
    }
}

// Coordinates travel as unsigned 16-bit words: -3 arrives as 65533.
float Word(int value) { return static_cast<float>(static_cast<Uint16>(value)); }

// Minimising, maximising and restoring are show commands: like Show, they make a hidden
// window visible.
void ShowIfHidden(SDL_Window* w) {
    if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN)) SDL_ShowWindow(w);
}

void RestoreDesktopAtExit() {
    if (fullscreenholder) {
        SDL_Window* w = Native(NativeWindow::GetHandle(fullscreenholder));
        if (w) SDL_SetWindowFullscreen(w, 0);
        fullscreenholder = nullptr;
    }
}

void BecomeHolder(Window* window) {
    static bool registered = false;
    if (!registered) {
        std::atexit(RestoreDesktopAtExit);
        registered = true;
    }
    fullscreenholder = window;
}

}  // namespace

// The window procedure and the native-window plumbing, with access to Window's fields.
struct WindowBackend {
    static SDL_Window* MakeNative(Window* w, int x, int y, int width, int height, Uint32 visibility);
    static void WindowProc(Window* w, const SDL_Event& e);
    static void OnMinimized(Window* w);
    static void Emit(Window* w, int id, int data = 0, float x = 0, float y = 0) {
        Event event(id, w, data, x, y, 0);
        Event::Emit(event);
    }
    static Window* New() { return new Window(); }
    static bool Recreate(Window* w, int samples);
    static void* Handle(Window* w) { return w->handle; }
    static int Samples(Window* w) { return w->samples; }
    static unsigned int Id(Window* w) { return w->windowid; }
};

// Creates the native window for a window's title and style. x, y, width and height are the
// outer rectangle; the client area is placed inside the frame once the frame is known.
SDL_Window* WindowBackend::MakeNative(Window* w, int x, int y, int width, int height, Uint32 visibility) {
    Uint32 flags = SDL_WINDOW_OPENGL | visibility;
    if (w->style & Window::FullScreen) {
        flags |= SDL_WINDOW_BORDERLESS;
    } else {
        if (!(w->style & Window::Titlebar)) flags |= SDL_WINDOW_BORDERLESS;
        if (w->style & Window::Resizable) flags |= SDL_WINDOW_RESIZABLE;
    }
    SDL_Window* sw = SDL_CreateWindow(w->title.c_str(), x, y, width, height, flags);
    if (!sw) return nullptr;
    int top, left, bottom, right;
    GetBorders(sw, top, left, bottom, right);
    if (top || left || bottom || right) {
        SDL_SetWindowSize(sw, std::max(1, width - left - right), std::max(1, height - top - bottom));
        SDL_SetWindowPosition(sw, x + left, y + top);
    }
    return sw;
}

void WindowBackend::OnMinimized(Window* w) {
    w->minimized = true;
    w->maximized = false;
    if ((w->style & Window::FullScreen) && fullscreenholder == w) {
        SDL_SetWindowFullscreen(Native(w->handle), 0);
        fullscreenholder = nullptr;
    }
}

void WindowBackend::WindowProc(Window* w, const SDL_Event& e) {
    SDL_Window* sw = Native(w->handle);
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            w->closerequested = true;
            Emit(w, Event::WindowClose);
            break;
        case SDL_WINDOWEVENT_MOVED:
            Emit(w, Event::WindowMove, 0, Word(e.window.data1), Word(e.window.data2));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Emit(w, Event::WindowSize, 0, Word(e.window.data1), Word(e.window.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            OnMinimized(w);
            Emit(w, Event::WindowSize);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: {
            bool max = e.window.event == SDL_WINDOWEVENT_MAXIMIZED;
            w->maximized = max;
            w->minimized = false;
            int cw = 0, ch = 0;
            SDL_GetWindowSize(sw, &cw, &ch);
            Emit(w, Event::WindowSize, 0, Word(cw), Word(ch));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if ((w->style & Window::FullScreen) && fullscreenholder != w) {
                int width = w->GetWidth(), height = w->GetHeight();
                w->modewidth = width;
                w->modeheight = height;
                SDL_DisplayMode mode;
                if (FindMode(width, height, &mode) && SDL_SetWindowDisplayMode(sw, &mode) == 0 &&
                    SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN) == 0) {
                    BecomeHolder(w);
                }
            }
            // Events wait in the window's queue until it asks for them, so the focus
            // may have moved on since this notification: only a window that still
            // holds it becomes current and is activated, or a late notification
            // would take the focus back from the window that has it now.
            if (SDL_GetKeyboardFocus() == sw) {
                current = w;
                w->Activate();
            }
            Emit(w, Event::WindowActivate);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            w->FlushKeys();
            w->FlushMouse();
            if ((w->style & Window::FullScreen) && fullscreenholder == w) {
                w->Minimize();
                fullscreenholder = nullptr;
            }
            Emit(w, Event::WindowDeactivate);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN: {
        int vk = VirtualKeyFromScancode(e.key.keysym.scancode, (e.key.keysym.mod & KMOD_NUM) != 0);
        if (vk <= 0 || vk > 255 || w->keydown[vk]) break;  // auto-repeat: the key is already down
        w->keydown[vk] = true;
        w->keyhit[vk] = true;
        Emit(w, Event::KeyDown, vk);
        break;
    }
    case SDL_KEYUP: {
        int vk = VirtualKeyFromScancode(e.key.keysym.scancode, (e.key.keysym.mod & KMOD_NUM) != 0);
        if (vk <= 0 || vk > 255) break;
        w->keydown[vk] = false;
        Emit(w, Event::KeyUp, vk);
        break;
    }
    case SDL_MOUSEBUTTONDOWN: {
        // The mouse is captured while a button is held by SDL's automatic capture.
        int b = ButtonNumber(e.button.button);
        if (!b) break;
        w->mousedown[b - 1] = true;
        w->mousehit[b - 1] = true;
        Emit(w, Event::MouseDown, b);
        SDL_SetWindowInputFocus(sw);
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        int b = ButtonNumber(e.button.button);
        if (!b) break;
        w->mousedown[b - 1] = false;
        Emit(w, Event::MouseUp, b);
        break;
    }
    case SDL_MOUSEMOTION:
        Emit(w, Event::MouseMove, 0, Word(e.motion.x), Word(e.motion.y));
        break;
    default:
        break;
    }
}

bool WindowBackend::Recreate(Window* w, int samples) {
    SDL_Window* old = Native(w->handle);
    if (!old) return false;
    if (samples <= 1) samples = 0;
    Uint32 flags = SDL_GetWindowFlags(old);
    bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_DisplayMode mode;
    if (fullscreen && SDL_GetWindowDisplayMode(old, &mode) != 0) fullscreen = false;
    int x = 0, y = 0, cw = 0, ch = 0;
    SDL_GetWindowPosition(old, &x, &y);
    SDL_GetWindowSize(old, &cw, &ch);
    bool focused = SDL_GetKeyboardFocus() == old;

    NativeWindow::SetPixelFormat(samples);
    Uint32 nf = SDL_WINDOW_OPENGL | (flags & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE)) |
                ((flags & SDL_WINDOW_SHOWN) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    SDL_Window* nw = SDL_CreateWindow(w->title.c_str(), x, y, cw, ch, nf);
    if (!nw) {
        NativeWindow::SetPixelFormat(w->samples);
        return false;
    }

    // Events already queued for the old native window move to the new one.
    Uint32 oldid = w->windowid, newid = SDL_GetWindowID(nw);
    auto retarget = [newid](SDL_Event& e) {
        switch (e.type) {
        case SDL_WINDOWEVENT:
            e.window.windowID = newid;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            e.key.windowID = newid;
            break;
        case SDL_MOUSEMOTION:
            e.motion.windowID = newid;
            break;
        default:
            e.button.windowID = newid;
            break;
        }
    };
    RouteQueuedEvents();
    std::deque<SDL_Event> pending;
    auto q = queues.find(oldid);
    if (q != queues.end()) {
        pending.swap(q->second);
        queues.erase(q);
    }
    for (SDL_Event& e : pending) retarget(e);
    windows[newid] = w;
    if (!pending.empty()) queues[newid].swap(pending);

    // Destroying the native window that has the keyboard releases the keys held in it. The
    // releases belong to this window too, or its keys would stay down; the old native
    // window's own notifications (hidden, focus lost) end with it.
    SDL_DestroyWindow(old);
    RouteQueuedEvents();
    q = queues.find(oldid);
    if (q != queues.end()) {
        for (SDL_Event& e : q->second) {
            if (e.type != SDL_KEYUP && e.type != SDL_MOUSEBUTTONUP) continue;
            retarget(e);
            if (queues[newid].size() < MaxQueuedEvents) queues[newid].push_back(e);
        }
        queues.erase(q);
    }
    windows.erase(oldid);
    w->handle = nw;
    w->windowid = newid;
    w->samples = samples;
    if (fullscreen) {
        SDL_SetWindowDisplayMode(nw, &mode);
        if (SDL_SetWindowFullscreen(nw, SDL_WINDOW_FULLSCREEN) != 0 && fullscreenholder == w) {
            fullscreenholder = nullptr;
        }
    }
    if (flags & SDL_WINDOW_MINIMIZED)
        SDL_MinimizeWindow(nw);
    else if (flags & SDL_WINDOW_MAXIMIZED)
        SDL_MaximizeWindow(nw);
    if (focused) {
        SDL_RaiseWindow(nw);
        SDL_SetWindowInputFocus(nw);
    }
    return true;
}

// ---- Window ----

Window::Window()
    : handle(nullptr),
      windowid(0),
      samples(0),
      modewidth(0),
      modeheight(0),
      style(0),
      minimized(false),
      maximized(false),
      closerequested(false),
      title(),
      context(nullptr) {
    for (int i = 0; i < 256; ++i) keydown[i] = keyhit[i] = false;
    for (int i = 0; i < 5; ++i) mousedown[i] = mousehit[i] = false;
}

Window* Window::Create(const std::string& title, int x, int y, int width, int height, int style) {
    if (!NativeWindow::InitVideo()) return nullptr;
    if (nodisplay) {
        SDL_SetError("%s", nodisplay);
        return nullptr;
    }
    if (style & Center) {
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            // In 64 bits: any int size gives a centred position without overflow.
            x = static_cast<int>((static_cast<long long>(desktop.w) - width) / 2);
            y = static_cast<int>((static_cast<long long>(desktop.h) - height) / 2);
        }
    }
    Window* w = WindowBackend::New();
    w->title = title;
    w->style = style;

    SDL_DisplayMode mode;
    bool fullscreen = (style & FullScreen) != 0;
    if (fullscreen) {
        x = y = 0;
        w->modewidth = width;
        w->modeheight = height;
        if (!FindMode(width, height, &mode)) {
            w->Release();
            return nullptr;
        }
    }

    NativeWindow::SetPixelFormat(0);
    Uint32 visibility = (fullscreen || !(style & Hidden)) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* sw = WindowBackend::MakeNative(w, x, y, width, height, visibility);
    if (!sw) {
        w->Release();
        return nullptr;
    }
    if (fullscreen) {
        if (SDL_SetWindowDisplayMode(sw, &mode) != 0 || SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN) != 0) {
            SDL_DestroyWindow(sw);
            w->Release();
            return nullptr;
        }
        BecomeHolder(w);
    }
    w->handle = sw;
    w->windowid = SDL_GetWindowID(sw);
    windows[w->windowid] = w;
    if (!(style & Hidden)) w->Activate();
    return w;
}

Window* Window::GetCurrent() { return current; }

Window::~Window() {
    if (context) {
        Context* c = context;
        context = nullptr;
        if (contextdeleter) contextdeleter(c);
    }
    SDL_Window* sw = Native(handle);
    if ((style & FullScreen) && fullscreenholder == this) {
        if (sw) SDL_SetWindowFullscreen(sw, 0);
        fullscreenholder = nullptr;
    }
    if (sw) {
        windows.erase(windowid);
        queues.erase(windowid);
        SDL_DestroyWindow(sw);
        handle = nullptr;
    }
    if (current == this) current = nullptr;
}

std::string Window::GetClassName() { return "Window"; }

std::string Window::Debug() {
    return "{title=\"" + title + "\",shape=_{" + std::to_string(GetClientX()) + "," + std::to_string(GetClientY()) +
           "," + std::to_string(GetWidth()) + "," + std::to_string(GetHeight()) + "}}";
}

void Window::ProcessMessages() {
    if (!handle) return;
    SDL_PumpEvents();
    RouteQueuedEvents();
    auto q = queues.find(windowid);
    if (q == queues.end()) return;
    std::deque<SDL_Event> pending;
    pending.swap(q->second);
    for (const SDL_Event& e : pending) WindowBackend::WindowProc(this, e);
}

void Window::Show() {
    if (handle) SDL_ShowWindow(Native(handle));
}

void Window::Hide() {
    if (handle) SDL_HideWindow(Native(handle));
}

int Window::GetClientX() { return 0; }
int Window::GetClientY() { return 0; }

int Window::GetWidth() {
    if (!handle) return 0;
    int cw = 0, ch = 0, top, left, bottom, right;
    SDL_GetWindowSize(Native(handle), &cw, &ch);
    GetBorders(Native(handle), top, left, bottom, right);
    return cw + left + right;
}

int Window::GetHeight() {
    if (!handle) return 0;
    int cw = 0, ch = 0, top, left, bottom, right;
    SDL_GetWindowSize(Native(handle), &cw, &ch);
    GetBorders(Native(handle), top, left, bottom, right);
    return ch + top + bottom;
}

int Window::GetClientWidth() {
    int cw = 0, ch = 0;
    if (handle) SDL_GetWindowSize(Native(handle), &cw, &ch);
    return cw;
}

int Window::GetClientHeight() {
    int cw = 0, ch = 0;
    if (handle) SDL_GetWindowSize(Native(handle), &cw, &ch);
    return ch;
}

void Window::SetLayout(int x, int y, int width, int height) {
    SDL_Window* sw = Native(handle);
    if (!sw) return;
    if (style & FullScreen) {
        SDL_DisplayMode mode;
        if (!FindMode(width, height, &mode)) return;
        modewidth = width;
        modeheight = height;
        ShowIfHidden(sw);
        SDL_RestoreWindow(sw);
        minimized = false;
        maximized = false;
        SDL_SetWindowDisplayMode(sw, &mode);
        SDL_SetWindowPosition(sw, 0, 0);
        SDL_SetWindowSize(sw, width, height);
        if (fullscreenholder == this) SDL_SetWindowFullscreen(sw, SDL_WINDOW_FULLSCREEN);
        SDL_SetWindowInputFocus(sw);
        return;
    }
    int top, left, bottom, right;
    GetBorders(sw, top, left, bottom, right);
    SDL_SetWindowPosition(sw, x + left, y + top);
    SDL_SetWindowSize(sw, std::max(1, width - left - right), std::max(1, height - top - bottom));
    Restore();
}

void Window::Minimize() {
    if (!handle) return;
    WindowBackend::OnMinimized(this);
    ShowIfHidden(Native(handle));
    SDL_MinimizeWindow(Native(handle));
}

void Window::Maximize() {
    if (!handle) return;
    ShowIfHidden(Native(handle));
    SDL_MaximizeWindow(Native(handle));
    maximized = true;
    minimized = false;
    SDL_SetWindowInputFocus(Native(handle));  // showing maximised activates the window
}

void Window::Restore() {
    if (!handle) return;
    ShowIfHidden(Native(handle));
    SDL_RestoreWindow(Native(handle));
    minimized = false;
    maximized = false;
    SDL_SetWindowInputFocus(Native(handle));
}

bool Window::Minimized() {
    ProcessMessages();
    return minimized;
}

bool Window::Maximized() {
    ProcessMessages();
    return maximized;
}

// ---- Ctrl+C in the terminal ----
//
// The handlers only read and set flags, arm the timer, call the script interrupter, write a
// line and end the process, all async-signal-safe. A signal that lands on another thread of
// the process (the sound mixer's, a build thread) is passed on to the main thread, whose
// scripts the interrupter reaches.
namespace {
// What the first Ctrl+C has come to: none yet; waiting for a close query; answered by one;
// found stuck (its scripts told to stop, the last countdown running).
enum Stage : int { NoInterrupt, Waiting, Answered, Stopping };
volatile std::sig_atomic_t stage = NoInterrupt;
// A Ctrl+C not yet answered by a close query; whether the scripts were interrupted.
volatile std::sig_atomic_t interruptpending = 0;
volatile std::sig_atomic_t scriptsinterrupted = 0;
bool (*interrupter)() = nullptr;
bool (*stopped)() = nullptr;
pthread_t mainthread;

// Dies of SIGINT, as a program ended by Ctrl+C does, so that a shell or a build tool sees the
// interrupt.
[[noreturn]] void DieOfInterrupt() {
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    sigaction(SIGINT, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGINT);
    _exit(Window::InterruptExitCode);
}

// Writes a line to the standard output, where the engine prints, from a signal handler.
void Say(const char* line) {
    size_t length = std::strlen(line);
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, line, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        line += written;
        length -= static_cast<size_t>(written);
    }
}

void OnSignal(int signal) {
    if (!pthread_equal(pthread_self(), mainthread)) {
        pthread_kill(mainthread, signal);
        return;
    }
    const int saved = errno;
    if (signal == SIGINT) {
        if (stage != NoInterrupt) DieOfInterrupt();
        interruptpending = 1;
        stage = Waiting;
        alarm(Window::InterruptStuck);
    } else if (signal == SIGALRM && stage == Waiting) {
        if (!interruptpending) {
            // A query answered it as the timer ran out.
            stage = Answered;
        } else {
            // No close query answered the Ctrl+C: the game is stuck, in its scripts or in the
            // engine. Its scripts stop at their next line, where the hook can run.
            stage = Stopping;
            if (interrupter && interrupter()) scriptsinterrupted = 1;
            alarm(Window::InterruptReach);
        }
    } else if (signal == SIGALRM && stage == Stopping) {
        if (scriptsinterrupted && stopped && stopped())
            Say("Ended by Ctrl+C: the game still ran after its scripts were interrupted.\n");
        else
            Say("Ended by Ctrl+C: the game did not ask Closed() in time and its scripts could not be "
                "interrupted (a loop that LuaJIT compiled, or the engine's own work).\n");
        DieOfInterrupt();
    }
    errno = saved;
}
}  // namespace

void Window::CatchInterrupts(bool (*interruptscripts)(), bool (*scriptsstopped)()) {
    interrupter = interruptscripts;
    stopped = scriptsstopped;
    mainthread = pthread_self();
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGALRM, &action, nullptr);
}

void Window::EndIfInterrupted() {
    if (scriptsinterrupted) DieOfInterrupt();
}

bool Window::Closed() {
    ProcessMessages();
    bool closed = closerequested;
    closerequested = false;
    if (interruptpending) {
        // The game answers the Ctrl+C: it is not stuck, and ends as it chooses.
        interruptpending = 0;
        closed = true;
        if (stage == Waiting) {
            alarm(0);
            stage = Answered;
        }
    }
    return closed;
}

bool Window::HasFocus() {
    ProcessMessages();
    return handle && SDL_GetKeyboardFocus() == Native(handle);
}

void Window::Activate() {
    SDL_Window* sw = Native(handle);
    if (!sw) return;
    SDL_RaiseWindow(sw);
    if (SDL_GetWindowFlags(sw) & SDL_WINDOW_SHOWN) SDL_SetWindowInputFocus(sw);
    current = this;
}

bool Window::KeyDown(int key) {
    ProcessMessages();
    if (key < 0 || key > 255) return false;
    return keydown[key];
}

bool Window::KeyHit(int key) {
    ProcessMessages();
    if (key < 0 || key > 255) return false;
    bool hit = keyhit[key];
    keyhit[key] = false;
    return hit;
}

void Window::FlushKeys() {
    for (int i = 0; i < 256; ++i) keydown[i] = keyhit[i] = false;
}

void Window::HideMouse() {
    --cursorcounter;
    if (videoready) SDL_ShowCursor(cursorcounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void Window::ShowMouse() {
    ++cursorcounter;
    if (videoready) SDL_ShowCursor(cursorcounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void Window::SetMousePosition(float x, float y, float) { SetMousePosition(x, y); }

void Window::SetMousePosition(float x, float y) {
    // The window system moves the pointer whoever has the focus: a game that centres it every
    // frame would take it from the program the user went to. While one of the game's windows
    // has the focus, the game may move it into any of them.
    if (handle && SDL_GetKeyboardFocus()) SDL_WarpMouseInWindow(Native(handle), Truncate(x), Truncate(y));
}

Vec3 Window::GetMousePosition() { return Vec3(static_cast<float>(MouseX()), static_cast<float>(MouseY()), 0.0f); }

bool Window::MouseDown(int button) {
    ProcessMessages();
    if (button < 1 || button > 5) return false;
    return mousedown[button - 1];
}

bool Window::MouseHit(int button) {
    ProcessMessages();
    if (button < 1 || button > 5) return false;
    bool hit = mousehit[button - 1];
    mousehit[button - 1] = false;
    return hit;
}

int Window::MouseX() {
    if (!handle) return 0;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(Native(handle), &wx, &wy);
    return gx - wx;
}

int Window::MouseY() {
    if (!handle) return 0;
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(Native(handle), &wx, &wy);
    return gy - wy;
}

int Window::MouseZ() { return 0; }

void Window::FlushMouse() {
    for (int i = 0; i < 5; ++i) mousedown[i] = mousehit[i] = false;
}

Vec2 Window::GetTouchPosition(int) { return Vec2(0.0f, 0.0f); }
bool Window::TouchDown(int) { return false; }
bool Window::TouchHit(int) { return false; }

// ---- native side ----

namespace NativeWindow {

namespace {
bool HasEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}
}  // namespace

// SDL's off-screen video driver (EGL pbuffers): GL contexts without a display.
bool StartOffScreen() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
    return started;
}

namespace {
// Starts SDL's video. An X server resets when its last client leaves, and the reset drops the
// connections it has accepted but not yet set up: the game's first connection, opened while
// another game closes its last, can be one of them. Writing on it then raises SIGPIPE, which
// would end the game without a word; held back here (and discarded), it leaves a connection
// that failed, and the caller can try again (held: whether one was discarded).
bool StartVideo(bool* held = nullptr) {
    sigset_t brokenpipe, previous;
    sigemptyset(&brokenpipe);
    sigaddset(&brokenpipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenpipe, &previous);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!sigismember(&previous, SIGPIPE)) {
        const timespec now = {0, 0};
        sigset_t pending;
        while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) &&
               sigtimedwait(&brokenpipe, nullptr, &now) == SIGPIPE)
            if (held) *held = true;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    return started;
}

// Whether the X server DISPLAY names on this machine (":N", "unix:N") takes connections. One
// that is resetting still does (it keeps listening); one that has gone, or never ran, does not.
bool LocalXServerListens() {
    const char* display = std::getenv("DISPLAY");
    const char* colon = display ? std::strrchr(display, ':') : nullptr;
    if (!colon || (colon != display && (colon - display != 4 || std::strncmp(display, "unix", 4)))) return false;
    const int digits = static_cast<int>(std::strspn(colon + 1, "0123456789"));
    char path[64];
    const int length = std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%.*s", digits, colon + 1);
    if (!digits || length <= 0 || length >= static_cast<int>(sizeof path)) return false;
    // The server listens on the socket file and, on Linux, on the same name in the abstract
    // namespace (after a zero byte).
    for (int abstract = 0; abstract <= 1; ++abstract) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, path, length);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + length);
        const bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
        close(fd);
        if (listens) return true;
    }
    return false;
}

// A connection dropped by a server's reset is made again after it: a display whose connection
// was dropped, or whose server takes connections though the display did not open, is tried this
// many times before the game takes it for one that does not answer (one that does not answer
// at all is tried once). A local server that refuses the game (its authorization, say) is so
// tried that many times too, and what each failed attempt prints is printed that many times.
const int DisplayAttempts = 3;
}  // namespace

bool InitVideo() {
    if (videoready) return true;
    if (!Platform::LoadSDL()) return false;
    // Every window is a GL window: SDL opens libGL with the first one and fails silently when
    // it cannot, so the library is opened (and a failure reported) here, once.
    static const bool glloaded = Platform::OpenLibrary(Platform::GLLibraryName) != nullptr;
    if (!glloaded) {
        SDL_SetError("Failed to load library \"%s\"", Platform::GLLibraryName);
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Full-screen windows give the display mode back on focus loss themselves.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Without a display the video runs off screen, for the renderer's contexts only: a game
    // window there would run for ever where nobody sees it. A driver the user chose is used
    // as it is, windows and all, and when it cannot start there is no video.
    if (HasEnv("SDL_VIDEODRIVER")) {
        if (!StartVideo()) return false;
    } else if (!HasEnv("DISPLAY") && !HasEnv("WAYLAND_DISPLAY")) {
        if (!StartOffScreen()) return false;
        nodisplay = "No display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    } else {
        // A display that does not answer (a stale DISPLAY, a compositor that has gone) makes
        // SDL fall back to a driver of its own choice; that one is not a display either.
        bool started = false, offscreen = false, ondisplay = false;
        for (int attempt = 1;; ++attempt) {
            bool dropped = false;
            started = StartVideo(&dropped);
            const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
            offscreen = driver && !std::strcmp(driver, "offscreen");
            ondisplay = driver && !offscreen && std::strcmp(driver, "dummy");
            if (ondisplay || attempt == DisplayAttempts || (!dropped && !LocalXServerListens())) break;
            if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
        if (!ondisplay) {
            if (started && !offscreen) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (!offscreen && !StartOffScreen()) return false;
            nodisplay = "No display answers (neither DISPLAY nor WAYLAND_DISPLAY names one that runs)";
        }
    }
    SDL_StopTextInput();
    videoready = true;
    return true;
}

bool HasDisplay() { return InitVideo() && !nodisplay; }

void SetPixelFormat(int samples) {
    if (samples <= 1) samples = 0;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

void* GetHandle(Window* window) { return window ? WindowBackend::Handle(window) : nullptr; }

int GetSamples(Window* window) { return window ? WindowBackend::Samples(window) : 0; }

unsigned int GetId(Window* window) { return window ? WindowBackend::Id(window) : 0; }

unsigned long GetX11Id(Window* window) {
    SDL_Window* sw = Native(GetHandle(window));
    if (!sw) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sw, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

bool Recreate(Window* window, int samples) { return window && WindowBackend::Recreate(window, samples); }

void* CreateHidden(int width, int height, int samples) {
    if (!InitVideo()) return nullptr;
    SetPixelFormat(samples);
    return SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void DestroyHidden(void* handle) {
    if (handle) SDL_DestroyWindow(Native(handle));
}

}  // namespace NativeWindow

}  // namespace Corvantis

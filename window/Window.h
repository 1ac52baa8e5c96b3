#pragma once
// The engine's top-level window: windowed or full screen, with the keyboard and mouse
// state that scripts read once per frame. It has no message loop of its own: the state
// queries (Minimized, Maximized, Closed, HasFocus, KeyDown, KeyHit, MouseDown, MouseHit)
// process the window's pending events before they answer.
//
// Key codes are Windows virtual-key codes (0-255); mouse buttons are 1 left, 2 right,
// 3 middle, 4 second extra, 5 first extra.
#include <string>

#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"

namespace Corvantis {

class Context;

class Window : public Object {
public:
    // Style flags; they combine by OR.
    static constexpr int Titlebar = 1;
    static constexpr int Resizable = 2;
    static constexpr int Center = 16;
    static constexpr int Hidden = 32;
    static constexpr int FullScreen = 64;

    // Opens a window. Width and height are the outer size, frame included. Returns a window
    // with a reference count of 1, or null when it cannot be made (a full-screen size the
    // display lacks, no display: neither DISPLAY nor WAYLAND_DISPLAY set, or none that answers,
    // unless SDL_VIDEODRIVER chooses a video driver); nothing is printed.
    static Window* Create(const std::string& title = "Corvantis", int x = 0, int y = 0, int width = 1024,
                          int height = 768, int style = Titlebar);
    // The window activated last (by Activate or by gaining the keyboard focus), or null.
    static Window* GetCurrent();

    virtual ~Window();

    std::string GetClassName() override;
    // {title="<title>",shape=_{<clientx>,<clienty>,<width>,<height>}}
    std::string Debug() override;

    virtual void Show();
    virtual void Hide();
    virtual int GetClientX();
    virtual int GetClientY();
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetClientWidth();
    virtual int GetClientHeight();
    virtual void SetLayout(int x, int y, int width, int height);
    virtual void Minimize();
    virtual void Maximize();
    virtual void Restore();
    virtual bool Minimized();
    virtual bool Maximized();
    // True once per close request; the window stays open until it is released. Ctrl+C in
    // the terminal is a close request too, once CatchInterrupts has run.
    virtual bool Closed();
    // From now on Ctrl+C in the terminal (SIGINT) asks the game to close: the next Closed()
    // query of any window answers true, and the game ends as it chooses. When no query has
    // answered it InterruptStuck seconds later, the game is stuck: `interruptscripts` (called
    // from the signal handler, so async-signal-safe; true when it reached the scripts) stops
    // its scripts where they are, and a game still running InterruptReach seconds after that
    // dies of SIGINT with one line saying why (`scriptsstopped`, async-signal-safe too, tells
    // whether the scripts did stop). A second Ctrl+C ends the process at once: it dies of
    // SIGINT.
    static void CatchInterrupts(bool (*interruptscripts)() = nullptr, bool (*scriptsstopped)() = nullptr);
    // Dies of SIGINT when a Ctrl+C interrupted the scripts: the game ended because of it.
    static void EndIfInterrupted();
    static const int InterruptStuck = 3;
    static const int InterruptReach = 2;
    static const int InterruptExitCode = 130;  // 128 + SIGINT, should the signal not end it
    virtual bool HasFocus();
    virtual void Activate();
    virtual bool KeyDown(int key);
    virtual bool KeyHit(int key);
    virtual void FlushKeys();
    virtual void HideMouse();
    virtual void ShowMouse();
    // Moves the pointer to a place in the client area while a window of the game has the
    // keyboard focus (this one or another); without it the pointer stays where the user put it.
    virtual void SetMousePosition(float x, float y, float z);
    virtual void SetMousePosition(float x, float y);
    virtual Vec3 GetMousePosition();
    virtual bool MouseDown(int button);
    virtual bool MouseHit(int button);
    virtual int MouseX();
    virtual int MouseY();
    virtual int MouseZ();
    virtual void FlushMouse();
    virtual Vec2 GetTouchPosition(int index);
    virtual bool TouchDown(int index);
    virtual bool TouchHit(int index);

    // The window's rendering context, owned by the window: the destructor deletes it,
    // whatever its reference count. The graphics module sets both.
    Context* GetContext() const { return context; }
    void SetContext(Context* c) { context = c; }
    // Deletes a context (set by the graphics module, which knows the complete type).
    static void (*contextdeleter)(Context*);

    int GetStyle() const { return style; }
    const std::string& GetTitle() const { return title; }

private:
    friend struct WindowBackend;
    Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Processes the events queued for this window.
    void ProcessMessages();

    void* handle;           // the native window (SDL_Window*)
    unsigned int windowid;  // the native window's id, the key of the event routing
    int samples;            // the multisample count the native window was made with
    int modewidth;          // the full-screen mode requested (32 bits per pixel)
    int modeheight;
    int style;
    bool minimized;
    bool maximized;
    bool closerequested;
    bool keydown[256];
    bool keyhit[256];
    bool mousedown[5];
    bool mousehit[5];
    std::string title;
    Context* context;
};

}  // namespace Corvantis

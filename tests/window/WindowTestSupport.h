/*
 * Events the engine emits reach RecordEvent through the listener that SetUp installs and gather in
 * one list, which tests read back with EventsOf. The Push helpers work from the other end: each
 * addresses an SDL_Event to a window by its SDL id and leaves it in the queue, so a test follows
 * with a window call that processes events before it checks the result.
 */
#pragma once
// Window tests: a fixture that needs a display, records emitted events and
// injects native events into SDL's queue.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestSupport.h"
#include "window/Event.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

namespace WindowTest {

struct Recorded {
    int id;
    // Not owned, and may outlive the window: compare it, don't dereference it.
    Corvantis::Object* source;
    int data, x, y, z;
};

// A static local of an inline function is one object across all test sources, so the listener and
// the tests share this list.
inline std::vector<Recorded>& Events() {
    static std::vector<Recorded> events;
    return events;
}

inline void RecordEvent(const Corvantis::Event& e) { Events().push_back({e.id, e.source, e.data, e.x, e.y, e.z}); }

// The recorded events of one id from one window.
inline std::vector<Recorded> EventsOf(Corvantis::Window* w, int id) {
    std::vector<Recorded> out;
    for (const Recorded& r : Events())
        if (r.source == w && r.id == id) out.push_back(r);
    return out;
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANTIS_REQUIRE(Corvantis::NativeWindow::HasDisplay(), CorvantisTest::NoDisplay);
        // Releases in the previous TearDown ran with the listener still set, so their events may
        // be left here.
        Events().clear();
        Corvantis::NativeWindow::SetEmitListener(RecordEvent);
    }
    // GoogleTest calls this even after SetUp skips or fails; the list of windows is then empty.
    void TearDown() override {
        for (Corvantis::Window* w : windows) w->Release();
        windows.clear();
        Corvantis::NativeWindow::SetEmitListener(nullptr);
    }
    // A window released by TearDown. Tests that inject events use hidden windows, which
    // neither take nor lose the keyboard focus while other programs open windows.
    Corvantis::Window* Open(const std::string& title = "Corvantis", int x = 0, int y = 0, int width = 320,
                            int height = 240, int style = Corvantis::Window::Titlebar | Corvantis::Window::Hidden) {
        Corvantis::Window* w = Corvantis::Window::Create(title, x, y, width, height, style);
        if (w) windows.push_back(w);
        return w;
    }
    // For a window the test releases itself: without this, TearDown would release it a second
    // time.
    void Forget(Corvantis::Window* w) {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == w) windows.erase(windows.begin() + static_cast<long>(i));
    }
    std::vector<Corvantis::Window*> windows;
};

inline Uint32 IdOf(Corvantis::Window* w) { return Corvantis::NativeWindow::GetId(w); }

inline void PushWindowEvent(Corvantis::Window* w, Uint8 event, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = IdOf(w);
    e.window.event = event;
    e.window.data1 = data1;
    e.window.data2 = data2;
    SDL_PushEvent(&e);
}

// Injected keys carry NumLock on unless told otherwise.
inline void PushKey(Corvantis::Window* w, SDL_Scancode scancode, bool down, bool repeat = false,
                    Uint16 mod = KMOD_NUM) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = IdOf(w);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    // Just the scancode names the key; keysym.sym stays 0 from the initializer.
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

inline void PushButton(Corvantis::Window* w, Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = IdOf(w);
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

// x and y are relative to the window; xrel and yrel stay 0.
inline void PushMotion(Corvantis::Window* w, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = IdOf(w);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// Positive y scrolls away from the user.
inline void PushWheel(Corvantis::Window* w, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = IdOf(w);
    e.wheel.y = y;
    SDL_PushEvent(&e);
}

}  // namespace WindowTest

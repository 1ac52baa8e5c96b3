// Real X input through xdotool (XTEST), the keyboard focus and the pointer. These tests
// run one at a time: the pointer and the focus belong to the whole display.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "tests/window/WindowTestSupport.h"

using namespace Corvantis;
using namespace WindowTest;

namespace {

bool HaveXdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

bool Xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// The X window that holds the keyboard focus, as the display answers it (0 when unknown).
unsigned long FocusedX11Window() {
    FILE* p = popen("xdotool getwindowfocus -f 2>/dev/null", "r");
    if (!p) return 0;
    unsigned long id = 0;
    if (std::fscanf(p, "%lu", &id) != 1) id = 0;
    pclose(p);
    return id;
}

// Where the pointer is on the screen, as the display answers it ((-1, -1) when unknown).
std::pair<int, int> PointerOnScreen() {
    FILE* p = popen("xdotool getmouselocation 2>/dev/null", "r");
    if (!p) return {-1, -1};
    int x = -1, y = -1;
    if (std::fscanf(p, "x:%d y:%d", &x, &y) != 2) x = y = -1;
    pclose(p);
    return {x, y};
}

// Polls a condition until it holds: for up to 30 s, ample on a loaded machine (a test that
// expects it never to hold asks for less).
bool WaitFor(const std::function<bool()>& condition, int seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class RealInput : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CORVANTIS_REQUIRE(HaveXdotool(), "xdotool missing");
    }
    // A visible window that has the keyboard focus.
    Window* OpenFocused() {
        Window* w = Open("real", 100, 100, 320, 240, Window::Titlebar);
        if (!w) return nullptr;
        w->Activate();
        if (!WaitFor([&] { return w->HasFocus(); })) return nullptr;
        return w;
    }
};

}  // namespace

TEST_F(RealInput, KeysFromTheKeyboard) {
    Window* w = OpenFocused();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Xdotool("keydown Escape"));
    EXPECT_TRUE(WaitFor([&] { return w->KeyDown(27); }));
    ASSERT_TRUE(Xdotool("keyup Escape"));
    EXPECT_TRUE(WaitFor([&] { return !w->KeyDown(27); }));
    EXPECT_TRUE(w->KeyHit(27));
    EXPECT_FALSE(w->KeyHit(27));
    ASSERT_TRUE(Xdotool("key Control_R"));
    EXPECT_TRUE(WaitFor([&] { return w->KeyHit(17); }));
    EXPECT_EQ(EventsOf(w, Event::KeyDown).size(), 2u);
}

TEST_F(RealInput, MouseButtonsAndCursor) {
    Window* w = OpenFocused();
    ASSERT_NE(w, nullptr);
    // The cursor is read directly: no events need to be processed.
    ASSERT_TRUE(Xdotool("mousemove --sync 130 145"));
    EXPECT_EQ(w->MouseX(), 30);
    EXPECT_EQ(w->MouseY(), 45);
    Vec3 p = w->GetMousePosition();
    EXPECT_EQ(p.x, 30.0f);
    EXPECT_EQ(p.y, 45.0f);
    EXPECT_EQ(p.z, 0.0f);
    w->SetMousePosition(100.7f, 50.2f);
    EXPECT_TRUE(WaitFor([&] { return w->MouseX() == 100 && w->MouseY() == 50; }));
    w->SetMousePosition(20.0f, 10.0f, 99.0f);
    EXPECT_TRUE(WaitFor([&] { return w->MouseX() == 20 && w->MouseY() == 10; }));

    ASSERT_TRUE(Xdotool("click 3"));
    EXPECT_TRUE(WaitFor([&] { return w->MouseHit(2); }));
    ASSERT_TRUE(Xdotool("mousedown 2"));
    EXPECT_TRUE(WaitFor([&] { return w->MouseDown(3); }));
    ASSERT_TRUE(Xdotool("mouseup 2"));
    EXPECT_TRUE(WaitFor([&] { return !w->MouseDown(3); }));

    w->HideMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    w->HideMouse();
    w->ShowMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);  // a counter, as the system's
    w->ShowMouse();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

TEST_F(RealInput, FocusMovesBetweenWindows) {
    Window* a = OpenFocused();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Window::GetCurrent(), a);
    Window* b = Open("b", 500, 100, 200, 200, Window::Titlebar);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Window::GetCurrent(), b);
    EXPECT_TRUE(WaitFor([&] { return b->HasFocus(); }));
    EXPECT_TRUE(WaitFor([&] { return !a->HasFocus(); }));
    EXPECT_EQ(EventsOf(a, Event::WindowDeactivate).size(), 1u);
    // While one of the game's windows has the focus, the game moves the pointer into any of
    // them: into the one without the focus too.
    ASSERT_TRUE(Xdotool("mousemove --sync 600 150"));
    a->SetMousePosition(10, 10);
    EXPECT_TRUE(WaitFor([&] { return a->MouseX() == 10 && a->MouseY() == 10; }));
    b->SetMousePosition(20, 30);
    EXPECT_TRUE(WaitFor([&] { return b->MouseX() == 20 && b->MouseY() == 30; }));
    a->Activate();
    EXPECT_TRUE(WaitFor([&] { return a->HasFocus(); }));
    EXPECT_EQ(Window::GetCurrent(), a);
    a->SetMousePosition(30, 40);
    EXPECT_TRUE(WaitFor([&] { return a->MouseX() == 30 && a->MouseY() == 40; }));

    // With the focus elsewhere (here on the screen's root window) neither window moves it.
    ASSERT_TRUE(Xdotool("windowfocus $(xdotool search --maxdepth 0 --name '')"));
    ASSERT_TRUE(WaitFor([&] { return !a->HasFocus() && !b->HasFocus(); }));
    ASSERT_TRUE(Xdotool("mousemove --sync 600 150"));
    a->SetMousePosition(10, 10);
    b->SetMousePosition(20, 30);
    // The display's own answer: the engine reads its cached one while it has no focus.
    EXPECT_FALSE(WaitFor([&] { return PointerOnScreen() != std::make_pair(600, 150); }, 2));
}

TEST_F(RealInput, SwitchingAwayFromFullScreenGivesTheDesktopBack) {
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    Window* f = Open("f", 0, 0, desktop.w, desktop.h, Window::FullScreen);
    ASSERT_NE(f, nullptr);
    SDL_Window* sw = static_cast<SDL_Window*>(NativeWindow::GetHandle(f));
    ASSERT_TRUE(WaitFor([&] { return f->HasFocus(); }));
    EXPECT_TRUE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN);

    PushWindowEvent(f, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_TRUE(f->Minimized());
    EXPECT_FALSE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN);

    // Coming back takes the display again at the window's size.
    PushWindowEvent(f, SDL_WINDOWEVENT_FOCUS_GAINED);
    f->Minimized();
    EXPECT_TRUE(SDL_GetWindowFlags(sw) & SDL_WINDOW_FULLSCREEN);
    EXPECT_EQ(Window::GetCurrent(), f);
}

TEST_F(RealInput, ALateFocusNotificationNeitherTakesTheFocusBackNorMakesTheWindowCurrent) {
    Window* a = OpenFocused();
    ASSERT_NE(a, nullptr);
    Window* b = Open("b", 500, 100, 200, 200, Window::Titlebar);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(WaitFor([&] { return b->HasFocus(); }));
    ASSERT_EQ(FocusedX11Window(), NativeWindow::GetX11Id(b));

    // a asks for its events only now: a focus gain it did not hold on to arrives late.
    size_t activations = EventsOf(a, Event::WindowActivate).size();
    PushWindowEvent(a, SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_FALSE(a->HasFocus());
    EXPECT_EQ(EventsOf(a, Event::WindowActivate).size(), activations + 1);
    EXPECT_EQ(Window::GetCurrent(), b);
    EXPECT_EQ(FocusedX11Window(), NativeWindow::GetX11Id(b));
    EXPECT_TRUE(b->HasFocus());
}

TEST_F(RealInput, AKeyHeldWhileTheNativeWindowIsReplacedIsReleasedWithIt) {
    Window* w = OpenFocused();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Xdotool("keydown a"));
    ASSERT_TRUE(WaitFor([&] { return w->KeyDown(65); }));
    ASSERT_TRUE(NativeWindow::Recreate(w, 4));
    ASSERT_TRUE(WaitFor([&] { return w->HasFocus(); }));
    ASSERT_TRUE(Xdotool("keyup a"));
    EXPECT_TRUE(WaitFor([&] { return !w->KeyDown(65); }));
}

TEST_F(RealInput, MaximizeAndRestoreActivateTheWindow) {
    std::pair<const char*, std::function<void(Window*)>> commands[] = {
        {"Maximize", [](Window* w) { w->Maximize(); }},
        {"Restore", [](Window* w) { w->Restore(); }},
    };
    Window* a = OpenFocused();
    ASSERT_NE(a, nullptr);
    Window* b = Open("b", 500, 100, 200, 200, Window::Titlebar);
    ASSERT_NE(b, nullptr);
    for (auto& c : commands) {
        b->Activate();
        ASSERT_TRUE(WaitFor([&] { return b->HasFocus() && !a->HasFocus(); })) << c.first;
        c.second(a);
        EXPECT_TRUE(WaitFor([&] { return a->HasFocus(); })) << c.first;
        EXPECT_EQ(Window::GetCurrent(), a) << c.first;
    }
}

TEST_F(RealInput, TheNumericPadFollowsNumLock) {
    Window* w = OpenFocused();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Xdotool("key KP_Up"));
    EXPECT_TRUE(WaitFor([&] { return w->KeyHit(38); }));
    EXPECT_FALSE(w->KeyHit(104));
    // With NumLock on the same key is the pad's 8 (the display keeps the lock: turn it off again).
    ASSERT_TRUE(Xdotool("key Num_Lock"));
    ASSERT_TRUE(WaitFor([&] { return w->KeyHit(144); }));
    ASSERT_TRUE(Xdotool("key KP_Up"));
    EXPECT_TRUE(WaitFor([&] { return w->KeyHit(104); }));
    EXPECT_FALSE(w->KeyHit(38));
    ASSERT_TRUE(Xdotool("key Num_Lock"));
    ASSERT_TRUE(WaitFor([&] { return w->KeyHit(144); }));
}

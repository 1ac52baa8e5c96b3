// Window creation, styles, the state queries and the window procedure, driven by events
// injected into SDL's queue.
#include <functional>
#include <string>

#include "tests/window/WindowTestSupport.h"

using namespace Corvantis;
using namespace WindowTest;

namespace {

// Opens native windows through the engine, pushes SDL events into the queue and compares the
// Window queries with SDL's own view and with the recorded engine events. The Push helpers just
// queue: key, button and close state changes when one of the eight state queries processes the
// queue, so a test must call such a query before it looks at EventsOf. KeyHit, MouseHit and Closed
// also use up what they report, so the order of the expectations matters. Sdl reaches the native
// window for checks that go round the engine.
SDL_Window* Sdl(Window* w) { return static_cast<SDL_Window*>(NativeWindow::GetHandle(w)); }

// Asks SDL for the position, so a test sees where the native window is and not what the engine was
// told.
void Position(Window* w, int& x, int& y) { SDL_GetWindowPosition(Sdl(w), &x, &y); }

class WindowCreate : public WindowFixture {};
class WindowInput : public WindowFixture {};

}  // namespace

TEST_F(WindowCreate, DefaultsOpenAVisibleCurrentWindowAtTheOrigin) {
    // Called directly because Open has defaults of its own, a hidden window 320 wide; the window
    // is then put on the fixture's list by hand.
    Window* w = Window::Create();
    ASSERT_NE(w, nullptr);
    windows.push_back(w);
    // Starting at -1 shows that the zeros below were written by SDL and are not left over.
    int x = -1, y = -1;
    Position(w, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w->GetWidth(), 1024);
    EXPECT_EQ(w->GetHeight(), 768);
    EXPECT_EQ(w->GetClientWidth(), 1024);  // no window manager, so no frame
    EXPECT_EQ(w->GetClientHeight(), 768);
    EXPECT_EQ(w->GetClientX(), 0);
    EXPECT_EQ(w->GetClientY(), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(Sdl(w)), "Corvantis");
    Uint32 flags = SDL_GetWindowFlags(Sdl(w));
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_EQ(w->GetStyle(), Window::Titlebar);
    EXPECT_EQ(Window::GetCurrent(), w);
    EXPECT_EQ(w->GetClassName(), "Window");
    EXPECT_EQ(w->Debug(), "{title=\"Corvantis\",shape=_{0,0,1024,768}}");
    // Being the current window adds no reference, so the single Release below is enough to delete
    // it.
    EXPECT_EQ(w->GetRefCount(), 1);

    // The last reference closes it and it stops being current.
    Forget(w);
    EXPECT_EQ(w->Release(), 0);
    EXPECT_EQ(Window::GetCurrent(), nullptr);
}

TEST_F(WindowCreate, HiddenIsNeitherShownNorMadeCurrent) {
    // A visible window is made current first, so that there is something the hidden one could
    // wrongly replace.
    Window* shown = Open("shown", 0, 0, 200, 100, Window::Titlebar);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(Window::GetCurrent(), shown);
    Window* hidden = Open("hidden", 0, 0, 200, 100, Window::Titlebar | Window::Hidden);
    ASSERT_NE(hidden, nullptr);
    EXPECT_TRUE(SDL_GetWindowFlags(Sdl(hidden)) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(Window::GetCurrent(), shown);
    hidden->Show();
    EXPECT_TRUE(SDL_GetWindowFlags(Sdl(hidden)) & SDL_WINDOW_SHOWN);
    hidden->Hide();
    EXPECT_FALSE(SDL_GetWindowFlags(Sdl(hidden)) & SDL_WINDOW_SHOWN);
    // Hidden just keeps creation from making the window current; an explicit Activate does so even
    // right after Hide.
    hidden->Activate();
    EXPECT_EQ(Window::GetCurrent(), hidden);
}

TEST_F(WindowCreate, StyleFlagsChooseTheFrame) {
    // Without Titlebar the window is borderless, and Resizable neither adds a frame nor removes
    // one: Resizable alone gives a window both borderless and resizable. Hidden is in each case
    // and must not change either flag.
    struct Case {
        int style;
        bool borderless, resizable;
    } cases[] = {
        {Window::Hidden, true, false},
        {Window::Hidden | Window::Titlebar, false, false},
        {Window::Hidden | Window::Resizable, true, true},
        {Window::Hidden | Window::Titlebar | Window::Resizable, false, true},
    };
    for (const Case& c : cases) {
        Window* w = Open("s", 0, 0, 100, 100, c.style);
        ASSERT_NE(w, nullptr);
        Uint32 flags = SDL_GetWindowFlags(Sdl(w));
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) != 0, c.borderless) << c.style;
        EXPECT_EQ((flags & SDL_WINDOW_RESIZABLE) != 0, c.resizable) << c.style;
    }
}

TEST_F(WindowCreate, CenterUsesTheDesktopSizeAndTruncates) {
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    const int dw = desktop.w, dh = desktop.h;  // 1280x1024 under the test server
    // The expected position is half of desktop minus window size. At 1280x1024 the first case is
    // 640x512 and lands at 320,256; the second is 2000x1500 and gives -720 / 2 = -360 and -476 / 2
    // = -238. In the third, -3 / 2 gives -1, where rounding down would give -2.
    struct Case {
        int width, height, x, y;
    } cases[] = {
        {dw / 2, dh / 2, (dw - dw / 2) / 2, (dh - dh / 2) / 2},
        {dw + 720, dh + 476, -360, -238},  // larger than the screen: negative
        {dw + 1, dh + 3, 0, -1},           // -1/2 truncates toward zero
    };
    for (const Case& c : cases) {
        // The position 77,88 is passed to show that Center overrides it.
        Window* w = Open("c", 77, 88, c.width, c.height, Window::Center | Window::Hidden);
        ASSERT_NE(w, nullptr);
        int x, y;
        Position(w, x, y);
        EXPECT_EQ(x, c.x) << c.width;
        EXPECT_EQ(y, c.y) << c.height;
    }
}

TEST_F(WindowCreate, FullScreenWithAMissingModeGivesNullAndKeepsTheDesktop) {
    SDL_DisplayMode before, after;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &before), 0);
    // Remembered because a failed creation must leave the current window as it was, besides
    // returning null and keeping the display mode.
    Window* current = Window::GetCurrent();
    EXPECT_EQ(Window::Create("f", 0, 0, 1001, 555, Window::FullScreen), nullptr);  // no display has this mode
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &after), 0);
    EXPECT_EQ(after.w, before.w);
    EXPECT_EQ(after.h, before.h);
    EXPECT_EQ(Window::GetCurrent(), current);
}

TEST_F(WindowCreate, FullScreenTakesTheDisplayAndGivesItBack) {
    // The desktop's own mode (Xvfb's only one); Hidden still shows a full-screen window but
    // does not activate it.
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    Window* previous = Window::GetCurrent();
    // The position 50,60 is ignored for a full-screen window, which is expected at 0,0 below. The
    // size must be a mode the display has, or creation gives null.
    Window* w = Open("f", 50, 60, desktop.w, desktop.h, Window::FullScreen | Window::Hidden | Window::Titlebar);
    ASSERT_NE(w, nullptr);
    Uint32 flags = SDL_GetWindowFlags(Sdl(w));
    EXPECT_TRUE(flags & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(flags & SDL_WINDOW_SHOWN);
    EXPECT_EQ(Window::GetCurrent(), previous);
    EXPECT_EQ(w->GetWidth(), desktop.w);
    EXPECT_EQ(w->GetHeight(), desktop.h);
    int x, y;
    Position(w, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // A size the display lacks leaves the layout alone.
    w->SetLayout(0, 0, 1001, 555);
    EXPECT_EQ(w->GetWidth(), desktop.w);
    EXPECT_TRUE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_FULLSCREEN);

    // Minimising gives the desktop mode back at once.
    w->Minimize();
    // Read from SDL before any state query has processed events, so the change must come from
    // Minimize itself and not from a later notification.
    EXPECT_FALSE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(w->Minimized());

    // A new layout restores the window at once, whatever arrives from the display later.
    w->SetLayout(0, 0, desktop.w, desktop.h);
    EXPECT_FALSE(w->Minimized());
    // The same check for the maximized flag. The size is again one the display has, since a size
    // it lacks would leave the layout alone.
    w->Maximize();
    w->SetLayout(0, 0, desktop.w, desktop.h);
    EXPECT_FALSE(w->Maximized());
}

TEST_F(WindowCreate, SetLayoutMovesAndSizesTheOuterRectangle) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // Maximized first, so that SetLayout has a state to clear.
    w->Maximize();
    w->SetLayout(10, 20, 800, 600);
    int x, y;
    Position(w, x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(w->GetWidth(), 800);
    EXPECT_EQ(w->GetHeight(), 600);
    EXPECT_FALSE(w->Maximized());  // SetLayout restores
    // The shape follows the new size but still starts at 0,0, although the window now stands at
    // 10,20.
    EXPECT_EQ(w->Debug(), "{title=\"Corvantis\",shape=_{0,0,800,600}}");
}

TEST_F(WindowCreate, MinimizeMaximizeRestoreSetTheirFlagsAtOnce) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // The two flags exclude each other: setting one clears the other, and Restore clears both.
    w->Minimize();
    EXPECT_TRUE(w->Minimized());
    EXPECT_FALSE(w->Maximized());
    w->Maximize();
    EXPECT_TRUE(w->Maximized());
    EXPECT_FALSE(w->Minimized());
    w->Restore();
    EXPECT_FALSE(w->Maximized());
    EXPECT_FALSE(w->Minimized());

    // The notifications set them too, and each gives a size event.
    PushWindowEvent(w, SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(w->Minimized());
    PushWindowEvent(w, SDL_WINDOWEVENT_MAXIMIZED);
    EXPECT_TRUE(w->Maximized());
    EXPECT_FALSE(w->Minimized());
    PushWindowEvent(w, SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(w->Maximized());
    // Three notifications, three size events: the direct calls at the top of the test add none to
    // the count.
    EXPECT_EQ(EventsOf(w, Event::WindowSize).size(), 3u);
}

TEST_F(WindowCreate, MinimizeMaximizeRestoreAndSetLayoutShowAHiddenWindow) {
    // The name beside each command is printed on failure, to tell which one left the window
    // hidden.
    std::pair<const char*, std::function<void(Window*)>> commands[] = {
        {"Minimize", [](Window* w) { w->Minimize(); }},
        {"Maximize", [](Window* w) { w->Maximize(); }},
        {"Restore", [](Window* w) { w->Restore(); }},
        {"SetLayout", [](Window* w) { w->SetLayout(5, 6, 200, 100); }},
    };
    for (auto& c : commands) {
        // A fresh window for each command, since the one before has already been shown.
        Window* w = Open();
        ASSERT_NE(w, nullptr);
        ASSERT_FALSE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_SHOWN);
        c.second(w);
        EXPECT_TRUE(SDL_GetWindowFlags(Sdl(w)) & SDL_WINDOW_SHOWN) << c.first;
    }
}

TEST_F(WindowCreate, ReleaseDeletesTheContextAndClearsTheCurrentWindow) {
    // The deleter is a plain function pointer, and a lambda converts to one just when it captures
    // nothing. A static local can be used without a capture, so the result is passed out through
    // it.
    static Context* deleted = nullptr;
    void (*saved)(Context*) = Window::contextdeleter;
    Window::contextdeleter = [](Context* c) { deleted = c; };
    // The context is no more than the address of a local int. It may be stored and compared but
    // not used, so the stub deleter must be in place before the window goes.
    int token = 0;
    Context* fake = reinterpret_cast<Context*>(&token);

    Window* w = Open();
    ASSERT_NE(w, nullptr);
    w->Activate();
    ASSERT_EQ(Window::GetCurrent(), w);
    w->SetContext(fake);
    EXPECT_EQ(w->GetContext(), fake);
    w->AddRef();  // the context goes whatever the count, but only with the window
    Forget(w);
    EXPECT_EQ(w->Release(), 1);
    EXPECT_EQ(deleted, nullptr);
    EXPECT_EQ(w->Release(), 0);
    EXPECT_EQ(deleted, fake);
    EXPECT_EQ(Window::GetCurrent(), nullptr);
    // The deleter is shared by the whole class, so the saved one goes back for the windows of
    // later tests.
    Window::contextdeleter = saved;
}

TEST_F(WindowInput, ClosedAnswersTrueOncePerCloseRequest) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // Asked before the first request, so the true below can come from nothing but the pushed
    // event.
    EXPECT_FALSE(w->Closed());
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(w->Closed());
    EXPECT_FALSE(w->Closed());
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(w->Closed());
    EXPECT_FALSE(w->Closed());
    // Reading Closed clears the pending answer but not the recorded events, so both requests are
    // still counted.
    EXPECT_EQ(EventsOf(w, Event::WindowClose).size(), 2u);
    EXPECT_EQ(w->GetWidth(), 320);  // still open

    // A quit request of the whole program is not a close request.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_FALSE(w->Closed());
}

TEST_F(WindowInput, AHeldKeyGivesOneHitAndStaysDownUntilReleased) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    PushKey(w, SDL_SCANCODE_A, true);
    // The fourth argument marks an auto-repeat. One press and two repeats together must give a
    // single hit and a single KeyDown event.
    PushKey(w, SDL_SCANCODE_A, true, true);
    PushKey(w, SDL_SCANCODE_A, true, true);
    EXPECT_TRUE(w->KeyDown(65));
    EXPECT_TRUE(w->KeyHit(65));
    // With the hit already read, a repeat of a key that is still down must not create another.
    PushKey(w, SDL_SCANCODE_A, true, true);
    EXPECT_FALSE(w->KeyHit(65));
    EXPECT_TRUE(w->KeyDown(65));
    ASSERT_EQ(EventsOf(w, Event::KeyDown).size(), 1u);
    EXPECT_EQ(EventsOf(w, Event::KeyDown)[0].data, 65);

    PushKey(w, SDL_SCANCODE_A, false);
    EXPECT_FALSE(w->KeyDown(65));
    EXPECT_FALSE(w->KeyHit(65));
    ASSERT_EQ(EventsOf(w, Event::KeyUp).size(), 1u);
    EXPECT_EQ(EventsOf(w, Event::KeyUp)[0].data, 65);

    // A hit that is never read stays until read or flushed.
    PushKey(w, SDL_SCANCODE_ESCAPE, true);
    PushKey(w, SDL_SCANCODE_ESCAPE, false);
    EXPECT_FALSE(w->KeyDown(27));
    EXPECT_TRUE(w->KeyHit(27));
    PushKey(w, SDL_SCANCODE_ESCAPE, true);
    // KeyDown takes the press out of the queue, so FlushKeys has both a held key and an unread hit
    // to clear.
    EXPECT_TRUE(w->KeyDown(27));
    w->FlushKeys();
    EXPECT_FALSE(w->KeyDown(27));
    EXPECT_FALSE(w->KeyHit(27));
}

TEST_F(WindowInput, BothShiftControlAndAltKeysGiveTheGenericCodes) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    struct Case {
        SDL_Scancode scancode;
        int code;
        Uint16 mod;
    } cases[] = {
        {SDL_SCANCODE_LSHIFT, 16, KMOD_NUM},
        {SDL_SCANCODE_RSHIFT, 16, KMOD_NUM},
        {SDL_SCANCODE_LCTRL, 17, KMOD_NUM},
        {SDL_SCANCODE_RCTRL, 17, KMOD_NUM},
        {SDL_SCANCODE_LALT, 18, KMOD_NUM},
        {SDL_SCANCODE_RALT, 18, KMOD_NUM},
        {SDL_SCANCODE_F1, 112, KMOD_NUM},
        {SDL_SCANCODE_0, 48, KMOD_NUM},
        {SDL_SCANCODE_KP_0, 96, KMOD_NUM},
        // NumLock off: the numeric pad gives the keys printed under its digits.
        {SDL_SCANCODE_KP_8, 38, KMOD_NONE},
        {SDL_SCANCODE_KP_0, 45, KMOD_NONE},
        {SDL_SCANCODE_KP_PERIOD, 46, KMOD_NONE},
        {SDL_SCANCODE_KP_PLUS, 107, KMOD_NONE},
        {SDL_SCANCODE_0, 48, KMOD_NONE},
    };
    for (const Case& c : cases) {
        // Press and release carry the same modifiers because the code depends on them: the pad's 8
        // gives 38 without NumLock but 104 with it, so a mixed pair would leave 38 down.
        PushKey(w, c.scancode, true, false, c.mod);
        EXPECT_TRUE(w->KeyHit(c.code)) << c.scancode << " " << c.mod;
        // The release matters for the next case too: left and right Shift share code 16, and a
        // second press of a code still down would give no hit.
        PushKey(w, c.scancode, false, false, c.mod);
        EXPECT_FALSE(w->KeyDown(c.code)) << c.scancode << " " << c.mod;
    }
    // A key without a code changes nothing.
    Events().clear();
    PushKey(w, SDL_SCANCODE_INTERNATIONAL1, true);
    // Code 0 stands for a key without a code, so it must not be stored as if it were a real one.
    EXPECT_FALSE(w->KeyHit(0));
    EXPECT_TRUE(EventsOf(w, Event::KeyDown).empty());
}

TEST_F(WindowInput, MouseButtonsMapToTheirNumbers) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // The numbers are not SDL's, which count left 1, middle 2, right 3, X1 4 and X2 5. Here right
    // is 2, middle is 3 and the two side buttons trade places, so passing SDL's number through
    // would be right for the left button alone.
    struct Case {
        Uint8 sdlbutton;
        int button;
    } cases[] = {
        {SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 3}, {SDL_BUTTON_X2, 4}, {SDL_BUTTON_X1, 5}};
    for (const Case& c : cases) {
        // Cleared for each button, so the single event expected below belongs to this case.
        Events().clear();
        PushButton(w, c.sdlbutton, true);
        // Asks about the five buttons in turn, so a press that also set another button would show.
        for (int b = 1; b <= 5; ++b) EXPECT_EQ(w->MouseDown(b), b == c.button) << c.button << " " << b;
        EXPECT_TRUE(w->MouseHit(c.button));
        EXPECT_FALSE(w->MouseHit(c.button));
        PushButton(w, c.sdlbutton, false);
        EXPECT_FALSE(w->MouseDown(c.button));
        ASSERT_EQ(EventsOf(w, Event::MouseDown).size(), 1u);
        EXPECT_EQ(EventsOf(w, Event::MouseDown)[0].data, c.button);
        ASSERT_EQ(EventsOf(w, Event::MouseUp).size(), 1u);
        EXPECT_EQ(EventsOf(w, Event::MouseUp)[0].data, c.button);
    }
    // A click that is never read stays until read or flushed; the wheel changes nothing.
    PushButton(w, SDL_BUTTON_LEFT, true);
    PushButton(w, SDL_BUTTON_LEFT, false);
    PushWheel(w, 3);
    EXPECT_FALSE(w->MouseDown(1));
    EXPECT_EQ(w->MouseZ(), 0);
    EXPECT_TRUE(w->MouseHit(1));
    PushButton(w, SDL_BUTTON_RIGHT, true);
    // This query takes the press out of the queue, which gives FlushMouse a held button and an
    // unread hit to clear.
    EXPECT_TRUE(w->MouseDown(2));
    w->FlushMouse();
    EXPECT_FALSE(w->MouseDown(2));
    EXPECT_FALSE(w->MouseHit(2));
}

TEST_F(WindowInput, FocusLossClearsKeysAndButtonsWithoutUpEvents) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    PushKey(w, SDL_SCANCODE_A, true);
    PushButton(w, SDL_BUTTON_LEFT, true);
    // Both presses are processed here but their hits are left unread, so the focus loss has held
    // state and waiting hits to drop.
    ASSERT_TRUE(w->KeyDown(65));
    ASSERT_TRUE(w->MouseDown(1));
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(w->KeyDown(65));
    EXPECT_FALSE(w->KeyHit(65));
    EXPECT_FALSE(w->MouseDown(1));
    EXPECT_FALSE(w->MouseHit(1));
    // The state is cleared silently: code that pairs KeyDown with KeyUp events must treat
    // WindowDeactivate as the end of a press.
    EXPECT_TRUE(EventsOf(w, Event::KeyUp).empty());
    EXPECT_TRUE(EventsOf(w, Event::MouseUp).empty());
    EXPECT_EQ(EventsOf(w, Event::WindowDeactivate).size(), 1u);
    // The key is still held: its next auto-repeat counts as a new press.
    PushKey(w, SDL_SCANCODE_A, true, true);
    // A repeat counts as a press when the engine holds the key to be up, so the hit depends on the
    // stored state and not on SDL's repeat mark alone.
    EXPECT_TRUE(w->KeyHit(65));
}

TEST_F(WindowInput, CodesOutsideTheArraysAnswerFalse) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // an int. A bounds check on the upper end alone would let the negative codes through.
    for (int key : {-1, 256, 100000, -2147483647 - 1}) {
        EXPECT_FALSE(w->KeyDown(key)) << key;
        EXPECT_FALSE(w->KeyHit(key)) << key;
    }
    // Buttons run from 1 to 5, so 0 and 6 lie just outside.
    for (int button : {0, 6, -1, 1000}) {
        EXPECT_FALSE(w->MouseDown(button)) << button;
        EXPECT_FALSE(w->MouseHit(button)) << button;
    }
    // The two ends of the valid key range answer false as well, here because nothing is pressed.
    EXPECT_FALSE(w->KeyDown(0));
    EXPECT_FALSE(w->KeyDown(255));
}

TEST_F(WindowInput, OnlyTheEightStateQueriesProcessEvents) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    w->Minimized();  // drain what the creation queued
    std::pair<const char*, std::function<void()>> readers[] = {
        {"GetWidth", [&] { w->GetWidth(); }},
        {"GetHeight", [&] { w->GetHeight(); }},
        {"GetClientWidth", [&] { w->GetClientWidth(); }},
        {"MouseX", [&] { w->MouseX(); }},
        {"MouseY", [&] { w->MouseY(); }},
        {"GetMousePosition", [&] { w->GetMousePosition(); }},
        {"Debug", [&] { w->Debug(); }},
        {"TouchDown", [&] { w->TouchDown(0); }},
    };
    // One press stays queued through the whole loop; the first reader that processed events would
    // record it and fail under its own name.
    PushKey(w, SDL_SCANCODE_B, true);
    for (auto& r : readers) {
        r.second();
        EXPECT_TRUE(EventsOf(w, Event::KeyDown).empty()) << r.first;
    }
    // Shows that the press was still waiting in the queue and had not been dropped by the readers.
    EXPECT_TRUE(w->KeyDown(66));
    // The key queries ask about code 1, not the key pushed, since it is the processing that counts
    // and not the answer.
    std::pair<const char*, std::function<void()>> pumps[] = {
        {"Minimized", [&] { w->Minimized(); }},  {"Maximized", [&] { w->Maximized(); }},
        {"Closed", [&] { w->Closed(); }},        {"HasFocus", [&] { w->HasFocus(); }},
        {"KeyDown", [&] { w->KeyDown(1); }},     {"KeyHit", [&] { w->KeyHit(1); }},
        {"MouseDown", [&] { w->MouseDown(1); }}, {"MouseHit", [&] { w->MouseHit(1); }},
    };
    int key = 0;
    for (auto& p : pumps) {
        Events().clear();
        // A new key for each query, C for the first up to J for the eighth. The keys are not
        // released, so pushing the same one again would look held and record no second KeyDown.
        PushKey(w, static_cast<SDL_Scancode>(SDL_SCANCODE_C + key++), true);
        p.second();
        EXPECT_EQ(EventsOf(w, Event::KeyDown).size(), 1u) << p.first;
    }
}

TEST_F(WindowInput, EventsOfOtherWindowsStayQueuedForThem) {
    Window* a = Open("a");
    Window* b = Open("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PushKey(b, SDL_SCANCODE_A, true);
    PushWindowEvent(b, SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(a->KeyHit(65));
    EXPECT_FALSE(a->Closed());
    // The queries on a went through a queue holding b's events, yet nothing is recorded for b
    // until b itself is asked.
    EXPECT_TRUE(EventsOf(b, Event::KeyDown).empty());
    EXPECT_TRUE(b->KeyHit(65));
    EXPECT_TRUE(b->Closed());
    EXPECT_TRUE(EventsOf(a, Event::KeyDown).empty());
}

TEST_F(WindowInput, EventCoordinatesAreUnsignedWords) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // Processes what creation queued, and the clear then removes its records, so the counts of one
    // below hold for the pushed events.
    w->Minimized();
    Events().clear();
    Window* current = Window::GetCurrent();
    // Coordinates are kept as 16-bit words without sign, so -3 is expected as 65536 - 3 = 65533,
    // for the mouse and for the window position alike.
    PushMotion(w, -3, 17);
    PushWindowEvent(w, SDL_WINDOWEVENT_MOVED, -3, 40);
    PushWindowEvent(w, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600);
    PushWindowEvent(w, SDL_WINDOWEVENT_FOCUS_GAINED);
    // One query processes the four pushed events together; its answer is not needed.
    w->Minimized();
    auto moves = EventsOf(w, Event::MouseMove);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].x, 65533);
    EXPECT_EQ(moves[0].y, 17);
    auto windowmoves = EventsOf(w, Event::WindowMove);
    ASSERT_EQ(windowmoves.size(), 1u);
    EXPECT_EQ(windowmoves[0].x, 65533);
    EXPECT_EQ(windowmoves[0].y, 40);
    auto sizes = EventsOf(w, Event::WindowSize);
    ASSERT_EQ(sizes.size(), 1u);
    // A size event carries width in x and height in y.
    EXPECT_EQ(sizes[0].x, 800);
    EXPECT_EQ(sizes[0].y, 600);
    EXPECT_EQ(EventsOf(w, Event::WindowActivate).size(), 1u);
    for (const Recorded& r : Events()) EXPECT_EQ(r.z, 0);
    // A focus notification for a window that does not hold the focus (a hidden one never
    // does) leaves the current window alone.
    EXPECT_EQ(Window::GetCurrent(), current);
}

TEST_F(WindowInput, TouchQueriesGiveTheirDesktopAnswers) {
    Window* w = Open();
    ASSERT_NE(w, nullptr);
    // Two different touch indexes give the same empty answer, and the position is the zero vector
    // rather than an error.
    EXPECT_FALSE(w->TouchDown(0));
    EXPECT_FALSE(w->TouchHit(1));
    Vec2 p = w->GetTouchPosition(0);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(w->MouseZ(), 0);
}

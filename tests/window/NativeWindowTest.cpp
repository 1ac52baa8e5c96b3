// The native side kept for the OpenGL driver: recreating a window's native window with
// another multisample count, and hidden native windows.
#include "tests/window/WindowTestSupport.h"

using namespace Corvantis;
using namespace WindowTest;

namespace {

class NativeWindowTest : public WindowFixture {};

SDL_Window* Sdl(Window* w) { return static_cast<SDL_Window*>(NativeWindow::GetHandle(w)); }

// The sample count of a GL context made on the native window (-1 when none can be made).
int ContextSamples(SDL_Window* sw) {
    SDL_GLContext c = SDL_GL_CreateContext(sw);
    if (!c) return -1;
    int samples = -1;
    SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext(c);
    return samples;
}

}  // namespace

TEST_F(NativeWindowTest, RecreateKeepsTheWindowItsStateAndItsQueuedEvents) {
    Window* w = Open("kept", 30, 40, 320, 240, Window::Hidden | Window::Resizable);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(NativeWindow::GetSamples(w), 0);
    EXPECT_EQ(ContextSamples(Sdl(w)), 0);
    PushKey(w, SDL_SCANCODE_A, true);  // queued, not yet processed
    SDL_Window* before = Sdl(w);
    unsigned int id = NativeWindow::GetId(w);

    ASSERT_TRUE(NativeWindow::Recreate(w, 4));
    EXPECT_NE(NativeWindow::GetId(w), id);
    EXPECT_EQ(NativeWindow::GetSamples(w), 4);
    SDL_Window* after = Sdl(w);
    EXPECT_NE(after, before);
    EXPECT_STREQ(SDL_GetWindowTitle(after), "kept");
    int x, y;
    SDL_GetWindowPosition(after, &x, &y);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(w->GetWidth(), 320);
    EXPECT_EQ(w->GetHeight(), 240);
    Uint32 flags = SDL_GetWindowFlags(after);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(w->KeyHit(65));
    EXPECT_EQ(ContextSamples(after), 4);

    // Events of the new native window reach the same object.
    PushWindowEvent(w, SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(w->Closed());
}

TEST_F(NativeWindowTest, HiddenNativeWindowsCarryContexts) {
    void* h = NativeWindow::CreateHidden(320, 240, 0);
    ASSERT_NE(h, nullptr);
    SDL_Window* sw = static_cast<SDL_Window*>(h);
    EXPECT_TRUE(SDL_GetWindowFlags(sw) & SDL_WINDOW_HIDDEN);
    EXPECT_EQ(ContextSamples(sw), 0);
    NativeWindow::DestroyHidden(h);
    NativeWindow::DestroyHidden(nullptr);
}

#include "renderer_gl2/GLContext.h"

#include "core/platform/SDLFunctions.h"

#include "renderer_gl2/GL.h"
#include "window/NativeWindow.h"

namespace Corvantis {
namespace GLContext {

namespace {
SDL_Window* W(void* p) { return static_cast<SDL_Window*>(p); }

// The context current after the last change made here (asking SDL on every uniform send
// costs more than the send).
void* known = nullptr;

// Remembers the current context and makes it current again when it goes.
struct KeepCurrent {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    ~KeepCurrent() {
        GLState::Forget();
        if (context)
            SDL_GL_MakeCurrent(window, context);
        else
            SDL_GL_MakeCurrent(nullptr, nullptr);
        Refresh();
    }
};
}  // namespace

void* CreateBasic(void* window) {
    if (!window || !LoadGL()) return nullptr;
    NativeWindow::SetPixelFormat(0);
    SDL_GLContext context = SDL_GL_CreateContext(W(window));
    if (!context) return nullptr;
    GLState::Forget();
    if (SDL_GL_MakeCurrent(W(window), context) != 0) {
        SDL_GL_DeleteContext(context);
        Refresh();
        return nullptr;
    }
    Refresh();
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    // Without a GLX display (an EGL-only video driver) GLEW reports failure although the
    // entry points are loaded; a context that answers its version is usable.
    bool usable = result == GLEW_OK || (result == GLEW_ERROR_NO_GLX_DISPLAY && glGetString(GL_VERSION));
    if (!usable) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(context);
        Refresh();
        return nullptr;
    }
    return context;
}

void* CreateLasting(void* window, int samples, void* sharewindow, void* share) {
    if (!window) return nullptr;
    KeepCurrent keep;
    NativeWindow::SetPixelFormat(samples);
    if (share) {
        if (SDL_GL_MakeCurrent(W(sharewindow), share) != 0) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }
    SDL_GLContext context = SDL_GL_CreateContext(W(window));
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    return context;
}

bool MakeCurrent(void* window, void* context) {
    if (!Platform::SDLLoaded()) return false;
    // What is held belongs to the context that was current.
    if (SDL_GL_GetCurrentContext() != context) GLState::Forget();
    const bool made = SDL_GL_MakeCurrent(W(window), context) == 0;
    Refresh();
    return made;
}

void* GetCurrentContext() { return Platform::SDLLoaded() ? SDL_GL_GetCurrentContext() : nullptr; }

void* Current() { return known; }

void Refresh() { known = GetCurrentContext(); }

void* GetCurrentWindow() { return Platform::SDLLoaded() ? SDL_GL_GetCurrentWindow() : nullptr; }

void Delete(void* context) {
    if (!context) return;
    GLState::Forget();
    SDL_GL_DeleteContext(context);
    Refresh();
}

void Swap(void* window) {
    if (window) SDL_GL_SwapWindow(W(window));
}

void SetSwapInterval(void* window, void* context, int interval) {
    if (!window || !context) return;
    KeepCurrent keep;
    if (SDL_GL_MakeCurrent(W(window), context) == 0) SDL_GL_SetSwapInterval(interval);  // may fail: ignored
}

std::string LastError() { return Platform::SDLLoaded() ? SDL_GetError() : "SDL2 is not loaded"; }

}  // namespace GLContext
}  // namespace Corvantis

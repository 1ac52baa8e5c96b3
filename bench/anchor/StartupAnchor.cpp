// The floor a game's start-up is compared with: SDL2 opens one window with one GL 2.1
// context (the engine's pixel format), loads GLEW, clears and shows one frame. It links
// nothing of the engine. AnchorReady marks the point that corresponds to a game's first
// App:Loop, so both can be measured up to a function of that name.
#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "RawGL.h"

extern "C" __attribute__((noinline)) void AnchorReady() { asm volatile(""); }

int main(int argc, char** argv) {
    int width = argc > 1 ? std::atoi(argv[1]) : 1024;
    int height = argc > 2 ? std::atoi(argv[2]) : 768;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "Error: %s\n", SDL_GetError());
        return 1;
    }
    SetEnginePixelFormat();
    SDL_Window* window =
        SDL_CreateWindow("anchor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "Error: %s\n", SDL_GetError());
        return 1;
    }
    glewExperimental = GL_TRUE;
    glewInit();
    glClearColor(0.1f, 0.1f, 0.15f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SDL_GL_SwapWindow(window);
    AnchorReady();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

/*
 * Gives a new camera its default range and clear settings, and releases its grid surfaces when it
 * dies.
 */
#include "renderer_gl2/OpenGL2Camera.h"

#include "graphics/Surface.h"

namespace Corvantis {

OpenGL2Camera::OpenGL2Camera() {
    range = Vec2(0.1f, 1000.0f);
    clearmode = 3;
    clearcolor = Vec4(0, 0, 0, 0);
}

OpenGL2Camera::~OpenGL2Camera() {
    for (Surface** surface : {&gridsurface, &majorgridsurface}) {
        // Null until DrawGrid first builds the pair, and again once SetGrid drops them.
        if (*surface) (*surface)->Release();
        *surface = nullptr;
    }
}

void OpenGL2Camera::DrawQueuedPrimitives() {}
void OpenGL2Camera::SetRendererMode(bool mode) { Camera::SetRendererMode(mode); }

}  // namespace Corvantis

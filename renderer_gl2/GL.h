#pragma once
// GLEW, and through it the GL headers. Only the renderer's sources include this; it costs
// a few seconds per translation unit, so headers never do.
#include "renderer_gl2/GLFunctions.h"
#include "renderer_gl2/GLState.h"

namespace Corvantis {
// The blend function of blend modes 1 to 4 (alpha, multiply, add, modulate); false for any
// other mode, whose function is left as it is.
inline bool SetBlendFunc(int mode) {
    switch (mode) {
    case 1:
        GLState::BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return true;
    case 2:
        GLState::BlendFunc(GL_ZERO, GL_SRC_COLOR);
        return true;
    case 3:
        GLState::BlendFunc(GL_ONE, GL_ONE);
        return true;
    case 4:
        GLState::BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        return true;
    default:
        return false;
    }
}
}  // namespace Corvantis

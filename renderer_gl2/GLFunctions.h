#pragma once
// libGL, opened when the first GL context is made rather than at start-up. GLEW is linked
// in statically and reaches GL through the three GLX calls below; the GL 1.1 functions the
// engine calls are spelt as usual and go through the table. Include renderer_gl2/GL.h.
#include <GL/glew.h>

struct _XDisplay;

// Every GL 1.1 function the engine (and its tests) call directly.
#define CORVANTIS_GL_FUNCTIONS(X) \
    X(glBindTexture)              \
    X(glBlendFunc)                \
    X(glClear)                    \
    X(glClearColor)               \
    X(glClipPlane)                \
    X(glColorMask)                \
    X(glDeleteTextures)           \
    X(glDepthFunc)                \
    X(glDepthMask)                \
    X(glDepthRange)               \
    X(glDisable)                  \
    X(glDrawArrays)               \
    X(glDrawBuffer)               \
    X(glDrawElements)             \
    X(glEnable)                   \
    X(glFinish)                   \
    X(glFrontFace)                \
    X(glFrustum)                  \
    X(glGenTextures)              \
    X(glGetBooleanv)              \
    X(glGetFloatv)                \
    X(glGetIntegerv)              \
    X(glGetString)                \
    X(glGetTexImage)              \
    X(glGetTexParameteriv)        \
    X(glIsEnabled)                \
    X(glLoadMatrixf)              \
    X(glMatrixMode)               \
    X(glPixelStorei)              \
    X(glPolygonMode)              \
    X(glPolygonOffset)            \
    X(glReadBuffer)               \
    X(glReadPixels)               \
    X(glScissor)                  \
    X(glTexImage2D)               \
    X(glTexParameteri)            \
    X(glViewport)

namespace Corvantis {

struct GLFunctions {
#define CORVANTIS_GL_SLOT(f) decltype(&::f) f = nullptr;
    CORVANTIS_GL_FUNCTIONS(CORVANTIS_GL_SLOT)
#undef CORVANTIS_GL_SLOT
    // What GLEW needs of GLX to load every other entry point.
    void (*(*glXGetProcAddressARB)(const GLubyte*))();
    const char* (*glXGetClientString)(_XDisplay*, int);
    int (*glXQueryVersion)(_XDisplay*, int*, int*);
};
extern GLFunctions gl;

// Opens "libGL.so.1" and fills the table, once per process. False when it could not be
// loaded (the error line has been printed); the table stays empty then. GLEW's loader
// calls it too, so a program that runs glewInit() itself needs no other step.
bool LoadGL();

}  // namespace Corvantis

#ifndef CORVANTIS_GL_TABLE_ONLY
#define glBindTexture ::Corvantis::gl.glBindTexture
#define glBlendFunc ::Corvantis::gl.glBlendFunc
#define glClear ::Corvantis::gl.glClear
#define glClearColor ::Corvantis::gl.glClearColor
#define glClipPlane ::Corvantis::gl.glClipPlane
#define glColorMask ::Corvantis::gl.glColorMask
#define glDeleteTextures ::Corvantis::gl.glDeleteTextures
#define glDepthFunc ::Corvantis::gl.glDepthFunc
#define glDepthMask ::Corvantis::gl.glDepthMask
#define glDepthRange ::Corvantis::gl.glDepthRange
#define glDisable ::Corvantis::gl.glDisable
#define glDrawArrays ::Corvantis::gl.glDrawArrays
#define glDrawBuffer ::Corvantis::gl.glDrawBuffer
#define glDrawElements ::Corvantis::gl.glDrawElements
#define glEnable ::Corvantis::gl.glEnable
#define glFinish ::Corvantis::gl.glFinish
#define glFrontFace ::Corvantis::gl.glFrontFace
#define glFrustum ::Corvantis::gl.glFrustum
#define glGenTextures ::Corvantis::gl.glGenTextures
#define glGetBooleanv ::Corvantis::gl.glGetBooleanv
#define glGetFloatv ::Corvantis::gl.glGetFloatv
#define glGetIntegerv ::Corvantis::gl.glGetIntegerv
#define glGetString ::Corvantis::gl.glGetString
#define glGetTexImage ::Corvantis::gl.glGetTexImage
#define glGetTexParameteriv ::Corvantis::gl.glGetTexParameteriv
#define glIsEnabled ::Corvantis::gl.glIsEnabled
#define glLoadMatrixf ::Corvantis::gl.glLoadMatrixf
#define glMatrixMode ::Corvantis::gl.glMatrixMode
#define glPixelStorei ::Corvantis::gl.glPixelStorei
#define glPolygonMode ::Corvantis::gl.glPolygonMode
#define glPolygonOffset ::Corvantis::gl.glPolygonOffset
#define glReadBuffer ::Corvantis::gl.glReadBuffer
#define glReadPixels ::Corvantis::gl.glReadPixels
#define glScissor ::Corvantis::gl.glScissor
#define glTexImage2D ::Corvantis::gl.glTexImage2D
#define glTexParameteri ::Corvantis::gl.glTexParameteri
#define glViewport ::Corvantis::gl.glViewport
#endif

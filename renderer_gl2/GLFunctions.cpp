// The table is filled by name here, so the names must stay plain.
#define CORVANTIS_GL_TABLE_ONLY
#include "renderer_gl2/GLFunctions.h"

#include "core/platform/Library.h"

namespace Corvantis {

GLFunctions gl = {};

namespace {
const char* const GLName = Platform::GLLibraryName;
}  // namespace

bool LoadGL() {
    static const bool ok = Platform::LoadTable(GLName, gl, [](auto bind, GLFunctions& table) {
#define CORVANTIS_GL_BIND(f) bind(#f, table.f);
        CORVANTIS_GL_FUNCTIONS(CORVANTIS_GL_BIND)
        CORVANTIS_GL_BIND(glXGetProcAddressARB)
        CORVANTIS_GL_BIND(glXGetClientString)
        CORVANTIS_GL_BIND(glXQueryVersion)
#undef CORVANTIS_GL_BIND
    });
    return ok;
}

}  // namespace Corvantis

// GLEW's own references to GLX, redirected here at link time (--wrap), so the executable
// neither needs libGL at start-up nor defines a GLX name that libGL defines as well.
extern "C" {
void (*__wrap_glXGetProcAddressARB(const GLubyte* name))() {
    return Corvantis::LoadGL() ? Corvantis::gl.glXGetProcAddressARB(name) : nullptr;
}
const char* __wrap_glXGetClientString(_XDisplay* display, int name) {
    return Corvantis::LoadGL() ? Corvantis::gl.glXGetClientString(display, name) : nullptr;
}
int __wrap_glXQueryVersion(_XDisplay* display, int* major, int* minor) {
    return Corvantis::LoadGL() ? Corvantis::gl.glXQueryVersion(display, major, minor) : 0;
}
}

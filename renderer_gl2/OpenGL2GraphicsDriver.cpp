/*
 * Starts OpenGL on a hidden window, keeps that context in the background for window contexts to
 * share with, and hands out the engine's GL-backed objects. Register puts the driver into the
 * factory; Initialize then makes the context, checks its version, reads the extension list and
 * builds the 2D geometry, and the create and query methods build on that. The texture unit count,
 * multisample limit and vendor code are asked for on first use and cached. The inherited
 * currentcontext and currentbuffer record what is enabled, so teardown has to clear them when they
 * point at the background context.
 */
#include "renderer_gl2/OpenGL2GraphicsDriver.h"

#include "core/String.h"
#include "core/System.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "scene/Light.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/GLContext.h"
#include "renderer_gl2/OpenGL2Camera.h"
#include "renderer_gl2/OpenGL2Context.h"
#include "renderer_gl2/OpenGL2Material.h"
#include "renderer_gl2/OpenGL2Model.h"
#include "renderer_gl2/OpenGL2OcclusionQuery.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "renderer_gl2/OpenGL2Surface.h"
#include "renderer_gl2/OpenGL2Texture.h"
#include "renderer_gl2/RenderingCamera.h"
#include "renderer_gl2/OpenGL2Uniform.h"
#include "renderer_gl2/OpenGL2VertexArray.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

namespace Corvantis {

// The value starts at 0, so a name that GL rejects reads as 0 rather than as garbage.
int GetGLInteger(unsigned int name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

namespace {
// glGetString gives null when no context is current. That becomes an empty string here, which
// ParseVersion turns into 0 and the version checks then refuse.
std::string GLString(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : std::string();
}

GraphicsDriver* MakeDefault() { return new OpenGL2GraphicsDriver; }

constexpr int BackgroundWidth = 240;
constexpr int BackgroundHeight = 160;

// Graphics that failed to start (no video driver, no usable GL, a GL below 2.1) cannot start
// later in the process either: the drivers made after the first are refused at once, without
// a word, so a game that asks again and again reads why once.
bool cannotstart = false;
}  // namespace

void OpenGL2GraphicsDriver::Register() {
    DriverFactory<GraphicsDriver>::Set(MakeDefault);
    InstallCameraUniforms();
}

OpenGL2GraphicsDriver::OpenGL2GraphicsDriver() {}

// The order matters: cached GL objects go first, then the context, then the window it was made on.
// The native handle is read out before the delete because it is a member of the context.
OpenGL2GraphicsDriver::~OpenGL2GraphicsDriver() {
    // Shaders and textures still cached are deleted while the background context exists.
    ReleaseResources();
    DeleteCachedAssets();
    extensions.clear();
    if (backgroundcontext) {
        OpenGL2Context* bg = backgroundcontext;
        void* native = bg->nativewindow;
        // All three pointers are cleared before the delete, so nothing reached from the context's
        // destructor or run later finds a dangling current context or buffer.
        backgroundcontext = nullptr;
        if (currentcontext == bg) currentcontext = nullptr;
        if (currentbuffer == bg) currentbuffer = nullptr;
        delete bg;
        NativeWindow::DestroyHidden(native);
    }
}

std::string OpenGL2GraphicsDriver::GetClassName() { return "OpenGL2GraphicsDriver"; }

int OpenGL2GraphicsDriver::ParseVersion(const std::string& text) {
    std::string t = String::Trim(text);
    if (t.empty()) return 0;
    std::string first = String::Split(t, " ")[0];
    std::string joined;
    for (const std::string& part : String::Split(first, ".")) joined += part;
    while (joined.size() <= 2) joined += "0";
    return String::Int(joined.substr(0, 3));
}

// The tests are not exclusive: if a string matched several names, the last match would win.
// Matching is done on lower-case text, so the search words must stay lower case.
int OpenGL2GraphicsDriver::ParseVendor(const std::string& text) {
    std::string v = String::Lower(text);
    int code = 0;
    if (v.find("ati technologies") != std::string::npos) code = 1;
    if (v.find("nvidia") != std::string::npos) code = 2;
    if (v.find("intel") != std::string::npos) code = 3;
    return code;
}

int OpenGL2GraphicsDriver::GetOpenGLVersion() { return ParseVersion(GLString(GL_VERSION)); }

int OpenGL2GraphicsDriver::GetGLSLVersion() { return ParseVersion(GLString(GL_SHADING_LANGUAGE_VERSION)); }

bool OpenGL2GraphicsDriver::IsExtensionSupported(const std::string& n) { return extensions.count(n) != 0; }

// Makes the hidden window and its context, and keeps them only if the version is high enough. Each
// failure path undoes what was made so far and leaves backgroundcontext null, which Initialize
// takes as the driver having failed.
bool OpenGL2GraphicsDriver::CreateBackgroundContext() {
    void* first = NativeWindow::CreateHidden(BackgroundWidth, BackgroundHeight, 0);
    if (!first) {
        System::Print("Error: Failed to open a window for OpenGL: " + GLContext::LastError());
        return false;
    }
    System::Print("Initializing OpenGL...");
    void* basic = GLContext::CreateBasic(first);
    if (!basic) {
        System::Print("Error: Failed to initialize OpenGL.");
        NativeWindow::DestroyHidden(first);
        return false;
    }
    // The version strings can only be read while a context is current, so this check has to follow
    // CreateBasic and cannot be done before a window exists.
    int gl = GetOpenGLVersion(), glsl = GetGLSLVersion();
    System::Print("OpenGL version " + String::FromInt(gl));
    System::Print("GLSL version " + String::FromInt(glsl));
    if (gl < 210 || glsl < 120) {
        System::Print("Warning: OpenGL 210 or GLSL 120 are not supported.");
        // The context is released from the thread before it is deleted: GL puts off deleting a
        // context that is still current, and its window is destroyed right after.
        GLContext::MakeCurrent(nullptr, nullptr);
        GLContext::Delete(basic);
        NativeWindow::DestroyHidden(first);
        return false;
    }
    // The context that loaded the entry points has the renderer's pixel format: it stays as
    // the background context rather than being traded for a second one.
    OpenGL2Context* bg = new OpenGL2Context;
    // Context and Buffer are both bases of OpenGL2Context and each has its own driver field, so
    // both must be set.
    bg->Context::driver = this;
    bg->Buffer::driver = this;
    bg->glcontext = basic;
    bg->nativewindow = first;
    bg->nativewidth = BackgroundWidth;
    bg->nativeheight = BackgroundHeight;
    backgroundcontext = bg;
    // Enabled only after backgroundcontext and the driver fields are filled in, so Enable works on
    // a complete object.
    bg->Enable();
    return true;
}

// Returns false on failure and leaves failed set, which HasBackgroundContext also reports. A
// driver that already holds a background context enables it again instead of making a second one.
bool OpenGL2GraphicsDriver::Initialize() {
    if (cannotstart && !backgroundcontext) {
        failed = true;
        return false;
    }
    System::Print("Initializing OpenGL2 graphics driver...");
    if (!backgroundcontext) {
        // Sets the flag of this driver and the process-wide one together, so later drivers are
        // refused at the top without opening a window.
        if (!CreateBackgroundContext()) failed = cannotstart = true;
    } else {
        backgroundreused = true;
        backgroundcontext->Context::driver = this;
        backgroundcontext->Buffer::driver = this;
        backgroundcontext->Enable();
    }
    name = "OpenGL2";
    if (failed) return false;
    // A new context has passed this test in CreateBackgroundContext; a reused one is tested only
    // here. A reused context is let go without being deleted, while one made by this call is
    // destroyed along with its window.
    if (GetOpenGLVersion() < 210 || GetGLSLVersion() < 120) {
        System::Print("Error: OpenGL2 graphics driver is not supported.");
        if (!backgroundreused) {
            void* native = backgroundcontext->nativewindow;
            delete backgroundcontext;
            NativeWindow::DestroyHidden(native);
        }
        backgroundcontext = nullptr;
        failed = cannotstart = true;
        return false;
    }
    // The material batches draw surfaces without a material with.
    fallbackmaterial = CreateMaterial();
    // GL_EXTENSIONS is a single space-separated string, often with a trailing space, hence the
    // test for empty parts. The names are stored as map keys so that IsExtensionSupported matches
    // whole names and not prefixes.
    for (const std::string& e : String::Split(GLString(GL_EXTENSIONS), " "))
        if (!e.empty()) extensions[e] = e;
    // Must come after the extension map is filled, as the lookup would otherwise find nothing and
    // CreateOcclusionQuery would return null.
    occlusionqueries = IsExtensionSupported("GL_ARB_occlusion_query");
    BuildDrawingSurfaces();
    return true;
}

void OpenGL2GraphicsDriver::MakeBackgroundContextCurrent() {
    if (backgroundcontext) backgroundcontext->Enable();
}

// Does nothing while no context is recorded as current. Since currentcontext is left as it was,
// the caller has to make the recorded context GL-current again afterwards.
void OpenGL2GraphicsDriver::BindBackgroundContext() {
    if (currentcontext && backgroundcontext)
        GLContext::MakeCurrent(backgroundcontext->nativewindow, backgroundcontext->glcontext);
}

bool OpenGL2GraphicsDriver::HasBackgroundContext() { return !failed && backgroundcontext; }

Uniform* OpenGL2GraphicsDriver::CreateUniform() { return new OpenGL2Uniform; }

// Can run more than once, by a direct call and again from the destructor; clearing axissurface
// keeps it from being released twice.
void OpenGL2GraphicsDriver::ReleaseResources() {
    if (axissurface) axissurface->Release();
    axissurface = nullptr;
    ReleaseShaderCache();
    GraphicsDriver::ReleaseResources();
}

void OpenGL2GraphicsDriver::ReleaseShaderCache() {}

bool OpenGL2GraphicsDriver::IsAvailable() { return true; }

int OpenGL2GraphicsDriver::GetMaxColorAttachments() { return GetGLInteger(GL_MAX_COLOR_ATTACHMENTS); }

// -1 means not asked yet. The first call needs a current context, since whatever it reads is kept
// for good.
int OpenGL2GraphicsDriver::GetMaxTextureUnits() {
    if (maxtextureunits < 0) maxtextureunits = GetGLInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    return maxtextureunits;
}

// Returns 0 as long as no probe could run. The probed flag stays unset in that case, so a later
// call with a background context tries again.
int OpenGL2GraphicsDriver::GetMaxMultisample() {
    if (!multisampleprobed) ProbeMultisample();
    return multisamplelimit;
}

// The first count for which a window and context can be made. On X11 the sample count is
// part of the window's visual, so each count gets its own window. Probed once, when a caller
// first needs the limit; making a context keeps the current one, so whatever draws goes on.
void OpenGL2GraphicsDriver::ProbeMultisample() {
    if (!backgroundcontext || failed) return;
    multisampleprobed = true;
    int n = 32;
    // Tries 32, 16, 8, 4 and 2 in turn. If 32 and 16 fail and 8 works, the loop breaks with n at
    // 8; if all fail, n ends at 1 and the limit is 1, meaning no multisampling.
    for (; n > 1; n /= 2) {
        void* probe = NativeWindow::CreateHidden(320, 240, n);
        if (!probe) continue;
        void* context =
            GLContext::CreateLasting(probe, n, backgroundcontext->nativewindow, backgroundcontext->glcontext);
        // The context goes before the window it was made for, and both go before the break, so the
        // successful probe leaves nothing behind either.
        if (context) GLContext::Delete(context);
        NativeWindow::DestroyHidden(probe);
        if (context) break;
    }
    multisamplelimit = n > 1 ? n : 1;
}

int OpenGL2GraphicsDriver::GetCapability() { return capability; }

// Four zeros switch clipping off. An empty rectangle at any other position still enables the test
// and clips everything away.
void OpenGL2GraphicsDriver::SetScissor(int x, int y, int w, int h) {
    if (x == 0 && y == 0 && w == 0 && h == 0) {
        GLState::Disable(GL_SCISSOR_TEST);
        return;
    }
    int bufferheight = currentbuffer ? currentbuffer->GetHeight() : 0;
    GLState::Enable(GL_SCISSOR_TEST);
    // Callers count y from the top, GL from the bottom. In a buffer 600 high, y 10 and h 100 give
    // a GL y of 490.
    glScissor(x, bufferheight - y - h, w, h);
}

int OpenGL2GraphicsDriver::GetVendor() {
    if (vendor < 0) vendor = ParseVendor(GLString(GL_VENDOR));
    return vendor;
}

std::string OpenGL2GraphicsDriver::GetRendererName() { return GLString(GL_RENDERER); }

// Returns null when the texture cannot be set up; the half-made object is given up through Release
// instead of delete.
Texture* OpenGL2GraphicsDriver::CreateTexture(int w, int h, int format, int flags, int frames) {
    OpenGL2Texture* t = new OpenGL2Texture;
    if (!t->Initialize(w, h, format, flags, frames, 0)) {
        t->Release();
        return nullptr;
    }
    return t;
}

Texture* OpenGL2GraphicsDriver::CreateTexture() {
    OpenGL2Texture* t = new OpenGL2Texture;
    t->driver = this;
    texturecount++;
    return t;
}

// Returns null without a window, or when the native window or the GL context cannot be made. On
// success the new context is left enabled.
Context* OpenGL2GraphicsDriver::CreateContext(Window* window, int samples) {
    if (!window) return nullptr;
    // Asking for 0 or 1 samples skips the probe, which would open hidden windows. With a limit of
    // 4, a request for 8 gives 4; a request for 6 with a limit of 8 stays 6, is not a supported
    // count and falls to 0, no multisampling.
    int limit = samples > 1 ? GetMaxMultisample() : 1;
    int n = samples < limit ? samples : limit;
    if (n != 2 && n != 4 && n != 8 && n != 16 && n != 32) n = 0;
    // The sample count is fixed with the native window: another count needs a new one.
    if (NativeWindow::GetSamples(window) != n && !NativeWindow::Recreate(window, n)) return nullptr;
    void* sharewindow = backgroundcontext ? backgroundcontext->nativewindow : nullptr;
    void* share = backgroundcontext ? backgroundcontext->glcontext : nullptr;
    void* glcontext = GLContext::CreateLasting(NativeWindow::GetHandle(window), n, sharewindow, share);
    if (!glcontext) return nullptr;
    OpenGL2Context* context = new OpenGL2Context;
    context->window = window;
    context->glcontext = glcontext;
    // GL state belongs to a context, so the new one must be current before the defaults below are
    // set.
    context->Enable();
    GLState::Enable(GL_CULL_FACE);
    GLState::Enable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    GLState::FrontFace(GL_CW);
    GLState::DepthMask(GL_FALSE);
    // The context starts ready for 2D drawing: depth test and depth writes off, with clockwise
    // front faces, culling and the less-or-equal depth function already in place for 3D. Equal
    // depths pass, so a surface can be drawn again over itself.
    GLState::Disable(GL_DEPTH_TEST);
    return context;
}

Shader* OpenGL2GraphicsDriver::CreateShader() {
    OpenGL2Shader* s = new OpenGL2Shader;
    s->driver = this;
    return s;
}

void OpenGL2GraphicsDriver::MakeCurrent(Context* context) {
    if (context)
        context->Enable();
    else
        MakeBackgroundContextCurrent();
}

// Refuses more colour textures than either GL or the engine's fixed limit allows before allocating
// anything. Any nonzero depth asks for a depth attachment.
Buffer* OpenGL2GraphicsDriver::CreateBuffer(int w, int h, int colortextures, int depth, int samples) {
    if (colortextures > GetMaxColorAttachments() || colortextures > Buffer::MaxColorTextures) return nullptr;
    OpenGL2Buffer* buffer = new OpenGL2Buffer;
    if (!buffer->Initialize(w, h, colortextures, depth != 0, samples)) {
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void OpenGL2GraphicsDriver::SetBlendMode(int m) {
    // Mode 0 only switches blending off: switching it on first would make GL check its
    // blend state again at the next draw for nothing.
    if (m == 0) {
        GLState::Disable(GL_BLEND);
        return;
    }
    GLState::Enable(GL_BLEND);
    SetBlendFunc(m);
}

void OpenGL2GraphicsDriver::SetShader(Shader* shader) {
    if (shader) {
        shader->Enable();
    } else {
        // Unbinding the program also clears the engine's record of the current shader, so the two
        // do not disagree at the next Enable.
        GLState::UseProgram(0);
        Shader::SetCurrent(nullptr);
    }
}

Material* OpenGL2GraphicsDriver::CreateMaterial() {
    OpenGL2Material* material = new OpenGL2Material;
    material->driver = this;
    return material;
}

// Made on first use and then shared by every caller, so a change to it shows wherever it is used.
// It is mid grey and fully opaque.
Material* OpenGL2GraphicsDriver::GetDefaultMaterial() {
    if (!defaultmaterial) {
        defaultmaterial = CreateMaterial();
        defaultmaterial->SetColor(0.5f, 0.5f, 0.5f, 1.0f, 0);
        defaultmaterial->SetShader(GetDefaultShader(), 0);
    }
    return defaultmaterial;
}

// The pointer is kept only once a load delivers a shader; after a null result the next call tries
// to load again.
Shader* OpenGL2GraphicsDriver::GetDefaultShader() {
    if (!defaultshader) defaultshader = Shader::Load("Shaders/Dynamic/default.shader", 0);
    return defaultshader;
}

// ---- filled in by the scene, materials, geometry and 2D drawing ----

PointLight* OpenGL2GraphicsDriver::CreatePointLight() { return new PointLight; }
Surface* OpenGL2GraphicsDriver::CreateSurface() { return new OpenGL2Surface(this); }
Camera* OpenGL2GraphicsDriver::CreateCamera(Entity* parent) {
    Camera* camera = new OpenGL2Camera;
    if (parent) camera->SetParent(parent, true);
    return camera;
}
VertexArray* OpenGL2GraphicsDriver::CreateVertexArray(int kind, int datatype, int components) {
    return new OpenGL2VertexArray(kind, datatype, components);
}
IndiceArray* OpenGL2GraphicsDriver::CreateIndiceArray(int, int) { return new OpenGL2IndiceArray; }
Model* OpenGL2GraphicsDriver::CreateModel() { return new OpenGL2Model; }
// Null tells the caller that queries are unavailable, so the result must be checked before use.
// That is also the answer before Initialize has read the extensions.
OcclusionQuery* OpenGL2GraphicsDriver::CreateOcclusionQuery() {
    if (!occlusionqueries) return nullptr;
    return new OpenGL2OcclusionQuery(this);
}
void OpenGL2GraphicsDriver::Reserved1(int, int, int, int) {}

}  // namespace Corvantis

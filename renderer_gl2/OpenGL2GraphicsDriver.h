#pragma once
// The OpenGL 2.1 / GLSL 1.20 graphics driver: owns the hidden background context that every
// window context shares its objects with, makes every GL object of the engine, answers
// capability queries and sets render state. Registered as the default graphics back end.
//
// The background context is the one that loads GLEW, on a hidden window; window contexts share
// with it, making a context never changes which one is current, and the swap interval is best
// effort (renderer_gl2/GLContext.h). Render buffers (framebuffer objects, which cannot be
// shared) are made, bound and deleted through the background context; making, changing or
// deleting one gives back the GL context and framebuffer that were bound, so the current target
// never moves. Enabling a render buffer keeps the window's context as the current context (its
// colour, blend mode, font and transform apply to drawing into the buffer); Buffer::Disable
// enables again the buffer that was current before Enable (releasing the current buffer does
// the same; a window released while a buffer is enabled leaves the background context current),
// and the engine's own returns to an earlier target use Buffer::EnableAgain, which leaves that
// memory alone. The engine's image passes (post effects, the shadow blur) draw in a plain 2D
// state (PlainDrawing). A context's multisample count needs a native window made with that
// count; the limit is probed (hidden windows and contexts from 32 samples down) only when
// something first asks for it, and Context::Create re-creates the window's native window
// through window/NativeWindow.h when they differ.
//
// Uniforms. The draw uniforms (material colours, instance matrices) are found once per link,
// and the scene hands the shaders its uniforms through Shader::cameraupdater. A uniform sends a
// value only when it differs from the one its program holds, so the renderer sets what a draw
// needs through the cached uniforms and GL sees only what changed. A context that has drawn
// with a program does not see a value sent to it in another context (a script's SetFloat while
// the window's context is current, then a render into a buffer, which draws through the
// background context), so each program counts the values sent, each context the count it last
// saw, and OpenGL2Shader::Enable sends the uniforms' values again in a context that is behind;
// the current context it counts against is GLContext::Current. A texture keeps the sampling
// parameters its GL object holds (objects are shared by every context through the background
// context) and sends only those that differ; a filter change goes to GL at once only where the
// current context holds the texture bound, else at its next bind. The camera uniforms go to
// each program once per camera set-up (RenewCameraUniforms), not at every enable.
//
// Resources. The drawing shaders, the scene shaders and the default font and materials are the
// base folder assets/base/ (GLSL 1.20 files, DejaVu Sans as "Fonts/Arial.ttf" with its
// licence). graphics/Material reads ".mat" files; OpenGL2Material turns a material into GL
// state and takes the debug shaders of the rendering camera's material mode from
// OpenGL2Material::renderingmaterialmode. The driver keeps the default font Context::GetFont
// loads (GraphicsDriver::defaultfont) beside the current font. Context::DrawStats reads the
// current World's figures through Context::scenestats (set by InstallSceneSeams) and the script
// heap size through ScriptSeam::MemoryUsage. libGL comes through renderer_gl2/GLFunctions.h
// (opened when the first context is made; GLEW is linked statically and its three GLX
// references are redirected to the table at link time with --wrap).
#include <map>
#include <string>

#include "core/GraphicsDriver.h"

namespace Corvantis {

class OpenGL2Context;

class OpenGL2GraphicsDriver : public GraphicsDriver {
public:
    int maxtextureunits = -1;
    std::map<std::string, std::string> extensions;
    OpenGL2Context* backgroundcontext = nullptr;
    bool failed = false;
    int vendor = -1;
    // The largest multisample count a context can be made with: probed on first need.
    int multisamplelimit = 0;
    bool multisampleprobed = false;
    int capability = 0;
    bool occlusionqueries = false;
    bool backgroundreused = false;
    // The two-vertex line the orthographic grid draws its outline and axes with; owned.
    Surface* axissurface = nullptr;
    // The 2D drawing geometry (OpenGL2Drawing.cpp): a quad, a line and a point whose vertices
    // carry a corner index in x. Built at start-up, kept for the driver's life.
    Surface* quadsurface = nullptr;
    Surface* linesurface = nullptr;
    Surface* pointsurface = nullptr;

    OpenGL2GraphicsDriver();
    virtual ~OpenGL2GraphicsDriver();

    std::string GetClassName() override;

    Uniform* CreateUniform() override;
    void ReleaseResources() override;
    PointLight* CreatePointLight() override;
    bool Initialize() override;
    void ReleaseShaderCache() override;
    bool IsAvailable() override;
    int GetMaxColorAttachments() override;
    int GetMaxTextureUnits() override;
    int GetMaxMultisample() override;
    void ProbeMultisample();
    int GetCapability() override;
    void SetScissor(int x, int y, int width, int height) override;
    Material* GetDefaultMaterial() override;
    Shader* GetDefaultShader() override;
    bool HasBackgroundContext() override;
    int GetVendor() override;
    std::string GetRendererName() override;
    Texture* CreateTexture(int width, int height, int format, int flags, int frames) override;
    Texture* CreateTexture() override;
    Context* CreateContext(Window* window, int multisample) override;
    Surface* CreateSurface() override;
    Shader* CreateShader() override;
    void MakeCurrent(Context* context) override;
    Camera* CreateCamera(Entity* parent) override;
    Material* CreateMaterial() override;
    Buffer* CreateBuffer(int width, int height, int colortextures, int depth, int multisample) override;
    VertexArray* CreateVertexArray(int kind, int datatype, int components) override;
    IndiceArray* CreateIndiceArray(int a, int b) override;
    void SetBlendMode(int mode) override;
    Model* CreateModel() override;
    OcclusionQuery* CreateOcclusionQuery() override;
    void Reserved1(int a, int b, int c, int d) override;
    void DrawRect(float x, float y, float width, float height, int style) override;
    void BeginText(float x, float y, int mode) override;
    void EndText() override;
    void DrawCharacter(float x, float y, float width, float height, const Vec4& texturerect) override;
    void DrawLine(float x1, float y1, float x2, float y2, bool endpoint) override;
    void Plot(float x, float y) override;
    void DrawImage(Texture* texture, float x, float y, float width, float height) override;
    void DrawFullscreenImage(Texture* texture) override;
    void SetShader(Shader* shader) override;

    // Exact, case-sensitive name of the GL_EXTENSIONS list.
    virtual bool IsExtensionSupported(const std::string& name);
    // GL_VERSION and GL_SHADING_LANGUAGE_VERSION as three-digit numbers (0 without a string).
    virtual int GetOpenGLVersion();
    virtual int GetGLSLVersion();
    // The background context's Enable: it becomes the current context and buffer.
    virtual void MakeBackgroundContextCurrent();
    // Makes the background context GL-current without changing the driver's record.
    virtual void BindBackgroundContext();
    virtual bool CreateBackgroundContext();

    // "2.1.2 NVIDIA ..." -> 212, "4.30 - Build ..." -> 430, "2.1" -> 210.
    static int ParseVersion(const std::string& text);
    // Vendor code of a GL_VENDOR string: 1 ATI, 2 NVIDIA, 3 Intel, 0 other.
    static int ParseVendor(const std::string& text);
    // Makes this back end the default graphics driver.
    static void Register();

private:
    void BuildDrawingSurfaces();
};

// glGetIntegerv of one value.
int GetGLInteger(unsigned int name);

}  // namespace Corvantis

#pragma once
// The graphics driver kind: the factories and drawing operations of the graphics back end,
// and the 2D drawing state that every context of the process shares. The back end
// (renderer_gl2/) registers its factory with DriverFactory<GraphicsDriver>.
#include <string>

#include "core/Driver.h"
#include "core/Mat4.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Buffer;
class Camera;
class Context;
class Entity;
class Font;
class IndiceArray;
class Material;
class Model;
class OcclusionQuery;
class PointLight;
class Shader;
class Surface;
class Texture;
class Uniform;
class VertexArray;
class Window;

class GraphicsDriver : public Driver {
public:
    static constexpr int MaxDrawingShaders = 32;

    // Live textures of this driver: CreateTexture raises it, a texture's destructor lowers it.
    int texturecount = 0;
    // The render target in use.
    Buffer* currentbuffer = nullptr;
    // The built-in 2D drawing shaders, loaded by the back end when first needed; owned.
    Shader* shaders[MaxDrawingShaders] = {};
    // The context last made current; Buffer::Disable returns to it.
    Context* currentcontext = nullptr;
    // Answered by GetCurrentTarget; the base never changes it.
    void* currenttarget = nullptr;
    // 2D transform parts: translation x, y (z stays 0), rotation about z in degrees,
    // scale x, y (z stays 1), and the matrix made of them.
    Vec3 translation;
    Vec3 rotation;
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Mat4 transform;
    // The colour render buffers (not contexts) are cleared with.
    Vec4 color{0.0f, 0.0f, 0.0f, 0.0f};
    // The drawing font of the contexts; holds one reference.
    Font* currentfont = nullptr;
    // The default font, once GetFont loaded it; holds one reference for the driver's life, so
    // a script that saved it (context:GetFont()) can set it again after another font.
    Font* defaultfont = nullptr;
    int mode = 0;
    // The projection the back end draws with (the 2D pixel projection of the current
    // buffer, or a camera's), and that projection times the inverse camera matrix.
    Mat4 projectionmatrix;
    Mat4 projectioncameramatrix;
    // "Shaders/Dynamic/default.shader" once loaded; the material GetDefaultMaterial makes;
    // the material batches draw surfaces without one with.
    Shader* defaultshader = nullptr;
    Material* defaultmaterial = nullptr;
    Material* fallbackmaterial = nullptr;

    // Makes the new driver the current graphics driver.
    GraphicsDriver();
    // Runs the base ReleaseResources; clears the current driver when it is this one.
    virtual ~GraphicsDriver();

    virtual Uniform* CreateUniform() = 0;
    // Releases the current and the default font and deletes the drawing shaders.
    virtual void ReleaseResources();
    virtual PointLight* CreatePointLight() = 0;
    virtual bool Initialize() = 0;
    virtual int CountTextures();
    virtual int GetMode();
    virtual void ReleaseShaderCache() = 0;
    virtual bool IsAvailable() = 0;
    virtual int GetMaxColorAttachments() = 0;
    virtual int GetMaxTextureUnits() = 0;
    virtual int GetMaxMultisample() = 0;
    virtual int GetCapability() = 0;
    // All four 0 turns scissoring off.
    virtual void SetScissor(int x, int y, int width, int height) = 0;
    // Alpha kept.
    virtual void SetColor(float r, float g, float b);
    virtual void SetColor(float r, float g, float b, float a);
    virtual Vec4 GetColor();
    virtual void* GetCurrentTarget();
    virtual Material* GetDefaultMaterial() = 0;
    virtual Shader* GetDefaultShader() = 0;
    virtual bool HasBackgroundContext() = 0;
    // 1 ATI, 2 NVIDIA, 3 Intel, 0 other.
    virtual int GetVendor() = 0;
    virtual std::string GetRendererName() = 0;
    virtual Texture* CreateTexture(int width, int height, int format, int flags, int frames) = 0;
    virtual Texture* CreateTexture() = 0;
    virtual Context* CreateContext(Window* window, int multisample) = 0;
    virtual Surface* CreateSurface() = 0;
    virtual Shader* CreateShader() = 0;
    // Null makes the back end's hidden background context current.
    virtual void MakeCurrent(Context* context) = 0;
    virtual Camera* CreateCamera(Entity* parent) = 0;
    virtual Material* CreateMaterial() = 0;
    virtual Buffer* CreateBuffer(int width, int height, int colortextures, int depth, int multisample) = 0;
    virtual VertexArray* CreateVertexArray(int kind, int datatype, int components) = 0;
    virtual IndiceArray* CreateIndiceArray(int a, int b) = 0;
    // 0 Solid, 1 Alpha, 2 Shade, 3 Light, 4 Mod2X.
    virtual void SetBlendMode(int mode) = 0;
    virtual Model* CreateModel() = 0;
    // Null when occlusion queries are not available.
    virtual OcclusionQuery* CreateOcclusionQuery() = 0;
    virtual void Reserved1(int a, int b, int c, int d) = 0;
    // Filled rectangle, or its outline with style 1.
    virtual void DrawRect(float x, float y, float width, float height, int style) = 0;
    // Mode 1 for LCD glyphs, else 0.
    virtual void BeginText(float x, float y, int mode) = 0;
    virtual void EndText() = 0;
    virtual void DrawCharacter(float x, float y, float width, float height, const Vec4& texturerect) = 0;
    virtual void DrawLine(float x1, float y1, float x2, float y2, bool endpoint) = 0;
    virtual void Plot(float x, float y) = 0;
    virtual void DrawImage(Texture* texture, float x, float y, float width, float height) = 0;
    virtual void DrawFullscreenImage(Texture* texture) = 0;
    virtual void Reserved2(int a, int b, int c, int d);
    virtual void Reserved3(int a, int b, int c);
    // Null turns 2D drawing shaders off.
    virtual void SetShader(Shader* shader) = 0;
    virtual void SetTranslation(float x, float y);
    virtual void SetRotation(float angle);
    virtual void SetScale(float x, float y);

    // The current graphics driver. When there is none, the registered back end is made
    // and initialised; a back end that fails to initialise is deleted and null answered,
    // so the next call tries again.
    static GraphicsDriver* GetCurrent();
    // Stores the pointer, nothing else.
    static void SetCurrent(GraphicsDriver* driver);

protected:
    // Rebuilds the 2D transform from translation, rotation and scale.
    void UpdateTransform();
};

}  // namespace Corvantis

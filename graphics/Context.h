#pragma once
// The render target of a window: presents frames (Sync) and carries the 2D drawing
// interface scripts use for overlays. The window owns its context; the graphics driver's
// context class binds it. The 2D state (colour, blend mode; the driver's font, shader and
// transform) is shared by every context of the process.
#include <string>

#include "core/Mat4.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "graphics/Buffer.h"

namespace Corvantis {

class Font;
class Shader;
class Texture;
class Window;

class Context : public Buffer {
public:
    // The figures DrawStats shows of the scene's current world.
    struct SceneStats {
        int polygons = 0, batches = 0, drawcalls = 0, rendertime = 0, updatetime = 0;
    };
    // Fills them in, false while there is no current world; set by the scene with its first
    // world (until then there is none).
    static bool (*scenestats)(SceneStats& stats);

    Window* window = nullptr;
    GraphicsDriver* driver = nullptr;
    int blendmode = 0;
    Vec4 color{1.0f, 1.0f, 1.0f, 1.0f};

    Context();
    // Clears the window's record of its context.
    virtual ~Context();

    std::string GetClassName() override;
    // {window=<address>}
    std::string Debug() override;

    // A context has no attachments: both end the program through the error path.
    bool SetColorTexture(Texture* texture, int index = 0, int face = 0) override;
    bool SetDepthTexture(Texture* texture, int face = 0) override;

    virtual Window* GetWindow();
    // Swap interval 1 with sync (best effort), then the buffer swap.
    virtual void Sync(bool sync = true) = 0;
    virtual void SetMultisampleMode(bool mode) = 0;
    virtual void DrawStats(float x, float y, bool extra = false);
    virtual void DrawRect(float x, float y, float width, float height, int style = 0);
    virtual void DrawLine(float x0, float y0, float x1, float y1, bool flag = false);
    virtual void Plot(float x, float y);
    virtual void DrawImage(Texture* texture, float x, float y);
    virtual void DrawImage(Texture* texture, float x, float y, float width, float height);
    virtual void SetColor(float r, float g, float b, float a);
    virtual void SetColor(float r, float g, float b);
    virtual void SetColor(const Vec4& color);
    virtual Vec4 GetColor();
    virtual void SetTranslation(float x, float y);
    virtual void SetRotation(float angle);
    virtual void SetScale(float x, float y);
    virtual void SetFont(Font* font);
    virtual Font* GetFont();
    virtual void DrawText(const std::string& text, float x, float y, float scale = 1.0f);
    virtual void SetShader(Shader* shader);
    virtual Shader* GetShader();
    virtual void SetBlendMode(int mode);
    virtual int GetBlendMode();

    // Ends the program for a null window or a window that already has a context; null
    // without a graphics driver or background context.
    static Context* Create(Window* window, int multisample = 0);
    static Context* GetCurrent();
    static void SetCurrent(Context* context);
};

// For the engine's own image passes (post effects, the shadow blur): while it lives, the
// 2D state of the current context is plain (white, solid, no transform); the context's own
// colour, blend mode and transform come back when it goes.
class PlainDrawing {
public:
    PlainDrawing();
    ~PlainDrawing();
    PlainDrawing(const PlainDrawing&) = delete;
    PlainDrawing& operator=(const PlainDrawing&) = delete;

private:
    GraphicsDriver* driver = nullptr;
    Context* context = nullptr;
    Vec4 color;
    int blendmode = 0;
    Vec3 translation, rotation, scale;
    Mat4 transform;
};

}  // namespace Corvantis

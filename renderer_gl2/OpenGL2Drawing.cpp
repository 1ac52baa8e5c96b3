// 2D drawing of the OpenGL 2 driver: rectangles, lines, points, images and glyph quads in
// the pixel coordinates of the current buffer (origin top left).
//
// The geometry never changes: the driver's quad, line and point surfaces, whose vertices
// carry only a corner index in x. Each call writes the corner positions and texture
// coordinates into the uniform arrays "position" and "texcoords" of the drawing shader,
// which picks them by that index.
// A shader the script made current is used unchanged; otherwise the operation turns on its
// built-in shader (loaded on first use) and turns it off again when it is done.
#include <cmath>

#include "core/Debug.h"
#include "core/Mat4.h"
#include "core/System.h"
#include "core/Vec2.h"
#include "graphics/Buffer.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"

namespace Corvantis {

namespace {

// Built-in drawing shader slots.
constexpr int TextSlot = 4;
constexpr int LCDTextSlot = 5;
constexpr int PrimitiveSlot = 6;
constexpr int ImageSlot = 8;
constexpr int CubemapImageSlot = 9;

const char* DrawingShaderPath(int slot) {
    switch (slot) {
    case TextSlot:
        return "./Shaders/Drawing/DrawText.shader";
    case LCDTextSlot:
        return "./Shaders/Drawing/DrawLCDText.shader";
    case PrimitiveSlot:
        return "./Shaders/Drawing/DrawPrimitive.shader";
    case ImageSlot:
        return "./Shaders/Drawing/DrawImage.shader";
    case CubemapImageSlot:
        return "./Shaders/Drawing/DrawImageCubemap.shader";
    default:
        return "";
    }
}

// BeginText turned a built-in text shader on.
bool textshaderowned = false;

// The 2D transform moved by (x, y).
Mat4 Moved(const Mat4& transform, float x, float y) {
    Mat4 m = transform;
    m.t.x += x;
    m.t.y += y;
    return m;
}

// Enables, draws and disables a surface; nothing without one.
void DrawSurface(Surface* surface) {
    if (!surface) return;
    surface->Enable(0);
    surface->Draw();
    surface->Disable();
}

void SetCorners(Shader* shader, const char* name, const Vec2 (&v)[4]) {
    float f[8];
    for (int n = 0; n < 4; ++n) {
        f[2 * n] = v[n].x;
        f[2 * n + 1] = v[n].y;
    }
    shader->SetVec2(name, f, 4);
}

}  // namespace

void OpenGL2GraphicsDriver::BuildDrawingSurfaces() {
    quadsurface = Surface::Create();
    linesurface = Surface::Create();
    pointsurface = Surface::Create();
    if (!quadsurface || !linesurface || !pointsurface) return;
    for (int corner = 0; corner < 4; ++corner) quadsurface->AddVertex(static_cast<float>(corner), 0, 0);
    quadsurface->AddTriangle(0, 1, 2);
    quadsurface->AddTriangle(0, 2, 3);
    linesurface->AddVertex(0, 0, 0);
    linesurface->AddVertex(1, 0, 0);
    linesurface->AddIndice(0);
    linesurface->AddIndice(1);
    linesurface->drawmode = Surface::Lines;
    pointsurface->AddVertex(0, 0, 0);
    pointsurface->drawmode = Surface::Points;
}

// The shader a 2D operation draws with: the current one, or the built-in of the slot, made
// current (*owned is then true). Null when neither exists.
static Shader* ChooseShader(OpenGL2GraphicsDriver* driver, int slot, bool* owned) {
    *owned = false;
    if (Shader* current = Shader::GetCurrent()) return current;
    if (!driver->shaders[slot]) driver->shaders[slot] = Shader::Load(DrawingShaderPath(slot), 0);
    if (!driver->shaders[slot]) return nullptr;
    driver->SetShader(driver->shaders[slot]);
    *owned = true;
    return driver->shaders[slot];
}

void OpenGL2GraphicsDriver::Plot(float x, float y) {
    bool owned = false;
    if (Shader* shader = ChooseShader(this, PrimitiveSlot, &owned)) {
        shader->SetMat4("drawmatrix", Moved(transform, x + 0.5f, y + 0.5f));
        shader->SetVec2("offset", Vec2(0, 0));
        SetCorners(shader, "position", {Vec2(0, 0), Vec2(0, 0), Vec2(0, 0), Vec2(0, 0)});
    }
    DrawSurface(pointsurface);
    if (owned) SetShader(nullptr);
}

void OpenGL2GraphicsDriver::DrawLine(float x1, float y1, float x2, float y2, bool endpoint) {
    if (x1 == x2 && y1 == y2) {
        Plot(x1, y1);
        return;
    }
    bool owned = false;
    Shader* shader = ChooseShader(this, PrimitiveSlot, &owned);
    Debug::Assert(shader != nullptr);
    shader->SetMat4("drawmatrix", Moved(transform, x1, y1));
    shader->SetVec2("offset", Vec2(0.5f, 0.5f));
    SetCorners(shader, "position", {Vec2(0, 0), Vec2(x2 - x1, y2 - y1), Vec2(0, 0), Vec2(0, 0)});
    DrawSurface(linesurface);
    if (endpoint) Plot(x2, y2);
    if (owned) SetShader(nullptr);
}

void OpenGL2GraphicsDriver::DrawRect(float x, float y, float width, float height, int style) {
    if (width == 0 || height == 0) return;
    // A negative size is drawn from the other corner, always filled. Positive sizes below
    // one pixel fall through to the filled quad.
    if (width < 0) {
        DrawRect(x + width, y, -width, height, 0);
        return;
    }
    if (height < 0) {
        DrawRect(x, y + height, width, -height, 0);
        return;
    }
    if (width == 1 && height == 1) {
        Plot(x, y);
        return;
    }
    if (width == 1) {
        DrawLine(x, y, x, y + height - 1, false);
        return;
    }
    if (height == 1) {
        DrawLine(x, y, x + width - 1, y, false);
        return;
    }
    if (style == 1) {
        float right = x + width - 1;
        float bottom = y + height - 1;
        DrawLine(x, y, right, y, false);
        DrawLine(right, y, right, bottom, false);
        DrawLine(right, bottom, x, bottom, false);
        DrawLine(x, bottom, x, y, false);
        return;
    }
    bool owned = false;
    Shader* shader = ChooseShader(this, PrimitiveSlot, &owned);
    if (!shader) return;
    shader->SetMat4("drawmatrix", Moved(transform, x, y));
    Buffer* buffer = Buffer::GetCurrent();
    Vec2 offset = buffer && buffer->iscontext ? Vec2(0.5f, -0.5f) : Vec2(0.5f, 0.5f);
    shader->SetVec2("offset", offset);
    SetCorners(shader, "position", {Vec2(0, 0), Vec2(width, 0), Vec2(width, height), Vec2(0, height)});
    // The texture coordinates move with the half-pixel offset, so that every pixel samples
    // the texture at its own centre: without this a pixel samples on a texel edge, and in a
    // window an image at its own size shows its rows one down, the first at the bottom.
    float du = offset.x / width;
    float dv = offset.y / height;
    SetCorners(shader, "texcoords", {Vec2(du, dv), Vec2(1 + du, dv), Vec2(1 + du, 1 + dv), Vec2(du, 1 + dv)});
    if (quadsurface) {
        DrawSurface(quadsurface);
    } else {
        System::Print("NULL Draw surface");
    }
    if (owned) SetShader(nullptr);
}

void OpenGL2GraphicsDriver::DrawImage(Texture* texture, float x, float y, float width, float height) {
    if (!texture) return;
    bool owned = false;
    if (!Shader::GetCurrent()) {
        ChooseShader(this, texture->GetTarget() == Texture::Cubemap ? CubemapImageSlot : ImageSlot, &owned);
    }
    // Truncated toward zero; as floats, so that sizes beyond the int range stay defined.
    float w = std::trunc(width);
    float h = std::trunc(height);
    if (w == 0) w = static_cast<float>(texture->GetWidth(0));
    if (h == 0) h = static_cast<float>(texture->GetHeight(0));
    texture->Bind(0);
    DrawRect(x, y, w, h, 0);
    if (owned) SetShader(nullptr);
}

void OpenGL2GraphicsDriver::DrawFullscreenImage(Texture* texture) {
    Buffer* buffer = Buffer::GetCurrent();
    if (!texture || !buffer) return;
    float W = static_cast<float>(buffer->GetWidth());
    float H = static_cast<float>(buffer->GetHeight());
    bool owned = false;
    Shader* shader = ChooseShader(this, ImageSlot, &owned);
    texture->Bind(0);
    float u = W / static_cast<float>(texture->GetWidth(0));
    float v = H / static_cast<float>(texture->GetHeight(0));
    if (shader) {
        shader->SetMat4("drawmatrix", Mat4());
        // The corners already lie on pixel centres; an offset left on the shader by an
        // earlier image would move the whole picture.
        shader->SetVec2("offset", Vec2(0, 0));
        SetCorners(shader, "position",
                   {Vec2(0.5f, 0.5f), Vec2(W + 0.5f, 0.5f), Vec2(W + 0.5f, H + 0.5f), Vec2(0.5f, H + 0.5f)});
        SetCorners(shader, "texcoords", {Vec2(0, 0), Vec2(u, 0), Vec2(u, v), Vec2(0, v)});
    }
    DrawSurface(quadsurface);
    if (owned) SetShader(nullptr);
}

void OpenGL2GraphicsDriver::BeginText(float x, float y, int mode) {
    textshaderowned = false;
    if (quadsurface) quadsurface->Enable(0);
    if (!Shader::GetCurrent() && (mode == 0 || mode == 1)) {
        int slot = mode == 1 ? LCDTextSlot : TextSlot;
        if (!shaders[slot]) shaders[slot] = Shader::Load(DrawingShaderPath(slot), 0);
        if (shaders[slot]) {
            shaders[slot]->Enable();
            textshaderowned = true;
        }
    }
    if (Shader* shader = Shader::GetCurrent()) shader->SetMat4("drawmatrix", Moved(transform, x, y));
}

void OpenGL2GraphicsDriver::DrawCharacter(float x, float y, float width, float height, const Vec4& r) {
    if (Shader* shader = Shader::GetCurrent()) {
        SetCorners(shader, "position",
                   {Vec2(x, y), Vec2(x + width, y), Vec2(x + width, y + height), Vec2(x, y + height)});
        SetCorners(shader, "texcoords", {Vec2(r.x, r.y), Vec2(r.z, r.y), Vec2(r.z, r.w), Vec2(r.x, r.w)});
    }
    if (quadsurface) quadsurface->Draw();
}

void OpenGL2GraphicsDriver::EndText() {
    if (quadsurface) quadsurface->Disable();
    if (textshaderowned) {
        textshaderowned = false;
        SetShader(nullptr);
    }
}

}  // namespace Corvantis

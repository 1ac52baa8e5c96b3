#include "graphics/Context.h"

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "files/Asset.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "window/Window.h"

namespace Corvantis {

namespace {
// The window deletes its context through this (it only knows the incomplete type).
void DeleteContext(Context* context) { delete context; }
[[maybe_unused]] const bool deleterset = (Window::contextdeleter = DeleteContext, true);

GraphicsDriver* LiveDriver() { return GraphicsDriver::GetCurrent(); }
}  // namespace

Context::Context() {
    iscontext = true;
    driver = Buffer::driver;
    Window::contextdeleter = DeleteContext;
}

Context::~Context() {
    if (window && window->GetContext() == this) window->SetContext(nullptr);
    if (Driver::IsLive(driver)) {
        if (driver->currentcontext == this) driver->currentcontext = nullptr;
        if (driver->currentbuffer == this) driver->currentbuffer = nullptr;
    }
}

std::string Context::GetClassName() { return "Context"; }

std::string Context::Debug() { return "{window=" + Object::GetAddress(window) + "}"; }

bool Context::SetColorTexture(Texture*, int, int) {
    Corvantis::Debug::Error("Can't call SetColor() for a graphics context");
}

bool Context::SetDepthTexture(Texture*, int) { Corvantis::Debug::Error("Can't call SetDepth() for a graphics context"); }

Window* Context::GetWindow() { return window; }

void Context::DrawStats(float, float, bool) {
    // The statistics panel needs fonts and the world: filled in with them.
    SetBlendMode(1);
}

void Context::DrawRect(float x, float y, float width, float height, int style) {
    if (GraphicsDriver* gd = LiveDriver()) gd->DrawRect(x, y, width, height, style);
}

void Context::DrawLine(float x0, float y0, float x1, float y1, bool flag) {
    if (GraphicsDriver* gd = LiveDriver()) gd->DrawLine(x0, y0, x1, y1, flag);
}

void Context::Plot(float x, float y) {
    if (GraphicsDriver* gd = LiveDriver()) gd->Plot(x, y);
}

void Context::DrawImage(Texture* texture, float x, float y) {
    Corvantis::Debug::Assert(texture != nullptr);
    DrawImage(texture, x, y, static_cast<float>(texture->GetWidth(0)), static_cast<float>(texture->GetHeight(0)));
}

void Context::DrawImage(Texture* texture, float x, float y, float width, float height) {
    Corvantis::Debug::Assert(texture != nullptr);
    if (GraphicsDriver* gd = LiveDriver()) gd->DrawImage(texture, x, y, width, height);
}

void Context::SetColor(float r, float g, float b, float a) { color = Vec4(r, g, b, a); }

void Context::SetColor(float r, float g, float b) {
    color.x = r;
    color.y = g;
    color.z = b;
}

void Context::SetColor(const Vec4& c) {
    color.x = c.x;
    color.y = c.y;
    color.z = c.z;
    color.w = c.w;
}

Vec4 Context::GetColor() { return color; }

void Context::SetTranslation(float x, float y) {
    if (GraphicsDriver* gd = LiveDriver()) gd->SetTranslation(x, y);
}

void Context::SetRotation(float angle) {
    if (GraphicsDriver* gd = LiveDriver()) gd->SetRotation(angle);
}

void Context::SetScale(float x, float y) {
    if (GraphicsDriver* gd = LiveDriver()) gd->SetScale(x, y);
}

void Context::SetFont(Font* font) {
    Corvantis::Debug::Assert(font != nullptr);
    GraphicsDriver* gd = LiveDriver();
    if (!gd || gd->currentfont == font) return;
    if (gd->currentfont) {
        Object* old = reinterpret_cast<Object*>(gd->currentfont);
        gd->currentfont = nullptr;
        old->Release();
    }
    // Fonts derive from Asset by single inheritance.
    Asset* asset = reinterpret_cast<Asset*>(font);
    if (asset->driver == gd) {
        gd->currentfont = font;
        asset->AddRef();
    }
}

Font* Context::GetFont() {
    GraphicsDriver* gd = LiveDriver();
    return gd ? gd->currentfont : nullptr;
}

void Context::DrawText(const std::string&, float, float, float) {
    // Text is drawn through fonts, which bring their own drawing.
}

void Context::SetShader(Shader* shader) {
    if (GraphicsDriver* gd = LiveDriver()) gd->SetShader(shader);
}

Shader* Context::GetShader() { return LiveDriver() ? Shader::GetCurrent() : nullptr; }

void Context::SetBlendMode(int mode) {
    blendmode = mode;
    if (GraphicsDriver* gd = LiveDriver()) gd->SetBlendMode(mode);
}

int Context::GetBlendMode() { return blendmode; }

Context* Context::Create(Window* window, int multisample) {
    Corvantis::Debug::Assert(window != nullptr);
    if (window->GetContext()) Corvantis::Debug::Error("Window already has a context.");
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    if (!gd || !gd->HasBackgroundContext()) return nullptr;
    Context* context = gd->CreateContext(window, multisample);
    if (context) context->Enable();
    window->SetContext(context);
    return context;
}

Context* Context::GetCurrent() {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    return gd ? gd->currentcontext : nullptr;
}

void Context::SetCurrent(Context* context) {
    if (context) context->Enable();
}

}  // namespace Corvantis

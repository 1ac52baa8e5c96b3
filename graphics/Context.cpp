/*
 * Puts 2D drawing for a window on top of the current graphics driver. Drawing, transform and
 * shader calls are passed to that driver and do nothing when there is none, while colour is only
 * stored in the context and blend mode is both stored and passed on. The current and default fonts
 * live in the driver, each holding its own reference. A context is made through Create, which
 * enables it and then records it in its window; the destructor undoes those links. PlainDrawing
 * works as a scope that swaps this state for neutral values and puts it back.
 */
#include "graphics/Context.h"

#include <cmath>
#include <vector>

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/ScriptSeam.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "graphics/Font.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "window/Window.h"

namespace Corvantis {

namespace {
// The window deletes its context through this (it only knows the incomplete type).
void DeleteContext(Context* context) { delete context; }

// Looked up afresh at each call rather than taken from the context's driver field, so a drawing
// call made without a current driver is skipped instead of using an old pointer.
GraphicsDriver* LiveDriver() { return GraphicsDriver::GetCurrent(); }
}  // namespace

void InstallGraphicsSeams() { Window::contextdeleter = DeleteContext; }

Context::Context() {
    iscontext = true;
    driver = Buffer::driver;
}

Context::~Context() {
    // The window may by now record another context or none, so its record is cleared only if it
    // still points here.
    if (window && window->GetContext() == this) window->SetContext(nullptr);
    // The driver can be gone before its contexts, so the stored pointer is checked before its
    // fields are read. Clearing both fields keeps GetCurrent and PlainDrawing from meeting a
    // deleted context.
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

bool Context::SetDepthTexture(Texture*, int) {
    Corvantis::Debug::Error("Can't call SetDepth() for a graphics context");
}

Window* Context::GetWindow() { return window; }

bool (*Context::scenestats)(Context::SceneStats&) = nullptr;

// Blend mode 1 is set first and stays set afterwards, even when no font or figures are available
// and nothing is drawn. Rows start at y without its fraction and are the font height plus 2 apart:
// y 10.7 with height 15 gives rows at 10, 27, 44.
void Context::DrawStats(float x, float y, bool extra) {
    SetBlendMode(1);
    float line = std::trunc(y);
    Font* font = GetFont();
    SceneStats world;
    if (!font || !scenestats || !scenestats(world)) return;
    float step = static_cast<float>(font->GetHeight() + 2);
    int scriptmemory = ScriptSeam::MemoryUsage ? ScriptSeam::MemoryUsage() : 0;
    std::vector<std::string> texts = {"FPS: " + String::FromFloat(Time::UPS(60)),
                                      String::FromInt(world.polygons) + " polygons"};
    if (extra) {
        texts.push_back(String::FromInt(world.batches) + " batches");
        texts.push_back(String::FromInt(world.drawcalls) + " draw calls");
        texts.push_back("Render time: " + String::FromInt(world.rendertime));
        texts.push_back("Update time: " + String::FromInt(world.updatetime));
        // Script memory is taken out of the process figure because it has its own row: 5000 in
        // total with 1200 for scripts shows 3800 and 1200. Without the script hook nothing is
        // subtracted.
        texts.push_back("Memory usage: " +
                        String::FromLong(static_cast<long>(System::GetMemoryUsage()) - scriptmemory));
        texts.push_back("Script memory usage: " + String::FromInt(scriptmemory));
    }
    for (const std::string& text : texts) {
        DrawText(text, x, line, 1);
        line += step;
    }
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

// Alpha keeps its earlier value: after (1, 0, 0, 0.5), setting (0, 1, 0) leaves (0, 1, 0, 0.5).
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
        Font* old = gd->currentfont;
        // Forgotten before the release, which may delete the font, so the driver never points at a
        // dead one.
        gd->currentfont = nullptr;
        old->Release();
    }
    // A font belonging to another driver is not taken; the current font is then null, and the next
    // GetFont falls back to the default.
    if (font->driver == gd) {
        gd->currentfont = font;
        font->AddRef();
    }
}

Font* Context::GetFont() {
    GraphicsDriver* gd = LiveDriver();
    if (!gd) return nullptr;
    // The default font, kept by the driver once loaded; a failed load is tried again at the
    // next call.
    if (!gd->currentfont) {
        if (!gd->defaultfont) gd->defaultfont = Font::Load("Fonts/Arial.ttf", 12, Font::Smooth, Font::English, 0);
        if (gd->defaultfont) {
            gd->currentfont = gd->defaultfont;
            // A second reference, for currentfont: SetFont releases that one when it switches
            // fonts, and defaultfont keeps its own.
            gd->defaultfont->AddRef();
        }
    }
    return gd->currentfont;
}

void Context::DrawText(const std::string& text, float x, float y, float scale) {
    if (Font* font = GetFont()) font->DrawText(text, x, y, scale);
}

void Context::SetShader(Shader* shader) {
    if (GraphicsDriver* gd = LiveDriver()) gd->SetShader(shader);
}

Shader* Context::GetShader() { return LiveDriver() ? Shader::GetCurrent() : nullptr; }

void Context::SetBlendMode(int mode) {
    // Stored even without a driver, since PlainDrawing's destructor reads this field to set the
    // driver's mode again.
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
    // When the driver could make no context, this stores null and the caller gets null too.
    window->SetContext(context);
    return context;
}

Context* Context::GetCurrent() {
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    return gd ? gd->currentcontext : nullptr;
}

// Null is ignored: the context that was current stays current.
void Context::SetCurrent(Context* context) {
    if (context) context->Enable();
}

// The transform is saved from the driver, colour and blend mode from its current context, if any.
// Scopes may nest: an inner one saves the plain state and restores it for the outer one.
PlainDrawing::PlainDrawing() {
    driver = GraphicsDriver::GetCurrent();
    if (!driver) return;
    context = driver->currentcontext;
    translation = driver->translation;
    rotation = driver->rotation;
    scale = driver->scale;
    transform = driver->transform;
    driver->translation = Vec3(0, 0, 0);
    driver->rotation = Vec3(0, 0, 0);
    driver->scale = Vec3(1, 1, 1);
    driver->transform = Mat4();
    if (context) {
        color = context->color;
        blendmode = context->blendmode;
        context->color = Vec4(1, 1, 1, 1);
        context->blendmode = 0;
    }
    // The field written above does not reach the driver by itself, so the mode is also sent here.
    driver->SetBlendMode(0);
}

PlainDrawing::~PlainDrawing() {
    if (!Driver::IsLive(driver)) return;
    driver->translation = translation;
    driver->rotation = rotation;
    driver->scale = scale;
    driver->transform = transform;
    // The saved pointer is followed only while it is still the current context, as the context may
    // have been deleted within the scope.
    if (context && driver->currentcontext == context) {
        context->color = color;
        context->blendmode = blendmode;
    }
    // Taken from whichever context is current now, which need not be the saved one; 0 when there
    // is none.
    driver->SetBlendMode(driver->currentcontext ? driver->currentcontext->blendmode : 0);
}

}  // namespace Corvantis

/*
 * Keeps the process-wide current graphics driver, the shared 2D drawing state and the teardown of
 * what the base class owns. Constructing a driver makes it current, and GetCurrent builds one on
 * demand. The translation, rotation and scale setters each rebuild the transform, so it stays in
 * step with its parts.
 */
#include "core/GraphicsDriver.h"

#include <initializer_list>

#include "core/Quat.h"

namespace Corvantis {

namespace {
GraphicsDriver* currentgraphicsdriver = nullptr;

// The font and the shaders derive from Asset, and Asset from Object, by single inheritance.
Object* AsObject(void* p) { return static_cast<Object*>(p); }
}  // namespace

GraphicsDriver::GraphicsDriver() { currentgraphicsdriver = this; }

GraphicsDriver::~GraphicsDriver() {
    // Runs before the cache is emptied: a held font that is also cached would otherwise be deleted
    // first and then released through a dead pointer.
    GraphicsDriver::ReleaseResources();
    DeleteCachedAssets();
    if (currentgraphicsdriver == this) currentgraphicsdriver = nullptr;
}

void GraphicsDriver::ReleaseResources() {
    // Both pointers may name the same font; each holds its own reference, so each is released.
    // Clearing the pointer first makes a second call do nothing.
    for (Font** held : {&currentfont, &defaultfont}) {
        if (!*held) continue;
        Object* font = AsObject(*held);
        *held = nullptr;
        font->Release();
    }
    for (Shader*& shader : shaders) {
        if (shader) {
            Object* s = AsObject(shader);
            shader = nullptr;
            delete s;
        }
    }
}

int GraphicsDriver::CountTextures() { return texturecount; }

int GraphicsDriver::GetMode() { return mode; }

void GraphicsDriver::SetColor(float r, float g, float b) {
    color.x = r;
    color.y = g;
    color.z = b;
}

void GraphicsDriver::SetColor(float r, float g, float b, float a) {
    color.x = r;
    color.y = g;
    color.z = b;
    color.w = a;
}

Vec4 GraphicsDriver::GetColor() { return color; }

void* GraphicsDriver::GetCurrentTarget() { return currenttarget; }

void GraphicsDriver::Reserved2(int, int, int, int) {}

void GraphicsDriver::Reserved3(int, int, int) {}

void GraphicsDriver::SetTranslation(float x, float y) {
    translation.x = x;
    translation.y = y;
    UpdateTransform();
}

void GraphicsDriver::SetRotation(float angle) {
    rotation.z = angle;
    UpdateTransform();
}

void GraphicsDriver::SetScale(float x, float y) {
    scale.x = x;
    scale.y = y;
    UpdateTransform();
}

void GraphicsDriver::UpdateTransform() { transform.SetTransform(translation, Quat(rotation), scale); }

GraphicsDriver* GraphicsDriver::GetCurrent() {
    if (currentgraphicsdriver) return currentgraphicsdriver;
    GraphicsDriver* driver = DriverFactory<GraphicsDriver>::Create();
    if (!driver) return nullptr;
    // The back end's constructor made it current.
    currentgraphicsdriver = driver;
    // The driver is already current here, so a GetCurrent call made during Initialize answers it
    // instead of building a second one.
    if (!driver->Initialize()) {
        delete driver;
        currentgraphicsdriver = nullptr;
    }
    return currentgraphicsdriver;
}

void GraphicsDriver::SetCurrent(GraphicsDriver* driver) { currentgraphicsdriver = driver; }

}  // namespace Corvantis

#pragma once
// The display-free test graphics back end, completed with the scene's factories: models,
// cameras (culling with their own view volume, drawing nothing) and point lights, and a
// render buffer of a given size to make current for projections.
#include <algorithm>
#include <string>
#include <vector>

#include "graphics/Buffer.h"
#include "graphics/Material.h"
#include "scene/Camera.h"
#include "scene/Sprite.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "tests/scene/TestCamera.h"
#include "tests/support/ScriptTest.h"
#include "tests/support/TestGraphicsDriver.h"

namespace SceneTest {

using namespace Corvantis;

// A material without a driver of its own.
class PlainMaterial : public Material {
public:
    void Disable() override {}
    Asset* Copy() override { return nullptr; }
};

class SizedBuffer : public Buffer {
public:
    int width, height;
    SizedBuffer(int w, int h) : width(w), height(h) {}
    void GetPixels(void*, int) override {}
    void Clear(int) override {}
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    bool SetColorTexture(Texture*, int, int) override { return false; }
    bool SetDepthTexture(Texture*, int) override { return false; }
};

class SceneGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
    PointLight* CreatePointLight() override { return new PointLight; }
    Camera* CreateCamera(Entity* parent) override {
        Camera* camera = new FrustumCamera;
        if (parent) camera->SetParent(parent, true);
        return camera;
    }
    // Makes a buffer of that size current (owned by the driver until the next call).
    void UseBuffer(int width, int height) {
        delete buffer;
        buffer = new SizedBuffer(width, height);
        currentbuffer = buffer;
    }
    ~SceneGraphics() override {
        currentbuffer = nullptr;
        delete buffer;
    }

private:
    SizedBuffer* buffer = nullptr;
};

// Runs with no graphics driver at all: no current one, no back end to make one.
class NoGraphicsDriver {
public:
    NoGraphicsDriver() : factory(DriverFactory<GraphicsDriver>::Get()) {
        DriverFactory<GraphicsDriver>::Set(nullptr);
        current = GraphicsDriver::GetCurrent();
        GraphicsDriver::SetCurrent(nullptr);
    }
    ~NoGraphicsDriver() {
        DriverFactory<GraphicsDriver>::Set(factory);
        GraphicsDriver::SetCurrent(current);
    }

private:
    DriverFactory<GraphicsDriver>::Function factory;
    GraphicsDriver* current = nullptr;
};

using CorvantisTest::PrintLines;

}  // namespace SceneTest

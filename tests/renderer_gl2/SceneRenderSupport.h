#pragma once
// Camera renders read back: a 160 x 120 window with its context, a World, and a camera at
// (0, 0, -3) looking along +Z that clears blue. Frames are read before any swap (from the
// window's back buffer) or from a render buffer's colour texture, top row first.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Texture.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "window/Window.h"

namespace CorvantisTest {

struct Rgb {
    int r, g, b;
};

struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> data;
    Rgb At(int x, int y) const {
        const unsigned char* p = &data[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    bool Is(int x, int y, int r, int g, int b, int tolerance = 8) const {
        Rgb p = At(x, y);
        return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance && std::abs(p.b - b) <= tolerance;
    }
    int Count(const std::function<bool(Rgb)>& match) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) n += match(At(x, y));
        return n;
    }
};

inline bool Blue(Rgb p) { return p.b > 200 && p.r < 40 && p.g < 40; }
inline bool Reddish(Rgb p) { return p.r > 40 && p.g < 20 && p.b < 20; }

class SceneRender : public WindowGraphicsTest {
protected:
    static constexpr int W = 160;
    static constexpr int H = 120;
    Corvantis::Window* window = nullptr;
    Corvantis::Context* context = nullptr;
    Corvantis::World* world = nullptr;
    Corvantis::Camera* camera = nullptr;

    void SetUp() override {
        WindowGraphicsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        window = Corvantis::Window::Create("", 0, 0, W, H, Corvantis::Window::Titlebar);
        ASSERT_NE(window, nullptr);
        context = Corvantis::Context::Create(window);
        ASSERT_NE(context, nullptr);
        world = Corvantis::World::Create();
        camera = Corvantis::Camera::Create();
        ASSERT_NE(camera, nullptr);
        camera->SetPosition(0, 0, -3);
        camera->SetClearColor(0, 0, 1, 1);
    }
    void TearDown() override {
        if (world) world->Release();
        if (window) window->Release();
        GraphicsTest::TearDown();
    }

    // A box of that colour at that place (scaled by size), lit by ambient light only.
    Corvantis::Model* ColouredBox(float r, float g, float b, const Corvantis::Vec3& at, float size = 1) {
        Corvantis::Model* box = Corvantis::Model::Box();
        box->SetColor(r, g, b, 1);
        box->SetPosition(at);
        box->SetScale(size, size, size);
        return box;
    }

    // Renders the world into the window and reads the back buffer.
    Frame Render() {
        context->Enable();
        world->Render();
        return ReadContext();
    }
    Frame ReadContext() {
        Frame f;
        f.width = context->GetWidth();
        f.height = context->GetHeight();
        f.data.resize(size_t(f.width) * f.height * 4);
        context->GetPixels(f.data.data(), 2);
        return f;
    }
    static Frame ReadBuffer(Corvantis::Buffer* buffer) {
        Frame f;
        f.width = buffer->GetWidth();
        f.height = buffer->GetHeight();
        f.data.resize(size_t(f.width) * f.height * 4);
        buffer->GetColorTexture(0)->GetPixels(f.data.data());
        return f;
    }
};

}  // namespace CorvantisTest

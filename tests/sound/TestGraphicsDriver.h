/*
 * Lets code that needs a graphics driver run without a window or device: drawing and state calls
 * do nothing, and queries return fixed values. A driver built through the factory function bumps a
 * shared counter, and a later Initialize reads a shared success flag. Both are static, so they
 * outlive each driver and carry over between tests in one process until set back.
 */
#pragma once
// A graphics back end for tests: every factory answers null, Initialize answers `works`,
// and the constructions are counted.
#include <string>

#include "core/GraphicsDriver.h"

namespace SoundTest {

using namespace Corvantis;

class TestGraphics : public GraphicsDriver {
public:
    // Never lowered here, so it counts drivers built, not drivers alive: build two, delete one,
    // and it still reads 2.
    static inline int made = 0;
    // Read when Initialize runs, so setting it to false after construction still makes that call
    // fail.
    static inline bool works = true;
    TestGraphics() { ++made; }
    Uniform* CreateUniform() override { return nullptr; }
    PointLight* CreatePointLight() override { return nullptr; }
    bool Initialize() override { return works; }
    void ReleaseShaderCache() override {}
    // Stays true even when works is false, which gives a driver that is available but fails to
    // initialize.
    bool IsAvailable() override { return true; }
    int GetMaxColorAttachments() override { return 8; }
    int GetMaxTextureUnits() override { return 32; }
    int GetMaxMultisample() override { return 4; }
    int GetCapability() override { return 0; }
    void SetScissor(int, int, int, int) override {}
    Material* GetDefaultMaterial() override { return nullptr; }
    Shader* GetDefaultShader() override { return nullptr; }
    bool HasBackgroundContext() override { return false; }
    int GetVendor() override { return 0; }
    std::string GetRendererName() override { return "test"; }
    Texture* CreateTexture(int, int, int, int, int) override { return nullptr; }
    Texture* CreateTexture() override { return nullptr; }
    Context* CreateContext(Window*, int) override { return nullptr; }
    Surface* CreateSurface() override { return nullptr; }
    Shader* CreateShader() override { return nullptr; }
    void MakeCurrent(Context*) override {}
    Camera* CreateCamera(Entity*) override { return nullptr; }
    Material* CreateMaterial() override { return nullptr; }
    Buffer* CreateBuffer(int, int, int, int, int) override { return nullptr; }
    VertexArray* CreateVertexArray(int, int, int) override { return nullptr; }
    IndiceArray* CreateIndiceArray(int, int) override { return nullptr; }
    void SetBlendMode(int) override {}
    Model* CreateModel() override { return nullptr; }
    OcclusionQuery* CreateOcclusionQuery() override { return nullptr; }
    void Reserved1(int, int, int, int) override {}
    void DrawRect(float, float, float, float, int) override {}
    void BeginText(float, float, int) override {}
    void EndText() override {}
    void DrawCharacter(float, float, float, float, const Vec4&) override {}
    void DrawLine(float, float, float, float, bool) override {}
    void Plot(float, float) override {}
    void DrawImage(Texture*, float, float, float, float) override {}
    void DrawFullscreenImage(Texture*) override {}
    void SetShader(Shader*) override {}
};

// Each call builds a new driver and adds one to made; nothing here keeps or deletes the pointer.
inline GraphicsDriver* MakeTestGraphics() { return new TestGraphics; }

}  // namespace SoundTest

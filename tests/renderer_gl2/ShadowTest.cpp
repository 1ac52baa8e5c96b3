// Projected shadows: the objects shadow mode 2 makes and frees, and a caster darkening the
// collapsed floor beneath it.
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/Buffer.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"

using namespace Corvantis;
using CorvantisTest::Frame;

namespace {

class Shadows : public CorvantisTest::SceneRender {};

TEST_F(Shadows, ModeTwoMakesItsObjectsOnceAndModeZeroFreesTheBuffers) {
    Model* caster = Model::Box();
    caster->SetShadowMode(2);
    EXPECT_EQ(caster->GetShadowMode(), 2);
    ASSERT_NE(caster->shadowcamera, nullptr);
    ASSERT_NE(caster->shadowbuffer, nullptr);
    ASSERT_NE(caster->shadowblurbuffer, nullptr);
    ASSERT_NE(caster->shadowmodel, nullptr);
    EXPECT_EQ(caster->shadowbuffer->GetWidth(), 128);
    EXPECT_EQ(caster->shadowblurbuffer->GetWidth(), 64);
    EXPECT_TRUE(caster->shadowcamera->isshadowcamera);
    Camera* shadowcamera = caster->shadowcamera;
    Model* shadowmodel = caster->shadowmodel;
    Buffer* buffer = caster->shadowbuffer;
    caster->SetShadowMode(2);
    EXPECT_EQ(caster->shadowcamera, shadowcamera);
    EXPECT_EQ(caster->shadowmodel, shadowmodel);
    EXPECT_EQ(caster->shadowbuffer, buffer);

    caster->SetShadowMode(0);
    EXPECT_EQ(caster->shadowbuffer, nullptr);
    EXPECT_EQ(caster->shadowblurbuffer, nullptr);
    EXPECT_TRUE(shadowcamera->Hidden());
    EXPECT_TRUE(shadowmodel->Hidden());
    // Back to 2: the same camera and model, shown again, with new buffers.
    caster->SetShadowMode(2);
    EXPECT_EQ(caster->shadowcamera, shadowcamera);
    EXPECT_EQ(caster->shadowmodel, shadowmodel);
    EXPECT_FALSE(shadowcamera->Hidden());
    EXPECT_FALSE(shadowmodel->Hidden());
    ASSERT_NE(caster->shadowblurbuffer, nullptr);
    EXPECT_EQ(shadowmodel->GetSurface(0)->material->GetTexture(0), caster->shadowblurbuffer->GetColorTexture(0));

    Model* child = Model::Box(caster);
    child->SetShadowMode(2);
    EXPECT_EQ(child->GetShadowMode(), 0);
    EXPECT_EQ(child->shadowcamera, nullptr);
}

TEST_F(Shadows, DrawShadowSkipsWhileABufferIsMissing) {
    Model* caster = Model::Box();
    caster->SetShadowMode(2);
    caster->shadowblurbuffer->Release();
    caster->shadowblurbuffer = nullptr;
    context->Enable();
    caster->DrawShadow();
    EXPECT_EQ(caster->shadowmodel->GetSurface(0)->CountVertices(), 0);
}

class ShadowScene : public Shadows {
protected:
    Model* caster = nullptr;
    void SetUp() override {
        Shadows::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world->SetAmbientLight(1);
        world->SetShadowDirection(Vec3(1, -1, 0));
        Model* floor = ColouredBox(1, 1, 1, Vec3(0, -1, 0));
        floor->SetScale(10, 0.1f, 10);
        floor->collapsed = 1;
        camera->SetPosition(0, 6, 0);
        camera->SetRotation(90, 0, 0);
    }
};

TEST_F(ShadowScene, ACasterDarkensTheCollapsedFloorBeneathIt) {
    caster = ColouredBox(1, 0, 0, Vec3(0, 1, 0), 0.5f);
    caster->SetShadowMode(2);
    Render();
    Frame f = Render();
    ASSERT_GT(caster->shadowmodel->GetSurface(0)->CountTriangles(), 0);
    // The shadow falls two units along +x on the floor (y -0.95); the floor on the other
    // side stays white.
    context->Enable();
    Vec3 under = camera->Project(Vec3(1.95f, -0.95f, 0)), away = camera->Project(Vec3(-1.95f, -0.95f, 0));
    EXPECT_LT(f.At(int(under.x), int(under.y)).r, 200);
    EXPECT_GT(f.At(int(away.x), int(away.y)).r, 245);
    EXPECT_TRUE(f.Is(80, 60, 255, 0, 0));
}

TEST_F(ShadowScene, TheProjectionFindsEachPartOfTheCasterInTheShadowImage) {
    // Two parts placed point-symmetrically about the caster's centre: a mirror in either
    // texture direction alone would put a part's place on empty ground. The shadow shader
    // reads (0.5 + x, 0.5 - y) of the mapping matrix times the world position.
    caster = ColouredBox(1, 0, 0, Vec3(0, 1, 0), 0.2f);
    Model* part = ColouredBox(1, 0, 0, Vec3(0.25f, 1, 0.25f), 0.2f);
    part->SetParent(caster);
    caster->SetShadowMode(2);
    Render();
    Frame image = ReadBuffer(caster->shadowblurbuffer);
    Buffer* blur = caster->shadowblurbuffer;
    auto alpha = [&](float u, float v) {
        int x = std::clamp(int(u * blur->GetWidth()), 0, blur->GetWidth() - 1);
        int y = std::clamp(int(v * blur->GetHeight()), 0, blur->GetHeight() - 1);
        return image.data[(size_t(y) * image.width + x) * 4 + 3];
    };
    const Mat4& m = caster->shadowmodel->texturematrix;
    for (Vec3 p : {Vec3(0, 1, 0), Vec3(0.25f, 1, 0.25f)}) {
        Vec3 q = m * p;
        float u = 0.5f + q.x, v = 0.5f - q.y;
        EXPECT_GT(alpha(u, v), 200) << p.x;
        EXPECT_LT(alpha(1 - u, v), 60) << p.x;
        EXPECT_LT(alpha(u, 1 - v), 60) << p.x;
    }
}

}  // namespace

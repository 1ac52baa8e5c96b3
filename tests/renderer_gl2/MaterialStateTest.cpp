// The OpenGL 2 material's render state: what Enable turns on and off, what Disable restores,
// the debug shaders of the camera's material modes, and copies.
#include <gtest/gtest.h>

#include <string>

#include "graphics/Context.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Material.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "window/Window.h"

using namespace Corvantis;

namespace {

// Snapshot of the state these tests compare, read from OpenGL itself and not from the renderer's
// own record of it. Inside this namespace the name hides Corvantis::GLState, so the renderer's
// class has to be written with its full name.
struct GLState {
    bool depthtest, depthmask, cull, blend, offset;
    int blendsrc, blenddst;

    static GLState Read() {
        GLState s;
        GLboolean mask = GL_FALSE;
        // The depth mask is a value and no glIsEnabled capability, so it needs a query of its own.
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        s.depthtest = glIsEnabled(GL_DEPTH_TEST);
        s.depthmask = mask;
        s.cull = glIsEnabled(GL_CULL_FACE);
        s.blend = glIsEnabled(GL_BLEND);
        s.offset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
        glGetIntegerv(GL_BLEND_SRC, &s.blendsrc);
        glGetIntegerv(GL_BLEND_DST, &s.blenddst);
        return s;
    }
};

// Gives each test a current context, a 4 x 4 texture and a known starting state.
class MaterialState : public CorvantisTest::GraphicsTest {
protected:
    Window* window = nullptr;
    Texture* texture = nullptr;

    void SetUp() override {
        GraphicsTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before a window is made.
        if (IsSkipped() || HasFatalFailure()) return;
        window = Window::Create("", 0, 0, 32, 32, Window::Titlebar);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(Context::Create(window), nullptr);
        texture = Texture::Create(4, 4);
        ASSERT_NE(texture, nullptr);
        // The state a camera render draws the scene in.
        glEnable(GL_DEPTH_TEST);
        // Depth test, depth writes and culling on, blending off: the first test expects Disable to
        // come back to exactly these values.
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);
        Corvantis::GLState::Forget();  // set past the renderer's state owner
    }
    // Runs after a failed or skipped SetUp too, hence the null checks. The material mode is static
    // and would carry over into later tests, so it goes back to -1. The texture is released while
    // the window still exists.
    void TearDown() override {
        OpenGL2Material::renderingmaterialmode = -1;
        if (texture) texture->Release();
        if (window) window->Release();
        GraphicsTest::TearDown();
    }
};

TEST_F(MaterialState, EnableAppliesAndDisableRestores) {
    Material* m = Material::Create();
    ASSERT_NE(m, nullptr);
    // Each switch is set against the state SetUp left, so that every one of them must show as a
    // change after Enable and as a change back after Disable.
    m->SetDepthTestMode(false);
    m->SetDepthMaskMode(false);
    m->SetBackFaceCullMode(false);
    m->SetBlendMode(1);
    m->decal = true;
    m->SetColor(0.25f, 0.5f, 0.75f, 1);
    m->SetTexture(texture, 3);

    m->Enable(0, 0);
    GLState on = GLState::Read();
    EXPECT_FALSE(on.depthtest);
    EXPECT_FALSE(on.depthmask);
    EXPECT_FALSE(on.cull);
    EXPECT_TRUE(on.blend);
    EXPECT_EQ(on.blendsrc, GL_SRC_ALPHA);
    EXPECT_EQ(on.blenddst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(on.offset);
    GLfloat factor = 0, units = 0;
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    EXPECT_EQ(factor, -1.0f) << "a decal is drawn with the offset (-1, -1)";
    EXPECT_EQ(units, -1.0f);
    // TextureUnits is the engine's record of what is bound to each unit; the slot number given to
    // SetTexture is the index into it.
    EXPECT_EQ(Texture::TextureUnits[3], texture);
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE0) << "binding slot 3 leaves unit 0 active";
    // Without a shader of its own the material enables the driver's default shader with its
    // colours.
    ASSERT_NE(Shader::GetCurrent(), nullptr);
    EXPECT_EQ(Shader::GetCurrent(), driver->GetDefaultShader());
    // The colour is compared as text, so a mismatch prints both vectors.
    EXPECT_EQ(Shader::GetCurrent()->GetVec4("materialcolordiffuse").ToString(), Vec4(0.25f, 0.5f, 0.75f, 1).ToString());

    m->Disable();
    GLState off = GLState::Read();
    EXPECT_TRUE(off.depthtest);
    EXPECT_TRUE(off.depthmask);
    EXPECT_TRUE(off.cull);
    EXPECT_FALSE(off.blend);
    EXPECT_FALSE(off.offset);

    // A material that keeps every switch on changes none of them.
    Material* plain = Material::Create();
    // The state before this Enable is the one just checked in off, so any difference in same comes
    // from the plain material.
    plain->Enable(0, 0);
    GLState same = GLState::Read();
    EXPECT_TRUE(same.depthtest && same.depthmask && same.cull);
    EXPECT_FALSE(same.blend);
    plain->Disable();
    plain->Release();

    // Blend mode 5 turns blending off.
    m->SetBlendMode(5);
    m->Enable(0, 0);
    EXPECT_FALSE(GLState::Read().blend);
    m->Disable();
    m->Release();
}

// Sets the camera's material mode by hand, enables one material for each row and checks which
// shader became current and whether the texture in slot 1 was bound. Mode 2 depends on slot 0:
// with a texture there it takes driver shader 12 and binds the textures, without one it takes
// shader 11 and binds none. The last row repeats mode 0 with alwaysuseshader, which brings back
// the material's own shader and its textures instead of shader 10.
TEST_F(MaterialState, DebugShadersOfTheCameraMaterialModes) {
    Shader* own = Shader::Load("Shaders/Common/flat.shader");
    ASSERT_NE(own, nullptr);
    Material* m = Material::Create();
    m->SetShader(own, 0);
    m->SetTexture(texture, 1);
    struct Case {
        int materialmode;
        bool slot0texture;
        bool alwaysuseshader;
        int debugslot;  // -1: the material's own shader
        bool bound;     // the material's textures are bound
    } cases[] = {
        {0, false, false, 10, false}, {1, false, false, 11, false}, {2, true, false, 12, true},
        {2, false, false, 11, false}, {3, false, false, -1, true},  {0, false, true, -1, true},
    };
    for (const Case& c : cases) {
        OpenGL2Material::renderingmaterialmode = c.materialmode;
        m->alwaysuseshader = c.alwaysuseshader;
        m->SetTexture(c.slot0texture ? texture : nullptr, 0);
        // Clears the record left by the row before. Otherwise the texture bound by the first mode
        // 2 row could still be found in the second, which expects none.
        Texture::TextureUnits[1] = nullptr;
        m->Enable(0, 0);
        // A slot of -1 stands for the material's own shader; other values index the driver's
        // shader table.
        Shader* expected = c.debugslot < 0 ? own : driver->shaders[c.debugslot];
        ASSERT_NE(expected, nullptr) << c.materialmode;
        EXPECT_EQ(Shader::GetCurrent(), expected) << c.materialmode << " " << c.alwaysuseshader;
        EXPECT_EQ(Texture::TextureUnits[1] == texture, c.bound) << c.materialmode;
        m->Disable();
    }
    own->Release();

    // A copy keeps colours, slots and blend mode, and has the default switches.
    m->SetBlendMode(3);
    // Culling, depth mask and sorting are moved off their defaults, so a copy that took them over
    // would fail the three switch checks below.
    m->SetBackFaceCullMode(false);
    m->SetDepthMaskMode(false);
    m->SetSortMode(true);
    Material* copy = static_cast<Material*>(m->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetShader(0), m->GetShader(0));
    EXPECT_EQ(copy->GetTexture(1), texture);
    EXPECT_EQ(copy->GetBlendMode(), 3);
    EXPECT_TRUE(copy->GetBackFaceCullMode());
    EXPECT_TRUE(copy->GetDepthMaskMode());
    EXPECT_FALSE(copy->GetSortMode());
    copy->Release();
    m->Release();
}

}  // namespace

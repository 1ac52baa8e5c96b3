// Camera post effects read back: one and several passes, the blur buffers, multisampled
// scenes resolved before the chain, and the buffers following the chain.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"

using namespace Corvantis;
using CorvantisTest::Frame;

namespace {

// A post effect over the 2D drawing interface; `body` computes gl_FragColor from c, the
// previous image at uv.
Shader* Effect(const std::string& name, const std::string& declarations, const std::string& body) {
    std::ofstream file(name + ".shader");
    file << "@OpenGL2.Vertex\n#version 120\nattribute vec4 vertex_position;\nuniform mat4 projectionmatrix;\n"
            "uniform mat4 drawmatrix;\nuniform vec2 offset;\nuniform vec2 position[4];\nuniform vec2 texcoords[4];\n"
            "varying vec2 uv;\nvoid main()\n{\n\tint corner = int(vertex_position.x);\n\tuv = texcoords[corner];\n"
            "\tgl_Position = projectionmatrix * drawmatrix * vec4(position[corner] + offset, 0.0, 1.0);\n}\n\n"
            "@OpenGL2.Fragment\n#version 120\nuniform sampler2D texture0;\n"
         << declarations << "varying vec2 uv;\nvoid main()\n{\n\tvec4 c = texture2D(texture0, uv);\n\t" << body
         << "\n}\n";
    file.close();
    return Shader::Load(name + ".shader");
}

class PostEffects : public CorvantisTest::SceneRender {
protected:
    Shader* invert = nullptr;
    Shader* add = nullptr;
    void SetUp() override {
        SceneRender::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world->SetAmbientLight(1);
        invert = Effect("invert", "", "gl_FragColor = vec4(1.0 - c.rgb, 1.0);");
        add = Effect("add", "", "gl_FragColor = vec4(c.rgb + vec3(0.25, 0.0, 0.0), 1.0);");
        ASSERT_NE(invert, nullptr);
        ASSERT_NE(add, nullptr);
    }
    void TearDown() override {
        if (invert) invert->Release();
        if (add) add->Release();
        SceneRender::TearDown();
    }
};

TEST_F(PostEffects, OneEffectDrawsStraightIntoTheTarget) {
    ColouredBox(0, 1, 0, Vec3(0, 0.8f, 0), 0.2f);
    camera->AddPostEffect(invert);
    Frame f = Render();
    EXPECT_TRUE(f.Is(5, 5, 255, 255, 0));
    // The scene keeps its orientation through the effect: green turned magenta, above.
    EXPECT_TRUE(f.Is(80, 43, 255, 0, 255));
    EXPECT_NE(camera->posteffectbuffer, nullptr);
    EXPECT_EQ(camera->pingpongbuffer, nullptr);
    EXPECT_EQ(camera->blurbuffers[0], nullptr);
}

TEST_F(PostEffects, PassesAlternateBetweenTheTwoBuffers) {
    camera->SetClearColor(0, 0, 0, 1);
    for (int n : {2, 3}) {
        camera->ClearPostEffects();
        for (int i = 0; i < n; ++i) camera->AddPostEffect(add);
        Frame f = Render();
        EXPECT_NEAR(f.At(80, 60).r, 64 * n, 3) << n;
        EXPECT_NE(camera->pingpongbuffer, nullptr);
    }
    camera->ClearPostEffects();
    Frame f = Render();
    EXPECT_TRUE(f.Is(80, 60, 0, 0, 0));
    EXPECT_EQ(camera->posteffectbuffer, nullptr);
    EXPECT_EQ(camera->pingpongbuffer, nullptr);
}

// Passes that need a buffer whose making failed are skipped; the others still run: of three
// passes without the ping-pong buffer only the last (scene to target) is left; without blur
// buffer 1 the blur stage is skipped and the chain runs.
TEST_F(PostEffects, MissingBuffersSkipTheirPasses) {
    Shader* blurring =
        Effect("blurring", "uniform sampler2D texture2;\n",
               "gl_FragColor = vec4(c.rgb + vec3(0.25, 0.0, 0.0) * step(-1.0, texture2D(texture2, uv).a), 1.0);");
    ASSERT_NE(blurring, nullptr);
    for (bool blur : {false, true}) {
        camera->ClearPostEffects();
        if (blur)
            camera->AddPostEffect(blurring);
        else
            for (int i = 0; i < 3; ++i) camera->AddPostEffect(add);
        context->Enable();
        camera->RenderPostEffectsBegin(W, H);
        Buffer*& missing = blur ? camera->blurbuffers[1] : camera->pingpongbuffer;
        ASSERT_NE(missing, nullptr) << blur;
        missing->Release();
        missing = nullptr;
        camera->posteffectbuffer->Enable();
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        camera->RenderPostEffects(context);
        EXPECT_TRUE(ReadContext().Is(80, 60, 64, 0, 255)) << blur << ": " << ReadContext().At(80, 60).r;
    }
    blurring->Release();
}

TEST_F(PostEffects, ABlurringEffectMakesHalfAndQuarterBuffers) {
    Shader* blurred =
        Effect("blurred", "uniform sampler2D texture2;\n", "gl_FragColor = mix(c, texture2D(texture2, uv), 0.5);");
    ASSERT_NE(blurred, nullptr);
    camera->AddPostEffect(blurred);
    EXPECT_TRUE(camera->blurenabled);
    Buffer* target = Buffer::Create(800, 600, 1, 1, 0);
    ASSERT_NE(target, nullptr);
    for (int size : {800, 801}) {
        if (size == 801) {
            target->Release();
            target = Buffer::Create(801, 601, 1, 1, 0);
        }
        target->Enable();
        world->Render();
        ASSERT_NE(camera->blurbuffers[1], nullptr);
        EXPECT_EQ(camera->blurbuffers[0]->GetWidth(), 400);
        EXPECT_EQ(camera->blurbuffers[0]->GetHeight(), 300);
        EXPECT_EQ(camera->blurbuffers[1]->GetWidth(), 200);
        EXPECT_EQ(camera->blurbuffers[1]->GetHeight(), 150);
        EXPECT_EQ(camera->posteffectbuffer->GetWidth(), size);
    }
    ASSERT_NE(camera->blurxshader, nullptr);
    ASSERT_NE(camera->bluryshader, nullptr);
    // The camera holds one reference to each blur shader and gives it up when it dies.
    Shader* blurx = camera->blurxshader;
    blurx->AddRef();
    const int held = blurx->GetRefCount();
    // A blue clear blurred is still blue.
    Frame f = ReadBuffer(target);
    EXPECT_TRUE(f.Is(400, 300, 0, 0, 255));
    camera->Release();
    camera = nullptr;
    EXPECT_EQ(blurx->GetRefCount(), held - 1);
    blurx->Release();
    target->Release();
    blurred->Release();
}

TEST_F(PostEffects, MultisampledScenesAreResolvedFirst) {
    ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    camera->AddPostEffect(add);
    camera->SetMultisampleMode(4);
    Frame f = Render();
    EXPECT_TRUE(f.Is(80, 60, 255, 0, 0));
    EXPECT_TRUE(f.Is(5, 5, 64, 0, 255));
    ASSERT_NE(camera->posteffectbuffer, nullptr);
    EXPECT_EQ(camera->posteffectbuffer->GetColorTexture(0)->samples, 4);
    EXPECT_NE(camera->resolvebuffer, nullptr);
    // Counts that are no power of two take the next one below.
    camera->SetMultisampleMode(3);
    Render();
    EXPECT_EQ(camera->GetMultisampleMode(), 3);
    EXPECT_EQ(camera->posteffectbuffer->GetColorTexture(0)->samples, 2);
    camera->SetMultisampleMode(0);
    Render();
    EXPECT_EQ(camera->posteffectbuffer->GetColorTexture(0)->samples, 0);
    EXPECT_EQ(camera->resolvebuffer, nullptr);
}

}  // namespace

namespace {

class ScriptedScene : public CorvantisTest::GraphicsTest {};

// A game's script reaches the render path through World:Render: post effects, a shadow
// caster and lights, without error lines.
TEST_F(ScriptedScene, PostEffectsShadowsAndLightsFromAScript) {
    Effect("Shaders/tint", "", "gl_FragColor = vec4(c.rgb * vec3(1.0, 0.5, 0.5), 1.0);")->Release();
    ASSERT_TRUE(Run(R"(
        window = Window:Create("", 0, 0, 64, 48, Window.Titlebar)
        context = Context:Create(window)
        world = World:Create()
        camera = Camera:Create()
        camera:SetPosition(0, 0, -3)
        camera:SetClearColor(0, 0, 1, 1)
        tint = Shader:Load("Shaders/tint.shader")
        camera:AddPostEffect(tint)
        box = Model:Box()
        box:SetShadowMode(2)
        light = PointLight:Create()
        light:SetPosition(0, 0, -1.5)
        sun = DirectionalLight:Create()
        for n = 1, 3 do world:Render() end
        shadowmode = box:GetShadowMode()
    )"));
    EXPECT_EQ(Eval("shadowmode"), "2");
    for (const std::string& line : lines) EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    std::vector<unsigned char> pixels(64 * 48 * 4);
    Context::GetCurrent()->GetPixels(pixels.data(), 2);
    EXPECT_NEAR(pixels[2], 128, 2);  // the blue clear halved by the tint, top left
    EXPECT_NEAR(pixels[0], 0, 2);
    ASSERT_TRUE(Run("world:Release() window:Release()"));
}

}  // namespace

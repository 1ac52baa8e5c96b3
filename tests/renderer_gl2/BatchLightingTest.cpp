// Batched model drawing: sorted surfaces, the draw flag, polygon counts, draw mode 0, and the
// lights each instance receives, read from the pixels and from the program's light arrays.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "scene/Light.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"
#include "tests/support/GLCallRecorder.h"

using namespace Corvantis;
using CorvantisTest::Frame;

namespace {

class Batches : public CorvantisTest::SceneRender {
protected:
    // A model of n copies of the unit box's surface, each with its own material.
    Model* MultiSurfaceBox(int n, bool sorted) {
        Model* source = Model::Box();
        Model* model = Model::Create();
        for (int i = 0; i < n; ++i) {
            Surface* s = model->AddSurface();
            source->GetSurface(0)->CopyTo(s);
            Material* m = Material::Create();
            m->SetSortMode(sorted);
            if (sorted) m->SetBlendMode(1);
            s->SetMaterial(m);
            m->Release();
        }
        source->Release();
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB);
        return model;
    }
};

TEST_F(Batches, SortedSurfacesQueueOneRecordAndDrawTogether) {
    Model* model = MultiSurfaceBox(2, true);
    context->Enable();
    model->Draw(camera, false, false);
    ASSERT_EQ(camera->queuedentities.size(), 1u);
    EXPECT_EQ(camera->queuedentities[0].surface, model->GetSurface(0));
    EXPECT_TRUE(camera->batches.empty());
    camera->queuedentities.clear();
    camera->polygonsdrawn = 0;
    model->Draw(camera, false, true);
    EXPECT_EQ(camera->polygonsdrawn, 24);
    EXPECT_EQ(model->GetSurface(0)->batch->count, 0);
}

TEST_F(Batches, TheDrawFlagLowersAlphaByTenPerSurface) {
    Model* model = MultiSurfaceBox(3, false);
    model->SetDrawFlag(true);
    model->Draw(camera, false, false);
    for (int i = 0; i < 3; ++i) {
        Batch* batch = model->GetSurface(i)->batch;
        ASSERT_EQ(batch->count, 1);
        EXPECT_FLOAT_EQ(batch->matrices[0].t.w, 1.0f - 10.0f * (i + 1));
        batch->Clear();
    }
    camera->batches.clear();
}

TEST_F(Batches, PolygonsCountTrianglesTimesInstances) {
    Model* box = ColouredBox(1, 0, 0, Vec3(-1, 0, 0));
    Entity* copy = box->Instance();
    copy->SetPosition(1, 0, 0);
    Render();
    EXPECT_EQ(camera->batchesdrawn, 1);
    EXPECT_EQ(camera->instancesdrawn, 2);
    EXPECT_EQ(camera->polygonsdrawn, 24);
}

TEST_F(Batches, DrawModeZeroDrawsNothingAndLeavesNoState) {
    Model* box = ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    Material* m = Material::Create();
    m->drawmode = 0;
    m->SetBlendMode(3);
    m->SetDepthMaskMode(false);
    box->GetSurface(0)->SetMaterial(m);
    m->Release();
    EXPECT_TRUE(Render().Is(80, 60, 0, 0, 255));
    context->Enable();
    GLState::Enable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_TRUE);
    Batch* batch = box->GetSurface(0)->batch;
    batch->AddInstance(nullptr, box->mat, Vec4(1, 0, 0, 1), box);
    batch->Draw(camera, 0);
    batch->Clear();
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(mask, GL_TRUE);
}

// The GL state the calls of a recording set, as keys and values, to find a call that sets a
// state to what it already is. Texture bindings are keyed by unit and target, a texture's
// parameters by the texture bound to the active unit.
class HeldState {
public:
    // Whether the call sets a state to the value held; the value is held after it.
    bool Repeats(const CorvantisTest::GLCall& c) {
        std::pair<std::string, long long> key;
        long long value = 0;
        if (c.name == "glEnable" || c.name == "glDisable") {
            key = {"switch", c.a};
            value = c.name == "glEnable";
        } else if (c.name == "glEnableVertexAttribArray" || c.name == "glDisableVertexAttribArray") {
            key = {"array", c.a};
            value = c.name == "glEnableVertexAttribArray";
        } else if (c.name == "glBindBuffer" || c.name == "glPolygonMode") {
            key = {c.name, c.a};
            value = c.b;
        } else if (c.name == "glDepthMask" || c.name == "glUseProgram" || c.name == "glActiveTexture" ||
                   c.name == "glFrontFace") {
            key = {c.name, 0};
            value = c.a;
        } else if (c.name == "glBlendFunc") {
            key = {c.name, 0};
            value = c.a << 32 | c.b;
        } else if (c.name == "glBindTexture") {
            key = {"texture unit " + std::to_string(Held("glActiveTexture", 0)), c.a};
            value = c.b;
        } else if (c.name == "glTexParameteri") {
            // The recorder keeps no third argument, the value: in these scenes a texture's
            // parameters never change, so sending one again is a repeat.
            const long long unit = Held("glActiveTexture", 0);
            key = {"parameters of texture " + std::to_string(Held("texture unit " + std::to_string(unit), c.a)), c.b};
        } else {
            return false;
        }
        auto held = state.find(key);
        const bool repeats = held != state.end() && held->second == value;
        state[key] = value;
        return repeats;
    }

private:
    std::map<std::pair<std::string, long long>, long long> state;

    long long Held(const std::string& name, long long a) const {
        auto held = state.find({name, a});
        return held == state.end() ? -1 : held->second;
    }
};

TEST_F(Batches, TwoCopiesOfOneMaterialSendOnlyWhatDiffers) {
    // Two boxes of one material, drawn by the default program over two frames: copies with
    // surfaces of their own, or two instances of one surface; the material plain, or textured
    // and blended. No call of the second frame sets again what the first one left.
    struct Case {
        bool instances;
        bool textured;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.instances ? "instances" : "copies") + (c.textured ? ", textured" : ""));
        Material* material = Material::Create();
        if (c.textured) {
            Texture* white = Texture::Create(4, 4);
            ASSERT_NE(white, nullptr);
            std::vector<unsigned char> pixels(4 * 4 * 4, 255);
            white->SetPixels(pixels.data());
            material->SetTexture(white);
            material->SetBlendMode(1);
            white->Release();
        }
        Model* boxes[2] = {ColouredBox(1, 0, 0, Vec3(-1, 0, 0), 0.8f), nullptr};
        if (c.instances) {
            boxes[1] = static_cast<Model*>(boxes[0]->Instance());
            boxes[1]->SetPosition(1, 0, 0);
        } else {
            boxes[1] = ColouredBox(1, 0, 0, Vec3(1, 0, 0), 0.8f);
        }
        for (Model* box : boxes) box->GetSurface(0)->SetMaterial(material);
        material->Release();
        ASSERT_EQ(boxes[0]->GetSurface(0) == boxes[1]->GetSurface(0), c.instances);
        Render();  // uploads the buffers and links the program

        CorvantisTest::GLCallRecorder recorder;
        recorder.Start();
        Render();
        const Frame frame = Render();
        recorder.Stop();
        EXPECT_TRUE(Reddish(frame.At(W / 2 - 30, H / 2)) && Reddish(frame.At(W / 2 + 30, H / 2)));
        EXPECT_TRUE(Blue(frame.At(W / 2, H / 2))) << "the boxes stand apart";

        // No call sets a state to what it already is.
        const std::vector<CorvantisTest::GLCall>& calls = recorder.Recorded();
        HeldState state;
        std::vector<size_t> draws;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].name == "glDrawElements") draws.push_back(i);
            EXPECT_FALSE(state.Repeats(calls[i])) << "call " << i << " repeats a state:\n" << recorder.Listing();
        }
        ASSERT_EQ(draws.size(), 4u) << recorder.Listing();
        // From a frame's clear to its last draw, without a grid and with materials that test
        // depth, the depth test stays on.
        bool scene = false;
        int drawn = 0;
        for (const CorvantisTest::GLCall& call : calls) {
            if (call.name == "glClear") scene = true;
            if (call.name == "glDrawElements" && ++drawn % 2 == 0) scene = false;
            EXPECT_FALSE(scene && call.name == "glDisable" && call.a == GL_DEPTH_TEST) << recorder.Listing();
        }

        // Between the two draws of a frame only what differs goes: a copy's buffers and
        // attribute pointers, and the instance matrix.
        int between = 0;
        for (size_t i = draws[2] + 1; i <= draws[3]; ++i, ++between) {
            const std::string& name = calls[i].name;
            EXPECT_TRUE(name == "glBindBuffer" || name == "glVertexAttribPointer" || name == "glUniformMatrix4fv" ||
                        name == "glDrawElements")
                << name << " between two boxes of one material:\n"
                << recorder.Listing();
        }
        EXPECT_LE(between, 16) << recorder.Listing();
        for (Model* box : boxes) box->Release();
    }
}

TEST_F(Batches, OpaqueBatchesDrawGroupedByMaterialOthersInTheirOrder) {
    // Three boxes with materials a, b, a, collected in that order. Opaque, depth-tested ones
    // draw a's two together: the material colour changes once between the three draws. A
    // blended or undepth-tested batch, or one whose material sets the polygon mode, keeps
    // its place: it changes twice.
    struct Case {
        int blendmode;
        bool depthtest;
        int drawmode;
        int changes;
    };
    for (const Case& c : {Case{0, true, -1, 1}, Case{1, true, -1, 2}, Case{0, false, -1, 2}, Case{0, true, 2, 2}}) {
        SCOPED_TRACE("blend mode " + std::to_string(c.blendmode) + ", depth test " + std::to_string(c.depthtest) +
                     ", draw mode " + std::to_string(c.drawmode));
        Material* materials[2] = {Material::Create(), Material::Create()};
        materials[0]->SetColor(1, 0, 0, 1);
        materials[1]->SetColor(0, 1, 0, 1);
        Model* boxes[3];
        for (int i = 0; i < 3; ++i) {
            boxes[i] = ColouredBox(1, 1, 1, Vec3(i - 1.0f, 0, 0), 0.5f);
            boxes[i]->GetSurface(0)->SetMaterial(materials[i == 1 ? 1 : 0]);
        }
        for (Material* m : materials) {
            m->SetBlendMode(c.blendmode);
            m->SetDepthTestMode(c.depthtest);
            m->drawmode = c.drawmode;
            m->Release();
        }
        Render();  // uploads the buffers and links the program

        context->Enable();
        for (Model* box : boxes) box->Draw(camera, false, false);
        ASSERT_EQ(camera->batches.size(), 3u);
        CorvantisTest::GLCallRecorder recorder;
        recorder.Start();
        camera->DrawBatches();
        recorder.Stop();
        auto* shader = dynamic_cast<OpenGL2Shader*>(driver->GetDefaultShader());
        ASSERT_NE(shader, nullptr);
        const GLint diffuse = glGetUniformLocation(shader->program, "materialcolordiffuse");
        int draws = 0, changes = 0;
        for (const CorvantisTest::GLCall& call : recorder.Recorded()) {
            if (call.name == "glDrawElements") ++draws;
            if (draws > 0 && call.name.rfind("glUniform4f", 0) == 0 && call.a == diffuse) ++changes;
        }
        EXPECT_EQ(draws, 3) << recorder.Listing();
        EXPECT_EQ(changes, c.changes) << recorder.Listing();
        for (Model* box : boxes) box->Release();
    }
}

class Lighting : public CorvantisTest::SceneRender {
protected:
    void SetUp() override {
        SceneRender::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        world->SetAmbientLight(0);
    }
    PointLight* Point(const Vec3& at, float range) {
        PointLight* light = PointLight::Create();
        // The range first: a light relinks when it moves, not when its range changes.
        light->SetRange(range);
        light->SetPosition(at);
        return light;
    }
    // The light array of the default program, as the last instance left it.
    std::vector<float> Uniform(const char* name, int components) {
        auto* shader = dynamic_cast<OpenGL2Shader*>(driver->GetDefaultShader());
        std::vector<float> values;
        for (int i = 0; i < 4; ++i) {
            std::string element = std::string(name) + "[" + std::to_string(i) + "]";
            GLint at = glGetUniformLocation(shader->program, element.c_str());
            GLfloat v[4] = {0, 0, 0, 0};
            glGetUniformfv(shader->program, at, v);
            values.insert(values.end(), v, v + components);
        }
        return values;
    }
};

TEST_F(Lighting, APointLitFaceIsBrighterThanAnUnlitOne) {
    ColouredBox(1, 1, 1, Vec3(-1.2f, 0, 0));
    ColouredBox(1, 1, 1, Vec3(1.2f, 0, 0));
    Point(Vec3(-1.2f, 0, -1.5f), 1.5f);
    Frame f = Render();
    EXPECT_GT(f.At(51, 60).r, f.At(109, 60).r + 30);
    EXPECT_LT(f.At(109, 60).r, 8);
}

TEST_F(Lighting, AtMostFourLightsDirectionalFirst) {
    ColouredBox(1, 1, 1, Vec3(0, 0, 0));
    for (int i = 0; i < 2; ++i) DirectionalLight::Create();
    for (int i = 0; i < 3; ++i) Point(Vec3(0.2f * i, 0, -1), 3);
    Render();
    std::vector<float> position = Uniform("lightposition", 4);
    EXPECT_EQ(position[3], 0.0f);
    EXPECT_EQ(position[7], 0.0f);
    EXPECT_EQ(position[11], 1.0f);
    EXPECT_EQ(position[15], 1.0f);
    // With four directional lights no point light is passed.
    for (int i = 0; i < 2; ++i) DirectionalLight::Create();
    Render();
    position = Uniform("lightposition", 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(position[i * 4 + 3], 0.0f) << i;
}

TEST_F(Lighting, AnInstanceOutOfRangeGetsNoLightLeftByAnother) {
    Model* a = ColouredBox(1, 1, 1, Vec3(-1.5f, 0, 0));
    Entity* b = a->Instance();
    b->SetPosition(1.5f, 0, 0);
    Batch* batch = a->GetSurface(0)->batch;
    // Lit on either side, so that one of the two renders draws the lit instance first; the
    // program then keeps the arrays of the unlit one, drawn last.
    int checked = 0;
    for (float side : {-1.5f, 1.5f}) {
        PointLight* light = Point(Vec3(side, 0, -1), 1);
        Frame f = Render();
        Entity* unlit = side < 0 ? b : a;
        EXPECT_GT(f.At(side < 0 ? 44 : 116, 60).r, 30) << side;
        EXPECT_LT(f.At(side < 0 ? 116 : 44, 60).r, 8) << side;
        ASSERT_EQ(unlit->lights.size(), 0u);
        if (batch->entities[1] == unlit) {
            ++checked;
            for (float v : Uniform("lightcolor", 4)) EXPECT_EQ(v, 0.0f) << side;
        }
        light->Release();
    }
    EXPECT_EQ(checked, 1);
}

}  // namespace

/*
 * Lets tests run engine graphics code and then read back what it did. The driver's factories hand
 * out fresh surfaces, vertex arrays and index arrays, and a surface builds its own batch; a call
 * on one of them ends as a count or a list entry on the object that received it. Those records
 * belong to the single object, while `made` and `works` are static and shared by all these drivers
 * in the process, so a test that changes `works` must set it back for the next one.
 */
#pragma once
// A graphics back end for tests that need no display: its vertex and index arrays keep
// their banks only (uploads and binds are counted, nothing reaches a GPU), its surfaces
// record their draws and its batches record which instances they were asked to draw.
// Every other factory answers null. The constructions are counted in `made`, and
// Initialize answers `works`, for tests of a back end that cannot start.
//
//     CorvantisTest::TestGraphicsDriver graphics;   // the current graphics driver now
//     Surface* s = Surface::Create();
#include <string>
#include <vector>

#include "core/GraphicsDriver.h"
#include "graphics/Batch.h"
#include "graphics/IndiceArray.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"

namespace CorvantisTest {

// An upload that only counts: nothing for an empty bank, else the modified mark cleared.
template <class Array>
int CountedUpload(Array& array) {
    // An empty bank leaves both the count and the modified mark as they were. The mark is not
    // consulted, so two calls on a bank whose GetSize is 48 count two uploads and return 48 each
    // time.
    if (array.bank->GetSize() == 0) return 0;
    ++array.uploads;
    array.modified = false;
    return array.bank->GetSize();
}

class TestVertexArray : public Corvantis::VertexArray {
public:
    int uploads = 0;
    int enables = 0;
    int disables = 0;

    // The parameters hide the inherited members of the same names, hence `this->`.
    TestVertexArray(int kind, int datatype, int components) {
        this->kind = kind;
        this->datatype = datatype;
        this->components = components;
    }
    // The new array gets the same three values through its constructor before FillCopy receives
    // it.
    Corvantis::VertexArray* Copy() override { return FillCopy(new TestVertexArray(kind, datatype, components)); }
    int Upload() override { return CountedUpload(*this); }
    void SetModified() override { modified = true; }
    bool Enable() override {
        ++enables;
        return true;
    }
    void Disable() override { ++disables; }
};

class TestIndiceArray : public Corvantis::IndiceArray {
public:
    int uploads = 0;

    Corvantis::IndiceArray* Copy() override { return FillCopy(new TestIndiceArray); }
    int Upload() override { return CountedUpload(*this); }
    void SetModified() override { modified = true; }
    // Binding is not counted here, unlike in the vertex array.
    void Enable() override {}
    void Disable() override {}
};

class TestBatch : public Corvantis::Batch {
public:
    // One recorded call. The camera pointer is stored as given and not owned, so compare it rather
    // than follow it once the camera may be gone.
    struct DrawCall {
        Corvantis::Camera* camera;
        int first;
        int count;
    };
    std::vector<DrawCall> draws;
    // `count` is read at the moment of the call: a batch drawn with 3 instances and later set to 5
    // keeps 3 in its first entry.
    void Draw(Corvantis::Camera* camera, int first) override { draws.push_back({camera, first, count}); }
};

class TestSurface : public Corvantis::Surface {
public:
    int draws = 0;

    // Surface and batch point at each other from the start, so a test can reach `batch` on a new
    // surface without setting it up.
    explicit TestSurface(Corvantis::GraphicsDriver* driver) : Surface(driver) {
        batch = new TestBatch;
        batch->surface = this;
    }
    // The constructor has already given the copy a batch of its own, pointing back at the copy,
    // when CopyTo runs.
    Corvantis::Surface* Copy() override {
        auto* copy = new TestSurface(driver);
        CopyTo(copy);
        return copy;
    }
    // Counts on the surface alone; the call is not passed on, so the batch's `draws` list grows
    // through the batch's own Draw.
    void Draw() override { ++draws; }
};

class TestGraphicsDriver : public Corvantis::GraphicsDriver {
public:
    // Goes up with each construction, on the stack or through Make, and does not go down when a
    // driver is destroyed. Compare it with a value taken earlier in the test.
    static inline int made = 0;
    // Read when Initialize is called, so it may still be changed after the driver is constructed.
    static inline bool works = true;
    // A factory for DriverFactory<GraphicsDriver>::Set.
    static Corvantis::GraphicsDriver* Make() { return new TestGraphicsDriver; }

    TestGraphicsDriver() { ++made; }
    Corvantis::Uniform* CreateUniform() override { return nullptr; }
    Corvantis::PointLight* CreatePointLight() override { return nullptr; }
    bool Initialize() override { return works; }
    void ReleaseShaderCache() override {}
    bool IsAvailable() override { return true; }
    int GetMaxColorAttachments() override { return 8; }
    int GetMaxTextureUnits() override { return 32; }
    int GetMaxMultisample() override { return 0; }
    int GetCapability() override { return 0; }
    void SetScissor(int, int, int, int) override {}
    Corvantis::Material* GetDefaultMaterial() override { return nullptr; }
    Corvantis::Shader* GetDefaultShader() override { return nullptr; }
    bool HasBackgroundContext() override { return false; }
    int GetVendor() override { return 0; }
    std::string GetRendererName() override { return "test"; }
    Corvantis::Texture* CreateTexture(int, int, int, int, int) override { return nullptr; }
    Corvantis::Texture* CreateTexture() override { return nullptr; }
    Corvantis::Context* CreateContext(Corvantis::Window*, int) override { return nullptr; }
    Corvantis::Surface* CreateSurface() override { return new TestSurface(this); }
    Corvantis::Shader* CreateShader() override { return nullptr; }
    void MakeCurrent(Corvantis::Context*) override {}
    Corvantis::Camera* CreateCamera(Corvantis::Entity*) override { return nullptr; }
    Corvantis::Material* CreateMaterial() override { return nullptr; }
    Corvantis::Buffer* CreateBuffer(int, int, int, int, int) override { return nullptr; }
    Corvantis::VertexArray* CreateVertexArray(int kind, int datatype, int components) override {
        return new TestVertexArray(kind, datatype, components);
    }
    Corvantis::IndiceArray* CreateIndiceArray(int, int) override { return new TestIndiceArray; }
    void SetBlendMode(int) override {}
    Corvantis::Model* CreateModel() override { return nullptr; }
    Corvantis::OcclusionQuery* CreateOcclusionQuery() override { return nullptr; }
    void Reserved1(int, int, int, int) override {}
    void DrawRect(float, float, float, float, int) override {}
    void BeginText(float, float, int) override {}
    void EndText() override {}
    void DrawCharacter(float, float, float, float, const Corvantis::Vec4&) override {}
    void DrawLine(float, float, float, float, bool) override {}
    void Plot(float, float) override {}
    void DrawImage(Corvantis::Texture*, float, float, float, float) override {}
    void DrawFullscreenImage(Corvantis::Texture*) override {}
    void SetShader(Corvantis::Shader*) override {}
};

}  // namespace CorvantisTest

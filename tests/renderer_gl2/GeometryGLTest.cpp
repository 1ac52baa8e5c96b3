// Vertex and index arrays in GL buffers, and surfaces drawn into a render buffer and read
// back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "graphics/Buffer.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Batch.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "renderer_gl2/OpenGL2Surface.h"
#include "renderer_gl2/OpenGL2VertexArray.h"
#include "tests/renderer_gl2/GLTestSupport.h"

using namespace Corvantis;
using CorvantisTest::GLTest;
using CorvantisTest::PixelAt;

namespace {

// Checks the OpenGL side of geometry twice over: by reading GL buffers and bindings back after an
// upload, and by drawing small surfaces into a 64 x 64 render buffer and comparing single pixels.
// The fixture holds the surfaces, render buffer and shader of one test and releases them at its
// end. A drawing test runs StartFrame, fills a surface, passes it to DrawSurface and judges the
// result of Pixels; StartFrame has to come before each new picture, or the last one would still be
// in the buffer. The tests of single arrays skip all that and just bind the background context.
const std::vector<int> Black{0, 0, 0, 255}, White{255, 255, 255, 255}, Red{255, 0, 0, 255};

// Positions in clip space, the vertex colour as the fragment colour.
const char* const PassThrough =
    "@OpenGL2.Vertex\n"
    "#version 120\n"
    "attribute vec3 vertex_position;\n"
    "attribute vec4 vertex_color;\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "    color = vertex_color;\n"
    "    gl_Position = vec4(vertex_position, 1.0);\n"
    "}\n"
    "@OpenGL2.Fragment\n"
    "#version 120\n"
    "varying vec4 color;\n"
    "void main() { gl_FragColor = color; }\n";

// Leaves the buffer bound to the target. The size must not exceed what was uploaded: GL then
// reports an error and copies nothing, so the zeros the vector starts with would come back.
std::vector<unsigned char> BufferBytes(GLenum target, unsigned int buffer, int size) {
    std::vector<unsigned char> bytes(size);
    GLState::BindBuffer(target, buffer);
    glGetBufferSubData(target, 0, size, bytes.data());
    return bytes;
}

// NewSurface records what it creates in surfaces, so a test must not release a surface itself. The
// render buffer and shader stay null until the first StartFrame.
class Geometry : public GLTest {
protected:
    std::vector<Surface*> surfaces;
    Buffer* buffer = nullptr;
    Shader* shader = nullptr;

    // The objects go before the base class tears down, while what it set up is still there for
    // them. Tests that never call StartFrame leave shader and buffer null, hence the checks.
    void TearDown() override {
        for (Surface* s : surfaces) s->Release();
        if (shader) shader->Release();
        if (buffer) buffer->Release();
        GLTest::TearDown();
    }

    Surface* NewSurface() {
        Surface* s = Surface::Create();
        surfaces.push_back(s);
        return s;
    }

    // A 64 x 64 render buffer cleared black, with the pass-through program in use.
    void StartFrame() {
        // A second StartFrame in the same test reuses the buffer and shader and just clears and
        // resets state. An ASSERT in here leaves this helper alone, not the test, which is why the
        // first call in a test is wrapped in ASSERT_NO_FATAL_FAILURE.
        if (!buffer) {
            buffer = Buffer::Create(64, 64, 1, 1);
            ASSERT_NE(buffer, nullptr);
            CorvantisTest::WriteFile(dir / "pass.shader", PassThrough);
            shader = Shader::Load("pass.shader");
            ASSERT_NE(shader, nullptr);
        }
        buffer->Enable();
        // Alpha is 1 because Black is compared with all four channels, alpha 255 included.
        gd->SetColor(0, 0, 0, 1);
        buffer->Clear();
        // With these off, neither winding, depth nor the colour already there can change what a
        // fragment writes.
        GLState::Disable(GL_CULL_FACE);
        GLState::Disable(GL_DEPTH_TEST);
        GLState::Disable(GL_BLEND);
        // Surfaces without a material are drawn with whatever program is current, so it is set
        // here for them.
        GLState::UseProgram(static_cast<OpenGL2Shader*>(shader)->program);
    }

    std::vector<unsigned char> Pixels() {
        std::vector<unsigned char> pixels(64 * 64 * 4);
        buffer->GetPixels(pixels.data(), 2);
        return pixels;
    }

    static void DrawSurface(Surface* s) {
        s->Enable(0);
        s->Draw();
        s->Disable();
    }

    // The triangle (-0.5, -0.5), (0.5, -0.5), (0, 0.5) with its centroid at pixel (32, 26).
    Surface* Triangle(const Vec4& color = Vec4(1, 1, 1, 1)) {
        // The centroid is at y = (-0.5 - 0.5 + 0.5) / 3 = -0.167, and (-0.167 + 1) * 32 = 26.7
        // falls in row 26; x = 0 falls in column 32.
        Surface* s = NewSurface();
        s->AddVertex(Vec3(-0.5f, -0.5f, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), color);
        s->AddVertex(Vec3(0.5f, -0.5f, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), color);
        s->AddVertex(Vec3(0, 0.5f, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), color);
        s->AddTriangle(0, 1, 2);
        return s;
    }

    static void ExpectTriangle(const std::vector<unsigned char>& image, const std::vector<int>& color) {
        EXPECT_EQ(PixelAt(image, 64, 32, 26), color);
        // Besides the corners, (32, 60) lies straight above the tip, which is at row (0.5 + 1) *
        // 32 = 48, so a triangle stretched upwards is caught.
        for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}, {32, 60}})
            EXPECT_EQ(PixelAt(image, 64, x, y), Black) << x << "," << y;
    }
};

TEST_F(Geometry, DriverMakesGLArraysAndSurfaces) {
    Surface* s = NewSurface();
    ASSERT_NE(dynamic_cast<OpenGL2Surface*>(s), nullptr);
    EXPECT_NE(dynamic_cast<OpenGL2Batch*>(s->batch), nullptr);
    s->AddVertex(0, 0, 0);
    s->AddIndice(0);
    EXPECT_NE(dynamic_cast<OpenGL2VertexArray*>(s->arrays[Surface::Positions]), nullptr);
    EXPECT_NE(dynamic_cast<OpenGL2IndiceArray*>(s->indices), nullptr);
    // Only unsigned bytes and floats can be uploaded.
    EXPECT_THAT([] { OpenGL2VertexArray bad(0, 5, 3); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("Error: ")));
}

TEST_F(Geometry, UploadsFollowSizeChangesAndModifiedMarks) {
    // GL calls need a current context, and this test has no StartFrame to provide one.
    gd->BindBackgroundContext();
    OpenGL2VertexArray array(VertexArray::Position, VertexArray::Float, 3);
    EXPECT_EQ(array.Upload(), 0);  // empty: nothing
    EXPECT_EQ(array.buffer, 0u);
    // Sizes and offsets are in bytes: 12 is one vertex of three floats, so offset 12 below is the
    // x of the second vertex.
    array.bank->Resize(12);
    array.bank->PokeFloat(0, 1.0f);
    array.Enable();
    ASSERT_NE(array.buffer, 0u);
    EXPECT_FALSE(array.modified);
    EXPECT_EQ(array.uploadedsize, 12);

    // A grown bank goes up at the next Enable though nobody marked it.
    array.bank->Resize(24);
    array.bank->PokeFloat(12, 2.0f);
    array.Enable();
    EXPECT_EQ(array.uploadedsize, 24);
    std::vector<unsigned char> bytes = BufferBytes(GL_ARRAY_BUFFER, array.buffer, 24);
    float second;
    std::memcpy(&second, bytes.data() + 12, 4);
    EXPECT_EQ(second, 2.0f);

    // A same-size edit waits for SetModified.
    array.bank->PokeFloat(12, 3.0f);
    // The size is still 24 and the array is unmarked, so Enable uploads nothing: the bank holds
    // 3.0 while GL keeps 2.0.
    array.Enable();
    bytes = BufferBytes(GL_ARRAY_BUFFER, array.buffer, 24);
    std::memcpy(&second, bytes.data() + 12, 4);
    EXPECT_EQ(second, 2.0f);
    array.SetModified();
    array.Enable();
    bytes = BufferBytes(GL_ARRAY_BUFFER, array.buffer, 24);
    std::memcpy(&second, bytes.data() + 12, 4);
    EXPECT_EQ(second, 3.0f);
    // Enable points the attribute at the array; the surface switches arrays on and off.
    GLint pointed = 0;
    // GL records the buffer of an attribute when its pointer is set, so this shows that Enable did
    // more than bind the buffer.
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &pointed);
    EXPECT_EQ(static_cast<unsigned int>(pointed), array.buffer);

    // A copy shares no buffer.
    std::unique_ptr<VertexArray> copy(array.Copy());
    auto* glcopy = static_cast<OpenGL2VertexArray*>(copy.get());
    // The copy takes the bank's contents but starts with no buffer and marked modified, so its
    // first Enable has to upload.
    EXPECT_EQ(glcopy->buffer, 0u);
    EXPECT_TRUE(glcopy->modified);
    EXPECT_EQ(glcopy->bank->PeekFloat(12), 3.0f);

    // Index arrays the same way, on the element buffer.
    OpenGL2IndiceArray indices;
    indices.bank->Resize(6);
    indices.Enable();
    ASSERT_NE(indices.buffer, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<unsigned int>(bound), indices.buffer);
}

TEST_F(Geometry, BoneDataIsNeverBound) {
    gd->BindBackgroundContext();
    // The kind doubles as the attribute index queried below. The bank is filled first, since an
    // empty array would get no buffer anyway.
    for (int kind : {VertexArray::BoneWeights, VertexArray::BoneIndices}) {
        OpenGL2VertexArray array(kind, VertexArray::UnsignedByte, 4);
        array.bank->Resize(4);
        array.bank->Clear();
        array.Enable();
        EXPECT_EQ(array.buffer, 0u) << kind;
        GLint enabled = 0;
        glGetVertexAttribiv(kind, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        EXPECT_EQ(enabled, 0) << kind;
    }
}

TEST_F(Geometry, TrianglesColourTheirInsideOnly) {
    ASSERT_NO_FATAL_FAILURE(StartFrame());
    DrawSurface(Triangle());
    ExpectTriangle(Pixels(), White);

    // The same triangle through 4-byte indices.
    StartFrame();
    Surface* wide = NewSurface();
    // The filler lies outside the clip volume and no index refers to it. It pushes the real
    // corners to 65534, 65535 and 65536, the last of which does not fit in 16 bits and would wrap
    // to 0.
    for (int v = 0; v < 65534; ++v) wide->AddVertex(5, 5, 5);
    wide->AddVertex(-0.5f, -0.5f, 0);
    wide->AddVertex(0.5f, -0.5f, 0);
    wide->AddVertex(0, 0.5f, 0);
    wide->AddTriangle(65534, 65535, 65536);
    ASSERT_EQ(wide->bytesperindice, 4);
    DrawSurface(wide);
    ExpectTriangle(Pixels(), White);

    // Without indices the vertices are drawn in order.
    StartFrame();
    Surface* loose = NewSurface();
    loose->AddVertex(-0.5f, -0.5f, 0);
    loose->AddVertex(0.5f, -0.5f, 0);
    loose->AddVertex(0, 0.5f, 0);
    DrawSurface(loose);
    ExpectTriangle(Pixels(), White);
}

TEST_F(Geometry, MaterialShaderDrawsTheSurface) {
    ASSERT_NO_FATAL_FAILURE(StartFrame());
    // Takes away the program StartFrame set, so the triangle can appear only if drawing the
    // surface brings in the material's shader.
    GLState::UseProgram(0);
    Material* material = Material::Create();
    ASSERT_NE(material, nullptr);
    material->SetShader(shader);
    material->SetBackFaceCullMode(false);
    Surface* s = Triangle(Vec4(1, 0, 0, 1));
    s->SetMaterial(material);
    // Gives up the test's reference before the draw, which therefore relies on the one the surface
    // holds.
    material->Release();
    DrawSurface(s);
    ExpectTriangle(Pixels(), Red);
}

TEST_F(Geometry, LinesAndPointsLightOnlyThemselves) {
    // Pixel centres: row 32 and column 32 sit at 0.015625 in clip space.
    const float c = 0.015625f;
    ASSERT_NO_FATAL_FAILURE(StartFrame());
    Surface* lines = NewSurface();
    lines->drawmode = Surface::Lines;
    // The line runs from column 16 to 48, so columns 20 and 32 are on it; rows 26 and 38 are six
    // pixels off on either side.
    lines->AddVertex(-0.5f, c, 0);
    lines->AddVertex(0.5f, c, 0);
    lines->AddIndice(0);
    lines->AddIndice(1);
    DrawSurface(lines);
    std::vector<unsigned char> image = Pixels();
    EXPECT_EQ(PixelAt(image, 64, 32, 32), White);
    EXPECT_EQ(PixelAt(image, 64, 20, 32), White);
    EXPECT_EQ(PixelAt(image, 64, 32, 26), Black);
    EXPECT_EQ(PixelAt(image, 64, 32, 38), Black);

    StartFrame();
    Surface* points = NewSurface();
    points->drawmode = Surface::Points;
    points->AddVertex(c, c, 0);
    DrawSurface(points);
    image = Pixels();
    EXPECT_EQ(PixelAt(image, 64, 32, 32), White);
    // The black pixels are two away from the point, which leaves room for a point slightly larger
    // than one pixel.
    EXPECT_EQ(PixelAt(image, 64, 34, 32), Black);
    EXPECT_EQ(PixelAt(image, 64, 32, 30), Black);

    points->drawmode = Surface::Quads;
    EXPECT_THAT([&] { points->Draw(); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("Invalid draw mode.")));
    // Passes if Draw returns without throwing; no pixels are read after it.
    NewSurface()->Draw();  // no positions: nothing drawn
}

TEST_F(Geometry, SurfaceWithoutColoursIsWhiteAfterAColouredOne) {
    ASSERT_NO_FATAL_FAILURE(StartFrame());
    Surface* red = Triangle(Vec4(1, 0, 0, 1));
    // Makes sure the first surface really has a colour array; without one, the second draw could
    // not show whether red is left over from the first.
    ASSERT_NE(red->arrays[Surface::Colors], nullptr);
    DrawSurface(red);
    ExpectTriangle(Pixels(), Red);

    StartFrame();
    DrawSurface(Triangle());
    ExpectTriangle(Pixels(), White);
}

}  // namespace

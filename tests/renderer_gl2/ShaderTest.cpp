// Shader programs from shader files, their attribute locations and samplers, and the
// uniform setters' checks.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/Context.h"
#include "graphics/Shader.h"
#include "graphics/Uniform.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "renderer_gl2/OpenGL2Uniform.h"
#include "tests/renderer_gl2/GLTestSupport.h"
#include "window/Window.h"

using namespace Corvantis;
using CorvantisTest::GLTest;

namespace {

// Each attribute and uniform feeds an output, because a linker may drop an unused one, and its
// location would then read as -1. Indexing offset by a value known only at draw time also keeps
// all four elements active, which the size checks rely on.
const char* const VertexStage =
    "#version 120\n"
    "attribute vec3 vertex_position;\n"
    "attribute vec4 vertex_color;\n"
    "attribute vec3 vertex_tangent;\n"
    "attribute vec4 attribute4;\n"
    "uniform mat4 projectionmatrix;\n"
    "uniform vec2 offset[4];\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "    color = vertex_color + vec4(vertex_tangent, 1.0) * 0.25 + attribute4 * 0.5;\n"
    "    gl_Position = projectionmatrix * vec4(vertex_position.xy + offset[int(vertex_position.z)], 0.0, 1.0);\n"
    "}\n";

// Declares uniforms of several types for the setters to accept or refuse. texture5 is a float on
// purpose: its name has the pattern of a sampler's, but its type does not. Both elements of
// lightcolor are read, so its active size stays 2.
const char* const FragmentStage =
    "#version 120\n"
    "uniform sampler2D texture3;\n"
    "uniform float texture5;\n"
    "uniform float strength;\n"
    "uniform vec3 tint;\n"
    "uniform vec4 lightcolor[2];\n"
    "uniform int count;\n"
    "uniform mat3 rot;\n"
    "uniform bool flag;\n"
    "varying vec4 color;\n"
    "void main() {\n"
    "    vec4 c = texture2D(texture3, vec2(0.5)) * texture5 * strength;\n"
    "    gl_FragColor = color + c + vec4(tint * rot, float(count)) + lightcolor[0] + lightcolor[1] + vec4(flag);\n"
    "}\n";

// Wraps two stages in what the section parser has to cope with: text before the first header, an
// empty line after one, blanks around another, and a section for a different renderer whose body
// would not compile. Both arguments must end in a newline, or the header after them would land on
// their last line.
std::string ShaderFile(const std::string& vertex, const std::string& fragment) {
    return "free comment line\n@OpenGL2.Vertex\n\n" + vertex + "  @OpenGL2.Fragment  \n" + fragment +
           "@OpenGLES2.Fragment\nnot glsl at all\n";
}

class ShaderFileTest : public GLTest {
protected:
    // Writes the text into the scratch directory and loads it by its relative name. The result is
    // null both when loading fails and when the shader is of another class, so callers check it
    // first. The caller owns the reference and releases it.
    OpenGL2Shader* Load(const std::string& file, const std::string& text) {
        CorvantisTest::WriteFile(dir / file, text);
        return dynamic_cast<OpenGL2Shader*>(Shader::Load(file));
    }
};

}  // namespace

TEST_F(ShaderFileTest, SectionsCompileLinkAndBindTheirLocations) {
    OpenGL2Shader* s = Load("test.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(HasLine("Loading shader \"" + FileSystem::RealPath("test.shader") + "\"..."));
    // Everything below needs a linked program, so a failure stops here and prints the compiler's
    // log.
    ASSERT_NE(s->program, 0u) << s->GetLog();
    // Empty lines at a section's start are dropped; the text stays as written.
    EXPECT_EQ(s->GetSource(0), std::string(VertexStage).substr(0, std::string(VertexStage).size() - 1));
    // The locations are fixed numbers, not the order of declaration: vertex_color is declared
    // second but sits at 5, and attribute4 takes the 4 from its own name.
    EXPECT_EQ(glGetAttribLocation(s->program, "vertex_position"), 0);
    EXPECT_EQ(glGetAttribLocation(s->program, "vertex_color"), 5);
    EXPECT_EQ(glGetAttribLocation(s->program, "vertex_tangent"), 7);
    EXPECT_EQ(glGetAttribLocation(s->program, "attribute4"), 4);
    // Samplers read the unit of their number; a float of such a name is left alone.
    EXPECT_EQ(s->GetInt("texture3"), 0);  // GetInt reads int uniforms only
    // Asks GL itself, since GetInt gives 0 for a sampler whatever unit it holds. Starting from -1
    // shows a query that wrote nothing.
    GLint unit = -1;
    glGetUniformiv(s->program, s->GetUniform("texture3")->location, &unit);
    EXPECT_EQ(unit, 3);
    EXPECT_EQ(s->GetFloat("texture5"), 0.0f);
    // Arrays are found by their plain name and by the reported one.
    EXPECT_NE(s->GetUniform("offset"), nullptr);
    // Compares pointers: both names must lead to one uniform object, so that a value cached under
    // one name is known under the other.
    EXPECT_EQ(s->GetUniform("offset"), s->GetUniform("offset[0]"));
    // A built-in slot is filled only when the program has that uniform. Neither stage declares a
    // current time, so that slot stays null.
    EXPECT_NE(s->builtin[Shader::ProjectionMatrix], nullptr);
    EXPECT_NE(s->builtin[Shader::LightColor], nullptr);
    EXPECT_EQ(s->builtin[Shader::CurrentTime], nullptr);

    // The same path again is the same object.
    Shader* again = Shader::Load("test.shader");
    // The second load hands out another reference to the same object, so two releases are due. The
    // deleting line is looked for after the last one.
    EXPECT_EQ(again, s);
    again->Release();
    s->Release();
    EXPECT_TRUE(HasLine("Deleting shader \"" + FileSystem::RealPath("test.shader") + "\""));
}

TEST_F(ShaderFileTest, UniformSettersCheckTypeAndSize) {
    OpenGL2Shader* s = Load("u.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_TRUE(s && s->program);
    s->Enable();
    EXPECT_EQ(Shader::GetCurrent(), s);

    EXPECT_TRUE(s->SetFloat("strength", 0.5f));
    EXPECT_FLOAT_EQ(s->GetFloat("strength"), 0.5f);
    EXPECT_FALSE(s->SetInt("count", 3));  // always false, but sent
    EXPECT_EQ(s->GetInt("count"), 3);
    EXPECT_TRUE(s->SetVec3("tint", Vec3(1, 2, 3)));
    EXPECT_FLOAT_EQ(s->GetVec3("tint").y, 2.0f);
    Mat3 m;
    // Three different numbers show a mix-up of rows and columns: a transpose between setting and
    // reading would move the 3 out of i.z.
    m.i = Vec3(1, 2, 3);
    EXPECT_TRUE(s->SetMat3("rot", m));
    EXPECT_FLOAT_EQ(s->GetMat3("rot").i.z, 3.0f);
    const float light[8] = {1, 0, 0, 1, 0, 1, 0, 1};
    // The count is in vectors, not floats: 2 vec4 values take all 8 floats here, as do 4 vec2
    // values below.
    EXPECT_TRUE(s->SetVec4("lightcolor", light, 2));
    const float offsets[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_TRUE(s->SetVec2("offset", offsets, 4));

    // The setters run while this table is being filled, so all their lines are printed before the
    // loop looks for them. The expected texts are spelled out in full because the quoting around
    // the name differs between setters.
    struct Case {
        bool sent;
        const char* line;
    } cases[] = {
        {s->SetVec4("tint", Vec4(1, 1, 1, 1)), "Error: Uniform /qtint/q is not a vec4 value."},
        {s->SetFloat("tint", 1.0f), "Error: Uniform /qtint/q is not a float value."},
        {s->SetVec2("offset", offsets, 3), "Error: Uniform /qoffset[0]/q does not have a size of 3."},
        {s->SetMat4("rot", Mat4()), "Error: Uniform /qrot/q is not a mat4 value."},
        {s->SetInt("flag", 1), "Error: Uniform \"flag\" is not an integer value."},
        {s->SetVec3("strength", Vec3(1, 1, 1)), "Error: Uniform /qstrength/q is not a vec3 value."},
    };
    for (const Case& c : cases) {
        // For the SetInt case this proves nothing, as SetInt returns false even when it sends;
        // there the printed line is the real check.
        EXPECT_FALSE(c.sent) << c.line;
        EXPECT_TRUE(HasLine(c.line)) << c.line;
    }
    // The number of lines so far, so that the next two refusals can be shown to print nothing.
    size_t printed = lines.size();
    EXPECT_FALSE(s->SetFloat("strength", offsets, 0));  // count 0: refused without a line
    EXPECT_FALSE(s->SetFloat("missing", 1.0f));
    EXPECT_EQ(lines.size(), printed);
    // Single-value setters look the exact name up only.
    EXPECT_FALSE(s->SetVec2("offset", Vec2(1, 1)));
    s->Release();
}

TEST_F(ShaderFileTest, FloatCacheSendsARepeatedValueOnce) {
    OpenGL2Shader* s = Load("f.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_TRUE(s && s->program);
    // The counter is static and runs on across shaders and tests, so only differences from this
    // start mean anything.
    int before = OpenGL2Uniform::floatcalls;
    s->SetFloat("strength", 0.5f);
    s->SetFloat("strength", 0.5f);
    EXPECT_EQ(OpenGL2Uniform::floatcalls - before, 1);
    s->SetFloat("strength", 1.0f);
    s->SetFloat("strength", 0.5f);
    // Only the last value is remembered: 0.5 is sent (1), its repeat is skipped, 1.0 is sent (2),
    // and 0.5 is sent again (3) although it was sent before.
    EXPECT_EQ(OpenGL2Uniform::floatcalls - before, 3);
    s->Release();
}

TEST_F(ShaderFileTest, AValueSetAgainAfterAnotherReachesTheProgram) {
    // The setters skip a value the program already holds: set a, then b (through the other
    // form where there is one), then a again; the program must hold a.
    OpenGL2Shader* s = Load("again.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_TRUE(s && s->program);
    // reds and greens differ in their first vec4 only, which is the element GetVec4 reads back by
    // the plain name.
    const float half = 0.5f, one = 1.0f, up[3] = {0, 1, 0}, reds[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    const float greens[8] = {0, 1, 0, 1, 0, 0, 0, 0};
    Mat4 moved;
    moved.t = Vec4(1, 2, 3, 1);
    // The calls are stored as functions, not results, because the loop has to run a twice with b
    // in between. They capture the locals by reference and so must not outlive this test.
    struct Case {
        const char* name;
        std::function<void()> a, b;
        std::function<bool()> holdsa;
    } cases[] = {
        {"single float after array", [&] { s->SetFloat("strength", 0.5f); }, [&] { s->SetFloat("strength", &one, 1); },
         [&] { return s->GetFloat("strength") == 0.5f; }},
        {"float array after single", [&] { s->SetFloat("strength", &half, 1); }, [&] { s->SetFloat("strength", 1.0f); },
         [&] { return s->GetFloat("strength") == 0.5f; }},
        {"vec3", [&] { s->SetVec3("tint", Vec3(1, 0, 0)); }, [&] { s->SetVec3("tint", up, 1); },
         [&] { return s->GetVec3("tint") == Vec3(1, 0, 0); }},
        {"vec4 array", [&] { s->SetVec4("lightcolor", reds, 2); }, [&] { s->SetVec4("lightcolor", greens, 2); },
         [&] { return s->GetVec4("lightcolor") == Vec4(1, 0, 0, 1); }},
        {"mat4", [&] { s->SetMat4("projectionmatrix", moved); }, [&] { s->SetMat4("projectionmatrix", Mat4()); },
         [&] { return s->GetMat4("projectionmatrix").t == Vec4(1, 2, 3, 1); }},
    };
    for (const Case& c : cases) {
        c.a();
        c.b();
        // This is the call that a stale cache would swallow. If the array form sent 1.0 without
        // updating what the single form compares with, 0.5 would look like a repeat and the
        // program would keep 1.0.
        c.a();
        EXPECT_TRUE(c.holdsa()) << c.name;
    }
    s->Release();
}

TEST_F(ShaderFileTest, FailuresLeaveAShaderWithoutProgram) {
    // Only a vertex section: loads, no program.
    OpenGL2Shader* v = Load("v.shader", std::string("@OpenGL2.Vertex\n") + VertexStage);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->program, 0u);
    v->Release();

    // Only the vertex stage is broken, by an undeclared name; the fragment stage is the usual one,
    // so the failure can be pinned on the vertex stage.
    OpenGL2Shader* bad = Load("bad.shader", ShaderFile("#version 120\nvoid main() { nonsense; }\n", FragmentStage));
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(bad->program, 0u);
    // The message is expected twice, once plain and once with the error prefix.
    EXPECT_TRUE(HasLine("Failed to compile vertex shader."));
    EXPECT_TRUE(HasLine("Error: Failed to compile vertex shader."));
    EXPECT_FALSE(bad->GetLog().empty());
    EXPECT_FALSE(bad->SetFloat("strength", 1.0f));
    bad->Enable();  // without a program it only becomes current
    EXPECT_EQ(Shader::GetCurrent(), bad);
    bad->Release();
    // Releasing the current shader must also clear the current pointer, or it would be left
    // pointing at a deleted object.
    EXPECT_EQ(Shader::GetCurrent(), nullptr);

    // A varying the vertex stage does not write fails to link.
    OpenGL2Shader* link = Load(
        "link.shader", ShaderFile("#version 120\nvoid main() { gl_Position = vec4(0.0); }\n",
                                  "#version 120\nvarying vec4 nowhere;\nvoid main() { gl_FragColor = nowhere; }\n"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->program, 0u);
    EXPECT_TRUE(HasLine("Failed to link shader."));
    link->Release();

    EXPECT_EQ(Shader::Load("missing.shader"), nullptr);
    // A missing file gives null quietly. The search covers the whole test, so the failed compile
    // and link above must not have printed such a line either.
    EXPECT_FALSE(HasLineContaining("Failed to load"));
}

TEST_F(ShaderFileTest, RecompilingForgetsTheCachedUniforms) {
    OpenGL2Shader* s = Load("r.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_TRUE(s && s->program);
    // Checked first, so that the null after compiling means the entry was dropped and not that it
    // was never there.
    ASSERT_NE(s->builtin[Shader::ProjectionMatrix], nullptr);
    // A stage outside the five leaves the program and its uniforms alone.
    for (int stage : {-1, 5}) EXPECT_FALSE(s->Compile(stage)) << stage;
    EXPECT_NE(s->program, 0u);
    EXPECT_NE(s->builtin[Shader::ProjectionMatrix], nullptr);
    // Compiling a valid stage discards the linked program, and the cached uniforms go with it,
    // since their locations belong to that program. Link then builds a new program and finds them
    // afresh.
    EXPECT_TRUE(s->Compile(0));
    EXPECT_EQ(s->builtin[Shader::ProjectionMatrix], nullptr);
    EXPECT_EQ(s->program, 0u);
    s->Enable();  // nothing cached is touched
    EXPECT_TRUE(s->Link());
    EXPECT_NE(s->builtin[Shader::ProjectionMatrix], nullptr);
    s->Release();
}

TEST_F(ShaderFileTest, ARepeatedSectionStartsAgain) {
    CorvantisTest::WriteFile(dir / "twice.shader", std::string("@OpenGL2.Vertex\nfirst\n@OpenGL2.Vertex\n") +
                                                       VertexStage + "@opengl2.fragment\nskipped\n@OpenGL2.Fragment\n" +
                                                       FragmentStage);
    Shader* s = Shader::Load("twice.shader");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(HasLine("?"));
    // The second vertex section replaces the first instead of being appended to it.
    EXPECT_EQ(s->GetSource(0).find("first"), std::string::npos);
    EXPECT_EQ(s->GetSource(1).find("skipped"), std::string::npos);
    // An index beyond the stages gives an empty string.
    EXPECT_EQ(s->GetSource(7), "");
    s->Release();
}

TEST_F(ShaderFileTest, EnablingSetsTheTwoDimensionalBuiltIns) {
    // Each built-in takes part in the colour, so none is dropped at linking and each can be read
    // back.
    const std::string fragment =
        "#version 120\nuniform float currenttime;\nuniform vec2 buffersize;\nuniform vec4 drawcolor;\n"
        "uniform mat4 drawmatrix;\nuniform int ameradrawmode;\n"
        "void main() { gl_FragColor = drawcolor * currenttime + vec4(buffersize, float(ameradrawmode), 1.0) + "
        "drawmatrix[3]; }\n";
    OpenGL2Shader* s = Load("b.shader", ShaderFile(VertexStage, fragment));
    ASSERT_TRUE(s && s->program) << s->GetLog();
    Window* window = Window::Create("u", 0, 0, 48, 24, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    // Colour and translation are set before the shader, so the values read below must have been
    // handed over when it was enabled.
    context->SetColor(0.25f, 0.5f, 0.75f, 1.0f);
    gd->SetTranslation(7, 9);
    gd->SetShader(s);
    EXPECT_EQ(Shader::GetCurrent(), s);
    EXPECT_FLOAT_EQ(s->GetVec2("buffersize").x, 48.0f);
    EXPECT_FLOAT_EQ(s->GetVec2("buffersize").y, 24.0f);
    EXPECT_FLOAT_EQ(s->GetVec4("drawcolor").z, 0.75f);
    EXPECT_FLOAT_EQ(s->GetMat4("drawmatrix").t.x, 7.0f);
    // No camera renders: the camera's draw mode is not set.
    EXPECT_EQ(s->GetInt("ameradrawmode"), 0);
    gd->SetShader(nullptr);
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
    // Reads GL's own state, as a cleared current pointer alone would not show that the program was
    // unbound.
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(program, 0);
    // gd is not created by this test, so its translation is put back.
    gd->SetTranslation(0, 0);
    window->Release();
    s->Release();
}

TEST_F(ShaderFileTest, CopiesCompileAndLinkTheSources) {
    OpenGL2Shader* s = Load("c.shader", ShaderFile(VertexStage, FragmentStage));
    ASSERT_TRUE(s && s->program);
    OpenGL2Shader* copy = dynamic_cast<OpenGL2Shader*>(s->Copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->program, 0u);
    // The copy has a program of its own, so uniform values set in one do not show in the other.
    EXPECT_NE(copy->program, s->program);
    EXPECT_EQ(copy->GetSource(1), s->GetSource(1));
    EXPECT_TRUE(copy->SetFloat("strength", 2.0f));
    copy->path.clear();
    copy->Release();
    s->Release();
}

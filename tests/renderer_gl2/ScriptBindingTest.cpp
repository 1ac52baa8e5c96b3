// The script faces of Buffer, Context, Texture and Shader, and the GraphicsDriver rows, on
// the OpenGL 2 driver.
#include <gtest/gtest.h>

#include "graphics/Texture.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "tests/support/ScriptTest.h"
#include "window/NativeWindow.h"

using namespace Corvantis;

namespace {

// Runs short Lua chunks against the bindings of the graphics classes and compares what comes back
// with expected text. Each test gets the script fixture first and then the OpenGL 2 driver, so
// graphics objects can be created from its first chunk. Names assigned without "local" are Lua
// globals, which is how a value made in one Run is still there for a later Eval or ErrorOf.
// Results are compared as strings, so numbers, booleans and nil appear in quotes. Accepted calls
// go through Run or Eval; calls whose arguments must be refused go through ErrorOf, which checks
// the message.
class GLScript : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        CorvantisTest::ScriptTest::SetUp();
        CORVANTIS_REQUIRE(NativeWindow::HasDisplay(), CorvantisTest::NoDisplay);
        OpenGL2GraphicsDriver::Register();
        // A fatal failure here keeps the test body from running, so no case reports results that
        // came from another driver.
        ASSERT_EQ(Eval("GraphicsDriver:GetCurrent():GetName()"), "OpenGL2");
    }
};

// One text holds both stages, each opened by its "@" line. Every uniform feeds an output, because
// a GLSL linker may drop unused ones and the setters would then find nothing to set. Reading
// many[2], the last element, keeps the whole array in use.
const char* const ShaderText =
    "@OpenGL2.Vertex\n#version 120\nattribute vec3 vertex_position;\nuniform vec2 pair;\n"
    "void main() { gl_Position = vec4(vertex_position.xy + pair, 0.0, 1.0); }\n"
    "@OpenGL2.Fragment\n#version 120\nuniform float strength;\nuniform vec4 tint;\nuniform float many[3];\n"
    "void main() { gl_FragColor = tint * strength * many[2]; }\n";

}  // namespace

TEST_F(GLScript, TextureConstantsAndCreation) {
    // For 256 x 128 the longer side halves 256, 128, 64 ... 1, which makes 9 levels, and level 0
    // takes 256 * 128 * 4 = 131072 bytes. The level 2.9 is cut to 2, giving 128 / 4 = 32; rounding
    // to 3 would give 16.
    const CorvantisTest::EvalCase cases[] = {
        {"Texture.RGBA == Texture.RGBA8", "true"},
        {"Texture.RGBA", "1"},
        {"Texture.Normal", "1"},
        {"Texture.Lightmap", "3"},
        {"Texture.Depth", "12"},
        {"Texture:Create(0, 16)", "nil"},
        {"tolua.type(Texture:Create(16, 8))", "Texture"},
        {"Texture:Create(256, 128, Texture.RGBA, 2):CountMipmaps()", "9"},
        {"Texture:Create(256, 128, Texture.RGBA, 2):GetMipmapSize(0)", "131072"},
        {"Texture:Create(256, 128):GetWidth()", "256"},
        {"Texture:Create(256, 128):GetHeight(2.9)", "32"},
        {"Texture:Create(4, 4):GetFormat()", "1"},
    };
    ExpectValues(cases);
    // Without an axis, the setter changes just the first one: axis 0 reads true while axis 1 stays
    // false.
    EXPECT_TRUE(
        Run("t = Texture:Create(4, 4) t:SetClampMode(true) "
            "a, b, c = t:GetClampMode(), t:GetClampMode(1), t:GetClampMode(2)"));
    EXPECT_EQ(Eval("a"), "true");
    EXPECT_EQ(Eval("b"), "false");
    // An axis out of range reads as false instead of raising an error.
    EXPECT_EQ(Eval("t:GetClampMode(7)"), "false");
    EXPECT_TRUE(Run("t:SetFilter(Texture.Smooth) t:Bind(2)"));
    EXPECT_EQ(Eval("t:GetFilter()"), "1");
}

TEST_F(GLScript, PixelCallsNeverWriteIntoScriptStrings) {
    // 2 x 1 RGBA pixels take 8 bytes, exactly the length of the string.
    ASSERT_TRUE(Run("t = Texture:Create(2, 1) data = 'abcdefgh' t:SetPixels(data)"));
    // The buffer argument is left as it was; the bytes come back as a new string.
    EXPECT_TRUE(Run("buffer = '........' got = t:GetPixels(buffer)"));
    EXPECT_EQ(Eval("got"), "abcdefgh");
    EXPECT_EQ(Eval("buffer"), "........");
    EXPECT_EQ(Eval("t:GetPixels(nil)"), "abcdefgh");
    // The length of the result comes from the texture, not from the argument: an empty string
    // still yields 8 bytes.
    EXPECT_EQ(Eval("#t:GetPixels('')"), "8");
    // A short string is refused; nil only allocates the level.
    EXPECT_NE(ErrorOf("t:SetPixels('abc')").find("error in function 'SetPixels'."), std::string::npos);
    // The refused call must leave the old pixels in place, so this read comes before the nil
    // upload, after which the content is not checked.
    EXPECT_EQ(Eval("t:GetPixels()"), "abcdefgh");
    EXPECT_TRUE(Run("t:SetPixels(nil)"));
    EXPECT_NE(ErrorOf("t:GetPixels({})").find("error in function 'GetPixels'."), std::string::npos);
}

TEST_F(GLScript, TextureLoadReturnsThePathAgain) {
    Texture* t = Texture::Create(4, 2);
    ASSERT_NE(t, nullptr);
    // 4 x 2 pixels of 4 bytes each make the 32 bytes.
    t->SetPixels(std::string(32, 'x').data());
    ASSERT_TRUE(t->Save("x.tex"));
    t->Release();
    EXPECT_TRUE(Run("loaded, p = Texture:Load('x.tex')"));
    EXPECT_EQ(Eval("tolua.type(loaded)"), "Texture");
    EXPECT_EQ(Eval("p"), "x.tex");
    EXPECT_EQ(Eval("loaded:GetPixels()"), std::string(32, 'x'));
    // The path comes back as the second result even when the load fails, so a script must test the
    // first one.
    EXPECT_TRUE(Run("missing, q = Texture:Load('none.tex')"));
    EXPECT_EQ(Eval("missing"), "nil");
    EXPECT_EQ(Eval("q"), "none.tex");
}

TEST_F(GLScript, BufferMembers) {
    const CorvantisTest::EvalCase cases[] = {
        {"Buffer:Create(8, 8, 9)", "nil"},
        {"tolua.type(Buffer:Create(64, 32))", "Buffer"},
        {"Buffer:Create(64, 32):GetWidth()", "64"},
        {"Buffer:Create(64, 32, 2):CountColorTextures()", "2"},
        {"tolua.type(Buffer:Create(64, 32):GetColorTexture())", "Texture"},
        {"Buffer:Create(64, 32, 1, 0):GetDepthTexture()", "nil"},
        {"Buffer:Create(64, 32):GetColorTexture(12)", "nil"},
    };
    ExpectValues(cases);
    // A fractional argument such as 1.9 is accepted by Clear, while a string that is not a number
    // raises an error below.
    ASSERT_TRUE(
        Run("b = Buffer:Create(4, 2) b:Enable() same = Buffer:GetCurrent() == b "
            "b:Clear() b:Clear(2) b:Clear(1.9)"));
    EXPECT_EQ(Eval("same"), "true");
    EXPECT_TRUE(Run("b:Disable() b:Release()"));
    EXPECT_NE(ErrorOf("Buffer:Create(4, 2):Clear('x', 1)").find("error in function 'Clear'."), std::string::npos);
    EXPECT_TRUE(Run("t = Texture:Create(4, 2) b = Buffer:Create(4, 2) ok = b:SetColorTexture(t, 1)"));
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("b:GetColorTexture(1) == t"), "true");
}

TEST_F(GLScript, ContextMembersOnAWindow) {
    ASSERT_TRUE(Run("w = Window:Create('s', 0, 0, 32, 16, Window.Hidden) c = Context:Create(w)"));
    // A Context also counts as the current Buffer, so both classes' GetCurrent return the same
    // object.
    const CorvantisTest::EvalCase cases[] = {
        {"tolua.type(c)", "Context"},
        {"Context:GetCurrent() == c", "true"},
        {"Buffer:GetCurrent() == c", "true"},
        {"c:GetWindow() == w", "true"},
        {"c:GetWidth()", "32"},
        {"c:GetBlendMode()", "0"},
    };
    ExpectValues(cases);
    // The second call gives three components and keeps the alpha of the first, hence w is still
    // 0.25 below.
    EXPECT_TRUE(Run("c:SetColor(1, 0, 0, 0.25) c:SetColor(0.5, 0.5, 0.5) v = c:GetColor()"));
    EXPECT_EQ(Eval("v.w"), "0.25");
    EXPECT_EQ(Eval("v.x"), "0.5");
    // GetColor hands out a copy: writing 9 into v must not reach the context, and the next call
    // returns a separate object.
    EXPECT_TRUE(Run("v.x = 9 u = c:GetColor()"));
    EXPECT_EQ(Eval("u.x"), "0.5");
    EXPECT_EQ(Eval("rawequal(u, v)"), "false");
    EXPECT_TRUE(Run(
        "v.x = 0 v.y = 0 v.z = 1 v.w = 1 c:SetColor(v) c:SetBlendMode(Blend.Alpha) c:Clear() c:Sync() c:Sync(false)"));
    EXPECT_EQ(Eval("c:GetBlendMode()"), "1");
    EXPECT_NE(ErrorOf("c:SetColor(nil)").find("error in function 'SetColor'."), std::string::npos);
    // DrawText has no result of its own, so the string argument that is handed back comes first
    // and nothing follows it.
    EXPECT_TRUE(Run("text, again = c:DrawText('hello', 0, 0)"));
    EXPECT_EQ(Eval("again"), "nil");
    EXPECT_EQ(Eval("text"), "hello");
    // The window deletes its context; the script value fails afterwards.
    EXPECT_TRUE(Run("w:Release()"));
    EXPECT_NE(ErrorOf("c:GetWidth()").find("invalid 'self'"), std::string::npos);
}

TEST_F(GLScript, ShaderMembers) {
    CorvantisTest::WriteFile("s.shader", ShaderText);
    ASSERT_TRUE(Run("s, p = Shader:Load('s.shader')"));
    EXPECT_EQ(Eval("tolua.type(s)"), "Shader");
    EXPECT_EQ(Eval("p"), "s.shader");
    // The setter's own result comes first, then the name. 0.5 and 0.25 are exact in binary, so
    // they read back as the same text.
    ASSERT_TRUE(Run("ok, name = s:SetFloat('strength', 0.5)"));
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("name"), "strength");
    EXPECT_EQ(Eval("s:GetFloat('strength')"), "0.5");
    // The array form: one value, each component the number; a count above 1 is refused.
    ASSERT_TRUE(Run("a, b, c = s:SetFloat('strength', 0.25, 1)"));
    EXPECT_EQ(Eval("a"), "true");
    EXPECT_EQ(Eval("b"), "strength");
    EXPECT_EQ(Eval("c"), "0.25");
    // The uniform does have three elements, yet the call is refused, since a single script number
    // cannot supply three values.
    ASSERT_TRUE(Run("a, b, c = s:SetFloat('many', 1, 3)"));
    EXPECT_EQ(Eval("a"), "false");
    // With plain numbers the last argument is the count, not the y component: this sets both
    // components to 1.
    ASSERT_TRUE(Run("a, b, c = s:SetVec2('pair', 1, 1)"));
    EXPECT_EQ(Eval("a"), "true");
    EXPECT_EQ(Eval("c"), "1");
    ASSERT_TRUE(Run("ok = s:SetVec2('pair', Vec2(1, 2)) v = s:GetVec2('pair')"));
    EXPECT_EQ(Eval("ok"), "true");
    EXPECT_EQ(Eval("v.y"), "2");
    ASSERT_TRUE(Run("v = s:GetVec4('tint') v.x = 1 v.y = 2 v.z = 3 v.w = 4 ok = s:SetVec4('tint', v)"));
    EXPECT_EQ(Eval("s:GetVec4('tint').w"), "4");
    // The extra parentheses cut the call to its first result, dropping the name that follows. A
    // vec4 uniform refuses a vec3 value and logs the error checked next.
    EXPECT_EQ(Eval("(s:SetVec3('tint', Vec3(1, 1, 1)))"), "false");
    EXPECT_TRUE(HasLineContaining("Error: Uniform /qtint/q is not a vec3 value."));
    // Reading an unknown uniform gives a default of the asked type, 0 here and a Mat4 object
    // below, never nil.
    EXPECT_EQ(Eval("s:GetInt('nothing')"), "0");
    EXPECT_EQ(Eval("s:Link()"), "true");
    EXPECT_EQ(Eval("type(s:GetLog())"), "string");
    EXPECT_TRUE(Run("m, n = s:GetMat4('none')"));
    EXPECT_EQ(Eval("tolua.type(m)"), "Mat4");
    EXPECT_EQ(Eval("n"), "none");
    EXPECT_EQ(Eval("tolua.type(Shader:Create())"), "Shader");
    EXPECT_TRUE(Run("missing, q = Shader:Load('none.shader')"));
    EXPECT_EQ(Eval("missing"), "nil");
}

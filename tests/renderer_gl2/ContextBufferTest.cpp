// Window contexts and render buffers, rendered for real and read back.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/GLContext.h"
#include "renderer_gl2/OpenGL2Context.h"
#include "tests/renderer_gl2/GLTestSupport.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

using namespace Corvantis;
using CorvantisTest::GLTest;
using CorvantisTest::PixelAt;

namespace {
// Creates hidden windows with contexts and off-screen render buffers, draws into them, and checks
// the pixels, the GL state and the engine's record of what is current. A context is itself a
// Buffer, so both kinds of target share clearing, reading back and the notion of a current buffer.
// Drawing colour, blending and scissor are set through the shared device or a context and carry
// over from call to call, so the order of steps inside a test matters. Tests release the windows
// and buffers they create, and a window takes its context with it.
const std::vector<int> Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255};

// Clears a 64x64 window's context blue and reads back its centre pixel.
std::vector<int> ClearBlueCentre(Context* context) {
    // Clear takes its colour from the current drawing colour, so the colour has to be set first.
    context->SetColor(0, 0, 1, 1);
    context->Clear();
    std::vector<unsigned char> pixels(64 * 64 * 4);
    context->GetPixels(pixels.data(), 2);
    return PixelAt(pixels, 64, 32, 32);
}
}  // namespace

TEST_F(GLTest, WindowContextClearsAndReadsRowsTopFirst) {
    Window* window = Window::Create("ctx", 0, 0, 160, 120, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(window->GetContext(), context);
    EXPECT_EQ(Context::GetCurrent(), context);
    EXPECT_EQ(Buffer::GetCurrent(), static_cast<Buffer*>(context));
    EXPECT_EQ(context->GetWidth(), 160);
    EXPECT_EQ(context->GetHeight(), 120);

    context->SetColor(1, 0, 0, 1);
    context->Clear();
    // The top 30 rows green: the scissor box counts from the top-left corner.
    gd->SetScissor(0, 0, 160, 30);
    context->SetColor(0, 1, 0);
    context->Clear(2);
    // An all-zero box turns scissoring off; left on, it would clip later clears to the top 30
    // rows.
    gd->SetScissor(0, 0, 0, 0);

    std::vector<unsigned char> pixels(160 * 120 * 4);
    context->GetPixels(pixels.data(), 2);
    EXPECT_EQ(PixelAt(pixels, 160, 5, 0), Green);
    // The box covers rows 0 to 29, so row 29 is the last green one and row 30 the first red.
    // Counted from the bottom, the green would land in rows 90 to 119 instead.
    EXPECT_EQ(PixelAt(pixels, 160, 150, 29), Green);
    EXPECT_EQ(PixelAt(pixels, 160, 80, 30), Red);
    EXPECT_EQ(PixelAt(pixels, 160, 159, 119), Red);
    context->Sync(false);

    // The window deletes its context.
    window->Release();
    // The context is gone by now, so its pointer is only compared, never followed.
    EXPECT_NE(Context::GetCurrent(), context);
}

TEST_F(GLTest, PixelReadsIgnoreAnEarlierTransfersRowLength) {
    Window* window = Window::Create("ctx", 0, 0, 8, 4, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    // A render buffer leaves its own (wider) row length set for transfers.
    Buffer* buffer = Buffer::Create(64, 32);
    ASSERT_NE(buffer, nullptr);
    buffer->Enable();
    context->SetColor(0, 0, 1, 1);
    context->Clear();
    // The image takes 8 * 4 * 4 = 128 bytes, and the 64 bytes after it hold a marker that must
    // survive. With a row length of 64 still in force, the second row would start at byte 256
    // instead of 32.
    std::vector<unsigned char> pixels(8 * 4 * 4 + 64, 0xAB);
    context->GetPixels(pixels.data(), 2);
    EXPECT_EQ(PixelAt(pixels, 8, 7, 3), Blue);
    for (size_t i = 8 * 4 * 4; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xAB) << "written past the image at " << i;
    buffer->Release();
    window->Release();
}

TEST_F(GLTest, RenderBufferClearsGreenThroughColourTextureZero) {
    Buffer* buffer = Buffer::Create(64, 32, 1, 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetWidth(), 64);
    EXPECT_EQ(buffer->GetHeight(), 32);
    EXPECT_EQ(buffer->CountColorTextures(), 1);
    ASSERT_NE(buffer->GetColorTexture(0), nullptr);
    ASSERT_NE(buffer->GetDepthTexture(), nullptr);
    // Indexes beyond either end of the attachment table give null, so callers can probe an index
    // without checking the range first.
    EXPECT_EQ(buffer->GetColorTexture(8), nullptr);
    EXPECT_EQ(buffer->GetColorTexture(-1), nullptr);
    // Set-up gives the caller its context back with no framebuffer bound.
    EXPECT_EQ(Buffer::GetCurrent(), static_cast<Buffer*>(gd->currentcontext));
    // Zero is the expected answer, so the variable starts at -1 to keep a failed query from
    // passing.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    gd->SetColor(0, 1, 0, 1);
    buffer->Clear();
    std::vector<unsigned char> pixels(64 * 32 * 4);
    buffer->GetPixels(pixels.data(), 2);
    EXPECT_EQ(PixelAt(pixels, 64, 0, 0), Green);
    EXPECT_EQ(PixelAt(pixels, 64, 63, 31), Green);
    // The same through the texture itself.
    std::vector<unsigned char> viatexture(64 * 32 * 4);
    // Reading the attached texture directly must give the same bytes in the same row order as
    // reading through the buffer.
    buffer->GetColorTexture(0)->GetPixels(viatexture.data());
    EXPECT_EQ(viatexture, pixels);
    buffer->Release();
}

TEST_F(GLTest, BufferCurrencyFollowsEnableAndDisable) {
    // Its own window, whatever an earlier test left current.
    Window* window = Window::Create("cur", 0, 0, 16, 16, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    Buffer* outer = Buffer::Create(16, 16);
    Buffer* inner = Buffer::Create(16, 16);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    outer->Enable();
    EXPECT_EQ(Buffer::GetCurrent(), outer);
    // Enabling a render buffer changes the current buffer only; the current context stays the
    // window's.
    EXPECT_EQ(Context::GetCurrent(), context);
    // Enabling nests: disabling inner returns to outer, which was current before it, and not
    // straight to the context.
    inner->Enable();
    inner->Disable();
    EXPECT_EQ(Buffer::GetCurrent(), outer);
    // Disabling a buffer that is not current changes nothing.
    inner->Disable();
    EXPECT_EQ(Buffer::GetCurrent(), outer);
    outer->Disable();
    EXPECT_EQ(Buffer::GetCurrent(), static_cast<Buffer*>(context));
    // Released while current: drawing goes back as Disable would take it.
    outer->Enable();
    inner->Enable();
    inner->Release();
    EXPECT_EQ(Buffer::GetCurrent(), outer);
    // The window goes while a buffer is current: the buffer stays current and still has a
    // context to render with.
    window->Release();
    EXPECT_EQ(Buffer::GetCurrent(), outer);
    EXPECT_NE(Context::GetCurrent(), nullptr);
    outer->Release();
}

TEST_F(GLTest, RefusesMoreColourTexturesThanAttachments) {
    // The limit is the smaller of the driver's figure and 8. With a driver limit of 4, a request
    // for 5 is refused and the full buffer has 4; with 16, both 17 and 9 are refused and the full
    // buffer has 8.
    int most = gd->GetMaxColorAttachments();
    EXPECT_EQ(Buffer::Create(8, 8, most + 1), nullptr);
    EXPECT_EQ(Buffer::Create(8, 8, 9), nullptr);
    Buffer* full = Buffer::Create(8, 8, most < 8 ? most : 8);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->CountColorTextures(), most < 8 ? most : 8);
    full->Release();
}

// The figures assume a driver that offers at least 4 samples but fewer than 32.
TEST_F(GLTest, MultisampledBuffersUpToTheLimit) {
    Buffer* four = Buffer::Create(32, 32, 1, 1, 4);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->GetColorTexture(0)->GetSamples(), 4);
    four->Release();
    // More samples than the hardware has leave the framebuffer incomplete.
    EXPECT_EQ(Buffer::Create(32, 32, 1, 1, 32), nullptr);
    EXPECT_TRUE(HasLine("Framebuffer incomplete"));
}

TEST_F(GLTest, AttachmentsKeepOneAndTakeReferences) {
    Buffer* buffer = Buffer::Create(16, 16, 1, 0);
    ASSERT_NE(buffer, nullptr);
    // Colour texture 0 may not go while there is no depth texture.
    Texture* first = buffer->GetColorTexture(0);
    // The refused call must also leave the old texture attached, which the next check confirms.
    EXPECT_FALSE(buffer->SetColorTexture(nullptr, 0));
    EXPECT_EQ(buffer->GetColorTexture(0), first);

    Texture* second = Texture::Create(16, 16);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(buffer->SetColorTexture(second, 2));
    // One reference is the test's own from Create, the other was taken by the buffer. Emptying the
    // entry gives the buffer's back, so the count returns to 1.
    EXPECT_EQ(second->GetRefCount(), 2);
    // The texture beyond the empty entry 1 is not counted, so this number does not tell how many
    // textures are attached.
    EXPECT_EQ(buffer->CountColorTextures(), 1);  // entries 0 and 2
    EXPECT_TRUE(buffer->SetColorTexture(nullptr, 2));
    EXPECT_EQ(second->GetRefCount(), 1);
    second->Release();
    buffer->Release();
}

TEST_F(GLTest, MultisampledContextWithinTheLimit) {
    Window* window = Window::Create("ms", 0, 0, 64, 64, Window::Hidden);
    ASSERT_NE(window, nullptr);
    // 64 samples is a request that gets cut down to the device's limit: a limit of 8 gives a
    // window with 8 samples, while a limit of 1 means no multisampling and is reported as 0.
    Context* context = Context::Create(window, 64);
    ASSERT_NE(context, nullptr);
    int limit = gd->GetMaxMultisample();
    EXPECT_EQ(NativeWindow::GetSamples(window), limit > 1 ? limit : 0);
    context->SetMultisampleMode(true);
    EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), GL_TRUE);
    context->SetMultisampleMode(false);
    EXPECT_EQ(glIsEnabled(GL_MULTISAMPLE), GL_FALSE);
    EXPECT_EQ(ClearBlueCentre(context), Blue);
    window->Release();
}

// The multisample limit is found by making windows and contexts of its own; asked while a
// window's context draws, it leaves that context current and drawing into its window.
TEST_F(GLTest, AskingTheMultisampleLimitKeepsTheDrawingContext) {
    Window* window = Window::Create("limit", 0, 0, 64, 64, Window::Hidden);
    ASSERT_NE(window, nullptr);
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    // The raw GL context is noted before the limit is asked for, so that any switch made during
    // the search can be told from the state before it.
    void* glcontext = GLContext::GetCurrentContext();
    EXPECT_EQ(glcontext, static_cast<OpenGL2Context*>(context)->glcontext);
    int limit = gd->GetMaxMultisample();
    EXPECT_EQ(gd->GetMaxMultisample(), limit);
    EXPECT_EQ(GLContext::GetCurrentContext(), glcontext);
    // The checks go from the GL binding to the engine's own record and then to real pixels, since
    // each could be wrong while the others still look right.
    EXPECT_EQ(GLContext::GetCurrentWindow(), NativeWindow::GetHandle(window));
    EXPECT_EQ(gd->currentcontext, context);
    EXPECT_EQ(ClearBlueCentre(context), Blue);
    window->Release();
}

TEST_F(GLTest, MisuseOfContextsGoesThroughTheErrorPath) {
    Window* window = Window::Create("misuse", 0, 0, 16, 16, Window::Hidden);
    ASSERT_NE(window, nullptr);
    EXPECT_ANY_THROW(Context::Create(nullptr));
    Context* context = Context::Create(window);
    ASSERT_NE(context, nullptr);
    // A window holds one context at a time. The failed second Create leaves the first context in
    // place, and the calls below go on using it.
    EXPECT_ANY_THROW(Context::Create(window));
    EXPECT_TRUE(HasLine("Error: Window already has a context."));
    Texture* t = Texture::Create(4, 4);
    // A context inherits the attachment setters from Buffer but draws to its window, so both
    // setters must throw for it.
    EXPECT_ANY_THROW(context->SetColorTexture(t));
    EXPECT_TRUE(HasLine("Error: Can't call SetColor() for a graphics context"));
    EXPECT_ANY_THROW(context->SetDepthTexture(t));
    EXPECT_TRUE(HasLine("Error: Can't call SetDepth() for a graphics context"));
    // The size is not read from a missing texture before the assertion.
    EXPECT_ANY_THROW(context->DrawImage(nullptr, 0, 0));
    EXPECT_TRUE(HasLine("Error: Assert failed."));
    t->Release();
    window->Release();
}

TEST_F(GLTest, BlendModesAndScissorBoxes) {
    Buffer* buffer = Buffer::Create(800, 600);
    ASSERT_NE(buffer, nullptr);
    buffer->Enable();
    // Gives the blend switch as 0 or 1, then the source and destination factors, in the order the
    // table below lists them.
    auto blend = [] {
        GLint src = 0, dst = 0;
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
        return std::vector<int>{glIsEnabled(GL_BLEND) ? 1 : 0, src, dst};
    };
    // The rows depend on their order. Modes 0 and 7 leave the blend function as it was, so both
    // expect the GL_ONE pair set by mode 3 in the first row; moving them would change the right
    // answer.
    struct Case {
        int mode;
        std::vector<int> state;
    } cases[] = {
        {3, {1, GL_ONE, GL_ONE}},
        {0, {0, GL_ONE, GL_ONE}},
        {7, {1, GL_ONE, GL_ONE}},  // unknown: on, function kept
        {1, {1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {2, {1, GL_ZERO, GL_SRC_COLOR}},
        {4, {1, GL_DST_COLOR, GL_SRC_COLOR}},
    };
    for (const Case& c : cases) {
        gd->SetBlendMode(c.mode);
        EXPECT_EQ(blend(), c.state) << c.mode;
    }
    gd->SetBlendMode(0);

    // GL counts the scissor box from the bottom edge, so the y it gets is the target height less
    // the top and the box height: 600 - 20 - 50 = 530. The 800 x 600 buffer must be current for
    // that height to apply.
    gd->SetScissor(10, 20, 100, 50);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{10, 530, 100, 50}));
    gd->SetScissor(0, 0, 0, 0);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    buffer->Release();
}

TEST_F(GLTest, ClearingATargetThatIsNotCurrentGivesTheCurrentOneBack) {
    Buffer* a = Buffer::Create(8, 8);
    Buffer* b = Buffer::Create(8, 8);
    ASSERT_TRUE(a && b);
    a->Enable();
    gd->SetColor(1, 0, 0, 1);
    // Clearing b while a is current has to switch targets for the clear and then switch back.
    b->Clear();
    EXPECT_EQ(Buffer::GetCurrent(), a);
    std::vector<unsigned char> pixels(8 * 8 * 4);
    b->GetPixels(pixels.data(), 2);
    EXPECT_EQ(PixelAt(pixels, 8, 4, 4), Red);
    a->GetPixels(pixels.data(), 2);
    // Buffer a was never cleared here, so its colour is not known; the check asks only that b's
    // red did not land in it.
    EXPECT_NE(PixelAt(pixels, 8, 4, 4), Red);
    // Depth is cleared to the far value and read as floats.
    std::vector<float> depth(8 * 8, -1.0f);
    b->GetPixels(depth.data(), 1);
    // Index 27 is 3 * 8 + 3, the pixel at column 3 of row 3, away from the edges.
    EXPECT_FLOAT_EQ(depth[27], 1.0f);
    a->Release();
    b->Release();
}

TEST_F(GLTest, CubeMapFacesAttachAsColourTextures) {
    Buffer* buffer = Buffer::Create(8, 8, 1, 1);
    ASSERT_NE(buffer, nullptr);
    Texture* cube = gd->CreateTexture();
    cube->target = Texture::Cubemap;
    ASSERT_TRUE(cube->Initialize(8, 8, Texture::RGBA8, 0, 1, 0));
    // Face 3 replaces the buffer's own colour texture in entry 0. GL orders the faces +X, -X, +Y,
    // -Y, +Z, -Z, so counting from 0 it is the negative Y face expected below.
    EXPECT_TRUE(buffer->SetColorTexture(cube, 0, 3));
    // The attachment queries answer for the framebuffer bound at the time, so the buffer has to be
    // enabled before them.
    buffer->Enable();
    GLint type = 0, face = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &type);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
    EXPECT_EQ(type, GL_TEXTURE);
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    gd->SetColor(0, 1, 0, 1);
    buffer->Clear(2);
    std::vector<unsigned char> pixels(8 * 8 * 4);
    // Reading face 3 from the cube map itself shows that the clear reached that face's storage.
    cube->GetPixels(pixels.data(), 0, 0, 3);
    EXPECT_EQ(PixelAt(pixels, 8, 1, 1), Green);
    // The test gives up its own reference first; the buffer holds another one for as long as the
    // face is attached.
    cube->Release();
    buffer->Release();
}

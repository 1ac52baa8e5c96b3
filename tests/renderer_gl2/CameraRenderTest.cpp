// The camera render path read back as pixels: orientation in windows and render buffers,
// the state a render leaves, clear modes, the camera's script function and hooks.
#include <gtest/gtest.h>

#include <fstream>

#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "renderer_gl2/GL.h"
#include "tests/renderer_gl2/SceneRenderSupport.h"

using namespace Corvantis;
using CorvantisTest::Frame;

namespace {

// Renders small coloured boxes through a world and camera and judges the result from pixels read
// back from a window or a render buffer. The tests set up a scene on the fixture's world, camera
// and context, render it, and compare colours at fixed points, where blue is the clear colour and
// so means that nothing was drawn there. Others check what a render leaves behind or sets off: the
// GL state, the order of hooks and the number of script calls.
class CameraRender : public CorvantisTest::SceneRender {};

TEST_F(CameraRender, ABoxInAWindowAndInARenderBuffer) {
    world->SetAmbientLight(1);
    ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    ColouredBox(0, 1, 0, Vec3(0, 0.8f, 0), 0.2f);
    Frame window = Render();
    EXPECT_TRUE(window.Is(80, 60, 255, 0, 0)) << window.At(80, 60).r;
    for (auto [x, y] : {std::pair{2, 2}, {157, 2}, {2, 117}, {157, 117}}) EXPECT_TRUE(window.Is(x, y, 0, 0, 255));
    // The small box above the centre shows in the upper rows.
    EXPECT_TRUE(window.Is(80, 43, 0, 255, 0));
    // Rows 43 and 77 both lie 17 rows from row 60, so an image read or drawn upside down would
    // swap green and blue and fail both checks.
    EXPECT_TRUE(window.Is(80, 77, 0, 0, 255));

    Buffer* buffer = Buffer::Create(W, H, 1, 1, 0);
    ASSERT_NE(buffer, nullptr);
    buffer->Enable();
    world->Render();
    Frame image = ReadBuffer(buffer);
    // The buffer is held to the window's own colours at the same points, so a flip in only one of
    // the two paths shows up here.
    for (auto [x, y] : {std::pair{80, 60}, {2, 2}, {157, 117}, {80, 43}, {80, 77}}) {
        CorvantisTest::Rgb a = window.At(x, y), b = image.At(x, y);
        EXPECT_TRUE(image.Is(x, y, a.r, a.g, a.b)) << x << "," << y << ": " << b.r << " " << b.g << " " << b.b;
    }
    buffer->Release();

    camera->SetRotation(0, 180, 0);
    Frame away = Render();
    EXPECT_EQ(away.Count(CorvantisTest::Blue), W * H);
}

TEST_F(CameraRender, TwoDimensionalDrawingAfterARenderLandsAsWithoutOne) {
    ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    Buffer* buffer = Buffer::Create(W, H, 1, 1, 0);
    ASSERT_NE(buffer, nullptr);
    for (bool intobuffer : {false, true}) {
        if (intobuffer)
            buffer->Enable();
        else
            context->Enable();
        world->Render();
        Context* current = Context::GetCurrent();
        current->SetBlendMode(0);
        current->SetColor(1, 1, 1, 1);
        // From (10, 10), 5 wide and 4 high, the rectangle covers columns 10 to 14 and rows 10 to
        // 13: (14, 13) is its last pixel, (15, 14) and (9, 9) lie just outside.
        current->DrawRect(10, 10, 5, 4);
        Frame f = intobuffer ? ReadBuffer(buffer) : ReadContext();
        EXPECT_TRUE(f.Is(10, 10, 255, 255, 255)) << intobuffer;
        EXPECT_TRUE(f.Is(14, 13, 255, 255, 255)) << intobuffer;
        EXPECT_TRUE(f.Is(15, 14, 0, 0, 255)) << intobuffer;
        EXPECT_TRUE(f.Is(9, 9, 0, 0, 255)) << intobuffer;
    }
    buffer->Release();
}

TEST_F(CameraRender, LeavesTheTwoDimensionalState) {
    ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    // A draw mode other than fill makes the later GL_FILL check tell something: the render has to
    // put the polygon mode back.
    camera->SetDrawMode(2);
    Render();
    // The variables start at values the checks below reject, so a query that writes nothing cannot
    // pass.
    GLboolean depthmask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthmask);
    GLint program = -1, polygon[2] = {0, 0}, front = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_POLYGON_MODE, polygon);
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(depthmask, GL_FALSE);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(polygon[0], GL_FILL);
    EXPECT_EQ(front, GL_CW);
    EXPECT_EQ(Shader::GetCurrent(), nullptr);
}

TEST_F(CameraRender, ClearModes) {
    world->SetAmbientLight(1);
    Model* box = ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    Render();
    // 0 and 2 keep the colour: the box stays although the camera looks away.
    for (int mode : {0, 2}) {
        camera->SetRotation(0, 0, 0);
        // A full clear with the box in view puts fresh red in the frame for each mode, so the
        // second pass does not lean on what the first one left.
        camera->clearmode = 3;
        Render();
        camera->clearmode = mode;
        camera->SetRotation(0, 180, 0);
        EXPECT_TRUE(Render().Is(80, 60, 255, 0, 0)) << mode;
    }
    // 1 keeps the depth: a farther box behind the old depth does not show.
    camera->SetRotation(0, 0, 0);
    camera->clearmode = 3;
    Render();
    camera->clearmode = 1;
    box->SetPosition(0, 0, 2);
    box->SetColor(0, 1, 0, 1);
    // The colour is cleared to blue, but the depth of the box at z 0 remains, so the green box at
    // z 2 fails the depth test. The full clear that follows shows it, which proves it was in view
    // all along.
    EXPECT_TRUE(Render().Is(80, 60, 0, 0, 255));
    camera->clearmode = 3;
    EXPECT_TRUE(Render().Is(80, 60, 0, 255, 0));
}

// The debug views of the camera's material modes draw the red box in its place: edges in
// wireframe (mode 0, lines), solid (1) and textured without a texture (2, drawn solid).
TEST_F(CameraRender, DebugMaterialModesDrawTheBox) {
    world->SetAmbientLight(1);
    ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    for (int mode : {1, 2}) {
        camera->SetMaterialMode(mode);
        Frame f = Render();
        EXPECT_TRUE(CorvantisTest::Reddish(f.At(80, 60))) << mode;
        EXPECT_TRUE(f.Is(2, 2, 0, 0, 255)) << mode;
    }
    camera->SetMaterialMode(0);
    camera->SetDrawMode(2);
    Frame f = Render();
    // Drawn as lines, the face is open at its centre, so red is counted over the whole frame
    // instead of looked for at one point.
    EXPECT_TRUE(f.Is(80, 60, 0, 0, 255));
    EXPECT_GT(f.Count(CorvantisTest::Reddish), 40);
}

// Hooks are passed as bare function pointers and can carry no state of their own, so they report
// through these namespace variables, which a test must reset before it renders.
std::vector<std::string> calls;
void BeforeScene(Entity*) { calls.push_back("102"); }
size_t queuedafter = 0;
void AfterScene(Entity* camera) {
    calls.push_back("101");
    // The size is taken inside the hook because the test is about the queue at that moment, not
    // after the render has returned.
    queuedafter = static_cast<Camera*>(camera)->queuedentities.size();
}

TEST_F(CameraRender, HooksAroundTheScene) {
    calls.clear();
    Model* box = ColouredBox(1, 0, 0, Vec3(0, 0, 0));
    // The unary plus turns the captureless lambda into a plain function pointer, which the cast to
    // void* needs.
    box->AddHook(DrawHook, reinterpret_cast<void*>(+[](Entity*) { calls.push_back("draw"); }));
    camera->AddHook(102, reinterpret_cast<void*>(&BeforeScene));
    camera->AddHook(101, reinterpret_cast<void*>(&AfterScene));
    // A blended box queues itself; the queue is drawn and emptied before the 101 hooks.
    Model* blended = ColouredBox(0, 1, 0, Vec3(0, 0, -1), 0.2f);
    Material* m = Material::Create();
    m->SetBlendMode(1);
    m->SetSortMode(true);
    blended->GetSurface(0)->SetMaterial(m);
    m->Release();
    world->SetAmbientLight(1);
    // 99 is a marker: if the 101 hook never ran, the later check for 0 would fail instead of
    // passing by chance.
    queuedafter = 99;
    Frame f = Render();
    EXPECT_EQ(calls, (std::vector<std::string>{"102", "draw", "101"}));
    EXPECT_EQ(queuedafter, 0u);
    EXPECT_TRUE(f.Is(80, 60, 0, 255, 0)) << f.At(80, 60).r << " " << f.At(80, 60).g;
    calls.clear();
    context->Enable();
    // Called directly, RenderCamera runs the 101 hook but neither the 102 hook nor the box's draw
    // hook.
    camera->RenderCamera(box);
    EXPECT_EQ(calls, (std::vector<std::string>{"101"}));
}

TEST_F(CameraRender, TheCameraScriptRenderRunsOncePerRender) {
    {
        // The inner scope closes the stream, so the script is fully on disk before SetScript loads
        // it.
        std::ofstream file("Scripts/Camera.lua");
        file << "function Script:Render() renders = (renders or 0) + 1 end\n";
    }
    ASSERT_TRUE(camera->SetScript("Scripts/Camera.lua"));
    Render();
    EXPECT_EQ(Eval("renders"), "1");
    Render();
    EXPECT_EQ(Eval("renders"), "2");
}

}  // namespace

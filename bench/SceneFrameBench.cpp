// Frames per second of the 3D sample scene (examples/scene: a camera, a directional and a
// point light, four turning primitives) at 1024 x 768, 300 frames after a warm-up, each
// frame rendered by World::Render and presented; against the same four surfaces drawn with
// the same shader and lights set once, straight through the surfaces and GL, without the
// scene, octree or batches. Needs a display (run under xvfb-run); prints the cores and
// LP_NUM_THREADS (Mesa llvmpipe's rasteriser threads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/DefaultBackends.h"
#include "core/GraphicsDriver.h"
#include "graphics/Context.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "renderer_gl2/RenderingCamera.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

using namespace Corvantis;

namespace {

const int Warmup = 30;
const int Frames = 300;

struct Scene {
    Window* window = nullptr;
    Context* context = nullptr;
    World* world = nullptr;
    Camera* camera = nullptr;
    std::vector<Model*> models;

    bool Build()
    {
        window = Window::Create("bench", 0, 0, 1024, 768, Window::Titlebar);
        if (!window) return false;
        context = Context::Create(window);
        if (!context) return false;
        world = World::Create();
        world->SetAmbientLight(0.35f);
        camera = Camera::Create();
        camera->SetPosition(0, 0, -6);
        camera->SetClearColor(0.1f, 0.1f, 0.15f, 1);
        DirectionalLight* sun = DirectionalLight::Create();
        sun->SetRotation(35, 20, 0);
        PointLight* lamp = PointLight::Create();
        lamp->SetRange(8);
        lamp->SetPosition(0, 1.5f, -2.5f);
        Model* shapes[4] = {Model::Box(), Model::Sphere(24), Model::Cone(24), Model::Cylinder(24)};
        for (int n = 0; n < 4; ++n) {
            shapes[n]->SetScale(1.3f, 1.3f, 1.3f);
            shapes[n]->SetPosition(-3.75f + n * 2.5f, 0, 0);
            models.push_back(shapes[n]);
        }
        return true;
    }
    void Turn()
    {
        for (size_t n = 0; n < models.size(); ++n) models[n]->Turn(0, 1.0f + n * 0.5f, 0);
    }
    ~Scene()
    {
        if (world) world->Release();
        if (window) window->Release();
    }
};

// Frames per second of Frames calls after Warmup calls, the GPU drained at both ends.
template <class Frame>
double Measure(Frame frame)
{
    for (int i = 0; i < Warmup; ++i) frame();
    glFinish();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i) frame();
    glFinish();
    return Frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames per second through the engine's render path.
double EngineFps(Scene& scene)
{
    auto frame = [&] {
        scene.Turn();
        scene.world->Render();
        scene.context->Sync(false);
    };
    return Measure(frame);
}

// The same frame issued directly: one clear, the default shader enabled once with the
// camera's matrices, and per model its matrix and one draw.
double RawFps(Scene& scene)
{
    scene.world->Render();  // the camera's matrices and the shaders' first use
    GraphicsDriver* gd = GraphicsDriver::GetCurrent();
    Shader* shader = gd->GetDefaultShader();
    auto frame = [&] {
        scene.Turn();
        scene.context->Enable();
        glViewport(0, 0, 1024, 768);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glDepthFunc(GL_LEQUAL);
        glDepthRange(1, 0.1);
        glClearColor(0.1f, 0.1f, 0.15f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gd->projectioncameramatrix = scene.camera->projectioncameramatrix;
        renderingcamera = scene.camera;
        shader->Enable();
        for (Model* model : scene.models) {
            Surface* s = model->GetSurface(0);
            s->Enable(0);
            shader->SetMat4("entitymatrix", model->mat);
            s->Draw();
            s->Disable();
        }
        renderingcamera = nullptr;
        gd->SetShader(nullptr);
        scene.context->Sync(false);
    };
    return Measure(frame);
}

Scene* scene = nullptr;

void BM_EngineFrames(benchmark::State& state)
{
    for (auto _ : state) state.counters["fps"] = EngineFps(*scene);
}
BENCHMARK(BM_EngineFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DirectFrames(benchmark::State& state)
{
    for (auto _ : state) state.counters["fps"] = RawFps(*scene);
}
BENCHMARK(BM_DirectFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    Corvantis::RegisterDefaultBackends();
    if (!NativeWindow::InitVideo()) {
        std::printf("no display: run under xvfb-run\n");
        return 1;
    }
    if (!GraphicsDriver::GetCurrent()) return 1;
    scene = new Scene;
    if (!scene->Build()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const char* threads = std::getenv("LP_NUM_THREADS");
    double engine = EngineFps(*scene), raw = RawFps(*scene);
    std::printf("cores %u, LP_NUM_THREADS %s: engine %.1f fps, direct %.1f fps, ratio %.3f\n",
                std::thread::hardware_concurrency(), threads ? threads : "(unset)", engine, raw, engine / raw);
    delete scene;
    return 0;
}

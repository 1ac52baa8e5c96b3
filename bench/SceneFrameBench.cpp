// N lit boxes (100, 1,000 and 5,000) on a grid that fills a 640 x 480 window, one frame at a
// time: through the engine (World::Render and Context::Sync, the boxes as instances of one
// Model:Box() or as copies, one surface each), against a raw SDL2 + GLEW program that draws
// the same box with the same shader source, the same uniforms and one directional light, one
// glDrawElements per box, with nothing of the engine. Copies have buffers of their own, so
// the raw program draws their rows from buffers of its own too, binding them before each draw.
// Each row prints, engine beside raw: instructions per frame on the main thread and over all
// threads (counted through callgrind in two runs of this program under it, or the processor's
// counter where reachable), GL calls per box, wall time per frame (minimum and median of 100
// frames), the main thread's processor time per frame (median: llvmpipe shades on threads of
// its own, so this shows how much of the wall time the thread that draws takes) and the pixels
// each side covered, to show that both draw the same picture.
// Both sides run in one process with fixed malloc thresholds (GLIBC_TUNABLES, set by starting
// again when unset), so that glibc treats llvmpipe's per-frame memory alike on both sides.
// --no-callgrind leaves the instruction columns out. Needs a display (run under xvfb-run).
#include <SDL2/SDL.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "bench/InstructionCounter.h"
#include "bench/anchor/RawGL.h"
#include "core/GraphicsDriver.h"
#include "graphics/Context.h"
#include "graphics/GraphicsSeams.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"
#include "scene/SceneSeams.h"
#include "scene/World.h"
#include "tests/support/GLCallRecorder.h"
#include "window/NativeWindow.h"
#include "window/Window.h"

using namespace Corvantis;

namespace {

const int Width = 640, Height = 480;
const int Counts[] = {100, 1000, 5000};
int Warmup = 3;
int Frames = 20;
const int WallFrames = 100;

const char* const ShaderPath = "Shaders/Dynamic/default.shader";
const float Spacing = 1.5f;
const float Near = 0.1f, Far = 1000.0f;
const float Ambient = 0.35f;
const float Diffuse[4] = {0.5f, 0.5f, 0.5f, 1};  // the default material's colours
const float Specular[4] = {1, 1, 1, 1};

// The grid: columns and rows, box n's centre, and the camera distance (on -z, looking
// along +z with a 90-degree vertical field of view) at which it fills the window.
struct Grid {
    int columns, rows;
    float distance;
    explicit Grid(int n) {
        columns = static_cast<int>(std::ceil(std::sqrt(n * 4.0 / 3.0)));
        rows = (n + columns - 1) / columns;
        const float aspect = static_cast<float>(Width) / Height;
        distance = 1.05f * std::max(rows * Spacing / 2, columns * Spacing / 2 / aspect) + 0.5f;
    }
    float X(int i) const { return (i % columns - (columns - 1) / 2.0f) * Spacing; }
    float Y(int i) const { return (i / columns - (rows - 1) / 2.0f) * Spacing; }
};

// Pixels of the current read buffer that differ from the clear colour (black).
long CoveredPixels() {
    std::vector<unsigned char> pixels(Width * Height * 4);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    long covered = 0;
    for (size_t p = 0; p < pixels.size(); p += 4)
        if (pixels[p] || pixels[p + 1] || pixels[p + 2]) ++covered;
    return covered;
}

// What one side measured for one row.
struct Figures {
    double instructions = 0;             // per frame, from the counter
    double glcalls = 0;                  // per frame
    double wallmin = 0, wallmedian = 0;  // nanoseconds per frame
    double cpumedian = 0;                // the main thread's, nanoseconds per frame
    long covered = 0;
};

// The calling thread's processor time, in nanoseconds.
double ThreadTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// Counts Frames frames (drawing and presenting) after Warmup frames; with `wall`, then times
// WallFrames frames one by one (wall and main-thread time) and counts the GL calls of one
// more; then the pixels one more frame covers, read back before it is presented.
template <class Draw, class Present>
Figures Measure(InstructionCounter& counter, Draw draw, Present present, bool wall) {
    Figures f;
    for (int i = 0; i < Warmup; ++i) draw(), present();
    glFinish();
    counter.Start();
    for (int i = 0; i < Frames; ++i) draw(), present();
    glFinish();
    f.instructions = counter.Stop() / Frames;
    if (wall) {
        std::vector<double> times, cpu;
        for (int i = 0; i < WallFrames; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpustart = ThreadTime();
            draw(), present();
            glFinish();
            times.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
            cpu.push_back(ThreadTime() - cpustart);
        }
        std::sort(times.begin(), times.end());
        std::sort(cpu.begin(), cpu.end());
        f.wallmin = times.front();
        f.wallmedian = times[times.size() / 2];
        f.cpumedian = cpu[cpu.size() / 2];
        CorvantisTest::GLCallRecorder calls;
        calls.Start(false);
        draw(), present();
        calls.Stop();
        f.glcalls = static_cast<double>(calls.Total());
    }
    draw();
    f.covered = CoveredPixels();
    present();
    return f;
}

// ---- the raw program: SDL2, GLEW and GL only ----

// The vertex and fragment sections of the shader file.
bool ReadShaderFile(std::string& vertex, std::string& fragment) {
    std::ifstream file(ShaderPath);
    if (!file) return false;
    std::string line, *section = nullptr;
    while (std::getline(file, line)) {
        if (line.rfind("@OpenGL2.Vertex", 0) == 0)
            section = &vertex;
        else if (line.rfind("@OpenGL2.Fragment", 0) == 0)
            section = &fragment;
        else if (line.rfind("@", 0) == 0)
            section = nullptr;
        else if (section)
            *section += line + "\n";
    }
    return !vertex.empty() && !fragment.empty();
}

GLuint CompileStage(GLenum type, const std::string& source) {
    GLuint object = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(object, 1, &text, nullptr);
    glCompileShader(object);
    GLint status = GL_FALSE;
    glGetShaderiv(object, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE ? object : 0;
}

GLuint BuildProgram() {
    std::string vertex, fragment;
    if (!ReadShaderFile(vertex, fragment)) return 0;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertex), fs = CompileStage(GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) return 0;
    GLuint program = glCreateProgram();
    glBindAttribLocation(program, 0, "vertex_position");
    glBindAttribLocation(program, 1, "vertex_normal");
    glBindAttribLocation(program, 5, "vertex_color");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status == GL_TRUE ? program : 0;
}

// A unit box: 24 vertices (position, normal, white), 36 indices, the engine's face order.
struct BoxBuffers {
    GLuint vertices = 0, indices = 0;
    void Build() {
        const float h = 0.5f;
        struct Face {
            float n[3];
            float c[4][3];
            bool ccw;
        } faces[6] = {
            {{0, 0, -1}, {{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}}, true},
            {{0, 0, 1}, {{-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h}}, false},
            {{-1, 0, 0}, {{-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h}}, false},
            {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}, true},
            {{0, -1, 0}, {{-h, -h, -h}, {-h, -h, h}, {h, -h, h}, {h, -h, -h}}, false},
            {{0, 1, 0}, {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}}, true},
        };
        std::vector<float> data;  // 24 positions, then 24 normals, then 24 colours
        std::vector<unsigned short> index;
        for (int part = 0; part < 3; ++part)
            for (const Face& f : faces)
                for (int k = 0; k < 4; ++k) {
                    if (part == 0) data.insert(data.end(), {f.c[k][0], f.c[k][1], f.c[k][2]});
                    if (part == 1) data.insert(data.end(), {f.n[0], f.n[1], f.n[2]});
                    if (part == 2) data.insert(data.end(), {1, 1, 1, 1});
                }
        for (int f = 0; f < 6; ++f) {
            const unsigned short b = static_cast<unsigned short>(4 * f);
            if (faces[f].ccw)
                index.insert(index.end(), {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2), b,
                                           static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)});
            else
                index.insert(index.end(), {static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 1), b,
                                           static_cast<unsigned short>(b + 3), static_cast<unsigned short>(b + 2), b});
        }
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, data.size() * sizeof(float), data.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, index.size() * 2, index.data(), GL_STATIC_DRAW);
    }
    void Bind() const {
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        Point();
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(5);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    }
    // The attribute pointers into the bound vertex buffer.
    static void Point() {
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(24 * 3 * sizeof(float)));
        glVertexAttribPointer(5, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(24 * 6 * sizeof(float)));
    }
    // Binds these buffers where Bind bound others of the same layout.
    void Rebind() const {
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        Point();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    }
};

// Column-major 4 x 4 matrices as GL takes them.
struct Matrix {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[k * 4 + row] * b.m[c * 4 + k];
            r.m[c * 4 + row] = s;
        }
    return r;
}

// The raw frame's fixed state: the program, its uniform locations, the box, the matrices.
struct RawScene {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0;
    BoxBuffers box;
    std::vector<BoxBuffers> own;  // a box's buffers for each box, for the copies' rows
    GLint entitymatrix = -1;

    bool Open() {
        SetEnginePixelFormat();
        window = SDL_CreateWindow("raw", 0, 0, Width, Height, SDL_WINDOW_OPENGL);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        if (!context) return false;
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(0);
        glewExperimental = GL_TRUE;
        if (glewInit() != GLEW_OK) return false;
        program = BuildProgram();
        if (!program) return false;
        box.Build();
        own.resize(Counts[sizeof(Counts) / sizeof(Counts[0]) - 1]);
        for (BoxBuffers& b : own) b.Build();
        entitymatrix = glGetUniformLocation(program, "entitymatrix");
        return true;
    }
    ~RawScene() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
    }

    // The uniforms every box shares, set once per frame: camera, ambient light, material
    // colours and one directional light (along +z in camera space) in slot 0.
    void SetFrameUniforms(const Grid& grid) const {
        const float a = static_cast<float>(Width) / Height;
        Matrix projection;  // glFrustum(-n a, n a, -n, n, n, f)
        std::fill(projection.m, projection.m + 16, 0.0f);
        projection.m[0] = 1 / a;
        projection.m[5] = 1;
        projection.m[10] = -(Far + Near) / (Far - Near);
        projection.m[11] = -1;
        projection.m[14] = -2 * Far * Near / (Far - Near);
        Matrix view;  // the camera at (0, 0, -distance) looking along +z: x and z turned over
        view.m[0] = -1;
        view.m[10] = -1;
        view.m[14] = -grid.distance;
        const Matrix projectioncamera = Multiply(projection, view);
        const float normal[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
        glUniformMatrix4fv(glGetUniformLocation(program, "projectioncameramatrix"), 1, GL_FALSE, projectioncamera.m);
        glUniformMatrix4fv(glGetUniformLocation(program, "camerainversematrix"), 1, GL_FALSE, view.m);
        glUniformMatrix3fv(glGetUniformLocation(program, "camerainversenormalmatrix"), 1, GL_FALSE, normal);
        glUniform4f(glGetUniformLocation(program, "lighting_ambient"), Ambient, Ambient, Ambient, 1);
        glUniform4fv(glGetUniformLocation(program, "materialcolordiffuse"), 1, Diffuse);
        glUniform4fv(glGetUniformLocation(program, "materialcolorspecular"), 1, Specular);
        const float range[4] = {}, cones[8] = {1, 0, 1, 0, 1, 0, 1, 0}, direction[12] = {0, 0, 1};
        const float position[16] = {}, color[16] = {1, 1, 1, 1}, specular[16] = {1, 1, 1, 1};
        glUniform1fv(glGetUniformLocation(program, "lightrange[0]"), 4, range);
        glUniform2fv(glGetUniformLocation(program, "lightingconeanglescos[0]"), 4, cones);
        glUniform3fv(glGetUniformLocation(program, "lightdirection[0]"), 4, direction);
        glUniform4fv(glGetUniformLocation(program, "lightposition[0]"), 4, position);
        glUniform4fv(glGetUniformLocation(program, "lightcolor[0]"), 4, color);
        glUniform4fv(glGetUniformLocation(program, "lightspecular[0]"), 4, specular);
    }

    // With ownbuffers, box i is drawn from own[i].
    void Draw(int n, bool ownbuffers) const {
        const Grid grid(n);
        glViewport(0, 0, Width, Height);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CW);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program);
        SetFrameUniforms(grid);
        box.Bind();
        Matrix m;  // the w components white: the instance colour
        m.m[3] = m.m[7] = m.m[11] = 1;
        for (int i = 0; i < n; ++i) {
            m.m[12] = grid.X(i);
            m.m[13] = grid.Y(i);
            glUniformMatrix4fv(entitymatrix, 1, GL_FALSE, m.m);
            if (ownbuffers) own[i].Rebind();
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
        }
    }
    void Present() const { SDL_GL_SwapWindow(window); }
};

// ---- the engine ----

struct EngineScene {
    Window* window = nullptr;
    Context* context = nullptr;
    World* world = nullptr;
    Camera* camera = nullptr;

    bool Open() {
        window = Window::Create("engine", 0, 0, Width, Height, Window::Titlebar);
        if (!window) return false;
        context = Context::Create(window);
        return context != nullptr;
    }
    // A world with the camera, one directional light (along +z) and n boxes.
    void Build(int n, bool instances) {
        Close();
        const Grid grid(n);
        world = World::Create();
        world->SetAmbientLight(Ambient);
        camera = Camera::Create();
        camera->SetPosition(0, 0, -grid.distance);
        camera->SetClearColor(0, 0, 0, 1);
        DirectionalLight::Create();
        Model* first = nullptr;
        for (int i = 0; i < n; ++i) {
            Model* box = !first ? Model::Box() : instances ? static_cast<Model*>(first->Instance()) : Model::Box();
            if (!first) first = box;
            box->SetPosition(grid.X(i), grid.Y(i), 0);
        }
    }
    void Draw() const { world->Render(); }
    void Present() const { context->Sync(false); }
    void Close() {
        if (world) world->Release();
        world = nullptr;
    }
    ~EngineScene() {
        Close();
        if (window) window->Release();
    }
};

// Finds the base assets (the shader file) next to the executable when not in the folder.
bool EnterAssetFolder() {
    if (access(ShaderPath, R_OK) == 0) return true;
    char exe[PATH_MAX] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) <= 0) return false;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/')) + "/../assets/base";
    return chdir(dir.c_str()) == 0 && access(ShaderPath, R_OK) == 0;
}

// The malloc thresholds both sides run with: fixed, so that glibc neither moves them with
// the sizes freed nor gives llvmpipe's per-frame memory back to the kernel.
const char* const Tunables = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=536870912";

// Where a counting run under callgrind writes its figures (raw shared, raw own, engine
// instances, engine copies, each count in turn), one per line.
const char* const CountsVariable = "SCENEFRAME_COUNTS_FILE";

const char* const Kinds[4] = {"raw", "raw own", "instances", "copies"};

// Runs this program under callgrind and reads back the per-frame instruction counts of its
// rows; false where callgrind could not run.
bool CountUnderCallgrind(int argc, char** argv, bool mainthread, double counts[4][3]) {
    char path[] = "/tmp/sceneframe-counts-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    setenv(CountsVariable, path, 1);
    const int status = InstructionCounter::RunUnderCallgrind(argc, argv, "--no-callgrind", mainthread);
    unsetenv(CountsVariable);
    std::ifstream in(path);
    bool read = status == 0;
    for (int k = 0; k < 4 && read; ++k)
        for (int c = 0; c < 3 && read; ++c) read = static_cast<bool>(in >> counts[k][c]);
    std::remove(path);
    return read;
}

std::string Millions(double v) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2fM", v / 1e6);
    return text;
}

std::string Milliseconds(double ns) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", ns / 1e6);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // The runs under callgrind start this program by its path after it changed folders.
    static char self[PATH_MAX];
    if (realpath("/proc/self/exe", self)) argv[0] = self;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables || std::strcmp(tunables, Tunables) != 0) {
        setenv("GLIBC_TUNABLES", Tunables, 1);
        execv("/proc/self/exe", argv);
        std::printf("could not start again with GLIBC_TUNABLES set\n");
        return 1;
    }
    bool callgrind = true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--no-callgrind") == 0) callgrind = false;
    const char* countsfile = std::getenv(CountsVariable);
    Corvantis::RegisterDefaultBackends();
    Corvantis::InstallScriptHost();
    Corvantis::InstallSceneSeams();
    Corvantis::InstallGraphicsSeams();
    if (!EnterAssetFolder()) {
        std::printf("no %s here or in ../assets/base beside the executable\n", ShaderPath);
        return 1;
    }
    if (!NativeWindow::InitVideo()) {
        std::printf("no display: run under xvfb-run\n");
        return 1;
    }
    InstructionCounter counter;
    const bool counting = countsfile && counter.Callgrind();
    if (counting) Frames = 3, Warmup = 2;
    Figures figures[4][3];  // by kind, then count

    // The raw program first, in a window and context of its own, closed before the engine
    // opens its own.
    {
        RawScene scene;
        if (!scene.Open()) {
            std::printf("the raw program could not open its window, context or shader\n");
            return 1;
        }
        for (int own = 0; own < 2; ++own)
            for (int c = 0; c < 3; ++c)
                figures[own][c] = Measure(
                    counter, [&] { scene.Draw(Counts[c], own != 0); }, [&] { scene.Present(); }, !counting);
    }

    OpenGL2GraphicsDriver::Register();
    if (!GraphicsDriver::GetCurrent()) return 1;
    EngineScene engine;
    if (!engine.Open()) return 1;
    for (int instances = 1; instances >= 0; --instances)
        for (int c = 0; c < 3; ++c) {
            engine.Build(Counts[c], instances != 0);
            figures[3 - instances][c] = Measure(
                counter, [&] { engine.Draw(); }, [&] { engine.Present(); }, !counting);
        }
    if (counting) {
        std::ofstream out(countsfile);
        for (auto& kind : figures)
            for (const Figures& f : kind) out << f.instructions << "\n";
        return 0;
    }

    // Instructions: this process's counter where it counts, else callgrind's runs.
    double mainthread[4][3] = {}, allthreads[4][3] = {};
    bool hasmain = counter.Instructions(), hasall = false;
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 3; ++c) mainthread[k][c] = figures[k][c].instructions;
    if (callgrind && !hasmain) hasmain = CountUnderCallgrind(argc, argv, true, mainthread);
    if (callgrind) hasall = CountUnderCallgrind(argc, argv, false, allthreads);

    std::printf(
        "%d x %d; instructions per frame (%s), GL calls per box, wall ms per frame (%d frames); "
        "GLIBC_TUNABLES=%s\n",
        Width, Height,
        callgrind                ? "callgrind"
        : counter.Instructions() ? "this thread"
                                 : "not counted",
        WallFrames, Tunables);
    std::printf(
        "instances beside the raw program drawing every box from one buffer, copies beside it drawing "
        "each box from its own\n");
    std::printf("%-9s %5s | %-26s | %-26s | %-14s | %-20s | %-20s | %-20s | %s\n", "boxes", "count",
                "main thread engine/raw", "all threads engine/raw", "GL/box eng/raw", "wall min eng/raw ms",
                "wall median eng/raw", "main CPU med eng/raw", "pixels engine/raw");
    auto ratio = [](double a, double b) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.3fx", b > 0 ? a / b : 0.0);
        return std::string(text);
    };
    for (int k = 2; k < 4; ++k)
        for (int c = 0; c < 3; ++c) {
            const int r = k - 2;  // the raw row beside it
            const Figures &e = figures[k][c], &w = figures[r][c];
            const double n = Counts[c];
            auto pair = [&](bool has, const double(&v)[4][3]) {
                return has ? Millions(v[k][c]) + " / " + Millions(v[r][c]) + " " + ratio(v[k][c], v[r][c])
                           : std::string("-");
            };
            char gl[32];
            std::snprintf(gl, sizeof(gl), "%.1f / %.1f", e.glcalls / n, w.glcalls / n);
            std::printf(
                "%-9s %5d | %-26s | %-26s | %-14s | %-20s | %-20s | %-20s | %ld / %ld\n", Kinds[k], Counts[c],
                pair(hasmain, mainthread).c_str(), pair(hasall, allthreads).c_str(), gl,
                (Milliseconds(e.wallmin) + " / " + Milliseconds(w.wallmin) + " " + ratio(e.wallmin, w.wallmin)).c_str(),
                (Milliseconds(e.wallmedian) + " / " + Milliseconds(w.wallmedian) + " " +
                 ratio(e.wallmedian, w.wallmedian))
                    .c_str(),
                (Milliseconds(e.cpumedian) + " / " + Milliseconds(w.cpumedian) + " " + ratio(e.cpumedian, w.cpumedian))
                    .c_str(),
                e.covered, w.covered);
        }
    return 0;
}

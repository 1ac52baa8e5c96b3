// The OpenGL 2 camera render: one camera's view of its world drawn into the current buffer
// (through the camera's post-effect buffer when it has effects), with the shadow pass, the
// editor grid, the batches, the occlusion pass and the sorted entities, ending in the 2D
// state of the buffer it started from.
#include <algorithm>
#include <cmath>

#include "core/Math.h"
#include "core/ObjectHold.h"
#include "core/Transform.h"
#include "graphics/Batch.h"
#include "graphics/Buffer.h"
#include "graphics/Context.h"
#include "graphics/Material.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2Camera.h"
#include "renderer_gl2/OpenGL2Context.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "renderer_gl2/OpenGL2Material.h"
#include "renderer_gl2/RenderingCamera.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "window/Window.h"

namespace Corvantis {

namespace {

constexpr int BeforeSceneHook = 102;  // void(Camera*), before the visible-entity pass
constexpr int AfterSceneHook = 101;   // void(Camera*), after the sorted entities
constexpr int OcclusionSlot = 7;
constexpr int GridSlot = 13;

void LoadMatrix(const Mat4& m)
{
    const GLfloat a[16] = {m.i.x, m.i.y, m.i.z, m.i.w, m.j.x, m.j.y, m.j.z, m.j.w,
                           m.k.x, m.k.y, m.k.z, m.k.w, m.t.x, m.t.y, m.t.z, m.t.w};
    glLoadMatrixf(a);
}

void SetPolygonMode(int mode)
{
    if (mode == 1) glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
    else if (mode == 2) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    else if (mode == 4) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// Marks (or clears) the camera being drawn, for the shader uniforms and the materials.
void SetRenderingCamera(Camera* camera)
{
    renderingcamera = camera;
    OpenGL2Material::renderingmaterialmode = camera ? camera->materialmode : -1;
}

// Gives the camera being drawn back to the one this render interrupted (none outside a nested
// render) when the render ends, also when an error unwinds through it.
struct RenderingCameraScope {
    explicit RenderingCameraScope(Camera* outer) : outer(outer) {}
    ~RenderingCameraScope() { SetRenderingCamera(outer); }
    Camera* outer;
    RenderingCameraScope(const RenderingCameraScope&) = delete;
    RenderingCameraScope& operator=(const RenderingCameraScope&) = delete;
};

// The window of a target that is a window's context: the window deletes its context when it
// dies, whoever holds the context.
Window* TargetWindow(Buffer* target)
{
    return target && target->iscontext ? static_cast<Context*>(target)->GetWindow() : nullptr;
}

// Identity with the box's size on the diagonal and its centre as translation.
Mat4 BoxMatrix(const AABB& box)
{
    Mat4 m;
    m.i.x = box.max.x - box.min.x;
    m.j.y = box.max.y - box.min.y;
    m.k.z = box.max.z - box.min.z;
    m.t = Vec4((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2, 1);
    return m;
}

// The driver the camera was made by (the current one when that is gone).
OpenGL2GraphicsDriver* OpenGL2CameraDriver(Entity* camera)
{
    GraphicsDriver* gd = Driver::IsLive(camera->occlusiondriver) ? camera->occlusiondriver : GraphicsDriver::GetCurrent();
    return dynamic_cast<OpenGL2GraphicsDriver*>(gd);
}

}  // namespace

void OpenGL2Camera::RenderCamera(Entity* only)
{
    // Script functions called by the render ("Render", "Draw", hooks) may release the camera,
    // the target, or the window whose context the target is: each lives until the render ends.
    ObjectHold holdcamera(this);
    // A camera of another World rendered from a "Draw" function gives the outer one back.
    Camera* outercamera = renderingcamera;
    CallFunction("Render");
    ResetStats();
    Buffer* B = Buffer::GetCurrent();
    ObjectHold holdwindow(TargetWindow(B));
    ObjectHold holdtarget(B);
    bool context = B && B->iscontext;
    const int w = B ? B->GetWidth() : 0;
    const int h = B ? B->GetHeight() : 0;
    ++framecounter;
    if (h != 0) aspectratio = static_cast<float>(w) / static_cast<float>(h);
    RenderPostEffectsBegin(w, h);
    if (posteffectbuffer) {
        posteffectbuffer->Enable();
        context = false;
    }
    octreenodesvisited = polygonsdrawn = occlusionqueriesdrawn = 0;
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    if (!gd || !gd->currentcontext) return;

    RenderingCameraScope renderingscope(outercamera);
    SetRenderingCamera(this);
    UpdateFrustum();
    if (!only) {
        CallHooks(BeforeSceneHook);
        // What the entities draw at once waits in the batches for the projection and the
        // clear below.
        {
            struct Pass {
                unsigned char& flag;
                const unsigned char outer;
                ~Pass() { flag = outer; }
            } pass{visiblepass, visiblepass};
            visiblepass = 1;
            ForEachVisibleEntity();
        }
        const bool shadows = !shadowqueue.empty();
        if (shadows) {
            std::list<Entity*> queue;
            queue.swap(shadowqueue);
            for (Entity* caster : queue) {
                if (caster->shadowmode != 2 || caster->Hidden()) continue;
                caster->DrawShadow();
                Entity* model = caster->shadowmodel;
                if (model && model->cameradrawframe != framecounter) model->Draw(this, true, false);
            }
        }
        // The shadow renders, or a "Draw" function that rendered into a buffer of its own,
        // may have changed the target.
        Buffer* target = posteffectbuffer ? posteffectbuffer : B;
        if (target && (shadows || Buffer::GetCurrent() != target)) {
            if (target == B) B->EnableAgain();
            else target->Enable();
        }
    }
    // The shadow renders made their own cameras current.
    SetRenderingCamera(this);

    const float n = range.x, f = range.y, a = aspectratio, k = frustumfactor, z = zoom;
    Mat4 P;
    float sy = -1;
    if (projectionmode == 1 || projectionmode == 2) {
        if (projectionmode == 1) {
            P.SetFrustum(-n * k * a, n * k * a, -n * k, n * k, n, f);
            glDepthRange(f, n);
        } else {
            P.SetOrtho(-w / 2.0f / z, w / 2.0f / z, -h / 2.0f / z, h / 2.0f / z, -n, -f);
            glDepthRange(n, f);
        }
        glFrontFace(context ? GL_CW : GL_CCW);
        sy = context ? -1.0f : 1.0f;
    }
    Mat4 F;
    F.j.y = sy;
    F.k.z = -1;
    P *= F;

    const Mat4 V = mat.Inverse();
    gd->projectionmatrix = P;
    gd->projectioncameramatrix = P.Multiply(V);
    prevprojectioncameramatrix = projectioncameramatrix;
    projectioncameramatrix = gd->projectioncameramatrix;

    glMatrixMode(GL_PROJECTION);
    LoadMatrix(projectionmatrix);
    glMatrixMode(GL_MODELVIEW);
    LoadMatrix(V);

    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, w, h);

    GLbitfield mask = 0;
    if (clearmode & 1) mask |= GL_COLOR_BUFFER_BIT;
    if (clearmode & 2) mask |= GL_DEPTH_BUFFER_BIT;
    if (mask) {
        glClearColor(clearcolor.x, clearcolor.y, clearcolor.z, clearcolor.w);
        glClear(mask);
    }

    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    DrawGrid();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);

    camerainversematrix = V;
    if (only) only->DrawChildren(this, true);
    SetPolygonMode(drawmode);
    if (!only) DrawBatches();
    if (!only && debugnavigationmode) {
        DrawNavigationDebug();
        DrawBatches();
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!only) {
        if (occlusioncullingmode) DrawOcclusionQueries();
        DrawQueuedEntities();
    }
    CallHooks(AfterSceneHook);
    gd->SetShader(nullptr);
    if (posteffectbuffer && B) RenderPostEffects(B);
    SetRenderingCamera(outercamera);

    // The 2D state of the target: a window draws clockwise with y flipped by its
    // projection, a render buffer counter-clockwise with its own.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDepthRange(-1, 1);
    const bool targetcontext = B && B->iscontext;
    glFrontFace(targetcontext ? GL_CW : GL_CCW);
    if (targetcontext)
        gd->projectionmatrix.SetOrtho(0, static_cast<float>(w), 0, static_cast<float>(h), -1, 1);
    else
        gd->projectionmatrix.SetOrtho(0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gd->SetShader(nullptr);
    // The materials left blending off; the 2D drawing after the render blends as the
    // current context says.
    if (gd->currentcontext) gd->SetBlendMode(gd->currentcontext->blendmode);
}

void OpenGL2Camera::RenderPostEffects(Buffer* target)
{
    auto* source = dynamic_cast<OpenGL2Buffer*>(posteffectbuffer);
    auto* resolved = dynamic_cast<OpenGL2Buffer*>(resolvebuffer);
    if (source && resolved) {
        // One blit of colour and depth into the single-sampled copy.
        resolved->Enable();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved->framebuffer);
        const int w = source->GetWidth(), h = source->GetHeight();
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, resolved->framebuffer);
    }
    Camera::RenderPostEffects(target);
}

void OpenGL2Camera::DrawOcclusionQueries()
{
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    Shader* shader = nullptr;
    if (gd) {
        if (!gd->shaders[OcclusionSlot]) gd->shaders[OcclusionSlot] = Shader::Load("./Shaders/OcclusionQuery.shader", 0);
        shader = gd->shaders[OcclusionSlot];
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1, -1);
    if (boxsurface) boxsurface->Enable(0);
    if (shader) shader->Enable();
    for (OcclusionQuery* query : occlusionqueue) {
        if (shader) shader->SetMat4("entitymatrix", BoxMatrix(query->box));
        query->Begin();
        if (boxsurface) boxsurface->Draw();
        query->End();
    }
    occlusionqueriesdrawn = static_cast<int>(occlusionqueue.size());
    occlusionqueue.clear();
    if (shader && gd) gd->SetShader(nullptr);
    if (boxsurface) boxsurface->Disable();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}

void OpenGL2Camera::DrawAABB(const AABB& box, int mode)
{
    Surface* surface = mode == 1 ? wireboxsurface : boxsurface;
    if (surface) DrawInstance(surface->batch, BoxMatrix(box), Vec4(1, 1, 1, 1), this);
}

// ---- the editor grid ----

void OpenGL2Camera::SetGrid(float spacing, int majorlines, const Vec4& color, const Vec4& majorcolor)
{
    gridspacing = spacing;
    gridcolor = color;
    gridmajorcolor = majorcolor;
    if (majorlines == gridmajorlines) return;
    gridmajorlines = majorlines;
    for (Surface** surface : {&gridsurface, &majorgridsurface}) {
        if (*surface) (*surface)->Release();
        *surface = nullptr;
    }
}

namespace {

// N x N cells of size 1 in the local XY plane, as lines; the two lines through the origin
// in the major colour, the others in `color`.
Surface* BuildGridSurface(GraphicsDriver* gd, int N, const Vec4& color, const Vec4& majorcolor, Material* material)
{
    Surface* s = gd->CreateSurface();
    s->drawmode = Surface::Lines;
    auto line = [&](const Vec3& p0, const Vec3& p1, bool major) {
        const Vec4& c = major ? majorcolor : color;
        int a = s->AddVertex(p0, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), c);
        int b = s->AddVertex(p1, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), c);
        s->AddIndice(b);
        s->AddIndice(a);
    };
    for (int i = 0; i < N; ++i) line(Vec3(i, 0, 0), Vec3(i, N, 0), i == 0);
    for (int i = 0; i < N; ++i) line(Vec3(0, i, 0), Vec3(N, i, 0), i == 0);
    s->Upload();
    s->SetMaterial(material);
    return s;
}

// The matrix the grid shader rebuilds unchanged: the fourth components set to 1.
void SetFourthToOne(Mat4& m) { m.i.w = m.j.w = m.k.w = m.t.w = 1; }

}  // namespace

void OpenGL2Camera::DrawGrid()
{
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    Buffer* buffer = Buffer::GetCurrent();
    const float W = buffer ? static_cast<float>(buffer->GetWidth()) : 0;
    const float H = buffer ? static_cast<float>(buffer->GetHeight()) : 0;
    const int savedmodeldrawmode = modeldrawmode;
    modeldrawmode = 0;
    const Vec3 p = Transform::Point(Vec3(0, 0, 0), nullptr, this) * -1.0f;
    if (!gridmode || !gd) {
        modeldrawmode = savedmodeldrawmode;
        return;
    }
    const int N = gridmajorlines;
    if (!gridsurface) {
        Material* material = Material::Create();
        gridsurface = BuildGridSurface(gd, N, gridcolor, gridmajorcolor, material);
        majorgridsurface = BuildGridSurface(gd, N, gridmajorcolor, gridmajorcolor, material);
        if (material) material->Release();
    }
    Shader*& g = gd->shaders[GridSlot];
    if (!g) g = Shader::Load("Shaders/grid.shader", 0);
    const Vec4 white(1, 1, 1, 1);

    if (projectionmode == 2) {
        const float z = zoom;
        const float S = world ? world->bounds.max.x - world->bounds.min.x : 1024.0f;
        const double planes[6][4] = {{-1, 0, 0, S / 2}, {1, 0, 0, S / 2},  {0, -1, 0, S / 2},
                                     {0, 1, 0, S / 2},  {0, 0, -1, S / 2}, {0, 0, 1, S / 2}};
        for (int i = 0; i < 6; ++i) {
            glEnable(GL_CLIP_PLANE0 + i);
            glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
        }
        float s = gridspacing;
        const bool L = s * z < 8;
        if (g && s * z * N >= 8) {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            Mat4 M = mat;
            SetFourthToOne(M);
            if (L) s *= N;
            M.i = M.i * s;
            M.j = M.j * s;
            M.k = M.k * s;
            g->Enable();
            g->SetVec4("Color", white);
            g->SetVec4("materialcolordiffuse", white);
            Surface* G = L ? majorgridsurface : gridsurface;
            G->Enable(0);
            const int x0 = static_cast<int>(std::floor(((p.x - W / z / 2) / N) / s));
            const int x1 = static_cast<int>(std::ceil(((p.x + W / z / 2) / N) / s));
            const int y0 = static_cast<int>(std::floor(((p.y - H / z / 2) / N) / s));
            const int y1 = static_cast<int>(std::ceil(((p.y + H / z / 2) / N) / s));
            for (int ta = x0; ta < x1; ++ta) {
                for (int tb = y0; tb < y1; ++tb) {
                    const float fa = static_cast<float>(ta * N), fb = static_cast<float>(tb * N);
                    M.t.x = fa * M.i.x + fb * M.j.x;
                    M.t.y = fa * M.i.y + fb * M.j.y;
                    M.t.z = fa * M.i.z + fb * M.j.z;
                    SetFourthToOne(M);
                    g->SetMat4("entitymatrix", M);
                    G->Draw();
                }
            }
            G->Disable();
        }
        for (int i = 0; i < 6; ++i) glDisable(GL_CLIP_PLANE0 + i);
        if (!gd->axissurface) {
            gd->axissurface = gd->CreateSurface();
            gd->axissurface->drawmode = Surface::Lines;
            gd->axissurface->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), white);
            gd->axissurface->AddVertex(Vec3(1, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), white);
            gd->axissurface->AddIndice(0);
            gd->axissurface->AddIndice(1);
        }
        if (g) {
            // Lines given in camera space at the depth of the world origin, clamped to the
            // world's bounds.
            Surface* axis = gd->axissurface;
            const float depth = -p.z;
            Mat4 M;
            SetFourthToOne(M);
            auto drawline = [&](float ax, float ay, float bx, float by, const Vec4* diffuse, bool clamp) {
                for (int v = 0; v < 2; ++v) {
                    Vec3 q = Transform::Point(Vec3(v ? bx : ax, v ? by : ay, depth), this, nullptr);
                    if (clamp) {
                        q.x = Math::Clamp(q.x, -S / 2, S / 2);
                        q.y = Math::Clamp(q.y, -S / 2, S / 2);
                        q.z = Math::Clamp(q.z, -S / 2, S / 2);
                    }
                    axis->SetVertexPosition(v, q);
                }
                axis->Enable(0);
                g->Enable();
                if (diffuse) {
                    g->SetVec4("Color", white);
                    g->SetVec4("materialcolordiffuse", *diffuse);
                }
                g->SetMat4("entitymatrix", M);
                axis->Draw();
                axis->Disable();
            };
            const float hw = W / z / 2, hh = H / z / 2;
            drawline(S / 2 - p.x, -hh, S / 2 - p.x, hh, &gridmajorcolor, true);
            drawline(-S / 2 - p.x, -hh, -S / 2 - p.x, hh, &gridmajorcolor, true);
            drawline(-hw, S / 2 - p.y, hw, S / 2 - p.y, nullptr, true);
            drawline(-hw, -S / 2 - p.y, hw, -S / 2 - p.y, nullptr, true);
            drawline(-W / z, -p.y, W / z, -p.y, &primitivecolor, false);
            drawline(-p.x, -H / z, -p.x, H / z, nullptr, false);
        }
    } else {
        const Vec3 c(mat.t.x, mat.t.y, mat.t.z);
        const float hh = std::max(2 * c.y, 10.0f);
        const float s = gridspacing;
        const bool L = s < 0.01f * hh;
        if (s > 0.02f * hh / N && g) {
            const float s2 = L ? N * s : s;
            Surface* G = L ? majorgridsurface : gridsurface;
            G->Enable(0);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            Mat4 M(Vec4(s2, 0, 0, 1), Vec4(0, 0, s2, 1), Vec4(0, -s2, 0, 1), Vec4(0, 0, 0, 1));
            g->Enable();
            g->SetVec4("Color", white);
            g->SetVec4("materialcolordiffuse", white);
            const int x0 = static_cast<int>(std::floor((c.x - hh) / N / s2));
            const int x1 = static_cast<int>(std::ceil((c.x + hh) / N / s2));
            const int z0 = static_cast<int>(std::floor((c.z - hh) / N / s2));
            const int z1 = static_cast<int>(std::ceil((c.z + hh) / N / s2));
            for (int ta = x0; ta < x1; ++ta) {
                for (int tb = z0; tb < z1; ++tb) {
                    M.t = Vec4(ta * N * s2, 0, tb * N * s2, 1);
                    g->SetMat4("entitymatrix", M);
                    G->Draw();
                }
            }
            G->Disable();
        }
    }
    gd->SetShader(nullptr);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    modeldrawmode = savedmodeldrawmode;
}

}  // namespace Corvantis

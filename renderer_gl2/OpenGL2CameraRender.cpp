// The OpenGL 2 camera render: one camera's view of its world drawn into the current buffer
// (through the camera's post-effect buffer when it has effects), with the shadow pass, the
// editor grid, the batches, the occlusion pass and the sorted entities, ending in the 2D
// state of the buffer it started from.
//
// World::Render calls RenderCamera on each shown camera, newest first. This file has one method
// per phase (projection, clear, grid with one method per projection mode, visible-entity walk,
// shadow pass, batches, occlusion pass, sorted entities, post effects, and the 2D state of the
// buffer it started from). During the visible-entity walk, which comes before the projection
// and the clear, whatever an entity draws at once (sprites, emitters without a sorting
// material, debug boxes: Camera::DrawInstance) joins the camera's batches instead, to be drawn
// after the clear with this frame's matrices. renderer_gl2/RenderingCamera keeps the camera
// being drawn and installs Shader::cameraupdater, which hands every enabled shader the camera
// uniforms. Models turn each surface into an instance of the surface's batch
// (OpenGL2ModelDraw.cpp). The post-effect buffers and passes are the camera's
// (scene/CameraPostEffects.cpp); the OpenGL 2 camera only resolves a multisampled scene into a
// single-sampled copy first. Projected shadows (scene/EntityShadow.cpp) render the caster alone
// through its shadow camera into a small buffer, blur it into a smaller one, and gather the
// level geometry under the caster (merged map models and brushes, also as children of anything
// there) into a shadow model drawn with Shaders/Effects/projectedshadow.shader.
#include <algorithm>
#include <cmath>
#include <typeinfo>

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
#include "renderer_gl2/OpenGL2Batch.h"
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

// The camera's projection modes (0 draws nothing and leaves the projection as it is).
constexpr int PerspectiveProjection = 1;
constexpr int OrthographicProjection = 2;

void LoadMatrix(const Mat4& m) {
    GLfloat a[16];
    m.GetFloats(a);
    glLoadMatrixf(a);
}

// Marks (or clears) the camera being drawn, for the shader uniforms and the materials.
void SetRenderingCamera(Camera* camera) {
    renderingcamera = camera;
    RenewCameraUniforms();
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

// Sets a variable for its own life and gives the old value back after, also when an error
// unwinds through it.
template <class T>
struct ValueScope {
    ValueScope(T& variable, T value) : variable(variable), outer(variable) { variable = value; }
    ~ValueScope() { variable = outer; }
    T& variable;
    const T outer;
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;
};

// No depth test and no depth writes for its life; both on again after.
struct DepthOffScope {
    // With `off` false nothing is switched off: the depth test and writes only end up on.
    explicit DepthOffScope(bool off) {
        if (!off) return;
        GLState::Disable(GL_DEPTH_TEST);
        GLState::DepthMask(GL_FALSE);
    }
    ~DepthOffScope() {
        GLState::Enable(GL_DEPTH_TEST);
        GLState::DepthMask(GL_TRUE);
    }
    DepthOffScope(const DepthOffScope&) = delete;
    DepthOffScope& operator=(const DepthOffScope&) = delete;
};

// The window of a target that is a window's context: the window deletes its context when it
// dies, whoever holds the context.
Window* TargetWindow(Buffer* target) {
    return target && target->iscontext ? static_cast<Context*>(target)->GetWindow() : nullptr;
}

// Identity with the box's size on the diagonal and its centre as translation.
Mat4 BoxMatrix(const AABB& box) {
    Mat4 m;
    m.i.x = box.max.x - box.min.x;
    m.j.y = box.max.y - box.min.y;
    m.k.z = box.max.z - box.min.z;
    m.t = Vec4((box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2, 1);
    return m;
}

// The driver the camera was made by (the current one when that is gone).
OpenGL2GraphicsDriver* OpenGL2CameraDriver(Entity* camera) {
    GraphicsDriver* gd =
        Driver::IsLive(camera->occlusiondriver) ? camera->occlusiondriver : GraphicsDriver::GetCurrent();
    return dynamic_cast<OpenGL2GraphicsDriver*>(gd);
}

}  // namespace

void OpenGL2Camera::RenderCamera(Entity* only) {
    // Script functions called by the render ("Render", "Draw", hooks) may release the camera,
    // the target, or the window whose context the target is: each lives until the render ends.
    ObjectHold holdcamera(this);
    // A camera of another World rendered from a "Draw" function gives the outer one back.
    Camera* outercamera = renderingcamera;
    CallFunction("Render");
    ResetStats();
    Buffer* target = Buffer::GetCurrent();
    ObjectHold holdwindow(TargetWindow(target));
    ObjectHold holdtarget(target);
    // A window's context draws with y flipped; a render buffer, the post-effect one too, not.
    bool windowtarget = target && target->iscontext;
    const int width = target ? target->GetWidth() : 0;
    const int height = target ? target->GetHeight() : 0;
    ++framecounter;
    if (height != 0) aspectratio = static_cast<float>(width) / static_cast<float>(height);
    RenderPostEffectsBegin(width, height);
    if (posteffectbuffer) {
        posteffectbuffer->Enable();
        windowtarget = false;
    }
    octreenodesvisited = polygonsdrawn = occlusionqueriesdrawn = 0;
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    if (!gd || !gd->currentcontext) return;

    RenderingCameraScope renderingscope(outercamera);
    SetRenderingCamera(this);
    UpdateFrustum();
    if (!only) CollectScene(target);
    // The shadow renders made their own cameras current.
    SetRenderingCamera(this);

    SetUpMatrices(gd, width, height, windowtarget);
    ClearTarget(width, height);
    {
        // Switched off only for a grid to draw.
        DepthOffScope depthoff(gridmode != 0);
        DrawGrid();
    }
    DrawScene(only);
    CallHooks(AfterSceneHook);
    gd->SetShader(nullptr);
    if (posteffectbuffer && target) RenderPostEffects(target);
    SetRenderingCamera(outercamera);
    EndInTargetState(gd, target, width, height);
}

void OpenGL2Camera::CollectScene(Buffer* target) {
    CallHooks(BeforeSceneHook);
    // What the entities draw at once waits in the batches for the projection and the clear.
    {
        ValueScope<unsigned char> pass(visiblepass, 1);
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
    // The shadow renders, or a "Draw" function that rendered into a buffer of its own, may
    // have changed the buffer drawn into.
    Buffer* drawn = posteffectbuffer ? posteffectbuffer : target;
    if (drawn && (shadows || Buffer::GetCurrent() != drawn)) {
        if (drawn == target)
            target->EnableAgain();
        else
            drawn->Enable();
    }
}

void OpenGL2Camera::SetUpMatrices(OpenGL2GraphicsDriver* gd, int width, int height, bool windowtarget) {
    const float nearrange = range.x, farrange = range.y;
    Mat4 projection;
    float yscale = -1;
    if (projectionmode == PerspectiveProjection) {
        const float top = nearrange * frustumfactor, right = top * aspectratio;
        projection.SetFrustum(-right, right, -top, top, nearrange, farrange);
        // The projection gives the near plane a depth of +1 and the far plane -1: the whole
        // depth buffer, 0 at the near plane to 1 at the far one. (The range itself is 0 to 1:
        // GL clamps it there, so the camera's distances, 1 or more, would give every pixel a
        // depth of 1 and leave the depth test nothing to tell apart.)
        glDepthRange(1, 0);
    } else if (projectionmode == OrthographicProjection) {
        const float halfwidth = width / 2.0f / zoom, halfheight = height / 2.0f / zoom;
        projection.SetOrtho(-halfwidth, halfwidth, -halfheight, halfheight, -nearrange, -farrange);
        glDepthRange(0, 1);
    }
    if (projectionmode == PerspectiveProjection || projectionmode == OrthographicProjection) {
        GLState::FrontFace(windowtarget ? GL_CW : GL_CCW);
        yscale = windowtarget ? -1.0f : 1.0f;
    }
    // The camera looks along +z and a window's rows run downwards.
    Mat4 flip;
    flip.j.y = yscale;
    flip.k.z = -1;
    projection *= flip;

    const Mat4 view = mat.Inverse();
    gd->projectionmatrix = projection;
    gd->projectioncameramatrix = projection.Multiply(view);
    prevprojectioncameramatrix = projectioncameramatrix;
    projectioncameramatrix = gd->projectioncameramatrix;
    camerainversematrix = view;

    glMatrixMode(GL_PROJECTION);
    LoadMatrix(projectionmatrix);
    glMatrixMode(GL_MODELVIEW);
    LoadMatrix(view);
}

void OpenGL2Camera::ClearTarget(int width, int height) {
    GLState::Enable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_TRUE);
    GLState::Enable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glViewport(0, 0, width, height);

    GLbitfield mask = 0;
    if (clearmode & 1) mask |= GL_COLOR_BUFFER_BIT;
    if (clearmode & 2) mask |= GL_DEPTH_BUFFER_BIT;
    if (mask) {
        glClearColor(clearcolor.x, clearcolor.y, clearcolor.z, clearcolor.w);
        glClear(mask);
    }
}

void OpenGL2Camera::DrawScene(Entity* only) {
    // The matrices are this frame's now.
    RenewCameraUniforms();
    if (only) only->DrawChildren(this, true);
    GLState::DrawMode(drawmode);
    if (!only) DrawBatches();
    if (!only && debugnavigationmode) {
        DrawNavigationDebug();
        DrawBatches();
    }
    GLState::PolygonMode(GL_FILL);
    if (!only) {
        if (occlusioncullingmode) DrawOcclusionQueries();
        DrawQueuedEntities();
    }
}

namespace {

// Numbers the draw lists made, so that a program's or material's mark tells whether this
// list has ranked it yet.
unsigned long long drawlistmarks = 0;

// A material whose batches may be drawn in any order among each other: opaque, depth tested
// and written, not a decal, and leaving the polygon mode as it is. Any other batch keeps its
// place and no batch moves across it, so each draws over the same pixels and in the same
// polygon mode (a material's draw mode stays for the batches after it) as in the order
// collected.
bool Movable(const Material* m) {
    return m && m->blendmode == 0 && m->depthtestmode && m->depthmaskmode && !m->decal && !m->sortmode &&
           m->drawmode == -1;
}

}  // namespace

void OpenGL2Camera::DrawBatches() {
    if (batches.empty()) return;
    // No script runs while the list is drawn: the batches, their surfaces and materials live
    // until it ends (the render holds keep the entities that named them).
    drawlist.clear();
    const unsigned long long mark = ++drawlistmarks;
    // Where a program or material first appears in this list (its mark says whether it has
    // yet).
    auto rank = [mark](auto* thing, int index) {
        if (!thing) return -1;
        if (thing->drawlistmark != mark) {
            thing->drawlistmark = mark;
            thing->drawlistrank = index;
        }
        return thing->drawlistrank;
    };
    // The batches and surfaces some places ahead are asked for while this one is listed
    // (thousands of batches, each of a surface of its own, lie spread over the heap).
    const size_t batchahead = 8, surfaceahead = 4;
    for (size_t b = 0; b < batches.size(); ++b) {
        if (b + batchahead < batches.size()) __builtin_prefetch(batches[b + batchahead]);
        if (b + surfaceahead < batches.size()) __builtin_prefetch(batches[b + surfaceahead]->surface);
        Batch* batch = batches[b];
        Material* m = typeid(*batch) == typeid(OpenGL2Batch) ? OpenGL2Batch::DrawnMaterial(batch->surface) : nullptr;
        const int index = static_cast<int>(drawlist.size());
        drawlist.push_back({m, batch, rank(m ? m->GetShader(0) : nullptr, index), rank(m, index), Movable(m)});
    }
    auto before = [](const DrawRecord& a, const DrawRecord& b) {
        return a.programrank != b.programrank ? a.programrank < b.programrank : a.materialrank < b.materialrank;
    };
    for (auto from = drawlist.begin(); from != drawlist.end();) {
        auto to = from;
        while (to != drawlist.end() && to->movable) ++to;
        if (to - from > 1 && !std::is_sorted(from, to, before)) std::stable_sort(from, to, before);
        from = to == drawlist.end() ? to : to + 1;
    }
    for (size_t i = 0; i < drawlist.size();) {
        size_t j = i + 1;
        if (drawlist[i].material) {
            while (j < drawlist.size() && drawlist[j].material == drawlist[i].material) ++j;
            for (size_t k = i; k < j; ++k) batches[k] = drawlist[k].batch;
            OpenGL2Batch::DrawRun(this, &batches[i], static_cast<int>(j - i));
        } else {
            drawlist[i].batch->Draw(this, drawlist[i].batch->first);
        }
        for (size_t k = i; k < j; ++k) {
            Batch* batch = drawlist[k].batch;
            instancesdrawn += batch->count - batch->first;
            batch->Clear();
        }
        i = j;
    }
    batchesdrawn += static_cast<int>(drawlist.size());
    batches.clear();
}

void OpenGL2Camera::EndInTargetState(OpenGL2GraphicsDriver* gd, Buffer* target, int width, int height) {
    // The 2D state of the target: a window draws clockwise with y flipped by its
    // projection, a render buffer counter-clockwise with its own.
    GLState::Disable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_FALSE);
    glDepthRange(-1, 1);
    const bool windowtarget = target && target->iscontext;
    GLState::FrontFace(windowtarget ? GL_CW : GL_CCW);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (windowtarget)
        gd->projectionmatrix.SetOrtho(0, w, 0, h, -1, 1);
    else
        gd->projectionmatrix.SetOrtho(0, w, h, 0, -1, 1);
    GLState::PolygonMode(GL_FILL);
    gd->SetShader(nullptr);
    // The materials left blending off; the 2D drawing after the render blends as the
    // current context says.
    if (gd->currentcontext) gd->SetBlendMode(gd->currentcontext->blendmode);
}

void OpenGL2Camera::RenderPostEffects(Buffer* target) {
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

void OpenGL2Camera::DrawOcclusionQueries() {
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    Shader* shader = nullptr;
    if (gd) {
        if (!gd->shaders[OcclusionSlot])
            gd->shaders[OcclusionSlot] = Shader::Load("./Shaders/OcclusionQuery.shader", 0);
        shader = gd->shaders[OcclusionSlot];
    }
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    GLState::DepthMask(GL_FALSE);
    GLState::Enable(GL_POLYGON_OFFSET_FILL);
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
    GLState::Disable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLState::DepthMask(GL_TRUE);
}

void OpenGL2Camera::DrawAABB(const AABB& box, int mode) {
    Surface* surface = mode == 1 ? wireboxsurface : boxsurface;
    if (surface) DrawInstance(surface->batch, BoxMatrix(box), Vec4(1, 1, 1, 1), this);
}

// ---- the editor grid ----

void OpenGL2Camera::SetGrid(float spacing, int majorlines, const Vec4& color, const Vec4& majorcolor) {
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

const Vec4 White(1, 1, 1, 1);

// cells x cells squares of size 1 in the local XY plane, as lines; the two lines through the
// origin in the major colour, the others in `color`.
Surface* BuildGridSurface(GraphicsDriver* gd, int cells, const Vec4& color, const Vec4& majorcolor,
                          Material* material) {
    Surface* surface = gd->CreateSurface();
    surface->drawmode = Surface::Lines;
    auto line = [&](const Vec3& from, const Vec3& to, bool major) {
        const Vec4& c = major ? majorcolor : color;
        const int a = surface->AddVertex(from, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), c);
        const int b = surface->AddVertex(to, Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), c);
        surface->AddIndice(b);
        surface->AddIndice(a);
    };
    for (int i = 0; i < cells; ++i) line(Vec3(i, 0, 0), Vec3(i, cells, 0), i == 0);
    for (int i = 0; i < cells; ++i) line(Vec3(0, i, 0), Vec3(cells, i, 0), i == 0);
    surface->Upload();
    surface->SetMaterial(material);
    return surface;
}

// One white line from (0, 0, 0) to (1, 0, 0), moved vertex by vertex for each axis line.
Surface* BuildAxisSurface(GraphicsDriver* gd) {
    Surface* surface = gd->CreateSurface();
    surface->drawmode = Surface::Lines;
    surface->AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), White);
    surface->AddVertex(Vec3(1, 0, 0), Vec3(0, 0, 0), Vec2(0, 0), Vec2(0, 0), White);
    surface->AddIndice(0);
    surface->AddIndice(1);
    return surface;
}

// The matrix the grid shader rebuilds unchanged: the fourth components set to 1.
void SetFourthToOne(Mat4& m) { m.i.w = m.j.w = m.k.w = m.t.w = 1; }

// Lines drawn without culling or blending; depth tested and written only in depth.
void SetLineState(bool depth) {
    if (depth)
        GLState::Enable(GL_DEPTH_TEST);
    else
        GLState::Disable(GL_DEPTH_TEST);
    GLState::DepthMask(depth ? GL_TRUE : GL_FALSE);
    GLState::Disable(GL_CULL_FACE);
    GLState::Disable(GL_BLEND);
}

void EnableGridShader(Shader* shader, const Vec4& diffuse) {
    shader->Enable();
    shader->SetVec4("Color", White);
    shader->SetVec4("materialcolordiffuse", diffuse);
}

// The grid tiles (one grid surface each) that cover the view: [x0, x1) x [y0, y1).
struct TileRange {
    int x0, x1, y0, y1;
    // The tiles of side `tile` over the interval around `centre` reaching out by `reach`.
    static TileRange Around(float cx, float cy, float reachx, float reachy, int cells, float tile) {
        return {static_cast<int>(std::floor((cx - reachx) / cells / tile)),
                static_cast<int>(std::ceil((cx + reachx) / cells / tile)),
                static_cast<int>(std::floor((cy - reachy) / cells / tile)),
                static_cast<int>(std::ceil((cy + reachy) / cells / tile))};
    }
};

// Draws the enabled surface once per tile with `matrix`, which `place` moves to each tile.
template <class Place>
void DrawTiles(Shader* shader, Surface* surface, const TileRange& tiles, Mat4& matrix, Place place) {
    for (int a = tiles.x0; a < tiles.x1; ++a) {
        for (int b = tiles.y0; b < tiles.y1; ++b) {
            place(a, b);
            shader->SetMat4("entitymatrix", matrix);
            surface->Draw();
        }
    }
}

// The six planes of a cube of the given size around the origin clip what is drawn while it
// lives.
struct WorldClipScope {
    explicit WorldClipScope(float size) {
        const double h = size / 2;
        const double planes[6][4] = {{-1, 0, 0, h}, {1, 0, 0, h},  {0, -1, 0, h},
                                     {0, 1, 0, h},  {0, 0, -1, h}, {0, 0, 1, h}};
        for (int i = 0; i < 6; ++i) {
            GLState::Enable(GL_CLIP_PLANE0 + i);
            glClipPlane(GL_CLIP_PLANE0 + i, planes[i]);
        }
    }
    ~WorldClipScope() {
        for (int i = 0; i < 6; ++i) GLState::Disable(GL_CLIP_PLANE0 + i);
    }
    WorldClipScope(const WorldClipScope&) = delete;
    WorldClipScope& operator=(const WorldClipScope&) = delete;
};

// The lines an orthographic camera draws for the world's edges and the axes: given in camera
// space at the depth of the world origin, each end clamped to the world's bounds or not.
struct AxisLines {
    Camera* camera;
    Surface* axis;
    Shader* shader;
    float depth;
    float halfworld;

    void Draw(float ax, float ay, float bx, float by, const Vec4* diffuse, bool clamp) const {
        const Vec2 ends[2] = {Vec2(ax, ay), Vec2(bx, by)};
        for (int v = 0; v < 2; ++v) {
            Vec3 q = Transform::Point(Vec3(ends[v].x, ends[v].y, depth), camera, nullptr);
            if (clamp) {
                q.x = Math::Clamp(q.x, -halfworld, halfworld);
                q.y = Math::Clamp(q.y, -halfworld, halfworld);
                q.z = Math::Clamp(q.z, -halfworld, halfworld);
            }
            axis->SetVertexPosition(v, q);
        }
        Mat4 identity;
        SetFourthToOne(identity);
        axis->Enable(0);
        shader->Enable();
        if (diffuse) {
            shader->SetVec4("Color", White);
            shader->SetVec4("materialcolordiffuse", *diffuse);
        }
        shader->SetMat4("entitymatrix", identity);
        axis->Draw();
        axis->Disable();
    }
};

}  // namespace

void OpenGL2Camera::DrawGrid() {
    OpenGL2GraphicsDriver* gd = OpenGL2CameraDriver(this);
    Buffer* buffer = Buffer::GetCurrent();
    const float width = buffer ? static_cast<float>(buffer->GetWidth()) : 0;
    const float height = buffer ? static_cast<float>(buffer->GetHeight()) : 0;
    ValueScope<int> nomodels(modeldrawmode, 0);
    // The world origin in camera space, turned over: the camera's offset from it.
    const Vec3 offset = Transform::Point(Vec3(0, 0, 0), nullptr, this) * -1.0f;
    if (!gridmode || !gd) return;
    if (!gridsurface) {
        Material* material = Material::Create();
        gridsurface = BuildGridSurface(gd, gridmajorlines, gridcolor, gridmajorcolor, material);
        majorgridsurface = BuildGridSurface(gd, gridmajorlines, gridmajorcolor, gridmajorcolor, material);
        if (material) material->Release();
    }
    Shader*& shader = gd->shaders[GridSlot];
    if (!shader) shader = Shader::Load("Shaders/grid.shader", 0);

    if (projectionmode == OrthographicProjection) {
        const float worldsize = world ? world->bounds.max.x - world->bounds.min.x : 1024.0f;
        {
            WorldClipScope clip(worldsize);
            if (shader) DrawOrthographicTiles(shader, offset, width, height);
        }
        if (!gd->axissurface) gd->axissurface = BuildAxisSurface(gd);
        if (shader) {
            const AxisLines lines{this, gd->axissurface, shader, -offset.z, worldsize / 2};
            const float halfworld = worldsize / 2, halfwidth = width / zoom / 2, halfheight = height / zoom / 2;
            lines.Draw(halfworld - offset.x, -halfheight, halfworld - offset.x, halfheight, &gridmajorcolor, true);
            lines.Draw(-halfworld - offset.x, -halfheight, -halfworld - offset.x, halfheight, &gridmajorcolor, true);
            lines.Draw(-halfwidth, halfworld - offset.y, halfwidth, halfworld - offset.y, nullptr, true);
            lines.Draw(-halfwidth, -halfworld - offset.y, halfwidth, -halfworld - offset.y, nullptr, true);
            lines.Draw(-width / zoom, -offset.y, width / zoom, -offset.y, &primitivecolor, false);
            lines.Draw(-offset.x, -height / zoom, -offset.x, height / zoom, nullptr, false);
        }
    } else if (shader) {
        DrawPerspectiveTiles(shader);
    }
    gd->SetShader(nullptr);
    GLState::Enable(GL_CULL_FACE);
    GLState::Enable(GL_DEPTH_TEST);
    GLState::DepthMask(GL_TRUE);
}

void OpenGL2Camera::DrawOrthographicTiles(Shader* shader, const Vec3& offset, float width, float height) {
    const int cells = gridmajorlines;
    // Minor lines closer than 8 pixels: the major lines alone; a major tile smaller than
    // that: nothing.
    float spacing = gridspacing;
    const bool coarse = spacing * zoom < 8;
    if (!(spacing * zoom * cells >= 8)) return;
    SetLineState(false);
    Mat4 tile = mat;
    SetFourthToOne(tile);
    if (coarse) spacing *= cells;
    tile.i = tile.i * spacing;
    tile.j = tile.j * spacing;
    tile.k = tile.k * spacing;
    EnableGridShader(shader, White);
    Surface* surface = coarse ? majorgridsurface : gridsurface;
    surface->Enable(0);
    const TileRange tiles = TileRange::Around(offset.x, offset.y, width / zoom / 2, height / zoom / 2, cells, spacing);
    DrawTiles(shader, surface, tiles, tile, [&](int a, int b) {
        const float x = static_cast<float>(a * cells), y = static_cast<float>(b * cells);
        tile.t.x = x * tile.i.x + y * tile.j.x;
        tile.t.y = x * tile.i.y + y * tile.j.y;
        tile.t.z = x * tile.i.z + y * tile.j.z;
        SetFourthToOne(tile);
    });
    surface->Disable();
}

void OpenGL2Camera::DrawPerspectiveTiles(Shader* shader) {
    const int cells = gridmajorlines;
    // The XZ plane around the camera, out to twice its height (at least 10); minor lines
    // closer than 1 % of that: the major lines alone; tiles closer than 2 %: nothing.
    const Vec3 eye(mat.t.x, mat.t.y, mat.t.z);
    const float reach = std::max(2 * eye.y, 10.0f);
    const float spacing = gridspacing;
    const bool coarse = spacing < 0.01f * reach;
    if (!(spacing > 0.02f * reach / cells)) return;
    const float step = coarse ? cells * spacing : spacing;
    Surface* surface = coarse ? majorgridsurface : gridsurface;
    surface->Enable(0);
    SetLineState(true);
    Mat4 tile(Vec4(step, 0, 0, 1), Vec4(0, 0, step, 1), Vec4(0, -step, 0, 1), Vec4(0, 0, 0, 1));
    EnableGridShader(shader, White);
    const TileRange tiles = TileRange::Around(eye.x, eye.z, reach, reach, cells, step);
    DrawTiles(shader, surface, tiles, tile,
              [&](int a, int b) { tile.t = Vec4(a * cells * step, 0, b * cells * step, 1); });
    surface->Disable();
}

}  // namespace Corvantis

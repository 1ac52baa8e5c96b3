/*
 * Implements the part of a camera that needs no particular driver: its world-space view volume,
 * culling, conversion between pixels and world points, copying, saving, and the queues a render
 * fills and empties. A matrix update or a change of zoom or projection mode leads to
 * UpdateFrustum, which moves the hull's corners; the hull's box then becomes the camera's own box
 * and settles its octree place. Culling tests entities against that same hull. During drawing,
 * instances gather in batches until DrawBatches, and queued entities wait for DrawQueuedEntities.
 * Conversions and orthographic volumes depend on the buffer that is current when they are called.
 */
#include "scene/Camera.h"

#include <algorithm>

#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "files/Stream.h"
#include "graphics/Batch.h"
#include "graphics/Buffer.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
#include "scene/ConvexHull.h"
#include "scene/Navigation.h"
#include "scene/PickInfo.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

Camera::Camera() {
    classid = CameraClass;
    occlusioncullingmode = 0;
    // The box's size is irrelevant: UpdateFrustum overwrites all eight vertices. Only its topology
    // is kept, so the corner order there has to match the vertex order of CreateBox.
    frustumhull = ConvexHull::CreateBox(1, 1, 1);
    if (world) {
        world->cameras.push_front(this);
        // Kept so that the destructor can erase this entry without a search; a list iterator stays
        // valid while other cameras come and go.
        cameralistposition = world->cameras.begin();
    }
    BuildBoxSurfaces();
}

Camera::~Camera() {
    ClearPostEffects();
    ReleasePostEffectBuffers();
    for (Shader** shader : {&blurxshader, &bluryshader}) {
        if (*shader) (*shader)->Release();
        *shader = nullptr;
    }
    if (world) world->cameras.erase(cameralistposition);
    frustumhull->Release();
    frustumhull = nullptr;
    DeleteOcclusionQueries();
    for (Surface** surface : {&boxsurface, &wireboxsurface}) {
        if (*surface) (*surface)->Release();
        *surface = nullptr;
    }
    if (shadowowner) {
        Entity* owner = shadowowner;
        // Both links between owner and camera are cut before SetShadowMode(0), so that call finds
        // no pointer to a camera that is already being destroyed.
        shadowowner = nullptr;
        owner->shadowcamera = nullptr;
        owner->SetShadowMode(0);
    }
    SetRenderTarget(nullptr);
}

// Makes unit cubes centred on the origin, reaching from -0.5 to 0.5 on each axis. Without a driver
// both pointers stay null, so code that draws boxes must allow for that.
void Camera::BuildBoxSurfaces() {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return;
    boxsurface = driver->CreateSurface();
    wireboxsurface = driver->CreateSurface();
    if (!boxsurface || !wireboxsurface) return;
    // Per face: the normal, four corners with their texture coordinates, and whether the
    // triangles are (0, 1, 2), (0, 2, 3) or (2, 1, 0), (3, 2, 0). Every triangle is wound
    // counter-clockwise seen from outside.
    struct Face {
        float n[3];
        float v[4][5];
        bool forward;
    };
    const float h = 0.5f;
    const Face faces[6] = {
        {{0, 0, -1}, {{-h, -h, -h, 0, 0}, {-h, h, -h, 0, 1}, {h, h, -h, 1, 1}, {h, -h, -h, 1, 0}}, true},
        {{0, 0, 1}, {{-h, -h, h, 0, 0}, {-h, h, h, 0, 1}, {h, h, h, 1, 1}, {h, -h, h, 1, 0}}, false},
        {{-1, 0, 0}, {{-h, -h, -h, 0, 0}, {-h, h, -h, 0, 1}, {-h, h, h, 1, 1}, {-h, -h, h, 1, 0}}, false},
        {{1, 0, 0}, {{h, -h, -h, 0, 0}, {h, h, -h, 0, 1}, {h, h, h, 1, 1}, {h, -h, h, 1, 0}}, true},
        {{0, -1, 0}, {{-h, -h, -h, 0, 0}, {-h, -h, h, 0, 1}, {h, -h, h, 1, 1}, {h, -h, -h, 1, 0}}, false},
        {{0, 1, 0}, {{-h, h, -h, 0, 0}, {-h, h, h, 0, 1}, {h, h, h, 1, 1}, {h, h, -h, 1, 0}}, true},
    };
    for (const Face& f : faces) {
        // Index of the face's first vertex. Faces share no vertices, since each needs its own
        // normal and texture coordinates: 24 in all. The second face starts at b = 4 and is not
        // forward, so its triangles are (6, 5, 4) and (7, 6, 4).
        int b = boxsurface->CountVertices();
        for (const auto& v : f.v) boxsurface->AddVertex(v[0], v[1], v[2], f.n[0], f.n[1], f.n[2], v[3], v[4]);
        if (f.forward) {
            boxsurface->AddTriangle(b, b + 1, b + 2);
            boxsurface->AddTriangle(b, b + 2, b + 3);
        } else {
            boxsurface->AddTriangle(b + 2, b + 1, b);
            boxsurface->AddTriangle(b + 3, b + 2, b);
        }
    }
    wireboxsurface->drawmode = Surface::Lines;
    const float corners[8][3] = {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h},
                                 {-h, h, -h},  {h, h, -h},  {h, h, h},  {-h, h, h}};
    for (const auto& c : corners) wireboxsurface->AddVertex(c[0], c[1], c[2]);
    // The ring at -h, the ring at +h, then the four edges joining them. Lines need no normals, so
    // eight shared corners serve all twelve edges.
    const int lines[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& l : lines) {
        wireboxsurface->AddIndice(l[0]);
        wireboxsurface->AddIndice(l[1]);
    }
}

std::string Camera::GetClassName() { return "Camera"; }

bool Camera::IntersectsViewVolume(const AABB& box) { return frustumhull->IntersectsAABB(box); }

bool Camera::ViewVolumeContainsSphere(const Vec3& center, float radius) {
    return frustumhull->ContainsPoint(center, radius);
}

// Runs the tests in order and stops at the first that rules the entity out: sphere, box, distance,
// then occlusion. TestOcclusion is therefore reached only by entities inside the volume and within
// range.
bool Camera::IsCulled(Entity* entity) {
    ++culltests;
    // The tests use the box that includes descendants, so a stale one must be rebuilt first;
    // otherwise a child that moved could be judged by its old place.
    if (entity->recursiveaabbdirty) entity->UpdateAABB(RecursiveAABB);
    const AABB& box = entity->recursiveaabb;
    if (!ViewVolumeContainsSphere(box.center, box.radius)) return true;
    if (!IntersectsViewVolume(box)) return true;
    float d = box.center.DistanceToPoint(GetPosition(true));
    // The largest view range follows the camera's far distance and allows for the entity's size:
    // with far 1000 and radius 5 it is culled beyond 1005. Other ranges compare the centre alone
    // with the world's table, and a negative range skips the distance test.
    if (entity->viewrange == MaxViewRange) {
        if (d > range.y + box.radius) return true;
    } else if (entity->viewrange >= 0 && entity->viewrange < MaxViewRange) {
        if (world && world->viewrangedistances[entity->viewrange] < d) return true;
    }
    return entity->TestOcclusion(this);
}

Vec2 Camera::GetRange() { return range; }

// Stores the values only. The view volume and the camera's box keep the old range until
// UpdateFrustum next runs.
void Camera::SetRange(float nearrange, float farrange) { range = Vec2(nearrange, farrange); }

void Camera::SetDebugEntityBoxesMode(bool mode) { debugentityboxesmode = mode; }

bool Camera::GetDebugEntityBoxesMode() { return debugentityboxesmode; }

void Camera::SetDebugPhysicsMode(bool mode) { debugphysicsmode = mode; }

bool Camera::GetDebugPhysicsMode() { return debugphysicsmode; }

Camera* Camera::Create(Entity* parent) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Camera* camera = driver ? driver->CreateCamera(parent) : nullptr;
    // Its box is its view volume from the start, as after a move, and so are the recursive
    // boxes above it.
    if (camera) {
        camera->UpdateAABB(GlobalAABB);
        camera->InvalidateRecursiveAABB();
    }
    return camera;
}

// Copies.

void Camera::CopyCameraTo(Camera* target, int mode) {
    target->clearcolor = clearcolor;
    target->clearmode = clearmode;
    target->range = range;
    target->frustumfactor = frustumfactor;
    target->projectionmatrix = projectionmatrix;
    CopyTo(target, mode);
}

Entity* Camera::Copy(bool recursive) { return CopyCamera(1, recursive); }
Entity* Camera::Instance(bool recursive) { return CopyCamera(0, recursive); }

// Mode 1 makes a copy and mode 0 an instance; the same mode is passed on to the children. The new
// camera is created without a parent, and the result is null when there is no driver or it makes
// no camera.
Entity* Camera::CopyCamera(int mode, bool recursive) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Camera* copy = driver ? driver->CreateCamera(nullptr) : nullptr;
    if (!copy) return nullptr;
    StartScope starts;
    CopyCameraTo(copy, mode);
    if (recursive) CopyKids(copy, mode);
    return starts.Finish(copy);
}

// The order of the fields is the stored format, so a reader has to take them in the same sequence.
// Zoom is stored as its field of view in degrees, whatever the projection mode, and the children
// come last.
void Camera::WriteCamera(Stream* stream) {
    Entity::WriteToStream(stream);
    stream->WriteFloat(GetFOV());
    stream->WriteFloat(clearcolor.x);
    stream->WriteFloat(clearcolor.y);
    stream->WriteFloat(clearcolor.z);
    stream->WriteFloat(clearcolor.w);
    stream->WriteInt(projectionmode);
    stream->WriteInt(drawmode);
    stream->WriteInt(clearmode);
    stream->WriteFloat(range.x);
    stream->WriteFloat(range.y);
    WriteChildren(stream);
}

// Projection settings.

void Camera::SetZoom(float z) {
    zoom = z;
    frustumfactor = static_cast<float>(Math::Tan(45.0)) / z;
    UpdateFrustum();
}

float Camera::GetZoom() { return zoom; }

// Math works in degrees. For 60 degrees, tan(30) is about 0.577, so zoom is about 1.732 and the
// frustum factor about 0.577; GetFOV turns that zoom back into 60.
void Camera::SetFOV(float degrees) { SetZoom(static_cast<float>(1.0 / Math::Tan(degrees / 2.0))); }

float Camera::GetFOV() { return 2 * Math::ATan(1 / zoom); }

void Camera::SetProjectionMode(int mode) {
    projectionmode = mode;
    UpdateFrustum();
}

int Camera::GetProjectionMode() { return projectionmode; }
void Camera::SetClearColor(const Vec4& color) { clearcolor = color; }
void Camera::SetClearColor(float r, float g, float b, float a) { clearcolor = Vec4(r, g, b, a); }
Vec4 Camera::GetClearColor() { return clearcolor; }
void Camera::SetDrawMode(int mode) { drawmode = mode; }
void Camera::SetMaterialMode(int mode) { materialmode = mode; }
int Camera::GetMaterialMode() { return materialmode; }
void Camera::SetModelDrawMode(int mode) { modeldrawmode = mode; }
int Camera::GetModelDrawMode() { return modeldrawmode; }
void Camera::SetBrushDrawMode(int mode) { brushdrawmode = mode; }
void Camera::SetSceneDrawMode(int mode) { scenedrawmode = mode; }
void Camera::SetGridMode(bool mode) { gridmode = mode; }
void Camera::SetRendererMode(bool mode) { renderermode = mode; }

void Camera::SetDimensions(int a, int b) {
    dimensions[1] = a;
    dimensions[0] = b;
}

void Camera::SetExtraColor(float r, float g, float b, float a) {
    extracolor = Vec4(r, g, b, a);
    extracolorset = 1;
}

Vec4 Camera::GetExtraColor() { return extracolor; }
void Camera::SetCameraFlag(bool flag) { cameraflag = flag; }
bool Camera::GetCameraFlag() { return cameraflag; }
void Camera::SetDebugNavigationMode(bool mode) { debugnavigationmode = mode; }
bool Camera::GetDebugNavigationMode() { return debugnavigationmode; }
void Camera::SetMultisampleMode(int count) { multisamplemode = count; }  // buffers: CameraPostEffects.cpp
int Camera::GetMultisampleMode() { return multisamplemode; }

void Camera::ResetStats() {
    octreenodesvisited = 0;
    polygonsdrawn = 0;
    batchesdrawn = 0;
    instancesdrawn = 0;
    culltests = 0;
}

// The view volume.

void Camera::UpdateFrustum() {
    const float n = range.x, f = range.y, t = frustumfactor, a = aspectratio;
    float nw, nh, fw, fh;
    if (projectionmode == 1) {
        nw = n * a * t;
        nh = n * t;
        fw = f * a * t;
        fh = f * t;
    } else if (projectionmode == 2) {
        float w, h;
        CurrentBufferSize(w, h);
        nw = fw = w / zoom / 2;
        nh = fh = h / zoom / 2;
    } else {
        return UpdateFrustumBoxes();
    }
    const Vec3 corners[8] = {Vec3(-nw, -nh, n), Vec3(nw, -nh, n), Vec3(fw, -fh, f), Vec3(-fw, -fh, f),
                             Vec3(-nw, nh, n),  Vec3(nw, nh, n),  Vec3(fw, fh, f),  Vec3(-fw, fh, f)};
    // Corners are in camera space and the hull is in world space. The hull is updated once after
    // all eight moves, and before UpdateFrustumBoxes reads its box.
    for (int i = 0; i < 8; ++i) frustumhull->SetVertexPosition(i, Transform::Point(corners[i], this, nullptr));
    frustumhull->Update();
    UpdateFrustumBoxes();
}

void Camera::UpdateFrustumBoxes() {
    // A box that changed makes the recursive boxes above stale with it: a volume changed by a
    // projection setting, not a move, is in the parent's tree box too. A volume built again
    // unchanged (a render) leaves them.
    const AABB& b = frustumhull->aabb;
    if (b.min != aabb.min || b.max != aabb.max)
        InvalidateRecursiveAABB();
    else
        recursiveaabbdirty = 1;
    aabb = b;
    // This call carries no GlobalAABB flag, so it goes straight to the base class and cannot lead
    // back into UpdateFrustum.
    UpdateAABB(RecursiveAABB);
    UpdateOctreeNode(false);
}

void Camera::UpdateAABB(int flags) {
    if (flags & GlobalAABB) {
        // The view volume follows the matrix here (every matrix update runs this, a move as
        // much as a reparent) and at render: built from the matrix (eight corners), it gives
        // the box and marks the recursive box stale.
        UpdateFrustum();
        // The flag is removed so that the base class does not compute a global box over the one
        // just taken from the hull.
        flags &= ~GlobalAABB;
    } else {
        flags &= ~LocalAABB;
    }
    if (flags) Entity::UpdateAABB(flags);
}

void Camera::CurrentBufferSize(float& width, float& height) {
    Buffer* buffer = Buffer::GetCurrent();
    width = buffer ? static_cast<float>(buffer->GetWidth()) : 0.0f;
    height = buffer ? static_cast<float>(buffer->GetHeight()) : 0.0f;
}

// In perspective, the offset from the centre is divided by depth, and x also by the aspect ratio.
// On a 200 by 100 buffer with factor 1, camera-space point (1, 0.5, 1) lands on pixel (150, 25).
// Needs a current buffer, since the ratio divides by its height.
Vec3 Camera::Project(const Vec3& point) {
    Vec3 q = Transform::Point(point, nullptr, this);
    float W, H;
    CurrentBufferSize(W, H);
    const float A = W / H, t = frustumfactor;
    if (projectionmode == 1)
        return Vec3(W / 2 + (q.x / q.z) * W * 0.5f / A / t, H / 2 - (q.y / q.z) * H * 0.5f / t, q.z);
    if (projectionmode == 2) return Vec3(q.x * zoom + W / 2, -q.y * zoom + H / 2, q.z);
    return q;
}

// Exact reverse of Project for the same buffer and settings: pixel (150, 25) at depth 1 on a 200
// by 100 buffer gives u = 1 and v = -0.5, hence camera-space (1, 0.5, 1). The sign of v flips
// because screen Y points down.
Vec3 Camera::UnProject(const Vec3& point) {
    float W, H;
    CurrentBufferSize(W, H);
    const float A = W / H, t = frustumfactor;
    const float u = (point.x - W / 2) / W * 2 * A;
    const float v = (point.y - H / 2) / H * 2;
    Vec3 q(u, v, point.z);
    if (projectionmode == 1) {
        q.x = u * point.z * t;
        q.y = -v * point.z * t;
    } else if (projectionmode == 2) {
        q.x = u * H * 0.5f / zoom;
        q.y = -v * H * 0.5f / zoom;
    }
    return Transform::Point(q, this, nullptr);
}

bool Camera::Pick(int x, int y, PickInfo& pick, float radius, bool closest, int collisiontype) {
    if (!world) return false;
    // The same pixel at near and at far depth gives the ends of the picking segment, so nothing
    // nearer than near or beyond far is tested.
    Vec3 p0 = UnProject(Vec3(static_cast<float>(x), static_cast<float>(y), range.x));
    Vec3 p1 = UnProject(Vec3(static_cast<float>(x), static_cast<float>(y), range.y));
    return world->Pick(p0, p1, pick, radius, closest, collisiontype);
}

void Camera::SetRenderTarget(Buffer* buffer) {
    if (rendertarget) rendertarget->Release();
    rendertarget = buffer;
    if (rendertarget) rendertarget->AddRef();
}

// The post-effect chain.

void Camera::AddPostEffect(Shader* shader) {
    if (!shader) return;
    shader->AddRef();
    posteffects.push_back(shader);
    posteffectsenabled = 1;
    // Blur is only ever switched on here; once one shader in the chain needs it, it stays on until
    // ClearPostEffects.
    if (shader->GetUniform("texture2")) blurenabled = 1;
}

void Camera::ClearPostEffects() {
    for (Shader* shader : posteffects) shader->Release();
    posteffects.clear();
    posteffectsenabled = 0;
    blurenabled = 0;
}

// Pointers are nulled after release, so a repeated call does nothing and the buffers can be made
// again later.
void Camera::ReleasePostEffectBuffers() {
    for (Buffer** buffer : {&posteffectbuffer, &pingpongbuffer, &blurbuffers[0], &blurbuffers[1], &blurbuffers[2],
                            &blurbuffers[3], &resolvebuffer}) {
        if (*buffer) (*buffer)->Release();
        *buffer = nullptr;
    }
}

// Drawing and the queues.

void Camera::DrawBatches() {
    if (batches.empty()) return;
    for (Batch* batch : batches) {
        // Must be read before Clear. Instances before first are skipped by both the count and the
        // draw: count 5 and first 2 add 3.
        instancesdrawn += batch->count - batch->first;
        batch->Draw(this, batch->first);
        batch->Clear();
    }
    batchesdrawn += static_cast<int>(batches.size());
    batches.clear();
}

void Camera::DrawInstance(Batch* batch, const Mat4& matrix, const Vec4& color, Entity* entity) {
    if (!batch) return;
    if (visiblepass)
        batch->AddInstance(this, matrix, color, entity);
    else
        batch->DrawInstance(this, matrix, color, entity);
}

void Camera::Draw(Camera* camera, bool recursive, bool flag) {
    // Here this is the shadow camera and the parameter is the camera being rendered. Clearing
    // shadowdirty before queueing means a caster is queued once per change, even if this camera is
    // drawn again.
    if (isshadowcamera && shadowcaster && !shadowcaster->parent && shadowcaster->shadowdirty) {
        shadowcaster->shadowdirty = 0;
        // A hidden or culled caster is not drawn itself: the queue holds it.
        shadowcaster->HoldUntilRenderEnds();
        camera->shadowqueue.push_back(shadowcaster);
    }
    Entity::Draw(camera, recursive, flag);
}

void Camera::DrawQueuedEntities() {
    if (queuedentities.empty()) return;
    std::vector<QueuedEntity> queue;
    // The queue is emptied before drawing, so an entity queued by one of these draws goes into a
    // fresh list instead of disturbing this loop, and waits for the next call.
    queue.swap(queuedentities);
    // Stable, so entities at equal distance keep their order: distances 3, 9, 3 are drawn as 9,
    // then the first 3, then the second.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const QueuedEntity& a, const QueuedEntity& b) { return a.distance > b.distance; });
    // Drawn without recursion, because the queue holds entities singly and a descendant that needs
    // this pass has its own record.
    for (const QueuedEntity& record : queue) record.entity->Draw(this, false, true);
}

namespace {
struct NavigationDebugDraw {
    Camera* camera;
    Vec4 colour;  // a surface without material keeps the colour of the one before it
};

void DrawNavigationSurface(Surface* surface, void* extra) {
    auto* draw = static_cast<NavigationDebugDraw*>(extra);
    if (surface->material) draw->colour = surface->material->GetColor(0);
    if (surface->batch) surface->batch->AddInstance(draw->camera, Mat4(), draw->colour, nullptr);
}
}  // namespace

void Camera::DrawNavigationDebug() {
    if (!world || !world->navmesh) return;
    // Lives on the stack and carries the colour from one callback to the next, starting at white;
    // it is valid only while ForEachDebugSurface runs.
    NavigationDebugDraw draw{this, Vec4(1, 1, 1, 1)};
    Navigation::Get()->ForEachDebugSurface(world->navmesh, &DrawNavigationSurface, &draw);
}

static void DrawVisibleEntity(Camera* camera, Entity* entity, Object*) { entity->Draw(camera, true, false); }

void Camera::ForEachVisibleEntity() {
    if (world) world->ForEachVisibleEntityDo(this, &DrawVisibleEntity, nullptr);
}

}  // namespace Corvantis

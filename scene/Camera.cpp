#include "scene/Camera.h"

#include <algorithm>

#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "files/Stream.h"
#include "scene/ConvexHull.h"
#include "scene/World.h"

namespace Corvantis {

Camera::Camera() {
    classid = CameraClass;
    occlusioncullingmode = 0;
    frustumhull = ConvexHull::CreateBox(1, 1, 1);
    if (world) {
        world->cameras.push_front(this);
        cameralistposition = world->cameras.begin();
    }
}

Camera::~Camera() {
    DeleteOcclusionQueries();
    if (world) world->cameras.erase(cameralistposition);
    frustumhull->Release();
    frustumhull = nullptr;
    if (shadowowner) {
        Entity* owner = shadowowner;
        shadowowner = nullptr;
        owner->shadowcamera = nullptr;
        owner->SetShadowMode(0);
    }
}

std::string Camera::GetClassName() { return "Camera"; }

bool Camera::IntersectsViewVolume(const AABB& box) { return frustumhull->IntersectsAABB(box); }

bool Camera::ViewVolumeContainsSphere(const Vec3& center, float radius) {
    return frustumhull->ContainsPoint(center, radius);
}

bool Camera::IsCulled(Entity* entity) {
    ++culltests;
    if (entity->recursiveaabbdirty) entity->UpdateAABB(RecursiveAABB);
    const AABB& box = entity->recursiveaabb;
    if (!ViewVolumeContainsSphere(box.center, box.radius)) return true;
    if (!IntersectsViewVolume(box)) return true;
    float d = box.center.DistanceToPoint(GetPosition(true));
    if (entity->viewrange == MaxViewRange) {
        if (d > range.y + box.radius) return true;
    } else if (entity->viewrange >= 0 && entity->viewrange < MaxViewRange) {
        if (world && world->viewrangedistances[entity->viewrange] < d) return true;
    }
    return entity->TestOcclusion(this);
}

Vec2 Camera::GetRange() { return range; }

void Camera::SetRange(float nearrange, float farrange) { range = Vec2(nearrange, farrange); }

void Camera::SetDebugEntityBoxesMode(bool mode) { debugentityboxesmode = mode; }

bool Camera::GetDebugEntityBoxesMode() { return debugentityboxesmode; }

void Camera::SetDebugPhysicsMode(bool mode) { debugphysicsmode = mode; }

bool Camera::GetDebugPhysicsMode() { return debugphysicsmode; }

Camera* Camera::Create(Entity* parent) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    return driver ? driver->CreateCamera(parent) : nullptr;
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

Entity* Camera::CopyCamera(int mode, bool recursive) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    Camera* copy = driver ? driver->CreateCamera(nullptr) : nullptr;
    if (!copy) return nullptr;
    CopyCameraTo(copy, mode);
    if (recursive) CopyKids(copy, mode);
    return copy;
}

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
void Camera::SetMultisampleMode(int count) { multisamplemode = count; }
int Camera::GetMultisampleMode() { return multisamplemode; }

void Camera::ResetStats() {
    octreenodesvisited = 0;
    polygonsdrawn = 0;
    batchesdrawn = 0;
    instancesdrawn = 0;
    culltests = 0;
}

// The view volume.

void Camera::UpdateMatrix() {
    // The entity builds its matrix inside UpdateMatrix; the volume is made from the new one.
    BuildMatrix();
    UpdateFrustum();
    Entity::UpdateMatrix();
}

void Camera::UpdateFrustum() {
    const float n = range.x, f = range.y, t = frustumfactor, a = aspectratio;
    float nw, nh, fw, fh;
    if (projectionmode == 1) {
        nw = n * a * t;
        nh = n * t;
        fw = f * a * t;
        fh = f * t;
    } else {
        return UpdateFrustumBoxes();
    }
    const Vec3 corners[8] = {Vec3(-nw, -nh, n), Vec3(nw, -nh, n), Vec3(fw, -fh, f), Vec3(-fw, -fh, f),
                             Vec3(-nw, nh, n),  Vec3(nw, nh, n),  Vec3(fw, fh, f),  Vec3(-fw, fh, f)};
    for (int i = 0; i < 8; ++i) frustumhull->SetVertexPosition(i, Transform::Point(corners[i], this, nullptr));
    frustumhull->Update();
    UpdateFrustumBoxes();
}

void Camera::UpdateFrustumBoxes() {
    recursiveaabbdirty = 1;
    aabb = frustumhull->aabb;
    UpdateAABB(RecursiveAABB);
    UpdateOctreeNode(false);
}

void Camera::UpdateAABB(int flags) {
    if (flags & GlobalAABB) {
        aabb = frustumhull->aabb;
        flags &= ~GlobalAABB;
    } else {
        flags &= ~LocalAABB;
    }
    if (flags) Entity::UpdateAABB(flags);
}

// Drawing and the queues.

void Camera::Draw(Camera* camera, bool recursive, bool flag) {
    if (isshadowcamera && shadowcaster && !shadowcaster->parent && shadowcaster->shadowdirty) {
        shadowcaster->shadowdirty = 0;
        camera->shadowqueue.push_back(shadowcaster);
    }
    Entity::Draw(camera, recursive, flag);
}

void Camera::DrawQueuedEntities() {
    if (queuedentities.empty()) return;
    std::vector<QueuedEntity> queue;
    queue.swap(queuedentities);
    std::stable_sort(queue.begin(), queue.end(),
                     [](const QueuedEntity& a, const QueuedEntity& b) { return a.distance > b.distance; });
    for (const QueuedEntity& record : queue) record.entity->Draw(this, false, true);
}

static void DrawVisibleEntity(Camera* camera, Entity* entity, Object*) { entity->Draw(camera, true, false); }

void Camera::ForEachVisibleEntity() {
    if (world) world->ForEachVisibleEntityDo(this, &DrawVisibleEntity, nullptr);
}

}  // namespace Corvantis

#include "scene/Camera.h"

#include "scene/World.h"

namespace Corvantis {

Camera::Camera() {
    classid = CameraClass;
    occlusioncullingmode = 0;
}

Camera::~Camera() {}

std::string Camera::GetClassName() { return "Camera"; }

bool Camera::IntersectsViewVolume(const AABB&) { return true; }

bool Camera::ViewVolumeContainsSphere(const Vec3&, float) { return true; }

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

}  // namespace Corvantis

/*
 * Ties a child entity to a parent entity through a joint object supplied by the current physics
 * driver. The public creators all end in Create, which fills in the joint and enters it in both
 * entities' joint lists; the variants with limits set them afterwards. The joint keeps its
 * position in each list, and in the world's list, so that Detach and the destructor can take it
 * out again without a search.
 */
#include "scene/Joint.h"

#include <algorithm>

#include "core/PhysicsDriver.h"
#include "scene/Body.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// Lower bound for ball limits: a cone of 0 is raised to 0.01746, while larger values pass
// unchanged.
constexpr float MinimumBallLimit = 0.01746f;

// The creators with limits: the joint, then its limits.
Joint* WithLimits(Joint* joint, float limit1, float limit2) {
    // Create may return null, which is passed on to the caller.
    if (joint) joint->SetLimits(limit1, limit2);
    return joint;
}

}  // namespace

Joint::Joint() {
    classid = JointClass;
    if (world) worldlink = World::Link(world->joints, this);
}

Joint::~Joint() {
    // If child and parent are the same entity, the first call clears both and the second does
    // nothing.
    Detach(child);
    Detach(parent);
    if (world) world->joints.erase(worldlink);
}

std::string Joint::GetClassName() { return "Joint"; }

// A joint is bound to the two entities it was made for: copies are plain joints without
// them.
Entity* Joint::Copy(bool) { return nullptr; }
Entity* Joint::Instance(bool) { return nullptr; }

Vec2 Joint::GetLimits() { return Vec2(limits[0], limits[1]); }

// Both ends are tested, since one entity may be both. The entity must still be alive, because its
// list is edited here.
void Joint::Detach(Entity* entity) {
    if (!entity) return;
    if (entity == child) {
        child->joints.erase(childlink);
        child = nullptr;
    }
    if (entity == parent) {
        parent->joints.erase(parentlink);
        parent = nullptr;
    }
}

// Returns null if either entity is missing, there is no current driver, or the driver makes no
// joint.
Joint* Joint::Create(int type, const Vec3& position, const Vec3& pin, Entity* child, Entity* parent) {
    if (!child || !parent) return nullptr;
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    if (!driver) return nullptr;
    Joint* joint = driver->CreateJoint();
    if (!joint) return nullptr;
    joint->position = position;
    // Ball and fixed joints skip this, so the pin their creators pass goes unused.
    if (type == HingeType || type == SliderType) joint->pin = pin.Normalize();
    joint->child = child;
    joint->parent = parent;
    // Records where both entities stand at the moment of joining.
    joint->childmat = child->mat;
    joint->parentmat = parent->mat;
    joint->type = type;
    child->joints.push_front(joint);
    // Must directly follow the push, while the new entry is still at the front.
    joint->childlink = child->joints.begin();
    parent->joints.push_front(joint);
    joint->parentlink = parent->joints.begin();
    // The bodies are built last, when the joint is complete and listed with both entities.
    if (child->body) child->body->Build();
    if (parent->body) parent->body->Build();
    return joint;
}

Joint* Joint::Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent) {
    return Create(HingeType, Vec3(x, y, z), Vec3(px, py, pz), child, parent);
}

Joint* Joint::Hinge(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent,
                    float limit1, float limit2) {
    return WithLimits(Hinge(x, y, z, px, py, pz, child, parent), limit1, limit2);
}

Joint* Joint::Ball(float x, float y, float z, Entity* child, Entity* parent) {
    return Create(BallType, Vec3(x, y, z), Vec3(0, 0, 1), child, parent);
}

Joint* Joint::Ball(float x, float y, float z, Entity* child, Entity* parent, float cone) {
    // Only the cone is raised to the minimum; the second limit stays 0.
    return WithLimits(Ball(x, y, z, child, parent), std::max(cone, MinimumBallLimit), 0.0f);
}

Joint* Joint::Ball(float x, float y, float z, Entity* child, Entity* parent, float cone, float twist) {
    return WithLimits(Ball(x, y, z, child, parent), std::max(cone, MinimumBallLimit),
                      std::max(twist, MinimumBallLimit));
}

Joint* Joint::Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent) {
    return Create(SliderType, Vec3(x, y, z), Vec3(px, py, pz), child, parent);
}

Joint* Joint::Slider(float x, float y, float z, float px, float py, float pz, Entity* child, Entity* parent,
                     float limit1, float limit2) {
    return WithLimits(Slider(x, y, z, px, py, pz, child, parent), limit1, limit2);
}

Joint* Joint::Fixed(float x, float y, float z, Entity* child, Entity* parent) {
    return Create(FixedType, Vec3(x, y, z), Vec3(0, 0, 1), child, parent);
}

}  // namespace Corvantis

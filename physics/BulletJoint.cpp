/*
 * Keeps one Bullet constraint in step with a joint's type, frame and limits. Creation and limit
 * changes just put the joint on the simulation's build list; Build later makes the constraint if
 * there is none, applies the limits and wakes both bodies. The queued flag keeps the joint from
 * being listed twice, and the stored list position lets the destructor erase it directly.
 * DropConstraint frees the constraint and clears the pointer, so a later Build can make a new one.
 */
#include "physics/BulletJoint.h"

#include "core/Debug.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "physics/BulletBody.h"
#include "physics/BulletInternal.h"
#include "physics/BulletSimulation.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// Null for no entity, no body, a body of another back end, or a body without a Bullet object;
// Build tests for all of these at once.
btRigidBody* RigidBodyOf(Entity* entity) {
    auto* body = entity ? dynamic_cast<BulletBody*>(entity->body) : nullptr;
    return body ? body->rigidbody : nullptr;
}

// A frame at the pivot whose given column (0 X, 2 Z) runs along the axis.
btTransform AxisFrame(const Vec3& position, const Vec3& axis, int column) {
    btVector3 a = ToBullet(axis);
    // A zero axis cannot be normalized, so X takes its place.
    if (a.fuzzyZero()) a = btVector3(1, 0, 0);
    a.normalize();
    btVector3 u, v;
    btPlaneSpace1(a, u, v);
    // u, w and a are perpendicular unit vectors, and both layouts below are right-handed: u x w =
    // a for column 2, a x u = w for column 0. A mirrored basis would not be a rotation.
    btVector3 w = a.cross(u);
    btMatrix3x3 basis;
    if (column == 2)
        basis.setValue(u.x(), w.x(), a.x(), u.y(), w.y(), a.y(), u.z(), w.z(), a.z());
    else
        basis.setValue(a.x(), u.x(), w.x(), a.y(), u.y(), w.y(), a.z(), u.z(), w.z());
    return btTransform(basis, ToBullet(position));
}

}  // namespace

BulletJoint::BulletJoint() {
    if (world) {
        simulation = dynamic_cast<BulletSimulation*>(world->simulation);
        QueueBuild();
    }
}

BulletJoint::~BulletJoint() {
    // The build list holds a bare pointer to this joint, so the entry has to go before the object
    // does.
    if (queued && simulation) simulation->jointbuildlist.erase(buildlink);
    queued = false;
    DropConstraint();
}

void BulletJoint::QueueBuild() {
    if (queued || !simulation) return;
    queued = true;
    simulation->jointbuildlist.push_front(this);
    buildlink = simulation->jointbuildlist.begin();
}

void BulletJoint::SetLimits(float limit1, float limit2) {
    limits[0] = limit1;
    limits[1] = limit2;
    limitsenabled = true;
    QueueBuild();
}

void BulletJoint::Detach(Entity* entity) {
    // The constraint refers to both bodies, so losing either end ends it. The test comes before
    // the base class call, while child and parent can still be compared.
    if (entity && (entity == child || entity == parent)) DropConstraint();
    Joint::Detach(entity);
}

void BulletJoint::DropConstraint() {
    if (!constraint) return;
    // Bullet's world keeps a pointer to the constraint, so it is taken out before it is deleted.
    if (simulation && simulation->dynamicsworld) simulation->dynamicsworld->removeConstraint(constraint);
    delete constraint;
    constraint = nullptr;
}

void BulletJoint::DropConstraintsOf(btRigidBody* body) {
    // Dropping a constraint takes it out of this same list, so the loop reads index 0 again
    // instead of walking an index.
    while (body && body->getNumConstraintRefs() > 0) {
        btTypedConstraint* c = body->getConstraintRef(0);
        auto* joint = static_cast<BulletJoint*>(c->getUserConstraintPtr());
        if (joint && joint->constraint == c) {
            joint->DropConstraint();
        } else {
            // No joint claims this constraint, so just the references are taken off both bodies;
            // the constraint itself is not deleted.
            c->getRigidBodyA().removeConstraintRef(c);
            c->getRigidBodyB().removeConstraintRef(c);
        }
    }
}

void BulletJoint::Build() {
    queued = false;
    if (!simulation || !child || !parent) return;
    btRigidBody* a = RigidBodyOf(child);
    btRigidBody* b = RigidBodyOf(parent);
    Debug::Assert(child->body != nullptr, "Joint error");
    Debug::Assert(parent->body != nullptr, "Joint error");
    Debug::Assert(a != nullptr, "Joint error");
    Debug::Assert(b != nullptr, "Joint error");
    if (!a || !b) return;
    bool made = false;
    if (!constraint) {
        btTransform world;
        switch (type) {
        case HingeType:
            world = AxisFrame(position, pin, 2);
            // One world frame is expressed in each body's local space, so the two anchors coincide
            // at the present pose. Bullet's hinge turns about the frame's Z, hence column 2; the
            // slider and the cone-twist use X, column 0.
            constraint = new btHingeConstraint(*a, *b, a->getWorldTransform().inverse() * world,
                                               b->getWorldTransform().inverse() * world, false);
            break;
        case SliderType:
            world = AxisFrame(position, pin, 0);
            constraint = new btSliderConstraint(*a, *b, a->getWorldTransform().inverse() * world,
                                                b->getWorldTransform().inverse() * world, true);
            break;
        case BallType: {
            Vec3 direction = (child->GetPosition(true) - parent->GetPosition(true)).Normalize();
            // A ball joint's pin is replaced here: it is the direction from parent to child,
            // stored in the parent's space and turned back to world space for the frame.
            pin = Transform::Normal(direction, nullptr, parent);
            world = AxisFrame(position, Transform::Normal(pin, parent, nullptr), 0);
            constraint = new btConeTwistConstraint(*a, *b, a->getWorldTransform().inverse() * world,
                                                   b->getWorldTransform().inverse() * world);
            break;
        }
        case FixedType:
            // Both frames name the child's present pose, as identity in the child and as seen from
            // the parent, so the bodies are held as they stand now.
            constraint = new btFixedConstraint(*a, *b, btTransform::getIdentity(),
                                               b->getWorldTransform().inverse() * a->getWorldTransform());
            break;
        default:
            return;
        }
        constraint->setUserConstraintPtr(this);
        made = true;
    }
    switch (type) {
    case HingeType: {
        auto* hinge = static_cast<btHingeConstraint*>(constraint);
        // A lower limit above the upper, 1 and -1 here, is how Bullet marks an axis as free.
        if (limitsenabled)
            hinge->setLimit(Math::Radians(limits[0]), Math::Radians(limits[1]));
        else
            hinge->setLimit(1, -1);
        break;
    }
    case SliderType: {
        auto* slider = static_cast<btSliderConstraint*>(constraint);
        slider->setLowerAngLimit(0);
        slider->setUpperAngLimit(0);
        // Bullet measures the offset of the second body (the parent) from the first along
        // the axis, the opposite sign of the child's travel along the pin.
        slider->setLowerLinLimit(limitsenabled ? -limits[1] : 1.0f);
        // Limits of -2 and 5 along the pin become -5 and 2: the signs flip and the ends swap.
        slider->setUpperLinLimit(limitsenabled ? -limits[0] : -1.0f);
        break;
    }
    case BallType: {
        // 0 means no limit on that axis.
        float cone = limitsenabled ? Math::Radians(limits[0]) : 0.0f;
        float twist = limitsenabled ? Math::Radians(limits[1]) : 0.0f;
        auto* ball = static_cast<btConeTwistConstraint*>(constraint);
        // Limits of 30 and 0 degrees give a cone of about 0.524 radians and a free twist, since a
        // negative span turns Bullet's twist limit off.
        ball->setLimit(cone == 0.0f ? BT_LARGE_FLOAT : cone, cone == 0.0f ? BT_LARGE_FLOAT : cone,
                       twist == 0.0f ? -1.0f : twist);
        break;
    }
    default:
        break;
    }
    // The true keeps the linked bodies from colliding, and is also what makes Bullet list the
    // constraint in each body, which DropConstraintsOf relies on.
    if (made) simulation->dynamicsworld->addConstraint(constraint, true);
    // A sleeping body would not respond to the new constraint or limits until something else woke
    // it.
    a->activate(true);
    b->activate(true);
}

}  // namespace Corvantis

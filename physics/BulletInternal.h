#pragma once
// Shared by the Bullet back end's sources only: the Bullet headers, conversions between
// the engine's math types and Bullet's, and the collision record every shape and body
// owns. Never included by a header outside physics/'s sources.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <memory>
#include <vector>

#include "core/Mat4.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "physics/SolidsOnMeshes.h"

namespace Corvantis {

// A body falls asleep once its speed and its spin have stayed below its sleeping speeds for
// a second (gDeactivationTime). On its own (in the air, or on static ground) they are low: it
// must be nearly still, so a slow body coasts or rolls on until the damping has all but
// stopped it. A body touching another moving body, or held at a joint's limit, keeps Bullet's
// own defaults: the solver never holds a stack or a limit quite still, and a pile, a tower or
// a door against its stop would otherwise stay awake, creep and fall.
constexpr float SleepingLinearSpeed = 0.05f;   // metres per second
constexpr float SleepingAngularSpeed = 0.05f;  // radians per second
constexpr float StackedLinearSpeed = 0.8f;
constexpr float StackedAngularSpeed = 1.0f;
// Steps a body keeps the stacked sleeping speeds after the solver last held it at a joint's
// limit: enough to bridge the steps between, short enough that a body bouncing off the stop
// slowly is soon back on its own speeds and moves on instead of falling asleep.
constexpr int LimitSteps = 10;

// Each body's own sleeping speeds are set again before every step (a body held at a joint's
// limit keeps these for LimitSteps more steps: the solver holds a body resting at its stop
// there only in some of the steps, a few apart).
inline void KeepStackedSleepingSpeeds(btRigidBody& body) {
    if (!body.isStaticOrKinematicObject()) body.setSleepingThresholds(StackedLinearSpeed, StackedAngularSpeed);
}

// The two bodies of a manifold with contacts, for the step, when both are moving bodies.
inline void KeepStackedSleepingSpeeds(const btPersistentManifold* manifold) {
    auto* r0 = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody0()));
    auto* r1 = btRigidBody::upcast(const_cast<btCollisionObject*>(manifold->getBody1()));
    if (!r0 || !r1 || r0->isStaticOrKinematicObject() || r1->isStaticOrKinematicObject()) return;
    KeepStackedSleepingSpeeds(*r0);
    KeepStackedSleepingSpeeds(*r1);
}

// True when the solver holds the joint at one of its limits in this step.
inline bool HeldAtLimit(btTypedConstraint* joint) {
    switch (joint->getConstraintType()) {
    case HINGE_CONSTRAINT_TYPE:
        return static_cast<btHingeConstraint*>(joint)->getSolveLimit() != 0;
    case SLIDER_CONSTRAINT_TYPE:
        return static_cast<btSliderConstraint*>(joint)->getSolveLinLimit();
    case CONETWIST_CONSTRAINT_TYPE: {
        auto* ball = static_cast<btConeTwistConstraint*>(joint);
        return ball->getSolveSwingLimit() != 0 || ball->getSolveTwistLimit() != 0;
    }
    default:
        return false;
    }
}

inline btVector3 ToBullet(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBullet(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// The engine's rows i, j, k are Bullet's basis columns; scale is dropped (rows are taken
// as they are, so callers hand in orthonormal matrices).
inline btTransform ToBullet(const Mat4& m) {
    btMatrix3x3 basis(m.i.x, m.j.x, m.k.x, m.i.y, m.j.y, m.k.y, m.i.z, m.j.z, m.k.z);
    return btTransform(basis, btVector3(m.t.x, m.t.y, m.t.z));
}

inline Mat4 FromBullet(const btTransform& t) {
    const btMatrix3x3& b = t.getBasis();
    const btVector3& o = t.getOrigin();
    return Mat4(Vec4(b[0][0], b[1][0], b[2][0], 0.0f), Vec4(b[0][1], b[1][1], b[2][1], 0.0f),
                Vec4(b[0][2], b[1][2], b[2][2], 0.0f), Vec4(o.x(), o.y(), o.z(), 1.0f));
}

// One collision of a shape, or the collision a body built from a shape: the root shape that
// bodies and queries use and everything made for it. A record made for a body over a
// shape's own collision owns nothing (the shape keeps it alive).
struct BulletCollision {
    btCollisionShape* shape = nullptr;
    std::vector<btCollisionShape*> owned;  // every shape made for this record, the root included
    std::unique_ptr<btTriangleIndexVertexArray> meshinterface;
    std::vector<btScalar> vertices;            // polygon mesh: three per vertex
    std::vector<int> indices;                  // polygon mesh: three per triangle
    std::unique_ptr<btTriangleInfoMap> edges;  // polygon mesh: the angles at its shared edges, once a body has it
    std::unique_ptr<BulletCollision> inner;    // a collision this one places (a body's shape offset)

    BulletCollision() = default;
    BulletCollision(const BulletCollision&) = delete;
    BulletCollision& operator=(const BulletCollision&) = delete;
    ~BulletCollision() {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
            ForgetFaces(*it);
            delete *it;
        }
    }
    // Takes ownership and answers the shape.
    template <class T>
    T* Own(T* s) {
        owned.push_back(s);
        return s;
    }
};

// A convex piece of a collision with its placement in the collision's space.
struct ConvexLeaf {
    const btConvexShape* shape;
    btTransform transform;
};

// The convex pieces of a shape (compounds opened, recursively); concave shapes are skipped.
void CollectConvexLeaves(const btCollisionShape* shape, const btTransform& transform, std::vector<ConvexLeaf>& out);

// Bullet's contact-added callback: a contact with a polygon mesh's triangle at an edge it
// shares with a neighbour in the same plane (or a convex fold) takes the triangle's own normal
// (BulletShape.cpp).
bool SmoothMeshEdgeContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int parta, int indexa,
                           const btCollisionObjectWrapper* b, int partb, int indexb);

// Touch or overlap of two collision objects in a pair test (margins included).
struct TouchTest : btCollisionWorld::ContactResultCallback {
    bool touched = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() <= 0) touched = true;
        return 0;
    }
};

// The process-wide query-only collision world (no bodies): pair tests on temporary objects.
btCollisionWorld* QueryWorld();

}  // namespace Corvantis

// A World's simulation on Bullet (BulletSimulation): one Bullet dynamics world per simulation,
// its step, its pair rules, the contacts it records, and swept collision.
//
// The step (Step): BeginStep calls the entities' "UpdatePhysics" and applies what waits (deferred
// deletes, each queued body's BulletBody::Update, joints built the step after they are made);
// StepLibrary applies each body's forces (gravity is a force the body's own pass applies, the
// Bullet world's gravity is (0, 0, 0)) and takes exactly one fixed step (stepSimulation(1/60, 0)),
// then a sleep pass copies the bodies Bullet put to sleep (Bullet does not call their motion
// state in that step); EndStep steps the character controllers, then dispatches the step's
// contacts. No script runs inside the step: the records name bodies, and a body released before
// the dispatch ends (its entity gone) waits in `deferreddeletes` until then.
//
// Pair rules (hidden entities, collision responses, triggers, character bodies) live in a custom
// near callback (NearCallback), which frees a refused pair's collision algorithm so it stops
// touching at once; the dispatcher's `needsCollision` answers the same rules without side effects
// and then defers to Bullet's (which keeps jointed bodies apart). The dispatcher is given the
// algorithms of physics/SolidsOnMeshes.cpp (HoldSolidsOnMeshes) and its pool of algorithms is
// sized for the largest of them (SolidsOnMeshesAlgorithmSize).
//
// Contacts are recorded in the world's overridden `solveConstraints`, before the solver
// (RecordContacts), which on the way:
// - raises both bodies of each touching pair of moving bodies to Bullet's default sleeping speeds
//   for that step, as `solveConstraints` does for the bodies of a joint the solver holds at a
//   limit, and for LimitSteps (10) steps after (physics/BulletInternal.h), so stacks, piles and
//   doors at their stops, which Bullet's solver never holds quite still, sleep;
// - for a body whose collision is one cylinder or one cone (BulletBody::round): drops a
//   cylinder's points on its curved side that push clearly away from its axis (Bullet's contact
//   with a triangle of a mesh or a terrain, which has no inside, now and then faces down through
//   it: DropContactsFacingAway), then moves the points on its curved side back under its axis
//   (Bullet keeps a point on the material it was found on, which on a rolling round side falls
//   behind the line the body rests on and would push it on), so a barrel on its side rests and a
//   rolling one only slows down; a level barrel landing on a flat body with Bullet's one point of
//   its line has that point moved to the line's middle, across from its centre of mass, when the
//   other body's surface is there (within 5 cm), so it lands where it falls
//   (KeepContactsUnderTheAxis);
// - for a body that rolls on its rim (BulletBody::rims: one cylinder, or a hull flat and round as
//   a disc), gives its points on its round side (their normal within about 45 degrees of square
//   to its axis, on a rim too; a hull disc's more than about 25 degrees from its thinnest axis:
//   RimCosine) the solver's rolling and spinning friction, a torque bounded by 2 mm times the
//   point's push (the solver caps it at the length itself, so it is scaled by the point's push
//   of the last step), from the step the two bodies first turn apart faster than a body falls
//   asleep at until the body falls asleep (ResistRolling): a disc rolling on its rim stops
//   within seconds and a barrel rolls on for metres; a ball and a cone get none.
//
// Swept collision (SetSweptCollisionMode) is the world's own `integrateTransforms` and
// `createPredictiveContacts`: Bullet's sweep of a sphere, but for every shape (Bullet sweeps only
// a single convex one, and cylinders, cones and offset parts sit in compounds), through the same
// pair rules. The sphere's radius is the body's (BulletBody::ApplyMotion: half as far from the
// centre as its nearest side), so a thin body sweeps and never meets the edges of a mesh floor.
// - A ray along the centre's way, a radius longer, backs the sphere up where it would slip
//   between two triangles at their shared edge, and stops a body glancing off another that
//   moves. It is cast only when a triangle of a polygon mesh (the sphere is swept against a mesh
//   as Bullet sweeps it, noting whether any triangle lay in its box: SweepMesh; or a mesh and
//   another static body) or a body that is not static lies in the box the sphere swept, or the
//   sphere touched something on its way that it did not count (met at a
//   glancing angle: a thin disc landing slowly on a box floor, the ray's stop keeps it from
//   sinking in, or through a board); a coin falling onto a static box floor, its sphere
//   touching nothing in the step, pays no ray. The ray is cast against what the sphere's sweep
//   looked at (up to eight, Candidates; no second broadphase walk); a ball the ray or the sphere
//   passes 2 cm clear of is not asked (Apart).
// - The sphere against a static box, and the ray against a static box or ball, are worked out
//   exactly (EnterBox, SweepBox, EnterBall): Bullet's iterated sweep loses its way beside a box
//   tens of metres long and lets the sphere pass through a thin one.
// - A body whose side would reach past the far face of a static convex body (a box, a hull) it
//   closes in on by more than half that body's thickness in the step stops with that side a
//   quarter of the thickness in (ShallowSide: a hull landing on a board).
// - A sphere that meets nothing on the way looks further, for a polygon mesh only, as far again
//   as the body reaches beyond it along its way (Reach): a body that meets a mesh stops with the
//   side it leads with no further in than a flat body's face (a coin falling on its rim would
//   otherwise end the step with the rim deep past the mesh's plane); anything else stops where
//   the sphere does.
#include "physics/BulletSimulation.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Debug.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Time.h"
#include "physics/BulletBody.h"
#include "physics/BulletCharacterController.h"
#include "physics/BulletInternal.h"
#include "physics/BulletJoint.h"
#include "physics/SolidsShared.h"
#include "scene/Entity.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

using UpdatePhysicsHookFunction = void (*)(Entity*);
using CollisionHookFunction = void (*)(Entity*, Entity*, float*, float*, float);

BulletBody* BodyOf(const btCollisionObject* object) {
    return object ? static_cast<BulletBody*>(object->getUserPointer()) : nullptr;
}

// Answers the pair rules without recording or waking anything, then Bullet's own rules
// (which keep jointed bodies apart and skip pairs of two sleeping bodies).
class Dispatcher : public btCollisionDispatcher {
public:
    Dispatcher(btCollisionConfiguration* configuration, BulletSimulation* s)
        : btCollisionDispatcher(configuration), simulation(s) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override {
        if (!rulesallowed && !simulation->PairAllowed(BodyOf(a), BodyOf(b))) return false;
        return btCollisionDispatcher::needsCollision(a, b);
    }
    // Bullet's own near callback, for a pair the near callback has just allowed: the rules are
    // not asked again for it.
    void AllowedNearCallback(btBroadphasePair& pair, const btDispatcherInfo& info) {
        rulesallowed = true;
        btCollisionDispatcher::defaultNearCallback(pair, *this, info);
        rulesallowed = false;
    }
    BulletSimulation* simulation;

private:
    bool rulesallowed = false;
};

void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    static_cast<Dispatcher&>(dispatcher).simulation->NearCallback(pair, dispatcher, info);
}

enum class Entered { Missed, Entered, Inside };

// Where the segment from `from` to `to` enters the box of `other` (a box shape) grown by `grow` on
// every side (square at its edges and corners, so met there a little earlier than a ball of that
// radius would be), as a fraction of the segment, and the normal of the face entered: worked in
// the box's own space, where the last of its three slabs is entered. A segment starting inside
// enters at once across the nearest face when `inside` is asked for, else misses.
Entered EnterBox(const btCollisionObject* other, btScalar grow, const btVector3& from, const btVector3& to, bool inside,
                 btScalar& fraction, btVector3& normal) {
    const auto* box = static_cast<const btBoxShape*>(other->getCollisionShape());
    const btTransform& t = other->getWorldTransform();
    const btVector3 half = box->getHalfExtentsWithMargin() + btVector3(grow, grow, grow);
    const btVector3 a = t.invXform(from), d = t.invXform(to) - a;
    btScalar enter = -BT_LARGE_FLOAT, leave = BT_LARGE_FLOAT, shallowest = BT_LARGE_FLOAT;
    int axis = 0, nearest = 0;
    for (int i = 0; i < 3; ++i) {
        const btScalar depth = half[i] - btFabs(a[i]);
        if (depth < shallowest) shallowest = depth, nearest = i;
        if (btFabs(d[i]) < SIMD_EPSILON) {
            if (depth < 0) return Entered::Missed;
            continue;
        }
        btScalar t0 = (-half[i] - a[i]) / d[i], t1 = (half[i] - a[i]) / d[i];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0, axis = i;
        leave = btMin(leave, t1);
    }
    btVector3 local(0, 0, 0);
    if (shallowest >= 0) {
        if (!inside) return Entered::Missed;
        fraction = 0;
        local[nearest] = a[nearest] < 0 ? -1 : 1;
        normal = t.getBasis() * local;
        return Entered::Inside;
    }
    if (enter > leave || enter < 0 || enter > 1) return Entered::Missed;
    fraction = enter;
    local[axis] = d[axis] > 0 ? -1 : 1;
    normal = t.getBasis() * local;
    return Entered::Entered;
}

// Where the segment from `from` to `to` enters the ball of `other` (a sphere shape), as above; one
// starting inside misses.
bool EnterBall(const btCollisionObject* other, const btVector3& from, const btVector3& to, btScalar& fraction,
               btVector3& normal) {
    const btScalar r = static_cast<const btSphereShape*>(other->getCollisionShape())->getRadius();
    const btVector3 c = other->getWorldTransform().getOrigin();
    const btVector3 d = to - from, m = from - c;
    const btScalar a = d.length2(), b = m.dot(d), k = m.length2() - r * r;
    if (k <= 0 || b >= 0 || a <= 0) return false;
    const btScalar disc = b * b - a * k;
    if (disc < 0) return false;
    const btScalar t = (-b - btSqrt(disc)) / a;
    if (t > 1) return false;
    fraction = t;
    normal = (m + d * t) / r;
    return true;
}

// Whether the segment from `from` to `to`, or a sphere of radius `sphere` swept along it, passes
// the ball of `other` (a sphere shape) too far off for Bullet's ray test or sweep to meet it,
// which then need not be asked (a few hundred operations for each ball beside a ray's way, a
// few thousand beside a sphere's): each (an iterated distance between the ray's point or the
// sphere and the ball) meets the ball only once the distance falls within a centimetre (a
// millimetre for the sweep), and every distance it finds is at least the segment's from the
// ball less the sphere's radius; 2 cm clear (and a ten-thousandth of the distances, for
// rounding) is never met.
bool Apart(const btCollisionObject* other, const btVector3& from, const btVector3& to, btScalar sphere = 0) {
    const btScalar r = static_cast<const btSphereShape*>(other->getCollisionShape())->getRadius() + sphere;
    const btVector3 c = other->getWorldTransform().getOrigin();
    const btVector3 d = to - from;
    const btScalar a = d.length2();
    btScalar t = a > 0 ? (c - from).dot(d) / a : 0;
    t = btMax(btScalar(0), btMin(btScalar(1), t));
    const btScalar clear = r + btScalar(0.02) + btScalar(1e-4) * (btSqrt(a) + from.length() + c.length());
    return (from + d * t - c).length2() > clear * clear;
}

// The first thing a swept body's sphere meets on its way: the nearest hit of a body it
// collides with, moving towards it. A hit it is already touching and moving along or away from
// (a disc sliding on a floor) does not count.
class SweptHit : public btCollisionWorld::ClosestConvexResultCallback {
public:
    SweptHit(btRigidBody* body, const btVector3& from, const btVector3& to, btDispatcher* dispatcher,
             btScalar allowedpenetration)
        : ClosestConvexResultCallback(from, to), me(body), dispatcher(dispatcher), allowed(allowedpenetration) {
        m_collisionFilterGroup = body->getBroadphaseHandle()->m_collisionFilterGroup;
        m_collisionFilterMask = body->getBroadphaseHandle()->m_collisionFilterMask;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const bool concave = other->getCollisionShape()->isConcave();
        if (other == me || (meshes && !concave) || !ClosestConvexResultCallback::needsCollision(proxy) ||
            !dispatcher->needsCollision(me, other) || !dispatcher->needsResponse(me, other))
            return false;
        const int type = other->getCollisionShape()->getShapeType();
        nearmesh = nearmesh || concave;
        const bool takes = sphere > 0 && type == TRIANGLE_MESH_SHAPE_PROXYTYPE;
        rayed = rayed || !other->isStaticObject() || (concave && !takes);
        besides = besides || (!concave && other->isStaticObject());
        if (sphere > 0) {
            if (count < Candidates) met[count] = other;
            ++count;
        }
        if (sphere > 0 && other->isStaticOrKinematicObject() && type == BOX_SHAPE_PROXYTYPE) {
            SweepBox(other);
            return false;
        }
        if (sphere > 0 && type == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            SweepMesh(other);
            return false;
        }
        if (sphere > 0 && type == SPHERE_SHAPE_PROXYTYPE && Apart(other, castfrom, castto, sphere)) return false;
        return true;
    }
    // The radius of the sphere while it is swept (0 while the ray behind it is cast), the
    // sphere, its turn, and where its centre is swept from and to.
    btScalar sphere = 0;
    const btConvexShape* castshape = nullptr;
    btMatrix3x3 castbasis;
    btVector3 castfrom, castto;
    // What the sphere's sweep looked at (the first few, and how many): the ray behind it, which
    // lies in the sphere's box, can meet nothing else, and is cast against those alone while
    // they are few, without a second walk of the broadphase.
    static constexpr int Candidates = 8;
    mutable const btCollisionObject* met[Candidates];
    mutable int count = 0;
    // Whether only polygon meshes count.
    bool meshes = false;
    // Whether a polygon mesh it collides with lay in the box of a sweep made with it, and
    // whether a mesh's triangle or a body that is not static (what the ray behind the sphere is
    // cast for) lay there: what that ray meets lies in the box too.
    mutable bool nearmesh = false, rayed = false;
    // Whether a polygon mesh the sphere was swept against here (SweepMesh) lay in its box, and
    // whether a static body that is not a mesh lay there: the ray, cast for such a mesh though
    // no triangle of it lay in the box, could meet that body where the sphere missed it.
    mutable bool tookmesh = false, besides = false;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        if (r.m_hitCollisionObject == me || !r.m_hitCollisionObject->hasContactResponse()) return 1;
        btVector3 normal = normalInWorldSpace
                               ? r.m_hitNormalLocal
                               : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (normal.dot(m_convexToWorld - m_convexFromWorld) >= -allowed) {
            grazed = true;
            return 1;
        }
        return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    // Whether the sphere touched something on its way that it did not count (met at a glancing
    // angle, or already touching it): the ray behind it may meet that.
    bool grazed = false;

private:
    // The sphere swept against a static box (see EnterBox). Bullet's sweep of a sphere against a
    // box (an iterated distance) loses its way beside a box tens of metres long and lets the
    // sphere pass through a thin one; this cannot, and costs a few dozen operations. (A moving
    // box is left to Bullet: loot heaps keep the ways they settle in.)
    void SweepBox(const btCollisionObject* other) const {
        btScalar enter = 0;
        btVector3 normal;
        if (EnterBox(other, sphere, castfrom, castto, true, enter, normal) != Entered::Missed &&
            enter < m_closestHitFraction) {
            const btVector3 centre = castfrom.lerp(castto, enter);
            btCollisionWorld::LocalConvexResult r(other, nullptr, normal, centre - normal * sphere, enter);
            const_cast<SweptHit*>(this)->addSingleResult(r, true);
        }
    }
    // The sphere swept against a polygon mesh, as Bullet's sweep test sweeps it (the same
    // triangles, the same arithmetic, the same results), noting whether any triangle lay in the
    // box it swept: the ray behind it, which lies in that box, can meet no other, and is not
    // cast for a mesh that had none there (a bullet in the air over a mesh floor).
    struct MeshCast : btTriangleConvexcastCallback {
        MeshCast(const btConvexShape* shape, const btTransform& from, const btTransform& to, SweptHit* hit,
                 const btCollisionObject* object, const btTriangleMeshShape* mesh, const btTransform& toworld)
            : btTriangleConvexcastCallback(shape, from, to, toworld, mesh->getMargin()), hit(hit), object(object) {}
        void processTriangle(btVector3* triangle, int part, int index) override {
            seen = true;
            btTriangleConvexcastCallback::processTriangle(triangle, part, index);
        }
        btScalar reportHit(const btVector3& normal, const btVector3& point, btScalar fraction, int part,
                           int index) override {
            btCollisionWorld::LocalShapeInfo info;
            info.m_shapePart = part;
            info.m_triangleIndex = index;
            if (fraction > hit->m_closestHitFraction) return fraction;
            btCollisionWorld::LocalConvexResult r(object, &info, normal, point, fraction);
            return hit->addSingleResult(r, true);
        }
        SweptHit* hit;
        const btCollisionObject* object;
        bool seen = false;
    };
    void SweepMesh(const btCollisionObject* other) const {
        auto* mesh = static_cast<btBvhTriangleMeshShape*>(const_cast<btCollisionShape*>(other->getCollisionShape()));
        const btTransform& world = other->getWorldTransform();
        const btTransform from(castbasis, castfrom), to(castbasis, castto);
        const btTransform local = world.inverse();
        const btVector3 localfrom = local * castfrom, localto = local * castto;
        const btTransform turn(local.getBasis() * castbasis);
        MeshCast cast(castshape, from, to, const_cast<SweptHit*>(this), other, mesh, world);
        cast.m_hitFraction = m_closestHitFraction;
        cast.m_allowedPenetration = 0;
        btVector3 low, high;
        castshape->getAabb(turn, low, high);
        mesh->performConvexcast(&cast, localfrom, localto, low, high);
        rayed = rayed || cast.seen;
        tookmesh = true;
    }
    btRigidBody* me;
    btDispatcher* dispatcher;
    btScalar allowed;
};

// The ray behind a swept body's sphere: the nearest hit of what the sphere would meet.
class SweptRay : public btCollisionWorld::ClosestRayResultCallback {
public:
    SweptRay(btRigidBody* body, const btVector3& from, const btVector3& to, const SweptHit& sphere)
        : ClosestRayResultCallback(from, to), me(body), sphere(sphere) {
        m_collisionFilterGroup = sphere.m_collisionFilterGroup;
        m_collisionFilterMask = sphere.m_collisionFilterMask;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override { return sphere.needsCollision(proxy); }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        if (r.m_collisionObject == me || !r.m_collisionObject->hasContactResponse()) return 1;
        btVector3 normal = normalInWorldSpace
                               ? r.m_hitNormalLocal
                               : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (normal.dot(m_rayToWorld - m_rayFromWorld) >= 0) return 1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }

private:
    btRigidBody* me;
    const SweptHit& sphere;
};

// How far a shape that is not a compound, turned by `turn`, reaches from its origin along
// `way` (its margin included); 0 for one that is not convex.
inline btScalar PieceReach(const btCollisionShape* shape, const btTransform& turn, const btVector3& way) {
    if (!shape->isConvex()) return 0;
    const btVector3 local = turn.getBasis().transpose() * way;
    return way.dot(turn * static_cast<const btConvexShape*>(shape)->localGetSupportingVertex(local));
}

// How far the shape, turned by `turn`, reaches from its origin along `way` (its margin
// included); 0 for one with no convex piece. A compound's pieces are reached in its own loop,
// a compound among them by another call.
btScalar Reach(const btCollisionShape* shape, const btTransform& turn, const btVector3& way) {
    if (!shape->isCompound()) return PieceReach(shape, turn, way);
    auto* compound = static_cast<const btCompoundShape*>(shape);
    btScalar reach = 0;
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        const btCollisionShape* part = compound->getChildShape(i);
        const btTransform placed = turn * compound->getChildTransform(i);
        reach = btMax(reach, part->isCompound() ? Reach(part, placed, way) : PieceReach(part, placed, way));
    }
    return reach;
}

// Contacts are recorded after the narrowphase and before the solver.
//
// Swept collision is Bullet's: a body that would move further in a step than its swept
// threshold sweeps a sphere from its centre along its way, gets a contact ahead of it where
// the sphere meets something, so the solver stops it there, and is stopped where it meets
// it should it still be moving on. Bullet does that only for a body whose collision is one
// convex shape, and a cylinder, a cone, an offset shape, several hulls or a decomposition sit
// in a compound: here every body sweeps, whatever its collision.
class DynamicsWorld : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s, btCollisionConfiguration* c,
                  BulletSimulation* sim)
        : btDiscreteDynamicsWorld(d, b, s, c), simulation(sim) {}
    // True when the body is swept and its predicted move in this step goes beyond its threshold.
    bool Sweeps(const btRigidBody* body, const btTransform& predicted) {
        return getDispatchInfo().m_useContinuous && body->getCcdSquareMotionThreshold() != 0 &&
               (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2() >
                   body->getCcdSquareMotionThreshold();
    }
    // Sweeps the body's sphere from its centre `ahead` along its way (of `length`), then, if the
    // sphere met nothing and a polygon mesh's triangle or a body that is not static lay in the
    // box it swept, or the sphere touched something it did not count (at a glancing angle), a ray
    // along it as long again as its radius: a sphere swept straight down onto the edge two
    // triangles share can slip between them, a ray does not; the ray stops a body glancing off
    // another that moves, and a thin one landing slowly on a static box (without it a disc 1 cm
    // thick sinks into a box floor, or through a board 2 cm thick). A coin falling onto a box
    // floor or through the air, its sphere touching nothing, pays no ray. True when
    // either meets something; sets how far along its way the centre stops (past 1 when not
    // in this step).
    bool Sweep(btRigidBody* body, const btVector3& way, btScalar length, btScalar ahead, SweptHit& hit,
               btScalar& fraction) {
        const btScalar radius = body->getCcdSweptSphereRadius();
        const btTransform& start = body->getWorldTransform();
        const btVector3& from = start.getOrigin();
        btSphereShape sphere(radius);
        hit.sphere = radius;
        hit.castshape = &sphere;
        hit.castbasis = start.getBasis();
        hit.count = 0;
        hit.castfrom = from;
        hit.castto = from + way * (ahead / length);
        convexSweepTest(&sphere, start, btTransform(start.getBasis(), hit.castto), hit);
        hit.sphere = 0;
        fraction = hit.m_closestHitFraction * ahead / length;
        if (hit.hasHit()) return true;
        if (!hit.rayed && !hit.grazed && !(hit.tookmesh && hit.besides)) return false;
        SweptRay ray(body, from, from + way * ((ahead + radius) / length), hit);
        if (hit.count > SweptHit::Candidates) {
            rayTest(ray.m_rayFromWorld, ray.m_rayToWorld, ray);
        } else {
            const btTransform rayfrom(btMatrix3x3::getIdentity(), ray.m_rayFromWorld);
            const btTransform rayto(btMatrix3x3::getIdentity(), ray.m_rayToWorld);
            for (int i = 0; i < hit.count; ++i) {
                const btCollisionObject* other = hit.met[i];
                const int type = other->getCollisionShape()->getShapeType();
                btScalar at = 0;
                btVector3 normal;
                if ((type == BOX_SHAPE_PROXYTYPE || type == SPHERE_SHAPE_PROXYTYPE) &&
                    other->isStaticOrKinematicObject()) {
                    const bool met = type == BOX_SHAPE_PROXYTYPE
                                         ? EnterBox(other, 0, ray.m_rayFromWorld, ray.m_rayToWorld, false, at,
                                                    normal) == Entered::Entered
                                         : EnterBall(other, ray.m_rayFromWorld, ray.m_rayToWorld, at, normal);
                    if (met && at < ray.m_closestHitFraction) {
                        btCollisionWorld::LocalRayResult r(other, nullptr, normal, at);
                        ray.addSingleResult(r, true);
                    }
                    continue;
                }
                if (type == SPHERE_SHAPE_PROXYTYPE && Apart(other, ray.m_rayFromWorld, ray.m_rayToWorld)) continue;
                rayTestSingle(rayfrom, rayto, const_cast<btCollisionObject*>(other), other->getCollisionShape(),
                              other->getWorldTransform(), ray);
            }
        }
        if (!ray.hasHit()) return false;
        fraction = btMax(btScalar(0), (ray.m_closestHitFraction * (ahead + radius) - radius) / length);
        hit.m_hitNormalWorld = ray.m_hitNormalWorld;
        hit.m_hitPointWorld = ray.m_hitPointWorld;
        hit.m_hitCollisionObject = ray.m_collisionObject;
        return true;
    }
    // Where along its way (a fraction of it) a body met by its sphere at `fraction` stops, met by
    // a static convex body with the normal. The sphere stops its middle with its side as far in
    // as the side reaches beyond the sphere (a box hull lying flat, a tetrahedron on a point: a
    // tenth of a metre and more). A side reaching in further than the other is thick along the
    // normal (a board) comes out of its far face, and the contacts there push the body on
    // through: closing in by more than half that thickness in the step, such a body stops with
    // its side a quarter of the thickness in. Closing slower, its side meets the surface no
    // deeper than half of it and is held by the contacts there (a thin disc gliding down onto a
    // board keeps its way along it).
    btScalar ShallowSide(const btRigidBody* body, const btVector3& way, btScalar fraction,
                         const btCollisionObject* other, const btVector3& normal) {
        const btVector3 towards = -normal;
        const btScalar closing = way.dot(towards);
        if (closing <= 0) return fraction;
        const btTransform turn(other->getWorldTransform().getBasis());
        const btCollisionShape* board = other->getCollisionShape();
        const btScalar thick = Reach(board, turn, normal) + Reach(board, turn, towards);
        if (closing <= 0.5f * thick) return fraction;
        const btScalar radius = body->getCcdSweptSphereRadius();
        const btScalar height = radius + fraction * closing;
        const btScalar side =
            Reach(body->getCollisionShape(), btTransform(body->getWorldTransform().getBasis()), towards);
        if (height <= side) return fraction;
        const btScalar deep = side - radius;
        if (deep <= thick) return fraction;
        return fraction - (deep - 0.25f * thick) / closing;
    }
    // Sweeps the body along its predicted move; true when it meets something on the way, its
    // hit fraction set to where it stops. What it sweeps is a sphere at its centre, half as far
    // from it as its nearest side, which stops its middle; a body lying flat lands with its face
    // as far in as that radius. A body reaching further towards a polygon mesh (a coin falling
    // on its rim, a plank on its edge) would end the step with its side deep past the mesh's
    // plane, thrown back by its contacts there with a spin that takes it through, or left
    // beyond: the sphere is swept on as far again as the body reaches beyond it along its way,
    // and a body whose sweep meets a mesh stops with its side no further in than a flat one;
    // one whose side touches it already is left to its contacts there, its middle stopped by
    // the sphere. Anything else it meets in the step holds it by the sphere alone (a box has an
    // inside that pushes a side back out), but a static body thinner than its side reaches
    // (ShallowSide); met only beyond the step, it is not met, but a mesh beside it is looked for.
    bool Meets(btRigidBody* body, const btTransform& predicted, SweptHit& hit) {
        const btScalar radius = body->getCcdSweptSphereRadius();
        const btTransform& start = body->getWorldTransform();
        const btVector3 way = predicted.getOrigin() - start.getOrigin();
        const btScalar length = way.length();
        if (length <= 0) return false;
        const btCollisionShape* shape = body->getCollisionShape();
        const btScalar beyond = btMax(btScalar(0), Reach(shape, btTransform(start.getBasis()), way / length) - radius);
        btScalar fraction = 1;
        if (!Sweep(body, way, length, length + beyond, hit, fraction)) return false;
        if (!hit.m_hitCollisionObject->getCollisionShape()->isConcave()) {
            if (hit.m_hitCollisionObject->isStaticOrKinematicObject())
                fraction = ShallowSide(body, way, fraction, hit.m_hitCollisionObject, hit.m_hitNormalWorld);
            if (fraction < 1) {
                hit.m_closestHitFraction = fraction;
                return true;
            }
            // Something else met first beyond the step (a coin of the pile it falls on) leaves
            // a mesh its side may reach beside it: looked for alone, when one lay near the way.
            if (!hit.nearmesh) return false;
            hit.m_closestHitFraction = 1;
            hit.m_hitCollisionObject = nullptr;
            hit.meshes = true;
            if (!Sweep(body, way, length, length + beyond, hit, fraction)) return false;
        }
        const btVector3 towards = -hit.m_hitNormalWorld;
        const btScalar closing = way.dot(towards);
        if (closing > 0) {
            // How far its middle lies from the mesh, and how far its side reaches towards it.
            const btScalar height = radius + fraction * closing;
            const btScalar side = Reach(shape, btTransform(start.getBasis()), towards);
            if (height > side && side > 2 * radius) fraction -= (side - 2 * radius) / closing;
        }
        if (fraction >= 1) return false;
        hit.m_closestHitFraction = fraction;
        return true;
    }
    void createPredictiveContacts(btScalar step) override {
        releasePredictiveContacts();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            body->setHitFraction(1);
            if (!body->isActive() || body->isStaticOrKinematicObject() || body->getCcdSquareMotionThreshold() == 0)
                continue;
            btTransform predicted;
            body->predictIntegratedTransform(step, predicted);
            if (!Sweeps(body, predicted)) continue;
            const btVector3& from = body->getWorldTransform().getOrigin();
            SweptHit hit(body, from, predicted.getOrigin(), getDispatcher(), getDispatchInfo().m_allowedCcdPenetration);
            if (!Meets(body, predicted, hit)) continue;
            // A contact at the body's centre, as far ahead as it stops.
            btVector3 way = (predicted.getOrigin() - from) * hit.m_closestHitFraction;
            btVector3 onb = from + way;
            const btCollisionObject* other = hit.m_hitCollisionObject;
            btPersistentManifold* manifold = m_dispatcher1->getNewManifold(body, other);
            m_predictiveManifolds.push_back(manifold);
            btManifoldPoint point(btVector3(0, 0, 0), other->getWorldTransform().inverse() * onb, hit.m_hitNormalWorld,
                                  way.dot(-hit.m_hitNormalWorld));
            btManifoldPoint& added = manifold->getContactPoint(manifold->addManifoldPoint(point, true));
            added.m_combinedRestitution = 0;
            added.m_combinedFriction = gCalculateCombinedFrictionCallback(body, other);
            added.m_positionWorldOnA = from;
            added.m_positionWorldOnB = onb;
        }
    }
    void integrateTransforms(btScalar step) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody* body = m_nonStaticRigidBodies[i];
            body->setHitFraction(1);
            if (!body->isActive() || body->isStaticOrKinematicObject()) continue;
            btTransform predicted;
            body->predictIntegratedTransform(step, predicted);
            if (Sweeps(body, predicted)) {
                SweptHit hit(body, body->getWorldTransform().getOrigin(), predicted.getOrigin(), getDispatcher(),
                             getDispatchInfo().m_allowedCcdPenetration);
                if (Meets(body, predicted, hit)) {
                    body->setHitFraction(hit.m_closestHitFraction);
                    body->predictIntegratedTransform(step * hit.m_closestHitFraction, predicted);
                    body->setHitFraction(0);
                }
            }
            body->proceedToTransform(predicted);
        }
    }
    void solveConstraints(btContactSolverInfo& info) override {
        simulation->RecordContacts();
        btDiscreteDynamicsWorld::solveConstraints(info);
        // The solver has just found which joints it holds at their limits.
        for (int i = 0; i < m_constraints.size(); ++i) {
            if (!HeldAtLimit(m_constraints[i])) continue;
            for (btRigidBody* body : {&m_constraints[i]->getRigidBodyA(), &m_constraints[i]->getRigidBodyB()}) {
                BulletBody* b = BodyOf(body);
                if (!b || body->isStaticOrKinematicObject()) continue;
                KeepStackedSleepingSpeeds(*body);
                b->limitsteps = LimitSteps;
            }
        }
    }
    BulletSimulation* simulation;
};

void CallCollisionHooks(Entity* entity, Entity* other, const Vec3& position, const Vec3& normal, float speed) {
    if (!entity->hooks) return;
    std::vector<void*> functions;
    auto range = entity->hooks->equal_range(CollisionHook);
    for (auto it = range.first; it != range.second; ++it) functions.push_back(it->second);
    for (void* f : functions) {
        float p[3] = {position.x, position.y, position.z};
        float n[3] = {normal.x, normal.y, normal.z};
        reinterpret_cast<CollisionHookFunction>(f)(entity, other, p, n, speed);
    }
}

// How fast the body's point at `at` goes towards the other body along `out`.
btScalar Approach(const btRigidBody* body, const btRigidBody* other, const btVector3& at, const btVector3& out) {
    btVector3 v = body->getVelocityInLocalPoint(at - body->getCenterOfMassPosition());
    if (other) v -= other->getVelocityInLocalPoint(at - other->getCenterOfMassPosition());
    return v.dot(out);
}

// True when the other body's surface lies at `at`, within 5 cm along `out` (the normal into it):
// not its box, which reaches past a turned or round body's sides.
bool OnSurface(const btCollisionObject* other, const btVector3& at, const btVector3& out) {
    const btScalar reach = 0.05f;
    btTransform from(btMatrix3x3::getIdentity(), at - out * reach), to(btMatrix3x3::getIdentity(), at + out * reach);
    btCollisionWorld::ClosestRayResultCallback hit(from.getOrigin(), to.getOrigin());
    btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(other), other->getCollisionShape(),
                                    other->getWorldTransform(), hit);
    return hit.hasHit();
}

// A body of a shown entity that is not a character's: the near callback's common pair.
bool ShownBody(const BulletBody* body) {
    Entity* e = body->entity;
    return e && e->physicsmode != Entity::CharacterPhysics && !e->Hidden();
}

// A body lands when its point comes down faster than this, in metres a second (a barrel rolling
// over bumps hops at a few tenths).
constexpr btScalar LandingSpeed = 0.5f;

// Bullet keeps a contact point on the material of each body it was found on. On a cylinder or
// cone rolling on its curved side that material turns away from the ground, so a point found a
// few steps back lies behind the line the body now rests on, and the solver's push there turns
// the body on: a barrel lying still starts rolling by itself and a rolling one speeds up. Before
// the solver, the points on the body's curved side are moved sideways (along the ground) back
// under its axis; a point on a flat end, or on a rim edge, is left as it is.
//
// A cylinder lying level on a flat face touches it along a whole line, and the one point Bullet
// finds on it in a step lies anywhere on that line, at an end as often as in the middle. A
// landing pushed there alone tips the body over that end and, with the friction there, turns
// it and sends it rolling off at some headings. So the one point of a level side on a flat
// body goes to the middle of the line, across from the centre of mass, when the other body is
// there (one landing with its middle over an edge keeps its point and tips over). (A cone,
// which rolls round its tip, keeps its point, and so does a rolling barrel's side.)
void KeepContactsUnderTheAxis(btPersistentManifold* manifold, const BulletBody* body, const BulletBody* other,
                              bool first) {
    const btTransform& t = body->rigidbody->getWorldTransform();
    bool flat = body->roundslope == 0 && !other->round && !(other->shape && other->shape->kind == Shape::SphereKind);
    btVector3 axis = t.getBasis() * ToBullet(body->roundaxis);
    btVector3 centre = t * ToBullet(body->roundcentre);
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
        btManifoldPoint& point = manifold->getContactPoint(p);
        btVector3 out = first ? -point.m_normalWorldOnB : point.m_normalWorldOnB;  // away from the body
        // On the curved side the normal leans towards the apex by the cone's half angle (a
        // cylinder's is square to its axis); 0.17 lets it be about 10 degrees off.
        if (btFabs(out.dot(axis) - body->roundslope) > 0.17f) continue;
        btVector3 across = axis.cross(out);
        btScalar length2 = across.length2();
        if (length2 < 0.01f) continue;
        const btVector3& at = first ? point.m_positionWorldOnA : point.m_positionWorldOnB;
        btVector3 shift = across * ((at - centre).dot(across) / length2);
        // Level: the line's ends lie within about half a degree of the same height.
        if (flat && manifold->getNumContacts() == 1 && btFabs(out.dot(axis) - body->roundslope) < 0.01f &&
            Approach(body->rigidbody, other->rigidbody, at, out) > LandingSpeed) {
            btVector3 along = out.cross(across).normalized();
            btVector3 middle = at - shift + along * (body->rigidbody->getCenterOfMassPosition() - at).dot(along);
            const btVector3& onother = first ? point.m_positionWorldOnB : point.m_positionWorldOnA;
            if (OnSurface(first ? manifold->getBody1() : manifold->getBody0(), onother + (middle - at), out))
                shift -= middle - (at - shift);
        }
        point.m_positionWorldOnA -= shift;
        point.m_positionWorldOnB -= shift;
    }
}

// A triangle of a mesh or a terrain has no inside, and Bullet's contact between it and a
// cylinder lying on its curved side now and then comes out facing the wrong way, down through
// the floor, away from the body's axis. The solver's push there drives the body into the floor,
// which a barrel resting on its side then sinks through, spinning in place. A true contact on
// the curved side pushes towards the axis, so a point there that pushes clearly away from it is
// dropped before the solver. (A point on a flat end is left: the lowest of a pile of discs,
// pressed until its middle passes the floor, is rightly pushed back out away from its middle.
// A cone, whose tip lies on its axis, keeps its points: dropping them sets one lying still
// rolling.)
void DropContactsFacingAway(btPersistentManifold* manifold, const BulletBody* body, bool first) {
    const btCollisionObject* other = first ? manifold->getBody1() : manifold->getBody0();
    if (body->roundslope != 0 || !other->getCollisionShape()->isConcave()) return;
    const btTransform& t = body->rigidbody->getWorldTransform();
    const btVector3 axis = t.getBasis() * ToBullet(body->roundaxis);
    const btVector3 centre = t * ToBullet(body->roundcentre);
    for (int p = manifold->getNumContacts() - 1; p >= 0; --p) {
        const btManifoldPoint& point = manifold->getContactPoint(p);
        const btVector3 in = first ? point.m_normalWorldOnB : -point.m_normalWorldOnB;  // into the body
        if (btFabs(in.dot(axis)) > 0.17f) continue;                                     // not its side
        const btVector3& at = first ? point.m_positionWorldOnB : point.m_positionWorldOnA;
        const btVector3 towards = (centre - at) - axis * (centre - at).dot(axis);  // to the axis
        if (towards.dot(in) < -0.5f * towards.length()) manifold->removeContactPoint(p);
    }
}

// A cylinder rolling on its round side meets rolling resistance, as a real disc, can or barrel
// does, and so does a hull flat and round as a disc on its rim (BulletBody::rims): its points
// there (the normal away from it within about 45 degrees of square to its axis, so on a rim too
// as it leans; a hull disc's down to a lower lean, RimCosine) get the solver's rolling and
// spinning friction, a torque against its turning bounded by this length times the point's
// push. A coin or a disc rolling on its rim at 1-3 m/s stops within a few seconds (a hull disc,
// bumped on by its rim's edges, now and then rolls on for longer), and one turning about the
// upright on its rim stops too, while a barrel rolls on for metres. A point on a flat end gets none (a face holds it), nor
// does a ball, nor a cone, which rolls round its tip turning fast for its speed: the same torque
// would stop it within 2 s.
constexpr btScalar RollingResistance = 0.002f;  // metres

// The axis of a body that rolls on its rim in the world, or zero for any other body.
btVector3 RimAxis(const BulletBody* body) {
    if (!body->rims) return btVector3(0, 0, 0);
    return body->rigidbody->getWorldTransform().getBasis() * ToBullet(body->roundaxis);
}

// How far from its axis a point's normal is on the body's rim, as the cosine of the angle: a
// cylinder's within about 45 degrees of square to it (nearer its end, a face holds it); a hull
// disc's more than about 25 degrees from it, as its rim is the edge of its ends, which it rolls
// on down to a lower lean (spinning down as it leans over, as a coin does on a table).
btScalar RimCosine(const BulletBody* body) { return body->round ? 0.7f : 0.9f; }

void ResistRolling(btPersistentManifold* manifold, BulletBody* a, BulletBody* b) {
    const btVector3 axisa = RimAxis(a), axisb = RimAxis(b);
    // From the step the two first turn apart faster than a body falls asleep at until the
    // body falls asleep (SleepPass): a barrel lying still costs the solver no rows for it,
    // and one stopped across a gentle slope is held there instead of creeping on at that speed.
    const btRigidBody* r0 = btRigidBody::upcast(manifold->getBody0());
    const btRigidBody* r1 = btRigidBody::upcast(manifold->getBody1());
    const btVector3 turning =
        (r0 ? r0->getAngularVelocity() : btVector3(0, 0, 0)) - (r1 ? r1->getAngularVelocity() : btVector3(0, 0, 0));
    if (turning.length2() > SleepingAngularSpeed * SleepingAngularSpeed) {
        if (!axisa.isZero()) a->rolled = true;
        if (!axisb.isZero()) b->rolled = true;
    }
    const bool resisted = (!axisa.isZero() && a->rolled) || (!axisb.isZero() && b->rolled);
    // A hull of a few mm (points within a quarter of its margin) on a mesh is held on its
    // triangles as a ball (SolidOnTriangle's Ball), which gives its point a resistance of its
    // own: it keeps that where it is the more.
    const auto ball = [](const BulletBody* body, const btCollisionObject* other) {
        const btCollisionShape* shape = body->rigidbody->getCollisionShape();
        return other->getCollisionShape()->isConcave() && shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE &&
               Solids::FacesOf(shape)->ball > 0;
    };
    const bool held = ball(a, manifold->getBody1()) || ball(b, manifold->getBody0());
    for (int p = 0; p < manifold->getNumContacts(); ++p) {
        btManifoldPoint& point = manifold->getContactPoint(p);
        const btVector3& n = point.m_normalWorldOnB;
        const bool side = resisted && ((!axisa.isZero() && btFabs(n.dot(axisa)) < RimCosine(a)) ||
                                       (!axisb.isZero() && btFabs(n.dot(axisb)) < RimCosine(b)));
        // The solver bounds the torque by the length times the point's push, but never past
        // the length itself: a point pushing harder than that a step (a body of more than some
        // 10 kg) would be slowed less for its weight. Its push of the last step scales it back.
        const btScalar resistance = side ? RollingResistance * btMax(btScalar(1), point.m_appliedImpulse) : 0;
        point.m_combinedRollingFriction = held ? btMax(resistance, point.m_combinedRollingFriction) : resistance;
        point.m_combinedSpinningFriction = held ? btMax(resistance, point.m_combinedSpinningFriction) : resistance;
    }
}

}  // namespace

BulletSimulation::BulletSimulation(PhysicsDriver* d) {
    driver = d;
    btDefaultCollisionConstructionInfo info;
    info.m_customCollisionAlgorithmMaxElementSize = SolidsOnMeshesAlgorithmSize();
    configuration = new btDefaultCollisionConfiguration(info);
    auto* disp = new Dispatcher(configuration, this);
    disp->setNearCallback(Corvantis::NearCallback);
    HoldSolidsOnMeshes(disp);
    dispatcher = disp;
    broadphase = new btDbvtBroadphase();
    solver = new btSequentialImpulseConstraintSolver();
    dynamicsworld = new DynamicsWorld(dispatcher, broadphase, solver, configuration, this);
    dynamicsworld->setGravity(btVector3(0, 0, 0));
}

BulletSimulation::~BulletSimulation() {
    DeleteDeferred();
    for (BulletBody* b : updatelist) b->queued = false;
    updatelist.clear();
    for (BulletJoint* j : jointbuildlist) j->queued = false;
    jointbuildlist.clear();
    for (auto& list : movedlists) {
        for (BulletBody* b : list) b->moved = false;
        list.clear();
    }
    for (BulletBody* b : interpolationlist) b->interpolated = false;
    interpolationlist.clear();
    // Bodies and constraints still in the world belong to entities that outlive us: they
    // lose their simulation here and never reach Bullet again.
    for (Body* body : world ? world->bodies : std::list<Body*>()) {
        auto* b = static_cast<BulletBody*>(body);
        if (b->simulation == this) {
            if (b->rigidbody) {
                BulletJoint::DropConstraintsOf(b->rigidbody);
                dynamicsworld->removeRigidBody(b->rigidbody);
            }
            b->simulation = nullptr;
        }
    }
    delete dynamicsworld;
    delete solver;
    delete broadphase;
    delete dispatcher;
    delete configuration;
}

void BulletSimulation::DeleteDeferred() {
    while (!deferreddeletes.empty()) {
        Body* b = deferreddeletes.front();
        deferreddeletes.pop_front();
        delete b;
    }
}

void BulletSimulation::PushFront(std::list<BulletBody*>& list, BulletBody* body) {
    if (sparenodes.empty()) {
        list.push_front(body);
        return;
    }
    sparenodes.front() = body;
    list.splice(list.begin(), sparenodes, sparenodes.begin());
}

int BulletSimulation::DueSteps() {
    frametime = Time::GetCurrent();
    if (laststeptime == 0) laststeptime = frametime;
    return static_cast<int>(static_cast<double>(frametime - laststeptime) / 16.666666666666);
}

void BulletSimulation::Step() {
    BeginStep();
    StepLibrary();
    EndStep();
    stepnumber += 1;
    laststeptime = frametime;
}

void BulletSimulation::BeginStep() {
    stepnumber += 1;
    if (world) world->CallUpdatePhysics();
    ClearCollisions();
}

void BulletSimulation::ClearCollisions() {
    DeleteDeferred();
    while (!updatelist.empty()) {
        BulletBody* b = updatelist.front();
        updatelist.pop_front();
        b->queued = false;
        b->Update();
    }
    while (!jointbuildlist.empty()) {
        BulletJoint* j = jointbuildlist.front();
        jointbuildlist.pop_front();
        j->queued = false;
        j->Build();
    }
    for (int& count : driver->collisioncount) count = 0;
}

void BulletSimulation::ApplyForces() {
    if (!world) return;
    for (Body* b : world->bodies) {
        if (b->simulation != this) continue;
        auto* body = static_cast<BulletBody*>(b);
        body->ApplyForceAndTorque();
        // No script runs inside the step, so what is shown now stays so until it ends.
        body->shownstep = ShownBody(body) ? stepnumber : -1;
    }
}

void BulletSimulation::StepLibrary() {
    ApplyForces();
    dynamicsworld->stepSimulation(StepTime, 0);
    SleepPass();
}

// Bullet does not call the motion state in the step a body falls asleep: copy that here.
void BulletSimulation::SleepPass() {
    btCollisionObjectArray& objects = dynamicsworld->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        BulletBody* b = BodyOf(objects[i]);
        if (!b || b->sleeping || objects[i]->getActivationState() != ISLAND_SLEEPING) continue;
        b->sleeping = true;
        b->rolled = false;
        b->velocity = Vec3(0.0f, 0.0f, 0.0f);
        b->omega = Vec3(0.0f, 0.0f, 0.0f);
    }
}

bool BulletSimulation::PairAllowed(BulletBody* a, BulletBody* b) const {
    if (!a || !b || !a->entity || !b->entity) return false;
    if (a->entity->physicsmode == Entity::CharacterPhysics || b->entity->physicsmode == Entity::CharacterPhysics)
        return false;
    if (a->entity->Hidden() || b->entity->Hidden()) return false;
    int response = driver->GetCollisionResponse(a->collisiontype, b->collisiontype);
    return response != PhysicsDriver::None && response != PhysicsDriver::Trigger;
}

void BulletSimulation::NearCallback(btBroadphasePair& pair, btCollisionDispatcher& disp, const btDispatcherInfo& info) {
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // A pair of two resting bodies is Bullet's: it keeps its manifold and is not solved.
    if (!o0->isActive() && !o1->isActive()) {
        btCollisionDispatcher::defaultNearCallback(pair, disp, info);
        return;
    }
    BulletBody* a = BodyOf(o0);
    BulletBody* b = BodyOf(o1);
    // The common pair, two bodies of shown entities that collide, goes straight to Bullet.
    auto shown = [this](const BulletBody* body) { return body->shownstep == stepnumber || ShownBody(body); };
    if (a && b && shown(a) && shown(b)) {
        int response = driver->GetCollisionResponse(a->collisiontype, b->collisiontype);
        if (response != PhysicsDriver::None && response != PhysicsDriver::Trigger) {
            static_cast<Dispatcher&>(disp).AllowedNearCallback(pair, info);
            return;
        }
    }
    NearCallbackOtherPair(pair, disp, a, b);
}

// The near callback's other pairs: a body touching a character only wakes its controller (the
// first one's, when both are characters; the controller moves itself), a trigger pair is
// recorded when it touches, and no other pair touches.
void BulletSimulation::NearCallbackOtherPair(btBroadphasePair& pair, btCollisionDispatcher& disp, BulletBody* a,
                                             BulletBody* b) {
    auto* o0 = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    Entity* ea = a && b ? a->entity : nullptr;
    Entity* eb = a && b ? b->entity : nullptr;
    Entity* character = ea && ea->physicsmode == Entity::CharacterPhysics   ? ea
                        : eb && eb->physicsmode == Entity::CharacterPhysics ? eb
                                                                            : nullptr;
    if (character) {
        if (character->charactercontroller) character->charactercontroller->AddAgent();
    } else if (ea && eb && !ea->Hidden() && !eb->Hidden()) {
        int response = driver->GetCollisionResponse(a->collisiontype, b->collisiontype);
        if (response == PhysicsDriver::Trigger) {
            TouchTest test;
            QueryWorld()->contactPairTest(o0, o1, test);
            if (test.touched) {
                driver->RecordCollision(a, b, Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), 0.0f, 0);
                a->requeue = true;
                b->requeue = true;
            }
        }
    }
    // A refused pair loses its algorithm and with it its contacts, so it stops touching now.
    if (pair.m_algorithm) {
        pair.m_algorithm->~btCollisionAlgorithm();
        disp.freeCollisionAlgorithm(pair.m_algorithm);
        pair.m_algorithm = nullptr;
    }
}

void BulletSimulation::RecordContacts() {
    const int manifolds = dispatcher->getNumManifolds();
    btPersistentManifold** all = dispatcher->getInternalManifoldPointer();
    for (int m = 0; m < manifolds; ++m) {
        btPersistentManifold* manifold = all[m];
        const int contacts = manifold->getNumContacts();
        if (contacts == 0) continue;
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        if (!o0->isActive() && !o1->isActive()) continue;
        KeepStackedSleepingSpeeds(manifold);
        BulletBody* a = BodyOf(o0);
        BulletBody* b = BodyOf(o1);
        if (!a || !b) continue;
        if (a->round) DropContactsFacingAway(manifold, a, true);
        if (b->round) DropContactsFacingAway(manifold, b, false);
        if (a->round) KeepContactsUnderTheAxis(manifold, a, b, true);
        if (b->round) KeepContactsUnderTheAxis(manifold, b, a, false);
        if (a->rims || b->rims) ResistRolling(manifold, a, b);
        const btRigidBody* r0 = btRigidBody::upcast(o0);
        const btRigidBody* r1 = btRigidBody::upcast(o1);
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > 0) continue;
            const btVector3& n = point.m_normalWorldOnB;
            btVector3 pa = point.getPositionWorldOnA(), pb = point.getPositionWorldOnB();
            btVector3 va = r0 ? r0->getVelocityInLocalPoint(pa - r0->getCenterOfMassPosition()) : btVector3(0, 0, 0);
            btVector3 vb = r1 ? r1->getVelocityInLocalPoint(pb - r1->getCenterOfMassPosition()) : btVector3(0, 0, 0);
            float speed = (vb - va).dot(n);
            // RecordCollision, filled in place: a record for bodies that still have entities.
            if (a->entity && b->entity) {
                CollisionRecord& record = driver->NewRecord(0);
                record.a = a;
                record.b = b;
                record.position.x = pb.x(), record.position.y = pb.y(), record.position.z = pb.z();
                record.normal.x = n.x(), record.normal.y = n.y(), record.normal.z = n.z();
                record.speed = speed;
            }
            point.m_combinedRestitution = a->elasticity * b->elasticity;
            point.m_combinedFriction = std::min(a->kineticfriction, b->kineticfriction);
        }
    }
}

// The controllers step (each holding a reference through its step; none runs a script), then
// the step's contacts are dispatched: the bodies' and those the controllers recorded.
void BulletSimulation::EndStep() {
    if (world) {
        std::vector<CharacterController*> controllers(world->charactercontrollers.begin(),
                                                      world->charactercontrollers.end());
        for (CharacterController* c : controllers) c->AddRef();
        for (CharacterController* c : controllers)
            if (c->entity) c->Update();
        for (CharacterController* c : controllers) c->Release();
    }
    DispatchCollisions();
    laststeptime = Time::GetCurrent();
}

// True when an entity of a record has a script or hooks, which a dispatch may call.
bool BulletSimulation::CollisionsObserved() const {
    auto observed = [](Body* body) { return body && body->entity && (body->entity->component || body->entity->hooks); };
    for (int i = 0; i < PhysicsDriver::MaxThreads; ++i)
        for (int r = 0; r < driver->collisioncount[i]; ++r) {
            const CollisionRecord& record = driver->collisions[i][r];
            if (observed(record.a) || observed(record.b)) return true;
        }
    return false;
}

void BulletSimulation::RequeueAfterCollision(Body* body) {
    auto* b = static_cast<BulletBody*>(body);
    if (b && b->requeue) {
        b->requeue = false;
        b->QueueUpdate();
    }
}

void BulletSimulation::DispatchCollisions() {
    // Collisions. A record whose body lost its entity (released by an earlier call) is
    // skipped, and both bodies are checked again after every call. The records are the
    // driver's, which another World's step (run from a "Collision" function) fills anew:
    // the dispatch walks its own copy. When no entity of any record has a script or hooks,
    // nothing is called and nothing can change the records: only the trigger bodies are
    // queued again, in the records' order.
    if (!CollisionsObserved()) {
        for (int i = 0; i < PhysicsDriver::MaxThreads; ++i)
            for (int r = 0; r < driver->collisioncount[i]; ++r) {
                RequeueAfterCollision(driver->collisions[i][r].a);
                RequeueAfterCollision(driver->collisions[i][r].b);
            }
    } else {
        DispatchObservedCollisions();
    }
    DispatchMovedBodies();
}

void BulletSimulation::DispatchObservedCollisions() {
    std::vector<CollisionRecord> records;
    for (int i = 0; i < PhysicsDriver::MaxThreads; ++i)
        records.insert(records.end(), driver->collisions[i].begin(),
                       driver->collisions[i].begin() + driver->collisioncount[i]);
    static const std::string collision = "Collision";
    ++dispatching;
    struct Dispatching {
        int& count;
        ~Dispatching() { --count; }
    } scope{dispatching};
    for (const CollisionRecord& record : records) {
        auto* a = static_cast<BulletBody*>(record.a);
        auto* b = static_cast<BulletBody*>(record.b);
        auto alive = [&]() { return a && b && a->entity && b->entity; };
        if (alive())
            a->entity->CallCollisionFunction(collision, b->entity, record.position, record.normal, record.speed);
        if (alive())
            b->entity->CallCollisionFunction(collision, a->entity, record.position, record.normal, record.speed);
        if (alive()) CallCollisionHooks(a->entity, b->entity, record.position, record.normal, record.speed);
        if (alive() && b->entity->hooks)
            CallCollisionHooks(b->entity, a->entity, record.position, record.normal * -1.0f, record.speed);
        RequeueAfterCollision(a);
        RequeueAfterCollision(b);
    }
}

void BulletSimulation::DispatchMovedBodies() {
    for (int i = 0; i < dispatchedthreadcount; ++i) {
        std::list<BulletBody*>& moved = movedlists[i];
        while (!moved.empty()) {
            BulletBody* b = moved.front();
            sparenodes.splice(sparenodes.begin(), moved, moved.begin());
            b->moved = false;
            if (b->lastprocessedstep == stepnumber) continue;
            if (b->rigidbody) {
                b->TakeStepMotion();
                b->lastprocessedstep = stepnumber;
                if (b->entity) {
                    if (!b->interpolated) {
                        PushFront(interpolationlist, b);
                        b->interpolationlink = interpolationlist.begin();
                        b->interpolated = true;
                    }
                    b->TakeStepPose();
                }
            }
            if (b->requeue) {
                b->requeue = false;
                b->QueueUpdate();
            }
        }
    }
    DeleteDeferred();
}

// After the frame's steps, the bodies they moved are shown between their last two poses. One
// moved in the latest step stays on the list: if the next step moves it no more (stopped by a
// joint's limit, put to sleep), it is shown then at its last pose and leaves the list. Dropped
// at once, it stayed shown at its in-between pose, a step's travel short of where it rests (a
// slider's lift read 8 cm short after moving at 5 m/s).
void BulletSimulation::Interpolate(bool stepped) {
    float fraction = static_cast<float>(static_cast<double>(Time::GetCurrent() - laststeptime) / 16.666666666666668);
    for (auto it = interpolationlist.begin(); stepped && it != interpolationlist.end();) {
        BulletBody* b = *it;
        auto at = it++;
        const bool moved = b->lastprocessedstep == stepnumber - 1;
        if (!moved && b->rigidbody) b->TakeStepPose();
        if (b->entity && b->entity->physicsmode == Entity::RigidBodyPhysics) b->entity->InterpolateMatrix(fraction);
        if (!moved || !b->rigidbody) {
            b->interpolated = false;
            sparenodes.splice(sparenodes.begin(), interpolationlist, at);
        }
    }
    if (world) {
        std::vector<CharacterController*> controllers(world->charactercontrollers.begin(),
                                                      world->charactercontrollers.end());
        for (CharacterController* c : controllers)
            if (c->entity && c->entity->physicsmode == Entity::CharacterPhysics && !c->settled)
                c->entity->InterpolateMatrix(fraction);
    }
}

}  // namespace Corvantis

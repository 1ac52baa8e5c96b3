// The Bullet side of a body (BulletBody, completing scene/Body.h).
//
// Body setters queue changes that BulletBody::Update applies before the next step (out of the
// world, changed, back in); a body's Bullet transform places its centre of mass, converted in one
// pair of functions (ToBulletTransform, FromBulletTransform).
//
// Sleep: gravity is a force (the Bullet world has none), added by ApplyForceAndTorque before
// each step, which also sets the body's own sleeping speeds (physics/BulletInternal.h: 0.05 m/s
// and 0.05 rad/s for a second, so only a nearly still body sleeps) but for LimitSteps steps after
// the solver last held it at a joint's limit; the simulation raises the bodies of each touching
// pair of moving bodies to Bullet's defaults for a step (BulletSimulation::RecordContacts).
//
// Round sides (FindRoundSide, when its mass is applied): a collision that is one cylinder or one
// cone is `round` (its axis and centre noted: the simulation keeps its contact points under the
// axis); one cylinder, or one hull flat and round as a disc (FlatRoundHull: across its points at
// most half as thick as it is wide, and round as a polygon of 8 sides or more), has `rims`: the
// simulation's ResistRolling gives its points on its rim rolling resistance. A mesh given mass
// has its edge notes built (BulletShape::BuildMeshEdges) and the body flagged for the
// contact-added callback (CF_CUSTOM_MATERIAL_CALLBACK, SmoothMeshEdgeContact).
//
// Swept collision's sphere (ApplyMotion): half as far from the body's centre as its nearest side
// (the body's axes, each part's own, and a hull's faces count as sides: FaceNormals), at least
// 2.5 mm, for a centre near or outside a side, unless the body is thinner than 1 cm (it keeps a
// quarter of its thickness); the body sweeps when it would move further than that radius in a
// step. The sweep itself is the simulation's (physics/BulletSimulation.cpp).
//
// A static body moved by its entity (ApplyMatrix, MoveRiders): put where it already is, it does
// nothing; moves too small to count add up from where it last moved them. It wakes the bodies
// whose boxes meet its way, carries those whose middle it passed or that rest on its top (touching
// it from above, against the world's gravity), and what rests on them, and pushes the others it
// moved into out of its way along the move (a body the move would take more than 1 m is left:
// MostCarried): a lift moved by SetPosition keeps its riders, up, down and sideways.
// No rider is moved into another static body (a character aside: Bullet marks it static too)
// nor into a rider held so, nor deeper into a static body it is already inside; a rider held
// whose middle the move passed, or that lies inside the moved body, goes to the moved body's far
// side where that is free (Unblocked, Blockers: a crate under a lift coming down ends on its top,
// crates a door shuts on end behind it). A rider's whole way is checked, not only its end: its
// move stops at the first place along it where a static body holds it (points along the move no
// further apart than half the two bodies' thickness along it). A rider a lift going up presses
// into a ceiling (one of a stack on it too) goes through to the lift's underside where that is
// free and falls, its upward speed and its contacts with the lift dropped; one a lift coming
// down presses onto the floor goes to the lift's top at once, its downward speed and contacts
// dropped. Either goes past the bodies already there (PastOthers: one let through before it),
// or, with a floor in the way, as near the lift as it goes, and takes nothing resting on it
// along. The static bodies around a move are found once a move.
#include "physics/BulletBody.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/Debug.h"
#include "core/Math.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "physics/BulletInternal.h"
#include "physics/BulletJoint.h"
#include "physics/BulletShape.h"
#include "physics/BulletSimulation.h"
#include "scene/Entity.h"
#include "scene/World.h"

namespace Corvantis {

// Tells the body when Bullet moved it; a kinematic body's pose is read from here.
class BulletMotionState : public btMotionState {
public:
    explicit BulletMotionState(BulletBody* b) : body(b) {}
    void getWorldTransform(btTransform& out) const override { out = transform; }
    void setWorldTransform(const btTransform& t) override {
        if (t == transform) return;
        transform = t;
        BulletSimulation* sim = body->GetSimulation();
        if (sim && !body->moved) {
            sim->PushFront(sim->movedlists[0], body);
            body->movedlink = sim->movedlists[0].begin();
            body->moved = true;
        }
    }
    BulletBody* body;
    btTransform transform = btTransform::getIdentity();
};

namespace {

bool IsZero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

}  // namespace

BulletBody::BulletBody(PhysicsDriver* d) {
    driver = d;
    world = World::GetCurrent();
    if (!world) {
        Debug::Error("No current world.");
        return;
    }
    world->bodies.push_front(this);
    worldlink = world->bodies.begin();
    simulation = world->simulation;
}

BulletBody::~BulletBody() {
    BulletSimulation* sim = GetSimulation();
    if (interpolated && sim) sim->interpolationlist.erase(interpolationlink);
    interpolated = false;
    if (queued && sim) sim->updatelist.erase(updatelink);
    queued = false;
    if (moved && sim) sim->movedlists[0].erase(movedlink);
    moved = false;
    if (rigidbody) Debug::Assert(sim != nullptr, "Assert failed.");
    DestroyRigidBody();
    delete collision;
    collision = nullptr;
    if (world) world->bodies.erase(worldlink);
    world = nullptr;
    if (shape) {
        Shape* s = shape;
        shape = nullptr;
        s->Release();
    }
}

BulletSimulation* BulletBody::GetSimulation() const { return static_cast<BulletSimulation*>(simulation); }

void BulletBody::QueueUpdate() {
    BulletSimulation* sim = GetSimulation();
    if (queued || !sim) return;
    queued = true;
    sim->updatelist.push_front(this);
    updatelink = sim->updatelist.begin();
}

void BulletBody::Build() {
    if (rigidbody) return;
    rebuild = true;
    QueueUpdate();
}

void BulletBody::SetFriction(float s, float k) {
    pendingstaticfriction = s;
    pendingkineticfriction = k;
    QueueUpdate();
}

Vec2 BulletBody::GetFriction() { return Vec2(staticfriction, kineticfriction); }
Vec3 BulletBody::GetOmega() { return omega; }

// Compared with the pending mode, so off and on again before a step leaves it on.
void BulletBody::SetGravityMode(bool mode) {
    if (mode == pendinggravitymode) return;
    pendinggravitymode = mode;
    QueueUpdate();
}

bool BulletBody::GetGravityMode() { return gravitymode; }

void BulletBody::SetSweptCollisionMode(bool mode) {
    if (mode == sweptcollisionmode) return;
    sweptcollisionmode = mode;
    QueueUpdate();
}

bool BulletBody::GetSweptCollisionMode() { return sweptcollisionmode; }

void BulletBody::SetCollisionType(int type) {
    pendingcollisiontype = type;
    collisiontypepending = true;
    QueueUpdate();
}

void BulletBody::AddForce(const Vec3& f) {
    QueueUpdate();
    force = force + f;
}

void BulletBody::AddTorque(const Vec3& t) {
    QueueUpdate();
    torque = torque + t;
}

bool BulletBody::IsActive() { return !sleeping; }

bool BulletBody::IsMoving() { return simulation && simulation->stepnumber == lastprocessedstep + 1; }

void BulletBody::Release() {
    BulletSimulation* sim = GetSimulation();
    if (queued && sim) sim->updatelist.erase(updatelink);
    queued = false;
    entity = nullptr;
    if (world) world->bodies.erase(worldlink);
    world = nullptr;
    // The step's contact records name bodies: one released by a "Collision" function goes
    // once the dispatch is done, whether it has a Bullet body or not.
    if (sim && (rigidbody || sim->dispatching)) {
        sim->deferreddeletes.push_front(this);
        return;
    }
    delete this;
}

void BulletBody::SetShape(Shape* s, const Mat4& m) {
    offset = m;
    if (s == shape) return;
    if (s) s->AddRef();
    if (shape) shape->Release();
    shape = s;
    rebuild = true;
    QueueUpdate();
}

Vec3 BulletBody::GetVelocity() { return velocity; }

void BulletBody::SetMass(float m) {
    if (m == mass) return;
    mass = m;
    QueueUpdate();
    massdirty = true;
    if (!shape) rebuild = true;
}

void BulletBody::SetScale(const Vec3& s) {
    if (s.x == scale.x && s.y == scale.y && s.z == scale.z) return;
    scale = s;
    QueueUpdate();
    scaledirty = true;
}

void BulletBody::SetMatrix(const Mat4& m, const Quat& q) {
    Mat4 n = m;
    for (Vec4* row : {&n.i, &n.j, &n.k}) {
        float length = std::sqrt(row->x * row->x + row->y * row->y + row->z * row->z);
        if (length > 0.0f) {
            row->x /= length;
            row->y /= length;
            row->z /= length;
        }
    }
    prevmat = n;
    mat = n;
    prevrotation = q;
    rotation = q;
    QueueUpdate();
    matrixdirty = true;
}

void BulletBody::SetVelocity(const Vec3& v) {
    QueueUpdate();
    velocitypending = true;
    pendingvelocity = v;
}

void BulletBody::SetOmega(const Vec3& w) {
    QueueUpdate();
    omegapending = true;
    pendingomega = w;
}

bool BulletBody::IsEnabled() { return true; }

btTransform BulletBody::ToBulletTransform(const Mat4& m) const {
    btTransform t = Corvantis::ToBullet(m);
    t.setOrigin(t(ToBullet(centerofmass)));
    return t;
}

Mat4 BulletBody::FromBulletTransform(const btTransform& t) const {
    btTransform m = t;
    m.setOrigin(t.getOrigin() - t.getBasis() * ToBullet(centerofmass));
    return FromBullet(m);
}

void BulletBody::TakeStepMotion() {
    const btVector3& v = rigidbody->getLinearVelocity();
    const btVector3& w = rigidbody->getAngularVelocity();
    velocity.x = v.x(), velocity.y = v.y(), velocity.z = v.z();
    omega.x = w.x(), omega.y = w.y(), omega.z = w.z();
    sleeping = !rigidbody->isActive();
}

void BulletBody::TakeStepPose() {
    // The body's poses never reach a script: the values alone are copied.
    const Vec4* from[] = {&mat.i, &mat.j, &mat.k, &mat.t};
    Vec4* to[] = {&prevmat.i, &prevmat.j, &prevmat.k, &prevmat.t};
    for (int r = 0; r < 4; ++r)
        to[r]->x = from[r]->x, to[r]->y = from[r]->y, to[r]->z = from[r]->z, to[r]->w = from[r]->w;
    prevrotation.x = rotation.x, prevrotation.y = rotation.y, prevrotation.z = rotation.z;
    prevrotation.w = rotation.w;
    // FromBulletTransform written into the matrix in place.
    const btTransform& t = rigidbody->getWorldTransform();
    const btMatrix3x3& b = t.getBasis();
    const btVector3 o = t.getOrigin() - b * ToBullet(centerofmass);
    mat.i.x = b[0][0], mat.i.y = b[1][0], mat.i.z = b[2][0], mat.i.w = 0.0f;
    mat.j.x = b[0][1], mat.j.y = b[1][1], mat.j.z = b[2][1], mat.j.w = 0.0f;
    mat.k.x = b[0][2], mat.k.y = b[1][2], mat.k.z = b[2][2], mat.k.w = 0.0f;
    mat.t.x = o.x(), mat.t.y = o.y(), mat.t.z = o.z(), mat.t.w = 1.0f;
    rotation = mat.GetQuaternion();
}

void BulletBody::DestroyRigidBody() {
    if (!rigidbody) return;
    BulletSimulation* sim = GetSimulation();
    if (sim && sim->dynamicsworld) {
        // Constraints never outlive a body they hold.
        BulletJoint::DropConstraintsOf(rigidbody);
        sim->dynamicsworld->removeRigidBody(rigidbody);
    }
    delete rigidbody;
    rigidbody = nullptr;
    delete motionstate;
    motionstate = nullptr;
    delete comwrapper;
    comwrapper = nullptr;
}

namespace {

// Unit inertia (diagonal, in the collision's space) and centre of mass of a collision.
void InertiaAndCentre(const BulletCollision* c, int kind, btVector3& inertia, btVector3& centre) {
    inertia.setZero();
    centre.setZero();
    const btCollisionShape* s = c->shape;
    if (s->getShapeType() == EMPTY_SHAPE_PROXYTYPE || s->isConcave()) return;
    if (s->isCompound() && static_cast<const btCompoundShape*>(s)->getNumChildShapes() == 1 && kind >= Shape::BoxKind &&
        kind <= Shape::SphereKind) {
        // An offset primitive: exact inertia of the child, turned into the body's axes.
        auto* compound = static_cast<const btCompoundShape*>(s);
        const btTransform& t = compound->getChildTransform(0);
        btVector3 local;
        compound->getChildShape(0)->calculateLocalInertia(1, local);
        btMatrix3x3 r = t.getBasis();
        btMatrix3x3 tensor = r.scaled(local) * r.transpose();
        inertia = btVector3(tensor[0][0], tensor[1][1], tensor[2][2]);
        centre = t.getOrigin();
        return;
    }
    s->calculateLocalInertia(1, inertia);
    if (s->isCompound() || s->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
        btVector3 lo, hi;
        s->getAabb(btTransform::getIdentity(), lo, hi);
        centre = (lo + hi) * 0.5f;
    }
}

}  // namespace

void BulletBody::BuildRigidBody() {
    BulletSimulation* sim = GetSimulation();
    motionstate = new BulletMotionState(this);
    btRigidBody::btRigidBodyConstructionInfo info(0, motionstate, collision->shape);
    info.m_linearSleepingThreshold = SleepingLinearSpeed;
    info.m_angularSleepingThreshold = SleepingAngularSpeed;
    rigidbody = new btRigidBody(info);
    rigidbody->setUserPointer(this);
    rigidbody->setDamping(0.1f, 0.1f);
    kinematic = entity && entity->physicsmode == Entity::CharacterPhysics;
    if (kinematic) {
        rigidbody->setCollisionFlags(rigidbody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigidbody->setActivationState(DISABLE_DEACTIVATION);
    }
    if (sim) sim->dynamicsworld->addRigidBody(rigidbody);
    matrixdirty = true;
}

// Bullet takes no change of shape, mass or kind of a body in its world: the body leaves the
// world before the first such change and goes back once all are made, when the scope ends
// (an error half way leaves it in the world as a finished update would).
class BulletBody::OutOfWorld {
public:
    explicit OutOfWorld(BulletBody* b) : body(b) {}
    ~OutOfWorld() {
        if (out && body->rigidbody) body->GetSimulation()->dynamicsworld->addRigidBody(body->rigidbody);
    }
    OutOfWorld(const OutOfWorld&) = delete;
    OutOfWorld& operator=(const OutOfWorld&) = delete;

    // Takes the Bullet body out of the world, unless it is out already or there is none.
    void Leave() {
        if (out || !body->rigidbody) return;
        body->GetSimulation()->dynamicsworld->removeRigidBody(body->rigidbody);
        out = true;
    }
    // The Bullet body was destroyed or newly made (and so added): nothing of the old one is
    // left to put back.
    void Forget() { out = false; }

private:
    BulletBody* body;
    bool out = false;
};

void BulletBody::Update() {
    if (!GetSimulation()) return;
    queued = false;
    TakePendingSettings();
    {
        OutOfWorld outside(this);
        if (rebuild) RebuildCollision(outside);
        if (massdirty) ApplyMass(outside);
        if (matrixdirty) ApplyMatrix();
    }
    if (rigidbody) ApplyMotion();
}

void BulletBody::TakePendingSettings() {
    staticfriction = pendingstaticfriction;
    kineticfriction = pendingkineticfriction;
    elasticity = pendingelasticity;
    gravitymode = pendinggravitymode;
    if (collisiontypepending) {
        collisiontypepending = false;
        collisiontype = pendingcollisiontype;
    }
    if (scaledirty) {
        scaledirty = false;
        rebuild = true;
    }
}

// A new collision from the shape (none without one; an empty one for a body that still needs
// to exist, for its mass or its joints), and the Bullet body made or destroyed to match.
void BulletBody::RebuildCollision(OutOfWorld& outside) {
    outside.Leave();
    matrixdirty = true;
    rebuild = false;
    massdirty = true;
    bool hasjoints = entity && !entity->joints.empty();
    BulletCollision* old = collision;
    collision = nullptr;
    auto* bshape = dynamic_cast<BulletShape*>(shape);
    if (!bshape) {
        if (mass > 0.0f || hasjoints) {
            collision = new BulletCollision;
            collision->shape = collision->Own<btCollisionShape>(new btEmptyShape());
        } else {
            outside.Forget();
            DestroyRigidBody();
        }
    } else if (bshape->collisions.size() <= 1) {
        collision = bshape->BuildCollision(scale);
    } else {
        collision = new BulletCollision;
        auto* compound = collision->Own(new btCompoundShape(true, static_cast<int>(bshape->collisions.size())));
        for (BulletCollision* c : bshape->collisions) compound->addChildShape(btTransform::getIdentity(), c->shape);
        collision->shape = compound;
    }
    // The entity's offset for its shape places the collision in the body.
    if (collision && bshape && offset != Mat4()) {
        auto* placed = new BulletCollision;
        auto* compound = placed->Own(new btCompoundShape(false, 1));
        compound->addChildShape(Corvantis::ToBullet(offset.Normalize()), collision->shape);
        placed->shape = compound;
        placed->inner.reset(collision);
        collision = placed;
    }
    if (collision && !rigidbody) {
        BuildRigidBody();
        outside.Forget();
        outside.Leave();
    }
    delete old;
}

// Mass, inertia and centre of mass; a character's body becomes kinematic, any other body
// stops being so.
void BulletBody::ApplyMass(OutOfWorld& outside) {
    massdirty = false;
    if (!rigidbody || !collision) return;
    outside.Leave();
    bool mesh = shape && shape->kind == Shape::PolyMeshKind;
    // A character's body follows its motion state, with no mass of its own.
    bool character = entity && entity->physicsmode == Entity::CharacterPhysics;
    if (kinematic && !character) {
        rigidbody->setCollisionFlags(rigidbody->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        rigidbody->forceActivationState(ACTIVE_TAG);
    }
    kinematic = character;
    btVector3 inertia, centre;
    InertiaAndCentre(collision, shape ? shape->kind : 0, inertia, centre);
    if (kinematic || mesh) centre.setZero();
    Vec3 com = FromBullet(centre);
    if (com.x != centerofmass.x || com.y != centerofmass.y || com.z != centerofmass.z) matrixdirty = true;
    centerofmass = com;
    delete comwrapper;
    comwrapper = nullptr;
    btCollisionShape* bodyshape = collision->shape;
    if (!centre.isZero()) {
        comwrapper = new btCompoundShape(false, 1);
        comwrapper->addChildShape(btTransform(btMatrix3x3::getIdentity(), -centre), collision->shape);
        bodyshape = comwrapper;
    }
    rigidbody->setCollisionShape(bodyshape);
    FindRoundSide(bodyshape);
    if (auto* meshshape = mesh ? dynamic_cast<BulletShape*>(shape) : nullptr) meshshape->BuildMeshEdges();
    int flags = rigidbody->getCollisionFlags() & ~btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    rigidbody->setCollisionFlags(mesh ? flags | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK : flags);
    float m = (kinematic || mesh) ? 0.0f : mass;
    btVector3 massinertia = inertia.isZero() ? btVector3(m * 0.001f, m * 0.001f, m * 0.001f) : inertia * m;
    if (m <= 0.0f) massinertia.setZero();
    rigidbody->setMassProps(m, massinertia);
    rigidbody->updateInertiaTensor();
    if (kinematic) {
        rigidbody->setCollisionFlags(rigidbody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigidbody->setActivationState(DISABLE_DEACTIVATION);
    }
}

namespace {

// Notes on the hull whether it is flat and round (its user index: 0 when not, 1 when so).
bool Mark(const btConvexHullShape* hull, bool flatround) {
    const_cast<btConvexHullShape*>(hull)->setUserIndex(flatround ? 1 : 0);
    return flatround;
}

// A hull rolls on its rim as a cylinder does when it is flat and round as a disc or a coin:
// across its points, its width along its thinnest axis (the one they spread least along) is at
// most half its narrowest width square to that axis, and that narrowest width at least 0.9 of
// the widest there, as across a polygon of 8 sides or more (a square's is 0.71, a hexagon's
// 0.87). A round rock, a box, a plank or a hull barrel does not. Its axis goes into `axis`.
// A hull's points never change once it is made: one found not to be so is marked (its user
// index 0), and the bodies sharing it (a thousand rocks of one shape) do not look again.
bool FlatRoundHull(const btConvexHullShape* hull, btVector3& axis) {
    if (hull->getUserIndex() == 0) return false;
    const int n = hull->getNumPoints();
    if (n < 16) return Mark(hull, false);  // two rims of 8 at least
    btVector3 mean(0, 0, 0);
    for (int i = 0; i < n; ++i) mean += hull->getScaledPoint(i);
    mean /= btScalar(n);
    btMatrix3x3 spread(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < n; ++i) {
        const btVector3 d = hull->getScaledPoint(i) - mean;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) spread[r][c] += d[r] * d[c];
    }
    btMatrix3x3 axes;
    spread.diagonalize(axes, btScalar(1e-6), 32);
    int thin = 0;
    for (int k = 1; k < 3; ++k)
        if (spread[k][k] < spread[thin][thin]) thin = k;
    auto width = [hull](const btVector3& d) {
        return d.dot(hull->localGetSupportingVertexWithoutMargin(d) - hull->localGetSupportingVertexWithoutMargin(-d));
    };
    axis = axes.getColumn(thin).normalized();
    const btVector3 u = axes.getColumn((thin + 1) % 3).normalized(), v = axis.cross(u);
    // Flat first, across its other two axes (a round rock is not, and is not looked at further).
    const btScalar thickness = width(axis);
    if (thickness > 0.5f * width(u) || thickness > 0.5f * width(v)) return Mark(hull, false);
    btScalar narrowest = BT_LARGE_FLOAT, widest = 0;
    for (int k = 0; k < 32; ++k) {
        const btScalar angle = SIMD_PI * k / 32;
        const btScalar w = width(u * btCos(angle) + v * btSin(angle));
        narrowest = btMin(narrowest, w);
        widest = btMax(widest, w);
    }
    return Mark(hull, thickness <= 0.5f * narrowest && narrowest >= 0.9f * widest);
}

}  // namespace

// Notes the axis of a collision that is one cylinder or one cone, or one hull flat and round.
void BulletBody::FindRoundSide(const btCollisionShape* bodyshape) {
    std::vector<ConvexLeaf> leaves;
    CollectConvexLeaves(bodyshape, btTransform::getIdentity(), leaves);
    int type = leaves.size() == 1 ? leaves[0].shape->getShapeType() : 0;
    round = type == CYLINDER_SHAPE_PROXYTYPE || type == CONE_SHAPE_PROXYTYPE;
    rims = type == CYLINDER_SHAPE_PROXYTYPE;
    btVector3 axis;
    if (type == CONVEX_HULL_SHAPE_PROXYTYPE &&
        FlatRoundHull(static_cast<const btConvexHullShape*>(leaves[0].shape), axis)) {
        rims = true;
        roundaxis = FromBullet((leaves[0].transform.getBasis() * axis).normalized());
        return;
    }
    if (!round) return;
    const btTransform& t = leaves[0].transform;
    roundslope = 0.0f;
    int up;
    if (type == CONE_SHAPE_PROXYTYPE) {
        auto* cone = static_cast<const btConeShape*>(leaves[0].shape);
        up = cone->getConeUpIndex();
        btScalar r = cone->getRadius(), h = cone->getHeight();
        roundslope = r / btSqrt(r * r + h * h);
    } else {
        up = static_cast<const btCylinderShape*>(leaves[0].shape)->getUpAxis();
    }
    roundaxis = FromBullet(t.getBasis().getColumn(up).normalized());
    roundcentre = FromBullet(t.getOrigin());
}

namespace {

// The furthest a static body moved by its entity carries a body near it in one move.
constexpr btScalar MostCarried = 1.0f;

// The bodies whose boxes meet a box.
struct Near : btBroadphaseAabbCallback {
    btAlignedObjectArray<btRigidBody*> bodies;
    bool process(const btBroadphaseProxy* proxy) override {
        btRigidBody* b = btRigidBody::upcast(static_cast<btCollisionObject*>(proxy->m_clientObject));
        if (b && !b->isStaticOrKinematicObject()) bodies.push_back(b);
        return true;
    }
};

// How far a body put where it already is may be found to move (the float round of its pose):
// no move at all, which disturbs nothing.
constexpr btScalar NoMove = 1e-5f;

// The deepest the moved body is in a rider, along the way the move went: how far to push the
// rider along it to clear the body in its new place (at most the move).
struct Overlap : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* body;
    btVector3 way;  // the move's direction
    btScalar most;  // the move's length
    btScalar push = 0;
    btScalar deepest = 0;  // the deepest contact's depth, whichever way
    Overlap(const btCollisionObject* b, const btVector3& w, btScalar m) : body(b), way(w), most(m) {}
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (point.getDistance() >= 0) return 0;
        deepest = btMax(deepest, -point.getDistance());
        const btVector3 out = a->getCollisionObject() == body ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
        const btScalar along = out.dot(way);
        if (along > 0.5f) push = btMin(most, btMax(push, -point.getDistance() / along));
        return 0;
    }
};

// How far around a move its static bodies are looked for at once, for its riders.
constexpr btScalar AroundReach = 2.0f;

// How much deeper in a blocker a rider may be moved otherwise than against the move.
constexpr btScalar Slop = 0.001f;

// Whether a body stops a rider: a static body (a character is static too, and kinematic: it
// gives way), or a rider held short of its move.
bool Blocks(const btCollisionObject* o, const std::unordered_set<const btCollisionObject*>& held) {
    return o->hasContactResponse() && ((o->isStaticObject() && !o->isKinematicObject()) || held.count(o));
}

// The bodies that stop a rider whose boxes meet a box, but the one moved and the rider.
struct Blockers : btBroadphaseAabbCallback {
    const btCollisionObject* moved;
    const std::unordered_set<const btCollisionObject*>& held;
    btAlignedObjectArray<const btCollisionObject*> objects;
    Blockers(const btCollisionObject* m, const std::unordered_set<const btCollisionObject*>& h) : moved(m), held(h) {}
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o != moved && Blocks(o, held)) objects.push_back(o);
        return true;
    }
};

// The static bodies near a move, found once for its riders: those whose boxes meet `low`-`high`.
struct Around {
    btVector3 low, high;
    Blockers statics;
};

// How much of `by` a rider goes without going into another static body, or into a rider held
// short itself: a door pushes the crates in its way out of it, never into the wall behind them
// nor a row of crates into the crates the wall holds; a lift going down onto a floor leaves a
// crate under it on the floor. What the moved body then overlaps is the step's to push out, as
// for any body a static body is put into.
btVector3 Unblocked(btRigidBody* rider, const btVector3& by, const btCollisionObject* moved,
                    const std::unordered_set<const btCollisionObject*>& held, const Around& around,
                    btCollisionWorld* world) {
    const btScalar length = by.length();
    btBroadphaseProxy* proxy = rider->getBroadphaseHandle();
    if (length < NoMove || !proxy) return by;
    const btTransform at = rider->getWorldTransform();
    btTransform there = at;
    there.setOrigin(at.getOrigin() + by);
    btVector3 low, high;
    rider->getCollisionShape()->getAabb(there, low, high);
    {
        btVector3 low0, high0;  // and on the way there
        rider->getCollisionShape()->getAabb(at, low0, high0);
        low.setMin(low0);
        high.setMax(high0);
    }
    // No rider held and within what was looked at around the move: the static bodies found there.
    Blockers near(moved, held);
    if (held.empty() && low.x() >= around.low.x() && low.y() >= around.low.y() && low.z() >= around.low.z() &&
        high.x() <= around.high.x() && high.y() <= around.high.y() && high.z() <= around.high.z()) {
        for (int i = 0; i < around.statics.objects.size(); ++i) {
            const btBroadphaseProxy* other = around.statics.objects[i]->getBroadphaseHandle();
            if (other && TestAabbAgainstAabb2(low, high, other->m_aabbMin, other->m_aabbMax))
                near.objects.push_back(around.statics.objects[i]);
        }
    } else {
        world->getBroadphase()->aabbTest(low, high, near);
    }
    btOverlappingPairCache* pairs = world->getBroadphase()->getOverlappingPairCache();
    for (int i = near.objects.size() - 1; i >= 0; --i) {
        btBroadphaseProxy* other = const_cast<btCollisionObject*>(near.objects[i])->getBroadphaseHandle();
        if (near.objects[i] == rider || !other || !pairs->needsBroadphaseCollision(proxy, other)) {
            near.objects.swap(i, near.objects.size() - 1);
            near.objects.pop_back();
        }
    }
    if (near.objects.size() == 0) return by;
    // Looked at along the way, not only where it ends: at steps shorter than half the rider and
    // the blocker are thick along it, so that it never passes a thin board (a coin under a
    // ceiling) in one move; the first place it is stopped at cuts the move.
    const btVector3 way = by / length;
    btVector3 lowr, highr;
    rider->getCollisionShape()->getAabb(at, lowr, highr);
    const btVector3 extent = highr - lowr;
    const btScalar thick = btFabs(extent.x() * way.x()) + btFabs(extent.y() * way.y()) + btFabs(extent.z() * way.z());
    btScalar back = 0;
    for (int i = 0; i < near.objects.size() && back < length; ++i) {
        auto* blocker = const_cast<btCollisionObject*>(near.objects[i]);
        btScalar gap = thick;
        if (blocker->getCollisionShape()->isConvex()) {
            btVector3 lowb, highb;
            blocker->getCollisionShape()->getAabb(blocker->getWorldTransform(), lowb, highb);
            const btVector3 e = highb - lowb;
            gap += btFabs(e.x() * way.x()) + btFabs(e.y() * way.y()) + btFabs(e.z() * way.z());
        }
        const btScalar stride = btMax(gap * 0.5f, btScalar(0.0005f));
        const int steps = btMin(64, int(std::ceil((length - back) / stride)));
        for (int k = 1; k <= steps; ++k) {
            const btScalar went = k == steps ? length - back : (length - back) * k / steps;
            btTransform on = at;
            on.setOrigin(at.getOrigin() + way * went);
            rider->setWorldTransform(on);
            Overlap overlap(blocker, -way, went);
            world->contactPairTest(blocker, rider, overlap);
            if (overlap.push > 0) {
                back = btMax(back, length - went + overlap.push);
                break;
            }
            if (overlap.deepest <= Slop) continue;
            // Deep in it otherwise than against the move (a body already inside a wall): no
            // deeper than it was.
            rider->setWorldTransform(at);
            Overlap before(blocker, -way, length);
            world->contactPairTest(blocker, rider, before);
            if (overlap.deepest > before.deepest + Slop) {
                back = length;
                break;
            }
        }
    }
    back = btMin(back, length);
    rider->setWorldTransform(at);
    return by * ((length - back) / length);
}

// How far a box from `low` to `high` reaches from its middle along `way` (a unit vector).
btScalar Across(const btVector3& low, const btVector3& high, const btVector3& way) {
    const btVector3 half = (high - low) * 0.5f;
    return btFabs(half.x() * way.x()) + btFabs(half.y() * way.y()) + btFabs(half.z() * way.z());
}

// A ray from `from` to `towards` against `body` alone, as it lies at `at`.
btCollisionWorld::ClosestRayResultCallback RayOn(btRigidBody* body, const btTransform& at, const btVector3& from,
                                                 const btVector3& towards) {
    btCollisionWorld::ClosestRayResultCallback hit(from, towards);
    btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from),
                                    btTransform(btMatrix3x3::getIdentity(), towards), body, body->getCollisionShape(),
                                    at, hit);
    return hit;
}

// Where a rider let through to a moved body's far side goes: `behind` from where it is, and on
// along -`way` past each body that lies there (one let through before it, what lies under a lift),
// so that none is put inside another.
btVector3 PastOthers(btRigidBody* rider, btVector3 behind, const btVector3& way, btCollisionWorld* world) {
    const btTransform at = rider->getWorldTransform();
    for (int pass = 0; pass < 8; ++pass) {
        btTransform there = at;
        there.setOrigin(at.getOrigin() + behind);
        btVector3 lowt, hight;
        rider->getCollisionShape()->getAabb(there, lowt, hight);
        Near others;
        world->getBroadphase()->aabbTest(lowt, hight, others);
        const btVector3 mid = (lowt + hight) * 0.5f;
        const btScalar out = Across(lowt, hight, way);
        btScalar deeper = 0;
        rider->setWorldTransform(there);
        for (int j = 0; j < others.bodies.size(); ++j) {
            btRigidBody* other = others.bodies[j];
            if (other == rider || !other->hasContactResponse()) continue;
            Overlap overlap(other, way, BT_LARGE_FLOAT);
            world->contactPairTest(other, rider, overlap);
            if (overlap.deepest <= Slop) continue;
            btVector3 lowo, higho;
            other->getCollisionShape()->getAabb(other->getWorldTransform(), lowo, higho);
            const btVector3 mido = (lowo + higho) * 0.5f;
            deeper = btMax(deeper, (mid - mido).dot(way) + out + Across(lowo, higho, way) + Slop);
        }
        rider->setWorldTransform(at);
        if (deeper <= 0) break;
        behind -= way * deeper;
    }
    return behind;
}

// Two bodies' pointers as one key.
struct PairHash {
    size_t operator()(const std::pair<const void*, const void*>& p) const {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

// A static body moved by its entity (a lift, a door) wakes the bodies near it, which would
// sleep on in the air or inside it; put where it already is, it wakes none. It has no speed, so
// the step would find what it moved into inside it, a thin body deep enough to come out at the
// wrong side (a polygon mesh has no inside to push it out of at all), and what rests on it
// falling behind a lift going down. So it carries with it each body whose middle it passed and
// each that rests on it (touching it from above, against the world's gravity: up, down and
// sideways, as a lift's floor carries what stands on it), and pushes the others it moved into
// out of its way, along the move. False for no move, which does nothing.
bool MoveRiders(btRigidBody* body, const btTransform& from, const btTransform& to, btCollisionWorld* world,
                const btVector3& up) {
    const btTransform move = to * from.inverse();
    {
        btVector3 low, high;
        body->getCollisionShape()->getAabb(btTransform::getIdentity(), low, high);
        const btScalar size = (high - low).length() + (from.getOrigin() - to.getOrigin()).length();
        btVector3 axis;
        btScalar angle;
        btTransformUtil::calculateDiffAxisAngle(from, to, axis, angle);
        if ((to.getOrigin() - from.getOrigin()).length() < NoMove && btFabs(angle) * size < NoMove) return false;
    }
    btVector3 low, high, low2, high2;
    body->getCollisionShape()->getAabb(from, low, high);
    body->getCollisionShape()->getAabb(to, low2, high2);
    low.setMin(low2);
    high.setMax(high2);
    const btScalar reach = gContactBreakingThreshold;
    low -= btVector3(reach, reach, reach);
    high += btVector3(reach, reach, reach);
    Near near;
    world->getBroadphase()->aabbTest(low, high, near);
    // The moved body's manifolds by the body they touch, found once for all its riders, and
    // which body rests on which (lower, upper), for what rests on a rider it carries.
    std::unordered_multimap<const btCollisionObject*, const btPersistentManifold*> touching;
    std::unordered_set<std::pair<const void*, const void*>, PairHash> stacked;
    if (near.bodies.size() > 0) {
        btDispatcher* dispatcher = world->getDispatcher();
        for (int m = 0; m < dispatcher->getNumManifolds(); ++m) {
            const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
            if (manifold->getBody0() == body || manifold->getBody1() == body) {
                touching.emplace(manifold->getBody0() == body ? manifold->getBody1() : manifold->getBody0(), manifold);
                continue;
            }
            if (manifold->getBody0()->isStaticOrKinematicObject() || manifold->getBody1()->isStaticOrKinematicObject())
                continue;
            for (int p = 0; p < manifold->getNumContacts(); ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (point.getDistance() > manifold->getContactBreakingThreshold()) continue;
                const btScalar rise = point.m_normalWorldOnB.dot(up);  // body 0 on body 1
                if (btFabs(rise) <= 0.7f) continue;
                stacked.insert(rise > 0
                                   ? std::pair<const void*, const void*>(manifold->getBody1(), manifold->getBody0())
                                   : std::pair<const void*, const void*>(manifold->getBody0(), manifold->getBody1()));
                break;
            }
        }
    }
    // Each body is moved once; one held short of its move (by a static body or by another held
    // so) holds those moved into it after it.
    std::unordered_set<const btCollisionObject*> moved, held;
    const btVector3 wide(AroundReach, AroundReach, AroundReach);
    Around around{low - wide, high + wide, Blockers(body, held)};
    if (near.bodies.size() > 0) world->getBroadphase()->aabbTest(around.low, around.high, around.statics);
    btAlignedObjectArray<std::pair<btRigidBody*, btVector3>> shifted;
    // Those let through to a lift's far side: what rests on them stays on this side.
    std::unordered_set<const btCollisionObject*> through;
    auto shift = [&](btRigidBody* rider, const btVector3& wanted) {
        const btVector3 by = Unblocked(rider, wanted, body, held, around, world);
        moved.insert(rider);
        if ((wanted - by).length() >= NoMove) held.insert(rider);
        btTransform t = rider->getWorldTransform();
        t.setOrigin(t.getOrigin() + by);
        rider->setWorldTransform(t);
        rider->setInterpolationWorldTransform(t);
        rider->activate(true);
        // Where the step starts from: a rider that the floor holds still from then on is shown
        // there, not where it was before.
        if (auto* b = static_cast<BulletBody*>(rider->getUserPointer()))
            b->mat.t.x += by.x(), b->mat.t.y += by.y(), b->mat.t.z += by.z();
        shifted.push_back({rider, by});
    };
    // A rider let through to the body's far side, beyond `face` (where a ray from that side met
    // the body) along -`way`, if nothing stops it there. Squeezed under a rising lift, or put on
    // the top of one coming down onto it (`upright`), it goes past what lies there already (with
    // a floor in the way, as near the lift as it goes), takes nothing resting on it along, and
    // keeps no speed into the lift nor contacts from the lift's other side (they would push it
    // back into it).
    auto toFarSide = [&](btRigidBody* rider, const btVector3& face, const btVector3& way, bool upright, bool onto) {
        btVector3 lowr, highr;
        rider->getCollisionShape()->getAabb(rider->getWorldTransform(), lowr, highr);
        const btVector3 near =
            face - way * (Across(lowr, highr, way) + (onto ? Slop : reach)) - rider->getWorldTransform().getOrigin();
        btVector3 behind = upright ? PastOthers(rider, near, way, world) : near;
        if ((behind - near).length() >= NoMove &&
            (Unblocked(rider, behind, body, held, around, world) - behind).length() >= NoMove)
            behind = near;
        if ((Unblocked(rider, behind, body, held, around, world) - behind).length() >= NoMove) return false;
        shift(rider, behind);
        if (upright) {
            through.insert(rider);
            const btVector3 v = rider->getLinearVelocity();
            rider->setLinearVelocity(v - way * btMax(btScalar(0), v.dot(way)));
            world->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(rider->getBroadphaseHandle(),
                                                                                   world->getDispatcher());
        }
        return true;
    };
    // The riders' overlaps are looked for with the body in its new place.
    const btTransform kept = body->getWorldTransform();
    body->setWorldTransform(to);
    for (int i = 0; i < near.bodies.size(); ++i) {
        btRigidBody* rider = near.bodies[i];
        rider->activate(true);
        const btVector3 c = rider->getWorldTransform().getOrigin();
        btVector3 by = move * c - c;
        const btScalar length = by.length();
        if (length > MostCarried) continue;
        const btCollisionWorld::ClosestRayResultCallback passed = RayOn(body, to, move * c, c);
        // Carried when its middle was passed or it rests on the body; else pushed out along the
        // contacts the move came into it at, as far as it came in; or, touching nothing yet,
        // along the move out of the body in its new place.
        bool carried = passed.hasHit(), touches = false;
        btScalar push = 0;
        btVector3 out(0, 0, 0);
        const auto range = touching.equal_range(rider);
        for (auto m = range.first; m != range.second && !carried; ++m) {
            const btPersistentManifold* manifold = m->second;
            const bool first = manifold->getBody0() == body;
            for (int p = 0; p < manifold->getNumContacts() && !carried; ++p) {
                const btManifoldPoint& point = manifold->getContactPoint(p);
                if (point.getDistance() > manifold->getContactBreakingThreshold()) continue;
                touches = true;
                const btVector3 n = first ? -point.m_normalWorldOnB : point.m_normalWorldOnB;  // into the rider
                carried = n.dot(up) > 0.7f;
                const btVector3& at = first ? point.m_positionWorldOnA : point.m_positionWorldOnB;
                const btScalar into = (move * at - at).dot(n);
                if (into > push) push = into, out = n * into;
            }
        }
        // Its middle passed, or inside the body, and held from being carried (a crate a door
        // presses against its frame, one under a lift coming down onto the floor): let through
        // to the body's far side, if nothing stops it there, as the step pushes out a body more
        // than half inside; else left to the step.
        const bool rising = by.dot(up) > 0.7f * length, sinking = by.dot(up) < -0.7f * length;
        if (length >= NoMove && (passed.hasHit() || touching.count(rider) || rising || sinking) &&
            (Unblocked(rider, by, body, held, around, world) - by).length() >= NoMove) {
            const btVector3 way = by / length;
            btVector3 lowb, highb, lowr, highr;
            body->getCollisionShape()->getAabb(to, lowb, highb);
            rider->getCollisionShape()->getAabb(rider->getWorldTransform(), lowr, highr);
            const btScalar span = (highb - lowb).length() + (highr - lowr).length();
            const btCollisionWorld::ClosestRayResultCallback back = RayOn(body, to, c - way * span, c);
            // On a lift rising into a ceiling: squeezed, it goes under the lift, never up into
            // the ceiling.
            bool past = passed.hasHit() || (rising && back.hasHit());
            // Under a lift coming down onto it and held (on the floor): it goes to the lift's
            // top once the lift comes into it, never pressed into the floor or left inside.
            if (!past && sinking && back.hasHit()) {
                if (push <= 0) {
                    Overlap overlap(body, way, length);
                    world->contactPairTest(body, rider, overlap);
                    push = overlap.push;
                }
                past = push > 0;
            }
            if (!past && back.hasHit()) {
                past = RayOn(body, to, c + way * span, c).hasHit();
            }
            if (past) {
                if (back.hasHit()) toFarSide(rider, back.m_hitPointWorld, way, rising || sinking, sinking);
                continue;
            }
        }
        if (!carried && touches) {
            if (push <= 0) continue;
            by = out;
        } else if (!carried) {
            if (length < NoMove) continue;
            Overlap overlap(body, by / length, length);
            world->contactPairTest(body, rider, overlap);
            if (overlap.push <= 0) continue;
            by *= overlap.push / length;
        }
        shift(rider, by);
    }
    // What rests on a moved rider goes with it (a coin on a crate), and what the rider moved
    // into is pushed out of its way as the body's own are; each body once.
    for (int i = 0; i < shifted.size(); ++i) {
        btRigidBody* lower = shifted[i].first;
        const btVector3 by = shifted[i].second;
        const btScalar length = by.length();
        if (length < NoMove || through.count(lower)) continue;
        const bool rising = by.dot(up) > 0.7f * length;
        btVector3 low3, high3;
        lower->getCollisionShape()->getAabb(lower->getWorldTransform(), low3, high3);
        Near on;
        world->getBroadphase()->aabbTest(low3 - btVector3(reach, reach, reach), high3 + btVector3(reach, reach, reach),
                                         on);
        for (int k = 0; k < on.bodies.size(); ++k) {
            btRigidBody* upper = on.bodies[k];
            if (upper == lower || moved.count(upper)) continue;
            btVector3 move = by;
            if (!stacked.count({lower, upper})) {
                Overlap overlap(lower, by / length, length);
                world->contactPairTest(lower, upper, overlap);
                if (overlap.push <= 0) continue;
                move *= overlap.push / length;
            } else if (rising && (Unblocked(upper, move, body, held, around, world) - move).length() >= NoMove) {
                // Of a stack on a lift rising into a ceiling: squeezed, it goes under the lift
                // as a rider on it does.
                const btVector3 c = upper->getWorldTransform().getOrigin();
                btVector3 lowb, highb;
                body->getCollisionShape()->getAabb(to, lowb, highb);
                const btScalar span = (highb - lowb).length() + (c - to.getOrigin()).length();
                const btCollisionWorld::ClosestRayResultCallback back = RayOn(body, to, c - up * span, c);
                if (back.hasHit() && toFarSide(upper, back.m_hitPointWorld, up, true, false)) continue;
            }
            shift(upper, move);
        }
    }
    body->setWorldTransform(kept);
    return true;
}

}  // namespace

// The entity's matrix into Bullet, at rest.
void BulletBody::ApplyMatrix() {
    matrixdirty = false;
    if (!rigidbody) return;
    btTransform t = ToBulletTransform(mat);
    BulletSimulation* sim = GetSimulation();
    if (sim && !kinematic && rigidbody->isStaticObject() && rigidbody->getBroadphaseHandle()) {
        // Up: against the world's gravity (none without it).
        btVector3 up(0, 0, 0);
        if (world && !IsZero(world->gravity)) up = -ToBullet(world->gravity).normalized();
        // From where it last moved them: moves below the float round of a pose add up.
        if (!ridersposeset) riderspose = rigidbody->getWorldTransform(), ridersposeset = true;
        if (MoveRiders(rigidbody, riderspose, t, sim->dynamicsworld, up)) riderspose = t;
    } else {
        ridersposeset = false;
    }
    rigidbody->setWorldTransform(t);
    rigidbody->setInterpolationWorldTransform(t);
    motionstate->transform = t;
    rigidbody->setLinearVelocity(btVector3(0, 0, 0));
    rigidbody->setInterpolationLinearVelocity(btVector3(0, 0, 0));
}

// The smallest sphere a swept body sweeps, for a centre of mass near or outside its side.
constexpr btScalar MinSweptRadius = 0.005f;

// Swept collision, pending velocities, and waking: the body and, for a body of mass 0, the
// bodies jointed to it.
void BulletBody::ApplyMotion() {
    // A swept body's sphere lies well inside it: half as far from its centre as its nearest side
    // (a quarter of a disc's or a plank's thickness, its margin included), so that sliding on a
    // floor it never meets the edges between the floor's triangles, yet stops the body before
    // its centre is halfway through its side. It sweeps when it would move further than its
    // sphere's radius in a step, before a contact could hold it only at a corner. A body with
    // no collision has nothing to sweep.
    std::vector<ConvexLeaf> leaves;
    if (sweptcollisionmode) CollectConvexLeaves(rigidbody->getCollisionShape(), btTransform::getIdentity(), leaves);
    if (!leaves.empty()) {
        // The sides looked at: the body's axes, each part's own (a plank turned inside its shape
        // is thin along its own axes, not the body's) and a hull's faces (a slab whose corners
        // were turned inside its hull is thin across its faces).
        std::vector<btVector3> sides;
        for (int axis = 0; axis < 3; ++axis) sides.push_back(btMatrix3x3::getIdentity().getColumn(axis));
        for (const ConvexLeaf& leaf : leaves) {
            for (int axis = 0; axis < 3; ++axis) sides.push_back(leaf.transform.getBasis().getColumn(axis));
            if (leaf.shape->getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
                std::vector<btVector3> faces;
                FaceNormals(leaf.shape, faces);
                for (const btVector3& n : faces) sides.push_back(leaf.transform.getBasis() * n);
            }
        }
        btScalar radius = BT_LARGE_FLOAT, thinnest = BT_LARGE_FLOAT;
        for (const btVector3& side : sides) {
            btScalar across = 0;
            for (btScalar sign : {-1.0f, 1.0f}) {
                btVector3 d = side * sign;
                btScalar reach = -BT_LARGE_FLOAT;
                for (const ConvexLeaf& leaf : leaves) {
                    btVector3 local = leaf.transform.getBasis().transpose() * d;
                    reach = btMax(reach, d.dot(leaf.transform * leaf.shape->localGetSupportingVertex(local)));
                }
                radius = btMin(radius, reach);
                across += reach;
            }
            thinnest = btMin(thinnest, across);
        }
        // The smallest radius is for a centre near its side; a body thinner than twice that
        // (a coin 2 mm thick) keeps half its half thickness, else its sphere would hold it
        // above a floor its face never reaches.
        radius = btMax(radius, btMin(MinSweptRadius, thinnest * 0.5f));
        rigidbody->setCcdMotionThreshold(radius * 0.5f);
        rigidbody->setCcdSweptSphereRadius(radius * 0.5f);
    } else {
        rigidbody->setCcdMotionThreshold(0);
    }
    rigidbody->activate(true);
    if (omegapending) {
        omegapending = false;
        rigidbody->setAngularVelocity(ToBullet(pendingomega));
    }
    if (velocitypending) {
        velocitypending = false;
        rigidbody->setLinearVelocity(ToBullet(pendingvelocity));
    }
    if (mass == 0.0f) {
        for (int i = 0; i < rigidbody->getNumConstraintRefs(); ++i) {
            btTypedConstraint* c = rigidbody->getConstraintRef(i);
            for (btRigidBody* other : {&c->getRigidBodyA(), &c->getRigidBodyB()})
                if (other != rigidbody) other->activate(true);
        }
    }
}

// Gravity is a force (the Bullet world has none), so the gravity mode and mass changes act
// exactly as the engine sets them. No force reaches a body of mass 0 or less.
void BulletBody::ApplyForceAndTorque() {
    // Runs for every body in every step: plain floats, no vector temporaries.
    if (rigidbody && mass > 0.0f && !kinematic && rigidbody->getInvMass() > 0.0f) {
        // Its own sleeping speeds until the step finds it touching another moving body.
        if (limitsteps > 0)
            --limitsteps;
        else
            rigidbody->setSleepingThresholds(SleepingLinearSpeed, SleepingAngularSpeed);
        float fx = force.x, fy = force.y, fz = force.z;
        if (gravitymode && world) {
            const Vec3& g = world->gravity;
            fx = fx + g.x * mass;
            fy = fy + g.y * mass;
            fz = fz + g.z * mass;
        }
        if (fx != 0.0f || fy != 0.0f || fz != 0.0f) rigidbody->applyCentralForce(btVector3(fx, fy, fz));
        if (torque.x != 0.0f || torque.y != 0.0f || torque.z != 0.0f) {
            Vec3 t(Math::Radians(torque.x), Math::Radians(torque.y), Math::Radians(torque.z));
            if (!IsZero(t)) rigidbody->applyTorque(ToBullet(t));
        }
    }
    force.x = force.y = force.z = 0.0f;
    torque.x = torque.y = torque.z = 0.0f;
}

}  // namespace Corvantis

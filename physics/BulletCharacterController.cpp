// The per-step solve of a character controller (BulletCharacterController; the engine side, with
// input, the navigation hand-off and poses, is scene/CharacterController.h). Controllers move
// themselves in the simulation's EndStep, before the step's contacts are dispatched, using Bullet
// only for queries (a box query of the broadphase, a convex cast of the bare cylinder, pair tests
// in the query world); their entity's kinematic body only wakes them.
//
// Ground that moved in the step (read from the Bullet body against its matrix, still where the
// step began; a static or sleeping body reads no motion) carries the feet with it at once, up,
// down or aside, when its top is within what it moved in the step of the feet: a body passing by
// (a ball thrown up into the legs) carries nothing, one met higher up (a crate slid into the legs)
// carries them only as far as the entity's own velocity says, and ground sinking away faster than
// the probe follows leaves the character falling at its speed. A static body's steep side, walked
// into, is a step's edge judged at its one contact (0.7 of the way up); a polygon mesh's at the
// height that contact would have.
//
// Their contacts (with bodies, triggers and each other) go into the driver's records as the
// bodies' do, so no script runs inside a character's step: a "Collision" function that releases
// a neighbour the step holds, or clears the World with force, runs once the step is done.
#include "physics/BulletCharacterController.h"

#include <algorithm>
#include <cmath>

#include "core/Debug.h"
#include "core/Math.h"
#include "core/PhysicsDriver.h"
#include "core/Transform.h"
#include "physics/BulletBody.h"
#include "physics/BulletInternal.h"
#include "physics/BulletShape.h"
#include "physics/BulletSimulation.h"
#include "scene/Entity.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

constexpr float StepsPerSecond = 60.0f;
constexpr float CylinderMargin = 0.01f;
constexpr int MaxCastHits = 10;
// Ground moving up or down faster than this (m/s) carries the feet (CheckGround).
constexpr float MovingGround = 0.01f;
// How far up a static convex body's steep side, walked into, its one contact lies (0.49 of a
// 0.7 m ledge, 0.52 of a 0.75 m one): a polygon mesh's side is judged as that contact.
constexpr float SideContactShare = 0.7f;

Vec3 Translation(const Mat4& m) { return Vec3(m.t.x, m.t.y, m.t.z); }

BulletBody* BodyOf(const btCollisionObject* object) {
    return object ? static_cast<BulletBody*>(object->getUserPointer()) : nullptr;
}

// A Y-axis cylinder of the radius and height whose base stands on the shape's origin.
BulletShape* MakeCylinder(PhysicsDriver* driver, float radius, float height) {
    auto* shape = static_cast<BulletShape*>(driver->CreateShape());
    shape->MakePrimitive(Shape::CylinderKind, Vec3(0.0f, height * 0.5f, 0.0f), Vec3(0.0f, 0.0f, 0.0f),
                         Vec3(radius * 2.0f, height, radius * 2.0f));
    std::vector<ConvexLeaf> leaves;
    CollectConvexLeaves(shape->collisions[0]->shape, btTransform::getIdentity(), leaves);
    for (ConvexLeaf& leaf : leaves) const_cast<btConvexShape*>(leaf.shape)->setMargin(CylinderMargin);
    shape->BuildSurfaces();
    return shape;
}

// The velocity of a point of the entity's body over the step just taken: how far the point
// moved in it (the body's matrix is still where the step began; the entity's own velocity is
// taken after the controllers' step, a step old, and a joint's limit may have held the body
// against the velocity it reads).
Vec3 PointVelocity(Entity* entity, const Vec3& point) {
    auto* body = entity ? static_cast<BulletBody*>(entity->body) : nullptr;
    // A static body and one asleep do not move: their matrix and Bullet's transform differ only by
    // rounding, which must not read as motion.
    if (!body || !body->rigidbody || body->rigidbody->isStaticOrKinematicObject() || !body->rigidbody->isActive())
        return entity ? entity->GetPointVelocity(point) : Vec3(0.0f, 0.0f, 0.0f);
    const btVector3 here = ToBullet(point);
    const btVector3 was = body->ToBulletTransform(body->mat)(body->rigidbody->getWorldTransform().invXform(here));
    return FromBullet((here - was) * StepsPerSecond);
}

btTransform At(const Vec3& p) { return btTransform(btMatrix3x3::getIdentity(), ToBullet(p)); }

// One hit of the ground probe's cast.
struct CastHit {
    Vec3 point;
    Vec3 normal;  // points from the surface hit toward the cast shape
    BulletBody* body;
};

struct CastCallback : btCollisionWorld::ConvexResultCallback {
    explicit CastCallback(std::function<bool(BulletBody*)> filter) : prefilter(std::move(filter)) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return prefilter(BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)));
    }
    // Every hit is kept (up to the table's size) without lowering the closest fraction.
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalinworldspace) override {
        if (hits.size() >= static_cast<size_t>(MaxCastHits)) return m_closestHitFraction;
        btVector3 n = normalinworldspace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        hits.push_back({FromBullet(r.m_hitPointLocal), FromBullet(n), BodyOf(r.m_hitCollisionObject)});
        return m_closestHitFraction;
    }
    std::function<bool(BulletBody*)> prefilter;
    std::vector<CastHit> hits;
};

// The overlapping points of a pair test (distance below 0): point and normal on the other
// object, and the depth.
struct ContactCallback : btCollisionWorld::ContactResultCallback {
    struct Contact {
        Vec3 point, normal;
        float penetration;
    };
    explicit ContactCallback(const btCollisionObject* o) : other(o) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() >= 0) return 0;
        bool otherisb = w0->getCollisionObject() != other;
        Vec3 point = FromBullet(otherisb ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA());
        contacts.push_back({point, FromBullet(cp.m_normalWorldOnB), -cp.getDistance()});
        return 0;
    }
    const btCollisionObject* other;
    std::vector<Contact> contacts;
};

struct BoxCallback : btBroadphaseAabbCallback {
    bool process(const btBroadphaseProxy* proxy) override {
        if (BulletBody* b = BodyOf(static_cast<const btCollisionObject*>(proxy->m_clientObject))) bodies.push_back(b);
        return true;
    }
    std::vector<BulletBody*> bodies;
};

BulletSimulation* SimulationOf(Entity* entity) {
    if (!entity || !entity->world) return nullptr;
    return dynamic_cast<BulletSimulation*>(entity->world->simulation);
}

}  // namespace

BulletCharacterController* BulletCharacterController::Make(Entity* entity, float radius, float height, float stepheight,
                                                           float crouchheight) {
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    auto* c = new BulletCharacterController;
    c->entity = entity;
    c->standingshape = MakeCylinder(driver, radius, height);
    World* world = entity ? entity->world : nullptr;
    if (world) c->AddAgent();
    c->crouchedshape = MakeCylinder(driver, radius, crouchheight);
    c->cylinder = c->standingshape;
    if (world) entity->SetShape(c->standingshape);
    c->radius = radius;
    c->height = height;
    c->crouchheight = crouchheight;
    c->LinkToWorld(world);
    c->stepheight = stepheight;
    return c;
}

void BulletCharacterController::AddForce(const Vec3& force) {
    float mass = entity ? entity->GetMass() : 0.0f;
    if (mass <= 0.0f) return;
    velocity += force / mass;
}

Vec3 BulletCharacterController::GetVelocity(bool local) {
    if (!local || !entity) return velocity;
    return Transform::Vector(velocity, nullptr, entity);
}

void BulletCharacterController::Update() {
    CharacterController::Update();
    if (!entity) return;
    if (idle) {
        // A character left without an agent stands: a walk refused mid-way (GoToPoint to a
        // point the mesh does not hold) stops it where it is, and its velocity reads so.
        velocity = Vec3(0.0f, 0.0f, 0.0f);
        return;
    }
    World* world = entity->world;
    if (!world) return;
    if (world->simulation) laststep = world->simulation->stepnumber;
    prevpose = pose;
    prevrotation = rotation;
    cylinder = crouched ? crouchedshape : standingshape;

    Vec3 p = Position();
    Vec3 desired(0.0f, 0.0f, 0.0f);
    // A character told to walk whose agent stands by no polygon yet (it was in the air) falls
    // straight down until the agent joins the crowd, and walks from there.
    const bool walking = navigating && AgentOnMesh();
    if (walking) {
        Vec3 a = AgentPosition();
        desired = Vec3((a.x - p.x) * StepsPerSecond * 0.2f, 0.0f, (a.z - p.z) * StepsPerSecond * 0.2f);
    } else if (!navigating) {
        desired.x = Math::Cos(-angle) * input.x + Math::Sin(angle) * input.z;
        desired.z = Math::Sin(-angle) * input.x + Math::Cos(angle) * input.z;
    }
    const bool jumped = input.y > 0.0f;
    // A jump from rising ground leaves it at the jump's speed: the ground's speed up is added.
    if (input.y > 0.0f) velocity.y += input.y + (airborne ? 0.0f : std::max(groundvelocity.y, 0.0f));
    desired += groundvelocity;
    if (airborne) groundvelocity = Vec3(0.0f, 0.0f, 0.0f);
    const bool grounded = !airborne;
    const Vec3 carried = groundvelocity;

    // Without mass the character stays where it is and only keeps its agent there.
    if (entity->GetMass() <= 0.0f) {
        if (!navigating && !followed && agent) AgentGoToPoint(p);
        settled = false;
        return;
    }

    Vec3 d = desired - velocity;
    d.y = 0.0f;
    float limit = acceleration;
    if (airborne) limit *= 0.25f;
    if (Vec3(velocity.x, 0.0f, velocity.z).Length() > Vec3(desired.x, 0.0f, desired.z).Length()) limit = deceleration;
    velocity += d.Normalize() * std::min(limit, d.Length());

    if (walking && velocity.Length() > 0.01f) angle = Math::IncAngle(Math::ATan2(velocity.x, velocity.z), angle, 5.0f);
    if (entity->GetGravityMode()) velocity += world->gravity / StepsPerSecond;

    airborne = true;
    Vec3 start = p;
    Vec3 displacement;
    if (walking) {
        Vec3 a = AgentPosition() + world->gravity / StepsPerSecond;
        Vec3 half = (p + a) / 2.0f;
        SetPositionOnly(half);
        displacement = (half - a) / 2.0f;
    } else {
        displacement = velocity / StepsPerSecond;
    }

    CollectNeighbours();
    riding = grounded;
    standing = false;
    if (velocity.y <= 0.0f && CheckGround()) start.y = Position().y;
    // On ground at the step's start and still, the ground's motion in this step is taken as it
    // is: a platform setting off, stopping or turning carries the feet with it at once.
    if (grounded && standing) {
        displacement.x += (groundvelocity.x - carried.x) / StepsPerSecond;
        displacement.z += (groundvelocity.z - carried.z) / StepsPerSecond;
    }
    SetPositionOnly(Position() + displacement);
    Move();
    if (!entity) {
        ReleaseNeighbours();
        return;
    }

    velocity = (Position() - start) * StepsPerSecond * 0.985f;
    if (!airborne) velocity.y = std::min(velocity.y, 0.0f);
    // Ground sinking away faster than the probe follows leaves its rider falling at its speed.
    else if (riding && !jumped && carried.y < -MovingGround)
        velocity.y = std::min(velocity.y, carried.y);
    if (!navigating && !followed && groundvelocity.Length() < 0.01f && velocity.Length() < 0.01f &&
        input == Vec3(0.0f, 0.0f, 0.0f) && !airborne)
        RemoveAgent();
    ReleaseNeighbours();
    input.y = 0.0f;
    if (agent && !navigating && !followed) AgentGoToPoint(Position());
    rotation = Quat(Vec3(0.0f, angle, 0.0f));
    settled = false;
}

// Neighbours hold a reference until the end of the step. No script runs inside the step (the
// contacts' "Collision" functions are called after it), so nothing else lets go of one meanwhile.
void BulletCharacterController::CollectNeighbours() {
    Vec3 p = Position();
    Vec3 lo(p.x - radius - 1.0f, p.y - 1.0f, p.z - radius - 1.0f);
    Vec3 hi(p.x + radius + 1.0f, p.y + height + 1.0f, p.z + radius + 1.0f);
    World* world = entity->world;
    Vec3 here = Translation(entity->mat);
    for (CharacterController* c : world->charactercontrollers) {
        Entity* e = c->entity;
        if (!e || e == entity || e->Hidden() || e->physicsmode != Entity::CharacterPhysics) continue;
        if (Translation(e->mat).DistanceToPoint(here) >= 2.0f * height) continue;
        e->AddRef();
        neighbours.push_back(e);
    }
    BulletSimulation* simulation = SimulationOf(entity);
    if (!simulation) return;
    BoxCallback box;
    simulation->broadphase->aabbTest(ToBullet(lo), ToBullet(hi), box);
    for (BulletBody* b : box.bodies) {
        Entity* e = b->entity;
        if (!e || e->Hidden() || e->physicsmode != Entity::RigidBodyPhysics) continue;
        e->AddRef();
        neighbours.push_back(e);
    }
}

// Ground that moves up or down (a lift) takes the feet with it: the character stands on its
// top after every step, the top risen above the feet or, while the character rides it down,
// sunk below them, by as much as the ground moved in the step. A top further from the feet
// than that is a body passing by (a ball thrown up into the legs, a crate flying under a
// falling character) and carries nothing; ground sinking faster than the probe reaches
// (6 m/s) leaves the character to fall.
bool BulletCharacterController::CheckGround() {
    Vec3 p = Position();
    groundprobedepth = 0.1f;
    Vec3 from(p.x, p.y + stepheight * 1.05f, p.z);
    Vec3 to(p.x, p.y - groundprobedepth, p.z);
    PickInfo hit;
    if (!ConvexCast(from, to, hit, riding ? to.y : p.y)) return false;
    Vec3 ground = PointVelocity(hit.entity, hit.position);
    // How far the top came to the feet in the step: a rising top also by the character's fall.
    const float moved = (ground.y > 0.0f ? ground.y - std::min(velocity.y, 0.0f) : -ground.y) / StepsPerSecond;
    const float gap = hit.position.y - p.y;
    const bool carries = std::abs(ground.y) > MovingGround && std::abs(gap) <= moved + 0.02f &&
                         (gap >= 0.0f || (riding && ground.y < 0.0f));
    if (gap < 0.0f && !carries) return false;
    airborne = false;
    velocity.y = std::max(velocity.y, 0.0f);
    // A top higher than that is a step the character meets, not what it stands on: it carries
    // the feet only as far as the entity's own velocity says (a crate slid into the legs).
    standing = gap <= moved + 0.02f;
    groundvelocity =
        standing ? ground : (hit.entity ? hit.entity->GetPointVelocity(hit.position) : Vec3(0.0f, 0.0f, 0.0f));
    if (carries) SetPositionOnly(Vec3(p.x, hit.position.y, p.z));
    return true;
}

// The cylinder swept from `from` to `to` (its base on the points); the highest walkable
// hit between the two heights and not below the character's feet (or `lowest`) is the ground.
bool BulletCharacterController::ConvexCast(const Vec3& from, const Vec3& to, PickInfo& result) {
    return ConvexCast(from, to, result, Position().y);
}

bool BulletCharacterController::ConvexCast(const Vec3& from, const Vec3& to, PickInfo& result, float lowest) {
    BulletSimulation* simulation = SimulationOf(entity);
    auto* shape = static_cast<BulletShape*>(cylinder ? cylinder : standingshape);
    if (!simulation || !shape || shape->collisions.empty()) return false;
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    Entity* self = entity;
    CastCallback cast([self, driver](BulletBody* b) {
        if (!b || b == self->body || !b->entity) return false;
        return driver->GetCollisionResponse(self->GetCollisionType(), b->entity->GetCollisionType()) ==
               PhysicsDriver::Collide;
    });
    std::vector<ConvexLeaf> leaves;
    CollectConvexLeaves(shape->collisions[0]->shape, btTransform::getIdentity(), leaves);
    for (const ConvexLeaf& leaf : leaves)
        simulation->dynamicsworld->convexSweepTest(leaf.shape, At(from) * leaf.transform, At(to) * leaf.transform,
                                                   cast);

    bool found = false;
    for (const CastHit& h : cast.hits) {
        if (h.point.y < lowest || !h.body || h.point.y > from.y || h.point.y < to.y || h.normal.y <= 0.0f) continue;
        if (90.0f - Math::ASin(std::min(h.normal.y, 1.0f)) > maxslope) continue;
        if (found && h.point.y <= result.position.y) continue;
        found = true;
        result.entity = h.body->entity;
        result.position = h.point;
        result.normal = -h.normal;
    }
    return found;
}

void BulletCharacterController::ReleaseNeighbours() {
    std::vector<Entity*> gone;
    gone.swap(neighbours);
    for (Entity* e : gone) e->Release();
}

void BulletCharacterController::Move() {
    for (size_t i = 0; i < neighbours.size() && entity; ++i) {
        Entity* other = neighbours[i];
        if (other->physicsmode == Entity::RigidBodyPhysics)
            MoveAgainstBody(other);
        else if (other->physicsmode == Entity::CharacterPhysics)
            MoveAgainstCharacter(other);
        SetPositionOnly(Position() + negativecorrection + positivecorrection);
        negativecorrection = Vec3(0.0f, 0.0f, 0.0f);
        positivecorrection = Vec3(0.0f, 0.0f, 0.0f);
    }
}

void BulletCharacterController::MoveAgainstBody(Entity* other) {
    auto* body = static_cast<BulletBody*>(other->body);
    auto* own = static_cast<BulletShape*>(cylinder ? cylinder : standingshape);
    if (!body || !body->rigidbody || !own || own->collisions.empty()) return;
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    int response = driver->GetCollisionResponse(other->GetCollisionType(), entity->GetCollisionType());
    if (response == PhysicsDriver::None) return;
    float m = entity->GetMass();
    float m2 = other->GetMass();
    Vec3 p = Position();
    Vec3 centre(p.x, p.y + height * 0.5f, p.z);

    btCollisionObject probe;
    probe.setCollisionShape(own->collisions[0]->shape);
    probe.setWorldTransform(At(p));
    if (response == PhysicsDriver::Trigger) {
        TouchTest touch;
        QueryWorld()->contactPairTest(&probe, body->rigidbody, touch);
        if (touch.touched)
            driver->RecordCollision(entity->body, body, Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f), 0.0f, 0);
    }
    ContactCallback contacts(body->rigidbody);
    QueryWorld()->contactPairTest(&probe, body->rigidbody, contacts);
    // Where a static neighbour's steep side stands as high as the step allows, its contacts are
    // the edge of a step. A convex body gives one contact there, about 0.7 of the way up the
    // side; a polygon mesh gives several, up to the side's top: its side is judged by that top,
    // at the height the convex body's contact would have.
    const float stepline = p.y + stepheight + 0.01f;
    bool meshstep = false;
    if (m2 == 0.0f && other->shape && other->shape->kind == Shape::PolyMeshKind) {
        float top = p.y;
        for (const ContactCallback::Contact& contact : contacts.contacts) {
            Vec3 n = contact.normal;
            if ((centre - contact.point).Dot(n.Normalize()) < 0.0f) n = -n;
            if (contact.penetration != 0.0f && 90.0f - Math::ASin(std::clamp(n.y, -1.0f, 1.0f)) > maxslope)
                top = std::max(top, contact.point.y);
        }
        meshstep = p.y + (top - p.y) * SideContactShare <= stepline;
    }
    for (const ContactCallback::Contact& contact : contacts.contacts) {
        float penetration = contact.penetration;
        if (penetration == 0.0f) continue;
        if (maxcorrection > 0.0f) penetration = std::min(penetration, maxcorrection);
        Vec3 point = contact.point;
        Vec3 n = contact.normal;
        if ((centre - point).Dot(n.Normalize()) < 0.0f) n = -n;
        if (response == PhysicsDriver::Collide && m2 > 0.0f)
            other->AddPointForce(-n * penetration * StepsPerSecond * m * 0.5f, point, true);
        float slope = 90.0f - Math::ASin(std::clamp(n.y, -1.0f, 1.0f));
        if (m2 == 0.0f && (point.y <= stepline || meshstep) && slope > maxslope) continue;
        if (n.y < 0.001f) {
            n.y = 0.0f;
        } else if (slope >= maxslope) {
            n.y = 0.0f;
        } else {
            // The feet on its top ride its motion in the step; a body met higher up (a crate slid
            // into the legs) carries them only as far as the entity's own velocity says.
            groundvelocity = point.y <= p.y + 0.02f ? PointVelocity(other, point) : other->GetPointVelocity(point);
            airborne = false;
            n = Vec3(0.0f, 1.0f, 0.0f);
            velocity.y = 0.0f;
        }
        if (n == Vec3(0.0f, 0.0f, 0.0f)) continue;
        Vec3 correction = n * penetration;
        if (response == PhysicsDriver::Collide) {
            Vec3 c = correction * (m2 == 0.0f ? 1.0f : 0.5f);
            for (int axis = 0; axis < 3; ++axis) {
                negativecorrection[axis] = std::min(negativecorrection[axis], c[axis]);
                positivecorrection[axis] = std::max(positivecorrection[axis], c[axis]);
            }
        }
        driver->RecordCollision(entity->body, body, point, correction, penetration, 0);
    }
}

void BulletCharacterController::MoveAgainstCharacter(Entity* other) {
    auto* them = dynamic_cast<BulletCharacterController*>(other->charactercontroller);
    if (!them) return;
    Vec3 p = Position();
    Vec3 q = them->Position();
    if (q.y > p.y + GetHeight() || p.y > q.y + them->GetHeight()) return;
    Vec3 d(p.x - q.x, 0.0f, p.z - q.z);
    float overlap = radius + them->radius - d.Length();
    if (!(overlap > 0.0f)) return;
    them->AddAgent();
    PhysicsDriver* driver = PhysicsDriver::GetCurrent();
    int response = driver->GetCollisionResponse(entity->GetCollisionType(), other->GetCollisionType());
    if (response == PhysicsDriver::None) return;
    // The pair's "Collision" functions (the other's first) are recorded as the bodies' contacts
    // are, and called once the step is done: no script runs inside a character's step, so none
    // frees what the step still uses (a forced clear deletes whatever holds it).
    if (response == PhysicsDriver::Trigger) {
        Vec3 zero(0.0f, 0.0f, 0.0f);
        driver->RecordCollision(other->body, entity->body, zero, zero, 0.0f, 0);
        return;
    }
    if (maxcorrection > 0.0f) overlap = std::min(overlap, maxcorrection);
    d = d.Normalize() * (overlap / 2.0f);
    if (!navigating) {
        negativecorrection.x = std::min(negativecorrection.x, d.x);
        negativecorrection.z = std::min(negativecorrection.z, d.z);
        positivecorrection.x = std::max(positivecorrection.x, d.x);
        positivecorrection.z = std::max(positivecorrection.z, d.z);
    }
    other->AddForce(-d * StepsPerSecond, true);
    Vec3 contact = Translation(entity->mat) + d;
    driver->RecordCollision(other->body, entity->body, contact, d, 0.0f, 0);
}

}  // namespace Corvantis

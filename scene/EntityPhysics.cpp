// Entity physics, character and navigation slots. The entity forwards to its body (made by
// the constructor when a World and a physics driver exist) and converts between its own
// space and world space; without a body every operation is skipped and every getter
// answers false, 0 or a zero vector. In physics mode 2 the character commands, forces and
// velocity go to the character controller; outside it they answer false or do nothing.
#include <cmath>
#include <vector>

#include "core/Debug.h"
#include "core/Math.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "core/Transform.h"
#include "scene/EntityWalk.h"
#include "scene/Body.h"
#include "scene/CharacterController.h"
#include "scene/Entity.h"
#include "scene/Joint.h"
#include "scene/Simulation.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

Entity* const worldspace = nullptr;

Vec3 Translation(const Mat4& m) { return Vec3(m.t.x, m.t.y, m.t.z); }

}  // namespace

// Navigation and collision.

void Entity::SetNavigationMode(bool mode, bool recursive) {
    if (static_cast<unsigned char>(mode) != navigationmode) {
        navigationmode = mode ? 1 : 0;
        QueueUpdate();
    }
    if (recursive)
        ForEachDescendant(this, [&](Entity* child) {
            child->SetNavigationMode(mode, false);
            return true;
        });
}

bool Entity::GetNavigationMode() { return navigationmode != 0; }

void Entity::SetCollisionType(int type) {
    collisiontype = type;
    if (body) body->SetCollisionType(type);
}

int Entity::GetCollisionType() { return collisiontype; }

// Body values.

void Entity::SetMass(float m) {
    mass = m;
    if (body) body->SetMass(m);
}

float Entity::GetMass() { return mass; }

void Entity::SetShape(Shape* s, const Mat4& offset) {
    if (s == shape) return;
    if (s) s->AddRef();
    Shape* old = shape;
    shape = s;
    if (old) old->Release();
    if (body) body->SetShape(s, offset);
}

void Entity::SetShape(Shape* s) { SetShape(s, Mat4()); }

Shape* Entity::GetShape() { return shape; }

void Entity::SetFriction(float staticfriction, float kineticfriction) {
    if (body) body->SetFriction(staticfriction, kineticfriction);
}

void Entity::SetGravityMode(bool mode) {
    if (body) body->SetGravityMode(mode);
}

bool Entity::GetGravityMode() { return body ? body->GetGravityMode() : false; }

void Entity::SetSweptCollisionMode(bool mode) {
    if (body) body->SetSweptCollisionMode(mode);
}

bool Entity::GetSweptCollisionMode() { return body ? body->GetSweptCollisionMode() : false; }

void Entity::BuildShape(bool, bool) {}

// The body's shape box, as a world cube around its centre that contains it however the
// entity turns, joins the global box.
void Entity::MergeShapeAABB() {
    if (!body || !body->shape) return;
    const AABB& local = body->shape->bounds;
    Vec3 c = Transform::PointToWorld(local.center, mat);
    float h = HalfDiagonal(local.size, mat);
    // Merged with the cube of half side h around c, in plain floats.
    aabb.min.x = Math::Min(aabb.min.x, c.x - h), aabb.min.y = Math::Min(aabb.min.y, c.y - h);
    aabb.min.z = Math::Min(aabb.min.z, c.z - h);
    aabb.max.x = Math::Max(aabb.max.x, c.x + h), aabb.max.y = Math::Max(aabb.max.y, c.y + h);
    aabb.max.z = Math::Max(aabb.max.z, c.z + h);
    aabb.Update();
}

// Forces and motion.

void Entity::AddForce(const Vec3& force, bool global) {
    Vec3 f = global ? force : Transform::Vector(force, this, worldspace);
    if (physicsmode != RigidBodyPhysics) {
        if (charactercontroller) charactercontroller->AddForce(f);
        return;
    }
    if (body) body->AddForce(f);
}

void Entity::AddForce(float x, float y, float z, bool global) { AddForce(Vec3(x, y, z), global); }

void Entity::AddTorque(const Vec3& torque, bool global) {
    if (!body) return;
    body->AddTorque(global ? torque : Transform::Vector(torque, this, worldspace));
}

void Entity::AddTorque(float x, float y, float z, bool global) { AddTorque(Vec3(x, y, z), global); }

void Entity::AddPointForce(const Vec3& force, const Vec3& point, bool global) {
    if (!body) return;
    if (!global) {
        AddPointForce(Transform::Vector(force, this, worldspace), Transform::Point(point, this, worldspace), true);
        return;
    }
    Vec3 r = point - Translation(body->mat);
    Vec3 torque = r.Cross(force) * 57.2957795785523f;
    AddForce(force, true);
    AddTorque(torque, true);
}

void Entity::AddPointForce(float fx, float fy, float fz, float px, float py, float pz, bool global) {
    AddPointForce(Vec3(fx, fy, fz), Vec3(px, py, pz), global);
}

Vec3 Entity::GetVelocity(bool global) {
    Vec3 v(0, 0, 0);
    if (physicsmode == RigidBodyPhysics && body) v = body->GetVelocity();
    if (physicsmode == CharacterPhysics && charactercontroller) v = charactercontroller->GetVelocity();
    if (!global) v = Transform::Vector(v, worldspace, this);
    return v;
}

void Entity::SetVelocity(const Vec3& velocity, bool global) {
    if (body) body->SetVelocity(global ? velocity : Transform::Vector(velocity, this, worldspace));
}

void Entity::SetOmega(const Vec3& omega, bool global) {
    if (body) body->SetOmega(global ? omega : Transform::Vector(omega, this, worldspace));
}

Vec3 Entity::GetOmega(bool global) {
    if (!body) return Vec3(0, 0, 0);
    Vec3 w = body->GetOmega();
    return global ? w : Transform::Vector(w, worldspace, this);
}

Vec3 Entity::GetPointVelocity(const Vec3& point) {
    if (!body) return Vec3(0, 0, 0);
    return GetVelocity(true) - (point - Translation(body->mat)).Cross(GetOmega(true));
}

Vec3 Entity::GetPointVelocity(float x, float y, float z) { return GetPointVelocity(Vec3(x, y, z)); }

void Entity::PhysicsSetPosition(float x, float y, float z, float fraction) {
    if (!body) return;
    Vec3 v = (Vec3(x, y, z) - Translation(body->mat)) * 60.0f;
    v = v - GetVelocity(true);
    v = v * (GetMass() * 60.0f * fraction);
    body->force = Vec3(0, 0, 0);
    body->AddForce(v);
}

void Entity::PhysicsSetRotation(float pitch, float yaw, float roll, float fraction) {
    if (!body) return;
    Quat target(Vec3(pitch, yaw, roll));
    Vec3 w = CalcAverageOmega(target, body->rotation, fraction);
    w = w * (GetMass() * 60.0f);
    body->AddTorque(w);
    body->SetOmega(Vec3(0, 0, 0));
}

Vec3 Entity::CalcAverageOmega(Quat q0, Quat q1, double time) {
    if (q0.Dot(q1) < 0) q1 = Quat(-q1.x, -q1.y, -q1.z, -q1.w);
    Quat d = q0.Inverse().Multiply(q1);
    Vec3 a(d.x, d.y, d.z);
    float aa = a.x * a.x + a.y * a.y + a.z * a.z;
    if (aa < 0.00001f * 0.00001f) return Vec3(0, 0, 0);
    float length = std::sqrt(aa);
    float angle = Math::ATan2(length, d.w);
    return a / length * static_cast<float>(2.0 * angle / time);
}

void Entity::InterpolateMatrix(float t) {
    if (physicsmode != RigidBodyPhysics) {
        InterpolateCharacter(t);
        return;
    }
    if (!body) return;
    // Runs for every moving body after every step: plain floats, as the vector forms take them.
    const Vec4& p0 = body->prevmat.t;
    const Vec4& p1 = body->mat.t;
    const float u = 1 - t;
    Quat q = body->prevrotation.Slerp(body->rotation, t);
    // One matrix for every blend, never reached from outside: SetMatrix copies it before
    // anything it calls can come back here. Its position is written after the rotation.
    static Mat4 m;
    static const Vec3 origin(0.0f, 0.0f, 0.0f);
    m.SetTransform(origin, q, scale);
    m.t.x = p0.x * u + p1.x * t, m.t.y = p0.y * u + p1.y * t, m.t.z = p0.z * u + p1.z * t;
    // The entity's rotation and scale are read back from the matrix, as for any matrix set: the
    // blended quaternion and the scale it was built from can differ from them in the last bits.
    // The new matrix must not go back to the body it came from.
    Body* b = body;
    body = nullptr;
    SetMatrix(m, true);
    body = b;
}

// The controller's pose, blended when it stepped in the simulation's latest step, else
// taken as it is (and the controller marked settled until its next step). Neither the
// controller nor its agent follows the matrix set here. A step runs under the number
// BeginStep gives it, and the counter goes up once more when the step ends, so the latest
// step is the counter minus one.
void Entity::InterpolateCharacter(float t) {
    CharacterController* c = charactercontroller;
    if (!c) return;
    Vec3 p;
    Quat q;
    if (world && world->simulation && c->laststep == world->simulation->stepnumber - 1) {
        p = Translation(c->prevpose) * (1 - t) + Translation(c->pose) * t;
        q = Quat(Vec3(c->prevrotation.Slerp(c->rotation, t)));
    } else {
        p = Translation(c->pose);
        q = c->rotation;
        c->settled = true;
    }
    Mat4 m;
    m.SetTransform(p, q, scale);
    Agent* agent = c->DetachAgent();
    charactercontroller = nullptr;
    SetMatrix(m, true);
    if (charactercontrollerangle != 0) Turn(0, charactercontrollerangle, 0, false);
    charactercontroller = c;
    c->RestoreAgent(agent);
}

// Physics mode and character controller.

void Entity::SetPhysicsMode(int mode) {
    if (mode == physicsmode) return;
    physicsmode = mode;
    switch (mode) {
    case 0:
        LeaveCharacterMode();
        break;
    case RigidBodyPhysics:
        if (body) body->SetMass(mass);
        LeaveCharacterMode();
        break;
    case CharacterPhysics: {
        if (body) body->SetMass(0);
        ReleaseController();
        Shape* own = shape;
        if (own) own->AddRef();
        const int owntype = collisiontype;
        charactercontroller = CharacterController::Create(this, 0.4f, 1.8f, 0.5f, 45.0f, 1.2f);
        if (charactercontroller) {
            charactercontroller->entityshape = own;
            charactercontroller->entitycollisiontype = owntype;
        } else if (own) {
            own->Release();
        }
        break;
    }
    default:
        Corvantis::Debug::Error("Invalid physics mode.");
    }
}

int Entity::GetPhysicsMode() { return physicsmode; }

void Entity::SetCharacterControllerAngle(float angle) { charactercontrollerangle = angle; }

float Entity::GetCharacterControllerAngle() { return charactercontrollerangle; }

// The controller of an entity in mode 2, null otherwise.
static CharacterController* ControllerOf(Entity* e) {
    return e->physicsmode == Entity::CharacterPhysics ? e->charactercontroller : nullptr;
}

bool Entity::GetAirborne() {
    CharacterController* c = ControllerOf(this);
    return c && c->GetAirborne();
}

bool Entity::GetCrouched() {
    CharacterController* c = ControllerOf(this);
    return c && c->GetCrouched();
}

bool Entity::GoToPoint(const Vec3& point, float speed, float acceleration) {
    return GoToPoint(point.x, point.y, point.z, speed, acceleration);
}

// A request to the target the controller is already walking to (within 0.1) is not repeated.
bool Entity::GoToPoint(float x, float y, float z, float speed, float acceleration) {
    CharacterController* c = ControllerOf(this);
    if (!c) return false;
    if (c->navigating && c->target.DistanceToPoint(Vec3(x, y, z)) < 0.1f) return true;
    return c->GoToPoint(x, y, z, speed, acceleration);
}

bool Entity::Follow(Entity* target, float speed, float acceleration) {
    CharacterController* c = ControllerOf(this);
    return c && c->Follow(target, speed, acceleration);
}

void Entity::Stop() {
    if (CharacterController* c = ControllerOf(this)) c->Stop();
}

void Entity::SetInput(float angle, float move, float strafe, float jump, bool crouch, float maxacceleration,
                      float maxdeceleration) {
    if (CharacterController* c = ControllerOf(this))
        c->SetInput(angle, move, strafe, jump, crouch, maxacceleration, maxdeceleration);
}

void Entity::ControllerSetPosition(const Vec3& p) {
    if (charactercontroller) charactercontroller->SetPosition(p.x, p.y, p.z);
}

// The controller loses its entity before its last reference goes, so a step that still
// holds it (the simulation's pass) skips it.
void Entity::ReleaseController() {
    CharacterController* c = charactercontroller;
    if (!c) return;
    charactercontroller = nullptr;
    c->Stop();
    c->entity = nullptr;
    c->Release();
}

// Leaving character mode: the controller goes, and the entity takes back the shape and the
// collision type it had before, unless a script changed them while it was a character.
void Entity::LeaveCharacterMode() {
    CharacterController* c = charactercontroller;
    if (!c) return;
    Shape* own = c->entityshape;
    c->entityshape = nullptr;
    const int owntype = c->entitycollisiontype;
    const bool givenshape = c->standingshape && shape == c->standingshape;
    const bool giventype = collisiontype == PhysicsDriver::Character;
    ReleaseController();
    if (givenshape) SetShape(own);
    if (giventype) SetCollisionType(owntype);
    if (own) own->Release();
}

// Every controller following this entity stops (and leaves the list).
void Entity::StopFollowers() {
    while (!followers.empty()) {
        CharacterController* c = followers.front();
        c->Stop();
        if (!followers.empty() && followers.front() == c) followers.pop_front();
    }
}

// Every joint of the entity lets go of it (and drops its constraint) before the body goes.
void Entity::DetachJoints() {
    while (!joints.empty()) joints.front()->Detach(this);
}

}  // namespace Corvantis

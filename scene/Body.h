#pragma once
// The engine side of a rigid body: what an entity forwards its physics settings to. Each
// physics back end derives its own body from it (PhysicsDriver::CreateBody); the entity
// that owns the body keeps it until its destructor calls Release.
#include <list>

#include "core/Mat4.h"
#include "core/Quat.h"
#include "core/Vec2.h"
#include "core/Vec3.h"

namespace Corvantis {

class Entity;
class PhysicsDriver;
class Shape;
class Simulation;
class World;

class Body {
public:
    PhysicsDriver* driver = nullptr;
    World* world = nullptr;
    float mass = 0.0f;
    std::list<Body*>::iterator worldlink;  // place in the World's bodies list
    Vec3 scale{1.0f, 1.0f, 1.0f};
    Mat4 mat;      // current pose
    Mat4 prevmat;  // pose before the last step that moved the body
    Quat prevrotation;
    Quat rotation;
    Simulation* simulation = nullptr;
    Entity* entity = nullptr;       // the owning entity
    Shape* shape = nullptr;         // one reference held, may be null
    Vec3 force{0.0f, 0.0f, 0.0f};   // accumulated since the last step, world space
    Vec3 torque{0.0f, 0.0f, 0.0f};  // accumulated since the last step, degrees
    bool gravitymode = true;
    int collisiontype = 0;
    bool sweptcollisionmode = false;

    virtual ~Body() {}
    virtual void Build() = 0;
    virtual void SetFriction(float staticfriction, float kineticfriction) = 0;
    virtual Vec2 GetFriction() = 0;
    virtual Vec3 GetOmega() = 0;
    virtual void SetGravityMode(bool mode) = 0;
    virtual bool GetGravityMode() { return gravitymode; }
    virtual void SetSweptCollisionMode(bool mode) = 0;
    virtual bool GetSweptCollisionMode() = 0;
    virtual void SetCollisionType(int type) = 0;
    virtual void AddForce(const Vec3& force) = 0;
    virtual void AddTorque(const Vec3& torque) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsMoving() = 0;
    // Leaves the World's lists and deletes the body (a back end may defer the deletion of
    // its library body). The entity and world pointers are cleared first.
    virtual void Release();
    virtual void SetShape(Shape* shape, const Mat4& offset) = 0;
    virtual Vec3 GetVelocity() = 0;
    virtual void SetMass(float mass) = 0;
    virtual void SetScale(const Vec3& scale) = 0;
    virtual void SetMatrix(const Mat4& mat, const Quat& rotation) = 0;
    virtual void SetVelocity(const Vec3& velocity) = 0;
    virtual void SetOmega(const Vec3& omega) = 0;
};

}  // namespace Corvantis

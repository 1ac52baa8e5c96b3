#pragma once
// The engine side of a character controller: the entity in physics mode 2 moves like a
// player (a facing angle, forward and sideways input, jump and crouch) or walks to a point
// or after another entity through a crowd agent of its World's navigation mesh. This base
// holds the state, the input, the navigation hand-off and the two poses the entity blends
// between; the physics back end (PhysicsDriver::CreateCharacterController) adds the
// per-step movement solve.
#include <list>

#include "core/Mat4.h"
#include "core/Object.h"
#include "core/Quat.h"
#include "core/Vec3.h"

namespace Corvantis {

class Agent;
class Entity;
class Shape;
class World;

class CharacterController : public Object {
public:
    Entity* entity = nullptr;  // the controlled entity, no reference
    float angle = 0.0f;        // facing (yaw), degrees
    bool airborne = false;
    bool crouched = false;
    Vec3 input{0.0f, 0.0f, 0.0f};  // x sideways, y pending jump speed, z forward
    float acceleration = 1.0f;
    float height = 0.0f;  // standing height
    Mat4 pose;            // its translation is the position after the last step
    Mat4 prevpose;
    Quat rotation;
    Quat prevrotation;
    Shape* standingshape = nullptr;  // one reference each
    Shape* crouchedshape = nullptr;
    // The one of the two that the last step used (no reference of its own): what the back
    // end's queries cast and what the physics debug view draws.
    Shape* cylinder = nullptr;
    // The entity's own shape (one reference) and collision type from before it became a
    // character, given back when it leaves character mode.
    Shape* entityshape = nullptr;
    int entitycollisiontype = 1;
    float radius = 0.0f;
    float maxslope = 45.1f;
    float crouchheight = 0.0f;
    World* world = nullptr;  // the World whose list holds the controller, null for none
    std::list<CharacterController*>::iterator worldlink;
    float stepheight = 0.5f;
    float groundprobedepth = 0.0f;
    float maxcorrection = 0.05f;
    Agent* agent = nullptr;  // owned
    bool navigating = false;
    Entity* followed = nullptr;
    Vec3 target{0.0f, 0.0f, 0.0f};
    int nextrepathtime = 0;  // ms
    bool idle = false;
    bool settled = false;  // the entity stands on the current pose unblended until the next step
    int laststep = -2;
    float deceleration = 0.5f;

    // Stops, releases its shapes, leaves the World's list and deletes the agent.
    ~CharacterController() override;
    std::string GetClassName() override { return "CharacterController"; }

    // Made through the current physics driver; the maximum slope is not read (45.1 is kept).
    static CharacterController* Create(Entity* entity, float radius, float height, float stepheight, float maxslope,
                                       float crouchheight);

    void SetPosition(float x, float y, float z);

    // Virtual operations, in slot order.
    virtual void RemoveAgent();
    virtual void AddAgent();
    virtual void AddForce(const Vec3& force) = 0;
    virtual Vec3 GetVelocity() = 0;
    virtual void SetRotation(float pitch, float yaw, float roll, bool global);
    virtual void Interpolate(float factor);
    virtual void SetInput(float angle, float move, float strafe, float jump, bool crouch, float acceleration,
                          float deceleration);
    virtual bool GetCrouched() { return crouched; }
    virtual bool GetAirborne() { return airborne; }
    // The base step: keeps the agent with the character and re-paths a follow.
    virtual void Update();
    virtual void SetEntityMatrix(const Mat4& matrix);
    virtual bool GoToPoint(float x, float y, float z, float speed, float acceleration);
    virtual bool Follow(Entity* target, float speed, float acceleration);
    virtual void Stop();
    virtual void SetRadius(float r) { radius = r; }
    virtual float GetRadius() { return radius; }
    virtual void SetHeight(float h) { height = h; }
    virtual float GetHeight() { return crouched ? crouchheight : height; }
    virtual void SetCrouchHeight(float h) { crouchheight = h; }
    virtual float GetCrouchHeight() { return crouchheight; }
    virtual void SetStepHeight(float h) { stepheight = h; }
    virtual float GetStepHeight() { return stepheight; }
    virtual void SetMaxSlope(float s) { maxslope = s; }
    virtual float GetMaxSlope() { return maxslope; }

    // The navigation hand-off: the agent's place, and whether it exists.
    Vec3 AgentPosition() const;
    // True while the crowd moves the agent (it stands by a polygon).
    bool AgentOnMesh() const;
    // Takes the agent out of the controller until RestoreAgent (the entity's interpolation
    // moves the entity without moving the agent).
    Agent* DetachAgent();
    void RestoreAgent(Agent* a) { agent = a; }

protected:
    // Joins the World's list at the front (the back end calls it at creation).
    void LinkToWorld(World* world);
    void AgentGoToPoint(const Vec3& point);
};

}  // namespace Corvantis

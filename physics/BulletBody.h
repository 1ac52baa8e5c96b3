#pragma once
// The Bullet form of an entity's rigid body. Every setter keeps its change as pending state
// and queues the body; before the next step Update brings the Bullet body up to date in
// one pass (creating, rebuilding or destroying it as shape, mass and joints require). After
// the step the simulation copies the Bullet state back.
#include <LinearMath/btTransform.h>

#include <list>

#include "scene/Body.h"

class btRigidBody;
class btCompoundShape;
class btCollisionShape;

namespace Corvantis {

class BulletMotionState;
class BulletSimulation;
struct BulletCollision;

class BulletBody : public Body {
public:
    btRigidBody* rigidbody = nullptr;          // null until built
    BulletCollision* collision = nullptr;      // what the Bullet body collides with, owned
    BulletMotionState* motionstate = nullptr;  // owned with the Bullet body
    btCompoundShape* comwrapper = nullptr;     // shifts the collision by the centre of mass; owned
    Vec3 centerofmass{0.0f, 0.0f, 0.0f};       // in the body's space
    Mat4 offset;                               // the shape's placement on the entity
    std::list<BulletBody*>::iterator updatelink;
    std::list<BulletBody*>::iterator movedlink;
    bool queued = false;
    bool moved = false;  // on moved list 0
    bool rebuild = false;
    bool matrixdirty = false;
    bool scaledirty = false;
    bool massdirty = false;
    bool velocitypending = false;
    int lastprocessedstep = -1;
    // The step whose start found the entity shown and not a character: the near callback's
    // common pair, answered without asking the entity for every pair it is in.
    int shownstep = -1;
    bool sleeping = true;
    bool collisiontypepending = false;
    int pendingcollisiontype = 0;
    bool pendinggravitymode = true;
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    Vec3 omega{0.0f, 0.0f, 0.0f};
    float staticfriction = 0.3f, kineticfriction = 0.3f;
    float elasticity = 0.1f;
    float pendingstaticfriction = 0.3f, pendingkineticfriction = 0.3f;
    float pendingelasticity = 0.1f;
    bool requeue = false;  // set by a trigger overlap during the step
    bool omegapending = false;
    Vec3 pendingvelocity{0.0f, 0.0f, 0.0f};
    Vec3 pendingomega{0.0f, 0.0f, 0.0f};
    bool interpolated = false;
    std::list<BulletBody*>::iterator interpolationlink;
    bool kinematic = false;  // built for a character controller's entity
    // A static body moved by its entity: where it last moved what is near it. Moves too small
    // to disturb anything add up from there, so a lift creeping a few micrometres a frame still
    // carries what rests on it.
    btTransform riderspose;
    bool ridersposeset = false;
    int limitsteps = 0;  // steps left with the stacked sleeping speeds since a joint's limit held it
    // A body whose whole collision is one cylinder or cone rolls on its curved side: the axis (a
    // cone's towards its apex) and a point on it in the Bullet body's space, and the sine of the
    // cone's half angle (0 for a cylinder). See KeepContactsUnderTheAxis.
    bool round = false;
    Vec3 roundcentre{0.0f, 0.0f, 0.0f};
    Vec3 roundaxis{0.0f, 0.0f, 0.0f};
    float roundslope = 0.0f;
    // A body that rolls on a round rim and meets rolling resistance there (ResistRolling): a
    // cylinder, or a hull flat and round as a disc (not `round`: its rim is its faces' edges),
    // whose thin axis is then `roundaxis`.
    bool rims = false;
    // One that has turned on its rim since it last fell asleep: it meets that resistance.
    bool rolled = false;

    // Needs a current World ("No current world." otherwise).
    explicit BulletBody(PhysicsDriver* driver);
    ~BulletBody() override;

    void Build() override;
    void SetFriction(float staticfriction, float kineticfriction) override;
    Vec2 GetFriction() override;
    Vec3 GetOmega() override;
    void SetGravityMode(bool mode) override;
    bool GetGravityMode() override;
    void SetSweptCollisionMode(bool mode) override;
    bool GetSweptCollisionMode() override;
    void SetCollisionType(int type) override;
    void AddForce(const Vec3& force) override;
    void AddTorque(const Vec3& torque) override;
    bool IsActive() override;
    bool IsMoving() override;
    void Release() override;
    void SetShape(Shape* shape, const Mat4& offset) override;
    Vec3 GetVelocity() override;
    void SetMass(float mass) override;
    void SetScale(const Vec3& scale) override;
    void SetMatrix(const Mat4& mat, const Quat& rotation) override;
    void SetVelocity(const Vec3& velocity) override;
    void SetOmega(const Vec3& omega) override;

    virtual bool IsEnabled();
    virtual void QueueUpdate();
    // Called by the simulation before a step.
    virtual void Update();

    // The simulation's force pass: accumulated force, gravity and torque into Bullet.
    void ApplyForceAndTorque();
    // The one pair of conversions between the engine's body matrix (the entity's frame)
    // and Bullet's transform, which places the centre of mass.
    btTransform ToBulletTransform(const Mat4& m) const;
    Mat4 FromBulletTransform(const btTransform& t) const;
    // After a step that moved the body: velocity, omega and sleep from Bullet; then the pose
    // (the last one kept as the previous), in plain floats as they run for every moved body.
    void TakeStepMotion();
    void TakeStepPose();
    BulletSimulation* GetSimulation() const;

private:
    class OutOfWorld;
    void DestroyRigidBody();
    void BuildRigidBody();
    // The phases of Update, in order.
    void TakePendingSettings();
    void RebuildCollision(OutOfWorld& outside);
    void ApplyMass(OutOfWorld& outside);
    void FindRoundSide(const btCollisionShape* bodyshape);
    void ApplyMatrix();
    void ApplyMotion();
};

}  // namespace Corvantis

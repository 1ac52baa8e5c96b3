#pragma once
// The Bullet form of a joint: one constraint, made at the joint's first build (before the
// step after its creation) and given new limits whenever they change.
#include <list>

#include "scene/Joint.h"

class btRigidBody;
class btTypedConstraint;

namespace Corvantis {

class BulletSimulation;

class BulletJoint : public Joint {
public:
    btTypedConstraint* constraint = nullptr;  // owned
    std::list<BulletJoint*>::iterator buildlink;
    bool queued = false;
    BulletSimulation* simulation = nullptr;  // of the World the joint was made in

    BulletJoint();
    ~BulletJoint() override;

    void SetLimits(float limit1, float limit2) override;
    void Detach(Entity* entity) override;
    // Puts the joint on the simulation's build list (once).
    virtual void QueueBuild();
    // Makes the constraint if needed and applies the limits; run by the simulation.
    virtual void Build();
    // Takes the constraint out of the Bullet world and deletes it.
    void DropConstraint();
    // Drops the constraints of every joint that holds the Bullet body.
    static void DropConstraintsOf(btRigidBody* body);
};

}  // namespace Corvantis

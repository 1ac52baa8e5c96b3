#pragma once
// The physics world of one World on Bullet: one dynamics world stepped in fixed steps of
// 1/60 s, the per-step script functions and hooks, the pair rules (a near callback of our
// own), contact records turned into "Collision" calls after the step, and the blending of
// entity matrices between steps.
#include <list>

#include "scene/Simulation.h"

class btBroadphasePair;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDbvtBroadphase;
class btDiscreteDynamicsWorld;
class btSequentialImpulseConstraintSolver;
struct btDispatcherInfo;

namespace Corvantis {

class Body;
class BulletBody;
class BulletJoint;

class BulletSimulation : public Simulation {
public:
    static constexpr int MovedLists = 8;

    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* dynamicsworld = nullptr;

    std::list<BulletBody*> updatelist;
    std::list<BulletBody*> movedlists[MovedLists];  // Bullet runs on one thread: only 0 fills
    std::list<BulletBody*> interpolationlist;
    std::list<Body*> deferreddeletes;
    std::list<BulletJoint*> jointbuildlist;
    // Nodes of the moved and interpolation lists kept for reuse: a thousand moving bodies
    // would otherwise allocate and free two nodes each in every step.
    std::list<BulletBody*> sparenodes;
    int dispatchedthreadcount = 4;
    // Set while the step's "Collision" calls run: a body released meanwhile waits in
    // deferreddeletes, since the records being dispatched may name it.
    int dispatching = 0;
    int laststeptime = 0;  // clock of the last batch of steps; 0 = never
    int frametime = 0;     // clock read by the frame's DueSteps

    explicit BulletSimulation(PhysicsDriver* driver);
    // Deletes the deferred bodies and drops the update and joint lists before the Bullet
    // world goes.
    ~BulletSimulation() override;

    int DueSteps() override;
    void Step() override;
    // Puts a body at the front of a moved or interpolation list, on a spare node if one is kept.
    void PushFront(std::list<BulletBody*>& list, BulletBody* body);
    virtual void BeginStep();
    virtual void EndStep();
    void Interpolate(bool stepped) override;
    virtual void ClearCollisions();
    virtual void DispatchCollisions();

    // The pair rules (hidden entities, responses, character bodies): true when the pair
    // may touch. No side effects.
    bool PairAllowed(BulletBody* a, BulletBody* b) const;
    // The near callback of every broadphase pair, once per step.
    void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);
    // Contacts of the step into the driver's records, materials into the contact points;
    // called after the narrowphase, before the solver.
    void RecordContacts();

private:
    void StepLibrary();
    void SleepPass();
    void ApplyForces();
    void DeleteDeferred();
    void NearCallbackOtherPair(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, BulletBody* a, BulletBody* b);
    bool CollisionsObserved() const;
    static void RequeueAfterCollision(Body* body);
    // The phases of DispatchCollisions: the "Collision" calls and hooks, then the moved
    // bodies' new poses and motion.
    void DispatchObservedCollisions();
    void DispatchMovedBodies();
};

}  // namespace Corvantis

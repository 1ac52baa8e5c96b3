#pragma once
// The physics world of one World: made by PhysicsDriver::CreateSimulation, owned and
// deleted by the World. World::Update drives it: the fixed steps that are due, one at a
// time, then the blend of entity matrices between the last two steps.
#include "core/Object.h"

namespace Corvantis {

class PhysicsDriver;
class World;

class Simulation : public Object {
public:
    // The length of one fixed step, seconds: the float nearest 1/60.
    static constexpr float StepTime = 0.016666668f;

    PhysicsDriver* driver = nullptr;  // the driver that made it, not owned
    World* world = nullptr;           // the World that owns it
    int stepnumber = -1;

    // Reads the clock once: the number of fixed steps due now (0 between two steps).
    virtual int DueSteps() = 0;
    // One fixed step: the per-step script calls, the solve and the collision dispatch.
    virtual void Step() = 0;
    // After the frame's steps: blends the moved entities between their last two poses
    // (stepped tells whether any step ran this frame).
    virtual void Interpolate(bool stepped) = 0;
};

}  // namespace Corvantis

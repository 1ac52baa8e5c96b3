#pragma once
// The physics world of one World: made by PhysicsDriver::CreateSimulation, owned and
// deleted by the World, stepped once per World::Update.
#include "core/Object.h"

namespace Corvantis {

class PhysicsDriver;
class World;

class Simulation : public Object {
public:
    PhysicsDriver* driver = nullptr;  // the driver that made it, not owned
    World* world = nullptr;           // the World that owns it
    int stepnumber = -1;

    // Runs the fixed steps that are due.
    virtual void Update() = 0;
};

}  // namespace Corvantis

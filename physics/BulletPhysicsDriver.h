#pragma once
// The physics back end on Bullet: every factory of the physics driver kind. Register makes
// it the default physics driver; RegisterDefaultBackends (app/) calls it.
#include "core/PhysicsDriver.h"

namespace Corvantis {

class BulletPhysicsDriver : public PhysicsDriver {
public:
    BulletPhysicsDriver();
    ~BulletPhysicsDriver() override;

    std::string GetName() override;       // "Bullet"
    std::string GetClassName() override;  // the script class name of the physics driver

    Simulation* CreateSimulation() override;
    Shape* CreateShape() override;
    Body* CreateBody() override;
    Joint* CreateJoint() override;
    Shape* CreateBoxShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                          float sz) override;
    Shape* CreateCylinderShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                               float sz) override;
    Shape* CreateConeShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                           float sz) override;
    Shape* CreateSphereShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                             float sz) override;
    Shape* CreateConvexHullShape(Surface* surface, Shape* shape = nullptr) override;
    Shape* CreatePolyMeshShape(Surface* surface, Shape* shape = nullptr) override;
    Shape* CreateConvexDecompositionShape(Surface* surface) override;
    CharacterController* CreateCharacterController(Entity* entity, float radius, float height, float stepheight,
                                                   float maxslope, float crouchheight) override;

    // Makes this back end the one PhysicsDriver::GetCurrent creates.
    static void Register();
};

}  // namespace Corvantis

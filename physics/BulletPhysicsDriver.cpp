/*
 * Creates the Bullet objects behind the physics driver's factories and sets Bullet's process-wide
 * settings. Register installs the function that makes the driver and the one that finds a body's
 * entity. The constructor sets the globals, then builds the default shape by the same path as the
 * other primitives. The factories that take a surface read its geometry into local arrays, hand
 * them to a new or given shape, and have that shape rebuild its surfaces and bounds last.
 */
#include "physics/BulletPhysicsDriver.h"

#include "physics/BulletCharacterController.h"

#include <vector>

#include "physics/BulletBody.h"
#include "physics/BulletInternal.h"
#include "physics/BulletJoint.h"
#include "physics/BulletSimulation.h"
#include "physics/BulletShape.h"
#include "physics/ShapeSurfaces.h"

namespace Corvantis {

namespace {

PhysicsDriver* MakeBullet() { return new BulletPhysicsDriver; }

BulletShape* PrimitiveShape(PhysicsDriver* driver, int kind, float px, float py, float pz, float rx, float ry, float rz,
                            float sx, float sy, float sz) {
    auto* shape = new BulletShape(driver);
    // MakePrimitive also builds the surfaces and bounds, so the shape is complete when returned.
    shape->MakePrimitive(kind, Vec3(px, py, pz), Vec3(rx, ry, rz), Vec3(sx, sy, sz));
    return shape;
}

}  // namespace

void BulletPhysicsDriver::Register() {
    DriverFactory<PhysicsDriver>::Set(MakeBullet);
    BodyEntity = [](Body* body) { return body->entity; };
}

BulletPhysicsDriver::BulletPhysicsDriver() {
    // Bodies at rest fall asleep after a second below the sleeping speeds (BulletInternal.h).
    gDeactivationTime = 1.0f;
    // This hook and the time above are Bullet globals, so they hold for every Bullet world in the
    // process, not for one driver object.
    gContactAddedCallback = SmoothMeshEdgeContact;  // for bodies on a polygon mesh (ApplyMass)
    // A virtual call in a constructor reaches this class's own override. The result is a sphere of
    // diameter 1 at the origin.
    defaultshape = CreateSphereShape(0, 0, 0, 0, 0, 0, 1, 1, 1);
}

BulletPhysicsDriver::~BulletPhysicsDriver() {}

std::string BulletPhysicsDriver::GetName() { return "Bullet"; }

std::string BulletPhysicsDriver::GetClassName() { return "NewtonDynamicsPhysicsDriver"; }

Shape* BulletPhysicsDriver::CreateShape() { return new BulletShape(this); }

Shape* BulletPhysicsDriver::CreateBoxShape(float px, float py, float pz, float rx, float ry, float rz, float sx,
                                           float sy, float sz) {
    return PrimitiveShape(this, Shape::BoxKind, px, py, pz, rx, ry, rz, sx, sy, sz);
}

Shape* BulletPhysicsDriver::CreateCylinderShape(float px, float py, float pz, float rx, float ry, float rz, float sx,
                                                float sy, float sz) {
    return PrimitiveShape(this, Shape::CylinderKind, px, py, pz, rx, ry, rz, sx, sy, sz);
}

Shape* BulletPhysicsDriver::CreateConeShape(float px, float py, float pz, float rx, float ry, float rz, float sx,
                                            float sy, float sz) {
    return PrimitiveShape(this, Shape::ConeKind, px, py, pz, rx, ry, rz, sx, sy, sz);
}

Shape* BulletPhysicsDriver::CreateSphereShape(float px, float py, float pz, float rx, float ry, float rz, float sx,
                                              float sy, float sz) {
    return PrimitiveShape(this, Shape::SphereKind, px, py, pz, rx, ry, rz, sx, sy, sz);
}

Shape* BulletPhysicsDriver::CreateConvexHullShape(Surface* surface, Shape* shape) {
    std::vector<float> points;
    std::vector<int> indices;
    // Reading comes first, so a surface that cannot be read returns null with nothing allocated
    // and a given shape untouched.
    if (!ReadSurfaceMesh(surface, points, indices)) return nullptr;
    // A given shape gains the hull beside the collisions it already holds. One from another back
    // end fails the cast, and the result is null.
    auto* s = shape ? dynamic_cast<BulletShape*>(shape) : new BulletShape(this);
    if (!s) return nullptr;
    // points holds x, y and z in turn, so 24 floats make 8 points. The hull follows from the
    // points alone, so the indices go unused.
    s->AddConvexHull(points.data(), static_cast<int>(points.size() / 3));
    s->BuildSurfaces();
    return s;
}

Shape* BulletPhysicsDriver::CreatePolyMeshShape(Surface* surface, Shape* shape) {
    std::vector<float> points;
    std::vector<int> indices;
    if (!ReadSurfaceMesh(surface, points, indices)) return nullptr;
    auto* s = shape ? dynamic_cast<BulletShape*>(shape) : new BulletShape(this);
    if (!s) return nullptr;
    // The shape copies both arrays, so the local vectors may go when this returns.
    s->AddPolyMesh(points.data(), static_cast<int>(points.size() / 3), indices.data(),
                   static_cast<int>(indices.size() / 3));
    // Surfaces and bounds come from the collisions, so they are rebuilt once the mesh is in.
    s->BuildSurfaces();
    return s;
}

Shape* BulletPhysicsDriver::CreateConvexDecompositionShape(Surface* surface) {
    std::vector<float> points;
    std::vector<int> indices;
    if (!ReadSurfaceMesh(surface, points, indices)) return nullptr;
    // The shape is always a new one here, since a decomposition replaces a shape's collisions
    // instead of adding to them.
    auto* s = new BulletShape(this);
    s->MakeConvexDecomposition(points.data(), static_cast<int>(points.size() / 3), indices.data(),
                               static_cast<int>(indices.size() / 3));
    s->BuildSurfaces();
    return s;
}

Simulation* BulletPhysicsDriver::CreateSimulation() { return new BulletSimulation(this); }
Body* BulletPhysicsDriver::CreateBody() { return new BulletBody(this); }
Joint* BulletPhysicsDriver::CreateJoint() { return new BulletJoint; }

// The character controller is built on its own.
// The maximum slope is not read: the controller keeps 45.1 until SetMaxSlope.
CharacterController* BulletPhysicsDriver::CreateCharacterController(Entity* entity, float radius, float height,
                                                                    float stepheight, float, float crouchheight) {
    return BulletCharacterController::Make(entity, radius, height, stepheight, crouchheight);
}

}  // namespace Corvantis

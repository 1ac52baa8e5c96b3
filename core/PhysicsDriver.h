#pragma once
// The physics driver kind: the factories of the physics back end, the per-thread
// collision buffers filled during a simulation step, and the collision-response table.
// The back end (physics/) registers its factory with DriverFactory<PhysicsDriver>.
#include <vector>

#include "core/Driver.h"
#include "core/Vec3.h"

namespace Corvantis {

class Body;
class CharacterController;
class Entity;
class Joint;
class Shape;
class Simulation;
class Surface;

// One recorded collision.
struct CollisionRecord {
    Body* a = nullptr;
    Body* b = nullptr;
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 normal{0.0f, 0.0f, 0.0f};
    float speed = 0.0f;
};

class PhysicsDriver : public Driver {
public:
    static constexpr int MaxThreads = 32;          // worker-thread indices 0..31
    static constexpr int MaxCollisionTypes = 100;  // collision types 0..99

    // Collision responses and types.
    static constexpr int None = 0;
    static constexpr int Collide = 1;
    static constexpr int Prop = 1;
    static constexpr int Scene = 2;
    static constexpr int Character = 3;
    static constexpr int Trigger = 4;
    static constexpr int Debris = 5;

    // One buffer per worker-thread index; records past the count are stale.
    std::vector<CollisionRecord> collisions[MaxThreads];
    int collisioncount[MaxThreads];
    // Response of each pair of types, stored at [smaller type][larger type].
    int collisionresponse[MaxCollisionTypes][MaxCollisionTypes];
    // The driver's default shape (a sphere of radius 0.5 at the origin), made by the back
    // end when it is constructed and used by entity picking; released with the driver.
    Shape* defaultshape = nullptr;

    // Clears the table and sets the default responses. Does not make the driver current.
    PhysicsDriver();
    virtual ~PhysicsDriver();

    // Appends a record to the buffer of the thread index; nothing when either body has no
    // entity, or when the index lies outside 0..31.
    virtual void RecordCollision(Body* a, Body* b, const Vec3& position, const Vec3& normal, float speed, int thread);
    // The next record of a thread's buffer (0..31, not checked), counted; the caller fills it.
    CollisionRecord& NewRecord(int thread);
    virtual void ClearCollisionResponses();
    // Types outside 0..99: Set does nothing, Get answers 0.
    virtual void SetCollisionResponse(int type1, int type2, int response);
    virtual int GetCollisionResponse(int type1, int type2);

    virtual Simulation* CreateSimulation() = 0;
    virtual Shape* CreateShape() = 0;
    virtual Body* CreateBody() = 0;
    virtual Joint* CreateJoint() = 0;
    virtual Shape* CreateBoxShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                                  float sz) = 0;
    virtual Shape* CreateCylinderShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                                       float sz) = 0;
    virtual Shape* CreateConeShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                                   float sz) = 0;
    virtual Shape* CreateSphereShape(float px, float py, float pz, float rx, float ry, float rz, float sx, float sy,
                                     float sz) = 0;
    // With a null shape a new one is made; otherwise the collision is added to the shape given.
    virtual Shape* CreateConvexHullShape(Surface* surface, Shape* shape = nullptr) = 0;
    virtual Shape* CreatePolyMeshShape(Surface* surface, Shape* shape = nullptr) = 0;
    virtual Shape* CreateConvexDecompositionShape(Surface* surface) = 0;
    virtual CharacterController* CreateCharacterController(Entity* entity, float radius, float height, float stepheight,
                                                           float maxslope, float crouchheight) = 0;

    // The current physics driver; when there is none, a new default back end becomes
    // current. Null only when no back end is registered.
    static PhysicsDriver* GetCurrent();
    // Stores the pointer, nothing else.
    static void SetCurrent(PhysicsDriver* driver);

    // How RecordCollision learns the entity of a body: the physics module sets this to a
    // function answering the body's entity back-pointer. Unset, every body counts as
    // having an entity.
    static Entity* (*BodyEntity)(Body* body);
};

}  // namespace Corvantis

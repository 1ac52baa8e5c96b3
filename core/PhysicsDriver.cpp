/*
 * Collects the collisions of a simulation step in one buffer per thread index and keeps the
 * response for each pair of collision types. No lock is taken, so two threads must not record
 * under the same index at once. The current driver is one plain pointer, filled on the first
 * request when none is set and cleared when that driver is destroyed.
 */
#include "core/PhysicsDriver.h"

#include <utility>

#include "core/Object.h"
#include "core/Shape.h"

namespace Corvantis {

namespace {
PhysicsDriver* currentphysicsdriver = nullptr;

bool ValidType(int type) { return type >= 0 && type < PhysicsDriver::MaxCollisionTypes; }
}  // namespace

Entity* (*PhysicsDriver::BodyEntity)(Body* body) = nullptr;

PhysicsDriver::PhysicsDriver() {
    for (int i = 0; i < MaxThreads; ++i) collisioncount[i] = 0;
    ClearCollisionResponses();
    SetCollisionResponse(Prop, Prop, Collide);
    SetCollisionResponse(Prop, Scene, Collide);
    SetCollisionResponse(Prop, Character, Collide);
    SetCollisionResponse(Scene, Character, Collide);
    SetCollisionResponse(Character, Character, Collide);
    SetCollisionResponse(Debris, Scene, Collide);
    SetCollisionResponse(Debris, Prop, Collide);
    SetCollisionResponse(Character, Trigger, Trigger);
}

PhysicsDriver::~PhysicsDriver() {
    if (currentphysicsdriver == this) currentphysicsdriver = nullptr;
    if (defaultshape) {
        Shape* shape = defaultshape;
        // The member is cleared before the release, so nothing that runs during it can reach the
        // shape through this driver.
        defaultshape = nullptr;
        shape->Release();
    }
    // Swapping with an empty vector gives the memory back at once; clear would keep the capacity.
    for (auto& buffer : collisions) std::vector<CollisionRecord>().swap(buffer);
    DeleteCachedAssets();
}

void PhysicsDriver::RecordCollision(Body* a, Body* b, const Vec3& position, const Vec3& normal, float speed,
                                    int thread) {
    if (BodyEntity && (!a || !b || !BodyEntity(a) || !BodyEntity(b))) return;
    if (thread < 0 || thread >= MaxThreads) return;
    CollisionRecord& record = NewRecord(thread);
    record.a = a;
    record.b = b;
    record.position = position;
    record.normal = normal;
    record.speed = speed;
}

// With a count and a size of 2, the count becomes 3, the buffer grows to 3 and slot 2 is returned.
// Growing can move the records, so a reference from an earlier call with the same index may no
// longer be valid. A reused slot still holds its old values, so the caller must write every field.
CollisionRecord& PhysicsDriver::NewRecord(int thread) {
    int n = collisioncount[thread] + 1;
    collisioncount[thread] = n;
    std::vector<CollisionRecord>& buffer = collisions[thread];
    if (static_cast<int>(buffer.size()) < n) buffer.resize(n);
    return buffer[n - 1];
}

void PhysicsDriver::ClearCollisionResponses() {
    for (auto& row : collisionresponse)
        for (int& entry : row) entry = 0;
}

void PhysicsDriver::SetCollisionResponse(int type1, int type2, int response) {
    if (!ValidType(type1) || !ValidType(type2)) return;
    // Debris (5) with Scene (2) is stored at [2][5], the slot GetCollisionResponse reads for
    // either order.
    if (type1 > type2) std::swap(type1, type2);
    collisionresponse[type1][type2] = response;
}

int PhysicsDriver::GetCollisionResponse(int type1, int type2) {
    if (!ValidType(type1) || !ValidType(type2)) return 0;
    if (type1 > type2) std::swap(type1, type2);
    return collisionresponse[type1][type2];
}

PhysicsDriver* PhysicsDriver::GetCurrent() {
    if (!currentphysicsdriver) currentphysicsdriver = DriverFactory<PhysicsDriver>::Create();
    return currentphysicsdriver;
}

void PhysicsDriver::SetCurrent(PhysicsDriver* driver) { currentphysicsdriver = driver; }

}  // namespace Corvantis

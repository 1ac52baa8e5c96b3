#pragma once

#include "core/AABB.h"
#include "core/Object.h"
#include "core/Plane.h"
#include "core/Vec3.h"

namespace Corvantis {

// One triangle with its plane and box. The plane and the box are caches that Update
// refreshes; changing a vertex, Flip and Slice leave them as they are. The normal is
// normalize((V1 - V0) x (V2 - V0)).
class Triangle : public Object {
public:
    Vec3 vertices[3];
    Corvantis::Plane plane;
    AABB aabb;
    int tag;

    Triangle();
    Triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2);
    Triangle(const Triangle& other);
    Triangle& operator=(const Triangle& other);
    ~Triangle() override;

    virtual void Update();
    // Cuts the triangle by plane. 2: wholly in front (or on it); -2: wholly behind;
    // otherwise the pieces go to a, b and c: -1 (a and b behind, c in front), 1 (a
    // behind, b and c in front) or 0 (cut through a vertex: a and b only).
    virtual int Slice(const Corvantis::Plane& plane, Triangle* a, Triangle* b, Triangle* c, float tolerance);
    // With radius 0, the segment start-end against the triangle; otherwise a sphere of
    // that radius whose centre moves from start to end. Only the front face is hit.
    // Uses the stored plane.
    virtual bool IntersectsLine(const Vec3& start, const Vec3& end, Vec3* contact, float radius);
    // 1 selects V1, 2 selects V2, any other index V0.
    virtual Vec3& GetVertex(int index);
    // Computed from the current vertices, not from the stored plane.
    virtual Vec3 GetNormal() const;
    // Swaps V0 and V1.
    virtual void Flip();
};

}  // namespace Corvantis

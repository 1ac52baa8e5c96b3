#pragma once

#include <string>

#include "core/Object.h"
#include "core/Plane.h"
#include "core/Vec3.h"

namespace Corvantis {

class Stream;

// Axis-aligned box. center, size and radius are derived from min and max by Update;
// code that writes min or max directly calls Update afterwards. min is not forced
// below max. Every test is inclusive: touching counts.
class AABB : public Object {
public:
    Vec3 min, max, center, size;
    float radius;

    AABB();
    // Keeps the corners as given (unsorted), then Update.
    AABB(const Vec3& min, const Vec3& max);
    // Orders each axis so that min holds the smaller value, then Update.
    AABB(float x0, float y0, float z0, float x1, float y1, float z1);
    AABB(const AABB& b);
    AABB& operator=(const AABB& b);
    ~AABB() override;

    std::string GetClassName() override;
    std::string Debug() override;
    std::string ToString() override;
    // min then max: 24 bytes. Reading calls Update.
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual void Update();
    virtual bool IntersectsPoint(const Vec3& point, float radius = 0) const;
    virtual bool IntersectsAABB(const AABB& other, float margin = 0) const;
    virtual void Merge(const AABB& other);
    // Same corners.
    virtual bool operator==(const AABB& other) const;
    virtual bool ContainsAABB(const AABB& other) const;
    // 1: in front of the plane (corners on it allowed); -1: behind; 0: cut by the
    // plane, or every corner on it.
    virtual int IntersectsPlane(Plane plane) const;
    // The segment p0-p1 against the box grown by radius on every side.
    virtual bool IntersectsLine(const Vec3& p0, const Vec3& p1, float radius = 0) const;
    // Distance from the point to the box, less radius, never below 0.
    virtual float DistanceToPoint(const Vec3& point, float radius = 0) const;
};

}  // namespace Corvantis

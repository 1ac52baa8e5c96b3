#pragma once

#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Triangle;

// The infinite plane of the points p with x*p.x + y*p.y + z*p.z + d = 0. The normal
// (x, y, z) points to the front side and is not kept at unit length.
class Plane : public Object {
public:
    float x, y, z, d;

    Plane();
    Plane(float x, float y, float z, float d);
    Plane(const Vec3& point, const Vec3& normal);
    // The plane through the triangle's vertices, with a unit normal.
    explicit Plane(const Triangle& triangle);
    Plane(const Plane& p);
    Plane& operator=(const Plane& p);

    std::string GetClassName() override;

    Vec3 GetNormal() const;
    // Inline: the culling walk asks it several times for every entity.
    float DistanceToPoint(const Vec3& p) const { return DistanceToPoint(p.x, p.y, p.z); }
    float DistanceToPoint(float px, float py, float pz) const {
        return (float)((double)x * px + (double)y * py + (double)z * pz + d);
    }
    void Invert();
    Plane Inverse() const;
    // Makes the normal unit length; d keeps its value.
    void Normalize();
    // True when the segment p0-p1 crosses the plane (one-sided: from the front to the
    // back, unless twosided); the crossing is written to out only then.
    bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3* out, bool twosided = false) const;
    bool IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3& out, bool twosided = false) const {
        return IntersectsLine(p0, p1, &out, twosided);
    }
    // The point common to this plane, b and c.
    Vec3 IntersectsPlanes(const Plane& b, const Plane& c) const;
};

}  // namespace Corvantis

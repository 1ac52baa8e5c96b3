/*
 * Builds planes and finds where a segment or two other planes meet them. The sign of the distance
 * tells the side of a point, but its size is a true length only when the normal has unit length.
 */
#include "core/Plane.h"

#include <cmath>

#include "core/Triangle.h"

namespace Corvantis {

Plane::Plane() : x(0), y(0), z(0), d(0) {}
Plane::Plane(float x, float y, float z, float d) : x(x), y(y), z(z), d(d) {}
Plane::Plane(const Vec3& point, const Vec3& normal) : x(normal.x), y(normal.y), z(normal.z), d(-point.Dot(normal)) {}

Plane::Plane(const Triangle& triangle) {
    const Vec3& v0 = triangle.vertices[0];
    const Vec3& v1 = triangle.vertices[1];
    const Vec3& v2 = triangle.vertices[2];
    // Both edges start at v1. Vertices (1,0,0), (0,0,0), (0,1,0) give the normal (0,0,-1), so
    // reversing the vertex order turns the front side round.
    Vec3 n = (v2 - v1).Cross(v0 - v1).Normalize();
    x = n.x;
    y = n.y;
    z = n.z;
    d = -v1.Dot(n);
}

Plane::Plane(const Plane& p) : Object(p), x(p.x), y(p.y), z(p.z), d(p.d) {}

Plane& Plane::operator=(const Plane& p) {
    Object::operator=(p);
    x = p.x;
    y = p.y;
    z = p.z;
    d = p.d;
    return *this;
}

std::string Plane::GetClassName() { return "Plane"; }

Vec3 Plane::GetNormal() const { return Vec3(x, y, z); }

void Plane::Invert() {
    x = -x;
    y = -y;
    z = -z;
    d = -d;
}

Plane Plane::Inverse() const { return Plane(-x, -y, -z, -d); }

void Plane::Normalize() {
    float length = GetNormal().Length();
    x /= length;
    y /= length;
    z /= length;
}

bool Plane::IntersectsLine(const Vec3& p0, const Vec3& p1, Vec3* out, bool twosided) const {
    if (!twosided && (DistanceToPoint(p0) < 0 || DistanceToPoint(p1) > 0)) return false;
    Vec3 dir = p1 - p0;
    Vec3 n = GetNormal();
    float den = n.Dot(dir);
    if (std::fabs(den) < 0.0001f) return false;
    // s is the fraction of the way from p0 to p1. For the plane y = 0, p0 at height 3 and p1 at
    // -1, den is -4 and s is 0.75.
    float s = -(n.Dot(p0) + d) / den;
    if (s < 0 || s > 1) return false;
    if (out) {
        Vec3 point = p0 + dir * s;
        out->x = point.x;
        out->y = point.y;
        out->z = point.z;
    }
    return true;
}

// The three normals must be independent, or the divisor is zero. Planes x = 1, y = 2, z = 3 have d
// of -1, -2, -3; the sum is (-1,-2,-3), the divisor 1, and the negation gives (1,2,3).
Vec3 Plane::IntersectsPlanes(const Plane& b, const Plane& c) const {
    Vec3 n1 = GetNormal(), n2 = b.GetNormal(), n3 = c.GetNormal();
    Vec3 n23 = n2.Cross(n3), n31 = n3.Cross(n1), n12 = n1.Cross(n2);
    Vec3 sum = n23 * d + n31 * b.d + n12 * c.d;
    return -(sum / n1.Dot(n23));
}

}  // namespace Corvantis

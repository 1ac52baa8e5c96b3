/*
 * Cuts a triangle by a plane and tests a moving point or sphere against it. The corners are the
 * source data: Update derives the box and plane from them, and IntersectsLine relies on that
 * stored plane, so Update must follow a change of corners before a line test. Slice and GetNormal
 * read the corners directly. The sphere test finds where the centre meets the plane raised by the
 * radius, then works in a space aligned with the path to decide whether face, edge or corner is
 * met.
 */
#include "core/Triangle.h"

#include <cmath>

#include "core/Mat4.h"
#include "core/Transform.h"

namespace Corvantis {

Triangle::Triangle() : tag(0) {}

// Sets the corners alone; plane and aabb keep their default values until Update.
Triangle::Triangle(const Vec3& v0, const Vec3& v1, const Vec3& v2) : vertices{v0, v1, v2}, tag(0) {}

Triangle::Triangle(const Triangle& other)
    : Object(other),
      vertices{other.vertices[0], other.vertices[1], other.vertices[2]},
      plane(other.plane),
      aabb(other.aabb),
      tag(other.tag) {}

Triangle::~Triangle() {}

Triangle& Triangle::operator=(const Triangle& other) {
    Object::operator=(other);
    for (int n = 0; n < 3; ++n) vertices[n] = other.vertices[n];
    plane = other.plane;
    aabb = other.aabb;
    tag = other.tag;
    return *this;
}

void Triangle::Update() {
    Vec3 low = Min(Min(vertices[0], vertices[1]), vertices[2]);
    Vec3 high = Max(Max(vertices[0], vertices[1]), vertices[2]);
    aabb.min = low;
    aabb.max = high;
    aabb.Update();
    plane = Corvantis::Plane(*this);
}

Vec3& Triangle::GetVertex(int index) {
    if (index == 1) return vertices[1];
    if (index == 2) return vertices[2];
    return vertices[0];
}

// A zero cross product, as from coinciding corners, comes back from Normalize as (0, 0, 0).
Vec3 Triangle::GetNormal() const { return (vertices[1] - vertices[0]).Cross(vertices[2] - vertices[0]).Normalize(); }

void Triangle::Flip() {
    Vec3 v = vertices[0];
    vertices[0] = vertices[1];
    vertices[1] = v;
}

static void SetCorners(Triangle* t, const Vec3& a, const Vec3& b, const Vec3& c) {
    t->vertices[0] = a;
    t->vertices[1] = b;
    t->vertices[2] = c;
}

// The pieces are written while v0, v1 and v2 still refer to this triangle's corners, so a, b and c
// must be other triangles. Results 2 and -2 leave them untouched.
int Triangle::Slice(const Corvantis::Plane& cut, Triangle* a, Triangle* b, Triangle* c, float tolerance) {
    int side[3];
    bool front = false, back = false;
    for (int n = 0; n < 3; ++n) {
        float distance = cut.DistanceToPoint(vertices[n]);
        // The comparison is strict: with tolerance 0, a corner exactly on the plane counts as in
        // front.
        if (std::fabs(distance) < tolerance)
            side[n] = 0;
        else if (distance < 0)
            side[n] = -1;
        else
            side[n] = 1;
        if (side[n] > 0) front = true;
        if (side[n] < 0) back = true;
    }
    // Past this line at least one corner is in front and one behind, so at most one lies on the
    // plane.
    if (!(front && back)) return back ? -2 : 2;

    const Vec3& v0 = vertices[0];
    const Vec3& v1 = vertices[1];
    const Vec3& v2 = vertices[2];
    auto crossing = [&](const Vec3& from, const Vec3& to) {
        Vec3 point;
        cut.IntersectsLine(from, to, &point, true);
        return point;
    };
    int result;
    // With no corner on the plane, one corner is cut off as a tip and the four-sided rest becomes
    // two pieces. Corners (0,0,0), (1,0,0), (0,1,0) cut at y = 0.5, front upwards, give p =
    // (0,0.5,0) and q = (0.5,0.5,0); c is the tip.
    if (side[0] == -1 && side[1] == -1 && side[2] == 1) {
        Vec3 p = crossing(v0, v2), q = crossing(v1, v2);
        SetCorners(a, v0, v1, p), SetCorners(b, v1, p, q), SetCorners(c, p, v2, q);
        result = -1;
    } else if (side[0] == 1 && side[1] == 1 && side[2] == -1) {
        Vec3 p = crossing(v0, v2), q = crossing(v1, v2);
        SetCorners(a, p, v2, q), SetCorners(b, v0, v1, p), SetCorners(c, v1, p, q);
        result = 1;
    } else if (side[0] == -1 && side[1] == 1 && side[2] == -1) {
        Vec3 p = crossing(v0, v1), q = crossing(v2, v1);
        SetCorners(a, v0, v2, p), SetCorners(b, v2, p, q), SetCorners(c, p, v1, q);
        result = -1;
    } else if (side[0] == 1 && side[1] == -1 && side[2] == 1) {
        Vec3 p = crossing(v0, v1), q = crossing(v2, v1);
        SetCorners(a, q, v1, p), SetCorners(b, v2, v0, q), SetCorners(c, v0, p, q);
        result = 1;
    } else if (side[0] == 1 && side[1] == -1 && side[2] == -1) {
        Vec3 p = crossing(v0, v2), q = crossing(v0, v1);
        SetCorners(a, p, v2, q), SetCorners(b, v1, v2, q), SetCorners(c, v0, p, q);
        result = -1;
    } else if (side[0] == -1 && side[1] == 1 && side[2] == 1) {
        Vec3 p = crossing(v0, v2), q = crossing(v0, v1);
        SetCorners(a, v0, p, q), SetCorners(b, v1, v2, q), SetCorners(c, p, v2, q);
        result = 1;
    } else if (side[2] == 0) {
        // From here one corner is on the plane and the edge opposite it is cut. The piece in a may
        // lie on either side, so result 0 does not tell which piece is in front.
        Vec3 p = crossing(v0, v1);
        SetCorners(a, v0, v2, p), SetCorners(b, v1, v2, p);
        result = 0;
    } else if (side[1] == 0) {
        Vec3 p = crossing(v0, v2);
        SetCorners(a, v0, v1, p), SetCorners(b, v2, v1, p);
        result = 0;
    } else {
        Vec3 p = crossing(v1, v2);
        SetCorners(a, v1, v0, p), SetCorners(b, v2, v0, p);
        result = 0;
    }

    // Keep every piece facing the way the whole triangle faced.
    Vec3 n = GetNormal();
    // The corner lists above do not keep the winding: in the y = 0.5 example b runs (1,0,0),
    // (0,0.5,0), (0.5,0.5,0) and faces backwards until flipped. The loop visits c for result 0
    // too, so c must point to a triangle even then.
    Triangle* pieces[3] = {a, b, c};
    for (Triangle* piece : pieces) {
        if (piece->GetNormal().Dot(n) < 0) piece->Flip();
    }
    return result;
}

// Centre of a sphere of the given radius, moving from start to end, where it first
// touches the cylinder of that radius around the line through e0 and e1. Falls back to
// the given point when the path never comes that close.
static Vec3 EdgeContact(const Vec3& start, const Vec3& end, const Vec3& e0, const Vec3& e1, float radius,
                        const Vec3& fallback) {
    double ex = e1.x - e0.x, ey = e1.y - e0.y, ez = e1.z - e0.z;
    double el = std::sqrt(ex * ex + ey * ey + ez * ez);
    if (el == 0) return fallback;
    ex /= el, ey /= el, ez /= el;
    double wx = start.x - e0.x, wy = start.y - e0.y, wz = start.z - e0.z;
    double dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    // Taking away the parts along the edge leaves p and q at right angles to it, so the distance
    // from the line at fraction s of the path is the length of p + s * q.
    double we = wx * ex + wy * ey + wz * ez;
    double de = dx * ex + dy * ey + dz * ez;
    double px = wx - we * ex, py = wy - we * ey, pz = wz - we * ez;
    double qx = dx - de * ex, qy = dy - de * ey, qz = dz - de * ez;
    double qa = qx * qx + qy * qy + qz * qz;
    double qb = px * qx + py * qy + pz * qz;
    double qc = px * px + py * py + pz * pz - (double)radius * radius;
    double disc = qb * qb - qa * qc;
    // qa is 0 when the centre moves parallel to the edge: the distance never changes and there is
    // no s to solve for.
    if (qa == 0 || disc < 0) return fallback;
    // The smaller root is the first touch. For an edge on the X axis, start (0,0,5), end (0,0,0)
    // and radius 1: qa = 25, qb = -25, qc = 24, disc = 25, so s = 0.8 and the centre stops at z =
    // 1.
    double s = (-qb - std::sqrt(disc)) / qa;
    return Vec3((float)(start.x + dx * s), (float)(start.y + dy * s), (float)(start.z + dz * s));
}

bool Triangle::IntersectsLine(const Vec3& start, const Vec3& end, Vec3* contact, float radius) {
    Vec3 local;
    // The edge cases below read the plane hit back through out, so it needs a target even for a
    // null contact. It can be written before a later test returns false.
    Vec3* out = contact ? contact : &local;
    if (radius == 0) {
        if (plane.DistanceToPoint(start) < 0) return false;
        if (!plane.IntersectsLine(start, end, out, false)) return false;
        Vec3 d = end - start;
        Vec3 e1 = vertices[1] - vertices[0];
        Vec3 e2 = vertices[2] - vertices[0];
        Vec3 pv = d.Cross(e2);
        float det = e1.Dot(pv);
        if (det > -0.00001f && det < 0.00001f) return false;
        Vec3 tv = start - vertices[0];
        // u and v weigh the hit towards V1 and V2. Both must be at least 0 and their sum at most
        // 1: u = 0.5, v = 0.6 lies beyond the edge from V1 to V2.
        float u = tv.Dot(pv) / det;
        if (u < 0 || u > 1) return false;
        Vec3 qv = tv.Cross(e1);
        float v = d.Dot(qv) / det;
        if (v < 0 || u + v > 1.0f) return false;
        return true;
    }

    if (plane.DistanceToPoint(start) < -radius) return false;
    Corvantis::Plane moved(plane);
    // Lowering d moves the plane forward along its normal: with radius 2, a centre 2 in front of
    // the stored plane is at distance 0 from this one. From here out holds the sphere's centre,
    // not the touching point.
    moved.d -= radius;
    if (!moved.IntersectsLine(start, end, out, false)) return false;

    // Sweep space: the centre's path runs along +Z through the origin.
    Mat4 sweep;
    sweep.AlignToVector((end - start).Normalize(), 2);
    sweep.t = Vec4(start, 1);
    const Mat4& identity = Transform::Identity();
    Vec3 lift = plane.GetNormal() * radius;
    Vec3 a0 = Transform::Point(vertices[0] + lift, identity, sweep);
    Vec3 a1 = Transform::Point(vertices[1] + lift, identity, sweep);
    Vec3 a2 = Transform::Point(vertices[2] + lift, identity, sweep);
    const Vec3 z(0, 0, 1);

    // These planes contain the Z direction, so the centre keeps the same distance to each along
    // its whole path. Positive means the triangle's side of the edge.
    Corvantis::Plane e01(Triangle(a0, a1, a0 + z));
    Corvantis::Plane e12(Triangle(a1, a2, a1 + z));
    Corvantis::Plane e20(Triangle(a2, a0, a2 + z));
    Vec3 n01 = e01.GetNormal() * radius, n12 = e12.GetNormal() * radius, n20 = e20.GetNormal() * radius;
    // These planes stand across the edge ends, negative towards the other end: c0a and c1a both
    // negative put the origin between a0 and a1. With radius 0 their triangles would have no area.
    Corvantis::Plane c0a(Triangle(a0, a0 + n01, a0 + z));
    Corvantis::Plane c1a(Triangle(a1 + z, a1 + n01, a1));
    Corvantis::Plane c1b(Triangle(a1, a1 + n12, a1 + z));
    Corvantis::Plane c2a(Triangle(a2 + z, a2 + n12, a2));
    Corvantis::Plane c2b(Triangle(a2, a2 + n20, a2 + z));
    Corvantis::Plane c0b(Triangle(a0 + z, a0 + n20, a0));

    // Distances of the origin: each plane's distance term.
    if (e01.d + radius < 0 || e12.d + radius < 0 || e20.d + radius < 0) return false;
    if (e01.d >= 0 && e12.d >= 0 && e20.d >= 0) return true;

    // Outside the edge but between its ends, the sphere meets the edge itself, so EdgeContact gets
    // the real corners, not the lifted ones.
    if (e01.d < 0 && c0a.d < 0 && c1a.d < 0) {
        *out = EdgeContact(start, end, vertices[0], vertices[1], radius, *out);
        return true;
    }
    if (e12.d < 0 && c1b.d < 0 && c2a.d < 0) {
        *out = EdgeContact(start, end, vertices[1], vertices[2], radius, *out);
        return true;
    }
    if (e20.d < 0 && c2b.d < 0 && c0b.d < 0) {
        *out = EdgeContact(start, end, vertices[2], vertices[0], radius, *out);
        return true;
    }

    const Vec3* lifted[3] = {&a0, &a1, &a2};
    const bool region[3] = {c0b.d >= 0 && c0a.d >= 0, c1a.d >= 0 && c1b.d >= 0, c2a.d >= 0 && c2b.d >= 0};
    for (int n = 0; n < 3; ++n) {
        if (!region[n]) continue;
        const Vec3& a = *lifted[n];
        // The length of x and y is the corner's distance from the path. With radius 2, a lifted
        // corner at (1.5, 1, 7) is about 1.8 away and is hit, with the centre at (0, 0, 7) in
        // sweep space.
        if (radius > Vec2(a.x, a.y).Length()) {
            *out = Transform::Point(Vec3(0, 0, a.z), sweep, identity);
            return true;
        }
    }
    return false;
}

}  // namespace Corvantis

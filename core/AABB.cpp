/*
 * Keeps a box as two corners and answers overlap, containment, plane, segment and distance
 * questions about it. Update turns the corners into center, size and radius; the constructors that
 * take corners, ReadFromStream and Merge end with it. The queries read min and max alone, so stale
 * derived values do not change their answers.
 */
#include "core/AABB.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/Math.h"
#include "core/String.h"
#include "files/Stream.h"

namespace Corvantis {

AABB::AABB() : radius(0) {}

AABB::AABB(const Vec3& min, const Vec3& max) : min(min), max(max), radius(0) { Update(); }

AABB::AABB(float x0, float y0, float z0, float x1, float y1, float z1)
    : min(Math::Min(x0, x1), Math::Min(y0, y1), Math::Min(z0, z1)),
      max(Math::Max(x0, x1), Math::Max(y0, y1), Math::Max(z0, z1)),
      radius(0) {
    Update();
}

// Copies the derived fields instead of running Update, so a box whose corners were edited without
// it gives an equally stale copy.
AABB::AABB(const AABB& b) : Object(b), min(b.min), max(b.max), center(b.center), size(b.size), radius(b.radius) {}

AABB::~AABB() {}

AABB& AABB::operator=(const AABB& b) {
    Object::operator=(b);
    min = b.min;
    max = b.max;
    center = b.center;
    size = b.size;
    radius = b.radius;
    return *this;
}

std::string AABB::GetClassName() { return "AABB"; }

std::string AABB::Debug() {
    return "{min=" + min.Debug() + ",max=" + max.Debug() + ",center=" + center.Debug() + ",size=" + size.Debug() +
           ",radius=" + String::FromFloat(radius) + "}";
}

std::string AABB::ToString() {
    char buffer[512];
    snprintf(buffer, sizeof(buffer), "%f, %f, %f; %f, %f, %f", min.x, min.y, min.z, max.x, max.y, max.z);
    return buffer;
}

void AABB::WriteToStream(Stream* stream) {
    min.WriteToStream(stream);
    max.WriteToStream(stream);
}

void AABB::ReadFromStream(Stream* stream) {
    min.ReadFromStream(stream);
    max.ReadFromStream(stream);
    Update();
}

// Plain floats, in the order the vector forms take them: bounds are refreshed for every moved
// entity in every step.
void AABB::Update() {
    // With min (0, 0, 0) and max (2, 4, 4) the size is (2, 4, 4), the center (1, 2, 2) and the
    // radius half the root of 36, so 3: the sphere about center through the corners.
    size.x = max.x - min.x, size.y = max.y - min.y, size.z = max.z - min.z;
    center.x = min.x + size.x * 0.5f, center.y = min.y + size.y * 0.5f, center.z = min.z + size.z * 0.5f;
    float sum = (float)((double)size.x * size.x + (double)size.y * size.y + (double)size.z * size.z);
    radius = std::sqrt(sum) / 2;
}

bool AABB::IntersectsPoint(const Vec3& point, float r) const {
    for (int a = 0; a < 3; ++a) {
        float lo = min[a] - r, hi = max[a] + r;
        // Written as a negated pass so that a not-a-number coordinate counts as outside.
        if (!(lo <= point[a] && point[a] <= hi)) return false;
    }
    return true;
}

bool AABB::IntersectsAABB(const AABB& other, float margin) const {
    for (int a = 0; a < 3; ++a) {
        float hi = max[a] + margin, lo = min[a] - margin;
        if (!(other.min[a] <= hi && other.max[a] >= lo)) return false;
    }
    return true;
}

// There is no empty state: whatever corners this box holds take part in the union, a
// default-constructed box's included.
void AABB::Merge(const AABB& other) {
    min.x = Math::Min(min.x, other.min.x), min.y = Math::Min(min.y, other.min.y), min.z = Math::Min(min.z, other.min.z);
    max.x = Math::Max(max.x, other.max.x), max.y = Math::Max(max.y, other.max.y), max.z = Math::Max(max.z, other.max.z);
    Update();
}

bool AABB::operator==(const AABB& other) const { return min == other.min && max == other.max; }

bool AABB::ContainsAABB(const AABB& other) const {
    for (int a = 0; a < 3; ++a) {
        if (!(min[a] <= other.min[a] && max[a] >= other.max[a])) return false;
    }
    return true;
}

int AABB::IntersectsPlane(Plane plane) const {
    const Vec3 corners[8] = {Vec3(min.x, min.y, min.z), Vec3(max.x, min.y, min.z), Vec3(min.x, max.y, min.z),
                             Vec3(min.x, min.y, max.z), Vec3(max.x, max.y, max.z), Vec3(min.x, max.y, max.z),
                             Vec3(max.x, min.y, max.z), Vec3(max.x, max.y, min.z)};
    // A corner exactly on the plane sets neither flag, so a box resting on the plane reports the
    // side of its other corners.
    bool front = false, back = false;
    for (const Vec3& corner : corners) {
        float d = plane.DistanceToPoint(corner);
        if (d > 0) front = true;
        if (d < 0) back = true;
        if (front && back) return 0;
    }
    if (front) return 1;
    if (back) return -1;
    return 0;
}

bool AABB::IntersectsLine(const Vec3& p0, const Vec3& p1, float r) const {
    Vec3 lo = min - r, hi = max + r;
    // These two loops also turn away a segment that stops short of the box, which is why the
    // intervals below are not clipped to its ends.
    for (int a = 0; a < 3; ++a) {
        if (p0[a] > hi[a] && p1[a] > hi[a]) return false;
    }
    for (int a = 0; a < 3; ++a) {
        if (p0[a] < lo[a] && p1[a] < lo[a]) return false;
    }
    // Parameter intervals of the line along each axis. An axis along which the ends do
    // not differ divides by zero; a start or end that comes out as not-a-number
    // (zero times infinity) imposes no limit.
    const float infinity = std::numeric_limits<float>::infinity();
    float start[3], end[3];
    for (int a = 0; a < 3; ++a) {
        // The difference is p0 - p1, so the parameter is 0 at p0 and -1 at p1. Going from x = -1
        // to 3 against a box from 0 to 2, inv is -0.25, e1 -0.25 and e2 -0.75, so the negative
        // branch swaps them.
        float inv = 1 / (p0[a] - p1[a]);
        float e1 = (lo[a] - p0[a]) * inv;
        float e2 = (hi[a] - p0[a]) * inv;
        if (inv >= 0) {
            start[a] = e1, end[a] = e2;
        } else {
            start[a] = e2, end[a] = e1;
        }
        if (std::isnan(start[a])) start[a] = -infinity;
        if (std::isnan(end[a])) end[a] = infinity;
    }
    if (end[1] < start[0] || end[0] < start[1]) return false;
    float runStart = start[1] > start[0] ? start[1] : start[0];
    float runEnd = end[1] < end[0] ? end[1] : end[0];
    if (end[2] < runStart || runEnd < start[2]) return false;
    return true;
}

float AABB::DistanceToPoint(const Vec3& point, float r) const {
    if (IntersectsPoint(point, r)) return 0;
    double sum = 0;
    for (int a = 0; a < 3; ++a) {
        // Stays 0 on an axis where the point is within the box. For a box from 0 to 1 on each
        // axis, the point (4, 5, 0.5) and r = 1, the parts are 3, 4 and 0, and the answer is 5 - 1
        // = 4.
        float outside = 0;
        if (point[a] > max[a])
            outside = point[a] - max[a];
        else if (point[a] < min[a])
            outside = point[a] - min[a];
        sum += (double)outside * outside;
    }
    return Math::Max(0.0f, (float)std::sqrt(sum) - r);
}

}  // namespace Corvantis

/*
 * Converts points, directions, normals, rotations, planes and boxes between two spaces: a value
 * goes through the source matrix into world space, then through the inverse of the destination
 * matrix. The matrix overloads do the work. The entity overloads fetch a matrix for each entity
 * through the function installed with SetEntityMatrix and pass it on, with a null entity standing
 * for world space. Points and directions travel as the translation of a matrix, rotations as its
 * turning part.
 */
#include "core/Transform.h"

#include <cmath>

namespace Corvantis {

const Mat4& Transform::Identity() {
    static const Mat4 identity;
    return identity;
}

Vec3 Transform::Point(const Vec3& point, const Mat4& source, const Mat4& destination) {
    return Point(point.x, point.y, point.z, source, destination);
}

Vec3 Transform::Point(float x, float y, float z, const Mat4& source, const Mat4& destination) {
    Mat4 w;
    w.SetTranslation(x, y, z);
    // With the point as the translation of w, the product's translation is the point in world
    // space.
    w = source.Multiply(w);
    w.SetTranslation(w.t.x, w.t.y, w.t.z);
    w = destination.Inverse().Multiply(w);
    return Vec3(w.t.x, w.t.y, w.t.z);
}

Vec3 Transform::PointToWorld(const Vec3& point, const Mat4& source) {
    // The steps of Point: the point through the source, then through the inverse of world
    // space's identity matrix as Inverse computes it (signed zeros included).
    static const Mat4 world = Mat4().Inverse();
    struct Rows {
        double i[3], j[3], k[3], t[3];
    };
    auto rows = [](const Mat4& m) {
        return Rows{{m.i.x, m.i.y, m.i.z}, {m.j.x, m.j.y, m.j.z}, {m.k.x, m.k.y, m.k.z}, {m.t.x, m.t.y, m.t.z}};
    };
    // World space does not change, so its rows are widened to double once; those of the source are
    // needed afresh in each call.
    static const Rows w = rows(world);
    const Rows s = rows(source);
    const double x = point.x, y = point.y, z = point.z;
    float a[3];
    // Sums run in double and are rounded to float once per stage, and the second stage starts from
    // the rounded values. Reordering the terms or moving the casts can change the last bits.
    for (int n = 0; n < 3; ++n) a[n] = (float)(x * s.i[n] + y * s.j[n] + z * s.k[n] + 1.0 * s.t[n]);
    float r[3];
    for (int n = 0; n < 3; ++n)
        r[n] = (float)((double)a[0] * w.i[n] + (double)a[1] * w.j[n] + (double)a[2] * w.k[n] + 1.0 * w.t[n]);
    return Vec3(r[0], r[1], r[2]);
}

Vec3 Transform::Vector(const Vec3& vector, const Mat4& source, const Mat4& destination) {
    return Vector(vector.x, vector.y, vector.z, source, destination);
}

Vec3 Transform::Vector(float x, float y, float z, const Mat4& source, const Mat4& destination) {
    Vec3 result(x, y, z);
    Mat4 w;
    if (source != Identity()) {
        Mat4 turn(source);
        // A direction is turned and scaled but not moved: with a source that only shifts by (10,
        // 0, 0), the vector (1, 0, 0) stays (1, 0, 0).
        turn.t.x = turn.t.y = turn.t.z = 0;
        w.SetTranslation(x, y, z);
        w = turn.Multiply(w);
        result = Vec3(w.t.x, w.t.y, w.t.z);
    }
    if (destination != Identity()) {
        w.SetTranslation(result);
        Mat4 inverse = destination.Inverse();
        // The inverse has a translation of its own, which would otherwise be added to the
        // direction.
        inverse.t = Vec4(0, 0, 0, 1);
        w = inverse.Multiply(w);
        result = Vec3(w.t.x, w.t.y, w.t.z);
    }
    return result;
}

Vec3 Transform::Normal(const Vec3& normal, const Mat4& source, const Mat4& destination) {
    return Normal(normal.x, normal.y, normal.z, source, destination);
}

Vec3 Transform::Normal(float x, float y, float z, const Mat4& source, const Mat4& destination) {
    Vec3 v = Vector(x, y, z, source, destination);
    float length = v.Length();
    // A zero vector has no direction and would divide by zero, so it comes back as zero. Otherwise
    // the result has length 1: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    if (length == 0) return Vec3(0, 0, 0);
    return v / length;
}

Vec3 Transform::Rotation(const Vec3& angles, const Mat4& source, const Mat4& destination) {
    // Angles take the RotationViaEuler path, not the quaternion overload below, so a change to
    // that method changes the angles returned here.
    return Vec3(RotationViaEuler(Quat(angles), source, destination));
}

Vec3 Transform::Rotation(float pitch, float yaw, float roll, const Mat4& source, const Mat4& destination) {
    return Rotation(Vec3(pitch, yaw, roll), source, destination);
}

Quat Transform::Rotation(const Quat& rotation, const Mat4& source, const Mat4& destination) {
    Quat q = rotation;
    Mat4 s(source), r;
    s.t.x = s.t.y = s.t.z = 0;
    r.SetRotation(q);
    s = s.Multiply(r);
    // The world-space rotation, read back as a quaternion so that the second stage can apply the
    // destination's inverse to it in the same way.
    q = s.GetQuaternion();
    s = destination.Inverse();
    s.t.x = s.t.y = s.t.z = 0;
    r.SetRotation(q);
    s = s.Multiply(r);
    return s.GetQuaternion();
}

// Runs the same two stages as the quaternion Rotation, but takes each result from GetRotation
// instead of GetQuaternion.
Quat Transform::RotationViaEuler(const Quat& rotation, const Mat4& source, const Mat4& destination) {
    Quat q = rotation;
    Mat4 s(source), r;
    s.t = Vec4(0, 0, 0, 1);
    r.SetRotation(q);
    s = s.Multiply(r);
    q = Quat(s.GetRotation());
    s = destination.Inverse();
    s.t = Vec4(0, 0, 0, 1);
    r.SetRotation(q);
    s = s.Multiply(r);
    return Quat(s.GetRotation());
}

Corvantis::Plane Transform::Plane(const Corvantis::Plane& plane, const Mat4& source, const Mat4& destination) {
    Vec3 normal = plane.GetNormal();
    // The normal times -d serves as a point on the plane: normal (0, 1, 0) with d = -2 gives (0,
    // 2, 0). Point and normal are converted separately because a shift moves the one and not the
    // other.
    Vec3 point = Point(normal * -plane.d, source, destination);
    Vec3 converted = Normal(normal, source, destination);
    // The qualified name is needed: inside this class a plain Plane means the method, not the
    // type.
    return Corvantis::Plane(point, converted);
}

namespace {
Transform::EntityMatrixFunction entitymatrix = nullptr;
}

void Transform::SetEntityMatrix(EntityMatrixFunction function) { entitymatrix = function; }

Transform::EntityMatrixFunction Transform::GetEntityMatrixFunction() { return entitymatrix; }

Mat4 Transform::GetEntityMatrix(Entity* entity) {
    // Until a function is installed, an entity is treated like null, so the entity overloads then
    // work as if both spaces were world space.
    if (!entity || !entitymatrix) return Mat4();
    return entitymatrix(entity);
}

Vec3 Transform::Point(const Vec3& point, Entity* source, Entity* destination) {
    // Both matrices are fetched again on each call. For many values between the same two entities,
    // fetch them once and use the matrix overload, as the exact AABB does.
    return Point(point, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Point(float x, float y, float z, Entity* source, Entity* destination) {
    return Point(x, y, z, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Vector(const Vec3& vector, Entity* source, Entity* destination) {
    return Vector(vector, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Vector(float x, float y, float z, Entity* source, Entity* destination) {
    return Vector(x, y, z, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Normal(const Vec3& normal, Entity* source, Entity* destination) {
    return Normal(normal, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Normal(float x, float y, float z, Entity* source, Entity* destination) {
    return Normal(x, y, z, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Rotation(const Vec3& angles, Entity* source, Entity* destination) {
    return Rotation(angles, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Vec3 Transform::Rotation(float pitch, float yaw, float roll, Entity* source, Entity* destination) {
    return Rotation(pitch, yaw, roll, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Quat Transform::Rotation(const Quat& rotation, Entity* source, Entity* destination) {
    return Rotation(rotation, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Quat Transform::RotationViaEuler(const Quat& rotation, Entity* source, Entity* destination) {
    return RotationViaEuler(rotation, GetEntityMatrix(source), GetEntityMatrix(destination));
}

Corvantis::Plane Transform::Plane(const Corvantis::Plane& plane, Entity* source, Entity* destination) {
    return Plane(plane, GetEntityMatrix(source), GetEntityMatrix(destination));
}

// The cube around centre whose half side is the length of half (a scaled half size).
static void FitCube(Corvantis::AABB& box, const Vec3& centre, const Vec3& half) {
    // The half diagonal, so the cube holds the box however it is turned: a half size of (1, 2, 2)
    // gives r = 3 and a cube 6 wide.
    float r = half.Length();
    box.min = Vec3(centre.x - r, centre.y - r, centre.z - r);
    box.max = Vec3(centre.x + r, centre.y + r, centre.z + r);
    box.Update();
}

Corvantis::AABB Transform::AABB(const Corvantis::AABB& box, Entity* source, Entity* destination) {
    Corvantis::AABB b(box);
    // Works on a copy and refreshes it first, because size and center are read below and the
    // caller may have set only min and max.
    b.Update();
    const Vec3 half = b.size * 0.5f;
    if (source) {
        Vec3 centre = Point(b.center, source, nullptr);
        FitCube(b, centre, half * GetEntityMatrix(source).GetScale());
    }
    if (destination) {
        Vec3 centre = Point(b.center, nullptr, destination);
        FitCube(b, centre, half * GetEntityMatrix(destination).GetScale());
    }
    return b;
}

Corvantis::AABB Transform::AABB(const Corvantis::AABB& box, Entity* source, Entity* destination, bool exact) {
    // The short form fits a cube around the turned box; the exact form below converts the eight
    // corners and gives a tighter fit at a higher cost.
    if (!exact) return AABB(box, source, destination);
    const Vec3& a = box.min;
    const Vec3& b = box.max;
    const Vec3 corners[8] = {Vec3(a.x, a.y, a.z), Vec3(b.x, a.y, a.z), Vec3(b.x, b.y, a.z), Vec3(b.x, b.y, b.z),
                             Vec3(a.x, b.y, b.z), Vec3(a.x, a.y, b.z), Vec3(a.x, b.y, a.z), Vec3(b.x, a.y, b.z)};
    const Mat4 s = GetEntityMatrix(source), d = GetEntityMatrix(destination);
    Corvantis::AABB result(box);
    // Starts from a converted corner, not from zero, which would pull the origin into a box that
    // lies away from it.
    result.min = result.max = Point(corners[0], s, d);
    for (const Vec3& corner : corners) {
        Vec3 p = Point(corner, s, d);
        // For a box from -1 to 1 on each axis, turned 45 degrees about y, x and z reach 1.414 and
        // y stays at 1; the cube of the short form would reach 1.732 on all three.
        result.min = Vec3(std::fmin(result.min.x, p.x), std::fmin(result.min.y, p.y), std::fmin(result.min.z, p.z));
        result.max = Vec3(std::fmax(result.max.x, p.x), std::fmax(result.max.y, p.y), std::fmax(result.max.z, p.z));
    }
    // Must come after the loop, since the fields derived from min and max still describe the box
    // that was copied.
    result.Update();
    return result;
}

}  // namespace Corvantis

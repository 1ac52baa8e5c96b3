#pragma once

#include "core/AABB.h"
#include "core/Mat4.h"
#include "core/Plane.h"
#include "core/Quat.h"
#include "core/Vec3.h"

namespace Corvantis {

class Entity;

// Conversions of points, directions, normals, rotations and planes from the space of
// one matrix (source) into the space of another (destination). World space is the
// identity. Arguments are never changed; every result is a new value.
class Transform {
public:
    static Vec3 Point(const Vec3& point, const Mat4& source, const Mat4& destination);
    static Vec3 Point(float x, float y, float z, const Mat4& source, const Mat4& destination);
    // Point(point, source, world space) to the last bit, without matrix temporaries: bounds
    // refreshed for every moved entity take it.
    static Vec3 PointToWorld(const Vec3& point, const Mat4& source);
    // Rotation and scale apply, translation never does.
    static Vec3 Vector(const Vec3& vector, const Mat4& source, const Mat4& destination);
    static Vec3 Vector(float x, float y, float z, const Mat4& source, const Mat4& destination);
    // The converted direction made unit length; a direction that comes out with zero
    // length stays zero.
    static Vec3 Normal(const Vec3& normal, const Mat4& source, const Mat4& destination);
    static Vec3 Normal(float x, float y, float z, const Mat4& source, const Mat4& destination);
    // Euler angles in degrees, through RotationViaEuler.
    static Vec3 Rotation(const Vec3& angles, const Mat4& source, const Mat4& destination);
    static Vec3 Rotation(float pitch, float yaw, float roll, const Mat4& source, const Mat4& destination);
    static Quat Rotation(const Quat& rotation, const Mat4& source, const Mat4& destination);
    static Quat RotationViaEuler(const Quat& rotation, const Mat4& source, const Mat4& destination);
    static Corvantis::Plane Plane(const Corvantis::Plane& plane, const Mat4& source, const Mat4& destination);

    // The entity forms: a null entity stands for world space, any other entity for its
    // global matrix, which the scene supplies through SetEntityMatrix.
    static Vec3 Point(const Vec3& point, Entity* source, Entity* destination);
    static Vec3 Point(float x, float y, float z, Entity* source, Entity* destination);
    static Vec3 Vector(const Vec3& vector, Entity* source, Entity* destination);
    static Vec3 Vector(float x, float y, float z, Entity* source, Entity* destination);
    static Vec3 Normal(const Vec3& normal, Entity* source, Entity* destination);
    static Vec3 Normal(float x, float y, float z, Entity* source, Entity* destination);
    static Vec3 Rotation(const Vec3& angles, Entity* source, Entity* destination);
    static Vec3 Rotation(float pitch, float yaw, float roll, Entity* source, Entity* destination);
    static Quat Rotation(const Quat& rotation, Entity* source, Entity* destination);
    static Quat RotationViaEuler(const Quat& rotation, Entity* source, Entity* destination);
    static Corvantis::Plane Plane(const Corvantis::Plane& plane, Entity* source, Entity* destination);
    // A cube around the converted centre of box, large enough for any rotation.
    static Corvantis::AABB AABB(const Corvantis::AABB& box, Entity* source, Entity* destination);
    // With exact, the box around the eight converted corners of box; without, the cube
    // above.
    static Corvantis::AABB AABB(const Corvantis::AABB& box, Entity* source, Entity* destination, bool exact);

    // The one identity matrix that Vector and Normal compare against.
    static const Mat4& Identity();

    // The function that answers an entity's global matrix (set by the scene). Until one is
    // set, every entity counts as world space.
    typedef Mat4 (*EntityMatrixFunction)(Entity* entity);
    static void SetEntityMatrix(EntityMatrixFunction function);
    static EntityMatrixFunction GetEntityMatrixFunction();
    // The global matrix of entity; the identity for null.
    static Mat4 GetEntityMatrix(Entity* entity);
};

}  // namespace Corvantis

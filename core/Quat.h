#pragma once

#include <string>

#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

// Rotation quaternion (x, y, z, w). Not kept normalised: only Normalize divides by
// the length. A point is turned through the rows that Mat4 builds from it.
class Quat : public Object {
public:
    float x, y, z, w;

    Quat();  // identity (0, 0, 0, 1)
    Quat(float x, float y, float z, float w);
    // Euler angles in degrees (pitch, yaw, roll): roll first, then pitch, then yaw.
    explicit Quat(const Vec3& angles);
    // A turn of angle degrees about axis (the axis is not normalised).
    Quat(float angle, const Vec3& axis);
    // Up to four numbers separated by ","; a missing component repeats the one before
    // it, and a text without any number gives (0, 0, 0, 0).
    explicit Quat(const std::string& text);
    Quat(const Quat& q);
    Quat& operator=(const Quat& q);

    std::string GetClassName() override;
    // "%f,%f,%f,%f"
    std::string ToString() override;

    Quat Inverse() const;
    Quat Multiply(const Quat& b) const;
    Quat operator*(const Quat& b) const { return Multiply(b); }
    float Dot(const Quat& b) const;
    Quat Normalize() const;
    // Spherical blend from this (t = 0) to target (t = 1), the shorter way round.
    Quat Slerp(const Quat& target, float t) const;
    // Turn rate in degrees per unit of time that takes this orientation to target.
    Vec3 GetAngularVelocity(const Quat& target, double time) const;
};

}  // namespace Corvantis

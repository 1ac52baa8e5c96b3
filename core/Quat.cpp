/*
 * Turns Euler angles, axis turns and text into quaternions, and multiplies, blends and compares
 * them. Angles are in degrees throughout, and sums are formed in double before being cut to float.
 * Operations return new values; the object itself changes only by assignment.
 */
#include "core/Quat.h"

#include <cmath>
#include <cstdio>

#include "core/ComponentText.h"
#include "core/Math.h"
#include "core/String.h"

namespace Corvantis {

Quat::Quat() : x(0), y(0), z(0), w(1) {}
Quat::Quat(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

Quat::Quat(const Vec3& angles) {
    float p = (float)Math::Mod(angles.x, 360);
    float yaw = (float)Math::Mod(angles.y, 360);
    float r = (float)Math::Mod(angles.z, 360);
    // The half angles are negated, so Euler angles turn the opposite way to the axis constructor:
    // a yaw of 90 gives (0, -0.707, 0, 0.707), the same as an angle of -90 about (0,1,0).
    double hr = -(double)r / 2, hp = -(double)p / 2, hy = -(double)yaw / 2;
    float cr = (float)Math::Cos(hr), sr = (float)Math::Sin(hr);
    float cp = (float)Math::Cos(hp), sp = (float)Math::Sin(hp);
    float cy = (float)Math::Cos(hy), sy = (float)Math::Sin(hy);
    float crcp = cr * cp;
    float srsp = sr * sp;
    x = (float)((double)cr * sp * cy - (double)cp * sr * sy);
    y = (float)((double)crcp * sy + (double)srsp * cy);
    z = (float)((double)sr * cp * cy + (double)cr * sp * sy);
    w = (float)((double)crcp * cy - (double)srsp * sy);
}

Quat::Quat(float angle, const Vec3& axis) {
    double half = (double)angle / 2;
    double s = Math::Sin(half);
    double c = Math::Cos(half);
    x = (float)(axis.x * s);
    y = (float)(axis.y * s);
    z = (float)(axis.z * s);
    w = (float)c;
}

Quat::Quat(const std::string& text) : x(0), y(0), z(0), w(0) { ReadComponents(text, x, y, z, w); }

Quat::Quat(const Quat& q) : Object(q), x(q.x), y(q.y), z(q.z), w(q.w) {}

Quat& Quat::operator=(const Quat& q) {
    Object::operator=(q);
    x = q.x;
    y = q.y;
    z = q.z;
    w = q.w;
    return *this;
}

std::string Quat::GetClassName() { return "Quat"; }

std::string Quat::ToString() {
    char buffer[256];
    snprintf(buffer, sizeof(buffer), "%f,%f,%f,%f", x, y, z, w);
    return buffer;
}

// Negating the vector part gives the inverse only for a quaternion of unit length.
Quat Quat::Inverse() const { return Quat(-x, -y, -z, w); }

Quat Quat::Multiply(const Quat& b) const {
    return Quat((float)((double)w * b.x + (double)x * b.w + (double)y * b.z - (double)z * b.y),
                (float)((double)w * b.y + (double)y * b.w + (double)z * b.x - (double)x * b.z),
                (float)((double)w * b.z + (double)z * b.w + (double)x * b.y - (double)y * b.x),
                (float)((double)w * b.w - (double)x * b.x - (double)y * b.y - (double)z * b.z));
}

float Quat::Dot(const Quat& b) const {
    return (float)((double)x * b.x + (double)y * b.y + (double)z * b.z + (double)w * b.w);
}

// The length must not be zero, since every component is divided by it.
Quat Quat::Normalize() const {
    float length = std::sqrt((float)((double)x * x + (double)y * y + (double)z * z + (double)w * w));
    return Quat(x / length, y / length, z / length, w / length);
}

Quat Quat::Slerp(const Quat& target, float t) const {
    float k0 = 1 - t;
    float k1 = t;
    float c = Dot(target);
    bool flip = false;
    // q and -q are the same rotation. A negative dot product means the target lies on the far
    // side, so its sign is turned to take the shorter way; k1 carries that sign below.
    if (c < 0) {
        c = -c;
        flip = true;
    }
    // At t = 0 the angles give k0 = 1 and k1 = t exactly: no need to take them (a blend at the
    // start of a step is the common case).
    if (c < 1 && t != 0) {
        // For c = 0.5 the angle is 60, and at t = 0.5 both weights are sin 30 / sin 60 = 0.577.
        // When c reaches 1 the sine would be zero, so the linear weights set above stay in use.
        float a = Math::ACos(c);
        float s = Math::Sin(a);
        k1 = Math::Sin(t * a) / s;
        k0 = Math::Sin((1 - t) * a) / s;
    }
    if (flip) k1 = -k1;
    return Quat((float)((double)k0 * x + (double)k1 * target.x), (float)((double)k0 * y + (double)k1 * target.y),
                (float)((double)k0 * z + (double)k1 * target.z), (float)((double)k0 * w + (double)k1 * target.w));
}

Vec3 Quat::GetAngularVelocity(const Quat& target, double time) const {
    // The negated target has a positive dot product, so this calls itself once at most.
    if (Dot(target) < 0) return GetAngularVelocity(Quat(-target.x, -target.y, -target.z, -target.w), time);
    Quat d = Inverse().Multiply(target);
    Vec3 v(d.x, d.y, d.z);
    float squared = v.Dot(v);
    if (squared < 1e-10) return Vec3(0, 0, 0);
    double n = std::sqrt((double)squared);
    // v has the length of the sine of half the turn and d.w is its cosine, so a is the half angle.
    // From the identity to 90 degrees about y in a time of 0.5, a is 45 and the result is (0, 180,
    // 0). The time must not be zero.
    float a = Math::ATan2((float)n, d.w);
    return v * (float)((1.0 / n) * 2.0 * a / time);
}

}  // namespace Corvantis

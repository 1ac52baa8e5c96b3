/*
 * Implements the three-float vector behind the triangle code: arithmetic, products, ordering, text
 * and stream conversion, and Euler angles from a quaternion. Named methods such as Add and
 * Multiply return new values and carry the header's inline operators, while the compound operators
 * change the vector in place. Dot, Cross and DistanceToPoint form their products in double and
 * round to float at the end, whereas plain component arithmetic stays in float.
 */
#include "core/Vec3.h"

#include <cmath>
#include <cstdio>

#include "core/ComponentText.h"
#include "core/Math.h"
#include "core/Quat.h"
#include "core/String.h"
#include "core/dVec3.h"
#include "files/Stream.h"

namespace Corvantis {

Vec3::Vec3() : x(0), y(0), z(0) {}
Vec3::Vec3(float v) : x(v), y(v), z(v) {}
Vec3::Vec3(float x, float y) : x(x), y(y), z(y) {}
Vec3::Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
Vec3::Vec3(const dVec3& d) : x((float)d.x), y((float)d.y), z((float)d.z) {}

Vec3::Vec3(const std::string& text) : x(0), y(0), z(0) { ReadComponents(text, x, y, z); }

Vec3::Vec3(const Quat& q) {
    // s is the sine behind the pitch. Rounding, or a quaternion that is not unit length, can push
    // it past 1, where an arcsine has no value, hence the clamp. For x = 0.2588, w = 0.9659 and y
    // = z = 0, s is 0.5 and the pitch -30 degrees.
    float s = Math::Clamp((float)(2.0 * q.z * q.y + 2.0 * q.x * q.w), -1.0f, 1.0f);
    x = -Math::ASin(s);
    // 0.9999 is reached at about 89.2 degrees. Near there both arguments of the yaw arctangent in
    // the other branch shrink towards 0 and its angle loses meaning, so the whole turn is given to
    // yaw and roll is set to 0.
    if (s > 0.9999f || s < -0.9999f) {
        // Looking straight up or down: yaw and roll turn about the same axis.
        float a = (float)(2.0 * ((double)q.x * q.z + (double)q.y * q.w));
        float b = (float)(1.0 - 2.0 * ((double)q.y * q.y + (double)q.z * q.z));
        y = -Math::ATan2(a, b);
        z = 0;
    } else {
        float a = (float)(2.0 * q.y * q.w - 2.0 * q.z * q.x);
        float b = (float)(1.0 - 2.0 * q.y * q.y - 2.0 * q.x * q.x);
        y = -Math::ATan2(a, b);
        float c = (float)(2.0 * q.z * q.w - 2.0 * q.y * q.x);
        float d = (float)(1.0 - 2.0 * q.z * q.z - 2.0 * q.x * q.x);
        z = -Math::ATan2(c, d);
    }
}

Vec3::Vec3(const Vec3& v) : Object(v), x(v.x), y(v.y), z(v.z) {}

Vec3& Vec3::operator=(const Vec3& v) {
    Object::operator=(v);
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

std::string Vec3::GetClassName() { return "Vec3"; }

std::string Vec3::Debug() {
    return "_{" + String::FromFloat(x) + "," + String::FromFloat(y) + "," + String::FromFloat(z) + "}";
}

std::string Vec3::ToString() {
    // Three floats of up to 47 characters, two separators and the terminator need at most 146.
    char buffer[192];
    snprintf(buffer, sizeof(buffer), "%f, %f, %f", x, y, z);
    return buffer;
}

void Vec3::WriteToStream(Stream* stream) {
    stream->WriteFloat(x);
    stream->WriteFloat(y);
    stream->WriteFloat(z);
}

// The component order must stay that of WriteToStream.
void Vec3::ReadFromStream(Stream* stream) {
    x = stream->ReadFloat();
    y = stream->ReadFloat();
    z = stream->ReadFloat();
}

// Compares x, then y, then z, moving on when neither value is smaller: (1, 5, 0) comes before (1,
// 6, -3).
bool Vec3::operator<(Vec3 b) const {
    if (x < b.x) return true;
    if (x > b.x) return false;
    if (y < b.y) return true;
    if (y > b.y) return false;
    return z < b.z;
}

bool Vec3::operator>(Vec3 b) const { return b < *this; }

Vec2 Vec3::xy() const { return Vec2(x, y); }
Vec2 Vec3::zy() const { return Vec2(z, y); }
Vec2 Vec3::xz() const { return Vec2(x, z); }

float Vec3::Length() const { return Math::Length(x, y, z); }

Vec3 Vec3::Normalize() const {
    float length = Length();
    // Without this test a zero vector would divide 0 by 0 and give non-numbers;
    // Triangle::GetNormal relies on it for triangles without area.
    if (length == 0) return Vec3(0, 0, 0);
    return Vec3(x / length, y / length, z / length);
}

Vec3 Vec3::Inverse() const { return Multiply(-1); }

float Vec3::DistanceToPoint(const Vec3& p) const {
    float dx = p.x - x, dy = p.y - y, dz = p.z - z;
    float sum = (float)((double)dx * dx + (double)dy * dy + (double)dz * dz);
    return std::sqrt(sum);
}

// Right-handed: (1, 0, 0) x (0, 1, 0) is (0, 0, 1), and swapping the operands reverses the sign.
// Double products keep precision where two nearly equal ones are subtracted.
Vec3 Vec3::Cross(const Vec3& b) const {
    return Vec3((float)((double)y * b.z - (double)z * b.y), (float)((double)z * b.x - (double)x * b.z),
                (float)((double)x * b.y - (double)y * b.x));
}

Vec3 Vec3::Add(const Vec3& b) const { return Vec3(x + b.x, y + b.y, z + b.z); }
Vec3 Vec3::Subtract(const Vec3& b) const { return Vec3(x - b.x, y - b.y, z - b.z); }
Vec3 Vec3::Multiply(float s) const { return Vec3(x * s, y * s, z * s); }
Vec3 Vec3::Multiply(const Vec3& b) const { return Vec3(x * b.x, y * b.y, z * b.z); }
Vec3 Vec3::Divide(float s) const { return Vec3(x / s, y / s, z / s); }
Vec3 Vec3::Divide(const Vec3& b) const { return Vec3(x / b.x, y / b.y, z / b.z); }

float Vec3::Dot(const Vec3& b) const { return (float)((double)x * b.x + (double)y * b.y + (double)z * b.z); }

void Vec3::PushReference() { Push(false); }

Vec3 Vec3::operator+(float s) const { return Vec3(x + s, y + s, z + s); }
Vec3 Vec3::operator-(float s) const { return Vec3(x - s, y - s, z - s); }

// Widens each component before adding, so the sum keeps the precision of d.
dVec3 Vec3::operator+(const dVec3& d) const { return dVec3((double)x + d.x, (double)y + d.y, (double)z + d.z); }

Vec3 Vec3::operator-() const { return Vec3(-x, -y, -z); }

Vec3& Vec3::operator+=(const Vec3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
}

Vec3& Vec3::operator-=(const Vec3& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
}

Vec3& Vec3::operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

// s is a copy, so a component of the same vector can be the divisor: (2, 4, 6) /= v.x uses 2
// throughout and gives (1, 2, 3).
Vec3& Vec3::operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
}

Vec3& Vec3::operator/=(const Vec3& b) {
    x /= b.x;
    y /= b.y;
    z /= b.z;
    return *this;
}

// Exact comparison without tolerance; a vector holding a non-number is unequal even to itself.
bool Vec3::operator==(const Vec3& b) const { return x == b.x && y == b.y && z == b.z; }
bool Vec3::operator!=(const Vec3& b) const { return !(*this == b); }

float& Vec3::operator[](int index) {
    if (index == 1) return y;
    if (index == 2) return z;
    return x;
}

float Vec3::operator[](int index) const {
    if (index == 1) return y;
    if (index == 2) return z;
    return x;
}

// Each component is chosen separately, so the result may equal neither argument: (1, 5, 0) and (3,
// 2, 0) give (1, 2, 0). Triangle::Update builds its box corners this way.
Vec3 Min(const Vec3& a, const Vec3& b) {
    return Vec3(b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z);
}

Vec3 Max(const Vec3& a, const Vec3& b) {
    return Vec3(b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z);
}

}  // namespace Corvantis

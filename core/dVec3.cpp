/*
 * Double-precision vector arithmetic with text, stream and sort-order forms. The arithmetic
 * methods build a new vector and leave their operands alone; among the methods here, only
 * assignment, ReadFromStream and a write through the non-const index change the components.
 * Inverse is built on the scalar Multiply and Normalize on Length, so both pass through a float on
 * the way.
 */
#include "core/dVec3.h"

#include <cmath>
#include <cstdio>

#include "core/ComponentText.h"
#include "core/String.h"
#include "files/Stream.h"

namespace Corvantis {

dVec3::dVec3() : x(0), y(0), z(0) {}
dVec3::dVec3(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
dVec3::dVec3(double v) : x(v), y(v), z(v) {}
dVec3::dVec3(double x, double y) : x(x), y(y), z(y) {}
dVec3::dVec3(double x, double y, double z) : x(x), y(y), z(z) {}

dVec3::dVec3(const std::string& text) : x(0), y(0), z(0) { ReadComponents(text, x, y, z); }

dVec3::dVec3(const dVec3& v) : Object(v), x(v.x), y(v.y), z(v.z) {}

dVec3& dVec3::operator=(const dVec3& v) {
    Object::operator=(v);
    x = v.x;
    y = v.y;
    z = v.z;
    return *this;
}

std::string dVec3::GetClassName() { return "dVec3"; }

std::string dVec3::Debug() {
    return "_{" + String::FromFloat(x) + "," + String::FromFloat(y) + "," + String::FromFloat(z) + "}";
}

std::string dVec3::ToString() {
    // Large enough for any finite value: the greatest double prints 309 digits, a sign, a point
    // and six decimals, 317 characters. Three of those, two separators and the terminator make
    // 956.
    char buffer[1024];
    snprintf(buffer, sizeof(buffer), "%f, %f, %f", x, y, z);
    return buffer;
}

// Narrowing loses detail: 16777217 is read back as 16777216. The component order must match
// ReadFromStream.
void dVec3::WriteToStream(Stream* stream) {
    stream->WriteFloat((float)x);
    stream->WriteFloat((float)y);
    stream->WriteFloat((float)z);
}

void dVec3::ReadFromStream(Stream* stream) {
    x = stream->ReadFloat();
    y = stream->ReadFloat();
    z = stream->ReadFloat();
}

// Lexicographic: x decides first, y only on equal x, z only on equal x and y. So (1, 9, 9) < (2,
// 0, 0), and equal vectors give false both ways, as sorted containers require.
bool dVec3::operator<(dVec3 b) const {
    if (x < b.x) return true;
    if (x == b.x) {
        if (y < b.y) return true;
        if (y == b.y) return z < b.z;
    }
    return false;
}

float dVec3::Length() const { return (float)std::sqrt(x * x + y * y + z * z); }

// (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The zero test sees the float length, so a vector
// as short as (1e-50, 0, 0) also gives (0, 0, 0) instead of dividing by zero.
dVec3 dVec3::Normalize() const {
    float length = Length();
    if (length == 0) return dVec3(0, 0, 0);
    return dVec3(x / length, y / length, z / length);
}

dVec3 dVec3::Inverse() const { return Multiply(-1.0f); }

double dVec3::DistanceToPoint(const Vec3& p) const { return DistanceToPoint(dVec3(p)); }

double dVec3::DistanceToPoint(const dVec3& p) const {
    double dx = p.x - x, dy = p.y - y, dz = p.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Order matters: (1, 0, 0) by (0, 1, 0) gives (0, 0, 1), and swapping the two flips the sign.
dVec3 dVec3::Cross(const dVec3& v) const { return dVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }

dVec3 dVec3::Add(const dVec3& v) const { return dVec3(x + v.x, y + v.y, z + v.z); }
dVec3 dVec3::Subtract(const dVec3& v) const { return dVec3(x - v.x, y - v.y, z - v.z); }
dVec3 dVec3::Multiply(float s) const { return dVec3(x * s, y * s, z * s); }
dVec3 dVec3::Multiply(const dVec3& v) const { return dVec3(x * v.x, y * v.y, z * v.z); }
dVec3 dVec3::Divide(float s) const { return dVec3(x / s, y / s, z / s); }
dVec3 dVec3::Divide(const dVec3& v) const { return dVec3(x / v.x, y / v.y, z / v.z); }

float dVec3::Dot(const dVec3& v) const { return (float)(x * v.x + y * v.y + z * v.z); }

void dVec3::PushReference() { Push(false); }

dVec3 dVec3::operator+(const Vec3& v) const { return dVec3(x + v.x, y + v.y, z + v.z); }
dVec3 dVec3::operator-(const Vec3& v) const { return dVec3(x - v.x, y - v.y, z - v.z); }

// Exact comparison without a tolerance; a NaN component makes a vector unequal even to itself.
bool dVec3::operator==(const dVec3& v) const { return x == v.x && y == v.y && z == v.z; }

double& dVec3::operator[](int index) {
    if (index == 1) return y;
    if (index == 2) return z;
    return x;
}

double dVec3::operator[](int index) const {
    if (index == 1) return y;
    if (index == 2) return z;
    return x;
}

}  // namespace Corvantis

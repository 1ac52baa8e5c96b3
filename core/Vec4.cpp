/*
 * Implements the four-float vector, with w treated as a full fourth component in length, dot
 * product, distance, equality and ordering. Arithmetic operators return new values, except *=,
 * which changes the vector in place. Length, Dot and DistanceToPoint sum in double and round to
 * float once.
 */
#include "core/Vec4.h"

#include <cmath>
#include <cstdio>

#include "core/ComponentText.h"
#include "core/String.h"
#include "files/Stream.h"

namespace Corvantis {

Vec4::Vec4() : x(0), y(0), z(0), w(0) {}
Vec4::Vec4(float v) : x(v), y(v), z(v), w(v) {}
Vec4::Vec4(float x, float y, float z) : x(x), y(y), z(z), w(z) {}
Vec4::Vec4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}
// Extends a Vec3 with a chosen w; the triangle sweep uses it with w = 1 to place its matrix
// origin.
Vec4::Vec4(const Vec3& v, float w) : x(v.x), y(v.y), z(v.z), w(w) {}

Vec4::Vec4(const std::string& text) : x(0), y(0), z(0), w(0) { ReadComponents(text, x, y, z, w); }

Vec4::Vec4(const Vec4& v) : Object(v), x(v.x), y(v.y), z(v.z), w(v.w) {}

Vec4& Vec4::operator=(const Vec4& v) {
    Object::operator=(v);
    x = v.x;
    y = v.y;
    z = v.z;
    w = v.w;
    return *this;
}

std::string Vec4::GetClassName() { return "Vec4"; }

std::string Vec4::Debug() {
    return "_{" + String::FromFloat(x) + "," + String::FromFloat(y) + "," + String::FromFloat(z) + "," +
           String::FromFloat(w) + "}";
}

std::string Vec4::ToString() const {
    // Four floats of up to 47 characters, three separators and the terminator need at most 195.
    char buffer[256];
    snprintf(buffer, sizeof(buffer), "%f, %f, %f, %f", x, y, z, w);
    return buffer;
}

void Vec4::WriteToStream(Stream* stream) {
    stream->WriteFloat(x);
    stream->WriteFloat(y);
    stream->WriteFloat(z);
    stream->WriteFloat(w);
}

// Must read the components in the order WriteToStream puts them out.
void Vec4::ReadFromStream(Stream* stream) {
    x = stream->ReadFloat();
    y = stream->ReadFloat();
    z = stream->ReadFloat();
    w = stream->ReadFloat();
}

Vec2 Vec4::xy() const { return Vec2(x, y); }
// Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
Vec3 Vec4::xyz() const { return Vec3(x, y, z); }

float Vec4::Length() const {
    float sum = (float)((double)x * x + (double)y * y + (double)z * z + (double)w * w);
    return std::sqrt(sum);
}

float Vec4::Dot(const Vec4& b) const {
    return (float)((double)x * b.x + (double)y * b.y + (double)z * b.z + (double)w * b.w);
}

// w counts towards the length and is scaled too: (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0,
// 0.8).
Vec4 Vec4::Normalize() const {
    float length = Length();
    return Vec4(x / length, y / length, z / length, w / length);
}

float Vec4::DistanceToPoint(const Vec4& p) const {
    float dx = p.x - x, dy = p.y - y, dz = p.z - z, dw = p.w - w;
    float sum = (float)((double)dx * dx + (double)dy * dy + (double)dz * dz + (double)dw * dw);
    return std::sqrt(sum);
}

Vec4 Vec4::operator+(const Vec4& b) const { return Vec4(x + b.x, y + b.y, z + b.z, w + b.w); }
Vec4 Vec4::operator*(float s) const { return Vec4(x * s, y * s, z * s, w * s); }
Vec4 Vec4::operator/(float s) const { return Vec4(x / s, y / s, z / s, w / s); }

Vec4& Vec4::operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
}

bool Vec4::operator==(const Vec4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
bool Vec4::operator!=(const Vec4& b) const { return !(*this == b); }

// The first component that differs decides, from x to w, so w matters only when the other three
// tie.
bool Vec4::operator<(Vec4 b) const {
    if (x < b.x) return true;
    if (x > b.x) return false;
    if (y < b.y) return true;
    if (y > b.y) return false;
    if (z < b.z) return true;
    if (z > b.z) return false;
    return w < b.w;
}

bool operator>(const Vec4& a, const Vec4& b) { return b < a; }

// An index outside 0 to 3 reaches w, whereas Vec3 falls back to x. The reference is to the stored
// component, so assigning through it changes the vector.
float& Vec4::operator[](int index) {
    if (index == 0) return x;
    if (index == 1) return y;
    if (index == 2) return z;
    return w;
}

float Vec4::operator[](int index) const {
    if (index == 0) return x;
    if (index == 1) return y;
    if (index == 2) return z;
    return w;
}

}  // namespace Corvantis

/*
 * Implements a two-float vector: text and stream conversion, length and distance, and an ordering
 * by x and then y.
 */
#include "core/Vec2.h"

#include <cmath>
#include <cstdio>

#include "core/ComponentText.h"
#include "core/String.h"
#include "files/Stream.h"

namespace Corvantis {

Vec2::Vec2() : x(0), y(0) {}
Vec2::Vec2(float v) : x(v), y(v) {}
Vec2::Vec2(float x, float y) : x(x), y(y) {}

Vec2::Vec2(const std::string& text) : x(0), y(0) { ReadComponents(text, x, y); }

Vec2::Vec2(const Vec2& v) : Object(v), x(v.x), y(v.y) {}

Vec2& Vec2::operator=(const Vec2& v) {
    Object::operator=(v);
    x = v.x;
    y = v.y;
    return *this;
}

std::string Vec2::GetClassName() { return "Vec2"; }

std::string Vec2::Debug() { return "_{" + String::FromFloat(x) + "," + String::FromFloat(y) + "}"; }

std::string Vec2::ToString() const {
    // The longest float prints as 47 characters with its sign, so two of them with separator and
    // terminator need 97.
    char buffer[128];
    snprintf(buffer, sizeof(buffer), "%f, %f", x, y);
    return buffer;
}

void Vec2::WriteToStream(Stream* stream) {
    stream->WriteFloat(x);
    stream->WriteFloat(y);
}

// Reads in the order WriteToStream writes; the two must change together.
void Vec2::ReadFromStream(Stream* stream) {
    x = stream->ReadFloat();
    y = stream->ReadFloat();
}

float Vec2::Length() const {
    // The squares are summed in double and rounded to float once, before the root.
    float sum = (float)((double)x * x + (double)y * y);
    return std::sqrt(sum);
}

Vec2 Vec2::Normalize() const {
    float length = Length();
    if (length == 0) return Vec2(0, 0);
    return Vec2(x / length, y / length);
}

float Vec2::DistanceToPoint(const Vec2& p) const {
    float dx = p.x - x, dy = p.y - y;
    float sum = (float)((double)dx * dx + (double)dy * dy);
    return std::sqrt(sum);
}

Vec2& Vec2::operator*=(const Vec2& b) {
    x *= b.x;
    y *= b.y;
    return *this;
}

// y decides only when neither x is smaller: (1, 9) comes before (2, 0), and (1, 2) before (1, 3).
bool Vec2::operator<(Vec2 b) const {
    if (x < b.x) return true;
    if (x > b.x) return false;
    return y < b.y;
}

bool operator>(const Vec2& a, const Vec2& b) { return b < a; }

}  // namespace Corvantis

#pragma once

#include <string>

#include "core/Object.h"
#include "core/Vec2.h"
#include "core/Vec3.h"

namespace Corvantis {

class Stream;

// Four single-precision components: RGBA colours, matrix rows and shader values.
class Vec4 : public Object {
public:
    float x, y, z, w;

    Vec4();
    explicit Vec4(float v);
    Vec4(float x, float y, float z);  // (x, y, z, z)
    Vec4(float x, float y, float z, float w);
    Vec4(const Vec3& v, float w);
    // Numbers separated by ","; a missing component repeats the one before it,
    // and a text without any number gives (0, 0, 0, 0).
    explicit Vec4(const std::string& text);
    Vec4(const Vec4& v);
    Vec4& operator=(const Vec4& v);

    std::string GetClassName() override;
    std::string Debug() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual Vec2 xy() const;
    virtual Vec3 xyz() const;
    // "%f, %f, %f, %f". Through an Object the address text stays.
    virtual std::string ToString() const;
    virtual float Length() const;
    virtual float Dot(const Vec4& b) const;
    // No test for length 0: a zero vector gives four non-numbers.
    virtual Vec4 Normalize() const;
    virtual float DistanceToPoint(const Vec4& p) const;

    Vec4 operator+(const Vec4& b) const;
    Vec4 operator*(float s) const;
    Vec4 operator/(float s) const;
    Vec4& operator*=(float s);
    bool operator==(const Vec4& b) const;
    bool operator!=(const Vec4& b) const;
    bool operator<(Vec4 b) const;
    // 0 selects x, 1 y, 2 z, any other index w.
    float& operator[](int index);
    float operator[](int index) const;
};

bool operator>(const Vec4& a, const Vec4& b);

}  // namespace Corvantis

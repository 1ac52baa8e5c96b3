#pragma once

#include <string>

#include "core/Object.h"
#include "core/Vec2.h"

namespace Corvantis {

class Stream;
class dVec3;
class Quat;

// Three single-precision components: positions, directions, scales, RGB colours and
// Euler angles (x pitch, y yaw, z roll, in degrees).
class Vec3 : public Object {
public:
    float x, y, z;

    Vec3();
    explicit Vec3(float v);
    Vec3(float x, float y);  // (x, y, y)
    Vec3(float x, float y, float z);
    explicit Vec3(const dVec3& d);
    // The Euler angles of a quaternion, taken as it is (not normalised).
    explicit Vec3(const Quat& q);
    // Numbers separated by ","; a missing component repeats the one before it,
    // and a text without any number gives (0, 0, 0).
    explicit Vec3(const std::string& text);
    Vec3(const Vec3& v);
    Vec3& operator=(const Vec3& v);

    std::string GetClassName() override;
    std::string Debug() override;
    std::string ToString() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual bool operator<(Vec3 b) const;
    virtual Vec2 xy() const;
    virtual Vec2 zy() const;
    virtual Vec2 xz() const;
    virtual float Length() const;
    // Zero length gives (0, 0, 0).
    virtual Vec3 Normalize() const;
    virtual Vec3 Inverse() const;
    virtual float DistanceToPoint(const Vec3& p) const;
    virtual Vec3 Cross(const Vec3& b) const;
    virtual Vec3 Add(const Vec3& b) const;
    virtual Vec3 Subtract(const Vec3& b) const;
    virtual Vec3 Multiply(float s) const;
    virtual Vec3 Multiply(const Vec3& b) const;
    virtual Vec3 Divide(float s) const;
    virtual Vec3 Divide(const Vec3& b) const;
    virtual float Dot(const Vec3& b) const;
    // Puts the vector on the script stack without handing it to the collector.
    virtual void PushReference();

    Vec3 operator+(const Vec3& b) const { return Add(b); }
    Vec3 operator-(const Vec3& b) const { return Subtract(b); }
    Vec3 operator*(const Vec3& b) const { return Multiply(b); }
    Vec3 operator/(const Vec3& b) const { return Divide(b); }
    Vec3 operator*(float s) const { return Multiply(s); }
    Vec3 operator/(float s) const { return Divide(s); }
    Vec3 operator+(float s) const;
    Vec3 operator-(float s) const;
    dVec3 operator+(const dVec3& d) const;
    Vec3 operator-() const;
    Vec3& operator+=(const Vec3& b);
    Vec3& operator-=(const Vec3& b);
    Vec3& operator*=(float s);
    Vec3& operator/=(float s);
    Vec3& operator/=(const Vec3& b);
    bool operator==(const Vec3& b) const;
    bool operator!=(const Vec3& b) const;
    bool operator>(Vec3 b) const;
    // 1 selects y, 2 selects z, any other index x.
    float& operator[](int index);
    float operator[](int index) const;
};

// Component-wise minimum and maximum; on equal components, or when either is not a
// number, the first argument's component.
Vec3 Min(const Vec3& a, const Vec3& b);
Vec3 Max(const Vec3& a, const Vec3& b);

}  // namespace Corvantis

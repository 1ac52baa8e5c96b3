#pragma once

#include <string>

#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Stream;

// Three double-precision components, for positions that need more than a float holds.
// Length and Dot answer in single precision, and a scalar factor or divisor is first
// narrowed to a float; everything else keeps double precision.
class dVec3 : public Object {
public:
    double x, y, z;

    dVec3();
    explicit dVec3(const Vec3& v);
    explicit dVec3(double v);
    dVec3(double x, double y);  // (x, y, y)
    dVec3(double x, double y, double z);
    // Numbers separated by ","; a missing component repeats the one before it,
    // and a text without any number gives (0, 0, 0).
    explicit dVec3(const std::string& text);
    dVec3(const dVec3& v);
    dVec3& operator=(const dVec3& v);

    std::string GetClassName() override;
    std::string Debug() override;
    std::string ToString() override;
    // Each component as a 32-bit float: the same 12-byte record as a Vec3.
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual bool operator<(dVec3 b) const;
    virtual float Length() const;
    virtual dVec3 Normalize() const;
    virtual dVec3 Inverse() const;
    virtual double DistanceToPoint(const Vec3& p) const;
    virtual double DistanceToPoint(const dVec3& p) const;
    virtual dVec3 Cross(const dVec3& v) const;
    virtual dVec3 Add(const dVec3& v) const;
    virtual dVec3 Subtract(const dVec3& v) const;
    virtual dVec3 Multiply(float s) const;
    virtual dVec3 Multiply(const dVec3& v) const;
    virtual dVec3 Divide(float s) const;
    virtual dVec3 Divide(const dVec3& v) const;
    virtual float Dot(const dVec3& v) const;
    virtual void PushReference();

    dVec3 operator+(const dVec3& v) const { return Add(v); }
    dVec3 operator-(const dVec3& v) const { return Subtract(v); }
    dVec3 operator+(const Vec3& v) const;
    dVec3 operator-(const Vec3& v) const;
    dVec3 operator*(double s) const { return Multiply((float)s); }
    dVec3 operator/(double s) const { return Divide((float)s); }
    dVec3 operator*(const dVec3& v) const { return Multiply(v); }
    dVec3 operator/(const dVec3& v) const { return Divide(v); }
    bool operator==(const dVec3& v) const;
    // 1 selects y, 2 selects z, any other index x.
    double& operator[](int index);
    double operator[](int index) const;
};

}  // namespace Corvantis

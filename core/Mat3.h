#pragma once

#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Mat4;

// 3x3 matrix of three Vec3 rows, for rotation-only work and shader values.
class Mat3 : public Object {
public:
    Vec3 i, j, k;

    Mat3();  // identity
    Mat3(const Vec3& i, const Vec3& j, const Vec3& k);
    // The upper 3x3 part of m.
    explicit Mat3(const Mat4& m);
    Mat3(const Mat3& m);
    Mat3& operator=(const Mat3& m);
    ~Mat3() override;

    std::string GetClassName() override;

    virtual Mat3 Inverse() const;

    // 1 selects j, 2 selects k, any other index i.
    Vec3& operator[](int index);
    const Vec3& operator[](int index) const;
    // Row r of the product is b.r.x * i + b.r.y * j + b.r.z * k: b applies first.
    Mat3 Multiply(const Mat3& b) const;
    Mat3 operator*(const Mat3& b) const { return Multiply(b); }
    Mat3 Transpose() const;
    float GetDeterminant() const;
};

}  // namespace Corvantis

#pragma once

#include <string>

#include "core/Object.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "core/Vec4.h"

namespace Corvantis {

class Stream;

// 4x4 transform of four Vec4 rows: i, j and k are the images of the local X, Y and Z
// axes and t is the position, so a point p maps to p.x*i + p.y*j + p.z*k + t. The 16
// floats i.x, i.y, ..., t.w are the column-major order OpenGL takes. A.Multiply(B)
// applies B first. Angles are in degrees.
class Mat4 : public Object {
public:
    Vec4 i, j, k, t;

    Mat4();  // identity
    explicit Mat4(const float* a);
    Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw, float kx, float ky, float kz,
         float kw, float tx, float ty, float tz, float tw);
    // Rows from vectors, with w 0 for i, j and k and 1 for t.
    Mat4(const Vec3& i, const Vec3& j, const Vec3& k, const Vec3& t);
    Mat4(const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t);
    // Up to 16 numbers separated by ",", row i first; missing values are 0.
    explicit Mat4(const std::string& text);
    Mat4(const Mat4& m);
    Mat4& operator=(const Mat4& m);
    ~Mat4() override;

    std::string GetClassName() override;
    std::string Debug() override;
    std::string ToString() override;
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual void SetOrtho(float x0, float x1, float y0, float y1, float z0, float z1);
    virtual void SetFrustum(float x0, float x1, float y0, float y1, float nearz, float farz);
    virtual Mat4 Multiply(const Mat4& b) const;
    virtual Mat4 Transpose() const;
    // Inverse of the affine transform; the w components of the input are not read.
    virtual Mat4 Inverse() const;
    virtual float GetDeterminant() const;
    // The 16 floats in the order Mat4(const float*) takes them (the order OpenGL takes).
    void GetFloats(float* out) const;
    virtual Vec3 GetTranslation() const;
    virtual Vec3 GetRotation() const;
    virtual Vec3 GetScale() const;
    virtual Quat GetQuaternion() const;
    virtual Mat4 Normalize() const;
    // Turns the matrix so that axis 0 (X), 1 (Y) or 2 (Z) points along direction; the
    // rows become unit axes and t stays. Other axis values change nothing.
    virtual void AlignToVector(const Vec3& direction, unsigned char axis);
    virtual void SetIdentity();
    virtual void SetTransform(const Vec3& position, const Quat& rotation, const Vec3& scale);
    virtual void SetTranslation(float x, float y, float z);
    virtual void SetTranslation(const Vec3& position);
    virtual void SetRotation(const Quat& q);
    // Yaw turns +Z toward -X here, the opposite of the Quat built from Euler angles.
    virtual void SetRotation(float pitch, float yaw, float roll);
    virtual void SetRotation(const Vec3& angles);
    virtual void SetRotation(const Vec4& q);
    virtual void SetScale(const Vec3& scale);
    virtual void SetRotationX(float angle);
    virtual void SetRotationY(float angle);
    virtual void SetRotationZ(float angle);

    bool operator==(const Mat4& m) const;
    bool operator!=(const Mat4& m) const;
    Vec3 operator*(const Vec3& p) const;
    Mat4 operator*(const Mat4& b) const { return Multiply(b); }
    Mat4& operator*=(const Mat4& b);
    // 1 selects j, 2 selects k, 3 selects t, any other index i.
    Vec4& operator[](int index);
    const Vec4& operator[](int index) const;
    Mat4 GetInverse() const { return Inverse(); }
    void GetQuaternion(Quat& out) const;
    // The rotation and the scale together, each as GetQuaternion and GetScale answer it.
    void GetQuaternion(Quat& rotation, Vec3& scale) const;

    // out = a applied after b over the 3x3 parts and positions; out's w components are
    // not written, and out must be neither a nor b.
    static void MultiplyAffine(const Mat4& a, const Mat4& b, Mat4& out);
};

}  // namespace Corvantis

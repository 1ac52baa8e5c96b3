/*
 * Tests the 4x4 and 3x3 matrices: building them, Euler and quaternion rotation, products,
 * inverses, projections and streaming. Rows i, j and k hold the axes and row t the translation, so
 * a transformed point is x * i + y * j + z * k + t. Products apply the right-hand matrix first,
 * and many expected values depend on that order. Rotations built one way are compared with the
 * same rotation built another way, mostly within a small tolerance, while copied or stored values
 * must match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Mat3.h"
#include "core/Mat4.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;

namespace {
// Passing false for withT leaves out the translation row, for comparing rotations alone. An eps of
// 0 asks for equal values.
void ExpectRowsNear(const Mat4& a, const Mat4& b, float eps, bool withT = true) {
    for (int r = 0; r < (withT ? 4 : 3); ++r) {
        SCOPED_TRACE(r);
        EXPECT_VEC4_NEAR(a[r], b[r].x, b[r].y, b[r].z, b[r].w, eps);
    }
}

using MathTest::Translation;

Mat4 RotationY(float a) {
    Mat4 m;
    m.SetRotationY(a);
    return m;
}
}  // namespace

TEST(Mat4, ConstructorsAndText) {
    Mat4 identity;
    EXPECT_EQ(identity.Debug(), "{[0]=_{1,0,0,0},[1]=_{0,1,0,0},[2]=_{0,0,1,0},[3]=_{0,0,0,1}}");
    EXPECT_EQ(identity.ToString(),
              "1.000000, 0.000000, 0.000000, 0.000000;\n0.000000, 1.000000, 0.000000, 0.000000;\n"
              "0.000000, 0.000000, 1.000000, 0.000000;\n0.000000, 0.000000, 0.000000, 1.000000;");
    // Numbers missing from the text become 0 and not identity values, so an empty text gives an
    // all-zero matrix. Numbers after the sixteenth are dropped.
    Mat4 text(std::string("1,2,3"));
    EXPECT_EQ(text, Mat4(1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Mat4(std::string("")), Mat4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    Mat4 seventeen(std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"));
    EXPECT_EQ(seventeen.t, Vec4(13, 14, 15, 16));
    const float values[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Mat4(values), seventeen);
    // Rows given as three-component vectors get a w of 0, and the translation row gets 1, which
    // keeps the matrix affine.
    Mat4 rows3(Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9), Vec3(10, 11, 12));
    EXPECT_EQ(rows3.i, Vec4(1, 2, 3, 0));
    EXPECT_EQ(rows3.t, Vec4(10, 11, 12, 1));
    EXPECT_EQ(identity.GetClassName(), "Mat4");
    EXPECT_EQ(identity.GetClass(), 0);
    Mat4 nan = identity;
    nan.t.x = std::nanf("");
    // Equality goes by float comparison, and NaN equals nothing, so a matrix holding one is not
    // equal even to itself.
    EXPECT_FALSE(nan == nan);
}

TEST(Mat4, Indexing) {
    Mat4 m(std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
    // An index outside 0 to 3 falls back to the first row, so 7 and -1 both read a 1.
    const int indices[] = {0, 1, 2, 3, 7, -1};
    const float firsts[] = {1, 5, 9, 13, 1, 1};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(m[indices[n]].x, firsts[n]) << indices[n];
}

TEST(Mat4, EulerRotation) {
    Mat4 yaw, pitch;
    yaw.SetRotation(0, 90, 0);
    pitch.SetRotation(90, 0, 0);
    // Angles are in degrees. A yaw of 90 turns +z to -x, and a pitch of 90 turns +z to -y.
    EXPECT_VEC3_NEAR(yaw * Vec3(0, 0, 1), -1, 0, 0, 1e-6);
    EXPECT_VEC3_NEAR(pitch * Vec3(0, 0, 1), 0, -1, 0, 1e-6);

    Mat4 m = Translation(4, 5, 6);
    m.SetRotation(10, 20, 30);
    Mat4 composed = RotationY(20), rx, rz;
    rx.SetRotationX(10);
    rz.SetRotationZ(30);
    // Euler rotation equals Y * X * Z. As the right-hand factor acts first, a point is rolled,
    // then pitched, then yawed. The comparison uses no tolerance.
    composed = composed.Multiply(rx).Multiply(rz);
    ExpectRowsNear(m, composed, 0, false);
    EXPECT_EQ(m.t, Vec4(4, 5, 6, 1));  // t untouched
    // The yaw comes back negated: 20 went in through SetRotation and -20 is read out.
    EXPECT_VEC3_NEAR(m.GetRotation(), 10, -20, 30, 1e-4);

    Mat4 q;
    // The quaternion's Euler angles use the opposite yaw sign to the matrix, so 20 here matches
    // -20 in e.
    q.SetRotation(Quat(Vec3(10, 20, 30)));
    Mat4 e;
    e.SetRotation(10, -20, 30);
    ExpectRowsNear(q, e, 1e-6);
}

TEST(Mat4, MultiplyAppliesTheArgumentFirst) {
    Mat4 r = Translation(1, 0, 0).Multiply(RotationY(90));
    // The rotation takes (1, 0, 0) to (0, 0, 1), then the translation adds 1 in x. The other order
    // would give (0, 0, 2).
    EXPECT_VEC3_NEAR(r * Vec3(1, 0, 0), 1, 0, 1, 1e-6);
    Mat4 m = Translation(1, 0, 0);
    // Source and target are the same object, so the product must not read rows it has already
    // overwritten; the translations add up to 2.
    m *= m;
    EXPECT_EQ(m.t, Vec4(2, 0, 0, 1));
    EXPECT_EQ(Translation(1, 2, 3) * Translation(1, 1, 1), Translation(2, 3, 4));
}

TEST(Mat4, Inverse) {
    EXPECT_EQ(Translation(1, 2, 3).Inverse(), Translation(-1, -2, -3));
    Mat4 a;
    a.SetTransform(Vec3(3, -2, 7), Quat(Vec3(20, 50, -30)), Vec3(2, 0.5f, 3));
    // The scale differs per axis, so transposing the rotation part would not be enough to invert
    // this matrix.
    ExpectRowsNear(a.Multiply(a.Inverse()), Mat4(), 1e-5);
    EXPECT_EQ(a.GetInverse(), a.Inverse());
    // A projection's w components are not read.
    Mat4 p;
    p.SetFrustum(-1, 1, -1, 1, 1, 3);
    Mat4 inverse = p.Inverse();
    // The frustum matrix has w values of 0 in t and -1 in k, yet the inverse gets the affine 1 and
    // 0.
    EXPECT_EQ(inverse.t.w, 1.0f);
    EXPECT_EQ(inverse.k.w, 0.0f);
    EXPECT_FLOAT_EQ(Mat4().GetDeterminant(), 1);
    Mat4 singular(Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1));
    // The first row is zero, so the determinant is 0 and dividing by it gives values that are not
    // finite. No error is raised, so callers have to check.
    EXPECT_FALSE(std::isfinite(singular.Inverse().i.x) && std::isfinite(singular.Inverse().j.y));
}

TEST(Mat4, Quaternion) {
    Mat4 m;
    m.SetRotationX(60);
    // The parts are the sine and cosine of half the angle: sin 30 = 0.5 and cos 30 = 0.866. The x
    // part is negative for a positive SetRotationX angle.
    EXPECT_QUAT_NEAR(m.GetQuaternion(), -0.5f, 0, 0, 0.8660254f, 1e-6);
    Mat4 scaled = m;
    scaled.i = scaled.i * 2;
    scaled.j = scaled.j * 2;
    scaled.k = scaled.k * 2;
    // Neither the scale of 2 on the axes nor this stray w may affect the quaternion, and the
    // matrix itself must stay as it was.
    scaled.i.w = 7;
    Mat4 before = scaled;
    EXPECT_QUAT_NEAR(scaled.GetQuaternion(), -0.5f, 0, 0, 0.8660254f, 1e-6);
    EXPECT_EQ(scaled, before);
    Quat out;
    scaled.GetQuaternion(out);
    EXPECT_QUAT_NEAR(out, -0.5f, 0, 0, 0.8660254f, 1e-6);

    Mat4 y, z;
    y.SetRotationY(40);
    z.SetRotationZ(40);
    // Half of the 40 degrees, turned into radians. The y part comes out positive and the z part
    // negative.
    float s = std::sin(20 * 0.0174532925f), c = std::cos(20 * 0.0174532925f);
    EXPECT_QUAT_NEAR(y.GetQuaternion(), 0, s, 0, c, 1e-6);
    EXPECT_QUAT_NEAR(z.GetQuaternion(), 0, 0, -s, c, 1e-6);

    // Every branch of the trace choice reproduces the rotation.
    const Vec3 angles[] = {Vec3(10, 20, 30), Vec3(170, 0, 0), Vec3(0, 170, 0), Vec3(0, 0, 170), Vec3(-120, 60, 150)};
    for (const Vec3& a : angles) {
        SCOPED_TRACE(Vec3(a).ToString());
        Mat4 r;
        r.SetRotation(a);
        Mat4 back;
        back.SetRotation(r.GetQuaternion());
        // The matrices are compared and not the quaternions, since q and -q stand for the same
        // rotation.
        ExpectRowsNear(back, r, 1e-5, false);
    }
}

TEST(Mat4, ScaleTranslationNormalize) {
    Mat4 m;
    m.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(2, 3, 4));
    // The scale is read back as the length of each axis row, which rotation does not change.
    EXPECT_VEC3_NEAR(m.GetScale(), 2, 3, 4, 1e-5);
    EXPECT_EQ(m.GetTranslation(), Vec3(1, 2, 3));
    Mat4 n = m.Normalize();
    EXPECT_NEAR(n.i.Length(), 1, 1e-6);
    EXPECT_EQ(n.t, m.t);
    Mat4 s;
    s.SetScale(Vec3(2, 3, 4));
    EXPECT_EQ(s, Mat4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    Mat4 t = Mat4().Transpose();
    EXPECT_EQ(t, Mat4());
    // Transposing moves the translation into the w column, so its x of 1 ends up in i.w.
    EXPECT_EQ(Translation(1, 2, 3).Transpose().i, Vec4(1, 0, 0, 1));
}

TEST(Mat4, AlignToVector) {
    struct Case {
        Vec3 direction;
        unsigned char axis;
        Vec4 i, j, k;
    };
    // The axis number picks the row that is to point along the direction: 0 for i, 1 for j, 2 for
    // k. A zero direction is treated as +z, so the chosen row becomes (0, 0, 1). The -0.0 entries
    // match plain zeros in a tolerance check.
    const Case cases[] = {
        {Vec3(0, 0, 5), 2, Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0)},
        {Vec3(0, 0, 0), 0, Vec4(0, 0, 1, 0), Vec4(0, -1, 0, -0.0f), Vec4(1, 0, 0, 0)},
        {Vec3(0, 0, 0), 1, Vec4(-1, 0, 0, -0.0f), Vec4(0, 0, 1, 0), Vec4(0, 1, 0, 0)},
    };
    for (const Case& c : cases) {
        Mat4 m = Translation(7, 8, 9);
        m.AlignToVector(c.direction, c.axis);
        EXPECT_VEC4_NEAR(m.i, c.i.x, c.i.y, c.i.z, c.i.w, 1e-6);
        EXPECT_VEC4_NEAR(m.j, c.j.x, c.j.y, c.j.z, c.j.w, 1e-6);
        EXPECT_VEC4_NEAR(m.k, c.k.x, c.k.y, c.k.z, c.k.w, 1e-6);
        EXPECT_EQ(m.t, Vec4(7, 8, 9, 1));
    }
    Mat4 x;
    x.AlignToVector(Vec3(1, 0, 0), 2);
    EXPECT_VEC4_NEAR(x.k, 1, 0, 0, 0, 1e-6);
    Mat4 diagonal;
    diagonal.AlignToVector(Vec3(1, 2, 3), 2);
    Vec3 unit = Vec3(1, 2, 3).Normalize();
    EXPECT_VEC4_NEAR(diagonal.k, unit.x, unit.y, unit.z, 0, 1e-6);
    EXPECT_NEAR(diagonal.GetDeterminant(), 1, 1e-6);
    Mat4 unchanged;
    unchanged.SetRotation(10, 20, 30);
    Mat4 copy = unchanged;
    // An axis number above 2 leaves the matrix as it was.
    unchanged.AlignToVector(Vec3(1, 2, 3), 3);
    EXPECT_EQ(unchanged, copy);
    for (unsigned char axis = 0; axis < 3; ++axis) {
        Mat4 m;
        m.AlignToVector(Vec3(1, 2, 3), axis);
        // A determinant of 1 means that the other two rows were rebuilt at right angles and unit
        // length, without mirroring.
        EXPECT_NEAR(m.GetDeterminant(), 1, 1e-6);
        EXPECT_VEC4_NEAR(m[axis], unit.x, unit.y, unit.z, 0, 1e-6);
    }
}

TEST(Mat4, Projections) {
    Mat4 o;
    // The scale is 2 / 800 = 0.0025 in x and -2 / 600 in y. The negative y puts the origin at the
    // top left: (0, 0) maps to (-1, 1) and (800, 600) to (1, -1).
    o.SetOrtho(0, 800, 0, 600, -1, 1);
    EXPECT_VEC4_NEAR(o.i, 0.0025f, 0, 0, 0, 0);
    EXPECT_VEC4_NEAR(o.j, 0, -1.0f / 300, 0, 0, 1e-9);
    EXPECT_VEC4_NEAR(o.k, 0, 0, 1, 0, 0);
    EXPECT_VEC4_NEAR(o.t, -1, 1, 0, 1, 0);
    EXPECT_VEC3_NEAR(o * Vec3(0, 0, 0), -1, 1, 0, 0);
    EXPECT_VEC3_NEAR(o * Vec3(800, 600, 0), 1, -1, 0, 1e-6);
    Mat4 f;
    f.SetFrustum(-1, 1, -1, 1, 1, 3);
    // Clip z is 2 * z + 3 and clip w is -z. At the near plane, z = -1, the depth is 1 / 1 = 1; at
    // the far plane, z = -3, it is -3 / 3 = -1.
    EXPECT_EQ(f, Mat4(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, -1, 0, 0, 3, 0));
}

TEST(Mat4, MultiplyAffine) {
    Mat4 a, b;
    a.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(1, 2, 1));
    b.SetTransform(Vec3(-4, 0, 2), Quat(Vec3(-40, 5, 60)), Vec3(3, 1, 1));
    // The w column is filled with marker values, because MultiplyAffine writes only x, y and z of
    // each row and must leave w alone.
    Mat4 out(std::string("0,0,0,9,0,0,0,8,0,0,0,7,0,0,0,6"));
    Mat4::MultiplyAffine(a, b, out);
    Mat4 full = a.Multiply(b);
    for (int r = 0; r < 4; ++r) EXPECT_VEC3_NEAR(out[r].xyz(), full[r].x, full[r].y, full[r].z, 1e-5);
    EXPECT_EQ(out.i.w, 9.0f);
    EXPECT_EQ(out.t.w, 6.0f);
}

TEST(Mat4, StreamRecord) {
    Mat4 identity;
    std::vector<unsigned char> bytes = MathTest::Record(identity);
    // Sixteen floats of 4 bytes each. The first four bytes are 1.0f with the lowest byte first.
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
              (std::vector<unsigned char>{0, 0, 0x80, 0x3F}));
    Mat4 m;
    m.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(1, 1, 1));
    // Starts from an all-zero matrix, so values left over from a default identity cannot pass for
    // ones that were read.
    Mat4 back(std::string(""));
    EXPECT_EQ(MathTest::ReadBack(back, MathTest::Record(m)), 64);
    EXPECT_EQ(back, m);
}

TEST(Mat3, Operations) {
    Mat3 identity;
    EXPECT_EQ(identity.i, Vec3(1, 0, 0));
    EXPECT_EQ(identity.k, Vec3(0, 0, 1));
    Mat4 m(std::string("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"));
    // Takes x, y and z of the first three rows; the w column and the translation are dropped.
    Mat3 part(m);
    EXPECT_EQ(part.i, Vec3(1, 2, 3));
    EXPECT_EQ(part.j, Vec3(5, 6, 7));
    EXPECT_EQ(part.k, Vec3(9, 10, 11));
    // As with Mat4, an index out of range reads the first row.
    EXPECT_EQ(part[3].x, 1.0f);
    EXPECT_EQ(part[-1].x, 1.0f);
    EXPECT_EQ(part[2].x, 9.0f);

    Mat4 r;
    r.SetRotation(20, 40, 60);
    Mat3 rotation(r);
    Mat3 inverse = rotation.Inverse(), transpose = rotation.Transpose();
    // For a pure rotation the inverse is the transpose, which checks Inverse against a much
    // simpler operation.
    for (int n = 0; n < 3; ++n) EXPECT_VEC3_NEAR(inverse[n], transpose[n].x, transpose[n].y, transpose[n].z, 1e-6);
    Mat3 product = rotation * inverse;
    // The comparisons yield 1 on the diagonal and 0 elsewhere, which are the identity's rows.
    for (int n = 0; n < 3; ++n) EXPECT_VEC3_NEAR(product[n], n == 0, n == 1, n == 2, 1e-6);
    // Multiply applies its argument first, as Mat4 does.
    Mat4 a, b;
    a.SetRotationX(30);
    b.SetRotationY(50);
    // The product of the 3x3 parts must equal the 3x3 part of the full product, so both types keep
    // the same order.
    Mat3 ab = Mat3(a) * Mat3(b);
    Mat3 expected(a.Multiply(b));
    for (int n = 0; n < 3; ++n) EXPECT_VEC3_NEAR(ab[n], expected[n].x, expected[n].y, expected[n].z, 1e-6);
    EXPECT_NEAR(Mat3(Vec3(2, 0, 0), Vec3(0, 3, 0), Vec3(0, 0, 4)).GetDeterminant(), 24, 0);
    // Mat3 keeps the object's texts.
    EXPECT_EQ(identity.Debug(), "{}");
    EXPECT_EQ(identity.ToString(), Object::GetAddress(&identity));
    EXPECT_EQ(identity.GetClassName(), "Mat3");
}

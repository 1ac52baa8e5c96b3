/*
 * A 3x3 matrix held as rows and applied to row vectors, whose x, y and z weight i, j and k.
 * Combine forms that weighted sum, and Multiply calls it once for each row of b. Products are
 * summed in double and rounded to float at the end.
 */
#include "core/Mat3.h"

#include "core/Mat4.h"

namespace Corvantis {

Mat3::Mat3() : i(1, 0, 0), j(0, 1, 0), k(0, 0, 1) {}
Mat3::Mat3(const Vec3& i, const Vec3& j, const Vec3& k) : i(i), j(j), k(k) {}
Mat3::Mat3(const Mat4& m) : i(m.i.x, m.i.y, m.i.z), j(m.j.x, m.j.y, m.j.z), k(m.k.x, m.k.y, m.k.z) {}
Mat3::Mat3(const Mat3& m) : Object(m), i(m.i), j(m.j), k(m.k) {}
Mat3::~Mat3() {}

Mat3& Mat3::operator=(const Mat3& m) {
    Object::operator=(m);
    i = m.i;
    j = m.j;
    k = m.k;
    return *this;
}

std::string Mat3::GetClassName() { return "Mat3"; }

Vec3& Mat3::operator[](int index) {
    if (index == 1) return j;
    if (index == 2) return k;
    return i;
}

const Vec3& Mat3::operator[](int index) const {
    if (index == 1) return j;
    if (index == 2) return k;
    return i;
}

// For example f = (2, 0, 1) with a = (1, 0, 0) and c = (0, 0, 3) gives (2, 0, 3), whatever b
// holds.
static Vec3 Combine(const Vec3& f, const Vec3& a, const Vec3& b, const Vec3& c) {
    return Vec3((float)((double)f.x * a.x + (double)f.y * b.x + (double)f.z * c.x),
                (float)((double)f.x * a.y + (double)f.y * b.y + (double)f.z * c.y),
                (float)((double)f.x * a.z + (double)f.y * b.z + (double)f.z * c.z));
}

Mat3 Mat3::Multiply(const Mat3& b) const {
    return Mat3(Combine(b.i, i, j, k), Combine(b.j, i, j, k), Combine(b.k, i, j, k));
}

Mat3 Mat3::Transpose() const { return Mat3(Vec3(i.x, j.x, k.x), Vec3(i.y, j.y, k.y), Vec3(i.z, j.z, k.z)); }

float Mat3::GetDeterminant() const {
    return (float)((double)i.x * ((double)j.y * k.z - (double)j.z * k.y) -
                   (double)i.y * ((double)j.x * k.z - (double)j.z * k.x) +
                   (double)i.z * ((double)j.x * k.y - (double)j.y * k.x));
}

// Transposed cofactors times the reciprocal of the determinant. With 2, 4 and 5 on the diagonal
// the determinant is 40 and m.i.x is 20 / 40 = 0.5. A determinant of 0 makes r infinite, so the
// entries come out infinite or not-a-number and no error is raised.
Mat3 Mat3::Inverse() const {
    double r = 1.0f / GetDeterminant();
    Mat3 m;
    m.i = Vec3((float)(((double)j.y * k.z - (double)j.z * k.y) * r),
               (float)(-((double)i.y * k.z - (double)i.z * k.y) * r),
               (float)(((double)i.y * j.z - (double)i.z * j.y) * r));
    m.j = Vec3((float)(-((double)j.x * k.z - (double)j.z * k.x) * r),
               (float)(((double)i.x * k.z - (double)i.z * k.x) * r),
               (float)(-((double)i.x * j.z - (double)i.z * j.x) * r));
    m.k = Vec3((float)(((double)j.x * k.y - (double)j.y * k.x) * r),
               (float)(-((double)i.x * k.y - (double)i.y * k.x) * r),
               (float)(((double)i.x * j.y - (double)i.y * j.x) * r));
    return m;
}

}  // namespace Corvantis

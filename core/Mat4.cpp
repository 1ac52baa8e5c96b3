/*
 * Builds, combines and takes apart 4x4 matrices whose rows i, j and k are the axes and t the
 * translation. Points are row vectors: p becomes p.x * i + p.y * j + p.z * k + t, so in a product
 * the right operand applies first. Inverse and GetDeterminant work from the upper 3x3 part and
 * expect a last column of 0, 0, 0, 1. The setters differ in what they leave alone: the angle and
 * Vec4 forms of SetRotation and AlignToVector keep t, while the others overwrite the whole matrix.
 */
#include "core/Mat4.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Mat3.h"
#include "core/Math.h"
#include "core/String.h"
#include "files/Stream.h"

namespace Corvantis {

Mat4::Mat4() : i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0), t(0, 0, 0, 1) {}

Mat4::Mat4(const float* a)
    : i(a[0], a[1], a[2], a[3]),
      j(a[4], a[5], a[6], a[7]),
      k(a[8], a[9], a[10], a[11]),
      t(a[12], a[13], a[14], a[15]) {}

// Row after row, so the translation lands in elements 12 to 14, where OpenGL expects it.
void Mat4::GetFloats(float* out) const {
    const float a[16] = {i.x, i.y, i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w};
    for (int n = 0; n < 16; ++n) out[n] = a[n];
}

Mat4::Mat4(float ix, float iy, float iz, float iw, float jx, float jy, float jz, float jw, float kx, float ky, float kz,
           float kw, float tx, float ty, float tz, float tw)
    : i(ix, iy, iz, iw), j(jx, jy, jz, jw), k(kx, ky, kz, kw), t(tx, ty, tz, tw) {}

Mat4::Mat4(const Vec3& i, const Vec3& j, const Vec3& k, const Vec3& t) : i(i, 0), j(j, 0), k(k, 0), t(t, 1) {}

Mat4::Mat4(const Vec4& i, const Vec4& j, const Vec4& k, const Vec4& t) : i(i), j(j), k(k), t(t) {}

// Starts from zeros, not from identity, so numbers missing at the end of the text stay 0.
Mat4::Mat4(const std::string& text) : i(0, 0, 0, 0), j(0, 0, 0, 0), k(0, 0, 0, 0), t(0, 0, 0, 0) {
    std::vector<std::string> pieces = String::Split(text, ",");
    // The seventh number (n = 6) goes to row 1, component 2, which is j.z. Numbers past the
    // sixteenth are ignored.
    for (size_t n = 0; n < pieces.size() && n < 16; ++n)
        (*this)[(int)(n / 4)][(int)(n % 4)] = (float)atof(pieces[n].c_str());
}

Mat4::Mat4(const Mat4& m) : Object(m), i(m.i), j(m.j), k(m.k), t(m.t) {}
Mat4::~Mat4() {}

Mat4& Mat4::operator=(const Mat4& m) {
    Object::operator=(m);
    i = m.i;
    j = m.j;
    k = m.k;
    t = m.t;
    return *this;
}

std::string Mat4::GetClassName() { return "Mat4"; }

std::string Mat4::Debug() {
    return "{[0]=" + i.Debug() + ",[1]=" + j.Debug() + ",[2]=" + k.Debug() + ",[3]=" + t.Debug() + "}";
}

std::string Mat4::ToString() {
    char buffer[1024];
    snprintf(buffer, sizeof(buffer), "%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;\n%f, %f, %f, %f;", i.x, i.y,
             i.z, i.w, j.x, j.y, j.z, j.w, k.x, k.y, k.z, k.w, t.x, t.y, t.z, t.w);
    return buffer;
}

void Mat4::WriteToStream(Stream* stream) {
    i.WriteToStream(stream);
    j.WriteToStream(stream);
    k.WriteToStream(stream);
    t.WriteToStream(stream);
}

void Mat4::ReadFromStream(Stream* stream) {
    i.ReadFromStream(stream);
    j.ReadFromStream(stream);
    k.ReadFromStream(stream);
    t.ReadFromStream(stream);
}

// Maps x0 to -1 and x1 to 1, but y0 to 1 and y1 to -1, so that y runs downwards. With x from 0 to
// 800 and y from 0 to 600, the point (0, 0) lands at the top left, (-1, 1). No range may be empty,
// since each width is a divisor.
void Mat4::SetOrtho(float x0, float x1, float y0, float y1, float z0, float z1) {
    i = Vec4(2 / (x1 - x0), 0, 0, 0);
    j = Vec4(0, 2 / (y0 - y1), 0, 0);
    k = Vec4(0, 0, 2 / (z1 - z0), 0);
    t = Vec4(-(x1 + x0) / (x1 - x0), -(y0 + y1) / (y0 - y1), -(z1 + z0) / (z1 - z0), 1);
}

// The -1 in k puts -z into w, so visible points have negative z. Depth runs from 1 at the near
// plane to -1 at the far one: with nearz 1 and farz 3, k.z is 2 and t.z is 3, so z = -1 gives 1 /
// 1 and z = -3 gives -3 / 3. As in SetOrtho, y0 is the upper edge.
void Mat4::SetFrustum(float x0, float x1, float y0, float y1, float nearz, float farz) {
    i = Vec4(2 * nearz / (x1 - x0), 0, 0, 0);
    j = Vec4(0, 2 * nearz / (y0 - y1), 0, 0);
    k = Vec4((x1 + x0) / (x1 - x0), (y0 + y1) / (y0 - y1), (farz + nearz) / (farz - nearz), -1);
    t = Vec4(0, 0, 2 * nearz * farz / (farz - nearz), 0);
}

// f.x * a + f.y * b + f.z * c + f.w * d over all four components.
static Vec4 Combine(const Vec4& f, const Mat4& m) {
    Vec4 r;
    for (int n = 0; n < 4; ++n) {
        r[n] = (float)((double)f.x * m.i[n] + (double)f.y * m.j[n] + (double)f.z * m.k[n] + (double)f.w * m.t[n]);
    }
    return r;
}

// The 1 in b.t.w is what adds this matrix's own translation to the product. If this moves by (5,
// 0, 0) and b scales by 2, a point at x = 1 is scaled first and ends at 7.
Mat4 Mat4::Multiply(const Mat4& b) const {
    return Mat4(Combine(b.i, *this), Combine(b.j, *this), Combine(b.k, *this), Combine(b.t, *this));
}

Mat4 Mat4::Transpose() const {
    return Mat4(i.x, j.x, k.x, t.x, i.y, j.y, k.y, t.y, i.z, j.z, k.z, t.z, i.w, j.w, k.w, t.w);
}

// Equals the full determinant as long as the last column is 0, 0, 0, 1; a projection matrix does
// not meet that.
float Mat4::GetDeterminant() const { return Mat3(*this).GetDeterminant(); }

Mat4 Mat4::Inverse() const {
    // The upper 3x3 part inverts on its own; the translation is then carried back through it.
    Mat3 inverse = Mat3(*this).Inverse();
    Mat4 m;
    m.i = Vec4(inverse.i, 0);
    m.j = Vec4(inverse.j, 0);
    m.k = Vec4(inverse.k, 0);
    // The new translation is -t taken through the inverted rows. With scale 2 and t.x = 4, the
    // inverse has i.x = 0.5 and t.x = -2: x = 3 goes to 10, and back to 5 - 2 = 3.
    for (int n = 0; n < 3; ++n) {
        m.t[n] = (float)-((double)t.x * m.i[n] + (double)t.y * m.j[n] + (double)t.z * m.k[n]);
    }
    m.t.w = 1;
    return m;
}

Vec3 Mat4::GetTranslation() const { return Vec3(t.x, t.y, t.z); }

Vec3 Mat4::GetRotation() const { return Vec3(GetQuaternion()); }

// Plain floats, no vector temporaries: these run for every moved body in every step.
Vec3 Mat4::GetScale() const {
    return Vec3(Math::Length(i.x, i.y, i.z), Math::Length(j.x, j.y, j.z), Math::Length(k.x, k.y, k.z));
}

// The rotation of rows of lengths li, lj and lk: the rows are made unit first, so that scale
// does not reach the rotation.
static Quat QuaternionOfRows(const Mat4& r, float li, float lj, float lk) {
    struct Row {
        float x, y, z;
    };
    // A row of length 0 divides zero by zero, and since every sum below uses all three diagonal
    // entries, the whole quaternion is then not-a-number.
    Row ui{r.i.x / li, r.i.y / li, r.i.z / li}, uj{r.j.x / lj, r.j.y / lj, r.j.z / lj},
        uk{r.k.x / lk, r.k.y / lk, r.k.z / lk};
    float a = ui.x, b = uj.y, c = uk.z;
    // For a unit quaternion these sums are 4ww - 1, 4xx - 1, 4yy - 1 and 4zz - 1, so the largest
    // one marks the component of largest magnitude. Dividing by that component keeps f finite. A
    // half turn about z has the diagonal -1, -1, 1: s0 is -1, which would make m 0, while s3 is 3
    // and gives m = 1.
    float s0 = a + b + c, s1 = a - b - c, s2 = b - a - c, s3 = c - a - b;
    int choice = 0;
    float s = s0;
    if (s1 > s) s = s1, choice = 1;
    if (s2 > s) s = s2, choice = 2;
    if (s3 > s) s = s3, choice = 3;
    float m = 0.5f * std::sqrt(s + 1);
    float f = 0.25f / m;
    Quat q;
    switch (choice) {
    case 0:
        q.w = m;
        q.x = (uk.y - uj.z) * f;
        q.y = (ui.z - uk.x) * f;
        q.z = (uj.x - ui.y) * f;
        break;
    case 1:
        q.x = m;
        q.w = (uk.y - uj.z) * f;
        q.y = (ui.y + uj.x) * f;
        q.z = (uk.x + ui.z) * f;
        break;
    case 2:
        q.y = m;
        q.w = (ui.z - uk.x) * f;
        q.x = (ui.y + uj.x) * f;
        q.z = (uj.z + uk.y) * f;
        break;
    default:
        // This case yields the quaternion with all four signs turned, which stands for the same
        // rotation.
        q.z = -m;
        q.w = (ui.y - uj.x) * f;
        q.x = -(uk.x + ui.z) * f;
        q.y = -(uj.z + uk.y) * f;
        break;
    }
    return q;
}

Quat Mat4::GetQuaternion() const {
    return QuaternionOfRows(*this, Math::Length(i.x, i.y, i.z), Math::Length(j.x, j.y, j.z),
                            Math::Length(k.x, k.y, k.z));
}

// GetQuaternion and GetScale with the row lengths taken once.
void Mat4::GetQuaternion(Quat& rotation, Vec3& scale) const {
    const float li = Math::Length(i.x, i.y, i.z), lj = Math::Length(j.x, j.y, j.z), lk = Math::Length(k.x, k.y, k.z);
    rotation = QuaternionOfRows(*this, li, lj, lk);
    scale = Vec3(li, lj, lk);
}

void Mat4::GetQuaternion(Quat& out) const { out = GetQuaternion(); }

// Removes scale from the axes and leaves the translation as it is.
Mat4 Mat4::Normalize() const { return Mat4(i.Normalize(), j.Normalize(), k.Normalize(), t); }

void Mat4::AlignToVector(const Vec3& d, unsigned char axis) {
    // Length of d in the xz plane. The pitch and yaw made from it turn row k of m onto the
    // direction of d, and the switch then hands that row to the chosen axis.
    float h = std::sqrt((float)((double)d.x * d.x + (double)d.z * d.z));
    float pitch = Math::ATan2(-d.y, h);
    float yaw = Math::ATan2(-d.x, d.z);
    Mat4 m;
    m.SetRotation(pitch, yaw, 0);
    auto negated = [](const Vec4& v) { return Vec4(-v.x, -v.y, -v.z, -v.w); };
    switch (axis) {
    case 0: {
        // Exchanging two rows alone would mirror the matrix; negating the third row restores its
        // handedness. Case 1 does the same with j and k exchanged and i negated.
        Vec4 ni = m.k, nj = negated(m.j), nk = m.i;
        i = ni, j = nj, k = nk;
        break;
    }
    case 1: {
        Vec4 ni = negated(m.i), nj = m.k, nk = m.j;
        i = ni, j = nj, k = nk;
        break;
    }
    case 2:
        i = m.i, j = m.j, k = m.k;
        break;
    default:
        // Any other axis leaves the matrix unchanged.
        break;
    }
}

void Mat4::SetIdentity() {
    i = Vec4(1, 0, 0, 0);
    j = Vec4(0, 1, 0, 0);
    k = Vec4(0, 0, 1, 0);
    t = Vec4(0, 0, 0, 1);
}

// Rows i, j and k of the rotation of the quaternion (x, y, z, w), taken as it is.
static void RowsFromQuaternion(float x, float y, float z, float w, Vec4& i, Vec4& j, Vec4& k) {
    // The quaternion must have length 1, or the rows stretch: (0, 0, 1, 1) gives i = (-1, -2, 0).
    // For a quarter turn with z and w both about 0.707, i is (0, -1, 0), the opposite sense to
    // SetRotationZ with a positive angle.
    float xx = x * x, yy = y * y, zz = z * z;
    float xy = x * y, xz = x * z, yz = y * z;
    float wx = w * x, wy = w * y, wz = w * z;
    i = Vec4(1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy), 0);
    j = Vec4(2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx), 0);
    k = Vec4(2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy), 0);
}

// The rows of RowsFromQuaternion, scaled, written in place: every moved body's matrix is built
// here after every step.
void Mat4::SetTransform(const Vec3& position, const Quat& rotation, const Vec3& scale) {
    // The same formulas as in RowsFromQuaternion, so a change to one must be made in the other.
    // Each row is multiplied by its own scale factor, which means a point is scaled first, then
    // rotated, then moved.
    const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    const float sx = scale.x, sy = scale.y, sz = scale.z;
    const float px = position.x, py = position.y, pz = position.z;
    i.x = (1 - 2 * (yy + zz)) * sx, i.y = (2 * (xy - wz)) * sx, i.z = (2 * (xz + wy)) * sx, i.w = 0;
    j.x = (2 * (xy + wz)) * sy, j.y = (1 - 2 * (xx + zz)) * sy, j.z = (2 * (yz - wx)) * sy, j.w = 0;
    k.x = (2 * (xz - wy)) * sz, k.y = (2 * (yz + wx)) * sz, k.z = (1 - 2 * (xx + yy)) * sz, k.w = 0;
    t.x = px, t.y = py, t.z = pz, t.w = 1;
}

// Replaces the whole matrix: rotation and scale held before are lost.
void Mat4::SetTranslation(float x, float y, float z) {
    SetIdentity();
    t = Vec4(x, y, z, 1);
}

void Mat4::SetTranslation(const Vec3& position) { SetTranslation(position.x, position.y, position.z); }

void Mat4::SetRotation(const Quat& q) {
    RowsFromQuaternion(q.x, q.y, q.z, q.w, i, j, k);
    t = Vec4(0, 0, 0, 1);
}

void Mat4::SetRotation(float pitch, float yaw, float roll) {
    Mat4 m, n;
    // m and n start as identity, so an angle of 0 needs no product. As the right operand applies
    // first, roll acts first, then pitch, then yaw.
    if (yaw != 0) m.SetRotationY(yaw);
    if (pitch != 0) {
        n.SetRotationX(pitch);
        m = m.Multiply(n);
    }
    if (roll != 0) {
        // n can be reused because SetRotationZ resets it to identity before writing its rows.
        n.SetRotationZ(roll);
        m = m.Multiply(n);
    }
    i = m.i;
    j = m.j;
    k = m.k;
}

void Mat4::SetRotation(const Vec3& angles) { SetRotation(angles.x, angles.y, angles.z); }

void Mat4::SetRotation(const Vec4& q) { RowsFromQuaternion(q.x, q.y, q.z, q.w, i, j, k); }

void Mat4::SetScale(const Vec3& scale) {
    i = Vec4(scale.x, 0, 0, 0);
    j = Vec4(0, scale.y, 0, 0);
    k = Vec4(0, 0, scale.z, 0);
    t = Vec4(0, 0, 0, 1);
}

void Mat4::SetRotationX(float angle) {
    float c = Math::Cos(angle), s = Math::Sin(angle);
    // Needed because only two rows are written below; the others and t must not keep old values. A
    // positive quarter turn takes the y axis to z.
    SetIdentity();
    j = Vec4(0, c, s, 0);
    k = Vec4(0, -s, c, 0);
}

void Mat4::SetRotationY(float angle) {
    float c = Math::Cos(angle), s = Math::Sin(angle);
    SetIdentity();
    // A positive quarter turn takes the x axis to z, the reverse of the x to y, y to z, z to x
    // order that the other two follow.
    i = Vec4(c, 0, s, 0);
    k = Vec4(-s, 0, c, 0);
}

void Mat4::SetRotationZ(float angle) {
    float c = Math::Cos(angle), s = Math::Sin(angle);
    SetIdentity();
    i = Vec4(c, s, 0, 0);
    j = Vec4(-s, c, 0, 0);
}

bool Mat4::operator==(const Mat4& m) const { return i == m.i && j == m.j && k == m.k && t == m.t; }
bool Mat4::operator!=(const Mat4& m) const { return !(*this == m); }

// Treats p as a point, so the translation is added; a direction needs a matrix without one. The w
// of the result is not computed, so there is no perspective divide.
Vec3 Mat4::operator*(const Vec3& p) const {
    Vec3 r;
    for (int n = 0; n < 3; ++n) {
        r[n] = (float)((double)p.x * i[n] + (double)p.y * j[n] + (double)p.z * k[n] + (double)t[n]);
    }
    return r;
}

Mat4& Mat4::operator*=(const Mat4& b) {
    // The product is complete before any row is overwritten, so multiplying a matrix by itself
    // works.
    Mat4 product = Multiply(b);
    i = product.i;
    j = product.j;
    k = product.k;
    t = product.t;
    return *this;
}

Vec4& Mat4::operator[](int index) {
    if (index == 1) return j;
    if (index == 2) return k;
    if (index == 3) return t;
    return i;
}

const Vec4& Mat4::operator[](int index) const {
    if (index == 1) return j;
    if (index == 2) return k;
    if (index == 3) return t;
    return i;
}

// Multiply for matrices whose last column is 0, 0, 0, 1. It does not write the w components of
// out, so out must already hold that column, as a default Mat4 does. out must be neither a nor b,
// because its rows are written while theirs are still being read.
void Mat4::MultiplyAffine(const Mat4& a, const Mat4& b, Mat4& out) {
    const Vec4* rows[3] = {&b.i, &b.j, &b.k};
    Vec4* outRows[3] = {&out.i, &out.j, &out.k};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            (*outRows[r])[c] =
                (float)((double)a.i[c] * rows[r]->x + (double)a.j[c] * rows[r]->y + (double)a.k[c] * rows[r]->z);
        }
    }
    for (int c = 0; c < 3; ++c) {
        out.t[c] = (float)((double)a.i[c] * b.t.x + (double)a.j[c] * b.t.y + (double)a.k[c] * b.t.z + (double)a.t[c]);
    }
}

}  // namespace Corvantis

/*
 * Checks how Transform carries points, vectors, normals, rotations, planes and boxes from one
 * space to another, with the source given before the target. Expected values come from simple
 * yaws, shifts and scales, or from a trip there and back. The entity forms get their matrices
 * through a function installed in Transform, which outlives a single test, so the test that
 * replaces it also puts the old one back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Transform.h"
#include "tests/core/math/MathTestUtil.h"

using namespace Corvantis;
using MathTest::Translation;

namespace {
Mat4 Yaw(float a) {
    Mat4 m;
    m.SetRotation(Quat(Vec3(0, a, 0)));
    return m;
}
}  // namespace

TEST(Transform, Points) {
    const Mat4 identity;
    // The world origin seen from a space moved to (1, 2, 3) lies at (-1, -2, -3); with the
    // matrices swapped the sign flips.
    EXPECT_VEC3_NEAR(Transform::Point(Vec3(0, 0, 0), identity, Translation(1, 2, 3)), -1, -2, -3, 0);
    EXPECT_VEC3_NEAR(Transform::Point(Vec3(0, 0, 0), Translation(1, 2, 3), identity), 1, 2, 3, 0);
    EXPECT_VEC3_NEAR(Transform::Point(0, 0, 1, Yaw(90), identity), 1, 0, 0, 1e-6);
    Mat4 a;
    a.SetTransform(Vec3(1, 2, 3), Quat(Vec3(10, 20, 30)), Vec3(2, 2, 2));
    Vec3 there = Transform::Point(Vec3(4, 5, 6), a, Translation(1, 1, 1));
    EXPECT_VEC3_NEAR(Transform::Point(there, Translation(1, 1, 1), a), 4, 5, 6, 1e-4);
}

// The form bounds use agrees with the general one to the bit, signed zeros included.
TEST(Transform, PointToWorldIsPointIntoWorldSpace) {
    const Mat4 identity;
    Mat4 turned;
    turned.SetTransform(Vec3(1.5f, -2, 1e6f), Quat(Vec3(10, 200, -30)), Vec3(0.5f, 3, 1));
    Mat4 flipped;
    flipped.SetTransform(Vec3(-0.0f, 0, -7), Quat(Vec3(0, 180, 0)), Vec3(1, 1, 1));
    // Negative zeros everywhere in x: the point (0, 1, 1) lands on x = -0 before world space.
    Mat4 zeros;
    // For the point (0, 1, 1) the terms of x are 0 * -1, 1 * -0, 1 * -0 and -0. All four are
    // negative zeros, so the sum is -0; a single +0 among them would make it +0.
    zeros.i = Vec4(-1, 0, 0, 0);
    zeros.j = Vec4(-0.0f, 1, 0, 0);
    zeros.k = Vec4(-0.0f, 0, 1, 0);
    zeros.t = Vec4(-0.0f, 5, 5, 1);
    for (const Mat4* m : std::initializer_list<const Mat4*>{&identity, &turned, &flipped, &zeros})
        for (const Vec3& p : std::initializer_list<Vec3>{Vec3(0, 0, 0), Vec3(-0.0f, -0.0f, -0.0f), Vec3(0, 1, 1),
                                                         Vec3(0.25f, -3, 1e-30f), Vec3(1e20f, 7, -7)}) {
            Vec3 general = Transform::Point(p, *m, identity), fast = Transform::PointToWorld(p, *m);
            for (int a = 0; a < 3; ++a) {
                // -0 and +0 compare equal, so the sign bit needs a check of its own.
                EXPECT_EQ(std::signbit(fast[a]), std::signbit(general[a])) << a;
                EXPECT_EQ(fast[a], general[a]) << a;
            }
        }
}

TEST(Transform, VectorsAndNormals) {
    const Mat4 identity;
    EXPECT_EQ(Transform::Vector(Vec3(1, 0, 0), Translation(5, 5, 5), identity), Vec3(1, 0, 0));
    Mat4 scale;
    scale.SetScale(Vec3(2, 2, 2));
    EXPECT_EQ(Transform::Vector(Vec3(1, 0, 0), scale, identity), Vec3(2, 0, 0));
    // Normal brings the result back to length 1, so the factor of 2 that Vector keeps is gone.
    EXPECT_EQ(Transform::Normal(Vec3(1, 0, 0), scale, identity), Vec3(1, 0, 0));
    EXPECT_VEC3_NEAR(Transform::Vector(1, 2, 3, Yaw(90), Yaw(90)), 1, 2, 3, 1e-6);
    // Going into the yawed space undoes its turn, so Z lands on -X; coming out of it, Z would land
    // on +X.
    EXPECT_VEC3_NEAR(Transform::Vector(0, 0, 1, identity, Yaw(90)), -1, 0, 0, 1e-6);
    // A direction that the matrices flatten to nothing stays zero.
    Mat4 flat;
    flat.SetScale(Vec3(0, 1, 1));
    EXPECT_EQ(Transform::Normal(1, 0, 0, flat, identity), Vec3(0, 0, 0));
    EXPECT_EQ(Transform::Normal(Vec3(0, 0, 0), identity, identity), Vec3(0, 0, 0));
}

TEST(Transform, Rotations) {
    const Mat4 identity;
    Vec3 angles = Transform::Rotation(Vec3(0, 45, 0), identity, identity);
    EXPECT_VEC3_NEAR(angles, 0, 45, 0, 1e-4);
    Vec3 moved = Transform::Rotation(0, 45, 0, Yaw(30), identity);
    EXPECT_VEC3_NEAR(moved, 0, 75, 0, 1e-3);
    Mat4 space;
    space.SetRotation(20, 30, 40);
    Quat q(Vec3(10, 60, -20));
    Quat same = Transform::Rotation(q, space, space);
    // q and -q are the same orientation, so the sign is matched before the components are
    // compared.
    if (same.Dot(q) < 0) same = Quat(-same.x, -same.y, -same.z, -same.w);
    EXPECT_QUAT_NEAR(same, q.x, q.y, q.z, q.w, 1e-5);
    Quat viaEuler = Transform::RotationViaEuler(q, space, space);
    if (viaEuler.Dot(q) < 0) viaEuler = Quat(-viaEuler.x, -viaEuler.y, -viaEuler.z, -viaEuler.w);
    EXPECT_QUAT_NEAR(viaEuler, q.x, q.y, q.z, q.w, 1e-5);
}

TEST(Transform, Planes) {
    const Mat4 identity;
    Plane y5 = Transform::Plane(Plane(0, 1, 0, -5), identity, identity);
    EXPECT_VEC3_NEAR(y5.GetNormal(), 0, 1, 0, 0);
    EXPECT_EQ(y5.d, -5.0f);
    // The plane y = 5 has d = -5. Moved up by 2 it is y = 7, so d = -7.
    Plane y7 = Transform::Plane(Plane(0, 1, 0, -5), Translation(0, 2, 0), identity);
    EXPECT_VEC3_NEAR(y7.GetNormal(), 0, 1, 0, 0);
    EXPECT_EQ(y7.d, -7.0f);
}

namespace {
// Test entities: an entity pointer that is really the address of its global matrix.
Mat4 MatrixBehind(Entity* entity) { return *reinterpret_cast<Mat4*>(entity); }
// There is no Entity behind this pointer. It may only be cast back to a Mat4, and the matrix must
// outlive its use.
Entity* AsEntity(Mat4& m) { return reinterpret_cast<Entity*>(&m); }
}  // namespace

TEST(Transform, EntityForms) {
    Mat4 at10 = Translation(10, 0, 0);
    // Kept for the restore at the end. The checks in between are EXPECTs, which do not return on
    // failure, so the restore is still reached.
    Transform::EntityMatrixFunction installed = Transform::GetEntityMatrixFunction();
    // Without a scene every entity is world space.
    Transform::SetEntityMatrix(nullptr);
    EXPECT_EQ(Transform::Point(Vec3(1, 2, 3), AsEntity(at10), nullptr), Vec3(1, 2, 3));
    Transform::SetEntityMatrix(&MatrixBehind);
    EXPECT_EQ(Transform::Point(Vec3(1, 2, 3), AsEntity(at10), nullptr), Vec3(11, 2, 3));
    EXPECT_EQ(Transform::Point(1, 2, 3, nullptr, AsEntity(at10)), Vec3(-9, 2, 3));
    EXPECT_EQ(Transform::Vector(1, 2, 3, AsEntity(at10), nullptr), Vec3(1, 2, 3));

    // Half the diagonal of a cube with half size 1. The moved box must hold the sphere around the
    // old one, so it spans 10 - 1.732 to 10 + 1.732 in x even though nothing is turned.
    const float r = std::sqrt(3.0f);
    AABB box = Transform::AABB(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), AsEntity(at10), nullptr);
    EXPECT_VEC3_NEAR(box.min, 10 - r, -r, -r, 1e-5);
    EXPECT_VEC3_NEAR(box.max, 10 + r, r, r, 1e-5);
    EXPECT_VEC3_NEAR(box.center, 10, 0, 0, 1e-5);
    Mat4 scaled;
    scaled.SetScale(Vec3(2, 2, 2));
    AABB big = Transform::AABB(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), AsEntity(scaled), nullptr);
    EXPECT_VEC3_NEAR(big.max, 2 * r, 2 * r, 2 * r, 1e-5);
    AABB into = Transform::AABB(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), nullptr, AsEntity(at10));
    EXPECT_VEC3_NEAR(into.center, -10, 0, 0, 1e-5);
    Transform::SetEntityMatrix(installed);
}

// Entity transforms and hierarchy: local and global forms, the matrix-changed sequence,
// movement, parenting and its errors; the entity spaces of Transform.
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/Transform.h"
#include "scene/PickInfo.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneTestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Checks how entities keep local and global transforms in step through setters, parenting, physics
// bodies and bounds. Each test builds pivots in a fresh world, changes them, and compares
// positions, axes or boxes with values worked out by hand or by Transform from a parent's or
// entity's space. A counting hook shows when the matrix-changed sequence runs, and ErrorOf turns a
// thrown fatal error into text to compare. Releasing a parent also ends its children, so tests
// release only roots.
class EntityTransform : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        MakeWorld();
    }
};

// File-wide because the hook is a plain function with no context; a test must zero it before
// counting.
int matrixhooks = 0;
void CountMatrixHook(Entity*) { ++matrixhooks; }

// The message of the fatal error the call raises ("" when none).
template <class F>
std::string ErrorOf(F f) {
    // Only std::runtime_error is turned into text; another exception type passes through and fails
    // the test.
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST_F(EntityTransform, LocalAndGlobalPositionsOfAChild) {
    Pivot* parent = Pivot::Create();
    parent->SetPosition(10, 0, 0);
    Pivot* child = Pivot::Create(parent);
    child->SetPosition(1, 2, 3);
    ExpectVec(child->GetPosition(true), 11, 2, 3);
    ExpectVec(child->GetPosition(), 1, 2, 3);
    child->SetPosition(1, 2, 3, true);
    ExpectVec(child->GetPosition(true), 1, 2, 3);
    // Global x 1 under a parent at 10 is stored as local 1 - 10 = -9.
    ExpectVec(child->GetPosition(), -9, 2, 3);
    child->Translate(1, 0, 0);
    // Translate adds to the local position: -9 + 1 = -8, which is 2 in the world.
    ExpectVec(child->GetPosition(true), 2, 2, 3);

    // A scaled, turned parent carries its child's local values into its own frame.
    parent->SetScale(2);
    parent->SetRotation(0, 90, 0);
    // The expected point goes through the parent's matrix alone, so the check does not hard-code
    // which way a 90 degree turn goes.
    Vec3 expected = Transform::Point(child->GetPosition(), parent, nullptr);
    ExpectVec(child->GetPosition(true), expected.x, expected.y, expected.z);
    ExpectVec(child->GetScale(true), 2, 2, 2);
    parent->Release();
}

TEST_F(EntityTransform, RotationsGlobalFormIsWrappedLocalFormIsKept) {
    Pivot* root = Pivot::Create();
    root->SetRotation(370, 0, 0, true);
    // The global form reads its angles back from a matrix, so 370 returns as 370 - 360 = 10.
    EXPECT_NEAR(root->GetRotation().x, 10, 1e-3);
    root->SetRotation(370, 0, 0);
    EXPECT_EQ(root->GetRotation().x, 370);
    EXPECT_NEAR(root->GetRotation(true).x, 10, 1e-3);

    // The local quaternion form leaves the Euler angles alone.
    root->SetQuaternion(Quat(Vec3(0, 45, 0)));
    // The stored Euler angles and the actual rotation now differ: local reads 370, while the
    // global form reads the 45 degree turn.
    EXPECT_EQ(root->GetRotation().x, 370);
    EXPECT_NEAR(root->GetRotation(true).y, 45, 1e-3);

    // The global form replaces the rotation only: position and scale stay.
    root->SetPosition(1, 2, 3);
    root->SetScale(2);
    root->SetQuaternion(Quat(Vec3(0, 90, 0)), true);
    ExpectVec(root->GetPosition(true), 1, 2, 3);
    ExpectVec(root->GetScale(true), 2, 2, 2);
    // Unlike the local quaternion form above, the global one also refreshes the stored Euler
    // angles.
    EXPECT_NEAR(root->GetRotation().y, 90, 1e-3);
    root->Release();
}

TEST_F(EntityTransform, MatrixChangedHookRunsOncePerChangeAndNotForNullMoves) {
    Pivot* p = Pivot::Create();
    // The cast to void* hides the signature from the compiler, so CountMatrixHook must keep the
    // form that hook callers expect.
    p->AddHook(UpdateMatrixHook, reinterpret_cast<void*>(&CountMatrixHook));
    matrixhooks = 0;
    p->Move(0, 0, 0);
    p->Turn(0, 0, 0);
    p->Move(Vec3(0, 0, 0), true);
    EXPECT_EQ(matrixhooks, 0);
    p->Move(1, 0, 0);
    EXPECT_EQ(matrixhooks, 1);
    ExpectVec(p->GetPosition(true), 1, 0, 0);

    // Locked, setters keep the old global matrix until the unlock updates once.
    p->LockMatrix();
    p->SetPosition(5, 0, 0);
    p->SetScale(3);
    ExpectVec(p->GetPosition(true), 1, 0, 0);
    p->UnlockMatrix();
    ExpectVec(p->GetPosition(true), 5, 0, 0);
    // The two setters under the lock add a single call on unlock, so the count goes from 1 to 2.
    EXPECT_EQ(matrixhooks, 2);
    p->Release();
}

TEST_F(EntityTransform, MoveAndTurnFollowTheEntitysAxes) {
    Pivot* p = Pivot::Create();
    p->SetRotation(0, 90, 0);
    p->SetScale(2);
    // Normal leaves out the scale of 2, giving a unit direction to measure both kinds of move
    // against.
    Vec3 forward = Transform::Normal(0, 0, 1, p, nullptr);
    p->Move(0, 0, 1);  // local units: scaled
    ExpectVec(p->GetPosition(true), forward.x * 2, forward.y * 2, forward.z * 2);
    p->SetPosition(0, 0, 0);
    p->Move(0, 0, 1, true);  // world units
    ExpectVec(p->GetPosition(true), forward.x, forward.y, forward.z);

    Pivot* q = Pivot::Create();
    q->Turn(0, 90, 0);
    Quat expected(Vec3(0, 90, 0));
    Quat got = q->GetQuaternion(true);
    // A quaternion and its negative are the same rotation, so the dot product may be 1 or -1.
    EXPECT_NEAR(std::fabs(got.Dot(expected)), 1, 1e-4);
    q->Turn(0, 0, 0, true);
    // The zero turn before this changes nothing, so two quarter turns make 180 degrees and +Z ends
    // at -Z.
    q->Turn(0, 90, 0, true);
    Vec3 z = Transform::Normal(0, 0, 1, q, nullptr);
    ExpectVec(z, 0, 0, -1, 1e-3);

    Pivot* target = Pivot::Create();
    target->SetPosition(0, 0, 10);
    q->Point(target);
    ExpectVec(Transform::Normal(0, 0, 1, q, nullptr), 0, 0, 1, 1e-3);
    q->AlignToVector(1, 0, 0, 0);  // the X axis along world +X
    ExpectVec(Transform::Normal(1, 0, 0, q, nullptr), 1, 0, 0, 1e-3);
    q->AlignToVector(0, 0, 0);  // a zero vector faces +Z
    ExpectVec(Transform::Normal(0, 0, 1, q, nullptr), 0, 0, 1, 1e-3);
    // This starts from the +Z facing set just above; half of the 90 degrees is 45, where x and z
    // are both sqrt(0.5), about 0.707.
    q->AlignToVector(1, 0, 0, 2, 0.5f);  // half way from +Z towards +X
    const float h = std::sqrt(0.5f);
    ExpectVec(Transform::Normal(0, 0, 1, q, nullptr), h, 0, h, 1e-3);
    p->Release();
    q->Release();
    target->Release();
}

TEST_F(EntityTransform, ChildrenWithMassStayAndBodiesGetGlobalMatrices) {
    // Physics is set up before the pivots are made, and the casts to RecordingBody below depend on
    // it.
    UsePhysics();
    Pivot* parent = Pivot::Create();
    parent->SetPosition(10, 0, 0);
    Pivot* still = Pivot::Create(parent);
    still->SetMass(1);
    Pivot* follows = Pivot::Create(parent);
    parent->SetPosition(20, 0, 0);
    ExpectVec(follows->GetPosition(true), 20, 0, 0);
    // With mass, the child keeps its world place at 10 when the parent moves, while the massless
    // one goes along to 20.
    ExpectVec(still->GetPosition(true), 10, 0, 0);

    // A local matrix on a child: the body gets the global matrix.
    Mat4 local;
    local.SetTranslation(1, 2, 3);
    follows->SetMatrix(local, false);
    auto* body = static_cast<RecordingBody*>(follows->body);
    // Local (1,2,3) under the parent at 20 reaches the body as x = 20 + 1 = 21.
    ExpectVec(Vec3(body->lastmatrix.t.x, body->lastmatrix.t.y, body->lastmatrix.t.z), 21, 2, 3);
    ExpectVec(follows->GetPosition(), 1, 2, 3);
    // A global one keeps the matrix and derives the local values.
    follows->SetMatrix(local, true);
    // World x 1 under the parent at 20 gives local 1 - 20 = -19.
    ExpectVec(follows->GetPosition(), -19, 2, 3);
    ExpectVec(Vec3(body->lastmatrix.t.x, body->lastmatrix.t.y, body->lastmatrix.t.z), 1, 2, 3);

    // Local forces are turned into world space before they reach the body.
    parent->SetRotation(0, 90, 0);
    follows->SetRotation(0, 0, 0);
    follows->AddForce(0, 0, 10, false);
    // The child has no turn of its own, so the force is turned by the parent's 90 degrees, which
    // the global matrix includes.
    Vec3 expected = Transform::Vector(0, 0, 10, follows, nullptr);
    ExpectVec(static_cast<RecordingBody*>(follows->body)->lastforce, expected.x, expected.y, expected.z);
    parent->Release();
}

TEST_F(EntityTransform, ParentingOrderCountsAndGlobalFlag) {
    Pivot* p = Pivot::Create();
    p->SetPosition(10, 0, 0);
    Pivot* a = Pivot::Create();
    Pivot* b = Pivot::Create();
    a->SetPosition(1, 0, 0);
    a->SetParent(p);  // keeps the global matrix
    b->SetPosition(1, 0, 0);
    b->SetParent(p, false);  // keeps the local values
    EXPECT_EQ(p->CountChildren(), 2);
    // The newest child comes first: b was attached after a, yet has index 0.
    EXPECT_EQ(p->GetChild(0), b);
    EXPECT_EQ(p->GetChild(1), a);
    ExpectVec(a->GetPosition(true), 1, 0, 0);
    ExpectVec(a->GetPosition(), -9, 0, 0);
    ExpectVec(b->GetPosition(true), 11, 0, 0);
    // On a childless entity index 0 gives null, not an error; a negative index, or one past
    // existing children, raises one.
    EXPECT_EQ(a->GetChild(0), nullptr);
    EXPECT_EQ(a->octreenode, nullptr);  // only roots are placed

    a->SetKeyValue("name", "deep");
    EXPECT_EQ(p->FindChild("deep"), a);
    EXPECT_EQ(p->FindChild("none"), nullptr);

    a->SetParent(nullptr);
    EXPECT_EQ(p->CountChildren(), 1);
    // Detaching keeps the world place, so the local position becomes the global one, 1 instead of
    // -9.
    ExpectVec(a->GetPosition(), 1, 0, 0);

    p->AddRenderableCount(2);
    b->AddRenderableCount(1);
    // A child's count is added to its ancestors: 2 + 1 = 3, and detaching b takes its 1 away
    // again.
    EXPECT_EQ(p->renderablecount, 3);
    b->SetParent(nullptr);
    EXPECT_EQ(p->renderablecount, 2);

    EXPECT_EQ(ErrorOf([&] { p->SetParent(p); }), "Error: Cannot parent an entity to itself.");
    EXPECT_EQ(ErrorOf([&] { p->GetChild(-1); }), "Error: Child index out of range.");
    b->SetParent(p);
    EXPECT_EQ(ErrorOf([&] { p->GetChild(1); }), "Error: Child index out of range.");
    // The count of a is 0 here, and going below zero is refused.
    EXPECT_EQ(ErrorOf([&] { a->AddRenderableCount(-1); }), "Error: Renderable entity count error.");
    Pivot* c = Pivot::Create(b);
    // The chain is p, b, c, so this would close a loop.
    EXPECT_EQ(ErrorOf([&] { p->SetParent(c); }), "Error: Cannot parent an entity to its own descendant.");
    // The refused calls must leave p a root.
    EXPECT_EQ(p->GetParent(), nullptr);
    p->Release();
    // Released separately because a was detached from p earlier.
    a->Release();
}

TEST_F(EntityTransform, BoundsFollowTheMatrixAndTheSubtree) {
    Pivot* p = Pivot::Create();
    p->SetPosition(5, 0, 0);
    AABB box = p->GetAABB();
    // A plain pivot has no extent, so its box is a single point at its position.
    ExpectVec(box.min, 5, 0, 0);
    ExpectVec(box.max, 5, 0, 0);
    p->SetPickMode(Entity::SpherePick);
    ExpectVec(p->GetAABB(Entity::LocalAABB).min, -0.5f, -0.5f, -0.5f);
    Pivot* c = Pivot::Create(p);
    c->SetPosition(0, 10, 0);
    EXPECT_TRUE(p->recursiveaabbdirty);
    // The global box is a cube that holds the local box turned any way.
    const float h = std::sqrt(0.75f);
    // Half the diagonal of the unit box is sqrt(3 * 0.25), about 0.866, so x starts near 4.134
    // whatever the rotation.
    ExpectVec(p->GetAABB().min, 5 - h, -h, -h);
    AABB all = p->GetAABB(Entity::RecursiveAABB);
    ExpectVec(all.min, 5 - h, -h, -h);
    // The child adds only its point at (5, 10, 0), which raises the top to 10 and leaves the other
    // sides alone.
    ExpectVec(all.max, 5 + h, 10, h);
    // Asking for the recursive box rebuilds it and clears the flag that the child's changes had
    // set.
    EXPECT_FALSE(p->recursiveaabbdirty);
    p->Release();
}

TEST_F(EntityTransform, EntitySpaces) {
    Pivot* e = Pivot::Create();
    e->SetPosition(10, 0, 0);
    const Vec3 origin(0, 0, 0);
    ExpectVec(Transform::Point(origin, e, nullptr), 10, 0, 0);
    // The arguments are source, then destination, with null for the world; seen from e at x 10,
    // the world origin lies at -10.
    ExpectVec(Transform::Point(origin, nullptr, e), -10, 0, 0);
    ExpectVec(Transform::Point(Vec3(1, 2, 3), e, e), 1, 2, 3);
    ExpectVec(Transform::Vector(Vec3(1, 0, 0), e, nullptr), 1, 0, 0);
    e->SetScale(2);
    // Vector applies the scale and ignores the position; Normal also drops the scale.
    ExpectVec(Transform::Vector(Vec3(1, 0, 0), e, nullptr), 2, 0, 0);
    ExpectVec(Transform::Normal(Vec3(1, 0, 0), e, nullptr), 1, 0, 0);

    e->SetScale(1);
    e->SetRotation(0, 45, 0);
    AABB box = Transform::AABB(AABB(Vec3(-1, -1, -1), Vec3(1, 1, 1)), e, nullptr, true);
    const float r = std::sqrt(2.0f);
    // Turned 45 degrees about Y, a half extent of 1 grows to cos 45 + sin 45 = 1.414 in x and z,
    // while y stays 1.
    ExpectVec(box.min, 10 - r, -1, -r);
    ExpectVec(box.max, 10 + r, 1, r);

    PickInfo pick;
    // The empty value is -1 because 0 is a usable triangle index.
    EXPECT_EQ(pick.triangle, -1);
    EXPECT_EQ(pick.entity, nullptr);
    EXPECT_EQ(pick.surface, nullptr);
    EXPECT_EQ(pick.face, nullptr);
    ExpectVec(pick.position, 0, 0, 0);
    e->Release();
}

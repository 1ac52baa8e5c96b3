// Joints on Bullet: creators and limits, the constraints they build, and joints whose
// entities go first.
#include <gtest/gtest.h>

#include <cmath>

#include "core/Math.h"
#include "physics/BulletInternal.h"
#include "physics/BulletJoint.h"
#include "tests/physics/PhysicsWorld.h"

using namespace Corvantis;
using PhysicsTest::PhysicsWorld;

namespace {

// Builds joints through the Joint creators, steps the physics with Frame or Frames and compares
// the results with the limits, the Bullet constraint behind each joint and the positions of its
// bodies. Each constraint is read after at least one step, through a cast to BulletJoint and then
// to the Bullet type that the creator makes. Joints and entities are released by hand at the end
// of each test, and the last test releases the entities first.
class Joints : public PhysicsWorld {};

TEST_F(Joints, NilEntitiesGiveNil) {
    Pivot* p = Pivot::Create();
    EXPECT_EQ(Joint::Hinge(0, 0, 0, 1, 0, 0, nullptr, p), nullptr);
    EXPECT_EQ(Joint::Ball(0, 0, 0, p, nullptr), nullptr);
    EXPECT_EQ(Joint::Fixed(0, 0, 0, nullptr, nullptr), nullptr);
    // The refused joints must leave no entry on the one entity that was given.
    EXPECT_TRUE(p->joints.empty());
    p->Release();
}

TEST_F(Joints, BallLimitsAreRaisedToOneDegree) {
    Pivot* a = Solid(Shape::Sphere(), 1, 0, 0, 0);
    Pivot* b = Pivot::Create();
    Joint* ball = Joint::Ball(0, 1, 0, a, b, 0);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->GetClassName(), "Joint");
    EXPECT_EQ(ball->GetClass(), JointClass);
    // Limits come back in radians. The tolerance is tight enough to tell 0.01746 from an exact
    // degree, 0.017453.
    EXPECT_NEAR(ball->GetLimits().x, 0.01746f, 1e-6f);
    EXPECT_EQ(ball->GetLimits().y, 0.0f);
    // The swing limit is valid here and only the twist is zero, so each limit is shown to be
    // raised on its own.
    Joint* twisted = Joint::Ball(0, 1, 0, a, b, 30, 0);
    EXPECT_NEAR(twisted->GetLimits().y, 0.01746f, 1e-6f);
    Frames(2);
    auto* cone = static_cast<btConeTwistConstraint*>(static_cast<BulletJoint*>(twisted)->constraint);
    ASSERT_NE(cone, nullptr);
    EXPECT_NEAR(cone->getSwingSpan1(), Math::Radians(30), 1e-4f);
    ball->Release();
    twisted->Release();
    a->Release();
    b->Release();
}

// A pendulum on a hinge to a static, shapeless parent: the parent gets a Bullet body for
// the joint, the limits reach Bullet in radians and hold.
TEST_F(Joints, HingeToStaticShapelessParentHoldsItsLimits) {
    Pivot* anchor = Pivot::Create();
    anchor->SetPosition(0, 5, 0, true);
    // The arm is 2 m long with its middle at y = 4, so its top end sits on the hinge at y = 5 and
    // its middle hangs 1 m below.
    Pivot* arm = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 0.2f, 2, 0.2f), 1, 0, 4, 0);
    Joint* hinge = Joint::Hinge(0, 5, 0, 0, 0, 1, arm, anchor, -45, 45);
    ASSERT_NE(hinge, nullptr);
    arm->AddForce(50, 0, 0);
    Frame();
    auto* constraint = static_cast<btHingeConstraint*>(static_cast<BulletJoint*>(hinge)->constraint);
    ASSERT_NE(constraint, nullptr);
    ASSERT_NE(BodyOf(anchor)->rigidbody, nullptr);
    EXPECT_NEAR(constraint->getLowerLimit(), -0.7854f, 1e-3f);
    EXPECT_NEAR(constraint->getUpperLimit(), 0.7854f, 1e-3f);
    // Pushed sideways, the arm swings into a limit and settles there.
    float maxangle = 0;
    for (int i = 0; i < 240; ++i) {
        arm->AddForce(30, 0, 0);
        Frame();
        Vec3 d = arm->GetPosition(true) - Vec3(0, 5, 0);
        // The angle is in degrees from straight down: d = (0, -1, 0) gives 0, and d = (0.707,
        // -0.707, 0) gives 45. The peak is kept so that an overshoot past the limit shows even if
        // the arm later settles.
        maxangle = std::max(maxangle, std::fabs(Math::ATan2(d.x, -d.y)));
    }
    Vec3 d = arm->GetPosition(true) - Vec3(0, 5, 0);
    EXPECT_NEAR(std::fabs(Math::ATan2(d.x, -d.y)), 45.0f, 1.0f);
    EXPECT_LT(maxangle, 50.0f);
    // The arm hangs from the pivot at its own distance.
    EXPECT_NEAR(d.Length(), 1.0f, 0.05f);
    hinge->Release();
    arm->Release();
    anchor->Release();
}

TEST_F(Joints, FixedJointKeepsTheOffset) {
    Pivot* base = Solid(Shape::Box(), 1, 0, 10, 0);
    Pivot* rider = Solid(Shape::Box(0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f), 1, 1, 11, 0);
    Joint* weld = Joint::Fixed(1, 11, 0, rider, base);
    Frames(30);
    // Both bodies move, so the weld is judged by their difference, which starts at (1, 1, 0).
    Vec3 offset = rider->GetPosition(true) - base->GetPosition(true);
    EXPECT_NEAR(offset.x, 1.0f, 0.05f);
    EXPECT_NEAR(offset.y, 1.0f, 0.05f);
    EXPECT_LT(base->GetPosition(true).y, 9.0f);  // they fall together
    weld->Release();
    base->Release();
    rider->Release();
}

TEST_F(Joints, DeletingAJointedEntityThenSteppingIsSafe) {
    Pivot* base = Solid(Shape::Box(), 0, 0, 0, 0);
    Pivot* child = Solid(Shape::Sphere(), 1, 0, -1, 0);
    Joint* ball = Joint::Ball(0, 0, 0, child, base);
    // A second joint on the same pair, so each release has two joints to detach.
    Joint* slider = Joint::Slider(0, 0, 0, 0, 1, 0, child, base, -1, 1);
    Frames(3);
    EXPECT_NE(static_cast<BulletJoint*>(ball)->constraint, nullptr);
    base->Release();
    // Checked before another step: releasing the parent itself must drop the constraint and clear
    // the pointer.
    EXPECT_EQ(static_cast<BulletJoint*>(ball)->constraint, nullptr);
    EXPECT_EQ(ball->parent, nullptr);
    Frames(3);
    child->Release();
    Frames(3);
    EXPECT_EQ(ball->child, nullptr);
    // The joints outlive both entities and are still released by their holder.
    ball->Release();
    slider->Release();
}

}  // namespace

// Script classes AABB and Plane: constructors, the box's views, the tests and the plane's
// output argument.
#include <gtest/gtest.h>

#include "tests/support/ScriptTest.h"

namespace {

// Drives the script bindings of AABB and Plane from Lua text and compares results as strings. Each
// test first sets globals with Run, and the later Eval, ExpectValues and ErrorOf calls read them,
// so the statements of a test depend on their order.
class BoxScript : public CorvantisTest::ScriptTest {};

using Case = CorvantisTest::EvalCase;

}  // namespace

TEST_F(BoxScript, ViewsWriteThroughAndUpdateRecomputes) {
    ASSERT_TRUE(Run("b = AABB() b.min = Vec3(0, 0, 0) b.max = Vec3(2, 2, 2)"));
    // Assigning min and max leaves the derived fields stale, so center is still 0 until Update
    // runs.
    EXPECT_EQ(Eval("b.center.x"), "0");
    ASSERT_TRUE(Run("b:Update()"));
    // Midpoint of the corners: (0 + 2) / 2 = 1 on each axis. The radius is half the diagonal,
    // sqrt(1 + 1 + 1).
    EXPECT_EQ(Eval("b.center:ToString()"), "1.000000, 1.000000, 1.000000");
    EXPECT_EQ(Eval("b.size.y"), "2");
    EXPECT_EQ(Eval("b.radius == math.sqrt(3)"), "false");  // stored in single precision
    EXPECT_EQ(Eval("math.abs(b.radius - math.sqrt(3)) < 1e-6"), "true");
    // Nothing is checked or recomputed here: min.x may pass max.x (5 against 2), and radius keeps
    // whatever is written.
    ASSERT_TRUE(Run("b.min.x = 5 b.radius = 0.25"));
    EXPECT_EQ(Eval("b:ToString()"), "5.000000, 0.000000, 0.000000; 2.000000, 2.000000, 2.000000");
    EXPECT_EQ(Eval("b.radius"), "0.25");

    // Six numbers are sorted per axis into min and max, but two Vec3 corners are kept as given, so
    // size becomes 0 - 1 = -1.
    const Case cases[] = {
        {"AABB(1, 1, 1, 0, 0, 0).min:ToString()", "0.000000, 0.000000, 0.000000"},
        {"AABB(1, 1, 1, 0, 0, 0).max:ToString()", "1.000000, 1.000000, 1.000000"},
        {"AABB(Vec3(1, 1, 1), Vec3(0, 0, 0)).min.x", "1"},
        {"AABB(Vec3(1, 1, 1), Vec3(0, 0, 0)).size:ToString()", "-1.000000, -1.000000, -1.000000"},
        {"AABB():Debug()", "{min=_{0,0,0},max=_{0,0,0},center=_{0,0,0},size=_{0,0,0},radius=0}"},
    };
    ExpectValues(cases);
    std::string error = ErrorOf("local b = AABB() b.min = nil");
    EXPECT_NE(error.find("invalid type in variable assignment."), std::string::npos) << error;
    // Called with a dot, 1 lands where the colon call passes the class.
    error = ErrorOf("AABB.new(1, 2, 3, 4, 5, 6)");
    EXPECT_NE(error.find("error in function 'new'."), std::string::npos) << error;
}

TEST_F(BoxScript, Tests) {
    ASSERT_TRUE(Run("u = AABB(0, 0, 0, 1, 1, 1)"));
    // Touching counts as a hit. Planes give 0 when cutting the box, 1 with it in front, -1 behind:
    // y = 2 lies above the whole box. The optional last number is a radius: 2 - 1 - 0.5 = 0.5.
    const Case cases[] = {
        {"u:IntersectsPoint(Vec3(1, 1, 1))", "true"},
        {"u:IntersectsPoint(Vec3(1.5, 0, 0))", "false"},
        {"u:IntersectsPoint(Vec3(1.5, 0, 0), 0.5)", "true"},
        {"u:IntersectsAABB(AABB(1, 0, 0, 2, 1, 1))", "true"},
        {"u:IntersectsAABB(AABB(1.5, 0, 0, 2, 1, 1), 0.5)", "true"},
        {"u:IntersectsPlane(Plane(0, 1, 0, -0.5))", "0"},
        {"u:IntersectsPlane(Plane(0, 1, 0, 0))", "1"},
        {"u:IntersectsPlane(Plane(0, 1, 0, -2))", "-1"},
        {"u:IntersectsPlane(Plane())", "0"},
        {"u:IntersectsLine(Vec3(-1, 0.5, 0.5), Vec3(2, 0.5, 0.5))", "true"},
        {"u:IntersectsLine(Vec3(-2, 0.5, 0.5), Vec3(-1, 0.5, 0.5))", "false"},
        {"u:IntersectsLine(Vec3(-1, 0.5, 0.5), Vec3(-0.5, 0.5, 0.5), 1)", "true"},
        {"u:DistanceToPoint(Vec3(2, 0.5, 0.5), 0.5)", "0.5"},
        {"u:DistanceToPoint(Vec3(0.5, 0.5, 0.5))", "0"},
    };
    ExpectValues(cases);
    // The radius may be left out, but an explicit nil is refused.
    std::string error = ErrorOf("return u:IntersectsPoint(Vec3(1, 1, 1), nil)");
    EXPECT_NE(error.find("error in function 'IntersectsPoint'."), std::string::npos) << error;
}

TEST_F(BoxScript, Planes) {
    ASSERT_TRUE(Run("p = Plane(0, 1, 0, 0) r = Vec3(9, 9, 9)"));
    // The second row reads the r written by the first. Distances use the normal unscaled: 2 * 6 -
    // 10 = 2. Normalize rescales the normal but leaves d at -10, hence 12 - 10 = 2.
    const Case cases[] = {
        {"p:IntersectsLine(Vec3(0, 1, 0), Vec3(0, -1, 0), r)", "true"},
        {"r:ToString()", "0.000000, 0.000000, 0.000000"},
        {"select('#', p:IntersectsLine(Vec3(0, 1, 0), Vec3(0, -1, 0), r))", "1"},
        {"p:IntersectsLine(Vec3(0, -1, 0), Vec3(0, 1, 0), r)", "false"},
        {"p:IntersectsLine(Vec3(0, -1, 0), Vec3(0, 1, 0), r, true)", "true"},
        {"Plane(Vec3(0, 5, 0), Vec3(0, 2, 0)):DistanceToPoint(Vec3(0, 6, 0))", "2"},
        {"Plane(Vec3(0, 5, 0), Vec3(0, 2, 0)):DistanceToPoint(0, 6, 0)", "2"},
        {"Plane(1, 2, 3, 4):Inverse():DistanceToPoint(0, 0, 0)", "-4"},
        {"Plane(1, 0, 0, -1):IntersectsPlanes(Plane(0, 1, 0, -2), Plane(0, 0, 1, -3)):ToString()",
         "1.000000, 2.000000, 3.000000"},
        {"(function() local q = Plane(0, 2, 0, -10) q:Normalize() return q:DistanceToPoint(0, 12, 0) end)()", "2"},
        {"(function() local q = Plane(0, 2, 0, -10) q:Invert() return q:DistanceToPoint(0, 0, 0) end)()", "10"},
    };
    ExpectValues(cases);
    // r is reset because earlier rows overwrote it; a miss must leave it untouched.
    ASSERT_TRUE(Run("r = Vec3(9, 9, 9) parallel = p:IntersectsLine(Vec3(0, 1, 0), Vec3(5, 1, 0), r, true)"));
    EXPECT_EQ(Eval("parallel"), "false");
    EXPECT_EQ(Eval("r:ToString()"), "9.000000, 9.000000, 9.000000");
    std::string error = ErrorOf("return p:IntersectsLine(Vec3(0, 1, 0), Vec3(0, -1, 0), nil)");
    EXPECT_NE(error.find("error in function 'IntersectsLine'."), std::string::npos) << error;
}

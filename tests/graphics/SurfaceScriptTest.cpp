// The Surface script class on the display-free test back ends.
#include "graphics/Surface.h"
#include "scene/PickInfo.h"
#include "tests/support/ScriptTest.h"
#include "tests/support/TestGraphicsDriver.h"
#include "tests/support/TestPhysicsDriver.h"

namespace {

using namespace Corvantis;
using CorvantisTest::EvalCase;

// Drives the Surface class from Lua and compares what the scripts see with expected text. A test
// creates its surfaces in the script globals s and t with Run, then reads them back through Eval
// or a table of cases. Those globals last from one snippet to the next, so later checks build on
// earlier edits and TearDown has to release them. The graphics and physics drivers are members, so
// they are in place for the whole body of each test.
class SurfaceScript : public CorvantisTest::ScriptTest {
protected:
    CorvantisTest::TestGraphicsDriver graphics;
    CorvantisTest::TestPhysicsDriver physics;

    void TearDown() override {
        // This has to come before the base class tears down, because it still runs a script. A
        // test that never sets t leaves it nil, which the condition skips.
        Run("if s then s:Release() end if t then t:Release() end");
        ScriptTest::TearDown();
    }
};

TEST_F(SurfaceScript, BuildsAndReadsBack) {
    // Scripts get Vec4 values from engine results only.
    ASSERT_TRUE(
        Run("s = Surface:Create()"
            " a = s:AddVertex(1, 2, 3)"
            " b = s:AddVertex(Vec3(1, 2, 3))"
            " c = s:AddVertex(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec2(0.5, 0.25), Vec2(0, 0), s:GetVertexColor(0))"
            " s:SetVertexColor(2, 1, 0, 0, 1)"
            " d = s:AddVertex(0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 0.5)"
            " tri = s:AddTriangle(0, 2, 3)"
            " ind = s:AddIndice(1)"));
    // The triangle takes index places 0 to 2, so the single index lands at 3, and four indices
    // still make one triangle. Positions compare equal by value though each call returns a new
    // object. The box still reads 0 with a vertex at x = 1, because adding vertices does not
    // refresh it.
    const EvalCase cases[] = {
        {"a", "0"},
        {"b", "1"},
        {"tri", "0"},
        {"ind", "3"},
        {"s:CountVertices()", "4"},
        {"s:CountTriangles()", "1"},
        {"s:GetClass() == Object.SurfaceClass", "true"},
        {"s:GetVertexPosition(0) == s:GetVertexPosition(1)", "true"},
        {"s:GetVertexNormal(0):Length()", "0"},
        {"s:GetVertexColor(0).w", "1"},
        {"s:GetVertexColor(2).y", "0"},
        {"s:GetVertexTexCoords(2).x", "0.5"},
        {"s:GetVertexTexCoords(2, 1).x", "0"},
        {"s:GetVertexPosition(0) ~= s:GetVertexPosition(0)", "false"},
        {"rawequal(s:GetVertexPosition(0), s:GetVertexPosition(0))", "false"},
        {"s:GetAABB().max.x", "0"},
        {"s:GetMaterial()", "nil"},
    };
    ExpectValues(cases);

    // The setters take either plain numbers or one vector object, and both forms are used so that
    // each overload is reached.
    ASSERT_TRUE(
        Run("s:SetVertexPosition(0, 4, 5, 6) s:SetVertexPosition(1, Vec3(7, 8, 9))"
            " s:SetVertexNormal(0, 0, 1, 0) s:SetVertexNormal(1, Vec3(1, 0, 0))"
            " s:SetVertexTexCoords(0, 0.25, 0.75) s:SetVertexTexCoords(1, Vec2(0.5, 0.5), 1)"
            " s:SetVertexColor(0, 0, 1, 0, 1) s:SetVertexColor(1, s:GetVertexColor(2))"
            " s:SetVertexTangent(0, 1, 0, 0) s:SetVertexBinormal(0, 0, 0, 1)"));
    // Vertex 1 reads back red because its colour was copied from vertex 2. The normal's length is
    // rounded to thousandths, so a tiny float error cannot change the text compared.
    const EvalCase after[] = {
        {"s:GetVertexPosition(1).z", "9"},
        {"s:GetVertexNormal(0).y", "1"},
        {"s:GetVertexNormal(1).x", "1"},
        {"s:GetVertexTexCoords(0).y", "0.75"},
        {"s:GetVertexTexCoords(1, 1).y", "0.5"},
        {"s:GetVertexColor(0).x", "0"},
        {"s:GetVertexColor(1).x", "1"},
        {"s:GetVertexColor(1).y", "0"},
        {"s:GetVertexTangent(0).x", "1"},
        {"s:GetVertexBinormal(0).z", "1"},
        {"s:UpdateTangentsAndBinormals()", "true"},
        {"math.floor(s:GetTriangleNormal(0):Length() * 1000 + 0.5)", "1000"},
    };
    ExpectValues(after);
}

TEST_F(SurfaceScript, DefaultsOfUpdateNormalsAndPick) {
    // Two triangles bent at a shared edge of separate vertices: smoothing by vertex (the
    // default) leaves face normals; by position it would blend them.
    ASSERT_TRUE(
        Run("s = Surface:Create()"
            " for _, p in ipairs({{0,0,0},{1,0,0},{0,1,0},{0,0,0},{0,1,0},{0,0,1}}) do"
            "   s:AddVertex(p[1], p[2], p[3]) end"
            " s:AddTriangle(0, 1, 2) s:AddTriangle(3, 4, 5)"
            " s:UpdateNormals()"));
    // The triangles face +z and +x. Blending them would give about 0.707 in both places instead of
    // 1.
    EXPECT_EQ(Eval("s:GetVertexNormal(0).z"), "1");
    EXPECT_EQ(Eval("s:GetVertexNormal(3).x"), "1");

    // The objects belong to the test and are given script names, so results can be read in C++
    // after Pick. Push leaves a value for the SetGlobal that follows, so each pair must stay
    // together.
    PickInfo three, five;
    three.Push();
    Interpreter::SetGlobal("three");
    five.Push();
    Interpreter::SetGlobal("five");
    EXPECT_EQ(Eval("s:Pick(Vec3(0.2, 0.2, 1), Vec3(0.2, 0.2, -1), three)"), "true");
    // The last two arguments spell out the defaults, so this call must find the same point as the
    // short one.
    EXPECT_EQ(Eval("s:Pick(Vec3(0.2, 0.2, 1), Vec3(0.2, 0.2, -1), five, Vec3(0, 0, 0), false)"), "true");
    EXPECT_EQ(three.position, five.position);
    EXPECT_EQ(three.triangle, 0);
    EXPECT_EQ(Eval("s:Pick(Vec3(5, 5, 1), Vec3(5, 5, -1), three)"), "false");
    // TearDown knows only s and t, so x is released in the same snippet, after its count is saved
    // in n.
    ASSERT_TRUE(Run("x = s:Extract(AABB(-1, -1, -1, 2, 2, 2)) n = x:CountTriangles() x:Release()"));
    EXPECT_EQ(Eval("n"), "2");
}

TEST_F(SurfaceScript, AddAppendsAndANilTargetDoesNothing) {
    ASSERT_TRUE(
        Run("s = Surface:Create() s:AddVertex(1, 0, 0) s:AddVertex(0, 1, 0) s:AddVertex(0, 0, 1)"
            " s:AddTriangle(0, 1, 2)"
            " t = Surface:Create() t:AddVertex(0, 0, 0)"
            " m = Mat4() m.t.y = 5"
            " s:Add(t, m) s:Add(nil, m)"
            " s:FlipNormals()"));
    // The target's own vertex stays at 0 and the three appended ones follow. Source vertex 0 is
    // therefore vertex 1 here, its y raised from 0 to 5 by the matrix.
    EXPECT_EQ(Eval("t:CountVertices()"), "4");
    EXPECT_EQ(Eval("t:GetVertexPosition(1).y"), "5");
    EXPECT_EQ(Eval("s:CountVertices()"), "3");
}

TEST_F(SurfaceScript, ArgumentErrors) {
    ASSERT_TRUE(Run("s = Surface:Create()"));
    // Add fails here for want of a matrix, while a nil target with a matrix is accepted in the
    // test above. The last case uses a dot instead of a colon to pass nil as self.
    const CorvantisTest::ErrorCase cases[] = {
        {"s:AddVertex('x')", "error in function 'AddVertex'."},
        {"s:Pick(Vec3(0, 0, 0), Vec3(1, 1, 1), nil)", "error in function 'Pick'."},
        {"s:Add(s)", "error in function 'Add'."},
        {"Surface.CountVertices(nil)", "invalid 'self' in function 'CountVertices'"},
    };
    ExpectErrors(cases);
}

}  // namespace

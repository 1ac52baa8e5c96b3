// The script class PickInfo: construction, the variables and their views.
#include "scene/World.h"
#include "tests/support/ScriptTest.h"

namespace {
// Runs Lua snippets against the PickInfo binding and checks the values and error messages that
// come back. Globals set by one Run call stay available to later Run, Eval and table checks, so
// the order of the snippets matters. The first test covers the record alone, the second has native
// picks fill it.
class PickInfoScript : public CorvantisTest::ScriptTest {};
}  // namespace

TEST_F(PickInfoScript, NewRecordsAndVariables) {
    Corvantis::World::SetCurrent(nullptr);
    ASSERT_TRUE(Run("p = PickInfo() q = PickInfo:new() r = PickInfo:new_local() e = Pivot:Create()"));
    // Here v is a view, not a copy, so writing v.y changes p.position. The integer field truncates
    // 3.9 to 3.
    ASSERT_TRUE(Run("v = p.position v.y = 2 p.normal = Vec3(0, 1, 0) p.entity = e p.triangle = 3.9"));
    const CorvantisTest::EvalCase cases[] = {
        {"q.triangle", "-1"},
        {"r.entity", "nil"},
        {"q.surface", "nil"},
        {"q.face", "nil"},
        {"q.position.x + q.normal.z", "0"},
        {"p.position.y", "2"},
        {"p.normal.y", "1"},
        {"p.entity == e", "true"},
        {"p.triangle", "3"},
        {"p:GetClassName()", "PickInfo"},
    };
    ExpectValues(cases);
    // Vector fields accept neither nil nor a number, and a view cannot be released apart from its
    // record.
    const CorvantisTest::ErrorCase errors[] = {
        {"p.position = nil", "invalid type in variable assignment."},
        {"p.normal = 5", "invalid type in variable assignment."},
        {"p.entity = 5", "invalid type in variable assignment."},
        {"p.position:Release()", "Release"},
    };
    ExpectErrors(errors);
    // A view dies with its record.
    ASSERT_TRUE(Run("keep = q.position q:Release() q = nil"));
    EXPECT_NE(ErrorOf("return keep.x").find("invalid 'self'"), std::string::npos) << ErrorOf("return keep.x");
    ASSERT_TRUE(Run("p.entity = nil e:Release()"));
    EXPECT_EQ(Eval("p.entity"), "nil");
}

TEST_F(PickInfoScript, EntityPicksFillTheRecord) {
    Corvantis::World::SetCurrent(nullptr);
    ASSERT_TRUE(Run("w = World:Create() e = Pivot:Create() e:SetPosition(0, 0, 5) e:SetPickMode(Entity.SpherePick)"));
    // The hit lies at z = 4.5, half a unit before the pivot; the table scales and rounds it to 450
    // to avoid comparing float text.
    ASSERT_TRUE(Run("p = PickInfo() hit = e:Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), p, 0, true)"));
    const CorvantisTest::EvalCase cases[] = {
        {"hit", "true"},
        {"p.entity == e", "true"},
        {"math.floor(p.position.z * 100 + 0.5)", "450"},
        {"w:Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), PickInfo(), 0, true)", "true"},
        {"e:Pick(Vec3(3, 0, 0), Vec3(3, 0, 10), PickInfo())", "false"},
        {"e:GetDistanceToEntity(nil)", "0"},
    };
    ExpectValues(cases);
    Run("e:Release() w:Release()");
}

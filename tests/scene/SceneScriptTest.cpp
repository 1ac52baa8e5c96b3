// The script classes of attractors, bones and lights.
#include "scene/World.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

class SceneScript : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        CorvantisTest::ScriptTest::SetUp();
        World::SetCurrent(nullptr);
    }
    void TearDown() override {
        World::SetCurrent(nullptr);
        CorvantisTest::ScriptTest::TearDown();
    }
};

}  // namespace

TEST_F(SceneScript, AttractorDefaultsAccessorsAndVariables) {
    ASSERT_TRUE(Run("a = Attractor:Create() p = Attractor:Create() b = Attractor:Create(3, 4, p)"));
    const CorvantisTest::EvalCase cases[] = {
        {"a:GetRange()", "10"},
        {"a:GetForce()", "1"},
        {"a:GetAlphaMode()", "true"},
        {"a.fadeOut", "true"},
        {"b.range .. ',' .. b.force", "3,4"},
        {"(function() b:SetRange() b:SetForce() b:SetAlphaMode() return b.range .. ',' .. b.force .. ',' .. "
         "tostring(b.fadeOut) end)()",
         "10,1,false"},
        {"(function() a.range = 5 a.fadeOut = false return a:GetRange() .. tostring(a:GetAlphaMode()) end)()",
         "5false"},
    };
    ExpectValues(cases);
    const CorvantisTest::ErrorCase errors[] = {
        {"a.force = 'x'", "invalid type in variable assignment."},
        {"a.fadeOut = 1", "invalid type in variable assignment."},
        {"Attractor.GetRange(nil)", "invalid 'self'"},
    };
    ExpectErrors(errors);
}

TEST_F(SceneScript, LightsAndBones) {
    ASSERT_TRUE(Run("s = SpotLight:Create() d = DirectionalLight:Create()"));
    const CorvantisTest::EvalCase cases[] = {
        {"s:GetRange()", "10"},
        {"d:GetRange()", "5"},
        {"s:GetConeAngles().x .. ',' .. s:GetConeAngles().y", "45,35"},
        {"(function() s:SetConeAngles(30, 20) local c = s:GetConeAngles() c.x = 1 return s:GetConeAngles().x end)()",
         "30"},
        {"(function() d:SetRange(7) return d:GetRange() end)()", "7"},
        {"type(Bone)", "table"},
    };
    ExpectValues(cases);
    const CorvantisTest::ErrorCase errors[] = {
        {"s:SetConeAngles(1)", "error in function 'SetConeAngles'."},
        {"Light.GetRange(Attractor:Create())", "error in function 'GetRange'."},
    };
    ExpectErrors(errors);
}

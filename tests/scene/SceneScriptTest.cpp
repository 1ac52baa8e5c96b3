// The script classes of attractors, bones and lights.
#include "scene/World.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/support/ScriptTest.h"
#include "tests/support/TestPhysicsDriver.h"

using namespace Corvantis;

namespace {

// Each test creates Lua globals with one Run, then checks them with tables of expressions and
// their expected text, and of statements with the error each must raise. Cases within a test share
// those globals, so a case that changes an object has to come after the cases that read its
// defaults.
class SceneScript : public CorvantisTest::WorldlessScriptTest {};

}  // namespace

TEST_F(SceneScript, AttractorDefaultsAccessorsAndVariables) {
    ASSERT_TRUE(Run("a = Attractor:Create() p = Attractor:Create() b = Attractor:Create(3, 4, p)"));
    // b starts with range 3 and force 4, then the setters called without arguments bring it to 10
    // and 1. SetAlphaMode without an argument gives false, although a new attractor starts with
    // true. The last case writes the variables and reads them through the getters, so both must
    // reach the same state.
    const CorvantisTest::EvalCase cases[] = {
        {"a:GetRange()", "10"},
        {"a:GetForce()", "1"},
        {"a:GetAlphaMode()", "true"},
        {"a.fadeOut", "true"},
        {"b.range .. ',' .. b.force", "3,4"},
        {"a:GetParent()", "nil"},
        {"b:GetParent() == p", "true"},
        {"a:GetClass() == Object.AttractorClass", "true"},
        {"(function() b:SetRange() b:SetForce() b:SetAlphaMode() return b.range .. ',' .. b.force .. ',' .. "
         "tostring(b.fadeOut) end)()",
         "10,1,false"},
        {"(function() a.range = 5 a.fadeOut = false return a:GetRange() .. tostring(a:GetAlphaMode()) end)()",
         "5false"},
    };
    ExpectValues(cases);
    // Assignments are checked by type: a string is refused for the number and a number for the
    // boolean.
    const CorvantisTest::ErrorCase errors[] = {
        {"a.force = 'x'", "invalid type in variable assignment."},
        {"a.fadeOut = 1", "invalid type in variable assignment."},
        {"Attractor.GetRange(nil)", "invalid 'self'"},
    };
    ExpectErrors(errors);
}

TEST_F(SceneScript, LightsAndBones) {
    ASSERT_TRUE(Run("s = SpotLight:Create() d = DirectionalLight:Create()"));
    // GetConeAngles hands out a copy: after SetConeAngles(30, 20), writing 1 to the returned x
    // still leaves 30 in the light.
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
    // Both cone angles are required, and an Attractor is refused as self for Light's GetRange even
    // though it has a GetRange of its own.
    const CorvantisTest::ErrorCase errors[] = {
        {"s:SetConeAngles(1)", "error in function 'SetConeAngles'."},
        {"Light.GetRange(Attractor:Create())", "error in function 'GetRange'."},
    };
    ExpectErrors(errors);
}

TEST_F(SceneScript, CameraMembers) {
    SceneTest::SceneGraphics graphics;
    // The expected pixels below follow from this size: the centre is (400, 300) and half the
    // height is 300.
    graphics.UseBuffer(800, 600);
    ASSERT_TRUE(Run("c = Camera:Create()"));
    // At zoom 1, (1, 1, 1) projects to 400 + 300 = 700 and 300 - 300 = 0. A field of view of 60
    // gives zoom 1 / tan(30) = 1.732051. In mode 2 depth no longer divides, so 10 units at zoom 2
    // are 20 pixels from the centre: 420, 280. The projections at zoom 1 must therefore precede
    // SetFOV and SetZoom.
    const CorvantisTest::EvalCase cases[] = {
        {"c:GetFOV()", "90"},
        {"c:GetZoom()", "1"},
        {"c:GetProjectionMode()", "1"},
        {"c:GetRange().x < 0.11 and c:GetRange().y", "1000"},
        {"(function() local r = c:GetRange() r.y = 5 return c:GetRange().y end)()", "1000"},
        {"(function() c:SetClearColor(1, 0, 0) local k = c:GetClearColor() return k.x .. k.w end)()", "11"},
        {"(function() local k = c:GetClearColor() k.w = 0.5 c:SetClearColor(k) return c:GetClearColor().w end)()",
         "0.5"},
        {"(function() local p = c:Project(Vec3(1, 1, 1)) return p.x .. ',' .. p.y .. ',' .. p.z end)()", "700,0,1"},
        {"(function() local p = c:UnProject(Vec3(400, 300, 10)) return p.x .. ',' .. p.y .. ',' .. p.z end)()",
         "0,0,10"},
        {"(function() c:SetFOV(60) return math.floor(c:GetZoom() * 1e6 + 0.5) end)()", "1732051"},
        {"(function() c:SetZoom(2) c:SetProjectionMode(2) local p = c:Project(Vec3(10, 10, 5)) "
         "return p.x .. ',' .. p.y end)()",
         "420,280"},
    };
    ExpectValues(cases);
    // A self of the wrong class fails as an error in the function, while a nil self has its own
    // message.
    const CorvantisTest::ErrorCase errors[] = {
        {"c:Project(nil)", "error in function 'Project'."},
        {"c:Pick(1, 1, nil)", "error in function 'Pick'."},
        {"c:SetRange(1)", "error in function 'SetRange'."},
        {"Camera.GetFOV(Attractor:Create())", "error in function 'GetFOV'."},
        {"Camera.GetFOV(nil)", "invalid 'self'"},
    };
    ExpectErrors(errors);
}

TEST_F(SceneScript, CameraPickTruncatesThePixel) {
    SceneTest::SceneGraphics graphics;
    graphics.UseBuffer(800, 600);
    CorvantisTest::TestPhysicsDriver physics;
    // A box a third of a pixel wide on the ray through pixel (10, 20): the ray through
    // (10.7, 20.2) misses it unless the pixel is truncated.
    ASSERT_TRUE(
        Run("w = World:Create() c = Camera:Create() b = Model:Box(0.005) "
            "b:SetPosition(c:UnProject(Vec3(10, 20, 5))) p = PickInfo()"));
    // The second case reads what the first pick stored in p. The camera named lone is created
    // while no World is current; w is current again before it picks, so its miss comes from having
    // been made without a World.
    const CorvantisTest::EvalCase cases[] = {
        {"c:Pick(10.7, 20.2, p)", "true"},
        {"p.entity == b", "true"},
        {"c:Pick(11, 20, p)", "false"},
        {"(function() World:SetCurrent(nil) local lone = Camera:Create() World:SetCurrent(w) "
         "return lone:Pick(10, 20, p) end)()",
         "false"},
    };
    ExpectValues(cases);
    // The camera and World go while both drivers still exist, since those are locals destroyed at
    // the end of this body, before the fixture is torn down.
    Run("c:Release() w:Release()");
}

TEST_F(SceneScript, ModelAndSpriteMembers) {
    SceneTest::SceneGraphics graphics;
    ASSERT_TRUE(Run("m = Model:Box() s = Sprite:Create()"));
    // One number given to Box is the edge length, so 2 puts max.x at 1; three are separate sizes,
    // so depth 3 puts min.z at -1.5. A failed Load returns two values, nil and the path, hence the
    // select calls.
    const CorvantisTest::EvalCase cases[] = {
        {"m:CountSurfaces()", "1"},
        {"m:GetAABB(1).max.x", "0.5"},
        {"m:GetSurface(0):CountVertices()", "24"},
        {"Model:Sphere(2):GetSurface(0):CountTriangles()", "8"},
        {"Model:Box(2):GetAABB(1).max.x", "1"},
        {"Model:Box(1, 2, 3):GetAABB(1).min.z", "-1.5"},
        {"Model:Box(m):GetParent() == m", "true"},
        {"Model:Sphere():GetClassName()", "Model"},
        {"Model:Cone(3):CountSurfaces()", "1"},
        {"Model:Cylinder(8, m):GetParent() == m", "true"},
        {"Model:Sphere(1)", "nil"},
        {"Model:Create():AddSurface() ~= nil", "true"},
        {"m:FindSurface(nil) == m:GetSurface(0)", "true"},
        {"select('#', Model:Load('Models/none.mdl'))", "2"},
        {"select(2, Model:Load('Models/none.mdl'))", "Models/none.mdl"},
        {"Model:Load('Models/none.mdl')", "nil"},
        {"s:GetSize().x .. ',' .. s:GetSize().y", "1,1"},
        {"(function() s:SetSize(2, 1) s:SetAngle(45) return s:GetSize().x .. ',' .. s:GetSize().y end)()", "2,1"},
    };
    ExpectValues(cases);
    // Box accepts no size, one or three, but not two.
    const CorvantisTest::ErrorCase errors[] = {
        {"Model:Box(1, 2)", "error in function 'Box'."},
        {"s:SetSize(1)", "error in function 'SetSize'."},
    };
    ExpectErrors(errors);
}

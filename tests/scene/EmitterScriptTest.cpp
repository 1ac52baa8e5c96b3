// The script class Emitter: defaults, value copies, the SetEmissionVolume overloads, index
// arguments and argument errors.
#include "scene/World.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;

namespace {

// Runs Lua expressions on emitters and compares their results, or their error messages, with
// expected text. One script chunk creates the globals w, e, p and f, and the two tables then work
// on those same objects. Settings left by one row are still there for the next, so the order of
// the rows matters. The objects are released at the end, and a last call checks what a stale
// script reference does.
class EmitterScript : public CorvantisTest::WorldlessScriptTest {};

}  // namespace

TEST_F(EmitterScript, MembersWorkThroughTheScriptClass) {
    // Emitter creation returns null without a graphics driver, so this comes before the script and
    // outlives its emitters.
    SceneTest::SceneGraphics graphics;
    // Leaving out the count gives 10 particles, and 2.7 is cut to 2. p is created before f because
    // f takes it as parent.
    ASSERT_TRUE(Run("w = World:Create() e = Emitter:Create() p = Pivot:Create() f = Emitter:Create(2.7, p)"));
    // The row expecting 01 reads x = 0 from the invalid index 2, then x = 1 left at index 0 by the
    // row before it. Release quantity 5.9 is cut to 5, and the interval becomes 3000 * 5 / 10 =
    // 1500, which needs the duration put back to 3000 by an earlier row. SetInterval(10) comes
    // after SetParticleCount(4) because a new count recomputes the interval.
    const CorvantisTest::EvalCase cases[] = {
        {"e:GetParticleCount() .. ',' .. f:GetParticleCount()", "10,2"},
        {"e:GetParent() == nil and f:GetParent() == p", "true"},
        {"e:GetClass() == Object.EmitterClass and e:GetClassName()", "Emitter"},
        {"e:GetInterval() .. ',' .. e:GetDuration() .. ',' .. e:GetReleaseQuantity()", "300,3000,1"},
        {"e:CountAlphaControlPoints() .. ',' .. e:GetAlphaAtTime(0.5)", "4,1"},
        {"(function() e:SetDuration(10) e:SetDuration() return e:GetDuration() end)()", "3000"},
        {"(function() e:SetEmissionShape(4) e:SetEmissionShape() return e:GetEmissionShape() end)()", "0"},
        {"(function() e:SetViewMode(2) e:SetViewMode() return e:GetViewMode() end)()", "0"},
        {"(function() e:SetRotationSpeed(5) e:SetRotationSpeed() return e:GetRotationSpeed() end)()", "0"},
        {"(function() e:SetVelocity(1, 2, 3) e:SetVelocity(4, 5, 6, 1) "
         "return e:GetVelocity().x .. e:GetVelocity(0).z .. e:GetVelocity(1).y end)()",
         "135"},
        {"(function() e:SetVelocity(7, 7, 7, 2) local v = e:GetVelocity(2) return v.x .. e:GetVelocity().x end)()",
         "01"},
        {"(function() e:SetEmissionVolume(Vec3(1, 2, 3)) local a = e:GetEmissionVolume() e:SetEmissionVolume(1, 2, 3) "
         "local b = e:GetEmissionVolume() return tostring(a == b) .. tostring(rawequal(a, b)) end)()",
         "truefalse"},
        {"(function() local d = e:GetFacingDirection() d.y = 5 return e:GetFacingDirection().y end)()", "-1"},
        {"(function() e:SetFacingDirection(0, 0, 2) return e:GetFacingDirection().z end)()", "1"},
        {"(function() e:SetParticleColor(0, 0, 1, 0.5, 1) local c = e:GetParticleColor(1) "
         "return c.z .. ',' .. c.w .. ',' .. e:GetParticleColor(0).x end)()",
         "1,0.5,1"},
        {"e:GetParticleColor(7).w", "0"},
        {"(function() e:SetReleaseQuantity(5.9) return e:GetReleaseQuantity() .. ',' .. e:GetInterval() end)()",
         "5,1500"},
        {"(function() e:SetLoopMode(false) e:Pause() return tostring(e:GetLoopMode()) .. tostring(e:GetPaused()) "
         "end)()",
         "falsetrue"},
        {"(function() e:Play() e:SetMaxScale(2) e:SetRotationByVelocityMode(true) "
         "return tostring(e:GetPaused()) .. e:GetMaxScale() .. tostring(e:GetRotationByVelocityMode()) end)()",
         "false2true"},
        {"(function() e:ClearAlphaControlPoints() e:AddAlphaControlPoint(0, 0.25) return e:GetAlphaAtTime(0.9) end)()",
         "0.25"},
        {"(function() e:AddScaleControlPoint(0, 2) e:AddScaleControlPoint(1, 4) local s = e:GetScaleAtTime(0.5) "
         "e:ClearScaleControlPoints() return s .. ',' .. e:CountScaleControlPoints() end)()",
         "3,0"},
        {"(function() e:SetAnimationRows(2) e:SetAnimationColumns(3) e:SetAnimationCycles(4) "
         "return e:GetAnimationRows() .. e:GetAnimationColumns() .. e:GetAnimationCycles() end)()",
         "234"},
        {"(function() e:SetParticleCount(4) e:SetInterval(10) e:Reset() e:Update() e:Update() "
         "return e:GetParticleCount() .. ',' .. e:GetInterval() end)()",
         "4,10"},
        {"(function() e:SetAcceleration(0, -1, 0) return e:GetAcceleration().y end)()", "-1"},
        {"(function() local c = e:Copy() local n = c:GetClass() c:Release() return n end)()", "14"},
    };
    ExpectValues(cases);
    // SetEmissionVolume takes a Vec3 or three numbers, so two numbers match neither form. The
    // colour index is required, unlike the one of SetVelocity. A nil self has its own message,
    // while a self of another class, such as the pivot p, gets the general one.
    const CorvantisTest::ErrorCase errors[] = {
        {"e:SetEmissionVolume(1, 2)", "error in function 'SetEmissionVolume'."},
        {"e:SetEmissionVolume(nil)", "error in function 'SetEmissionVolume'."},
        {"e:SetParticleColor(1, 0, 0, 1)", "error in function 'SetParticleColor'."},
        {"e:SetVelocity('a', 0, 0)", "error in function 'SetVelocity'."},
        {"Emitter.SetVelocity(nil, 1, 2, 3)", "invalid 'self' in function 'SetVelocity'"},
        {"Emitter.GetDuration(p)", "error in function 'GetDuration'."},
        {"Emitter.Create(e)", "error in function 'Create'."},
    };
    ExpectErrors(errors);
    ASSERT_TRUE(Run("e:Release() f:Release() p:Release() w:Release()"));
    // The Lua variable outlives the released object. pcall returns false because the call raises
    // an error the script can catch.
    EXPECT_EQ(Eval("pcall(e.GetDuration, e)"), "false");
}

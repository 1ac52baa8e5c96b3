// The script classes Entity, Pivot and World and the entity forms of Transform: the views
// and the hand-written variables, overload dispatch, returned arguments, defaults, and the
// World's script operations.
#include <gtest/gtest.h>

#include "scene/World.h"
#include "tests/support/ScriptTest.h"

namespace {

using Case = CorvantisTest::EvalCase;
using ErrorCase = CorvantisTest::ErrorCase;

// The Lua globals world, p and e are made anew for each test. Run executes statements and Eval
// gives an expression's value as text, which is why expected values below are strings.
class EntityScript : public CorvantisTest::ScriptTest {
protected:
    // The current world is reset before the script state starts, so nothing left by an earlier
    // test is picked up. World:Create comes first in the chunk because a new pivot joins the world
    // that is current at that moment.
    void SetUp() override {
        Corvantis::World::SetCurrent(nullptr);
        ScriptTest::SetUp();
        ASSERT_TRUE(Run("world = World:Create() p = Pivot:Create() e = Pivot:Create()"));
    }
    // The guard on world lets a test release the world itself, provided it then sets the global to
    // nil as WorldOperations does. The release runs before the base class takes the script state
    // down.
    void TearDown() override {
        Run("if world then world:Release() end world = nil");
        Corvantis::World::SetCurrent(nullptr);
        ScriptTest::TearDown();
    }
};

}  // namespace

TEST_F(EntityScript, ViewsReadAndWriteTheMembersWithoutUpdating) {
    // Writing through the view changes the stored position only. The matrix keeps x = 0 until a
    // setter such as SetPosition rebuilds it.
    ASSERT_TRUE(Run("e.position.x = 5"));
    // Assigning a vector to a view copies its numbers: v.x becomes 9 afterwards and the scale
    // still reads 1. The new rotation angle likewise leaves the quaternion at identity.
    ASSERT_TRUE(Run("v = Vec3(1, 2, 3) e.scale = v v.x = 9 e.rotation.y = 30"));
    const Case cases[] = {
        {"e:GetPosition().x", "5"},
        {"e:GetMatrix().t.x", "0"},
        {"e.mat.t.x", "0"},
        {"e:GetScale().x", "1"},
        {"e:GetRotation().y", "30"},
        {"e:GetQuaternion():ToString()", "0.000000,0.000000,0.000000,1.000000"},
        {"e.position == e.position", "true"},
    };
    ExpectValues(cases);
    ASSERT_TRUE(Run("e:SetPosition(5, 0, 0)"));
    EXPECT_EQ(Eval("e:GetMatrix().t.x"), "5");
    // This goes the other way: the matrix is written directly, so the global position, read from
    // it, is 7 while the local position stays 0.
    ASSERT_TRUE(Run("e.mat.t.y = 7"));
    EXPECT_EQ(Eval("e:GetPosition(true).y"), "7");
    EXPECT_EQ(Eval("e:GetPosition().y"), "0");

    // The second world exists only to be refused below; the first is made current again at once.
    ASSERT_TRUE(Run("other = World:Create() World:SetCurrent(world)"));
    // Two messages are told apart: a value of the wrong type, such as 5 for parent, and an
    // unacceptable value, such as another world or nil for world. nil is a valid parent but not a
    // valid position or world.
    const ErrorCase errors[] = {
        {"e.position = nil", "invalid type in variable assignment."},
        {"e.mat = Vec3(1, 2, 3)", "invalid type in variable assignment."},
        {"e.parent = 5", "invalid type in variable assignment."},
        {"e.world = other", "invalid value in variable assignment."},
        {"e.world = nil", "invalid value in variable assignment."},
        {"e.position:Release()", "error in function 'Release'."},
        {"Transform:Point(Vec3(0, 0, 0), e)", "error in function 'Point'."},
        {"e:SetPosition('x')", "error in function 'SetPosition'."},
        {"e:SetPosition(nil)", "error in function 'SetPosition'."},
    };
    ExpectErrors(errors);
    // The refused assignments must leave the member untouched. Assigning the world the entity is
    // already in is accepted.
    EXPECT_EQ(Eval("e.world == world"), "true");
    ASSERT_TRUE(Run("e.world = world other:Release()"));
}

TEST_F(EntityScript, ParentAssignmentReparentsKeepingTheLocalValues) {
    // The local x of 1 is kept under a parent at 10, so the global x becomes 10 + 1 = 11.
    // Detaching with nil keeps the local value too, and the global x falls back to 1.
    ASSERT_TRUE(Run("p:SetPosition(10, 0, 0) e:SetPosition(1, 0, 0) e.parent = p"));
    const Case cases[] = {
        {"p:CountChildren()", "1"},     {"e:GetParent() == p", "true"},  {"e.parent == p", "true"},
        {"p:GetChild(0) == e", "true"}, {"e:GetPosition(true).x", "11"},
    };
    ExpectValues(cases);
    ASSERT_TRUE(Run("e.parent = nil"));
    EXPECT_EQ(Eval("p:CountChildren()"), "0");
    EXPECT_EQ(Eval("e:GetPosition(true).x"), "1");
    // c is created under p after e was attached, yet it has index 0: new children go to the front
    // of the list.
    ASSERT_TRUE(Run("e:SetParent(p) c = Pivot:Create(p)"));
    EXPECT_EQ(Eval("p:GetChild(0) == c and p:GetChild(1) == e"), "true");
}

TEST_F(EntityScript, ViewsAndEntitiesDieTogether) {
    // The views are taken while e is alive and used after its release. The Lua variables still
    // exist then, so each access has to be caught by the check on self instead of reading freed
    // memory.
    ASSERT_TRUE(Run("pos = e.position m = e.mat e:Release()"));
    const ErrorCase errors[] = {
        {"return pos.x", "invalid 'self'"},
        {"return m.t", "invalid 'self'"},
        {"e:GetPosition()", "invalid 'self' in function 'GetPosition'"},
        {"return e.position", "invalid 'self' in accessing variable 'position'"},
    };
    ExpectErrors(errors);
}

TEST_F(EntityScript, DispatchDefaultsAndReturnedArguments) {
    // A call answers its own result first and then the arguments it was given, defaults included:
    // GetKeyValue('k', 'd') gives the value, 'k' and 'd', so select(3, ...) is 'd'. The order of
    // the cases matters, since GetKeyValue('name') reads what the SetKeyValue case before it
    // stored. FindChild finds no door because e is not a child of p.
    const Case cases[] = {
        {"select('#', e:GetKeyValue('k'))", "2"},
        {"select(2, e:GetKeyValue('k'))", "k"},
        {"e:GetKeyValue('k') == ''", "true"},
        {"select(3, e:GetKeyValue('k', 'd'))", "d"},
        {"e:GetKeyValue('k', 'd')", "d"},
        {"select('#', e:SetKeyValue('name', 'door'))", "2"},
        {"e:GetKeyValue('name')", "door"},
        {"p:FindChild('door')", "nil"},
        {"e:SetAnimationFrame(2.5)", "2.5"},
        {"select(2, Entity:CalcAverageOmega(Quat(), Quat(), 1))", "1"},
        {"Entity:CalcAverageOmega(Quat(), Quat(), 1):ToString()", "0.000000, 0.000000, 0.000000"},
        {"select('#', e:SetScript('Scripts/None.lua'))", "2"},
        {"e:SetScript('Scripts/None.lua')", "false"},
        {"Entity.GlobalAABB", "2"},
        {"e.SpherePick", "1"},
        {"e:GetClass() == Object.PivotClass", "true"},
        {"e:GetClassName()", "Pivot"},
        {"e:GetCollisionType()", "1"},
        {"e:GetPhysicsMode()", "1"},
        {"e:GetViewRange()", "3"},
        {"e:GetPickRadius()", "0.5"},
        {"e:GetMaterial()", "nil"},
        {"e:GetShape()", "nil"},
        {"e:GetComponent('x')", "nil"},
        {"e:GoToPoint(1, 2, 3)", "false"},
        {"e:GetVelocity():ToString()", "0.000000, 0.000000, 0.000000"},
        {"e:GetDistanceToEntity(p)", "0"},
        {"e:Hidden()", "false"},
        {"e:GetCulled()", "true"},
    };
    ExpectValues(cases);

    // Each overload family reaches its own form.
    ASSERT_TRUE(Run("e:SetPosition(dVec3(1, 2, 3)) a = e:GetPosition()"));
    EXPECT_EQ(Eval("a:ToString()"), "1.000000, 2.000000, 3.000000");
    // The last argument makes the position global. With the parent at x = 10, a global x of 1 is
    // stored as the local 1 - 10 = -9.
    ASSERT_TRUE(Run("p:SetPosition(10, 0, 0) e:SetParent(p, false) e:SetPosition(Vec3(1, 2, 3), true)"));
    EXPECT_EQ(Eval("e:GetPosition():ToString()"), "-9.000000, 2.000000, 3.000000");
    // s1 is read between the calls, as the later forms overwrite the scale; the single number must
    // have reached all axes, z included.
    ASSERT_TRUE(Run("e:SetScale(2) s1 = e:GetScale().z e:SetScale(Vec3(1, 2, 3)) e:SetScale(4, 5, 6)"));
    EXPECT_EQ(Eval("s1"), "2");
    EXPECT_EQ(Eval("e:GetScale():ToString()"), "4.000000, 5.000000, 6.000000");
    // These colour calls only have to find a matching overload and run; no colour is read back
    // here.
    ASSERT_TRUE(Run("e:SetColor(1, 0, 0) e:SetColor(0, 1, 0, 0.5, 1) e:SetColor(e.mat.t, 2, true)"));
    ASSERT_TRUE(Run("e:SetIntensity(2, 1) i = e:GetIntensity(1)"));
    EXPECT_EQ(Eval("i"), "2");
    // The angle made through the quaternion is compared with a tolerance because converting to a
    // quaternion and back loses some precision, while angles set as a Vec3 come back exactly.
    ASSERT_TRUE(Run("e:SetRotation(Quat(Vec3(0, 90, 0))) r = e:GetRotation().y e:SetRotation(Vec3(1, 2, 3))"));
    EXPECT_EQ(Eval("math.abs(r - 90) < 1e-3"), "true");
    EXPECT_EQ(Eval("e:GetRotation():ToString()"), "1.000000, 2.000000, 3.000000");
    // Parent, scale, position and rotation are all reset so that the two moves below add up
    // plainly to (0,1,1).
    ASSERT_TRUE(Run("e:SetParent(nil) e:SetScale(1) e:SetPosition(0, 0, 0) e:SetRotation(0, 0, 0)"));
    ASSERT_TRUE(Run("e:Move(Vec3(0, 0, 1)) e:Move(0, 1, 0)"));
    EXPECT_EQ(Eval("e:GetPosition():ToString()"), "0.000000, 1.000000, 1.000000");
    EXPECT_EQ(Eval("e:GetAABB(Entity.GlobalAABB) ~= nil"), "true");
}

TEST_F(EntityScript, TransformEntityForms) {
    ASSERT_TRUE(Run("e:SetPosition(10, 0, 0)"));
    // The first entity is the space the value comes from, the second the one it goes to, and nil
    // stands for global space. With e at x = 10, its origin is global 10, and the global origin
    // seen from e is -10. Vectors ignore the position, so (1,0,0) is unchanged.
    const Case cases[] = {
        {"Transform:Point(Vec3(0, 0, 0), e, nil):ToString()", "10.000000, 0.000000, 0.000000"},
        {"Transform:Point(0, 0, 0, nil, e):ToString()", "-10.000000, 0.000000, 0.000000"},
        {"Transform:Vector(Vec3(1, 0, 0), e, nil):ToString()", "1.000000, 0.000000, 0.000000"},
        {"Transform:Point(Vec3(1, 2, 3), nil, nil):ToString()", "1.000000, 2.000000, 3.000000"},
        {"Transform:Point(Vec3(1, 2, 3), Mat4(), Mat4()):ToString()", "1.000000, 2.000000, 3.000000"},
    };
    ExpectValues(cases);
    // Scale separates the two direction forms: a vector is stretched to length 2, while a normal
    // comes back with length 1.
    ASSERT_TRUE(Run("e:SetScale(2)"));
    EXPECT_EQ(Eval("Transform:Vector(Vec3(1, 0, 0), e, nil):ToString()"), "2.000000, 0.000000, 0.000000");
    EXPECT_EQ(Eval("Transform:Normal(1, 0, 0, e, nil):ToString()"), "1.000000, 0.000000, 0.000000");
}

TEST_F(EntityScript, WorldOperations) {
    // The world is given the callback by its global name. visited counts the calls, and last keeps
    // the extra argument of the latest one.
    ASSERT_TRUE(Run("function visit(entity, extra) visited = (visited or 0) + 1 last = extra end"));
    // With p at x = 100, e at the origin is the only pivot inside the box from -1 to 1, which is
    // why visited must be 1.
    ASSERT_TRUE(Run("p:SetPosition(100, 0, 0)"));
    // The cases run in order: visited and last are read after the visit that sets them. The name
    // of a function that does not exist is accepted, and the call still answers its argument.
    const Case cases[] = {
        {"World:GetCurrent() == world", "true"},
        {"world:GetGravity():ToString()", "0.000000, -20.000000, 0.000000"},
        {"e.world == world", "true"},
        {"world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), 'visit')", "visit"},
        {"visited", "1"},
        {"last", "nil"},
        {"world:ForEachEntityInAABBDo(AABB(-1, -1, -1, 1, 1, 1), 'nothing', e)", "nothing"},
        {"world:Debug()", "{ambientlight=_{0.25,0.25,0.25,1}}"},
    };
    ExpectValues(cases);
    ASSERT_TRUE(Run("world:SetAmbientLight(0.5) world:SetAmbientLight(1, 0, 0) world:SetGravity(0, -10, 0)"));
    EXPECT_EQ(Eval("world:GetGravity().y"), "-10");
    // AddRef raises the count to 2 and a plain Clear takes one reference away, so e lives on with
    // 1. Clear(true) destroys it in spite of the held reference, and the next call on it fails.
    ASSERT_TRUE(Run("world:Update() world:Render() e:AddRef() world:Clear()"));
    EXPECT_EQ(Eval("e:GetRefCount()"), "1");
    ASSERT_TRUE(Run("world:Clear(true)"));
    EXPECT_EQ(Eval("e:GetRefCount()"), "<error>");
    // With no current world a pivot can still be created; it simply belongs to none.
    ASSERT_TRUE(Run("World:SetCurrent(nil)"));
    EXPECT_EQ(Eval("World:GetCurrent()"), "nil");
    EXPECT_EQ(Eval("Pivot:Create().world"), "nil");
    // Releasing the current world must also reset the current one. The global is set to nil here
    // so that TearDown does not release the world again.
    ASSERT_TRUE(Run("World:SetCurrent(world) world:Release() world = nil"));
    EXPECT_EQ(Eval("World:GetCurrent()"), "nil");
}

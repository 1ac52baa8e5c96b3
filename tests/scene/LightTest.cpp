// Lights: defaults, local boxes, the world and octree light lists, and the links between
// point and spot lights and the models and brushes their boxes meet.
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "core/GraphicsDriver.h"
#include "scene/Light.h"
#include "scene/OctreeNode.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// An entity counted as a model (or any class id) for light linking, with a box of half
// size 0.5 around its position.
class Lit : public Entity {
public:
    // Linking picks entities by class id, so setting the id is enough to pose as a model or brush.
    // The order matters: the local box comes first, the world box is derived from it, and the
    // octree place depends on the world box.
    explicit Lit(int id = ModelClass) {
        classid = id;
        renderable = 1;
        renderablecount = 1;
        localaabb = AABB(Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
        UpdateAABB(GlobalAABB);
        UpdateOctreeNode(false);
    }
    Entity* Copy(bool) override { return nullptr; }
    Entity* Instance(bool) override { return nullptr; }
};

// A link is stored twice, in the entity's lights and in the light's litentities. The two overloads
// let a test check each side.
bool Holds(const std::list<Light*>& lights, Light* light) {
    return std::find(lights.begin(), lights.end(), light) != lights.end();
}
bool Holds(const std::list<Entity*>& entities, Entity* e) {
    return std::find(entities.begin(), entities.end(), e) != entities.end();
}

// A point light made like the driver makes it, with its boxes and octree place.
PointLight* MakePointLight() {
    // Built with new because PointLight::Create needs a graphics driver. The boxes are then
    // updated from local to world before the light is placed in the octree.
    PointLight* light = new PointLight;
    light->UpdateAABB(Entity::LocalAABB);
    light->UpdateAABB(Entity::GlobalAABB);
    light->UpdateOctreeNode(false);
    return light;
}

class LightTest : public SceneFixture {};

}  // namespace

TEST_F(LightTest, Defaults) {
    World* w = MakeWorld();
    PointLight* point = MakePointLight();
    SpotLight* spot = SpotLight::Create();
    DirectionalLight* sun = DirectionalLight::Create();
    // The cone angles are expected for each kind, even where there is no cone: point and
    // directional lights hold 0 and 90.
    struct Case {
        Light* light;
        int classid;
        const char* name;
        float range, cone0, cone1;
    } cases[] = {{point, PointLightClass, "PointLight", 5, 0, 90},
                 {spot, SpotLightClass, "SpotLight", 10, 45, 35},
                 {sun, DirectionalLightClass, "DirectionalLight", 5, 0, 90}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.light->GetClass(), c.classid);
        EXPECT_EQ(c.light->GetClassName(), c.name);
        EXPECT_EQ(c.light->GetRange(), c.range);
        EXPECT_EQ(c.light->coneangles.x, c.cone0);
        EXPECT_EQ(c.light->coneangles.y, c.cone1);
        EXPECT_TRUE(c.light->islight);
        EXPECT_TRUE(c.light->litentities.empty());
    }
    EXPECT_EQ(spot->GetConeAngles().x, 45);
    spot->SetConeAngles(20, 10);
    EXPECT_EQ(spot->GetConeAngles().y, 10);
    // The count includes the light itself, so 1 means no children.
    EXPECT_EQ(point->subtreecount, 1);
    EXPECT_EQ(spot->subtreecount, 1);
    // Every light heads the world's light list; only directional lights are in the other.
    EXPECT_EQ(w->lights.size(), 3u);
    // New lights go to the front, and sun was created last.
    EXPECT_EQ(w->lights.front(), sun);
    EXPECT_EQ(w->directionallights.size(), 1u);
    sun->Release();
    spot->Release();
    point->Release();
    // Destroying a light takes it out of both lists, so neither may still hold one here.
    EXPECT_TRUE(w->lights.empty());
    EXPECT_TRUE(w->directionallights.empty());
}

// The local box is a cube with half size equal to the range. A spot light gets the full cube as
// well, whatever its cone angles.
TEST_F(LightTest, LocalBoxesFollowTheRange) {
    MakeWorld();
    PointLight* point = MakePointLight();
    ExpectVec(point->localaabb.max, 5, 5, 5);
    point->SetRange(2);
    ExpectVec(point->localaabb.min, -2, -2, -2);
    ExpectVec(point->localaabb.max, 2, 2, 2);
    point->SetPosition(10, 0, 0);
    ExpectVec(point->aabb.center, 10, 0, 0);
    // The world box may be looser than the tight one, which starts at x = 8, but by no more than
    // the cube's half diagonal: 10 - 2 * 1.7321 = 6.5358 is the lowest bound accepted.
    EXPECT_GE(point->aabb.min.x, 10 - 2 * 1.7321f);
    SpotLight* spot = SpotLight::Create();
    ExpectVec(spot->localaabb.max, 10, 10, 10);
    point->Release();
    spot->Release();
}

// Setting the position is what makes a light search for entities. At x = 1 with range 5 its box
// spans -4 to 6 and meets the model's -0.5 to 0.5.
TEST_F(LightTest, MovingAPointLightLinksAndUnlinksBothSides) {
    MakeWorld();
    Lit* model = new Lit;
    PointLight* light = MakePointLight();
    light->SetPosition(1, 0, 0);
    ASSERT_TRUE(Holds(model->lights, light));
    ASSERT_TRUE(Holds(light->litentities, model));
    // A new link also marks the model's light list as needing a sort.
    EXPECT_TRUE(model->lightsunsorted);

    // A smaller range keeps the links until the light moves.
    light->SetRange(0.1f);
    EXPECT_TRUE(Holds(model->lights, light));
    // At x = 20 with range 0.1 the boxes are far apart, and the move clears both sides of the
    // link.
    light->SetPosition(20, 0, 0);
    EXPECT_FALSE(Holds(model->lights, light));
    EXPECT_TRUE(light->litentities.empty());

    // A directional light never links, wherever it moves.
    DirectionalLight* sun = DirectionalLight::Create();
    // The sun is put right inside the model's box, so distance cannot be why no link appears.
    sun->SetPosition(0, 0, 0);
    EXPECT_TRUE(sun->litentities.empty());
    EXPECT_EQ(model->lights.size(), 0u);

    // Either side may die first; the other side forgets the link.
    light->SetRange(5);
    light->SetPosition(0, 0, 0);
    ASSERT_TRUE(Holds(model->lights, light));
    light->Release();
    EXPECT_TRUE(model->lights.empty());
    SpotLight* spot = SpotLight::Create();
    spot->SetPosition(0, 1, 0);
    ASSERT_TRUE(Holds(spot->litentities, model));
    // Here the model goes first, so the spot light must drop its pointer to it or be left with a
    // dangling one.
    model->Release();
    EXPECT_TRUE(spot->litentities.empty());
    spot->Release();
    sun->Release();
}

TEST_F(LightTest, OnlyModelsAndBrushesAreLinkedAndRenderableChildrenAreSearched) {
    MakeWorld();
    Pivot* group = Pivot::Create();
    // Set by hand because a pivot has nothing to draw itself: the search looks below an entity on
    // the strength of this count.
    group->renderablecount = 1;
    Lit* child = new Lit;
    child->SetParent(group, false);
    Lit* brush = new Lit(BrushClass);
    Lit* other = new Lit(PivotClass);
    PointLight* light = MakePointLight();
    // The light is already at the origin; the call is made because setting a position runs the
    // linking, even when the value stays the same.
    light->SetPosition(0, 0, 0);
    EXPECT_TRUE(Holds(light->litentities, child));
    EXPECT_TRUE(Holds(light->litentities, brush));
    EXPECT_FALSE(Holds(light->litentities, other));
    EXPECT_FALSE(Holds(light->litentities, group));
    // The child model and the brush. The two pivots are refused by class, although their boxes or
    // children are within reach.
    EXPECT_EQ(light->litentities.size(), 2u);
    light->Release();
    // Also destroys child, which is why child has no release of its own.
    group->Release();
    brush->Release();
    other->Release();
}

TEST_F(LightTest, AModelFindsTheLightsCarriedByAnyRootWhereverTheRootSits) {
    World* w = MakeWorld();
    // A row on the octree's split planes, so that the upper nodes hold many roots.
    std::vector<Entity*> row;
    // 41 entities at x = 0, with z from -40 to 40. Each box reaches 0.5 to either side of the
    // split plane, so none fits wholly into a node on one side.
    for (int i = -20; i <= 20; ++i) {
        row.push_back(new Lit);
        row.back()->SetPosition(0, 0, 2.0f * i);
    }
    Lit* model = new Lit;
    model->SetPosition(3, 0, 3);
    // A pivot across the plane x = 0, in the root node already, before it carries anything.
    Pivot* carrier = Pivot::Create();
    (new Lit)->SetParent(carrier, false);
    carrier->SetPosition(0, 0, 3);
    // Places the carrier while it has no light yet. The first step then shows that a light
    // attached later is still found through a root already in the tree.
    w->UpdateOctree();
    PointLight* light = MakePointLight();
    light->SetPosition(0, 0, 3);
    // Passing true keeps the light's world position, so it stays at (0, 0, 3).
    light->SetParent(carrier, true);

    // The steps build on each other: each starts from the state the previous one left, so their
    // order cannot be changed freely. lit tells whether the model should have the light
    // afterwards.
    struct Step {
        const char* name;
        std::function<void()> change;
        bool lit;
    } steps[] = {
        {"carried by a pivot placed before", [] {}, true},
        {"the carrier far away", [&] { carrier->SetPosition(100, 0, 100); }, false},
        {"the carrier back on the split plane", [&] { carrier->SetPosition(0, 0, 2); }, true},
        {"the carrier in another view range", [&] { carrier->SetViewRange(1); }, true},
        {"the carrier hidden", [&] { carrier->Hide(); }, false},
        {"the carrier shown", [&] { carrier->Show(); }, true},
        {"the light on its own", [&] { light->SetParent(nullptr, true); }, true},
        {"the light carried again", [&] { light->SetParent(carrier, true); }, true},
        {"the light carried by a child of the carrier",
         [&] {
             // The light is now two levels below the root, so the search has to go deeper than the
             // root's direct children.
             Pivot* arm = Pivot::Create(carrier);
             light->SetParent(arm, true);
         },
         true},
    };
    for (const Step& step : steps) {
        step.change();
        // LinkLights searches the octree, so pending moves have to be applied before it runs.
        w->UpdateOctree();
        model->LinkLights();  // as a drawn model does after it moved
        // The scene has a single light, so the count is 1 or 0; a higher number would mean a
        // duplicate link.
        EXPECT_EQ(model->lights.size(), step.lit ? 1u : 0u) << step.name;
        EXPECT_EQ(Holds(light->litentities, model), step.lit) << step.name;
    }
    // Takes the arm, the light and the carried model with it, so the light must not be released
    // separately.
    carrier->Release();
    model->Release();
    for (Entity* e : row) e->Release();
}

TEST_F(LightTest, ShowRelinksAHiddenLightOnly) {
    MakeWorld();
    Lit* model = new Lit;
    PointLight* light = MakePointLight();
    light->SetPosition(0, 0, 0);
    ASSERT_EQ(model->lights.size(), 1u);
    light->Hide();  // a hidden light lights nothing
    ASSERT_TRUE(model->lights.empty());
    ASSERT_TRUE(light->litentities.empty());
    light->Show();
    // Show restores the link by itself, without a move of the light or the model.
    EXPECT_EQ(model->lights.size(), 1u);
    light->Show();  // already visible: no second link
    EXPECT_EQ(model->lights.size(), 1u);
    light->Release();
    model->Release();
}

// The sun is the counterexample: directional lights are kept out of the octree's light lists.
TEST_F(LightTest, PointAndSpotLightsKeepTheirPlaceInTheOctreeLightList) {
    World* w = MakeWorld();
    PointLight* point = MakePointLight();
    SpotLight* spot = SpotLight::Create();
    DirectionalLight* sun = DirectionalLight::Create();
    w->UpdateOctree();
    // How often an entity is in the light list of the octree node that holds it.
    auto listed = [](Entity* e) -> long {
        if (!e->octreenode) return 0;
        EntityList& lights = e->octreenode->lights;
        return std::count(lights.begin(), lights.end(), e);
    };
    EXPECT_EQ(listed(point), 1);
    EXPECT_EQ(listed(spot), 1);
    EXPECT_EQ(listed(sun), 0);
    // This count of the root node covers the point and the spot light but not the sun, and returns
    // to 0 once they are destroyed.
    EXPECT_EQ(w->octree->counts[4], 2);
    point->Hide();
    // Hiding takes the light out of the list at once, whereas after Show the octree is updated
    // before the list is checked.
    EXPECT_EQ(listed(point), 0);
    point->Show();
    w->UpdateOctree();
    EXPECT_EQ(listed(point), 1);
    point->Release();
    spot->Release();
    sun->Release();
    EXPECT_EQ(w->octree->counts[4], 0);
}

// Spot and directional lights take the parent's place: local position (0, 0, 0), so the world
// position is the parent's. A point light behaves differently, as the last test shows.
TEST_F(LightTest, SpotLightWithAParentSitsAtItsOrigin) {
    MakeWorld();
    Pivot* parent = Pivot::Create();
    parent->SetPosition(3, 4, 5);
    SpotLight* spot = SpotLight::Create(parent);
    EXPECT_EQ(spot->GetParent(), parent);
    ExpectVec(spot->GetPosition(true), 3, 4, 5);
    ExpectVec(spot->GetPosition(false), 0, 0, 0);
    DirectionalLight* sun = DirectionalLight::Create(parent);
    ExpectVec(sun->GetPosition(true), 3, 4, 5);
    // Destroys both lights along with the parent.
    parent->Release();
}

// The flag decides about children: Copy(true) brings the child along, Instance(false) leaves it
// out. Class and position carry over either way.
TEST_F(LightTest, CopiesAreNewLightsOfTheSameKind) {
    MakeWorld();
    SpotLight* spot = SpotLight::Create();
    spot->SetPosition(1, 2, 3);
    Pivot::Create(spot);
    for (bool copy : {true, false}) {
        Entity* e = copy ? spot->Copy(true) : spot->Instance(false);
        EXPECT_EQ(e->GetClass(), SpotLightClass);
        ExpectVec(e->GetPosition(), 1, 2, 3);
        EXPECT_EQ(e->CountChildren(), copy ? 1 : 0);
        e->Release();
    }
    spot->Release();
}

TEST_F(LightTest, PointLightWithoutGraphicsDriverFailsTheAssertion) {
    // Keeps the graphics driver absent for the length of this test.
    NoGraphicsDriver none;
    // Written as try and catch because the message is checked too; reaching the line after Create
    // is itself a failure.
    try {
        PointLight::Create();
        ADD_FAILURE() << "no assertion";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: Assert failed.");
    }
}

TEST_F(LightTest, PointLightFromTheDriverKeepsItsWorldPlaceUnderAParent) {
    SceneGraphics graphics;
    MakeWorld();
    Pivot* parent = Pivot::Create();
    parent->SetPosition(3, 4, 5);
    PointLight* light = PointLight::Create(parent);
    EXPECT_EQ(light->GetParent(), parent);
    // The light stays at the world origin under a parent at (3, 4, 5), so its local position is
    // not zero, unlike that of a spot light created the same way.
    ExpectVec(light->GetPosition(true), 0, 0, 0);
    // The box is ready after Create, with none of the update calls that MakePointLight has to
    // make.
    ExpectVec(light->localaabb.max, 5, 5, 5);
    parent->Release();
}

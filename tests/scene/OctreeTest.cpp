// The octree: nodes made on demand, placement by recursive box, subtree counts, the visible
// walk with its distance classes, box queries and picks.
#include <algorithm>
#include <set>
#include <vector>

#include "core/PhysicsDriver.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

class OctreeTest : public SceneFixture {
protected:
    // A root pivot at (x, y, z) that the visible walk may report.
    Pivot* Renderable(float x, float y, float z) {
        Pivot* p = Pivot::Create();
        p->renderable = 1;
        p->AddRenderableCount(1);
        p->SetPosition(x, y, z);
        return p;
    }
};

// A pivot whose pick hits when the segment passes within 0.5 of its position; the hit is
// the segment's point nearest to it.
class Target : public Pivot {
public:
    bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float, bool, bool, int) override {
        Vec3 c = GetPosition(true);
        Vec3 d = p1 - p0;
        float len2 = d.Dot(d);
        float t = len2 > 0 ? std::clamp((c - p0).Dot(d) / len2, 0.0f, 1.0f) : 0.0f;
        Vec3 hit = p0 + d * t;
        if (hit.DistanceToPoint(c) > 0.5f) return false;
        pick.position = hit;
        pick.entity = this;
        return true;
    }
};

std::vector<Entity*> seen;
void Collect(Camera*, Entity* e, Object*) { seen.push_back(e); }
void CollectInBox(Entity* e, Object*) { seen.push_back(e); }
void ReleaseIt(Camera*, Entity* e, Object*) {
    seen.push_back(e);
    e->Release();
}
void ReleaseInBox(Entity* e, Object*) {
    if (e->GetClass() == CameraClass) return;  // the camera's own view volume is in the octree
    seen.push_back(e);
    e->Release();
}

// The first call releases every other entity of the list; the later ones only count.
std::vector<Entity*> others;
void ReleaseOthers(Entity* e, Object*) {
    seen.push_back(e);
    for (Entity* o : others)
        if (o != e) o->Release();
    others.clear();
}
void ReleaseOthersInView(Camera*, Entity* e, Object*) { ReleaseOthers(e, nullptr); }

std::vector<Entity*> Visible(World* w, Camera* camera) {
    seen.clear();
    w->ForEachVisibleEntityDo(camera, &Collect, nullptr);
    return seen;
}

int CountNodes(OctreeNode* node) {
    int n = 1;
    for (auto& plane : node->children)
        for (auto& row : plane)
            for (OctreeNode* child : row)
                if (child) n += CountNodes(child);
    return n;
}

}  // namespace

TEST_F(OctreeTest, NodesAreMadeOnDemandAndHoldTheirOctant) {
    OctreeNode* root = OctreeNode::Create(AABB(Vec3(0, 0, 0), Vec3(16, 16, 16)), 2);
    // A box inside octant (1, 1, 1) makes all eight children of each level it passes.
    OctreeNode* leaf = root->FindContainingNode(AABB(Vec3(13, 13, 13), Vec3(14, 14, 14)));
    EXPECT_EQ(CountNodes(root), 1 + 8 + 8);
    EXPECT_EQ(leaf->level, 0);
    EXPECT_EQ(leaf->parent->parent, root);
    ExpectVec(leaf->aabb.min, 12, 12, 12);
    ExpectVec(leaf->aabb.max, 16, 16, 16);
    EXPECT_EQ(leaf->octant[0], 1);
    // A box across the centre planes stays in the root; a point finds its leaf.
    EXPECT_EQ(root->FindContainingNode(AABB(Vec3(7, 7, 7), Vec3(9, 9, 9))), root);
    EXPECT_EQ(root->FindNodeAtPoint(Vec3(13.5f, 13.5f, 13.5f)), leaf);
    EXPECT_EQ(root->FindContainingNode(AABB(Vec3(-5, 0, 0), Vec3(1, 1, 1))), root);

    int visited = 0;
    root->ForEachNodeDo(
        AABB(Vec3(12.5f, 12.5f, 12.5f), Vec3(13, 13, 13)),
        [](OctreeNode*, const AABB&, Object* n) { ++*reinterpret_cast<int*>(n); }, reinterpret_cast<Object*>(&visited));
    EXPECT_EQ(visited, 3);  // root, its child (1, 1, 1) and that child's child (1, 1, 1)

    // Deleting a child clears its parent's pointer.
    delete leaf;
    EXPECT_EQ(root->GetChildNode(1, 1, 1)->children[1][1][1], nullptr);
    delete root;
}

TEST_F(OctreeTest, AddAndRemoveRestoreEveryCount) {
    OctreeNode* root = OctreeNode::Create(AABB(Vec3(0, 0, 0), Vec3(16, 16, 16)), 2);
    OctreeNode* leaf = root->GetChildNode(1, 0, 1)->GetChildNode(0, 1, 0);
    Pivot* near = Pivot::Create();
    Pivot* unlimited = Pivot::Create();
    unlimited->viewrange = 4;
    near->viewrange = Entity::NearViewRange;
    leaf->AddEntity(near);
    leaf->AddEntity(unlimited);
    for (OctreeNode* n : {root, leaf->parent, leaf}) {
        EXPECT_EQ(n->counts[0], 1);
        EXPECT_EQ(n->counts[3], 0);
        EXPECT_EQ(n->counts[4], 1);
    }
    EXPECT_EQ(near->octreenode, leaf);
    leaf->RemoveEntity(unlimited);
    leaf->RemoveEntity(near);
    leaf->RemoveEntity(near);  // not there: nothing
    for (OctreeNode* n : {root, leaf->parent, leaf})
        for (int c : n->counts) EXPECT_EQ(c, 0);
    EXPECT_TRUE(leaf->entities[0].empty());
    EXPECT_EQ(near->octreenode, nullptr);
    near->Release();
    unlimited->Release();
    delete root;
}

TEST_F(OctreeTest, RootsAreMovedWithTheirBoxes) {
    World* w = MakeWorld();
    Pivot* p = Renderable(100, 100, 100);
    w->UpdateOctree();
    OctreeNode* first = p->octreenode;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->level, 0);
    EXPECT_TRUE(first->aabb.ContainsAABB(p->recursiveaabb));
    // Across the world's centre planes: the root.
    p->SetPosition(0, -5, 0);
    p->SetPickMode(Entity::SpherePick);
    p->SetPickRadius(20);
    w->UpdateOctree();
    EXPECT_EQ(p->octreenode, w->octree);
    EXPECT_EQ(w->octree->counts[Entity::MaxViewRange], 1);
    // A view range change moves the pivot between lists, counts follow.
    p->SetViewRange(4);
    EXPECT_EQ(w->octree->counts[Entity::MaxViewRange], 0);
    EXPECT_EQ(w->octree->counts[4], 1);
    p->Release();
    EXPECT_EQ(w->octree->counts[4], 0);
}

// A global box recomputed in place (a model whose vertices a script moved) places the root
// again, whether the box is the root's own or a child's.
TEST_F(OctreeTest, GlobalBoxUpdateMovesTheRootsNode) {
    for (bool child : {false, true}) {
        SCOPED_TRACE(child ? "a child's box" : "the root's box");
        World* w = MakeWorld();
        Pivot* root = Renderable(100, 100, 100);
        Pivot* grown = root;
        if (child) {
            grown = Pivot::Create();
            grown->SetPosition(100, 100, 100);
            grown->SetParent(root, true);
        }
        w->UpdateOctree();
        ASSERT_NE(root->octreenode, nullptr);
        EXPECT_EQ(root->octreenode->level, 0);
        // Reaches across the world's centre planes: only the root node holds it.
        grown->localaabb = AABB(Vec3(-200, -200, -200), Vec3(0, 0, 0));
        grown->UpdateAABB(Entity::GlobalAABB);
        w->UpdateOctree();
        EXPECT_EQ(root->octreenode, w->octree);
        EXPECT_TRUE(root->GetAABB(Entity::RecursiveAABB).ContainsAABB(grown->GetAABB(Entity::GlobalAABB)));
        root->Release();
    }
}

TEST_F(OctreeTest, VisibleWalkHonoursDistanceRenderablesAndVisibility) {
    World* w = MakeWorld();
    TestCamera* camera = new TestCamera;
    camera->halfspace = true;
    Pivot* near60 = Renderable(60, 0, 0);
    near60->SetViewRange(Entity::NearViewRange);
    Pivot* unlimited = Renderable(2000, 0, 0);
    unlimited->SetViewRange(4);
    Pivot* close = Renderable(10, 0, 0);
    Renderable(-10, 0, 0);          // behind the view volume
    Pivot* bare = Pivot::Create();  // renderable count 0
    bare->SetPosition(20, 0, 0);
    bare->SetPickMode(Entity::SpherePick);
    Pivot* hidden = Renderable(30, 0, 0);
    hidden->Hide();

    w->ForEachVisibleEntityDo(nullptr, &Collect, nullptr);  // no camera: nothing
    std::vector<Entity*> v = Visible(w, camera);
    std::set<Entity*> visible(v.begin(), v.end());
    EXPECT_EQ(visible, (std::set<Entity*>{unlimited, close}));
    EXPECT_GT(camera->octreenodesvisited, 1);

    // Range 0 is reported within 50 units.
    near60->SetPosition(40, 0, 0);
    v = Visible(w, camera);
    EXPECT_NE(std::find(v.begin(), v.end(), near60), v.end());

    // The bare pivot is found by box queries.
    seen.clear();
    w->ForEachEntityInAABBDo(AABB(Vec3(15, -1, -1), Vec3(25, 1, 1)), &CollectInBox, nullptr);
    EXPECT_EQ(seen, std::vector<Entity*>{bare});

    // A callback may release the entity it gets.
    seen.clear();
    w->ForEachVisibleEntityDo(camera, &ReleaseIt, nullptr);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(Visible(w, camera).empty());

    // So may a box query's.
    seen.clear();
    w->ForEachEntityInAABBDo(AABB(Vec3(-100, -1, -1), Vec3(100, 1, 1)), &ReleaseInBox, nullptr);
    EXPECT_EQ(seen.size(), 2u);  // behind and bare; the hidden one is in no node
    hidden->Release();

    // Or any other entity, which the walk then never reaches.
    for (bool visiblewalk : {false, true}) {
        for (int i = 0; i < 6; ++i) others.push_back(Renderable(10 + i * 0.1f, 0, 0));
        seen.clear();
        if (visiblewalk)
            w->ForEachVisibleEntityDo(camera, &ReleaseOthersInView, nullptr);
        else
            w->ForEachEntityInAABBDo(AABB(Vec3(5, -5, -5), Vec3(15, 5, 5)), &ReleaseOthers, nullptr);
        ASSERT_EQ(seen.size(), 1u) << visiblewalk;
        seen[0]->Release();
    }
    camera->Release();
}

TEST_F(OctreeTest, PicksFindTheFirstOrTheNearestHit) {
    World* w = MakeWorld();
    Target* far = new Target;
    far->SetPosition(0, 0, 8);
    Target* near = new Target;
    near->SetPosition(0, 0, 3);
    Target* start = new Target;
    start->SetPosition(50, 0, 0);

    PickInfo pick;
    EXPECT_TRUE(w->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), pick, 0, true));
    EXPECT_EQ(pick.entity, near);
    ExpectVec(pick.position, 0, 0, 3);
    EXPECT_FALSE(w->Pick(Vec3(5, 0, 0), Vec3(5, 0, 10), pick, 0, true));
    PickInfo first;
    EXPECT_TRUE(w->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), first, 0, false));
    EXPECT_TRUE(first.entity == near || first.entity == far);
    // A hit at the start point ends the pick.
    PickInfo at;
    EXPECT_TRUE(w->Pick(Vec3(50, 0, 0), Vec3(0, 0, 3), at, 0, true));
    EXPECT_EQ(at.entity, start);

    // A collision type above 0 picks only the entities that collide with it.
    UsePhysics();
    far->physicsdriver = near->physicsdriver = start->physicsdriver = physics.get();
    near->collisiontype = PhysicsDriver::Debris;
    physics->SetCollisionResponse(PhysicsDriver::Debris, PhysicsDriver::Prop, 0);
    physics->SetCollisionResponse(PhysicsDriver::Prop, PhysicsDriver::Prop, 1);
    PickInfo typed;
    EXPECT_TRUE(w->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), typed, 0, true, PhysicsDriver::Prop));
    EXPECT_EQ(typed.entity, far);

    far->Release();
    near->Release();
    start->Release();
}

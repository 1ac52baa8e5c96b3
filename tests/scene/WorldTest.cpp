// The World: defaults, the current World, the call lists and their pruning, the order
// inside Update, entities destroyed during a walk, Clear.
#include <cmath>

#include "core/SoundDriver.h"
#include "navigation/NavMesh.h"
#include "scene/OctreeNode.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Checks the World through small hooks and cameras that append a word to the shared Log, so that a
// test can compare the exact order of calls with a list of strings. The hooks are plain functions
// without user data, so what they act on comes from file-level variables that a test sets before
// it calls Update or Release. Entities join the World that is current when they are created, which
// is why the tests make a World first. Many tests also read the World's lists, flags and counters
// directly, to see bookkeeping that the call order alone would not show.
class WorldTest : public SceneFixture {};

// Compares addresses and never reads through them, so the entity asked about need not be alive.
bool Listed(const EntityList& list, Entity* e) {
    for (Entity* m : list)
        if (m == e) return true;
    return false;
}

void LogHook(Entity*) { Log().push_back("hook"); }
// Queues the entity in the middle of the hook walk. If it is no longer queued when that Update
// returns, the changes were processed after the hooks.
void QueueHook(Entity* e) {
    Log().push_back("hook");
    e->QueueUpdate();
}
// Logs first, because the entity may be gone once Delete returns and nothing may touch it after
// that.
void DeleteSelfHook(Entity* e) {
    Log().push_back("delete self");
    e->Delete();
}
// Set by a test before its Update. The hook resets it to null after the deletion, so a second call
// deletes nothing instead of using a dead pointer.
Entity* victim = nullptr;
void DeleteOtherHook(Entity*) {
    Log().push_back("delete other");
    if (victim) victim->Delete();
    victim = nullptr;
}

class LoggingCamera : public TestCamera {
public:
    std::string name;
    Entity* releases = nullptr;  // released by this camera's render, as a "Draw" function may
    void RenderCamera(Entity*) override {
        Log().push_back("render " + name);
        // The pointer is copied and the member cleared before Release, since the released entity
        // may be this very camera. Clearing it also keeps a later render from releasing the same
        // entity twice.
        if (Entity* e = releases) {
            releases = nullptr;
            e->Release();
        }
        Log().push_back("rendered " + name);  // the camera is still whole
    }
};

LoggingCamera* MakeCamera(const std::string& name) {
    auto* camera = new LoggingCamera;
    camera->name = name;
    return camera;
}

Pivot* spawned = nullptr;
// Runs while a World is deleting its entities. The AddRef brings the count to 2, so the new pivot
// survives when its first reference is given back.
void SpawnOnDestroy(Object*) {
    spawned = Pivot::Create();
    spawned->AddRef();
}

int depth = 0;
// The outer call sees depth 0, raises it to 1 and asks for another Update. If that Update did run
// the hooks, "nested 1" would appear in the log, and the depth check would stop the recursion
// there. The decrement brings depth back to 0 for the next Update.
void NestedUpdateHook(Entity* e) {
    Log().push_back("nested " + std::to_string(depth));
    if (depth++ == 0) e->world->Update();
    --depth;
}

}  // namespace

TEST_F(WorldTest, Defaults) {
    World* w = MakeWorld();
    EXPECT_EQ(World::GetCurrent(), w);
    Vec4 ambient = w->GetAmbientLight();
    EXPECT_EQ(ambient, Vec4(0.25f, 0.25f, 0.25f, 1));
    EXPECT_EQ(w->GetGravity(), Vec3(0, -20, 0));
    EXPECT_EQ(w->bounds.min, Vec3(-512, -522, -512));
    EXPECT_EQ(w->bounds.max, Vec3(512, 512, 512));
    EXPECT_EQ(w->octree->level, 7);
    EXPECT_EQ(w->viewrangedistances[0], 50);
    EXPECT_EQ(w->viewrangedistances[1], 250);
    EXPECT_EQ(w->viewrangedistances[2], 1000);
    ASSERT_NE(w->navmesh, nullptr);
    EXPECT_EQ(w->navmesh->tilespersize, 32);
    // Column 31 is the last of 32, so its far edge meets the World's bound at 512. The tiles start
    // at y = -512, not at the -522 of the bounds.
    EXPECT_EQ(w->navmesh->tiles[31][0]->aabb.max.x, 512);
    EXPECT_EQ(w->navmesh->tiles[0][0]->aabb.min.y, -512);
    EXPECT_TRUE(w->IsNavigationReady());
    EXPECT_EQ(w->Debug(), "{ambientlight=" + Vec4(0.25f, 0.25f, 0.25f, 1).Debug() + "}");

    w->SetAmbientLight(0.5f);
    EXPECT_EQ(w->GetAmbientLight(), Vec4(0.5f, 0.5f, 0.5f, 1));
    // Sets an alpha other than 1, so that the three-value call after it can show that it leaves
    // alpha alone: 0.4 stays.
    w->SetAmbientLight(0.1f, 0.2f, 0.3f, 0.4f);
    w->SetAmbientLight(1, 1, 1);
    EXPECT_EQ(w->GetAmbientLight(), Vec4(1, 1, 1, 0.4f));
    w->SetGravity(0, -9.8f, 0);
    EXPECT_EQ(w->GetGravity(), Vec3(0, -9.8f, 0));
}

TEST_F(WorldTest, ShadowDirectionIsNeverLessThan45DegreesDown) {
    World* w = MakeWorld();
    // This is the direction (-0.1, -1, -0.15) scaled to length 1.
    ExpectVec(w->shadowdirection, -0.0984f, -0.9841f, -0.1476f, 1e-4f);
    w->SetShadowDirection(Vec3(0, -0.1f, 1));
    // The input is almost level. The result keeps its heading along z but drops to exactly 45
    // degrees, with equal parts down and forward and a length of 1.
    ExpectVec(w->shadowdirection, 0, -0.70710677f, 0.70710677f, 1e-6f);
    EXPECT_EQ(w->shadowdirection.y, -0.70710677f);
    w->SetShadowDirection(Vec3(0, -1, 0));
    EXPECT_EQ(w->shadowdirection, Vec3(0, -1, 0));
}

TEST_F(WorldTest, DeletingTheCurrentWorldLeavesNoneCurrent) {
    World* a = World::Create();
    World* b = World::Create();
    EXPECT_EQ(World::GetCurrent(), b);
    a->Release();  // not current: b stays
    EXPECT_EQ(World::GetCurrent(), b);
    Pivot::Create();  // owned by b, deleted with it
    // An entity made while b deletes its own (a "Delete" function spawning debris) joins
    // no world rather than the dying one, and goes with it (its first reference given back)
    // unless something holds it: here a reference of its own.
    Pivot::Create()->AddHook(DestroyHook, reinterpret_cast<void*>(&SpawnOnDestroy));
    b->Release();
    EXPECT_EQ(World::GetCurrent(), nullptr);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->world, nullptr);
    // One reference from Create plus one from the hook, less the first one given back by the dying
    // World.
    EXPECT_EQ(spawned->GetRefCount(), 1);
    spawned->SetPosition(1, 2, 3);
    spawned->Release();
    World::SetCurrent(nullptr);
    Pivot* orphan = Pivot::Create();
    EXPECT_EQ(orphan->world, nullptr);
    orphan->Release();
}

TEST_F(WorldTest, MembersWithoutFunctionsOrHooksArePrunedOnce) {
    World* w = MakeWorld();
    Pivot* plain = Pivot::Create();
    Pivot* hooked = Pivot::Create();
    hooked->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&LogHook));
    hooked->AddHook(PostRenderHook, reinterpret_cast<void*>(&LogHook));
    w->Update();
    w->Render();
    EXPECT_FALSE(Listed(w->updateworldlist, plain));
    EXPECT_FALSE(Listed(w->postrenderlist, plain));
    EXPECT_FALSE(plain->updateworldlisted || plain->postrenderlisted);
    EXPECT_TRUE(Listed(w->updateworldlist, hooked));
    EXPECT_TRUE(Listed(w->postrenderlist, hooked));
    // Pruning takes an entity off a call list, not out of the World, so both still count.
    EXPECT_EQ(w->CountEntities(), 2);
    EXPECT_EQ(w->frame, 1);

    // Hook 2 brings a pruned entity back to the front; hook 9 does not.
    plain->AddHook(PostRenderHook, reinterpret_cast<void*>(&LogHook));
    EXPECT_FALSE(Listed(w->postrenderlist, plain));
    plain->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&LogHook));
    EXPECT_EQ(w->updateworldlist.front(), plain);
    EXPECT_TRUE(plain->updateworldlisted);
    // The Render above already logged a post-render hook, which must not be counted below.
    Log().clear();
    w->Update();
    // Both pivots now carry an update and a post-render hook, but Update runs one of each pair,
    // hence two entries and not four.
    EXPECT_EQ(Log(), (std::vector<std::string>{"hook", "hook"}));
}

TEST_F(WorldTest, UpdateRunsSimulationHooksChangesThenSound) {
    // Comes before MakeWorld, so that the World is created with a simulation.
    UsePhysics();
    TestSound sound;
    SoundDriver::SetCurrent(&sound);
    World* w = MakeWorld();
    ASSERT_NE(w->simulation, nullptr);
    EXPECT_EQ(w->simulation->world, w);
    Pivot* p = Pivot::Create();
    p->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&QueueHook));
    Log().clear();
    w->Update();
    EXPECT_EQ(Log(), (std::vector<std::string>{"simulation", "hook", "sound"}));
    EXPECT_FALSE(p->changedqueued);
    EXPECT_TRUE(w->changedlist.empty());
    // The driver is a local variable, so it must stop being current before the test returns and
    // destroys it.
    SoundDriver::SetCurrent(nullptr);
}

TEST_F(WorldTest, ChangedEntitiesInvalidateTheirNavigationTiles) {
    World* w = MakeWorld();
    Pivot* p = Pivot::Create();
    NavTile* tile = w->navmesh->tiles[16][16];
    // Put in by hand, as if the pivot had touched this tile before, so that processing has an old
    // tile to invalidate and forget.
    p->navtiles.push_back(tile);
    p->SetNavigationMode(true);
    EXPECT_TRUE(p->changedqueued);
    w->ProcessChangedEntities();
    EXPECT_TRUE(p->navtiles.empty());
    // (The scheduler's scene query then brought the new pivot's box up to date, which queues
    // a navigating entity as changed again.)
    // Queued first through the entity's tiles, then the box at the origin queued the other
    // three tiles it touches; the update that followed took the first one off the queue.
    EXPECT_FALSE(tile->dirty);
    // The origin is the corner where four tiles meet, columns and rows 15 and 16. Four were queued
    // and one was taken off, which leaves three.
    EXPECT_EQ(w->navmesh->dirtytiles.size(), 3u);
}

TEST_F(WorldTest, WalksSurviveEntitiesDestroyedByTheirCalls) {
    World* w = MakeWorld();
    // New entities go to the front of the list, so the walk meets these pivots in reverse order of
    // creation: self, killer, next, last.
    Pivot* last = Pivot::Create();
    last->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&LogHook));
    Pivot* next = Pivot::Create();
    next->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&LogHook));
    Pivot* killer = Pivot::Create();
    killer->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&DeleteOtherHook));
    Pivot* self = Pivot::Create();
    self->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&DeleteSelfHook));
    self->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&LogHook));  // never reached
    // The entity straight after the killer in the walk, the one a saved next position would point
    // to.
    victim = next;
    w->Update();
    // Self dies before its second hook, killer removes next before its turn, and the one "hook"
    // comes from last. Killer and last remain.
    EXPECT_EQ(Log(), (std::vector<std::string>{"delete self", "delete other", "hook"}));
    EXPECT_EQ(w->CountEntities(), 2);
    EXPECT_EQ(w->updateworldlist.size(), 2u);
}

TEST_F(WorldTest, ClearReleasesOnceOrDeletes) {
    World* w = MakeWorld();
    Pivot* held = Pivot::Create();
    held->AddRef();
    Pivot* parent = Pivot::Create();
    Pivot::Create(parent);
    Pivot::Create(parent);
    EXPECT_EQ(w->CountEntities(), 4);
    // Gives back one reference each: held goes from 2 to 1 and stays, while parent reaches 0 and
    // takes its two children with it.
    w->Clear();
    EXPECT_EQ(w->CountEntities(), 1);
    EXPECT_EQ(w->GetEntity(0), held);
    EXPECT_EQ(held->GetRefCount(), 1);
    // Back to 2 references, so that a single release could not destroy it and the next Clear has
    // to delete it outright.
    held->AddRef();
    w->Clear(true);
    EXPECT_EQ(w->CountEntities(), 0);
}

TEST_F(WorldTest, RootsArePlacedBeforeQueries) {
    World* w = MakeWorld();
    Pivot* p = Pivot::Create();
    Pivot* c = Pivot::Create(p);
    EXPECT_TRUE(p->octreequeued);
    w->UpdateOctree();
    EXPECT_FALSE(p->octreequeued);
    ASSERT_NE(p->octreenode, nullptr);
    EXPECT_TRUE(p->octreenode->aabb.ContainsAABB(p->recursiveaabb));
    // Only the root is placed in the tree. The child is covered by its parent's recursive box, so
    // the count below is 1 and not 2.
    EXPECT_EQ(c->octreenode, nullptr);
    EXPECT_EQ(w->octree->counts[Entity::MaxViewRange], 1);
    // Hiding takes the root out of the tree at once, while showing it again needs UpdateOctree to
    // place it.
    p->Hide();
    EXPECT_EQ(p->octreenode, nullptr);
    EXPECT_TRUE(c->Hidden());
    p->Show();
    w->UpdateOctree();
    EXPECT_NE(p->octreenode, nullptr);
    p->Release();
    EXPECT_EQ(w->octree->counts[Entity::MaxViewRange], 0);
}

TEST_F(WorldTest, AnUpdateInsideAnUpdateDoesNothing) {
    World* w = MakeWorld();
    Pivot* plain = Pivot::Create();
    Pivot* nesting = Pivot::Create();
    nesting->AddHook(UpdateWorldHook, reinterpret_cast<void*>(&NestedUpdateHook));
    w->Update();  // the hook's update runs no walk; the outer one prunes as usual
    EXPECT_EQ(Log(), (std::vector<std::string>{"nested 0"}));
    EXPECT_FALSE(plain->updateworldlisted);
    EXPECT_EQ(w->updateworldlist.size(), 1u);
    EXPECT_FALSE(w->InUpdate());
    w->Update();  // and the next update runs
    EXPECT_EQ(Log(), (std::vector<std::string>{"nested 0", "nested 0"}));
}

TEST_F(WorldTest, RenderDrawsShownCamerasNewestFirstThenPostRender) {
    World* w = MakeWorld();
    LoggingCamera* first = MakeCamera("first");
    LoggingCamera* second = MakeCamera("second");
    LoggingCamera* hidden = MakeCamera("hidden");
    hidden->Hide();
    LoggingCamera* off = MakeCamera("off");
    off->projectionmode = 0;
    LoggingCamera* shadow = MakeCamera("shadow");
    shadow->isshadowcamera = 1;
    Pivot* p = Pivot::Create();
    p->AddHook(PostRenderHook, reinterpret_cast<void*>(&LogHook));
    // Hidden, off and shadow are each left out for a different reason: not shown, projection mode
    // 0, and the shadow camera flag.
    w->Render();
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"render second", "rendered second", "render first", "rendered first", "hook"}));
    for (Entity* e : std::vector<Entity*>{first, second, hidden, off, shadow, p}) e->Release();

    // A render may release its own camera, or one whose turn has not come.
    LoggingCamera* a = MakeCamera("a");
    LoggingCamera* b = MakeCamera("b");
    LoggingCamera* c = MakeCamera("c");
    // c is the newest and renders first, so b is released before its turn and never logs. a
    // releases itself during its own render and still finishes it, which leaves c alone in the
    // camera list.
    c->releases = b;
    a->releases = a;
    Log().clear();
    w->Render();
    EXPECT_EQ(Log(), (std::vector<std::string>{"render c", "rendered c", "render a", "rendered a"}));
    EXPECT_EQ(w->cameras.size(), 1u);
    c->Release();
}

TEST_F(WorldTest, ANewShadowDirectionMarksTheRootCastersOfShownCameras) {
    World* w = MakeWorld();
    LoggingCamera* camera = MakeCamera("c");
    Pivot* caster = Pivot::Create();
    camera->shadowcaster = caster;
    // Cleared by hand, so that a mark seen later can only come from SetShadowDirection.
    caster->shadowdirty = 0;
    w->SetShadowDirection(Vec3(1, -1, 0));
    EXPECT_TRUE(caster->shadowdirty);
    caster->shadowdirty = 0;
    w->SetShadowDirection(w->shadowdirection);  // unchanged: nothing happens
    EXPECT_FALSE(caster->shadowdirty);
    Pivot* parent = Pivot::Create();
    caster->SetParent(parent);
    // Cleared after SetParent, in case parenting marked the caster itself.
    caster->shadowdirty = 0;
    // Differs from the last direction, so the missing mark is due to the caster having a parent
    // and not to an unchanged direction.
    w->SetShadowDirection(Vec3(-1, -1, 0));
    EXPECT_FALSE(caster->shadowdirty);
    camera->Release();
    parent->Release();
}

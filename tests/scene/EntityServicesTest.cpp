// Entity services: colours, visibility, drawing per camera, sphere picks, copies of children,
// emitted sounds, occlusion queries and light sorting.
#include <algorithm>

#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "scene/Body.h"
#include "core/SoundDriver.h"
#include "graphics/OcclusionQuery.h"
#include "scene/Light.h"
#include "scene/OctreeNode.h"
#include "scene/PickInfo.h"
#include "scene/Pivot.h"
#include "scene/RenderHolds.h"
#include "sound/Sound.h"
#include "core/Source.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TestCamera.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// A query whose result the test sets; Reset gives 1000 samples, as the GL query does.
class TestQuery : public OcclusionQuery {
public:
    // Counts the queries that exist, so a test can tell that owners and cameras really destroyed
    // them and did not just drop them from their lists.
    static inline int alive = 0;
    int result = 1000;
    int status = NeverRun;
    TestQuery() { ++alive; }
    ~TestQuery() override { --alive; }
    void Reset() override {
        result = 1000;
        status = NeverRun;
    }
    // Nothing is drawn between Begin and End; only the status moves, and the result stays whatever
    // the test put there.
    void Begin() override { status = Running; }
    void End() override { status = Available; }
    int GetResult() override { return result; }
    int GetStatus() override { return status; }
};

class QueryGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    // Every query made through this driver is a TestQuery, which is what makes the static_casts in
    // the tests valid.
    OcclusionQuery* CreateOcclusionQuery() override { return new TestQuery; }
};

class EntityServicesTest : public SceneFixture {};

// A camera that draws one entity, then (as the renderer's batches do) still needs it.
bool destroyed = false;
bool wholeafterdraw = false;  // as the camera saw its target after drawing it
// These functions are handed to AddHook as void pointers, so the compiler does not check their
// signatures. Each must have exactly the parameters its hook is called with: Object* for
// DestroyHook, Entity* for DrawHook.
void MarkDestroyed(Object*) { destroyed = true; }
void ReleaseInDraw(Entity* e) { e->Release(); }
void ClearWorld(Entity* e) { e->world->Clear(true); }
class BatchingCamera : public TestCamera {
public:
    Entity* target = nullptr;
    bool aliveafterdraw = false;
    // The target may release itself or clear the world inside Draw. The destroyed flag, set by the
    // target's DestroyHook, tells whether it is still alive afterwards without touching the
    // target.
    void RenderCamera(Entity*) override {
        target->Draw(this, false, false);
        aliveafterdraw = !destroyed;
        // Copied to a global because a world clear takes this camera with it, after which its own
        // members can no longer be read.
        wholeafterdraw = aliveafterdraw;
    }
};

// Shared by all hooked entities and not reset by the hooks; a test sets both to 0 before it draws.
int draws = 0, drawEach = 0;
void DrawHookCount(Entity*) { ++draws; }
void DrawEachHookCount(Entity*, Camera*) { ++drawEach; }

}  // namespace

TEST_F(EntityServicesTest, ColoursAndVisibility) {
    Pivot* p = Pivot::Create();
    Pivot* child = Pivot::Create(p);
    p->SetColor(0.2f, 0.2f, 0.2f, 0.5f);
    // The three number form leaves alpha alone, so w is still 0.5 from the call before.
    p->SetColor(1, 0, 0);
    EXPECT_EQ(p->GetColor().w, 0.5f);
    EXPECT_EQ(p->GetColor().x, 1.0f);
    // The fifth argument picks colour mode 1 and the last one carries the colour on to the
    // children.
    p->SetColor(0, 1, 0, 1, 1, true);
    EXPECT_EQ(child->GetColor(1).y, 1.0f);
    // Modes outside 0..2: setters ignore them, getters answer white and 1.
    p->SetColor(0, 0, 0, 0, 3);
    p->SetIntensity(7, -1);
    for (int mode : {3, -1}) {
        Vec4 c = p->GetColor(mode);
        // White is (1,1,1,1), so the components add up to 4.
        EXPECT_EQ(c.x + c.y + c.z + c.w, 4.0f) << mode;
        EXPECT_EQ(p->GetIntensity(mode), 1.0f) << mode;
    }
    EXPECT_EQ(p->GetDistanceToEntity(nullptr), 0.0f);

    p->Hide();
    // Hiding is a flag and not a count: after two calls a single Show makes the entity visible
    // again.
    p->Hide();
    EXPECT_TRUE(child->Hidden());
    // Hidden() also looks at the parents, while the child's own flag stays false. Showing the
    // parent is therefore enough to bring the child back.
    EXPECT_FALSE(child->hidden);
    p->Show();
    EXPECT_FALSE(p->Hidden());
    EXPECT_FALSE(child->Hidden());
    p->Release();
}

TEST_F(EntityServicesTest, DrawCallsDrawOncePerFrameAndDrawEachPerCamera) {
    World* w = MakeWorld();
    TestCamera* a = new TestCamera;
    TestCamera* b = new TestCamera;
    Pivot* p = Pivot::Create();
    Pivot* shown = Pivot::Create(p);
    Pivot* hidden = Pivot::Create(p);
    for (Pivot* e : {shown, hidden}) {
        e->renderable = 1;
        // renderable is written directly here, so the renderable count has to be raised by hand
        // along with it.
        e->AddRenderableCount(1);
        e->AddHook(DrawHook, reinterpret_cast<void*>(&DrawHookCount));
        e->AddHook(DrawEachHook, reinterpret_cast<void*>(&DrawEachHookCount));
    }
    hidden->Hide();
    draws = drawEach = 0;
    // Both draws below happen in this one frame. For the shown pivot DrawHook therefore fires once
    // and DrawEachHook once per camera, giving 1 and 2; the hidden one adds to neither and stays
    // culled.
    w->frame = 1;
    EXPECT_TRUE(shown->GetCulled());
    p->Draw(a, true, false);
    p->Draw(b, true, false);
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(drawEach, 2);
    EXPECT_FALSE(shown->GetCulled());
    EXPECT_TRUE(hidden->GetCulled());
    EXPECT_TRUE(a->drawnboxes.empty());
    a->SetDebugEntityBoxesMode(true);
    // Drawn without its children, so the single box is the parent's own.
    p->Draw(a, false, false);
    EXPECT_EQ(a->drawnboxes.size(), 1u);
    p->Release();
    a->Release();
    b->Release();
}

TEST_F(EntityServicesTest, SpherePicksReportWorldSpace) {
    PhysicsDriver* physics = PhysicsDriver::GetCurrent();
    ASSERT_TRUE(physics && physics->defaultshape);
    MakeWorld();
    Pivot* p = Pivot::Create();
    p->SetPosition(0, 0, 5);
    p->SetPickMode(Entity::SpherePick);
    EXPECT_EQ(p->GetPickRadius(), 0.5f);
    // Both ways of picking must agree when there is one sphere. Its centre is at z = 5 and its
    // radius 0.5, so a ray from the origin meets it at 5 - 0.5 = 4.5, with the normal pointing
    // back along the ray.
    for (bool closest : {true, false}) {
        PickInfo pick;
        ASSERT_TRUE(p->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), pick, 0, closest)) << closest;
        EXPECT_EQ(pick.entity, p);
        ExpectVec(pick.position, 0, 0, 4.5f, 1e-3f);
        ExpectVec(pick.normal, 0, 0, -1, 1e-3f);
    }
    PickInfo miss;
    EXPECT_FALSE(p->Pick(Vec3(2, 0, 0), Vec3(2, 0, 10), miss, 0, true));
    // A pick radius widens the sphere.
    PickInfo wide;
    // At x = 0.8 the ray misses the sphere of 0.5, but the radius of 0.5 given with the pick makes
    // it 0.5 + 0.5 = 1.0, which is wide enough.
    EXPECT_TRUE(p->Pick(Vec3(0.8f, 0, 0), Vec3(0.8f, 0, 10), wide, 0.5f, true));
    // Through the World with children: the nearest of parent and child.
    Pivot* child = Pivot::Create(p);
    // The local z of -2 under a parent at 5 puts the child at 3, so its front is at 3 - 0.5 = 2.5,
    // nearer than the parent's 4.5.
    child->SetPosition(0, 0, -2);
    child->SetPickMode(Entity::SpherePick);
    PickInfo nearest;
    EXPECT_TRUE(p->world->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), nearest, 0, true));
    EXPECT_EQ(nearest.entity, child);
    ExpectVec(nearest.position, 0, 0, 2.5f, 1e-3f);
    // Hidden children are not picked.
    child->Hide();
    // The last argument includes the children; with the child hidden the parent is the answer
    // again. nearest is reused, so its old entity has to be overwritten.
    EXPECT_TRUE(p->Pick(Vec3(0, 0, 0), Vec3(0, 0, 10), nearest, 0, true, true));
    EXPECT_EQ(nearest.entity, p);
    p->Release();
}

TEST_F(EntityServicesTest, CopyKidsReversesAndSkipsWhatCannotBeCopied) {
    MakeWorld();
    Pivot* source = Pivot::Create();
    Pivot* first = Pivot::Create(source);
    first->SetKeyValue("name", "first");
    TestCamera* uncopyable = new TestCamera;  // Copy and Instance answer null
    uncopyable->SetParent(source);
    // Gives up the reference from new. The camera remains a kid of source, which puts a child that
    // cannot be copied between the two that can.
    uncopyable->Release();
    Pivot* last = Pivot::Create(source);
    last->SetKeyValue("name", "last");
    Pivot* target = Pivot::Create();
    source->CopyKids(target, 1);
    ASSERT_EQ(target->CountChildren(), 2);
    // kids of source: last, camera, first; the copies are put in front one by one.
    EXPECT_EQ(target->GetChild(0)->GetKeyValue("name"), "first");
    EXPECT_EQ(target->GetChild(1)->GetKeyValue("name"), "last");
    // A second pass with the other mode adds to what is there and replaces nothing: 2 + 2 = 4.
    source->CopyKids(target, 0);
    EXPECT_EQ(target->CountChildren(), 4);
    // A null target has to be accepted as well.
    source->CopyTo(nullptr, 0);
    target->Release();
    source->Release();
}

TEST_F(EntityServicesTest, EmittedSoundsFollowAndLeaveTheirEntity) {
    SoundDriver* driver = SoundDriver::GetCurrent();
    CORVANTIS_REQUIRE(driver, "no sound driver");
    CorvantisTest::ScratchDir dir("emit");
    CorvantisTest::WavSpec spec;
    spec.frames = 800;  // a tenth of a second
    CorvantisTest::WriteFile(dir / "beep.wav", CorvantisTest::MakeWav(spec));
    Sound* sound = Sound::Load(dir / "beep.wav");
    ASSERT_NE(sound, nullptr);

    // Sounds must work for an entity that belongs to no world.
    Pivot* p = Pivot::Create();  // no world
    p->SetPosition(1, 2, 3);
    p->EmitSound(sound, 20, 0.5f, 1, false);
    ASSERT_EQ(p->sounds.size(), 1u);
    Source* source = p->sounds.front();
    EXPECT_EQ(source->GetState(), Source::Playing);
    EXPECT_EQ(source->emitter, p);
    EXPECT_EQ(source->GetVolume(), 0.5f);
    ExpectVec(source->position, 1, 2, 3);
    // Moving the entity moves the sources in its list with it.
    p->SetPosition(4, 5, 6);
    ExpectVec(source->position, 4, 5, 6);
    // A source stopped otherwise leaves the list, released, at the next matrix update.
    source->AddRef();
    source->Stop();
    // Stopping the source does not take it off the list by itself; this call is what causes the
    // matrix update that does.
    p->SetPosition(0, 0, 0);
    EXPECT_TRUE(p->sounds.empty());
    EXPECT_EQ(source->GetRefCount(), 1);
    source->Release();
    // One that plays out is taken off and released by the sound driver.
    p->EmitSound(sound);
    // The list empties only as the driver is pumped, so the test waits for it; the sound is a
    // tenth of a second long to keep that short.
    EXPECT_TRUE(CorvantisTest::PumpUntil(driver, [&] { return p->sounds.empty(); }));
    p->EmitSound(sound, 50, 1, 1, true);
    p->Release();  // releases what is still listed
    sound->Release();
}

TEST_F(EntityServicesTest, OcclusionQueriesLiveWithTheirOwnersAndCameras) {
    QueryGraphics graphics;
    World* w = MakeWorld();
    TestCamera* camera = new TestCamera;
    TestCamera* other = new TestCamera;
    Pivot* p = Pivot::Create();
    p->SetPosition(0, 0, 10);
    p->SetPickMode(Entity::SpherePick);
    // The box is built first because the test for a camera inside it depends on it.
    p->UpdateAABB(Entity::RecursiveAABB);
    EXPECT_FALSE(p->TestOcclusion(camera));  // occlusion culling off
    p->SetOcclusionCullingMode(true);
    w->frame = 5;
    // The first call with culling on creates the query for this camera and puts it in the camera's
    // queue.
    EXPECT_FALSE(p->TestOcclusion(camera));  // 1000 samples after the reset
    auto* query = static_cast<TestQuery*>(p->GetOcclusionQuery(camera));
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->ownerentity, p);
    EXPECT_EQ(camera->occlusionqueries.front(), query);
    EXPECT_EQ(camera->occlusionqueue, std::vector<OcclusionQuery*>{query});
    // A result of 2 samples counts as occluded where 1000 does not. It is used even while the
    // status is Pending, so an entity keeps its last answer until a new one arrives.
    query->result = 2;
    query->status = OcclusionQuery::Pending;
    EXPECT_TRUE(p->TestOcclusion(camera));
    EXPECT_EQ(camera->occlusionqueue.size(), 1u);  // pending: not queued again
    // Never occluded while the camera is inside the box.
    camera->SetPosition(0, 0, 10);
    EXPECT_FALSE(p->TestOcclusion(camera));
    // Queries are kept per camera, so a second camera gets its own and two are alive.
    p->TestOcclusion(other);
    EXPECT_EQ(TestQuery::alive, 2);

    // The queries die with their entity and leave the cameras' lists and queues.
    p->Release();
    EXPECT_EQ(TestQuery::alive, 0);
    EXPECT_TRUE(camera->occlusionqueries.empty());
    EXPECT_TRUE(camera->occlusionqueue.empty());
    EXPECT_TRUE(other->occlusionqueries.empty());

    // A camera takes its queries along: the owner forgets them.
    Pivot* q = Pivot::Create();
    q->SetOcclusionCullingMode(true);
    q->TestOcclusion(other);
    // Octree nodes own queries just as entities do, so the camera's release has to be seen by both
    // kinds of owner: q's list and the node's list are emptied, and no query is left alive.
    OcclusionQuery* cell = w->octree->GetChildNode(1, 1, 1)->GetCell(other);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->ownernode, w->octree->GetChildNode(1, 1, 1));
    other->Release();
    EXPECT_TRUE(q->occlusionqueries.empty());
    EXPECT_TRUE(w->octree->GetChildNode(1, 1, 1)->occlusionqueries.empty());
    EXPECT_EQ(TestQuery::alive, 0);
    q->Release();
    camera->Release();
}

TEST_F(EntityServicesTest, OctreeSkipsSubtreesHiddenLastFrame) {
    QueryGraphics graphics;
    World* w = MakeWorld();
    TestCamera* camera = new TestCamera;
    camera->occlusioncullingmode = 1;
    Pivot* p = Pivot::Create();
    p->renderable = 1;
    p->AddRenderableCount(1);
    p->SetPosition(100, 100, 100);
    std::vector<Entity*> seen;
    // extra is really a pointer to the vector and not an Object. It is only carried through and
    // cast back to the type it came from, so it must not be used as an Object on the way.
    auto visit = [](Camera*, Entity* e, Object* extra) {
        reinterpret_cast<std::vector<Entity*>*>(extra)->push_back(e);
    };
    w->frame = 3;
    // The first pass finds no earlier results: the new queries start at 1000 samples, so the pivot
    // is visited, and they are queued on the camera.
    w->ForEachVisibleEntityDo(camera, visit, reinterpret_cast<Object*>(&seen));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(camera->occlusionqueue.empty());
    // Every query of a node outside the camera reports nothing passed: the pivot is skipped.
    for (OcclusionQuery* q : camera->occlusionqueries) static_cast<TestQuery*>(q)->result = 0;
    seen.clear();
    w->ForEachVisibleEntityDo(camera, visit, reinterpret_cast<Object*>(&seen));
    EXPECT_TRUE(seen.empty());
    p->Release();
    camera->Release();
    EXPECT_EQ(TestQuery::alive, 0);
}

TEST_F(EntityServicesTest, LightsSortByDistanceThenAddress) {
    MakeWorld();
    Pivot* p = Pivot::Create();
    PointLight* far = new PointLight;
    PointLight* a = new PointLight;
    PointLight* b = new PointLight;
    far->SetPosition(0, 0, 9);
    a->SetPosition(0, 0, 3);
    b->SetPosition(0, 3, 0);
    // The list is filled directly, without the lights recording p in return. That is why it is
    // cleared by hand before anything is released.
    p->lights = {far, a, b};
    p->SortLights();
    EXPECT_FALSE(p->lightsunsorted);
    EXPECT_EQ(p->lights.back(), far);
    // a and b are both 3 away from p, so the address decides and the higher one comes first; the
    // light at distance 9 goes last.
    EXPECT_EQ(p->lights.front(), std::max(a, b));
    p->lights.clear();
    for (Entity* e :
         {static_cast<Entity*>(far), static_cast<Entity*>(a), static_cast<Entity*>(b), static_cast<Entity*>(p)})
        e->Release();
}

TEST_F(EntityServicesTest, LightsBelowRootsAreLinkedThroughTheirRoot) {
    World* w = MakeWorld();
    Pivot* holder = Pivot::Create();
    holder->SetPosition(20, 0, 0);
    PointLight* light = new PointLight;
    // With false the light keeps its local position of zero and so sits at x = 20 with its holder.
    light->SetParent(holder, false);
    light->UpdateAABB(Entity::LocalAABB);
    light->UpdateAABB(Entity::GlobalAABB);
    // The root counts the light below it, which is how a search of the octree can know to look
    // under a pivot that is no light itself.
    EXPECT_EQ(holder->subtreecount, 1);
    Pivot* lit = Pivot::Create();
    lit->SetPosition(22, 0, 0);
    Pivot* dark = Pivot::Create();
    dark->SetPosition(-20, 0, 0);
    // The octree has to be current before linking, since lights are found through it. lit is 2
    // units from the light and dark is 40, so only lit gets a link.
    w->UpdateOctree();
    EXPECT_EQ(light->octreenode, nullptr);  // only its root is in the octree
    lit->LinkLights();
    dark->LinkLights();
    EXPECT_FALSE(lit->lightsdirty);
    EXPECT_EQ(lit->lights, std::list<Light*>{light});
    EXPECT_EQ(light->litentities, std::list<Entity*>{lit});
    EXPECT_TRUE(dark->lights.empty());
    // Linking again replaces the links; the light's death unlinks both sides.
    lit->LinkLights();
    EXPECT_EQ(light->litentities.size(), 1u);
    // The light dies with its holder, while lit is still alive and must not be left with a
    // dangling pointer.
    holder->Release();
    EXPECT_TRUE(lit->lights.empty());
    lit->Release();
    dark->Release();
}

TEST_F(EntityServicesTest, PickSettingsRebuildTheBoxesOnlyWhenTheyChange) {
    Pivot* p = Pivot::Create();
    EXPECT_EQ(p->GetPickMode(), 0);
    p->SetPickMode(Entity::SpherePick);
    EXPECT_EQ(p->GetAABB(Entity::LocalAABB).max.x, 0.5f);
    // The box is emptied behind the entity's back as a marker: any rebuild would bring 0.5 back,
    // so a max of 0 shows that none took place.
    p->localaabb = AABB();
    p->SetPickRadius(0.5f);  // the current radius: nothing rebuilt
    EXPECT_EQ(p->GetAABB(Entity::LocalAABB).max.x, 0.0f);
    p->SetPickRadius(2);
    EXPECT_EQ(p->GetPickRadius(), 2.0f);
    EXPECT_EQ(p->GetAABB(Entity::LocalAABB).max.x, 2.0f);
    // The cube must hold the box at any rotation, so its half size is the box's half diagonal: 2 *
    // sqrt(3) = 3.4641.
    EXPECT_NEAR(p->GetAABB(Entity::GlobalAABB).max.x, 3.4641f, 1e-3f);  // the cube around the turned box
    p->Release();
}

TEST_F(EntityServicesTest, DebugPhysicsDrawsTheBodyShape) {
    CorvantisTest::TestGraphicsDriver graphics;
    ASSERT_NE(PhysicsDriver::GetCurrent(), nullptr);
    MakeWorld();
    TestCamera* camera = new TestCamera;
    Pivot* p = Pivot::Create();
    Shape* box = Shape::Box();
    ASSERT_NE(box, nullptr);
    p->SetShape(box);
    // The rest of the test reads through all these pointers, so it stops here if one is missing.
    ASSERT_TRUE(p->body && p->body->shape && box->GetSurface() && box->GetSurface()->batch);
    Batch* batch = box->GetSurface()->batch;
    p->Draw(camera, false, false);
    // With physics debugging off, drawing the pivot must add nothing to the shape's batch.
    EXPECT_EQ(batch->count, 0);
    camera->SetDebugPhysicsMode(true);
    p->Draw(camera, false, false);
    ASSERT_EQ(batch->count, 1);
    EXPECT_EQ(batch->entities[0], p);
    EXPECT_EQ(batch->matrices[0].k.w, 1.0f);  // pale blue at rest: (0.5, 0.5, 1, 1)
    // The batch still lists p by pointer, so it is emptied before p is released.
    batch->Clear();
    box->Release();
    p->Release();
    camera->Release();
}

TEST_F(EntityServicesTest, AnEntityReleasedByItsOwnDrawLivesUntilTheRenderEnds) {
    World* w = MakeWorld();
    auto* camera = new BatchingCamera;
    // The same self-releasing pivot is drawn once inside World::Render and once directly. Inside a
    // render it is held until the cameras are done; outside one there is no hold.
    for (bool inrender : {true, false}) {
        Pivot* p = Pivot::Create();
        p->AddHook(DestroyHook, reinterpret_cast<void*>(&MarkDestroyed));
        p->AddHook(DrawHook, reinterpret_cast<void*>(&ReleaseInDraw));
        destroyed = false;
        camera->target = p;
        // Reset for each run: the direct draw does not go through RenderCamera, so the false
        // expected there is this value.
        camera->aliveafterdraw = false;
        ++w->frame;
        if (inrender)
            w->Render();
        else
            p->Draw(camera, false, false);  // no render to wait for: it dies as its draw ends
        EXPECT_EQ(camera->aliveafterdraw, inrender);
        EXPECT_TRUE(destroyed) << inrender;
    }
    // No hold may outlive the render that took it.
    EXPECT_EQ(RenderHolds::Count(), 0u);

    // A "Draw" that clears the world (a level change): the clear waits for the cameras.
    Pivot* q = Pivot::Create();
    q->AddHook(DestroyHook, reinterpret_cast<void*>(&MarkDestroyed));
    q->AddHook(DrawHook, reinterpret_cast<void*>(&ClearWorld));
    destroyed = false;
    camera->target = q;
    ++w->frame;
    wholeafterdraw = false;
    // The hook asks for the clear in the middle of this call. It is carried out once the cameras
    // have finished, which destroys q and the camera, so neither is released or read below.
    w->Render();  // the camera goes with the rest
    EXPECT_TRUE(wholeafterdraw);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(w->entities.empty());
    EXPECT_EQ(RenderHolds::Count(), 0u);
    // The deferred request must be reset once done, or a later render would clear the world again.
    EXPECT_EQ(w->pendingclear, 0);
}

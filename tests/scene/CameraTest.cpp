// The camera state the entities' drawing and the octree read: range, debug switches and the
// culling of entities by view volume and view range.
#include "graphics/OcclusionQuery.h"
#include "renderer_gl2/OpenGL2Camera.h"
#include "scene/ConvexHull.h"
#include "scene/Model.h"
#include "scene/PickInfo.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestPhysicsDriver.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {
// Checks the camera's settings, its view volume, what it culls and the order in which it draws.
// The tests on this empty fixture make a TestCamera or FrustumCamera directly and read its public
// fields, while those that need pixel sizes use CameraProjection further down, which binds a
// buffer first. A camera belongs to a world only if MakeWorld ran before it was made, so several
// tests skip that call on purpose. Objects made with new or Create are released by hand at the end
// of each test.
class CameraTest : public SceneFixture {};
}  // namespace

TEST_F(CameraTest, DefaultsAndSetters) {
    MakeWorld();
    TestCamera* camera = new TestCamera;
    EXPECT_EQ(camera->GetClass(), CameraClass);
    EXPECT_EQ(camera->GetClassName(), "Camera");
    EXPECT_FALSE(camera->GetOcclusionCullingMode());
    EXPECT_EQ(camera->GetRange().x, 0.1f);
    EXPECT_EQ(camera->GetRange().y, 1000.0f);
    camera->SetRange(1, 60);
    EXPECT_EQ(camera->GetRange().y, 60.0f);
    EXPECT_FALSE(camera->GetDebugEntityBoxesMode());
    EXPECT_FALSE(camera->GetDebugPhysicsMode());
    camera->SetDebugEntityBoxesMode(true);
    camera->SetDebugPhysicsMode(true);
    EXPECT_TRUE(camera->GetDebugEntityBoxesMode());
    EXPECT_TRUE(camera->GetDebugPhysicsMode());
    camera->Release();
}

TEST_F(CameraTest, CullsByViewVolumeAndViewRange) {
    MakeWorld();
    TestCamera* camera = new TestCamera;
    // Only the sign of x matters to the view volume in these cases: -5 is out and 100000 is in.
    // The other results therefore come from the distance tests.
    camera->halfspace = true;
    Pivot* p = Pivot::Create();
    struct Case {
        float x;
        // The value 4 has no named constant here; it means that distance never culls the entity.
        int viewrange;
        bool culled;
    };
    const Case cases[] = {
        {-5, Entity::MaxViewRange, true},      // behind the view volume
        {10, Entity::NearViewRange, false},    // 10 < 50
        {60, Entity::NearViewRange, true},     // 60 > 50
        {60, Entity::MediumViewRange, false},  // 60 < 250
        {999, Entity::MaxViewRange, false},    // within far
        {1001, Entity::MaxViewRange, true},    // beyond far + radius 0
        {100000, 4, false},                    // unlimited
    };
    for (const Case& c : cases) {
        // The camera is never moved from the origin, so x is also the distance that is compared
        // with the ranges.
        p->SetPosition(c.x, 0, 0);
        p->SetViewRange(c.viewrange);
        EXPECT_EQ(camera->IsCulled(p), c.culled) << c.x << " range " << c.viewrange;
    }
    // Each IsCulled call adds exactly one to the counter, whether the entity ends up culled or
    // kept.
    EXPECT_EQ(camera->culltests, static_cast<int>(std::size(cases)));
    // The recursive box counts: a far pivot whose sphere reaches back within range is kept.
    p->SetPosition(1000.4f, 0, 0);
    p->SetViewRange(Entity::MaxViewRange);
    // Sphere picking gives the pivot a radius of 0.5, so its near side is at 1000.4 - 0.5 = 999.9,
    // just within the far range of 1000. With radius 0 it would be culled, as at 1001 above.
    p->SetPickMode(Entity::SpherePick);
    EXPECT_FALSE(camera->IsCulled(p));
    p->Release();
    camera->Release();
}

namespace {

// Records the order in which a camera draws it.
class DrawRecorder : public Entity {
public:
    // Borrowed from the test and shared by all its recorders; it must be set before a Draw with
    // the flag on, which dereferences it.
    std::vector<int>* order = nullptr;
    int id = 0;
    // Only a call with the last flag set is recorded, so the order vector shows nothing of a Draw
    // made without it.
    void Draw(Camera*, bool, bool flag) override {
        if (flag) order->push_back(id);
    }
    Entity* Copy(bool) override { return nullptr; }
    Entity* Instance(bool) override { return nullptr; }
};

}  // namespace

// Field of view and zoom are two forms of one setting, zoom = 1 / tan(fov / 2), and the frustum
// factor is the inverse of the zoom. For 60 degrees that is 1 / tan(30) = 1.732; zoom 2 gives 2 *
// atan(0.5) = 53.13 degrees and a factor of 0.5.
TEST_F(CameraTest, ProjectionSettings) {
    TestCamera* camera = new TestCamera;
    EXPECT_NEAR(camera->GetFOV(), 90, 1e-4);
    EXPECT_EQ(camera->GetZoom(), 1);
    EXPECT_EQ(camera->frustumfactor, 1);
    EXPECT_EQ(camera->GetProjectionMode(), 1);
    EXPECT_EQ(camera->drawmode, 4);
    EXPECT_EQ(camera->GetMaterialMode(), 3);
    EXPECT_EQ(camera->GetModelDrawMode(), 1);
    EXPECT_EQ(camera->GetClearColor().w, 0);
    camera->SetFOV(60);
    EXPECT_NEAR(camera->GetZoom(), 1.7320508f, 1e-6);
    EXPECT_NEAR(camera->GetFOV(), 60, 1e-4);
    camera->SetZoom(2);
    EXPECT_NEAR(camera->GetFOV(), 53.130102f, 1e-4);
    EXPECT_NEAR(camera->frustumfactor, 0.5f, 1e-6);
    // Leaving out the fourth argument makes the colour opaque, although the default clear colour
    // has alpha 0.
    camera->SetClearColor(1, 0, 0);
    EXPECT_EQ(camera->GetClearColor().w, 1);
    // The arguments are stored in reverse: the second one lands in dimensions[0] and the first in
    // dimensions[1].
    camera->SetDimensions(7, 8);
    EXPECT_EQ(camera->dimensions[0], 8);
    EXPECT_EQ(camera->dimensions[1], 7);

    // A copy takes the frustum factor, not the zoom.
    TestCamera* copy = new TestCamera;
    // A far range other than the default 1000 shows that the range was really copied.
    camera->SetRange(1, 50);
    camera->CopyCameraTo(copy, 1);
    // In the copy the two values no longer agree: zoom 1 goes with a factor of 0.5, where a fresh
    // camera has 1.
    EXPECT_EQ(copy->GetZoom(), 1);
    EXPECT_NEAR(copy->frustumfactor, 0.5f, 1e-6);
    EXPECT_EQ(copy->GetRange().y, 50);
    EXPECT_EQ(copy->GetClearColor().x, 1);
    copy->Release();
    camera->Release();
}

// At depth d the volume reaches d / zoom to each side. With range 1 to 10 the near corner is at
// (-1, -1, 1) and the far one at (10, 10, 10), which zoom 2 narrows to (5, 5, 10).
TEST_F(CameraTest, TheViewVolumeFollowsTheCameraAndItsZoom) {
    FrustumCamera* camera = new FrustumCamera;
    camera->SetRange(1, 10);
    // Until it is first rebuilt the volume is the unit box; SetRange alone rebuilds nothing.
    ExpectVec(camera->frustumhull->GetVertexPosition(0), -0.5f, -0.5f, -0.5f);
    camera->SetPosition(0, 0, 0);
    // The only explicit rebuild: the SetZoom and SetPosition calls after it must refresh the
    // volume by themselves.
    camera->UpdateFrustum();
    ExpectVec(camera->frustumhull->GetVertexPosition(0), -1, -1, 1);
    ExpectVec(camera->frustumhull->GetVertexPosition(6), 10, 10, 10);
    camera->SetZoom(2);
    ExpectVec(camera->frustumhull->GetVertexPosition(6), 5, 5, 10);
    // The hull is kept in world space, so the move shifts its corners: the far side now runs from
    // 100 - 5 = 95 to 100 + 5 = 105, and the global box follows.
    camera->SetPosition(100, 0, 0);
    ExpectVec(camera->frustumhull->GetVertexPosition(7), 95, 5, 10);
    ExpectVec(camera->GetAABB(Entity::GlobalAABB).max, 105, 5, 10);
    // Radius 0 makes this a point test; depth 5 is between near and far, while depth 20 is past
    // the far plane at 10.
    EXPECT_TRUE(camera->ViewVolumeContainsSphere(Vec3(100, 0, 5), 0));
    EXPECT_FALSE(camera->ViewVolumeContainsSphere(Vec3(100, 0, 20), 0));
    EXPECT_TRUE(camera->IntersectsViewVolume(AABB(99, -1, 3, 101, 1, 4)));
    // The camera looks along +z, so a box at negative z is behind it even though its x and y fit.
    EXPECT_FALSE(camera->IntersectsViewVolume(AABB(99, -1, -4, 101, 1, -3)));
    camera->Release();
}

TEST_F(CameraTest, ViewRangeCullingAgainstTheRealViewVolume) {
    MakeWorld();
    FrustumCamera* camera = new FrustumCamera;
    camera->SetRange(0.1f, 100);
    camera->SetPosition(0, 0, 0);
    Pivot* p = Pivot::Create();
    p->SetPickMode(Entity::SpherePick);  // radius 0.5
    // (80, 0, 80) lies inside the volume, 113 from the camera: beyond far + radius.
    struct Case {
        float x, z;
        int viewrange;
        bool culled;
    } cases[] = {{0, 50, Entity::MaxViewRange, false},
                 {0, 99.5f, Entity::MaxViewRange, false},
                 {80, 80, Entity::MaxViewRange, true},
                 {80, 80, 4, false},
                 {0, -5, 4, true},
                 {0, 102, 4, true}};
    // Range 4 switches off the distance test but not the volume: at z = 102 the sphere reaches
    // back only to 101.5, beyond the far plane at 100, and at z = -5 it is behind the camera.
    for (const Case& c : cases) {
        p->SetPosition(c.x, 0, c.z);
        p->SetViewRange(c.viewrange);
        EXPECT_EQ(camera->IsCulled(p), c.culled) << c.x << "," << c.z << " range " << c.viewrange;
    }
    p->Release();
    camera->Release();
}

TEST_F(CameraTest, NewestCameraHeadsTheWorldsList) {
    World* w = MakeWorld();
    TestCamera* a = new TestCamera;
    TestCamera* b = new TestCamera;
    ASSERT_EQ(w->cameras.size(), 2u);
    EXPECT_EQ(w->cameras.front(), b);
    // The last release takes the camera out of the world's list, so the older one moves to the
    // front and no dangling pointer stays behind.
    b->Release();
    EXPECT_EQ(w->cameras.front(), a);
    a->Release();
    EXPECT_TRUE(w->cameras.empty());
}

// Distances 1, 5, 3, 5, 2 give the order 1, 3, 2, 4, 0: recorders 1 and 3 tie at 5 and stay as
// queued. A sort that isn't stable could swap them.
TEST_F(CameraTest, QueuedEntitiesDrawFarthestFirstKeepingTies) {
    TestCamera* camera = new TestCamera;
    std::vector<int> order;
    std::vector<DrawRecorder*> recorders;
    const float distances[] = {1, 5, 3, 5, 2};
    for (int i = 0; i < 5; ++i) {
        DrawRecorder* r = new DrawRecorder;
        r->order = &order;
        r->id = i;
        recorders.push_back(r);
        camera->queuedentities.push_back({r, nullptr, distances[i]});
    }
    camera->DrawQueuedEntities();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4, 0}));
    EXPECT_TRUE(camera->queuedentities.empty());
    // Released only after the draw, which calls into each recorder.
    for (DrawRecorder* r : recorders) r->Release();
    camera->Release();
}

// MakeWorld is left out on purpose: the walk over visible entities has to cope with a null world.
TEST_F(CameraTest, WithoutAWorldNothingIsVisible) {
    TestCamera* camera = new TestCamera;
    camera->ForEachVisibleEntity();
    EXPECT_EQ(camera->world, nullptr);
    camera->Release();
}

namespace {

class CameraProjection : public SceneFixture {
protected:
    SceneGraphics graphics;
    void SetUp() override {
        // The base fixture is set up first. The 800 by 600 buffer then puts the screen centre at
        // (400, 300), on which the expected pixels below rely.
        SceneFixture::SetUp();
        graphics.UseBuffer(800, 600);
    }
};

}  // namespace

TEST_F(CameraProjection, PerspectiveAndOrthographicPoints) {
    Camera* camera = Camera::Create();
    ASSERT_NE(camera, nullptr);
    struct Case {
        int mode;
        float zoom;
        Vec3 point, screen;
    } cases[] = {
        {1, 1, Vec3(0, 0, 10), Vec3(400, 300, 10)},   {1, 1, Vec3(1, 1, 1), Vec3(700, 0, 1)},
        {1, 1, Vec3(-2, 1, 4), Vec3(250, 225, 4)},    {2, 2, Vec3(10, 10, 5), Vec3(420, 280, 5)},
        {2, 1, Vec3(-100, 50, 1), Vec3(300, 250, 1)},
    };
    // In perspective x becomes 400 + 300 * zoom * x / z and y becomes 300 - 300 * zoom * y / z, so
    // (-2, 1, 4) lands on (250, 225). Orthographic drops the division and counts one pixel per
    // unit at zoom 1: at zoom 2, x = 10 gives 420. Depth passes through unchanged, which lets
    // UnProject restore the point.
    for (const Case& c : cases) {
        camera->SetProjectionMode(c.mode);
        camera->SetZoom(c.zoom);
        Vec3 s = camera->Project(c.point);
        ExpectVec(s, c.screen.x, c.screen.y, c.screen.z, 1e-3f);
        ExpectVec(camera->UnProject(s), c.point.x, c.point.y, c.point.z, 1e-3f);
    }
    // Straight ahead of a moved, turned camera.
    camera->SetProjectionMode(1);
    camera->SetZoom(1);
    camera->SetPosition(5, 0, 0);
    // A quarter turn about y makes the view run along +x, so depth 3 from x = 5 is x = 8.
    camera->SetRotation(0, 90, 0);
    ExpectVec(camera->UnProject(Vec3(400, 300, 3)), 8, 0, 0, 1e-3f);
    ExpectVec(camera->Project(Vec3(8, 0, 0)), 400, 300, 3, 1e-3f);
    camera->Release();
}

TEST_F(CameraProjection, OrthographicVolumeSpansTheBufferOverTheZoom) {
    Camera* camera = Camera::Create();
    camera->SetZoom(2);
    camera->SetProjectionMode(2);
    // Half the buffer over the zoom: 800 / 2 / 2 = 200 and 600 / 2 / 2 = 150. Near and far corners
    // have the same extent, as nothing narrows with depth.
    ExpectVec(camera->frustumhull->GetVertexPosition(0), -200, -150, 0.1f);
    ExpectVec(camera->frustumhull->GetVertexPosition(6), 200, 150, 1000);
    // Other modes keep the last volume.
    camera->SetProjectionMode(0);
    camera->SetPosition(0, 0, 0);
    ExpectVec(camera->frustumhull->GetVertexPosition(6), 200, 150, 1000);
    camera->Release();
}

TEST_F(CameraProjection, CopiesComeFromTheDriverWithTheFrustumFactor) {
    World* w = MakeWorld();
    Camera* camera = Camera::Create();
    camera->SetZoom(2);
    camera->SetClearColor(0, 1, 0, 1);
    Camera* copy = static_cast<Camera*>(camera->Copy(true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetZoom(), 1);
    // The factor alone shapes the copy's view: below, y = 0.5 at depth 1 moves 0.5 / 0.5 * 300 =
    // 300 pixels up to row 0, where a factor of 1 would give row 150.
    EXPECT_EQ(copy->frustumfactor, 0.5f);
    EXPECT_EQ(copy->GetClearColor().y, 1);
    EXPECT_EQ(w->cameras.front(), copy);
    // Its perspective uses the copied factor: half a unit at distance 1 is half the height.
    ExpectVec(copy->Project(Vec3(0, 0.5f, 1)), 400, 0, 1, 1e-3f);
    copy->Release();
    camera->Release();
}

TEST_F(CameraProjection, PicksThroughAPixelOnlyInAWorld) {
    // Declared before the entities, so it is destroyed after they have been released.
    CorvantisTest::TestPhysicsDriver physics;
    Camera* lonely = Camera::Create();
    PickInfo pick;
    EXPECT_FALSE(lonely->Pick(400, 300, pick));
    lonely->Release();

    MakeWorld();
    Camera* camera = Camera::Create();
    Model* box = Model::Box();
    box->SetPosition(0, 0, 10);
    // The centre pixel looks straight along +z and meets the unit box at its near side, 10 - 0.5 =
    // 9.5.
    ASSERT_TRUE(camera->Pick(400, 300, pick));
    EXPECT_EQ(pick.entity, box);
    ExpectVec(pick.position, 0, 0, 9.5f);
    // This pixel's ray leans by (10 - 400) / 300 = -1.3 in x per unit of depth, so at the box it
    // is about 13 units to the side.
    EXPECT_FALSE(camera->Pick(10, 20, pick));
    box->Release();
    camera->Release();
}

TEST_F(CameraProjection, DestroyingAShadowCameraOrModelTurnsTheOwnersShadowOff) {
    MakeWorld();
    for (bool camerafirst : {true, false}) {
        SCOPED_TRACE(camerafirst);
        Pivot* caster = Pivot::Create();
        caster->SetShadowMode(2);
        // Kept in locals because the caster's own fields are cleared when either partner is
        // destroyed, and the survivor is still checked afterwards.
        Camera* shadowcamera = caster->shadowcamera;
        Model* shadowmodel = caster->shadowmodel;
        ASSERT_NE(shadowcamera, nullptr);
        ASSERT_NE(shadowmodel, nullptr);
        if (camerafirst) {
            // Destroying one partner has to clear the caster's pointer to it, hide the other and
            // set the shadow mode back to 0; the second pass does the same from the model's side.
            shadowcamera->Delete();
            EXPECT_EQ(caster->shadowcamera, nullptr);
            EXPECT_TRUE(shadowmodel->Hidden());
        } else {
            shadowmodel->Delete();
            EXPECT_EQ(caster->shadowmodel, nullptr);
            EXPECT_TRUE(shadowcamera->Hidden());
        }
        EXPECT_EQ(caster->GetShadowMode(), 0);
        caster->Release();
    }
}

TEST_F(CameraProjection, PostEffectChainAndRenderTarget) {
    Camera* camera = Camera::Create();
    SizedBuffer* target = new SizedBuffer(4, 4);
    camera->SetRenderTarget(target);
    // One reference is the test's and one the camera's; releasing the camera gives its own back.
    EXPECT_EQ(target->GetRefCount(), 2);
    // A null effect must not switch the chain on.
    camera->AddPostEffect(nullptr);
    EXPECT_FALSE(camera->posteffectsenabled);
    camera->Release();
    EXPECT_EQ(target->GetRefCount(), 1);
    target->Release();
}

namespace {

class RecordingQuery : public OcclusionQuery {
public:
    std::vector<std::string>* log;
    explicit RecordingQuery(std::vector<std::string>* l) : log(l) {}
    void Reset() override {}
    void Begin() override { log->push_back("begin"); }
    void End() override { log->push_back("end"); }
    int GetResult() override { return 0; }
    int GetStatus() override { return 0; }
};

}  // namespace

TEST_F(CameraTest, OcclusionQueriesAreIssuedOverTheirBoxesOnce) {
    TestCamera* camera = new TestCamera;
    std::vector<std::string> log;
    // These live on the stack, so the camera may only borrow them and must not delete them.
    RecordingQuery a(&log), b(&log);
    a.box = AABB(0, 0, 0, 1, 1, 1);
    b.box = AABB(2, 2, 2, 3, 3, 3);
    camera->occlusionqueue = {&a, &b};
    camera->DrawOcclusionQueries();
    // Each query is closed before the next one begins; the boxes are drawn in the queue's order.
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "end", "begin", "end"}));
    ASSERT_EQ(camera->drawnboxes.size(), 2u);
    EXPECT_EQ(camera->drawnboxes[1].min.x, 2);
    EXPECT_EQ(camera->occlusionqueriesdrawn, 2);
    // The emptied queue is what keeps a second call from issuing the same queries again.
    EXPECT_TRUE(camera->occlusionqueue.empty());
    camera->Release();
}

TEST_F(CameraTest, TheOpenGL2CameraClearsColourAndDepth) {
    // Constructed directly instead of through Camera::Create, so no graphics driver is needed.
    Camera* camera = new OpenGL2Camera;
    EXPECT_EQ(camera->clearmode, 3);
    EXPECT_EQ(camera->GetRange().x, 0.1f);
    EXPECT_EQ(camera->GetRange().y, 1000.0f);
    EXPECT_EQ(camera->GetClearColor().x, 0);
    EXPECT_EQ(camera->GetClearColor().w, 0);
    EXPECT_EQ(camera->GetMaterialMode(), 3);
    EXPECT_EQ(camera->drawmode, 4);
    camera->Release();
}

// The camera state the entities' drawing and the octree read: range, debug switches and the
// culling of entities by view volume and view range.
#include "scene/Pivot.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {
class CameraTest : public SceneFixture {};
}  // namespace

TEST_F(CameraTest, DefaultsAndSetters)
{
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

TEST_F(CameraTest, CullsByViewVolumeAndViewRange)
{
    MakeWorld();
    TestCamera* camera = new TestCamera;
    camera->halfspace = true;
    Pivot* p = Pivot::Create();
    struct Case {
        float x;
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
        p->SetPosition(c.x, 0, 0);
        p->SetViewRange(c.viewrange);
        EXPECT_EQ(camera->IsCulled(p), c.culled) << c.x << " range " << c.viewrange;
    }
    EXPECT_EQ(camera->culltests, static_cast<int>(std::size(cases)));
    // The recursive box counts: a far pivot whose sphere reaches back within range is kept.
    p->SetPosition(1000.4f, 0, 0);
    p->SetViewRange(Entity::MaxViewRange);
    p->SetPickMode(Entity::SpherePick);
    EXPECT_FALSE(camera->IsCulled(p));
    p->Release();
    camera->Release();
}

// A camera in navigation debug mode queues the debug surfaces of the world's tiles.
#include "graphics/Material.h"
#include "navigation/NavMeshDebugger.h"
#include "tests/navigation/NavTestSupport.h"
#include "tests/scene/TestCamera.h"

using namespace NavTest;

namespace {

class ColourMaterial : public Material {
public:
    void Disable() override {}
    Asset* Copy() override { return nullptr; }
};

}  // namespace

TEST_F(NavWorld, DebugDrawingQueuesEveryTileSurfaceInTheLastMaterialColour) {
    SceneTest::TestCamera* camera = new SceneTest::TestCamera;
    camera->DrawNavigationDebug();
    EXPECT_TRUE(camera->batches.empty()) << "no tile is built yet";

    // Tiles in order [0][1], [2][0]: white before any material, then the material's
    // diffuse colour, kept by the surface after it that has none.
    ColourMaterial* red = new ColourMaterial;
    red->SetColor(1, 0, 0, 1);
    Surface* plain = Surface::Create();
    Surface* coloured = Surface::Create();
    coloured->SetMaterial(red);
    Surface* after = Surface::Create();
    mesh->tiles[0][1]->debugger->surfaces = {plain, coloured};
    mesh->tiles[2][0]->debugger->surfaces = {after};
    camera->DrawNavigationDebug();
    ASSERT_EQ(camera->batches.size(), 3u);
    const Surface* order[] = {plain, coloured, after};
    const float reds[] = {1, 1, 1}, greens[] = {1, 0, 0};
    for (int n = 0; n < 3; ++n) {
        Batch* batch = camera->batches[n];
        EXPECT_EQ(batch->surface, order[n]);
        ASSERT_EQ(batch->count, 1);
        const auto& m = batch->matrices[0];
        EXPECT_EQ(m.i.w, reds[n]);
        EXPECT_EQ(m.j.w, greens[n]);
        EXPECT_EQ(m.t.x, 0);
        EXPECT_EQ(batch->entities[0], nullptr);
    }
    camera->DrawBatches();
    EXPECT_EQ(camera->instancesdrawn, 3);
    camera->Release();
    red->Release();
}

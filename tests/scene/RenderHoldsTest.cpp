// Render holds: entities a "Draw" function drops die when the render ends, and each death
// costs the slots of that entity alone, whatever the number of holds.
#include <vector>

#include "scene/Pivot.h"
#include "scene/RenderHolds.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/scene/TestCamera.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

class RenderHoldsTest : public SceneFixture {};

int deaths = 0;
void CountDeath(Object*) { ++deaths; }

// What the game holds: the last drawn entity's "Draw" releases all of them.
std::vector<Entity*> dropped;
void DropAll(Entity*) {
    std::vector<Entity*> all;
    all.swap(dropped);
    for (Entity* e : all) e->Release();
}

// A camera that draws the given entities, each once, as the renderer's collection does.
class ListCamera : public TestCamera {
public:
    std::vector<Entity*> drawn;
    void RenderCamera(Entity*) override {
        for (Entity* e : drawn) e->Draw(this, false, false);
    }
};

}  // namespace

TEST_F(RenderHoldsTest, ManyEntitiesDroppedByADrawDieAtTheRenderEndWithoutSearchingTheHolds) {
    World* w = MakeWorld();
    auto* camera = new ListCamera;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        Pivot* p = Pivot::Create();
        p->AddHook(DestroyHook, reinterpret_cast<void*>(&CountDeath));
        dropped.push_back(p);
        camera->drawn.push_back(p);
    }
    dropped.back()->AddHook(DrawHook, reinterpret_cast<void*>(&DropAll));
    deaths = 0;
    const size_t visited = RenderHolds::Visited();
    ++w->frame;
    w->Render();
    EXPECT_EQ(deaths, count);
    EXPECT_EQ(RenderHolds::Count(), 0u);
    // Searching every hold at each death would visit count * count / 2 slots.
    EXPECT_LE(RenderHolds::Visited() - visited, static_cast<size_t>(count));
    camera->drawn.clear();
    camera->Release();
}

// The scene file reader: an arbitrary file is loaded as a map into a world and as a prefab
// on the display-free graphics back end. A file that cannot be read gives an error line
// and false or null; whatever loads is a well-formed entity tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/Asset.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "scene/files/Map.h"
#include "scene/files/Prefab.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

namespace {

class SceneGraphics : public CorvantisTest::TestGraphicsDriver {
public:
    Model* CreateModel() override { return new Model; }
};

void Walk(Entity* e, Entity* parent) {
    if (e->parent != parent) __builtin_trap();
    for (int c = 0; c < e->CountChildren(); ++c) Walk(e->GetChild(c), e);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    static SceneGraphics graphics;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.map", data, size);
    World* world = World::Create();
    Map::Load(path, Map::LoadQuiet);
    for (Entity* e : world->entities)
        if (!e->parent) Walk(e, nullptr);
    delete world;
    if (Entity* instance = Prefab::Load(path, Asset::Unmanaged)) {
        Walk(instance, nullptr);
        instance->Release();
    }
    return 0;
}

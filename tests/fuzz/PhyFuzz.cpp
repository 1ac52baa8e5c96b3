// The PHY shape reader: an arbitrary file is loaded as a shape through the Bullet driver.
// A file that cannot be read gives an error line and null; a shape that loads builds its
// debug surfaces and answers ray and sphere picks without reading outside its data.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "core/PhysicsDriver.h"
#include "core/Shape.h"
#include "files/Asset.h"
#include "graphics/GraphicsSeams.h"
#include "physics/BulletPhysicsDriver.h"
#include "scene/PickInfo.h"
#include "scene/SceneSeams.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/TestGraphicsDriver.h"

using namespace Corvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    // Debug surfaces are built on the display-free graphics back end.
    static CorvantisTest::TestGraphicsDriver graphics;
    RegisterDefaultBackends();
    InstallScriptHost();
    InstallSceneSeams();
    InstallGraphicsSeams();
    if (!PhysicsDriver::GetCurrent()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.phy", data, size);
    Shape* shape = Shape::Load(path, Asset::Unmanaged);
    if (!shape) return 0;
    PickInfo pick;
    shape->Pick(Vec3(0, 100, 0), Vec3(0, -100, 0), pick, Vec3(0, 0, 0), true);
    shape->Pick(Vec3(0, 100, 0), Vec3(0, -100, 0), pick, Vec3(0.5f, 0.5f, 0.5f), true);
    shape->Release();
    return 0;
}

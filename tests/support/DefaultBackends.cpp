// Linked into every test executable: the program's back ends are registered once before
// the first test, as main does for the executable, and a test checks that every driver
// kind (and the navigation) got one.
#include <gtest/gtest.h>

#include "app/DefaultBackends.h"
#include "core/Driver.h"
#include "core/GraphicsDriver.h"
#include "core/NetworkDriver.h"
#include "core/PhysicsDriver.h"
#include "core/SoundDriver.h"
#include "scene/Navigation.h"

using namespace Corvantis;

namespace {

// What the registration installed, before any test could change it.
struct Registered {
    bool graphics = false, physics = false, sound = false, network = false, navigation = false;
} registered;

class DefaultBackends : public testing::Environment {
    void SetUp() override {
        RegisterDefaultBackends();
        registered = {DriverFactory<GraphicsDriver>::Get() != nullptr, DriverFactory<PhysicsDriver>::Get() != nullptr,
                      DriverFactory<SoundDriver>::Get() != nullptr, DriverFactory<NetworkDriver>::Get() != nullptr,
                      Navigation::Get() != nullptr};
    }
};

struct Installer {
    Installer() { testing::AddGlobalTestEnvironment(new DefaultBackends); }
} installer;

}  // namespace

TEST(DefaultBackends, EveryDriverKindAndTheNavigationHaveOne) {
    EXPECT_TRUE(registered.graphics);
    EXPECT_TRUE(registered.physics);
    EXPECT_TRUE(registered.sound);
    EXPECT_TRUE(registered.network);
    EXPECT_TRUE(registered.navigation);
}

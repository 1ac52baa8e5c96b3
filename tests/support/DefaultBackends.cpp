// Linked into every test executable: the program's back ends are registered once before
// the first test, as main does for the executable, and the executable's first test checks
// that every driver kind has one.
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

class DefaultBackends : public testing::Environment {
    void SetUp() override { RegisterDefaultBackends(); }
};

struct Installer {
    Installer() { testing::AddGlobalTestEnvironment(new DefaultBackends); }
} installer;

}  // namespace

TEST(DefaultBackends, EveryDriverKindAndTheNavigationHaveOne)
{
    EXPECT_NE(DriverFactory<GraphicsDriver>::Get(), nullptr) << "graphics";
    EXPECT_NE(DriverFactory<PhysicsDriver>::Get(), nullptr) << "physics";
    EXPECT_NE(DriverFactory<SoundDriver>::Get(), nullptr) << "sound";
    EXPECT_NE(DriverFactory<NetworkDriver>::Get(), nullptr) << "network";
    EXPECT_NE(Navigation::Get(), nullptr) << "navigation";
}

// Linked into every test executable: the program's back ends are registered and the seams
// installed once before the first test, as main does for the executable, and tests check
// that every driver kind (and the navigation) got one and that every seam slot is set.
#include <gtest/gtest.h>

#include <vector>

#include "app/DefaultBackends.h"
#include "app/ScriptHost.h"
#include "core/Driver.h"
#include "core/GraphicsDriver.h"
#include "core/NetworkDriver.h"
#include "core/PhysicsDriver.h"
#include "core/ScriptSeam.h"
#include "core/SoundDriver.h"
#include "core/Source.h"
#include "graphics/Context.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/Shader.h"
#include "scene/Navigation.h"
#include "scene/SceneSeams.h"
#include "scene/ScriptCalls.h"
#include "window/Window.h"

using namespace Corvantis;

namespace {

// What the registration installed, before any test could change it.
struct Registered {
    bool graphics = false, physics = false, sound = false, network = false, navigation = false;
} registered;

// Every seam slot, by name, and whether it was set.
struct Seam {
    const char* name;
    bool set;
};
std::vector<Seam> seams;

template <class Function>
void Note(const char* name, Function* slot) {
    seams.push_back({name, slot != nullptr});
}

void NoteSeams() {
    Note("ScriptSeam::PushObject", ScriptSeam::PushObject);
    Note("ScriptSeam::UnbindObject", ScriptSeam::UnbindObject);
    Note("ScriptSeam::SetObjectTableEntry", ScriptSeam::SetObjectTableEntry);
    Note("ScriptSeam::CollectGarbage", ScriptSeam::CollectGarbage);
    Note("ScriptSeam::MemoryUsage", ScriptSeam::MemoryUsage);
    Note("ScriptCalls::HasFunction", ScriptCalls::HasFunction);
    Note("ScriptCalls::Call", ScriptCalls::Call);
    Note("ScriptCalls::SetField", ScriptCalls::SetField);
    Note("ScriptCalls::GetString", ScriptCalls::GetString);
    Note("ScriptCalls::GetNumber", ScriptCalls::GetNumber);
    Note("ScriptCalls::GetObject", ScriptCalls::GetObject);
    Note("ScriptCalls::Attach", ScriptCalls::Attach);
    Note("ScriptCalls::Detach", ScriptCalls::Detach);
    Note("ScriptCalls::ScriptPath", ScriptCalls::ScriptPath);
    Note("ScriptCalls::SaveStack", ScriptCalls::SaveStack);
    Note("ScriptCalls::RestoreStack", ScriptCalls::RestoreStack);
    Note("ScriptCalls::HoldValue", ScriptCalls::HoldValue);
    Note("ScriptCalls::Holds", ScriptCalls::Holds);
    Note("ScriptCalls::CallGlobal", ScriptCalls::CallGlobal);
    Note("ScriptCalls::PropertyType", ScriptCalls::PropertyType);
    Note("ScriptCalls::SetProperty", ScriptCalls::SetProperty);
    Note("ScriptCalls::Connect", ScriptCalls::Connect);
    Note("ScriptCalls::SetArgument", ScriptCalls::SetArgument);
    Note("Context::scenestats", Context::scenestats);
    Note("OcclusionQuery::unlinker", OcclusionQuery::unlinker);
    Note("Source::RemoveFromEmitter", Source::RemoveFromEmitter);
    Note("Window::contextdeleter", Window::contextdeleter);
    Note("Shader::cameraupdater", Shader::cameraupdater);
    Note("PhysicsDriver::BodyEntity", PhysicsDriver::BodyEntity);
}

class DefaultBackends : public testing::Environment {
    void SetUp() override {
        RegisterDefaultBackends();
        InstallScriptHost();
        InstallSceneSeams();
        InstallGraphicsSeams();
        registered = {DriverFactory<GraphicsDriver>::Get() != nullptr, DriverFactory<PhysicsDriver>::Get() != nullptr,
                      DriverFactory<SoundDriver>::Get() != nullptr, DriverFactory<NetworkDriver>::Get() != nullptr,
                      Navigation::Get() != nullptr};
        NoteSeams();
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

TEST(DefaultBackends, EverySeamIsSet) {
    EXPECT_EQ(seams.size(), 29u);
    for (const Seam& seam : seams) EXPECT_TRUE(seam.set) << seam.name;
}

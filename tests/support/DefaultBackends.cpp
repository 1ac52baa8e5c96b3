// Linked into every test executable: the program's back ends are registered and the seams
// installed once before the first test, as main does for the executable, and tests check
// that every driver kind (and the navigation) got one and that every seam slot is set.
//
// Nothing installs a seam slot on first use: every slot is filled by an explicit call of the
// composition root (main, this file, the fuzzers, the benchmarks: the script benches through
// bench/ScriptBench.h), and DefaultBackends.EverySeamIsSet checks that the installs change
// every slot, in every test executable.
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
#include "core/Transform.h"
#include "graphics/Batch.h"
#include "graphics/Context.h"
#include "graphics/GraphicsSeams.h"
#include "graphics/OcclusionQuery.h"
#include "graphics/Shader.h"
#include "graphics/Surface.h"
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

// Every seam slot, by name, and what it held before the installs and after them. A slot may
// start with a stand-in (ScriptCalls), so set means changed by the installs.
struct Seam {
    const char* name;
    const void* before;
    const void* after;
};
std::vector<Seam> seams;

template <class Function>
const void* Address(Function* slot) {
    return reinterpret_cast<const void*>(slot);
}

// Notes each slot's value: before the installs (first call), then after them.
void NoteSeams(bool after) {
    size_t i = 0;
    auto note = [&](const char* name, const void* value) {
        if (!after)
            seams.push_back({name, value, nullptr});
        else
            seams[i++].after = value;
    };
    note("ScriptSeam::PushObject", Address(ScriptSeam::PushObject));
    note("ScriptSeam::UnbindObject", Address(ScriptSeam::UnbindObject));
    note("ScriptSeam::SetObjectTableEntry", Address(ScriptSeam::SetObjectTableEntry));
    note("ScriptSeam::CollectGarbage", Address(ScriptSeam::CollectGarbage));
    note("ScriptSeam::MemoryUsage", Address(ScriptSeam::MemoryUsage));
    note("ScriptCalls::HasFunction", Address(ScriptCalls::HasFunction));
    note("ScriptCalls::Call", Address(ScriptCalls::Call));
    note("ScriptCalls::SetField", Address(ScriptCalls::SetField));
    note("ScriptCalls::GetString", Address(ScriptCalls::GetString));
    note("ScriptCalls::GetNumber", Address(ScriptCalls::GetNumber));
    note("ScriptCalls::GetObject", Address(ScriptCalls::GetObject));
    note("ScriptCalls::Attach", Address(ScriptCalls::Attach));
    note("ScriptCalls::Detach", Address(ScriptCalls::Detach));
    note("ScriptCalls::ScriptPath", Address(ScriptCalls::ScriptPath));
    note("ScriptCalls::ScriptFile", Address(ScriptCalls::ScriptFile));
    note("ScriptCalls::SaveStack", Address(ScriptCalls::SaveStack));
    note("ScriptCalls::RestoreStack", Address(ScriptCalls::RestoreStack));
    note("ScriptCalls::HoldValue", Address(ScriptCalls::HoldValue));
    note("ScriptCalls::Holds", Address(ScriptCalls::Holds));
    note("ScriptCalls::CallGlobal", Address(ScriptCalls::CallGlobal));
    note("ScriptCalls::PropertyType", Address(ScriptCalls::PropertyType));
    note("ScriptCalls::SetProperty", Address(ScriptCalls::SetProperty));
    note("ScriptCalls::Connect", Address(ScriptCalls::Connect));
    note("ScriptCalls::SetArgument", Address(ScriptCalls::SetArgument));
    note("Context::scenestats", Address(Context::scenestats));
    note("OcclusionQuery::unlinker", Address(OcclusionQuery::unlinker));
    note("Source::RemoveFromEmitter", Address(Source::RemoveFromEmitter));
    note("Transform entity matrix", Address(Transform::GetEntityMatrixFunction()));
    note("Batch camera list", Address(Batch::GetCameraList()));
    note("Surface destroy function", Address(Surface::GetDestroyFunction()));
    note("Surface skeleton function", Address(Surface::GetSkeletonFunction()));
    note("Window::contextdeleter", Address(Window::contextdeleter));
    note("Shader::cameraupdater", Address(Shader::cameraupdater));
    note("PhysicsDriver::BodyEntity", Address(PhysicsDriver::BodyEntity));
}

class DefaultBackends : public testing::Environment {
    void SetUp() override {
        NoteSeams(false);
        RegisterDefaultBackends();
        InstallScriptHost();
        InstallSceneSeams();
        InstallGraphicsSeams();
        registered = {DriverFactory<GraphicsDriver>::Get() != nullptr, DriverFactory<PhysicsDriver>::Get() != nullptr,
                      DriverFactory<SoundDriver>::Get() != nullptr, DriverFactory<NetworkDriver>::Get() != nullptr,
                      Navigation::Get() != nullptr};
        NoteSeams(true);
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
    EXPECT_EQ(seams.size(), 34u);
    for (const Seam& seam : seams) {
        EXPECT_NE(seam.after, nullptr) << seam.name;
        EXPECT_NE(seam.after, seam.before) << seam.name << " is not installed by the composition root";
    }
}

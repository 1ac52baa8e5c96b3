// Linked into every test executable: before each test, whatever an earlier test of the same
// process may have left in the engine's process-wide state is put back, so that every test
// starts from a clean engine, whether it runs alone, in any order or with all the others.
#include <gtest/gtest.h>

#include <set>

#include "core/Time.h"
#include "core/platform/Random.h"
#include "files/Package.h"

using namespace Corvantis;

namespace {

class CleanEngineState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        // Packages still mounted (unmounted unchanged, as the engine ends them), and the
        // password they were mounted with.
        std::set<Package*> mounted;
        for (const auto& [key, entry] : Package::MountMap()) mounted.insert(entry->package);
        for (Package* package : mounted) {
            package->modified = false;
            package->Save();
            delete package;
        }
        Package::SetMountPassword("");
        // The game clock on the system source, not started; the random generator at its
        // first state.
        Time::SetSource(nullptr, nullptr);
        Time::Reset();
        RandomGenerator::Seed(1);
    }
};

struct Installer {
    Installer() { testing::UnitTest::GetInstance()->listeners().Append(new CleanEngineState); }
} installer;

}  // namespace

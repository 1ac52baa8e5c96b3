// Listener records of scene files: made through the sound driver, placed, named and given
// their children; skipped whole when the driver makes no listener.
#include <string>

#include "scene/Listener.h"
#include "scene/files/Map.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

// A sound driver whose listeners are plain Listener entities (or none).
class ListeningSound : public TestSound {
public:
    // Read at each CreateListener call, so a test can switch between a working driver and one that
    // returns null from one load to the next.
    bool makes = true;
    Listener* CreateListener() override { return makes ? new Listener : nullptr; }
};

class ListenerRecordTest : public SceneFixture {
protected:
    ListeningSound sound;
    CorvantisTest::ScratchDir dir{"listenerrecord"};
    // Declared after dir because it is built from dir.Path(); members are also destroyed in
    // reverse order, so this one goes before the directory object does.
    CorvantisTest::ScopedChdir in{dir.Path()};
    World* world = nullptr;

    void SetUp() override {
        SceneFixture::SetUp();
        SoundDriver::SetCurrent(&sound);
        world = MakeWorld();
    }
    // The base fixture is torn down while the driver is still current; the pointer is then cleared
    // because sound dies with the fixture.
    void TearDown() override {
        SceneFixture::TearDown();
        SoundDriver::SetCurrent(nullptr);
    }
    // Returns the first entity in the world's list with this name, or null, which the test uses to
    // show that a record was skipped.
    Entity* Named(const std::string& name) {
        for (Entity* e : world->entities)
            if (e->GetKeyValue("name") == name) return e;
        return nullptr;
    }
};

TEST_F(ListenerRecordTest, RecordsMakeListenersOrAreSkippedWithTheirChildren) {
    struct Case {
        int version;
        bool drivermakes;
    };
    for (Case c : {Case{16, true}, Case{5, true}, Case{16, false}, Case{5, false}}) {
        SCOPED_TRACE("version " + std::to_string(c.version) + (c.drivermakes ? " with" : " without") + " listeners");
        World::SetCurrent(world);
        // Entities of the previous case carry the same names, so without the clear Named could
        // find a stale "ears" or "child".
        world->Clear();
        sound.makes = c.drivermakes;
        Writer w(c.version);
        Record ears;
        ears.classid = ListenerClass;
        ears.name = "ears";
        ears.position[0] = 4;
        ears.rotation[1] = 90;
        Record child;
        child.name = "child";
        child.position[2] = 2;
        ears.children = {child};
        Record after;
        after.name = "after";
        std::string file = "ears" + std::to_string(c.version) + ".map";
        CorvantisTest::WriteFile(dir / file, w.File({ears, after}));
        ASSERT_TRUE(Map::Load(file, 0));
        // Checked with and without a listener: after passing over "ears" and its nested child, the
        // load must still pick up the next top-level record.
        EXPECT_NE(Named("after"), nullptr);
        Entity* listener = Named("ears");
        if (!c.drivermakes) {
            EXPECT_EQ(listener, nullptr);
            EXPECT_EQ(Named("child"), nullptr);
            continue;
        }
        ASSERT_NE(listener, nullptr);
        EXPECT_EQ(listener->GetClass(), ListenerClass);
        EXPECT_EQ(listener->GetClassName(), "Listener");
        ExpectVec(listener->GetPosition(true), 4, 0, 0);
        ExpectVec(listener->GetRotation(false), 0, 90, 0);
        ASSERT_EQ(listener->CountChildren(), 1);
        EXPECT_EQ(listener->GetChild(0)->GetKeyValue("name"), "child");
    }
}

}  // namespace

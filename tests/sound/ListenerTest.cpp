// The listener entity on the OpenAL driver (null back end): creation through the current
// driver, the OpenAL listener it places, and the range culling that follows the listener
// moved last.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "scene/Listener.h"
#include "scene/Pivot.h"
#include "sound/OpenALSoundDriver.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace CorvantisTest;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using CorvantisTest::WriteFile;

namespace {

// Gives each test a scratch folder to work in, the current driver and one loaded tone, and
// releases what the test made. cd is built from dir's path, so it has to stay declared after dir.
class Listeners : public ::testing::Test {
protected:
    ScratchDir dir{"listener"};
    ScopedChdir cd{dir.Path()};
    OpenALSoundDriver* driver = nullptr;
    Sound* tone = nullptr;
    std::vector<Entity*> entities;
    std::vector<Source*> sources;

    void SetUp() override {
        OpenALSoundDriver::Register();
        driver = dynamic_cast<OpenALSoundDriver*>(SoundDriver::GetCurrent());
        ASSERT_NE(driver, nullptr);
        // The current driver outlives a single test, so the hearing point is put back to the
        // origin here and again in TearDown.
        driver->PlaceListener(Mat4());
        WavSpec spec;
        spec.frames = 24000;  // 3 s
        WriteFile(dir / "tone.wav", MakeWav(spec));
        tone = Sound::Load("tone.wav");
        ASSERT_NE(tone, nullptr);
    }
    void TearDown() override {
        for (Source* s : sources) s->Release();
        // Newest first: children go before the parents that would delete them.
        for (auto e = entities.rbegin(); e != entities.rend(); ++e) (*e)->Release();
        // TearDown runs even when an ASSERT in SetUp has failed, so tone and driver may still be
        // null.
        if (tone) tone->Release();
        if (driver) driver->PlaceListener(Mat4());
    }
    // Records an entity for release in TearDown and passes it through; null is handed back
    // unrecorded, so a Create call can be wrapped directly. Keep a parent before its children,
    // since the list is released backwards.
    template <class T>
    T* Keep(T* entity) {
        if (entity) entities.push_back(entity);
        return entity;
    }
    // The sound loops, so the 3 s tone cannot run out while the steps of a test still expect
    // Playing.
    Source* Play(float x, float y, float z, float range) {
        Source* s = Source::Create();
        sources.push_back(s);
        s->SetSound(tone);
        s->SetLoopMode(true);
        s->SetRange(range);
        s->SetPosition(Vec3(x, y, z));
        s->Play();
        return s;
    }
};

// The steps form one sequence, each starting from the state the last one left. From (100, 0, 0)
// near is 5 away, inside its range of 10, and far is about 100 away; from the origin the distances
// swap.
TEST_F(Listeners, TheListenerMovedLastIsThePointOfHearing) {
    Source* near = Play(100, 0, 5, 10);
    Source* far = Play(0, 0, 5, 10);
    Listener* first = Keep(Listener::Create());
    Listener* second = nullptr;
    Pivot* holder = Keep(Pivot::Create());
    struct Step {
        const char* what;
        // Run at its turn in the loop, not when the table is built: second is still null then, and
        // is captured by reference so that a later step finds it set.
        std::function<void()> act;
        Vec3 hearing;
        bool nearsounds, farsounds;
    };
    const Step steps[] = {
        {"a new listener is not heard through yet", [] {}, Vec3(0, 0, 0), false, true},
        {"the first listener moved to (100, 0, 0)", [&] { first->SetPosition(100, 0, 0); }, Vec3(100, 0, 0), true,
         false},
        {"a second listener made at the origin", [&] { second = Keep(Listener::Create()); }, Vec3(100, 0, 0), true,
         false},
        {"the second listener moved", [&] { second->SetPosition(0, 0, 1); }, Vec3(0, 0, 1), false, true},
        {"the first one turned takes over again", [&] { first->Turn(0, 90, 0); }, Vec3(100, 0, 0), true, false},
        {"a listener made under a moving parent follows it",
         [&] {
             // This listener is never moved itself; moving holder has to count as moving it. From
             // (0, 0, -3) far is 8 away and still in range.
             Keep(Listener::Create(holder));
             holder->SetPosition(0, 0, -3);
         },
         Vec3(0, 0, -3), false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        driver->Update();
        EXPECT_EQ(driver->listenerposition, step.hearing);
        EXPECT_EQ(near->channel != nullptr, step.nearsounds);
        EXPECT_EQ(far->channel != nullptr, step.farsounds);
        // Losing the channel does not stop a source: it stays Playing and can be heard again in a
        // later step.
        EXPECT_EQ(near->GetState(), Source::Playing);
        EXPECT_EQ(far->GetState(), Source::Playing);
    }
}

// The loop takes the expected axes from the entity's own matrix, which checks their order; the
// unturned case after it pins them to fixed values.
TEST_F(Listeners, OpenALListenerTakesPositionThenYAndZAxes) {
    // A coordinate that is not a number must reach OpenAL as 0 with the others unchanged: (nan, 1,
    // 2) becomes (0, 1, 2).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Vec3 position, rotation, scale;
        float at[3];  // expected position handed to OpenAL
    };
    const Case cases[] = {
        {"unturned", Vec3(1, 2, 3), Vec3(0, 0, 0), Vec3(1, 1, 1), {1, 2, 3}},
        {"pitched", Vec3(-4, 0, 9), Vec3(90, 0, 0), Vec3(1, 1, 1), {-4, 0, 9}},
        {"turned and scaled", Vec3(0, 5, 0), Vec3(10, 45, 30), Vec3(2, 2, 2), {0, 5, 0}},
        {"not a number", Vec3(nan, 1, 2), Vec3(0, 0, 0), Vec3(1, 1, 1), {0, 1, 2}},
    };
    Listener* listener = Keep(Listener::Create());
    ASSERT_NE(listener, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listener->SetScale(c.scale);
        listener->SetRotation(c.rotation, false);
        listener->SetPosition(c.position, false);
        // The alGet calls read whichever context is current, and that may belong to another
        // driver.
        driver->MakeContextCurrent();
        // No case expects -1, so a position that OpenAL did not write cannot pass.
        ALfloat p[3] = {-1, -1, -1}, o[6] = {};
        alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
        alGetListenerfv(AL_ORIENTATION, o);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(p[i], c.at[i]) << i;
        const Mat4& m = listener->mat;
        const float rows[6] = {m.j.x, m.j.y, m.j.z, m.k.x, m.k.y, m.k.z};
        for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(o[i], rows[i]) << i;
    }
    // Unturned, the local Y axis goes first: (0, 1, 0), then (0, 0, 1).
    listener->SetScale(Vec3(1, 1, 1));
    listener->SetRotation(Vec3(0, 0, 0), false);
    ALfloat o[6] = {};
    alGetListenerfv(AL_ORIENTATION, o);
    EXPECT_EQ(std::vector<float>(o, o + 6), (std::vector<float>{0, 1, 0, 0, 0, 1}));
}

TEST_F(Listeners, CreateNeedsADriverThatMakesListeners) {
    SceneTest::TestSound deaf;  // makes no listeners
    SoundDriver::SetCurrent(&deaf);
    EXPECT_EQ(Listener::Create(), nullptr);
    SoundDriver::SetCurrent(nullptr);
    // With no driver current, a new one would come from the factory, so that is taken away too. It
    // is saved and put back because later tests share it.
    auto factory = DriverFactory<SoundDriver>::Get();
    DriverFactory<SoundDriver>::Set(nullptr);
    EXPECT_EQ(Listener::Create(), nullptr);
    DriverFactory<SoundDriver>::Set(factory);
    SoundDriver::SetCurrent(driver);

    // With a parent it keeps its place in the world; it is never copied.
    Pivot* parent = Keep(Pivot::Create());
    parent->SetPosition(7, 0, 0);
    Listener* listener = Keep(Listener::Create(parent));
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->parent, parent);
    EXPECT_EQ(listener->GetPosition(true), Vec3(0, 0, 0));
    // World 0 minus the parent's 7 gives -7 in the parent's space.
    EXPECT_EQ(listener->GetPosition(false), Vec3(-7, 0, 0));
    EXPECT_EQ(listener->GetClass(), ListenerClass);
    EXPECT_EQ(listener->GetClassName(), "Listener");
    EXPECT_EQ(listener->Copy(), nullptr);
    EXPECT_EQ(listener->Instance(), nullptr);
    // The listener is the parent's one child and yields no copy, so the copied parent must end up
    // childless.
    Entity* copy = Keep(parent->Copy(true));
    EXPECT_EQ(copy->CountChildren(), 0);
}

}  // namespace

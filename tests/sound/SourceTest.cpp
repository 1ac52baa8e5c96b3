// Sources on the OpenAL driver (null back end, real time): the channel pool under load,
// range culling, the state machine, and the refusals of OpenAL that sources must avoid.
#include <gtest/gtest.h>

#include <vector>

#include "core/Mat4.h"
#include "files/FileSystem.h"
#include "sound/OpenALSoundDriver.h"
#include "tests/support/PrintLines.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace CorvantisTest;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using CorvantisTest::WriteFile;

namespace {

class Sources : public ::testing::Test {
protected:
    ScratchDir dir{"source"};
    ScopedChdir cd{dir.Path()};
    OpenALSoundDriver* driver = nullptr;
    Sound* blip = nullptr;  // 0.05 s
    Sound* tone = nullptr;  // 3 s
    std::vector<Source*> made;

    void SetUp() override {
        OpenALSoundDriver::Register();
        driver = dynamic_cast<OpenALSoundDriver*>(SoundDriver::GetCurrent());
        ASSERT_NE(driver, nullptr);
        PlaceListener(0, 0, 0);
        WavSpec shortone;
        shortone.frames = 400;
        WriteFile(dir / "blip.wav", MakeWav(shortone));
        WavSpec longone;
        longone.frames = 24000;
        WriteFile(dir / "tone.wav", MakeWav(longone));
        blip = Sound::Load("blip.wav");
        tone = Sound::Load("tone.wav");
        ASSERT_NE(blip, nullptr);
        ASSERT_NE(tone, nullptr);
    }
    void TearDown() override {
        for (Source* s : made) s->Release();
        if (blip) blip->Release();
        if (tone) tone->Release();
        EXPECT_EQ(driver->CountUsedChannels(), 0);
    }
    Source* Make(Sound* sound, float range = 0.0f) {
        Source* s = Source::Create();
        made.push_back(s);
        s->SetSound(sound);
        s->SetRange(range);
        return s;
    }
    void PlaceListener(float x, float y, float z) {
        Mat4 m;
        m.t.x = x;
        m.t.y = y;
        m.t.z = z;
        driver->PlaceListener(m);
    }
};

TEST_F(Sources, SeventeenSourcesShareSixteenChannels) {
    for (int i = 0; i < 17; ++i) Make(blip)->Play();
    for (int i = 0; i < 16; ++i) EXPECT_NE(made[i]->channel, nullptr) << i;
    Source* waiting = made[16];
    EXPECT_EQ(waiting->channel, nullptr);
    EXPECT_EQ(waiting->GetState(), Source::Playing);
    EXPECT_EQ(driver->CountUsedChannels(), 16);

    ASSERT_TRUE(PumpUntil(driver, [&] { return waiting->channel != nullptr; }));
    ASSERT_TRUE(PumpUntil(driver, [&] { return waiting->GetState() == Source::Stopped; }));
    // Script-made sources become Stopped and stay listed.
    for (Source* s : made) {
        EXPECT_EQ(s->GetState(), Source::Stopped);
        EXPECT_EQ(s->channel, nullptr);
    }
    EXPECT_EQ(driver->CountUsedChannels(), 0);
}

TEST_F(Sources, RangeCullsAgainstTheListener) {
    PlaceListener(100, 0, 0);
    Source* near = Make(tone, 10);
    near->SetPosition(Vec3(100, 0, 5));
    Source* far = Make(tone, 10);
    far->SetPosition(Vec3(0, 0, 5));
    Source* everywhere = Make(tone, 0);
    everywhere->SetPosition(Vec3(-500, 0, 0));
    near->Play();
    far->Play();
    everywhere->Play();
    driver->Update();
    EXPECT_NE(near->channel, nullptr);
    EXPECT_EQ(far->channel, nullptr);
    EXPECT_EQ(far->GetState(), Source::Playing);
    EXPECT_NE(everywhere->channel, nullptr);

    // Moving the listener within reach starts the waiting source; leaving takes it back.
    PlaceListener(0, 0, 0);
    driver->Update();
    EXPECT_NE(far->channel, nullptr);
    EXPECT_EQ(near->channel, nullptr);
    EXPECT_EQ(near->GetState(), Source::Playing);
    EXPECT_NE(everywhere->channel, nullptr);
}

TEST_F(Sources, StateMachine) {
    Source* s = Make(nullptr);
    EXPECT_EQ(s->GetState(), Source::Stopped);
    EXPECT_EQ(s->GetTime(), 0.0f);
    s->Play();  // no sound: nothing
    s->Cue();
    s->Resume();
    EXPECT_EQ(s->GetState(), Source::Stopped);

    s->SetSound(tone);
    EXPECT_EQ(tone->GetRefCount(), 2);
    s->SetTime(2.0f);  // without a channel: nothing
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    EXPECT_LT(s->GetTime(), 0.5f);
    s->SetTime(1.5f);
    s->Pause();
    EXPECT_EQ(s->GetState(), Source::Paused);
    EXPECT_EQ(s->channel, nullptr);
    EXPECT_NEAR(s->GetTime(), 1.5f, 0.2f);
    float paused = s->GetTime();
    s->Resume();
    EXPECT_EQ(s->GetState(), Source::Playing);
    ASSERT_NE(s->channel, nullptr);
    EXPECT_GE(s->GetTime(), paused - 0.01f);
    EXPECT_NEAR(s->GetTime(), 1.5f, 0.3f);

    s->Stop();
    EXPECT_EQ(s->GetState(), Source::Stopped);
    EXPECT_EQ(s->channel, nullptr);
    EXPECT_EQ(s->GetTime(), 0.0f);
    s->Resume();  // only a paused source resumes
    EXPECT_EQ(s->GetState(), Source::Stopped);

    // Cue: playing, but the channel comes with the next update.
    s->Cue();
    EXPECT_EQ(s->GetState(), Source::Playing);
    EXPECT_EQ(s->channel, nullptr);
    driver->Update();
    ASSERT_NE(s->channel, nullptr);
    EXPECT_LT(s->GetTime(), 0.5f);

    // Play on a source that is already sounding starts it again from the beginning.
    s->SetTime(2.0f);
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    EXPECT_LT(s->GetTime(), 0.5f);

    // A paused source plays again from the beginning.
    s->SetTime(2.0f);
    s->Pause();
    s->Play();
    EXPECT_EQ(s->GetState(), Source::Playing);
    EXPECT_LT(s->GetTime(), 0.5f);
}

// A paused source given a shorter sound resumes that sound from its beginning: its saved
// time lies past the new sound's end, which OpenAL refuses (a fatal error at the next check).
TEST_F(Sources, ResumingASwappedSoundPastItsEnd) {
    Source* s = Make(tone);
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    s->SetTime(2.5f);
    s->Pause();
    EXPECT_NEAR(s->GetTime(), 2.5f, 0.2f);
    s->SetSound(blip);
    s->Resume();
    ASSERT_NE(s->channel, nullptr);
    EXPECT_LT(s->GetTime(), 0.05f);
    EXPECT_NO_THROW(s->Pause());
    // Within the sound, the saved time still holds.
    s->SetSound(tone);
    s->Resume();
    EXPECT_NEAR(s->GetTime(), 0.0f, 0.2f);
    s->SetTime(1.0f);
    s->Pause();
    s->Resume();
    EXPECT_NEAR(s->GetTime(), 1.0f, 0.2f);
    EXPECT_NO_THROW(s->Pause());
}

// A range of 0 or less (non-positional) set on a sounding source is taken by OpenAL: it
// refuses a negative maximum distance, which would be fatal at the next check.
TEST_F(Sources, NonPositionalRangeOnASoundingSource) {
    for (float range : {-1.0f, 0.0f}) {
        for (float bound : {0.0f, 20.0f}) {
            Source* s = Make(tone, bound);
            s->Play();
            ASSERT_NE(s->channel, nullptr);
            s->SetRange(range);
            EXPECT_EQ(s->range, range);
            EXPECT_NO_THROW(s->Pause()) << range << " " << bound;
            s->Stop();
        }
    }
}

TEST_F(Sources, SettingsReachTheChannel) {
    Source* s = Make(tone);
    s->SetVolume(0.5f);  // waiting: applied when bound
    s->SetPitch(1.25f);
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.5f);
    EXPECT_FLOAT_EQ(s->GetPitch(), 1.25f);
    s->SetVolume(0.25f);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.25f);
    s->SetVelocity(5.0f);
    s->SetLoopMode(true);
    s->SetRange(20.0f);
    s->SetPosition(Vec3(1, 2, 3));
    EXPECT_EQ(s->position.y, 2.0f);
    s->SetDistances(1.0f, 2.0f);
    EXPECT_EQ(s->distances[1], 2.0f);
}

TEST_F(Sources, SwappingTheSoundOfASoundingSource) {
    Source* s = Make(tone);
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    Sound* old = tone;
    tone = nullptr;
    old->Release();     // the source now holds the last reference
    s->SetSound(blip);  // the old sound goes while its buffer was playing
    EXPECT_EQ(s->channel, nullptr);
    EXPECT_EQ(s->GetState(), Source::Playing);
    driver->Update();
    ASSERT_NE(s->channel, nullptr);
    ASSERT_TRUE(PumpUntil(driver, [&] { return s->GetState() == Source::Stopped; }));
    s->SetSound(nullptr);
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(blip->GetRefCount(), 1);
}

TEST_F(Sources, ReleasingASoundingSourceFreesItsChannel) {
    Source* s = Source::Create();
    s->SetSound(tone);
    s->Play();
    EXPECT_EQ(driver->CountUsedChannels(), 1);
    size_t listed = driver->sources.size();
    s->Release();
    EXPECT_EQ(driver->CountUsedChannels(), 0);
    EXPECT_EQ(driver->sources.size(), listed - 1);
    EXPECT_EQ(tone->GetRefCount(), 1);
}

TEST_F(Sources, PlayedSoundsAreReleasedByTheDriver) {
    size_t listed = driver->sources.size();
    blip->Play();
    blip->Play();  // two overlapping sources
    EXPECT_EQ(driver->sources.size(), listed + 2);
    EXPECT_EQ(driver->CountUsedChannels(), 2);
    EXPECT_EQ(blip->GetRefCount(), 3);
    ASSERT_TRUE(PumpUntil(driver, [&] { return driver->sources.size() == listed; }));
    EXPECT_EQ(blip->GetRefCount(), 1);
}

// The scene's side of emitted sources, as the driver's update sees it.
std::vector<std::pair<Entity*, Source*>> removed;
void RecordRemoval(Entity* entity, Source* source) { removed.push_back({entity, source}); }

TEST_F(Sources, PlayedOutEmittedSourcesLeaveTheirEntityAndAreReleased) {
    void (*saved)(Entity*, Source*) = Source::RemoveFromEmitter;
    Source::RemoveFromEmitter = RecordRemoval;
    removed.clear();
    Entity* entity = reinterpret_cast<Entity*>(0x1234);
    size_t listed = driver->sources.size();
    Source* emitted = Source::Create();  // the entity's reference
    emitted->emitter = entity;
    emitted->SetSound(blip);
    emitted->Play();
    Source* scripted = Make(blip);
    scripted->Play();
    ASSERT_TRUE(PumpUntil(driver, [&] { return driver->sources.size() == listed + 1; }));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].first, entity);
    EXPECT_EQ(removed[0].second, emitted);
    // The script's source only stops and stays listed.
    ASSERT_TRUE(PumpUntil(driver, [&] { return scripted->GetState() == Source::Stopped; }));
    EXPECT_EQ(driver->sources.size(), listed + 1);
    EXPECT_EQ(blip->GetRefCount(), 2);
    Source::RemoveFromEmitter = saved;
}

int destroyed = 0;
void CountDestroy(Object*) { ++destroyed; }

// The source plays the sound of another driver (its buffer belongs to another device):
// silently, and the driver's deletion deletes the source.
TEST_F(Sources, DeletingADriverDeletesItsSources) {
    OpenALSoundDriver* other = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(other);
    Source* s = Source::Create();
    EXPECT_EQ(s->driver, other);
    s->SetSound(tone);
    s->Play();
    EXPECT_NE(s->channel, nullptr);
    s->AddHook(DestroyHook, reinterpret_cast<void*>(&CountDestroy));
    SoundDriver::SetCurrent(driver);
    destroyed = 0;
    other->Release();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(tone->GetRefCount(), 1);
    EXPECT_EQ(driver->CountUsedChannels(), 0);
}

// A source of this driver holding a sound of another driver: deleting the other driver
// deletes its cached sounds, so the source lets go of it first.
TEST_F(Sources, DeletingADriverTakesItsSoundsFromOtherSources) {
    OpenALSoundDriver* other = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(other);
    WavSpec w;
    WriteFile(dir / "other.wav", MakeWav(w));
    Sound* foreign = Sound::Load("other.wav");
    ASSERT_NE(foreign, nullptr);
    SoundDriver::SetCurrent(driver);
    Source* s = Make(foreign);
    s->Play();
    Source* own = Make(tone);
    own->Play();
    foreign->Release();  // the source holds the last reference
    other->Release();
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(own->sound, tone);
    EXPECT_NE(own->channel, nullptr);
    driver->Update();
    EXPECT_EQ(tone->GetRefCount(), 2);
}

TEST_F(Sources, SwitchingDriversAndBack) {
    Source* s = Make(tone);
    s->Play();
    ASSERT_NE(s->channel, nullptr);
    OpenALSoundDriver* other = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(other);
    EXPECT_EQ(s->channel, nullptr);
    EXPECT_EQ(s->GetState(), Source::Playing);
    // The other driver works on its own context meanwhile.
    Source* o = Source::Create();
    EXPECT_EQ(o->driver, other);
    WavSpec w;
    WriteFile(dir / "other.wav", MakeWav(w));
    Sound* sound = Sound::Load("other.wav");
    o->SetSound(sound);
    o->Play();
    EXPECT_NE(o->channel, nullptr);
    SoundDriver::SetCurrent(driver);
    ASSERT_NE(s->channel, nullptr);
    EXPECT_LT(s->GetTime(), 0.5f);
    sound->Release();
    o->Release();
    other->Release();
    // The first driver still works after the other one is gone.
    s->Stop();
    s->Play();
    EXPECT_NE(s->channel, nullptr);
}

}  // namespace

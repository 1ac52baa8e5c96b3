// The script classes of this folder's engine classes: Sound, Source, Asset, the driver
// family and the Blend and Collision constants.
#include <gtest/gtest.h>

#include "core/GraphicsDriver.h"
#include "sound/OpenALSoundDriver.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestGraphicsDriver.h"
#include "tests/support/ScriptTest.h"

using namespace Corvantis;
using namespace CorvantisTest;

namespace {

// Adds the OpenAL driver and one short sound to the script fixture. 400 frames at 8000 Hz last
// 0.05 s, which the length check relies on and which keeps the wait for the end of playback short.
class SoundScript : public CorvantisTest::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        OpenALSoundDriver::Register();
        WavSpec w;
        w.frames = 400;
        CorvantisTest::WriteFile(dir / "Sounds/Door.wav", MakeWav(w));
    }
};

// Eval answers text, so the numbers are compared as strings. Collide and Prop share the value 1.
TEST_F(SoundScript, Constants) {
    const char* cases[][2] = {
        {"Sound.Mono8", "1"},      {"Sound.Stereo16", "4"},  {"Sound.Stereo32", "6"},      {"Source.Stopped", "0"},
        {"Source.Playing", "1"},   {"Source.Paused", "2"},   {"Asset.Unmanaged", "1"},     {"Asset.CreateNew", "2"},
        {"Asset.LoadQuiet", "4"},  {"Blend.Solid", "0"},     {"Blend.Alpha", "1"},         {"Blend.Shade", "2"},
        {"Blend.Light", "3"},      {"Blend.Mod2X", "4"},     {"Collision.None", "0"},      {"Collision.Collide", "1"},
        {"Collision.Prop", "1"},   {"Collision.Scene", "2"}, {"Collision.Character", "3"}, {"Collision.Trigger", "4"},
        {"Collision.Debris", "5"},
    };
    for (auto& c : cases) EXPECT_EQ(Eval(c[0]), c[1]) << c[0];
}

// Load gives two results, and the path comes back even when the sound is nil. The script's
// variables are globals, so later Run and Eval calls still see them.
TEST_F(SoundScript, LoadReturnsTheSoundAndThePath) {
    EXPECT_TRUE(Run("s, p = Sound:Load('Sounds/Missing.wav')"));
    EXPECT_EQ(Eval("s"), "nil");
    EXPECT_EQ(Eval("p"), "Sounds/Missing.wav");
    EXPECT_TRUE(HasLineContaining("Error: Failed to load sound \""));

    // The two spellings differ in case and must meet in one cache entry: the same Lua object, with
    // one reference for each Load.
    EXPECT_TRUE(Run("a, p = Sound:Load('Sounds/Door.wav') b = Sound:Load('sounds/door.wav')"));
    EXPECT_EQ(Eval("rawequal(a, b)"), "true");
    EXPECT_EQ(Eval("a:GetRefCount()"), "2");
    EXPECT_EQ(Eval("math.abs(a:GetLength() - 0.05) < 1e-6"), "true");
    EXPECT_EQ(Eval("a:GetClassName()"), "Sound");
    EXPECT_EQ(Eval("a:GetPath() == a.path"), "true");
    EXPECT_TRUE(Run("u = Sound:Load('Sounds/Door.wav', Asset.Unmanaged)"));
    EXPECT_EQ(Eval("rawequal(a, u)"), "false");
    EXPECT_TRUE(Run("c = a:Copy()"));
    EXPECT_EQ(Eval("tolua.type(c)"), "Sound");
    EXPECT_TRUE(Run("c:Release() u:Release() a:Release() b:Release()"));
}

TEST_F(SoundScript, AssetPathVariable) {
    EXPECT_TRUE(Run("s = Sound:Load('Sounds/Door.wav') s.path = 'elsewhere'"));
    EXPECT_EQ(Eval("s:GetPath()"), "elsewhere");
    EXPECT_NE(ErrorOf("s.path = {}").find("invalid type in variable assignment."), std::string::npos);
    // Read on the class itself, the variable has no object behind it, so self is refused.
    EXPECT_NE(ErrorOf("local x = Asset.path").find("invalid 'self' in accessing variable 'path'"), std::string::npos);
    // The renamed sound still leaves the cache when it goes.
    EXPECT_TRUE(Run("s:Release() s2 = Sound:Load('Sounds/Door.wav')"));
    // A count of 1 means the sound was loaded afresh, not found under its old name.
    EXPECT_EQ(Eval("s2:GetRefCount()"), "1");
}

TEST_F(SoundScript, SourceMembers) {
    EXPECT_EQ(Eval("Source:Create():GetState()"), "0");
    EXPECT_TRUE(Run("src = Source:Create() snd = Sound:Load('Sounds/Door.wav') src:SetSound(snd)"));
    EXPECT_EQ(Eval("snd:GetRefCount()"), "2");
    // A bare number is taken for the velocity and nil for the loop flag; leaving the velocity out
    // or passing 1 as the flag is refused below.
    EXPECT_TRUE(Run("src:SetVelocity(5) src:SetLoopMode(nil) src:SetPosition(Vec3(1, 2, 3)) src:SetPitch(2)"));
    EXPECT_EQ(Eval("src:GetPitch()"), "2");
    EXPECT_TRUE(Run("src:Play()"));
    EXPECT_EQ(Eval("src:GetState()"), "1");
    EXPECT_TRUE(Run("src:Pause()"));
    EXPECT_EQ(Eval("src:GetState() == Source.Paused"), "true");
    EXPECT_TRUE(Run("src:Stop()"));
    EXPECT_EQ(Eval("src:GetTime()"), "0");

    struct Case {
        const char* code;
        const char* error;
    } errors[] = {
        {"src:SetVelocity()", "error in function 'SetVelocity'."},
        {"src:SetPosition(nil)", "error in function 'SetPosition'."},
        {"src:SetLoopMode(1)", "error in function 'SetLoopMode'."},
        {"src:Play(1)", "error in function 'Play'."},
        {"Source.GetState(nil)", "invalid 'self' in function 'GetState'"},
    };
    for (const Case& c : errors) {
        std::string e = ErrorOf(c.code);
        EXPECT_NE(e.find(c.error), std::string::npos) << c.code << ": " << e;
    }
    // Clearing the sound gives back the source's reference, so the count falls from 2 to 1.
    EXPECT_TRUE(Run("src:SetSound(nil)"));
    EXPECT_EQ(Eval("snd:GetRefCount()"), "1");
}

// Each Play on a sound makes a source of its own with its own reference: 1 from Load and 2 from
// the sources give 3. When playback ends, the sources leave the driver's list and drop their
// references.
TEST_F(SoundScript, PlayingASoundTwiceMakesTwoSources) {
    SoundDriver* driver = SoundDriver::GetCurrent();
    // Sources from elsewhere may be listed already, so the test counts from here.
    size_t listed = driver->sources.size();
    EXPECT_TRUE(Run("snd = Sound:Load('Sounds/Door.wav') snd:Play() snd:Play()"));
    EXPECT_EQ(driver->sources.size(), listed + 2);
    EXPECT_EQ(Eval("snd:GetRefCount()"), "3");
    EXPECT_TRUE(PumpUntil(driver, [&] { return driver->sources.size() == listed; }));
    EXPECT_EQ(Eval("snd:GetRefCount()"), "1");
}

TEST_F(SoundScript, AScriptCannotReleaseTheReferenceASourceHolds) {
    EXPECT_TRUE(Run("snd = Sound:Load('Sounds/Door.wav') src = Source:Create() src:SetSound(snd)"));
    EXPECT_EQ(Eval("snd:GetRefCount()"), "2");
    EXPECT_EQ(Eval("snd:Release()"), "1");
    // The remaining reference is the source's: a second Release is refused.
    std::string error = ErrorOf("snd:Release()");
    EXPECT_NE(error.find("error in function 'Release'."), std::string::npos) << error;
    // The refused call leaves the count as it was, and the source can still play the sound.
    EXPECT_EQ(Eval("snd:GetRefCount()"), "1");
    EXPECT_TRUE(Run("src:Play()"));
    EXPECT_EQ(Eval("src:GetState()"), "1");
    // The drivers are the engine's as well.
    EXPECT_NE(ErrorOf("SoundDriver:GetCurrent():Release()").find("error in function 'Release'."), std::string::npos);
    EXPECT_TRUE(Run("src:Release()"));
}

TEST_F(SoundScript, Drivers) {
    EXPECT_EQ(Eval("rawequal(SoundDriver:GetCurrent(), SoundDriver:GetCurrent())"), "true");
    EXPECT_EQ(Eval("SoundDriver:GetCurrent():GetName()"), "");
    EXPECT_TRUE(Run("d = OpenALSoundDriver:Create()"));
    EXPECT_EQ(Eval("tolua.type(d)"), "OpenALSoundDriver");
    EXPECT_EQ(Eval("rawequal(d, SoundDriver:GetCurrent())"), "false");
    EXPECT_TRUE(Run("SoundDriver:SetCurrent(d)"));
    EXPECT_EQ(Eval("rawequal(d, SoundDriver:GetCurrent())"), "true");
    // Nil leaves no driver current; the next GetCurrent makes a new one.
    EXPECT_TRUE(Run("SoundDriver:SetCurrent(nil)"));
    EXPECT_EQ(Eval("rawequal(d, SoundDriver:GetCurrent())"), "false");
    EXPECT_EQ(Eval("SoundDriver:GetCurrent() ~= nil"), "true");
    // The script made d itself, so this Release is allowed, unlike one on a driver that the engine
    // owns.
    EXPECT_TRUE(Run("d:Release()"));

    // No graphics back end can start: nil, and every call tries again.
    GraphicsDriver::SetCurrent(nullptr);
    // A test factory replaces the real back end: works decides whether a driver comes up and made
    // counts the attempts. Both are static, so they are set here before use.
    DriverFactory<GraphicsDriver>::Set(TestGraphicsDriver::Make);
    TestGraphicsDriver::works = false;
    TestGraphicsDriver::made = 0;
    EXPECT_EQ(Eval("GraphicsDriver:GetCurrent()"), "nil");
    EXPECT_EQ(Eval("GraphicsDriver:GetCurrent()"), "nil");
    // Two calls make two attempts, so a failure is not remembered.
    EXPECT_EQ(TestGraphicsDriver::made, 2);
    TestGraphicsDriver::works = true;
    EXPECT_EQ(Eval("tolua.type(GraphicsDriver:GetCurrent())"), "GraphicsDriver");
    EXPECT_TRUE(Run("GraphicsDriver:GetCurrent():SetBlendMode(Blend.Alpha)"));
    // SetCurrent(nil) does not delete the driver, so its pointer is kept for the delete below. The
    // first driver is still alive when the second is made, so their addresses must differ.
    GraphicsDriver* first = GraphicsDriver::GetCurrent();
    EXPECT_TRUE(Run("GraphicsDriver:SetCurrent(nil)"));
    EXPECT_EQ(Eval("GraphicsDriver:GetCurrent() ~= nil"), "true");
    GraphicsDriver* second = GraphicsDriver::GetCurrent();
    EXPECT_NE(first, second);
    // Cleared before the deletes, so that no deleted driver is left current and later tests do not
    // get the test factory.
    GraphicsDriver::SetCurrent(nullptr);
    DriverFactory<GraphicsDriver>::Set(nullptr);
    delete first;
    delete second;
    // Called with a dot, GetCurrent gets no self, which is an error.
    EXPECT_NE(ErrorOf("SoundDriver.GetCurrent()").find("error in function 'GetCurrent'."), std::string::npos);
}

}  // namespace

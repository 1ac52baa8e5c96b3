// What is heard: the test runs itself again in a child process whose OpenAL renders into
// a WAV file (the wave back end, chosen by a configuration file), then measures the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "sound/OpenALSoundDriver.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace CorvantisTest;

namespace {

const int Rate = 22050;

void Play(const std::string& dir, int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        SoundDriver::GetCurrent()->Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)dir;
}

// A child's scene: its own driver, and a 0.05 s sound on a looping source, not yet started.
struct LoopScene {
    OpenALSoundDriver* driver;
    Sound* sound;
    Source* source;

    explicit LoopScene(const std::string& dir) {
        driver = OpenALSoundDriver::Create();
        SoundDriver::SetCurrent(driver);
        WavSpec w;
        w.bits = 16;
        w.frequency = Rate;
        w.frames = Rate / 20;
        CorvantisTest::WriteFile(dir + "/loop.wav", MakeWav(w));
        sound = Sound::Load(dir + "/loop.wav");
        source = Source::Create();
        source->SetSound(sound);
        source->SetLoopMode(true);
    }
    ~LoopScene() {
        source->Release();
        sound->Release();
        SoundDriver::SetCurrent(nullptr);
        driver->Release();
    }
};

// The child's second scene: the looping sound 5 units away from the listener with range 10
// for 0.4 s, then moved onto a non-positional source for 0.4 s.
void ChildRunDistance(const std::string& dir) {
    LoopScene scene(dir);
    scene.source->SetRange(10.0f);
    scene.source->SetPosition(Vec3(0, 0, 5));
    scene.source->Play();
    Play(dir, 400);
    scene.source->Stop();
    scene.source->SetRange(0.0f);
    scene.source->Play();
    Play(dir, 400);
}

// The child: the sound looping for 0.4 s, then stopped for 0.4 s.
void ChildRun(const std::string& dir) {
    LoopScene scene(dir);
    scene.source->Play();
    Play(dir, 400);
    scene.source->Stop();
    Play(dir, 400);
}

std::vector<int16_t> ReadSamples(const std::string& file) {
    std::string bytes = CorvantisTest::ReadFile(file);
    std::vector<int16_t> samples;
    size_t at = bytes.find("data");
    if (at == std::string::npos || at + 8 > bytes.size()) return samples;
    for (size_t i = at + 8; i + 1 < bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, bytes.data() + i, 2);
        samples.push_back(v);
    }
    return samples;
}

int Peak(const std::vector<int16_t>& s, double from, double to) {
    int peak = 0;
    for (size_t i = static_cast<size_t>(from * Rate); i < s.size() && i < static_cast<size_t>(to * Rate); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak;
}

// The time the first audible sample is heard: the recording starts when the device opens, and
// the child may take a while (a loaded machine) to load the sound and start the source.
double Onset(const std::vector<int16_t>& s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (std::abs(static_cast<int>(s[i])) > 100) return static_cast<double>(i) / Rate;
    return 0.0;
}

// Runs the named test of this file in a child process recording into <dir>/out.wav;
// the samples of the recording.
std::vector<int16_t> Record(const CorvantisTest::ScratchDir& dir, const std::string& test) {
    std::string out = dir / "out.wav";
    CorvantisTest::WriteFile(dir / "openal.conf",
                             "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\nfrequency = 22050\n"
                             "[wave]\nfile = " +
                                 out + "\n");
    char self[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // Leak checking (in sanitizer builds) is left to the parent: the child only renders.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 ALSOFT_CONF='" + (dir / "openal.conf") +
                          "' ALSOFT_DRIVERS=wave CORVANTIS_WAVE_CHILD='" + dir.Path() + "' '" + self +
                          "' --gtest_filter=WaveRecording." + test;
    CorvantisTest::RunResult run = CorvantisTest::RunCommand(command, dir.Path(), 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return ReadSamples(out);
}

TEST(WaveRecording, PositionalGainFallsLinearlyWithDistance) {
    if (const char* child = std::getenv("CORVANTIS_WAVE_CHILD")) {
        ChildRunDistance(child);
        return;
    }
    CorvantisTest::ScratchDir dir("wave");
    std::vector<int16_t> samples = Record(dir, "PositionalGainFallsLinearlyWithDistance");
    double t = Onset(samples);
    ASSERT_GT(samples.size(), static_cast<size_t>(Rate * (t + 0.7)));
    // Halfway to its range the source is heard at about half the gain of a non-positional one.
    int half = Peak(samples, t + 0.1, t + 0.3);
    int full = Peak(samples, t + 0.55, t + 0.75);
    EXPECT_GT(full, 2000);
    EXPECT_NEAR(static_cast<double>(half) / full, 0.5, 0.15) << half << " " << full;
}

TEST(WaveRecording, LoopingSourceIsHeardStoppedOneIsNot) {
    if (const char* child = std::getenv("CORVANTIS_WAVE_CHILD")) {
        ChildRun(child);
        return;
    }
    CorvantisTest::ScratchDir dir("wave");
    std::vector<int16_t> samples = Record(dir, "LoopingSourceIsHeardStoppedOneIsNot");
    double t = Onset(samples);
    ASSERT_GT(samples.size(), static_cast<size_t>(Rate * (t + 0.6)));
    // Well past the end of the sound itself, only looping explains what is heard.
    EXPECT_GT(Peak(samples, t + 0.1, t + 0.3), 2000);
    double end = static_cast<double>(samples.size()) / Rate;
    EXPECT_LT(Peak(samples, end - 0.2, end), 100);
}

}  // namespace

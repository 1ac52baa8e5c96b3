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
#include "tests/sound/SoundTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SoundTest;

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

// The child: a 0.05 s sound looping for 0.4 s, then stopped for 0.4 s.
void ChildRun(const std::string& dir) {
    OpenALSoundDriver* driver = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(driver);
    WavSpec w;
    w.bits = 16;
    w.frequency = Rate;
    w.frames = Rate / 20;
    CorvantisTest::WriteFile(dir + "/loop.wav", MakeWav(w));
    Sound* sound = Sound::Load(dir + "/loop.wav");
    Source* source = Source::Create();
    source->SetSound(sound);
    source->SetLoopMode(true);
    source->Play();
    Play(dir, 400);
    source->Stop();
    Play(dir, 400);
    source->Release();
    sound->Release();
    SoundDriver::SetCurrent(nullptr);
    driver->Release();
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

TEST(WaveRecording, LoopingSourceIsHeardStoppedOneIsNot) {
    if (const char* child = std::getenv("CORVANTIS_WAVE_CHILD")) {
        ChildRun(child);
        return;
    }
    CorvantisTest::ScratchDir dir("wave");
    std::string out = dir / "out.wav";
    CorvantisTest::WriteFile(dir / "openal.conf",
                             "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\nfrequency = 22050\n"
                             "[wave]\nfile = " + out + "\n");
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    // Leak checking (in sanitizer builds) is left to the parent: the child only renders.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 ALSOFT_CONF='" + (dir / "openal.conf") + "' ALSOFT_DRIVERS=wave CORVANTIS_WAVE_CHILD='" +
                          dir.Path() + "' '" + self + "' --gtest_filter=WaveRecording.LoopingSourceIsHeardStoppedOneIsNot";
    CorvantisTest::RunResult run = CorvantisTest::RunCommand(command, dir.Path(), 30);
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::vector<int16_t> samples = ReadSamples(out);
    ASSERT_GT(samples.size(), static_cast<size_t>(Rate * 0.6)) << run.output;
    // Well past the end of the sound itself, only looping explains what is heard.
    EXPECT_GT(Peak(samples, 0.1, 0.3), 2000);
    double end = static_cast<double>(samples.size()) / Rate;
    EXPECT_LT(Peak(samples, end - 0.2, end), 100);
}

}  // namespace

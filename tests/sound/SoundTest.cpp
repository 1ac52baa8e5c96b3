// The OpenAL sound driver coming up, and sounds: the WAV reader with its formats and
// error lines, and the load contract in the sound driver's cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "core/String.h"
#include "files/Bank.h"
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

class SoundFiles : public ::testing::Test {
protected:
    ScratchDir dir{"sound"};
    ScopedChdir cd{dir.Path()};
    SoundDriver* driver = nullptr;

    void SetUp() override {
        OpenALSoundDriver::Register();
        driver = SoundDriver::GetCurrent();
        ASSERT_NE(driver, nullptr);
    }
    std::string Write(const std::string& name, const WavSpec& spec) {
        WriteFile(dir / name, MakeWav(spec));
        return FileSystem::RealPath(name);
    }
};

TEST(OpenALSoundDriverStart, OpensWithoutLines) {
    PrintLines out;
    OpenALSoundDriver* d = OpenALSoundDriver::Create();
    EXPECT_TRUE(out.Lines().empty());
    EXPECT_NE(d->device, nullptr);
    EXPECT_NE(d->context, nullptr);
    EXPECT_EQ(d->CountChannels(), 16);
    EXPECT_EQ(d->GetClassName(), "OpenALSoundDriver");
    // Not made current by its construction.
    EXPECT_NE(SoundDriver::GetCurrent(), d);
    d->Release();
    EXPECT_TRUE(out.Lines().empty());
}

TEST(OpenALSoundDriverStart, DefaultDriverIsOpenAL) {
    OpenALSoundDriver::Register();
    SoundDriver* d = SoundDriver::GetCurrent();
    EXPECT_NE(dynamic_cast<OpenALSoundDriver*>(d), nullptr);
    EXPECT_EQ(SoundDriver::GetCurrent(), d);
}

TEST(OpenALSoundDriverStart, MissingDeviceGivesNoDriver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process starts OpenAL afresh with a back end that does not exist: no driver,
    // no exception (the game goes on without sound; the line it prints is checked end to end).
    const char* saved = std::getenv("ALSOFT_DRIVERS");
    std::string keep = saved ? saved : "";
    setenv("ALSOFT_DRIVERS", "nosuchdriver", 1);
    EXPECT_EXIT(
        {
            OpenALSoundDriver* driver = OpenALSoundDriver::Create();
            std::exit(driver == nullptr ? 3 : 0);
        },
        ::testing::ExitedWithCode(3), "");
    if (saved) {
        setenv("ALSOFT_DRIVERS", keep.c_str(), 1);
    } else {
        unsetenv("ALSOFT_DRIVERS");
    }
}

TEST(OpenALSoundDriverStart, ExitClosesTheDevicesQuietly) {
    // A process that ends with its drivers alive (as the engine does) leaves no OpenAL
    // complaint about open devices.
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    CorvantisTest::RunResult run = CorvantisTest::RunCommand(
        "ALSOFT_DRIVERS=null '" + std::string(self) + "' --gtest_filter=OpenALSoundDriverStart.DefaultDriverIsOpenAL",
        ".", 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("not closed"), std::string::npos) << run.output;
}

TEST_F(SoundFiles, FormatsAndLengths) {
    struct Case {
        int bits, channels, frequency, frames, fmtsize;
        bool list;
        int format;
        float length;
    } cases[] = {
        {8, 1, 8000, 4000, 16, false, Sound::Mono8, 0.5f},     {8, 2, 8000, 8000, 16, false, Sound::Stereo8, 1.0f},
        {16, 1, 22050, 11025, 16, false, Sound::Mono16, 0.5f}, {16, 2, 11025, 2205, 16, false, Sound::Stereo16, 0.2f},
        {16, 1, 8000, 800, 18, false, Sound::Mono16, 0.1f},    {16, 2, 8000, 800, 40, false, Sound::Stereo16, 0.1f},
        {8, 1, 8000, 2000, 16, true, Sound::Mono8, 0.25f},
    };
    int n = 0;
    for (const Case& c : cases) {
        WavSpec w;
        w.bits = c.bits;
        w.channels = c.channels;
        w.frequency = c.frequency;
        w.frames = c.frames;
        w.fmtsize = c.fmtsize;
        w.list = c.list;
        std::string name = "s" + String::FromInt(n++) + ".wav";
        Write(name, w);
        Sound* s = Sound::Load(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->format, c.format) << name;
        EXPECT_EQ(s->bits, c.bits) << name;
        EXPECT_EQ(s->channels, c.channels) << name;
        EXPECT_EQ(s->frequency, c.frequency) << name;
        EXPECT_FLOAT_EQ(s->GetLength(), c.length) << name;
        ASSERT_NE(s->data, nullptr);
        EXPECT_EQ(s->data->GetSize(), c.frames * c.channels * c.bits / 8) << name;
        s->Release();
    }
}

TEST_F(SoundFiles, MalformedFilesGiveTheirLines) {
    struct Case {
        const char* name;
        WavSpec spec;
        const char* line;  // the reader's own line, or null
    };
    WavSpec bits24;
    bits24.bits = 24;
    WavSpec six;
    six.bits = 16;
    six.channels = 6;
    WavSpec reversed;
    reversed.riff = "FFIR";
    WavSpec notwave;
    notwave.wave = "EVAW";
    WavSpec nodata;
    nodata.data = false;
    nodata.list = true;
    Case cases[] = {
        {"bits24.wav", bits24, "Error: Unsupported bit rate 24."},
        {"six.wav", six, "Error: Unsupported number of channels 6."},
        {"reversed.wav", reversed, "Error: Unrecognized tag."},
        {"notwave.wav", notwave, "Error: Unrecognized tag."},
        {"nodata.wav", nodata, "Error: No data chunk found."},
    };
    for (const Case& c : cases) {
        std::string real = Write(c.name, c.spec);
        PrintLines out;
        EXPECT_EQ(Sound::Load(c.name), nullptr) << c.name;
        std::vector<std::string> expected = {
            "Loading sound \"" + real + "...\"",
            c.line,
            "Error: Failed to load sound \"" + real + "\"",
            "Deleting sound \"\"",
        };
        EXPECT_EQ(out.Lines(), expected) << c.name;
    }
    EXPECT_TRUE(driver->assetcache.empty());

    // Files too short for their headers, and a missing file: the contract's lines only.
    WriteFile(dir / "tiny.wav", "RIF");
    WriteFile(dir / "header.wav", "RIFF\x04\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01");
    PrintLines out;
    EXPECT_EQ(Sound::Load("tiny.wav"), nullptr);
    EXPECT_EQ(Sound::Load("header.wav"), nullptr);
    EXPECT_TRUE(out.Has("Error: Unrecognized tag."));
    EXPECT_EQ(out.CountPrefix("Error: Failed to load sound \""), 2);
    out.Clear();
    std::string missing = FileSystem::RealPath("missing.wav");
    EXPECT_EQ(Sound::Load("missing.wav"), nullptr);
    std::vector<std::string> expected = {"Loading sound \"" + missing + "...\"",
                                         "Error: Failed to load sound \"" + missing + "\"", "Deleting sound \"\""};
    EXPECT_EQ(out.Lines(), expected);
}

TEST_F(SoundFiles, OversizedDataChunkKeepsTheBytesPresent) {
    WavSpec w;
    w.frames = 800;
    w.declared = 0x7ffffff0;
    Write("big.wav", w);
    Sound* s = Sound::Load("big.wav");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data->GetSize(), 800);
    EXPECT_FLOAT_EQ(s->GetLength(), 0.1f);
    s->Release();

    // An odd-sized 16-bit chunk followed by a pad byte: the walk ends, the sound loads.
    WavSpec odd;
    odd.bits = 16;
    odd.frames = 100;
    odd.declared = 199;
    odd.padbyte = true;
    Write("odd.wav", odd);
    Sound* o = Sound::Load("odd.wav");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->data->GetSize(), 199);
    o->Release();
}

// A data chunk ahead of the fmt chunk has no sample format to measure it by yet: the sound
// loads, with a finite length.
TEST_F(SoundFiles, DataChunkBeforeAValidFormat) {
    // The data chunk is measured by the fmt chunk read so far; a file whose data comes before
    // its (only valid) fmt chunk still loads, with a finite length that is never negative.
    auto fmt = [](int frequency) {
        std::string chunk = "fmt ";
        Put32(chunk, 16);
        Put16(chunk, 1);
        Put16(chunk, 1);
        Put32(chunk, static_cast<uint32_t>(frequency));
        Put32(chunk, static_cast<uint32_t>(frequency));
        Put16(chunk, 1);
        Put16(chunk, 8);
        return chunk;
    };
    std::string data = "data";
    Put32(data, 4);
    data += std::string(4, '\x80');
    struct Case {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"no fmt chunk before the data", data + fmt(8000)},
        {"a negative rate before the data", fmt(-8000) + data + fmt(8000)},
    };
    for (const Case& c : cases) {
        std::string file = "RIFF";
        Put32(file, static_cast<uint32_t>(4 + c.chunks.size()));
        WriteFile(dir / "late.wav", file + "WAVE" + c.chunks);
        Sound* s = Sound::Load("late.wav", Asset::Unmanaged);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->format, Sound::Mono8) << c.name;
        EXPECT_TRUE(std::isfinite(s->GetLength())) << c.name << ": " << s->GetLength();
        EXPECT_GE(s->GetLength(), 0.0f) << c.name;
        s->Release();
    }
}

TEST_F(SoundFiles, DamagedFilesNeverReadOutOfBounds) {
    // Every truncation of a file with a LIST chunk, and a run of damaged bytes at every
    // header position: each load either gives a sound or null, and leaves nothing cached.
    WavSpec w;
    w.bits = 16;
    w.channels = 2;
    w.frames = 20;
    w.fmtsize = 18;
    w.list = true;
    std::string whole = MakeWav(w);
    PrintLines quiet;
    for (size_t n = 0; n <= whole.size(); ++n) {
        WriteFile(dir / "cut.wav", whole.substr(0, n));
        Sound* s = Sound::Load("cut.wav", Asset::Unmanaged);
        if (s) {
            EXPECT_LE(s->data->GetSize(), static_cast<int>(n));
            s->Release();
        }
    }
    const unsigned char values[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    for (size_t at = 0; at < 80 && at < whole.size(); ++at) {
        for (unsigned char v : values) {
            std::string damaged = whole;
            damaged[at] = static_cast<char>(v);
            WriteFile(dir / "damaged.wav", damaged);
            Sound* s = Sound::Load("damaged.wav", Asset::Unmanaged);
            if (s) s->Release();
        }
    }
    EXPECT_TRUE(driver->assetcache.empty());
}

TEST_F(SoundFiles, LoadContractInTheSoundDriversCache) {
    WriteFile(dir / "Sounds/Door.wav", MakeWav(WavSpec()));
    std::string real = FileSystem::RealPath("Sounds/Door.wav");
    PrintLines out;
    Sound* a = Sound::Load("Sounds/Door.wav");
    Sound* b = Sound::Load("sounds\\door.wav");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->driver, driver);
    EXPECT_EQ(a->GetPath(), real);
    EXPECT_EQ(out.CountPrefix("Loading sound"), 1);
    EXPECT_EQ(driver->FindAsset("SOUNDS/door.WAV"), a);

    Sound* u = Sound::Load("Sounds/Door.wav", Asset::Unmanaged);
    ASSERT_NE(u, nullptr);
    EXPECT_NE(u, a);
    EXPECT_EQ(out.CountPrefix("Loading sound"), 2);
    u->Release();
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), a);

    a->Release();
    b->Release();
    EXPECT_TRUE(out.Has("Deleting sound \"" + real + "\""));
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), nullptr);

    // CreateNew keeps a sound whose file could not be read.
    Sound* kept = Sound::Load("Sounds/None.wav", Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->data, nullptr);
    EXPECT_EQ(driver->FindAsset("Sounds/None.wav"), kept);
    kept->Release();
}

TEST_F(SoundFiles, CopyHoldsOnlyTheData) {
    Write("c.wav", WavSpec());
    Sound* s = Sound::Load("c.wav");
    ASSERT_NE(s, nullptr);
    Sound* c = static_cast<Sound*>(s->Copy());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->data, s->data);
    EXPECT_EQ(c->data->GetSize(), s->data->GetSize());
    EXPECT_EQ(c->GetPath(), "");
    EXPECT_EQ(c->format, 0);
    c->Release();
    s->Release();
}

}  // namespace

namespace {

// Sounds kept out of the cache (Unmanaged, copies) outlive a driver that a script deleted:
// they no longer copy or play, and go with their usual line.
TEST_F(SoundFiles, UncachedSoundsOutliveTheirDriver) {
    std::string real = Write("o.wav", WavSpec());
    OpenALSoundDriver* other = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(other);
    Sound* unmanaged = Sound::Load("o.wav", Asset::Unmanaged);
    Sound* cached = Sound::Load("o.wav");
    ASSERT_NE(unmanaged, nullptr);
    ASSERT_NE(cached, nullptr);
    Sound* copy = static_cast<Sound*>(cached->Copy());
    ASSERT_NE(copy, nullptr);
    cached->Release();
    SoundDriver::SetCurrent(driver);
    other->Release();

    EXPECT_EQ(unmanaged->Copy(), nullptr);
    size_t listed = driver->sources.size();
    unmanaged->Play();
    EXPECT_EQ(driver->sources.size(), listed);
    // Their link is gone: a driver made later, often at the freed address, is not their
    // owner (its OpenAL calls would use names of the closed device, a fatal error).
    EXPECT_EQ(unmanaged->driver, nullptr);
    EXPECT_EQ(copy->driver, nullptr);
    OpenALSoundDriver* next = OpenALSoundDriver::Create();
    SoundDriver::SetCurrent(next);
    unmanaged->Play();
    Source* source = Source::Create();
    source->SetSound(unmanaged);
    source->Play();
    source->Release();
    SoundDriver::SetCurrent(driver);
    next->Release();
    PrintLines out;
    unmanaged->Release();
    copy->Release();
    std::vector<std::string> expected = {"Deleting sound \"" + real + "\"", "Deleting sound \"\""};
    EXPECT_EQ(out.Lines(), expected);
    EXPECT_TRUE(driver->assetcache.empty());
}

}  // namespace

namespace {

// A WAV file written by sox (synth of a 440 Hz tone), made in the test folder.
std::string SoxWav(const ScratchDir& dir, const std::string& name, const std::string& options) {
    auto made =
        CorvantisTest::RunCommand("sox -n -r 8000 -c 1 " + options + " " + name + " synth 0.1 sine 440", dir.Path());
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return CorvantisTest::ReadFile(dir / name);
}

// The chunks of a RIFF file reassembled around a replaced fmt chunk and extra chunks put
// before "data"; the RIFF size is written anew.
std::string Rebuild(const std::string& wav, const std::string& fmt, const std::string& beforedata) {
    size_t data = wav.find("data", 12);
    std::string body = "WAVE" + (fmt.empty() ? wav.substr(12, data - 12) : fmt) + beforedata + wav.substr(data);
    std::string file = "RIFF";
    Put32(file, static_cast<uint32_t>(body.size()));
    return file + body;
}

// The fmt chunk of WAVE_FORMAT_EXTENSIBLE as ffmpeg and Windows' recorders write it for 16-bit
// mono: cbSize 22, the valid bits, the channel mask (front centre) and the sub-format GUID
// whose first two bytes are its format code (1 PCM, 3 float).
std::string ExtensibleFmt(uint16_t subformat) {
    std::string chunk = "fmt ";
    Put32(chunk, 40);
    Put16(chunk, 0xfffe);
    Put16(chunk, 1);
    Put32(chunk, 8000);
    Put32(chunk, 16000);
    Put16(chunk, 2);
    Put16(chunk, 16);
    Put16(chunk, 22);
    Put16(chunk, 16);
    Put32(chunk, 4);
    Put16(chunk, subformat);
    chunk += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    return chunk;
}

// An INFO list of odd size (a 5-byte comment, as tag editors write it), with or without the
// pad byte RIFF puts after an odd-sized chunk.
std::string OddList(bool pad) {
    std::string chunk = "LIST";
    Put32(chunk, 17);
    chunk += "INFOICMT";
    Put32(chunk, 5);
    chunk += "hello";
    if (pad) chunk.push_back('\0');
    return chunk;
}

}  // namespace

// Only PCM samples load (format tag 1, or the extensible tag with the PCM sub-format): G.711,
// ADPCM and float files are refused by name instead of playing as noise. Chunks of odd size
// are followed by their pad byte, which the walk steps over.
TEST_F(SoundFiles, FilesAsSoxAndOtherToolsWriteThem) {
    const std::string pcm16 = SoxWav(dir, "pcm16.wav", "-b 16");
    const std::string pcm8 = SoxWav(dir, "pcm8.wav", "-b 8");
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;  // the reader's refusal, or null when the file loads
        int bits = 0;      // the depth it loads with
    } cases[] = {
        {"mulaw.wav", SoxWav(dir, "mulaw.wav", "-e u-law"), "Error: Unsupported WAV format 7."},
        {"alaw.wav", SoxWav(dir, "alaw.wav", "-e a-law"), "Error: Unsupported WAV format 6."},
        {"adpcm.wav", SoxWav(dir, "adpcm.wav", "-e ima-adpcm"), "Error: Unsupported WAV format 17."},
        {"float.wav", SoxWav(dir, "float.wav", "-e floating-point -b 32"), "Error: Unsupported WAV format 3."},
        // sox writes 24-bit PCM as extensible: past the format, the depth is refused.
        {"pcm24.wav", SoxWav(dir, "pcm24.wav", "-b 24"), "Error: Unsupported bit rate 24."},
        {"extfloat.wav", Rebuild(pcm16, ExtensibleFmt(3), ""), "Error: Unsupported WAV format 3."},
        // Cut inside the sub-format: refused by its tag, never read past the end.
        {"extcut.wav", Rebuild(pcm16, ExtensibleFmt(1), "").substr(0, 20 + 30), "Error: Unsupported WAV format 65534."},
        {"extpcm.wav", Rebuild(pcm16, ExtensibleFmt(1), ""), nullptr, 16},
        {"listpad.wav", Rebuild(pcm8, "", OddList(true)), nullptr, 8},
        {"listnopad.wav", Rebuild(pcm8, "", OddList(false)), nullptr, 8},
    };
    for (const Case& c : cases) {
        WriteFile(dir / c.name, c.bytes);
        PrintLines out;
        Sound* s = Sound::Load(c.name);
        if (c.line) {
            EXPECT_EQ(s, nullptr) << c.name;
            EXPECT_TRUE(out.Has(c.line)) << c.name;
            EXPECT_EQ(out.CountPrefix("Error: "), 2) << c.name;  // the reader's and the load's
            continue;
        }
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->format, c.bits == 8 ? Sound::Mono8 : Sound::Mono16) << c.name;
        EXPECT_EQ(s->data->GetSize(), 800 * c.bits / 8) << c.name;
        EXPECT_FLOAT_EQ(s->GetLength(), 0.1f) << c.name;
        s->Release();
    }
}

// A game loading sox's files: G.711 is refused with its line and nil, a PCM file with an
// odd-sized chunk before its samples plays its full length.
TEST(SoundGame, SoxFilesAsAGameSeesThem) {
    ScratchDir game("soxgame");
    CorvantisTest::CopyBaseAssets(game.Path());
    std::string pcm = SoxWav(game, "pcm.wav", "-b 16");
    SoxWav(game, "mulaw.wav", "-e u-law");
    WriteFile(game / "listed.wav", Rebuild(pcm, "", OddList(true)));
    WriteFile(game / "Scripts/App.lua", R"(
        print("mulaw " .. tostring(Sound:Load("mulaw.wav")))
        local listed = Sound:Load("listed.wav")
        print(string.format("listed %.3f", listed:GetLength()))
        function App:Loop() return false end
    )");
    CorvantisTest::RunResult run = CorvantisTest::RunEngine(game.Path(), {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("Error: Unsupported WAV format 7.")) << run.output;
    EXPECT_TRUE(run.HasLine("mulaw nil")) << run.output;
    EXPECT_TRUE(run.HasLine("listed 0.100")) << run.output;
}

#include "sound/Sound.h"

#include <algorithm>

#include "core/SoundDriver.h"
#include "sound/OpenALSoundDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "core/Source.h"

namespace Corvantis {

namespace {

// Tags as their four bytes read little-endian.
constexpr unsigned int Tag(const char (&t)[5]) {
    return static_cast<unsigned int>(static_cast<unsigned char>(t[0])) |
           static_cast<unsigned int>(static_cast<unsigned char>(t[1])) << 8 |
           static_cast<unsigned int>(static_cast<unsigned char>(t[2])) << 16 |
           static_cast<unsigned int>(static_cast<unsigned char>(t[3])) << 24;
}

// Seeks to target, never past the end of the stream.
void SeekClamped(Stream* stream, long long target) {
    long long size = stream->GetSize();
    if (target > size) target = size;
    stream->Seek(static_cast<int>(target));
}

// A chunk of odd size is followed by one pad byte. Some writers leave it out; the next
// chunk's tag then starts there, and a tag never starts with a zero byte.
void SkipPadByte(Stream* stream, unsigned int size) {
    if ((size & 1) == 0 || stream->GetPos() >= stream->GetSize()) return;
    int at = stream->GetPos();
    if (stream->ReadUChar() != 0) stream->Seek(at);
}

const int FormatPCM = 1;
const int FormatExtensible = 0xfffe;
// The sub-format that marks PCM samples in an extensible format chunk (its first two
// bytes are the format code 1).
const unsigned char PCMSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

}  // namespace

Sound::Sound(SoundDriver* d) { driver = d; }

Sound::~Sound() {
    DeleteData();
    System::Print("Deleting sound \"" + LogPath() + "\"");
}

std::string Sound::GetClassName() { return "Sound"; }

void Sound::DeleteData() {
    if (data) {
        Bank* bank = data;
        data = nullptr;
        delete bank;
    }
}

void Sound::Reset() { DeleteData(); }

bool Sound::Reload(int) {
    Reset();
    Stream* stream = ReadOwnFile();
    if (!stream) return false;
    auto fail = [stream](const std::string& message) {
        if (!message.empty()) System::Print(message);
        delete stream;
        return false;
    };
    if (stream->ReadUInt() != Tag("RIFF")) return fail("Error: Unrecognized tag.");
    stream->ReadUInt();
    if (stream->ReadUInt() != Tag("WAVE")) return fail("Error: Unrecognized tag.");
    while (!stream->EOF()) {
        // A chunk header no longer fits (a pad byte after an odd-sized chunk): done.
        if (static_cast<long long>(stream->GetSize()) - stream->GetPos() < 8) break;
        unsigned int tag = stream->ReadUInt();
        unsigned int size = stream->ReadUInt();
        long long bodystart = stream->GetPos();
        if (tag == Tag("fmt ")) {
            int formattag = stream->ReadShort() & 0xffff;
            int ch = stream->ReadShort();
            int freq = static_cast<int>(stream->ReadUInt());
            stream->ReadUInt();   // bytes per second
            stream->ReadShort();  // block alignment
            int b = stream->ReadShort();
            channels = ch;
            frequency = freq;
            bits = b;
            // A file cut inside the sub-format keeps the extensible tag and is refused by it.
            if (formattag == FormatExtensible && size >= 40 && bodystart + 40 <= stream->GetSize()) {
                // cbSize, valid bits and channel mask, then the sub-format.
                unsigned char subformat[16] = {};
                stream->Seek(static_cast<int>(bodystart + 24));
                stream->Read(subformat, 16);
                formattag = std::equal(subformat, subformat + 16, PCMSubFormat) ? FormatPCM
                                                                                : (subformat[0] | subformat[1] << 8);
            }
            SeekClamped(stream, bodystart + size);
            SkipPadByte(stream, size);
            // Only PCM samples are played as they stand; anything else (G.711, ADPCM,
            // floats) would come out as noise.
            if (formattag != FormatPCM)
                return fail("Error: Unsupported WAV format " + String::FromInt(formattag) + ".");
            if (bits == 8 || bits == 16) {
                if (channels == 1) {
                    format = bits == 8 ? Mono8 : Mono16;
                } else if (channels == 2) {
                    format = bits == 8 ? Stereo8 : Stereo16;
                } else {
                    return fail("Error: Unsupported number of channels " + String::FromInt(channels) + ".");
                }
            } else {
                return fail("Error: Unsupported bit rate " + String::FromInt(bits) + ".");
            }
        } else if (tag == Tag("data")) {
            // A chunk that declares more bytes than the file holds keeps the bytes present.
            long long left = static_cast<long long>(stream->GetSize()) - bodystart;
            long long count = std::min<long long>(size, std::max<long long>(left, 0));
            DeleteData();
            Bank* bank = Bank::TryCreate(static_cast<int>(count));
            if (!bank) return fail("Error: Out of memory.");
            data = bank;
            if (count > 0) stream->Read(bank->GetData(), static_cast<int>(count));
            SkipPadByte(stream, size);
            // Without a usable fmt chunk before it (none yet, or one with a rate of 0 or
            // below that a later fmt chunk replaces) there is no rate to measure by: length 0,
            // never infinite or negative.
            double persecond = static_cast<double>(bits / 8) * frequency * channels;
            length = persecond > 0.0 ? static_cast<float>(static_cast<double>(count) / persecond) : 0.0f;
        } else if (size != 0) {
            SeekClamped(stream, bodystart + size);
            SkipPadByte(stream, size);
        }
    }
    delete stream;
    if (!data) {
        System::Print("Error: No data chunk found.");
        return false;
    }
    return true;
}

Asset* Sound::Copy() {
    // The owning driver may be gone (an uncached sound outlives it).
    SoundDriver* d = Driver::IsLive(driver) ? dynamic_cast<SoundDriver*>(driver) : nullptr;
    if (!d) return nullptr;
    Sound* copy = d->CreateSound();
    if (copy && data) copy->data = data->Copy();
    return copy;
}

float Sound::GetLength() { return length; }

void Sound::Play() {
    SoundDriver* d = Driver::IsLive(driver) ? dynamic_cast<SoundDriver*>(driver) : nullptr;
    if (!d) return;
    Source* source = d->CreateSource();
    if (!source) return;
    // Nobody else holds this source: the driver releases it once it has played out.
    source->driverowned = true;
    source->SetSound(this);
    source->Play();
}

Sound* Sound::Load(const std::string& path, int flags) {
    SoundDriver* d = SoundDriver::GetCurrent();
    return Asset::LoadShared<Sound>(d, path, flags, "sound", [d]() -> Sound* {
        if (d) return d->CreateSound();
        System::Print("Error: There is no sound device to load the sound into.");
        return nullptr;
    });
}

}  // namespace Corvantis

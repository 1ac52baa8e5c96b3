#pragma once
// A loadable sound: uncompressed PCM samples read from a WAV file, shared through the
// sound driver's asset cache.
#include <string>

#include "files/Asset.h"

namespace Corvantis {

class Bank;
class SoundDriver;

class Sound : public Asset {
public:
    // Sample formats.
    static constexpr int Mono8 = 1;
    static constexpr int Stereo8 = 2;
    static constexpr int Mono16 = 3;
    static constexpr int Stereo16 = 4;
    static constexpr int Mono32 = 5;
    static constexpr int Stereo32 = 6;

    // The sample bytes exactly as they stand in the data chunk; owned; null when none.
    Bank* data = nullptr;
    float length = 0.0f;  // seconds
    int channels = 0;
    int format = 0;
    int frequency = 0;
    int bits = 0;

    explicit Sound(SoundDriver* driver);
    // Deletes the data and prints "Deleting sound \"<path>\"", also for an empty path.
    virtual ~Sound();

    std::string GetClassName() override;

    // The WAV reader: reads the file at the path into the data block and the format fields.
    bool Reload(int flags) override;
    // Deletes the data block.
    void Reset() override;
    // A new sound of the owning driver holding a copy of the data block only.
    Asset* Copy() override;

    virtual float GetLength();
    // Plays the sound once on a new source that the driver releases when it has played out.
    virtual void Play();

    // The load contract in the current sound driver's cache.
    static Sound* Load(const std::string& path, int flags = 0);

protected:
    void DeleteData();
};

}  // namespace Corvantis

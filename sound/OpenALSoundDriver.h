#pragma once
// The OpenAL back end of the sound driver, with its channels, sounds and sources.
// No OpenAL header here: handles are kept as plain integers and untyped pointers.
#include <string>

#include "core/Mat4.h"
#include "core/SoundDriver.h"
#include "core/Source.h"
#include "core/Vec3.h"
#include "sound/Sound.h"

namespace Corvantis {

class OpenALSoundDriver : public SoundDriver {
public:
    // Where sources are culled by range: the position of the listener whose matrix
    // changed last.
    Vec3 listenerposition;
    void* device = nullptr;   // ALCdevice*
    void* context = nullptr;  // ALCcontext*

    // Takes an open device and a context on it (Create opens them), makes the context current
    // and selects the linear distance model. Does not make the driver current.
    OpenALSoundDriver(void* device, void* context);
    // Deletes the sources still listed and the channels, then the context and the device.
    virtual ~OpenALSoundDriver();

    std::string GetClassName() override;

    void Stop() override;
    void Start() override;
    // A new OpenALListener, outside every parent.
    Listener* CreateListener() override;
    int CountChannels() override;
    Channel* CreateChannel() override;
    Sound* CreateSound() override;
    Source* CreateSource() override;
    void Update() override;

    // Places the point of hearing from a listener's global matrix (rows i, j, k, t): the
    // OpenAL listener's position t and orientation (j, then k), and the culling position.
    // The listener entity calls this whenever its matrix changes. OpenAL gets coordinates
    // that are not finite as sources do (NaN as 0, infinities as the largest float).
    virtual void PlaceListener(const Mat4& global);

    // Makes this driver's context the current OpenAL context when it is not.
    void MakeContextCurrent();

    // A new driver on the default device, not made current. Null, after printing
    // "Failed to initialize sound device." (or "... sound context."), when the machine
    // has no device to open: the game goes on without sound.
    static OpenALSoundDriver* Create();
    // Makes this back end the default sound driver that SoundDriver::GetCurrent creates.
    static void Register();

    // The OpenAL error check: a pending error is fatal ("OpenAL: AL_INVALID_NAME" and so on).
    static void CheckError();

    // Takes a channel back from the source that holds it: stops its OpenAL source, detaches
    // the buffer, frees the channel and clears the source's channel.
    void TakeChannelBack(Source* source);
    // True when the source lies beyond its range from the listener position.
    bool OutOfRange(Source* source);
};

class OpenALChannel : public Channel {
public:
    unsigned int name = 0;  // the OpenAL source, 0 when none

    // Generates the OpenAL source (reference distance 0, roll-off factor 1).
    explicit OpenALChannel(SoundDriver* driver);
    // Deletes the OpenAL source.
    virtual ~OpenALChannel();

    std::string GetClassName() override;

    // Stops the OpenAL source and detaches its buffer, then frees the channel.
    void Stop() override;
    // Loads the source's settings into the OpenAL source; does not start playback.
    virtual void Bind(Source* source);
    // True while the OpenAL source is playing.
    bool IsPlaying();
};

class OpenALSound : public Sound {
public:
    unsigned int buffer = 0;  // the OpenAL buffer

    explicit OpenALSound(SoundDriver* driver);
    virtual ~OpenALSound();

    // The WAV reader, then the samples go into the OpenAL buffer.
    bool Reload(int flags) override;
    // Replaces the buffer by a fresh one, then drops the data.
    void Reset() override;
};

class OpenALSource : public Source {
public:
    OpenALSource();
    // Stops, releases the sound and leaves the driver's list.
    virtual ~OpenALSource();

    void SetTime(float seconds) override;
    float GetTime() override;
    void Play() override;
    void Cue() override;
    void Pause() override;
    void Resume() override;
    void Stop() override;
    void Update() override;
    void SetDistances(float a, float b) override;
    void SetSound(Sound* sound) override;
    int GetState() override;
    void SetVolume(float volume) override;
    void SetPitch(float pitch) override;
    void SetVelocity(float speed) override;
    void SetRange(float range) override;
    void SetLoopMode(bool loop) override;
    void SetPosition(const Vec3& position) override;
    float GetPitch() override;
    float GetVolume() override;

private:
    OpenALChannel* AlChannel();
    OpenALSoundDriver* AlDriver();
    // Binds a free channel and starts playback from the beginning; false without a channel.
    bool StartOnChannel();
};

}  // namespace Corvantis

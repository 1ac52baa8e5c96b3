#include "sound/OpenALFunctions.h"

#include <cmath>

#include "files/Bank.h"
#include "sound/OpenALSoundDriver.h"

namespace Corvantis {

bool UseOpenALDriver(Driver* driver);
float OpenALLevel(float value);
void OpenALPlace(unsigned int name, const Vec3& p);

namespace {
// Whether the sound's samples reach the offset: OpenAL refuses an offset at or past the end
// of the buffer (the sound may have been swapped while the source was paused).
bool SoundReaches(Sound* sound, float seconds) {
    OpenALSound* s = dynamic_cast<OpenALSound*>(sound);
    if (!s || !s->data || s->frequency <= 0) return false;
    int frame = s->bits / 8 * s->channels;
    if (frame <= 0) return false;
    double frames = s->data->GetSize() / frame;
    return seconds >= 0.0f && std::floor(double(seconds) * s->frequency) < frames;
}
}  // namespace

OpenALSource::OpenALSource() {}

OpenALSource::~OpenALSource() {
    Stop();
    if (sound) {
        Sound* held = sound;
        sound = nullptr;
        held->Release();
    }
    if (UseOpenALDriver(driver)) OpenALSoundDriver::CheckError();
}

OpenALSoundDriver* OpenALSource::AlDriver() { return dynamic_cast<OpenALSoundDriver*>(driver); }

OpenALChannel* OpenALSource::AlChannel() {
    OpenALChannel* al = dynamic_cast<OpenALChannel*>(channel);
    if (al && al->name && UseOpenALDriver(al->driver)) return al;
    return nullptr;
}

void OpenALSource::SetTime(float seconds) {
    // OpenAL refuses an offset outside the sound (fatal): such a time is ignored.
    if (OpenALChannel* al = AlChannel()) {
        if (SoundReaches(sound, seconds)) alSourcef(al->name, AL_SEC_OFFSET, seconds);
    }
}

float OpenALSource::GetTime() {
    if (state == Playing) {
        float seconds = 0.0f;
        if (OpenALChannel* al = AlChannel()) alGetSourcef(al->name, AL_SEC_OFFSET, &seconds);
        return seconds;
    }
    if (state == Paused) return savedtime;
    return 0.0f;
}

bool OpenALSource::StartOnChannel() {
    if (!channel) {
        if (!driver) return false;
        channel = driver->GetFreeChannel();
        if (!channel) return false;
    } else if (OpenALChannel* al = AlChannel()) {
        // Rebinding a playing OpenAL source is refused: stop it and let go of its buffer first.
        alSourceStop(al->name);
        alSourcei(al->name, AL_BUFFER, 0);
    }
    if (OpenALChannel* al = AlChannel()) {
        al->Bind(this);
        alSourcePlay(al->name);
    }
    return true;
}

void OpenALSource::Play() {
    if (!sound) return;
    state = Playing;
    savedtime = GetTime();
    OpenALSoundDriver* d = AlDriver();
    if (d && d->OutOfRange(this)) return;
    StartOnChannel();
}

void OpenALSource::Cue() {
    if (!sound) return;
    state = Playing;
    savedtime = GetTime();
}

void OpenALSource::Pause() {
    savedtime = GetTime();
    state = Paused;
    if (channel) {
        Channel* held = channel;
        channel = nullptr;
        held->Stop();
    }
    if (UseOpenALDriver(driver)) OpenALSoundDriver::CheckError();
}

void OpenALSource::Resume() {
    if (!sound || state != Paused) return;
    state = Playing;
    OpenALSoundDriver* d = AlDriver();
    if (d && d->OutOfRange(this)) return;
    if (!StartOnChannel()) return;
    // A saved time past the end of the sound now held plays it from the beginning.
    if (OpenALChannel* al = AlChannel()) {
        if (SoundReaches(sound, savedtime)) alSourcef(al->name, AL_SEC_OFFSET, savedtime);
    }
}

void OpenALSource::Stop() {
    state = Stopped;
    if (channel) {
        Channel* held = channel;
        channel = nullptr;
        held->Stop();
    }
    savedtime = 0.0f;
}

void OpenALSource::Update() {}

void OpenALSource::SetDistances(float a, float b) {
    distances[0] = a;
    distances[1] = b;
}

void OpenALSource::SetSound(Sound* newsound) {
    // Give the channel back before the old buffer can go; a playing source gets a channel
    // again at the next update and starts the new sound from the beginning.
    if (channel) {
        Channel* held = channel;
        channel = nullptr;
        held->Stop();
    }
    if (newsound) newsound->AddRef();
    Sound* old = sound;
    sound = newsound;
    if (old) old->Release();
}

int OpenALSource::GetState() { return state; }

void OpenALSource::SetVolume(float v) {
    volume = v;
    if (OpenALChannel* al = AlChannel()) alSourcef(al->name, AL_GAIN, OpenALLevel(v));
}

void OpenALSource::SetPitch(float p) {
    pitch = p;
    if (OpenALChannel* al = AlChannel()) alSourcef(al->name, AL_PITCH, OpenALLevel(p));
}

void OpenALSource::SetVelocity(float) {}

void OpenALSource::SetRange(float r) {
    range = r;
    // A range below 0 (non-positional) or NaN reaches OpenAL as 0: it refuses negative distances.
    if (OpenALChannel* al = AlChannel()) alSourcef(al->name, AL_MAX_DISTANCE, OpenALLevel(r));
}

void OpenALSource::SetLoopMode(bool loop) {
    loopmode = loop;
    if (OpenALChannel* al = AlChannel()) alSourcei(al->name, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void OpenALSource::SetPosition(const Vec3& p) {
    position = p;
    if (OpenALChannel* al = AlChannel()) OpenALPlace(al->name, p);
}

float OpenALSource::GetPitch() {
    if (OpenALChannel* al = AlChannel()) alGetSourcef(al->name, AL_PITCH, &pitch);
    return pitch;
}

float OpenALSource::GetVolume() {
    if (OpenALChannel* al = AlChannel()) alGetSourcef(al->name, AL_GAIN, &volume);
    return volume;
}

}  // namespace Corvantis

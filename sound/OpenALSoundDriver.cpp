#include "sound/OpenALSoundDriver.h"

#include "sound/OpenALFunctions.h"

#include <cfloat>
#include <cmath>
#include <set>

#include "core/Debug.h"
#include "core/System.h"
#include "sound/OpenALListener.h"

namespace Corvantis {

namespace {

ALCdevice* Device(void* p) { return static_cast<ALCdevice*>(p); }
ALCcontext* Context(void* p) { return static_cast<ALCcontext*>(p); }

// ALC calls are checked on their device: alGetError answers an error while no context is
// current.
void CheckAlcError(ALCdevice* device) {
    ALCenum error = alcGetError(device);
    switch (error) {
    case ALC_NO_ERROR:
        return;
    case ALC_INVALID_DEVICE:
        Corvantis::Debug::Error("OpenAL: ALC_INVALID_DEVICE");
    case ALC_INVALID_CONTEXT:
        Corvantis::Debug::Error("OpenAL: ALC_INVALID_CONTEXT");
    case ALC_INVALID_ENUM:
        Corvantis::Debug::Error("OpenAL: ALC_INVALID_ENUM");
    case ALC_INVALID_VALUE:
        Corvantis::Debug::Error("OpenAL: ALC_INVALID_VALUE");
    case ALC_OUT_OF_MEMORY:
        Corvantis::Debug::Error("OpenAL: ALC_OUT_OF_MEMORY");
    default:
        Corvantis::Debug::Error("OpenAL: Unknown error");
    }
}

// A game on a machine without a sound device goes on without sound: the failure is printed
// once, and SoundDriver::GetCurrent answers null from then on instead of asking again.
SoundDriver* MakeDefault() {
    static bool failed = false;
    if (failed) return nullptr;
    OpenALSoundDriver* driver = OpenALSoundDriver::Create();
    failed = driver == nullptr;
    return driver;
}

}  // namespace

// Drivers whose context is alive. A sound or channel that outlives its driver (a script
// released the driver) makes no OpenAL call on the destroyed context.
std::set<OpenALSoundDriver*>& LiveOpenALDrivers() {
    static std::set<OpenALSoundDriver*> live;
    return live;
}

namespace {
// Drivers live until the process ends: at exit their contexts and devices are closed, so
// OpenAL does not report them as left open. Objects that outlive this make no OpenAL call.
struct CloseAtExit {
    CloseAtExit() { LiveOpenALDrivers(); }  // the set must outlive this object
    ~CloseAtExit() {
        if (LiveOpenALDrivers().empty()) return;  // OpenAL may never have been opened
        alcMakeContextCurrent(nullptr);
        for (OpenALSoundDriver* driver : LiveOpenALDrivers()) {
            if (driver->context) alcDestroyContext(Context(driver->context));
            if (driver->device) alcCloseDevice(Device(driver->device));
            driver->context = nullptr;
            driver->device = nullptr;
        }
        LiveOpenALDrivers().clear();
    }
} closeatexit;
}  // namespace

// Makes the context of the driver current; false when the driver is not a live OpenAL
// driver.
bool UseOpenALDriver(Driver* driver) {
    // The pointer may name a deleted driver: compare it with the live ones, never cast it.
    for (OpenALSoundDriver* d : LiveOpenALDrivers()) {
        if (static_cast<Driver*>(d) == driver) {
            d->MakeContextCurrent();
            return true;
        }
    }
    return false;
}

// Script values as OpenAL takes them: it refuses a negative or NaN gain, pitch or distance and
// a position that is not finite, and every refusal is a fatal error. A level below 0 (or NaN)
// goes over as 0; a NaN coordinate as 0 and an infinite one as the largest finite value.
float OpenALLevel(float value) { return value >= 0.0f ? value : 0.0f; }

namespace {
float Finite(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v));
}
}  // namespace

void OpenALPlace(unsigned int name, const Vec3& p) {
    alSource3f(name, AL_POSITION, Finite(p.x), Finite(p.y), Finite(p.z));
}

OpenALSoundDriver::OpenALSoundDriver(void* dev, void* ctx) {
    device = dev;
    context = ctx;
    CheckAlcError(Device(dev));
    alcMakeContextCurrent(Context(ctx));
    CheckAlcError(Device(dev));
    LiveOpenALDrivers().insert(this);
    alDistanceModel(AL_LINEAR_DISTANCE);
    CheckError();
}

OpenALSoundDriver::~OpenALSoundDriver() {
    MakeContextCurrent();
    // Sources first (they release their sounds and give their channels back), then the
    // cached sounds and the channels, all while the context still exists.
    destroying = true;
    for (Source* source : sources) delete source;
    sources.clear();
    // Sources of the other drivers may hold sounds of this one (silent there: a buffer plays
    // only on its own device). They let go of them before the cached sounds are deleted.
    for (OpenALSoundDriver* other : LiveOpenALDrivers()) {
        if (other == this) continue;
        for (Source* source : other->sources) {
            if (source->sound && source->sound->driver == this) source->SetSound(nullptr);
        }
    }
    MakeContextCurrent();
    DeleteCachedAssets();
    for (Channel* channel : channels) delete channel;
    channels.clear();
    LiveOpenALDrivers().erase(this);
    if (context) {
        if (alcGetCurrentContext() == Context(context)) alcMakeContextCurrent(nullptr);
        alcDestroyContext(Context(context));
    }
    if (device) alcCloseDevice(Device(device));
    context = nullptr;
    device = nullptr;
}

std::string OpenALSoundDriver::GetClassName() { return "OpenALSoundDriver"; }

void OpenALSoundDriver::MakeContextCurrent() {
    if (context && alcGetCurrentContext() != Context(context)) alcMakeContextCurrent(Context(context));
}

OpenALSoundDriver* OpenALSoundDriver::Create() {
    ALCdevice* dev = LoadOpenAL() ? alcOpenDevice(nullptr) : nullptr;
    if (!dev) {
        System::Print("Failed to initialize sound device.");
        return nullptr;
    }
    CheckAlcError(dev);
    ALCcontext* ctx = alcCreateContext(dev, nullptr);
    if (!ctx) {
        alcCloseDevice(dev);
        System::Print("Failed to initialize sound context.");
        return nullptr;
    }
    return new OpenALSoundDriver(dev, ctx);
}

void OpenALSoundDriver::Register() { DriverFactory<SoundDriver>::Set(MakeDefault); }

void OpenALSoundDriver::CheckError() {
    ALenum error = alGetError();
    switch (error) {
    case AL_NO_ERROR:
        return;
    case AL_INVALID_NAME:
        Corvantis::Debug::Error("OpenAL: AL_INVALID_NAME");
    case AL_INVALID_ENUM:
        Corvantis::Debug::Error("OpenAL: AL_INVALID_ENUM");
    case AL_INVALID_VALUE:
        Corvantis::Debug::Error("OpenAL: AL_INVALID_VALUE");
    case AL_INVALID_OPERATION:
        Corvantis::Debug::Error("OpenAL: AL_INVALID_OPERATION");
    case AL_OUT_OF_MEMORY:
        Corvantis::Debug::Error("OpenAL: AL_OUT_OF_MEMORY");
    default:
        Corvantis::Debug::Error("OpenAL: Unknown error");
    }
}

Listener* OpenALSoundDriver::CreateListener() { return new OpenALListener; }

int OpenALSoundDriver::CountChannels() { return 16; }

Channel* OpenALSoundDriver::CreateChannel() {
    MakeContextCurrent();
    return new OpenALChannel(this);
}

Sound* OpenALSoundDriver::CreateSound() {
    MakeContextCurrent();
    return new OpenALSound(this);
}

Source* OpenALSoundDriver::CreateSource() { return new OpenALSource; }

bool OpenALSoundDriver::OutOfRange(Source* source) {
    if (source->range <= 0.0f) return false;
    double dx = double(source->position.x) - listenerposition.x;
    double dy = double(source->position.y) - listenerposition.y;
    double dz = double(source->position.z) - listenerposition.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) > source->range;
}

void OpenALSoundDriver::TakeChannelBack(Source* source) {
    Channel* channel = source->channel;
    if (!channel) return;
    source->channel = nullptr;
    channel->Stop();
}

void OpenALSoundDriver::Update() {
    MakeContextCurrent();
    for (auto it = sources.begin(); it != sources.end();) {
        Source* source = *it;
        ++it;  // the source may leave the list during its own step
        bool out = OutOfRange(source);
        if (source->channel) {
            OpenALChannel* channel = dynamic_cast<OpenALChannel*>(source->channel);
            if (!channel || !channel->IsPlaying()) {
                // Played out.
                TakeChannelBack(source);
                source->state = Source::Stopped;
                if (source->emitter) {
                    if (Source::RemoveFromEmitter) Source::RemoveFromEmitter(source->emitter, source);
                    source->emitter = nullptr;
                    source->Release();
                    continue;
                }
                if (source->driverowned) {
                    source->Release();
                    continue;
                }
            }
        }
        if (out && source->channel) TakeChannelBack(source);
        if (!out && !source->channel && source->state == Source::Playing) {
            Channel* channel = GetFreeChannel();
            if (channel) {
                source->channel = channel;
                if (OpenALChannel* al = dynamic_cast<OpenALChannel*>(channel)) {
                    al->Bind(source);
                    alSourcePlay(al->name);
                }
            }
        }
    }
}

void OpenALSoundDriver::Stop() {
    MakeContextCurrent();
    for (Source* source : sources) {
        if (source->channel) TakeChannelBack(source);
    }
}

void OpenALSoundDriver::Start() { Update(); }

void OpenALSoundDriver::PlaceListener(const Mat4& m) {
    MakeContextCurrent();
    alListener3f(AL_POSITION, Finite(m.t.x), Finite(m.t.y), Finite(m.t.z));
    ALfloat orientation[6] = {Finite(m.j.x), Finite(m.j.y), Finite(m.j.z), Finite(m.k.x), Finite(m.k.y), Finite(m.k.z)};
    alListenerfv(AL_ORIENTATION, orientation);
    listenerposition = Vec3(m.t.x, m.t.y, m.t.z);
}

// Channels

OpenALChannel::OpenALChannel(SoundDriver* d) : Channel(d) {
    ALuint n = 0;
    alGenSources(1, &n);
    name = n;
    alSourcei(name, AL_REFERENCE_DISTANCE, 0);
    alSourcef(name, AL_ROLLOFF_FACTOR, 1.0f);
}

OpenALChannel::~OpenALChannel() {
    if (name && UseOpenALDriver(driver)) {
        ALuint n = name;
        alDeleteSources(1, &n);
        OpenALSoundDriver::CheckError();
    }
    name = 0;
}

std::string OpenALChannel::GetClassName() { return "OpenALChannel"; }

void OpenALChannel::Stop() {
    if (name && UseOpenALDriver(driver)) {
        alSourceStop(name);
        alSourcei(name, AL_BUFFER, 0);
        OpenALSoundDriver::CheckError();
    }
    Channel::Stop();
}

bool OpenALChannel::IsPlaying() {
    if (!name) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(name, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

void OpenALChannel::Bind(Source* source) {
    UseOpenALDriver(driver);
    OpenALSoundDriver::CheckError();
    // A buffer lives on its own driver's device: the sound of another driver stays silent
    // here (OpenAL would refuse the name).
    OpenALSound* sound = dynamic_cast<OpenALSound*>(source->sound);
    bool usable = sound && sound->driver == driver;
    alSourcei(name, AL_BUFFER, usable ? static_cast<ALint>(sound->buffer) : 0);
    OpenALSoundDriver::CheckError();
    alSourcei(name, AL_LOOPING, source->loopmode ? AL_TRUE : AL_FALSE);
    if (source->range > 0.0f) {
        alSourcef(name, AL_ROLLOFF_FACTOR, 1.0f);
        alSourcef(name, AL_MAX_DISTANCE, source->range);
        alSourcei(name, AL_SOURCE_RELATIVE, AL_FALSE);
        OpenALPlace(name, source->position);
    } else {
        alSourcei(name, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(name, AL_POSITION, 0.0f, 0.0f, 0.0f);
    }
    alSourcef(name, AL_GAIN, OpenALLevel(source->volume));
    alSourcef(name, AL_PITCH, OpenALLevel(source->pitch));
    alSourcef(name, AL_GAIN, OpenALLevel(source->volume));
}

}  // namespace Corvantis

#pragma once
// OpenAL, opened when the sound driver is made rather than at start-up. Include this instead
// of <AL/al.h> and <AL/alc.h>: every OpenAL function the engine calls is spelt as usual and
// goes through the table below, which holds something once LoadOpenAL() succeeded.
#include <AL/al.h>
#include <AL/alc.h>

// Every OpenAL function the engine calls.
#define CORVANTIS_AL_FUNCTIONS(X) \
    X(alBufferData)               \
    X(alDeleteBuffers)            \
    X(alDeleteSources)            \
    X(alDistanceModel)            \
    X(alGenBuffers)               \
    X(alGenSources)               \
    X(alGetError)                 \
    X(alGetSourcef)               \
    X(alGetSourcei)               \
    X(alListener3f)               \
    X(alListenerfv)               \
    X(alSource3f)                 \
    X(alSourcePlay)               \
    X(alSourceStop)               \
    X(alSourcef)                  \
    X(alSourcei)                  \
    X(alcCloseDevice)             \
    X(alcCreateContext)           \
    X(alcDestroyContext)          \
    X(alcGetCurrentContext)       \
    X(alcGetError)                \
    X(alcMakeContextCurrent)      \
    X(alcOpenDevice)

namespace Corvantis {

struct ALFunctions {
#define CORVANTIS_AL_SLOT(f) decltype(&::f) f = nullptr;
    CORVANTIS_AL_FUNCTIONS(CORVANTIS_AL_SLOT)
#undef CORVANTIS_AL_SLOT
};
extern ALFunctions al;

// Opens "libopenal.so.1" and fills the table, once per process. False when it could not be
// loaded (the error line has been printed); the table stays empty then.
bool LoadOpenAL();

}  // namespace Corvantis

#ifndef CORVANTIS_AL_TABLE_ONLY
#define alBufferData ::Corvantis::al.alBufferData
#define alDeleteBuffers ::Corvantis::al.alDeleteBuffers
#define alDeleteSources ::Corvantis::al.alDeleteSources
#define alDistanceModel ::Corvantis::al.alDistanceModel
#define alGenBuffers ::Corvantis::al.alGenBuffers
#define alGenSources ::Corvantis::al.alGenSources
#define alGetError ::Corvantis::al.alGetError
#define alGetSourcef ::Corvantis::al.alGetSourcef
#define alGetSourcei ::Corvantis::al.alGetSourcei
#define alListener3f ::Corvantis::al.alListener3f
#define alListenerfv ::Corvantis::al.alListenerfv
#define alSource3f ::Corvantis::al.alSource3f
#define alSourcePlay ::Corvantis::al.alSourcePlay
#define alSourceStop ::Corvantis::al.alSourceStop
#define alSourcef ::Corvantis::al.alSourcef
#define alSourcei ::Corvantis::al.alSourcei
#define alcCloseDevice ::Corvantis::al.alcCloseDevice
#define alcCreateContext ::Corvantis::al.alcCreateContext
#define alcDestroyContext ::Corvantis::al.alcDestroyContext
#define alcGetCurrentContext ::Corvantis::al.alcGetCurrentContext
#define alcGetError ::Corvantis::al.alcGetError
#define alcMakeContextCurrent ::Corvantis::al.alcMakeContextCurrent
#define alcOpenDevice ::Corvantis::al.alcOpenDevice
#endif

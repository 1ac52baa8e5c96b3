#pragma once
// One playing instance of a sound: volume, pitch, range, loop mode, position and a
// playback state. A source borrows one of its driver's channels while it is audible.
//
// Sources are made through SoundDriver::CreateSource; an entity's emitted sound is one, and a
// released source leaves its entity through the seam Source::RemoveFromEmitter (set by
// InstallSceneSeams).
#include <list>
#include <string>

#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Channel;
class Entity;
class Sound;
class SoundDriver;

class Source : public Object {
public:
    // Playback states.
    static constexpr int Stopped = 0;
    static constexpr int Playing = 1;
    static constexpr int Paused = 2;

    // The current sound driver at construction (null once that driver is gone).
    SoundDriver* driver = nullptr;
    float volume = 1.0f;
    float pitch = 1.0f;
    // Distance from the listener beyond which the source is silent; 0 or less makes it
    // non-positional (heard at the listener, never culled). A new source starts at 0.
    float range = 0.0f;
    bool loopmode = false;
    Vec3 position;
    // Holds one reference.
    Sound* sound = nullptr;
    int state = Stopped;
    // The channel while the source is audible, else null.
    Channel* channel = nullptr;
    // Playback offset in seconds noted by Play, Cue and Pause.
    float savedtime = 0.0f;
    float distances[2] = {45.0f, 90.0f};
    // The entity that emitted the source, null for other sources.
    Entity* emitter = nullptr;
    // Set for the sources Sound::Play makes: the driver releases them once played out.
    bool driverowned = false;
    // The source's node in its driver's list.
    std::list<Source*>::iterator link;

    // Takes the current sound driver (creating one when none is current) and puts itself at
    // the front of its list of sources.
    Source();
    // Leaves its driver's list.
    virtual ~Source();

    std::string GetClassName() override;

    virtual void SetTime(float seconds) = 0;
    virtual float GetTime() = 0;
    virtual void Play() = 0;
    virtual void Cue() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop() = 0;
    virtual void Update() = 0;
    virtual void SetDistances(float a, float b) = 0;
    virtual void SetSound(Sound* sound) = 0;
    virtual int GetState() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual void SetPitch(float pitch) = 0;
    virtual void SetVelocity(float speed) = 0;
    virtual void SetRange(float range) = 0;
    virtual void SetLoopMode(bool loop) = 0;
    virtual void SetPosition(const Vec3& position) = 0;
    virtual float GetPitch() = 0;
    virtual float GetVolume() = 0;

    // A new source of the current sound driver; the caller holds the first reference.
    static Source* Create();

    // Set by the scene: takes an emitted source out of its entity's list of emitted sources
    // (without releasing it). Called by the driver's update before it releases a played-out
    // emitted source.
    static void (*RemoveFromEmitter)(Entity* entity, Source* source);
};

}  // namespace Corvantis

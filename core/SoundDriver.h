#pragma once
// The sound driver kind: the list of live sources and a fixed pool of playback channels
// handed out to sources while they are audible. The back end (sound/) registers its
// factory with DriverFactory<SoundDriver>.
#include <list>
#include <vector>

#include "core/Driver.h"

namespace Corvantis {

class Channel;
class Entity;
class Listener;
class Sound;
class Source;

class SoundDriver : public Driver {
public:
    // Every live source of this driver, newest first. A source inserts itself at the front
    // when constructed and erases its own node when destroyed.
    std::list<Source*> sources;
    // The channel pool, filled on the first GetFreeChannel and never emptied.
    std::vector<Channel*> channels;
    // Channels handed out and not yet given back.
    int usedchannels = 0;
    // Set while the destructor deletes the listed sources, which then leave the list alone.
    bool destroying = false;

    // Does not make the driver current.
    SoundDriver();
    // Deletes every source still listed (after clearing its driver link), then the
    // channels of the pool.
    virtual ~SoundDriver();

    // Silences the driver: every playing source gives its channel back.
    virtual void Stop() = 0;
    // Resumes the driver.
    virtual void Start() = 0;
    virtual Listener* CreateListener() = 0;
    virtual int CountChannels() = 0;
    virtual Channel* CreateChannel() = 0;
    // The lowest-numbered free channel (marked used), or null when all are in use.
    virtual Channel* GetFreeChannel();
    virtual Sound* CreateSound() = 0;
    virtual Source* CreateSource() = 0;
    // The per-frame pass over the playing sources.
    virtual void Update() = 0;
    virtual int CountUsedChannels();

    // The current sound driver; when there is none, a new default back end becomes
    // current (without being started). Null only when no back end is registered.
    static SoundDriver* GetCurrent();
    // Nothing when the driver is already current. Otherwise the old driver is stopped,
    // the new one becomes current and is started. Null stops the old one and leaves none
    // current.
    static void SetCurrent(SoundDriver* driver);
};

// One playback voice of a sound driver's pool.
class Channel : public Object {
public:
    bool free = true;
    SoundDriver* driver = nullptr;

    explicit Channel(SoundDriver* driver);
    std::string GetClassName() override;

    // Marks the channel free and lowers its driver's used-channel count.
    virtual void Stop();
};

}  // namespace Corvantis

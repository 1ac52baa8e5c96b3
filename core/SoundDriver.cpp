/*
 * Hands out sound channels and owns the sources and channels of a driver. A channel is taken by
 * clearing its free mark and raising the used count; Channel::Stop reverses both.
 */
#include "core/SoundDriver.h"

#include "core/Object.h"

namespace Corvantis {

namespace {
SoundDriver* currentsounddriver = nullptr;
}

SoundDriver::SoundDriver() {}

SoundDriver::~SoundDriver() {
    if (currentsounddriver == this) currentsounddriver = nullptr;
    // A source leaves the list itself unless its driver is going; every source derives
    // from Object by single inheritance.
    destroying = true;
    for (Source* source : sources) delete reinterpret_cast<Object*>(source);
    sources.clear();
    for (Channel* channel : channels) delete channel;
    channels.clear();
}

Channel* SoundDriver::GetFreeChannel() {
    // Channels are made on the first request and kept until the driver is destroyed.
    if (channels.empty()) {
        for (int i = 0; i < CountChannels(); ++i) channels.push_back(CreateChannel());
    }
    // The size is tested too, because CountChannels may answer more than were made. When all are
    // taken the caller gets null; no playing channel is cut off.
    for (int i = 0; i < CountChannels() && i < static_cast<int>(channels.size()); ++i) {
        Channel* channel = channels[i];
        if (channel && channel->free) {
            channel->free = false;
            ++usedchannels;
            return channel;
        }
    }
    return nullptr;
}

int SoundDriver::CountUsedChannels() { return usedchannels; }

SoundDriver* SoundDriver::GetCurrent() {
    if (!currentsounddriver) currentsounddriver = DriverFactory<SoundDriver>::Create();
    return currentsounddriver;
}

void SoundDriver::SetCurrent(SoundDriver* driver) {
    // Setting the same driver again must not stop and restart it. Otherwise the old one stops
    // before the new one starts.
    if (driver == currentsounddriver) return;
    if (currentsounddriver) currentsounddriver->Stop();
    currentsounddriver = driver;
    if (driver) driver->Start();
}

Channel::Channel(SoundDriver* d) : driver(d) {}

std::string Channel::GetClassName() { return "Channel"; }

void Channel::Stop() {
    free = true;
    if (driver) --driver->usedchannels;
}

}  // namespace Corvantis

/*
 * Creation is left to the current sound driver, so the concrete listener type is the driver's
 * choice; the class id is set again on the result, whatever the driver's constructor left there.
 */
#include "scene/Listener.h"

#include "core/SoundDriver.h"

namespace Corvantis {

Listener::Listener() { classid = ListenerClass; }

Listener::~Listener() {}

std::string Listener::GetClassName() { return "Listener"; }
Entity* Listener::Copy(bool) { return nullptr; }
Entity* Listener::Instance(bool) { return nullptr; }

Listener* Listener::Create(Entity* parent) {
    SoundDriver* driver = SoundDriver::GetCurrent();
    Listener* listener = driver ? driver->CreateListener() : nullptr;
    if (!listener) return nullptr;
    listener->SetParent(parent, true);
    listener->classid = ListenerClass;
    return listener;
}

}  // namespace Corvantis

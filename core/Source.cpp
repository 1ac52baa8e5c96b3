/*
 * Ties a source to the driver that is current at construction: it links itself into that driver's
 * list and keeps the iterator, so that destruction can unlink it without a search.
 */
#include "core/Source.h"

#include "core/SoundDriver.h"

namespace Corvantis {

void (*Source::RemoveFromEmitter)(Entity* entity, Source* source) = nullptr;

Source::Source() {
    driver = SoundDriver::GetCurrent();
    if (driver) {
        driver->sources.push_front(this);
        link = driver->sources.begin();
    }
}

Source::~Source() {
    if (driver && !driver->destroying) driver->sources.erase(link);
    driver = nullptr;
}

std::string Source::GetClassName() { return "Source"; }

Source* Source::Create() {
    SoundDriver* d = SoundDriver::GetCurrent();
    return d ? d->CreateSource() : nullptr;
}

}  // namespace Corvantis

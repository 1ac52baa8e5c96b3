#include "sound/OpenALListener.h"

#include "sound/OpenALSoundDriver.h"

namespace Corvantis {

void OpenALListener::UpdateMatrix() {
    Entity::UpdateMatrix();
    // The driver current now, not the one that made the listener: that one may be gone.
    if (auto* driver = dynamic_cast<OpenALSoundDriver*>(SoundDriver::GetCurrent())) driver->PlaceListener(mat);
}

}  // namespace Corvantis

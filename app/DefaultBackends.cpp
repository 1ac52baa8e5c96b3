/*
 * Gathers the headers of the five concrete back ends in one source file, so that callers of
 * RegisterDefaultBackends need include none of them.
 */
#include "app/DefaultBackends.h"

#include "navigation/RecastNavigation.h"
#include "network/ENetNetworkDriver.h"
#include "physics/BulletPhysicsDriver.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"
#include "sound/OpenALSoundDriver.h"

namespace Corvantis {

void RegisterDefaultBackends() {
    OpenGL2GraphicsDriver::Register();
    BulletPhysicsDriver::Register();
    OpenALSoundDriver::Register();
    ENetNetworkDriver::Register();
    RecastNavigation::Register();
}

}  // namespace Corvantis

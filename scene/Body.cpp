/*
 * Unlinks a body from its world through worldlink, then deletes it.
 */
#include "scene/Body.h"

#include "scene/World.h"

namespace Corvantis {

void Body::Release() {
    if (world) world->bodies.erase(worldlink);
    world = nullptr;
    entity = nullptr;
    delete this;
}

}  // namespace Corvantis

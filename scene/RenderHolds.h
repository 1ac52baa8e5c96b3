#pragma once
// What the cameras of the World renders under way drew, held until the render that drew it
// ends: the batches and queues name entities (and the shapes of the physics debug view)
// without a reference, and any "Draw" function may release them, whichever World they belong
// to or none. A render of another World nested in a "Draw" function holds behind the outer
// one and lets go of its own holds when it ends (World::Render). An entity destroyed meanwhile
// (freed with a parent released before it) empties its slots. A held entity's World is held
// with it: it is destroyed, and a forced Clear of it runs, only once the holds are let go.
#include <cstddef>

namespace Corvantis {

class Object;
class World;

namespace RenderHolds {

// Holds the object (and the World it belongs to, if any) until the World render under way
// ends; false (nothing held) when none runs.
bool Hold(Object* object, World* world = nullptr);
// Empties the slots of an object that is being destroyed.
void Forget(Object* object);
// The holds kept now.
size_t Count();

}  // namespace RenderHolds
}  // namespace Corvantis

#pragma once
// What the cameras of the World renders under way drew, held until the render that drew it
// ends: the batches and queues name entities (and the shapes of the physics debug view)
// without a reference, and any "Draw" function may release them, whichever World they belong
// to or none. A render of another World nested in a "Draw" function holds behind the outer
// one and lets go of its own holds when it ends (World::Render), last drawn first. An entity destroyed meanwhile
// (freed with a parent released before it) empties its slots. A held entity's World is held
// with it: it is destroyed, and a forced Clear of it runs, only once the holds are let go.
#include <cstddef>

namespace Corvantis {

class Entity;
class Object;

namespace RenderHolds {

// No slot: the end of an entity's chain of slots (Entity::renderhold).
constexpr size_t None = static_cast<size_t>(-1);

// Holds the object until the World render under way ends; false (nothing held) when none
// runs. For objects that are never destroyed while a reference is held (shapes).
bool Hold(Object* object);
// Holds the entity, and the World it belongs to, until the World render under way ends;
// false when none runs. The entity's slots are chained from it, so that its destruction
// finds them without looking at any other.
bool Hold(Entity* entity);
// Empties the slots of an entity that is being destroyed. Costs the number of its own slots,
// whatever the number of holds.
void Forget(Entity* entity);
// The holds kept now.
size_t Count();
// The slots that forgetting has visited so far: the work it did, for tests.
size_t Visited();

}  // namespace RenderHolds
}  // namespace Corvantis

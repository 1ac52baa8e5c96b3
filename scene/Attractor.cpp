/*
 * Keeps an attractor's settings and its place in the world's attractor list, which it joins in the
 * constructor and leaves in the destructor.
 */
#include "scene/Attractor.h"

#include "scene/World.h"

namespace Corvantis {

Attractor::Attractor() {
    classid = AttractorClass;
    // The returned position lets the destructor unlink the attractor without a search. Without a
    // world there is no link, and the destructor skips it by the same test.
    if (world) attractorlistposition = World::Link(world->attractors, this);
}

Attractor::~Attractor() {
    if (world) world->Unlink(world->attractors, attractorlistposition);
}

int Attractor::GetClass() { return AttractorClass; }
std::string Attractor::GetClassName() { return "Attractor"; }
Entity* Attractor::Copy(bool) { return nullptr; }
Entity* Attractor::Instance(bool) { return nullptr; }
bool Attractor::GetAlphaMode() { return alphamode != 0; }
void Attractor::SetAlphaMode(bool mode) { alphamode = mode ? 1 : 0; }
float Attractor::GetForce() { return force; }
void Attractor::SetForce(float f) { force = f; }
float Attractor::GetRange() { return range; }
void Attractor::SetRange(float r) { range = r; }

Attractor* Attractor::Create(float range, float force, Entity* parent) {
    Attractor* attractor = new Attractor;
    attractor->SetParent(parent, true);
    attractor->range = range;
    attractor->force = force;
    return attractor;
}

}  // namespace Corvantis

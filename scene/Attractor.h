#pragma once
// An entity carrying a range, a force and a fade-out switch, kept in the world's
// attractor list. Attractors are never copied.
#include "scene/Entity.h"

namespace Corvantis {

class Attractor : public Entity {
public:
    float range = 10.0f;
    float force = 1.0f;
    // The script's fadeOut.
    unsigned char alphamode = 1;
    // Place in the world's attractor list.
    EntityList::iterator attractorlistposition;

    Attractor();
    ~Attractor() override;
    int GetClass() override;
    std::string GetClassName() override;
    // Null: attractors are not copied.
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    virtual bool GetAlphaMode();
    virtual void SetAlphaMode(bool mode);
    virtual float GetForce();
    virtual void SetForce(float force);
    virtual float GetRange();
    virtual void SetRange(float range);

    // Parented keeping its world-space place (also with no parent).
    static Attractor* Create(float range, float force, Entity* parent);
};

}  // namespace Corvantis

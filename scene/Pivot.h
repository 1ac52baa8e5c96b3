#pragma once
// A bare transform node without geometry (class id 1).
#include "scene/Entity.h"

namespace Corvantis {

class Pivot : public Entity {
public:
    Pivot();
    ~Pivot() override;
    std::string GetClassName() override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    // A new pivot; with a parent it is placed relative to the parent.
    static Pivot* Create(Entity* parent = nullptr);
};

}  // namespace Corvantis

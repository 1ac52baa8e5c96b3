#pragma once
// The record every pick fills: the hit point and normal in world space, what was hit.
// It owns nothing.
#include "core/Object.h"
#include "core/Vec3.h"

namespace Corvantis {

class Entity;
class Face;
class Surface;

class PickInfo : public Object {
public:
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 normal{0.0f, 0.0f, 0.0f};
    Entity* entity = nullptr;    // no reference
    Surface* surface = nullptr;  // no reference
    Face* face = nullptr;        // no reference
    int triangle = -1;

    PickInfo();
    PickInfo(const PickInfo& other);
    PickInfo& operator=(const PickInfo& other);
    std::string GetClassName() override;
    // Writes nothing.
    void WriteToStream(Stream* stream) override;
};

}  // namespace Corvantis

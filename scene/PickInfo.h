#pragma once
// The record every pick fills: the hit point and normal in world space, what was hit.
// It owns nothing: an entity, surface or face it names clears the field when it is destroyed,
// so a record kept by a script reads nil rather than what is gone.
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
    ~PickInfo() override;
    std::string GetClassName() override;
    // Writes nothing.
    void WriteToStream(Stream* stream) override;

    // Clears every field of every live record that names the object (an entity, surface or
    // face being destroyed). Main thread only, as picks are.
    static void Forget(const void* object);

private:
    // Every live record, in one list.
    PickInfo* previous = nullptr;
    PickInfo* next = nullptr;
    void Enlist();
};

}  // namespace Corvantis

#pragma once
// A reference held for the length of a scope: whatever a script function called meanwhile
// releases, the object lives until the scope ends (also when an error unwinds through it).
// Null holds nothing. For objects whose life only their count decides.
#include "core/Object.h"

namespace Corvantis {

class ObjectHold {
public:
    explicit ObjectHold(Object* object) : object(object) {
        if (object) object->AddRef();
    }
    ~ObjectHold() {
        if (object) object->Release();
    }
    ObjectHold(const ObjectHold&) = delete;
    ObjectHold& operator=(const ObjectHold&) = delete;

private:
    Object* object;
};

}  // namespace Corvantis

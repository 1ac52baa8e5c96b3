#include "scene/Pivot.h"

namespace Corvantis {

Pivot::Pivot() { classid = PivotClass; }

Pivot::~Pivot() {}

std::string Pivot::GetClassName() { return "Pivot"; }

Pivot* Pivot::Create(Entity* parent) {
    Pivot* pivot = new Pivot;
    if (parent) pivot->SetParent(parent, false);
    pivot->UpdateOctreeNode(false);
    return pivot;
}

Entity* Pivot::Copy(bool recursive) {
    Pivot* copy = new Pivot;
    CopyTo(copy, 1);
    if (recursive) CopyKids(copy, 1);
    return copy;
}

Entity* Pivot::Instance(bool recursive) {
    Pivot* copy = Create(nullptr);
    CopyTo(copy, 0);
    if (recursive) CopyKids(copy, 0);
    return copy;
}

}  // namespace Corvantis

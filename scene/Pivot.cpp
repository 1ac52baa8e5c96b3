/*
 * Makes pivots afresh through Create, or from an existing one through Copy and Instance, which
 * differ in the flag given to CopyTo and CopyKids.
 */
#include "scene/Pivot.h"

#include "scene/StartScope.h"

namespace Corvantis {

Pivot::Pivot() { classid = PivotClass; }

Pivot::~Pivot() {}

std::string Pivot::GetClassName() { return "Pivot"; }

Pivot* Pivot::Create(Entity* parent) {
    Pivot* pivot = new Pivot;
    if (parent) pivot->SetParent(parent, false);
    // Comes after SetParent, since the octree holds only entities without a parent.
    pivot->UpdateOctreeNode(false);
    return pivot;
}

Entity* Pivot::Copy(bool recursive) {
    StartScope starts;
    Pivot* copy = new Pivot;
    CopyTo(copy, 1);
    if (recursive) CopyKids(copy, 1);
    return starts.Finish(copy);
}

Entity* Pivot::Instance(bool recursive) {
    StartScope starts;
    Pivot* copy = Create(nullptr);
    CopyTo(copy, 0);
    if (recursive) CopyKids(copy, 0);
    return starts.Finish(copy);
}

}  // namespace Corvantis

#pragma once
// Walks over an entity's descendants with a stack of their own, so that a hierarchy of any
// depth is walked without a call stack that grows with it. A hierarchy may be thousands deep
// (a chain of entities each parented to the one before).
#include <vector>

#include "scene/Entity.h"

namespace Corvantis {

// Visits every descendant of top (not top itself), parents before their children and
// siblings in `kids` order: the order of a recursion over the children. An entity's children
// are read once it has been visited, and visit(entity) answers whether to go on below it.
// The visit must not destroy or re-parent entities the walk has yet to reach.
template <class Visit>
void ForEachDescendant(Entity* top, Visit visit) {
    std::vector<Entity*> pending(top->kids.rbegin(), top->kids.rend());
    while (!pending.empty()) {
        Entity* entity = pending.back();
        pending.pop_back();
        if (visit(entity)) pending.insert(pending.end(), entity->kids.rbegin(), entity->kids.rend());
    }
}

}  // namespace Corvantis

// The entity's virtual operations keep their fixed slots: from the first operation of the list
// to the last, each sits one slot after the one declared before it, so nothing was declared
// between them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "scene/Entity.h"

using Corvantis::Entity;

namespace {

// The slot a pointer to a virtual member names (the Itanium C++ ABI: 1 + the byte offset in
// the virtual table).
template <class F>
std::ptrdiff_t Slot(F f) {
    std::ptrdiff_t value = 0;
    std::memcpy(&value, &f, sizeof(value));
    return (value - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

}  // namespace

TEST(EntitySlots, TheOperationsFromFirstToLastFillConsecutiveSlots) {
    // HasScriptFunction opens the list and DrawShadow closes it; 155 operations in all.
    EXPECT_EQ(Slot(&Entity::DrawShadow) - Slot(&Entity::HasScriptFunction), 154);
    EXPECT_EQ(Slot(&Entity::PhysicsSetRotation) - Slot(&Entity::Draw), 1);
}

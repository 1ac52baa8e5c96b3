/*
 * Keeps the single back end pointer that Set writes and Get reads.
 */
#include "scene/Navigation.h"

namespace Corvantis {

namespace {
Navigation* installed = nullptr;
}

Navigation* Navigation::Get() { return installed; }

// Replaces the pointer without deleting the previous object.
void Navigation::Set(Navigation* navigation) { installed = navigation; }

}  // namespace Corvantis

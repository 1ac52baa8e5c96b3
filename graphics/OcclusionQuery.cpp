/*
 * Tears a query down by running the installed unlinker while its owner and camera pointers are
 * still set, then clearing them.
 */
#include "graphics/OcclusionQuery.h"

namespace Corvantis {

void (*OcclusionQuery::unlinker)(OcclusionQuery*) = nullptr;

OcclusionQuery::~OcclusionQuery() {
    if (camera && unlinker) unlinker(this);
    camera = nullptr;
    ownernode = nullptr;
    ownerentity = nullptr;
}

std::string OcclusionQuery::GetClassName() { return "OcclusionQuery"; }

}  // namespace Corvantis

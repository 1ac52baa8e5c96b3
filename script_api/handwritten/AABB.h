#pragma once
#include "core/AABB.h"
// Hand-written members of the script class AABB: the corner, centre and size variables are
// views into the box. Each getter pushes the box's own member (not a copy) and marks the
// value as a view, so that Release and AddRef refuse it; the member's own destructor
// detaches the value when the box goes.

#define TOLUA_DISABLE_tolua_get_AABB_min
CORVANTIS_VIEW_GETTER(AABB, min, "Vec3")
#define TOLUA_DISABLE_tolua_get_AABB_max
CORVANTIS_VIEW_GETTER(AABB, max, "Vec3")
#define TOLUA_DISABLE_tolua_get_AABB_center
CORVANTIS_VIEW_GETTER(AABB, center, "Vec3")
#define TOLUA_DISABLE_tolua_get_AABB_size
CORVANTIS_VIEW_GETTER(AABB, size, "Vec3")

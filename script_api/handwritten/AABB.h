#pragma once
#include "core/AABB.h"
// Hand-written members of the script class AABB: the corner, centre and size variables are
// views into the box. Each getter pushes the box's own member (not a copy) and marks the
// value as a view, so that Release and AddRef refuse it; the member's own destructor
// detaches the value when the box goes.

#define CORVANTIS_AABB_VIEW(field)                                                         \
    static int tolua_get_AABB_##field(lua_State* tolua_S)                                  \
    {                                                                                      \
        AABB* self = (AABB*)tolua_tousertype(tolua_S, 1, 0);                               \
        if (!self) tolua_error(tolua_S, "invalid 'self' in accessing variable '" #field "'", NULL); \
        tolua_pushusertype(tolua_S, (void*)&self->field, "Vec3");                          \
        Corvantis::Script::MarkView(tolua_S, -1);                                          \
        return 1;                                                                          \
    }

#define TOLUA_DISABLE_tolua_get_AABB_min
CORVANTIS_AABB_VIEW(min)
#define TOLUA_DISABLE_tolua_get_AABB_max
CORVANTIS_AABB_VIEW(max)
#define TOLUA_DISABLE_tolua_get_AABB_center
CORVANTIS_AABB_VIEW(center)
#define TOLUA_DISABLE_tolua_get_AABB_size
CORVANTIS_AABB_VIEW(size)

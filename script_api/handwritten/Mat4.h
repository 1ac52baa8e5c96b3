#pragma once
#include "core/Mat4.h"
// Hand-written members of the script class Mat4: the row variables i, j, k and t are views
// into the matrix. Each getter pushes the matrix's own row (not a copy) and marks the value
// as a view, so that Release and AddRef refuse it; the row's own destructor detaches the
// value when the matrix goes. The index operator still gives copies.

#define CORVANTIS_MAT4_VIEW(field)                                                         \
    static int tolua_get_Mat4_##field(lua_State* tolua_S)                                  \
    {                                                                                      \
        Mat4* self = (Mat4*)tolua_tousertype(tolua_S, 1, 0);                               \
        if (!self) tolua_error(tolua_S, "invalid 'self' in accessing variable '" #field "'", NULL); \
        tolua_pushusertype(tolua_S, (void*)&self->field, "Vec4");                          \
        Corvantis::Script::MarkView(tolua_S, -1);                                          \
        return 1;                                                                          \
    }

#define TOLUA_DISABLE_tolua_get_Mat4_i
CORVANTIS_MAT4_VIEW(i)
#define TOLUA_DISABLE_tolua_get_Mat4_j
CORVANTIS_MAT4_VIEW(j)
#define TOLUA_DISABLE_tolua_get_Mat4_k
CORVANTIS_MAT4_VIEW(k)
#define TOLUA_DISABLE_tolua_get_Mat4_t
CORVANTIS_MAT4_VIEW(t)

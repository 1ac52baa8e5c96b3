#pragma once
#include "core/Mat4.h"
// Hand-written members of the script class Mat4: the row variables i, j, k and t are views
// into the matrix. Each getter pushes the matrix's own row (not a copy) and marks the value
// as a view, so that Release and AddRef refuse it; the row's own destructor detaches the
// value when the matrix goes. The index operator still gives copies.

#define TOLUA_DISABLE_tolua_get_Mat4_i
CORVANTIS_VIEW_GETTER(Mat4, i, "Vec4")
#define TOLUA_DISABLE_tolua_get_Mat4_j
CORVANTIS_VIEW_GETTER(Mat4, j, "Vec4")
#define TOLUA_DISABLE_tolua_get_Mat4_k
CORVANTIS_VIEW_GETTER(Mat4, k, "Vec4")
#define TOLUA_DISABLE_tolua_get_Mat4_t
CORVANTIS_VIEW_GETTER(Mat4, t, "Vec4")

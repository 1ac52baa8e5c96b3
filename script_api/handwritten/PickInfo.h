#pragma once
#include "scene/PickInfo.h"
// Hand-written members of the script class PickInfo: position and normal are views into the
// record (BindingSupport.h).

#define TOLUA_DISABLE_tolua_get_PickInfo_position
CORVANTIS_VIEW_GETTER(PickInfo, position, "Vec3")
#define TOLUA_DISABLE_tolua_get_PickInfo_normal
CORVANTIS_VIEW_GETTER(PickInfo, normal, "Vec3")

#pragma once
#include "core/Vec3.h"
#include "core/dVec3.h"
#include "scene/Entity.h"
#include "scene/World.h"
// Hand-written members of the script class Entity.
// - position, rotation, scale and mat are views into the entity: each getter pushes the
//   entity's own member (not a copy) and marks the value as a view, so that Release and
//   AddRef refuse it; the member's own destructor detaches the value when the entity goes.
// - Assigning parent reparents the entity (SetParent with the local values kept), so the
//   parent's children stay right (a deleted entity's script value is refused, as SetParent
//   refuses it). Assigning world accepts only the entity's own World (nil for an entity in
//   none), which changes nothing, since an entity never moves to another World; any other
//   value is a script error naming what was refused and why (every error below fills its
//   record before tolua_error reads it).
// - The dVec3 form of SetPosition narrows the position to a Vec3.

#define TOLUA_DISABLE_tolua_get_Entity_position
CORVANTIS_VIEW_GETTER(Entity, position, "Vec3")
#define TOLUA_DISABLE_tolua_get_Entity_rotation
CORVANTIS_VIEW_GETTER(Entity, rotation, "Vec3")
#define TOLUA_DISABLE_tolua_get_Entity_scale
CORVANTIS_VIEW_GETTER(Entity, scale, "Vec3")
#define TOLUA_DISABLE_tolua_get_Entity_mat
CORVANTIS_VIEW_GETTER(Entity, mat, "Mat4")

#define TOLUA_DISABLE_tolua_set_Entity_parent_ptr
static int tolua_set_Entity_parent_ptr(lua_State* tolua_S) {
    Entity* self = (Entity*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    tolua_Error tolua_err;
    if (!self) tolua_error(tolua_S, "invalid 'self' in accessing variable 'parent'", NULL);
    if (!Corvantis::Script::IsUserType(tolua_S, 2, "Entity", 0, &tolua_err))
        tolua_error(tolua_S, "#vinvalid type in variable assignment.", &tolua_err);
    Entity* parent = (Entity*)Corvantis::Script::ToUserType(tolua_S, 2, 0);
    if (!parent && lua_type(tolua_S, 2) == LUA_TUSERDATA)
        tolua_error(tolua_S, "invalid value in accessing variable 'parent'", NULL);
    self->SetParent(parent, false);
    return 0;
}

#define TOLUA_DISABLE_tolua_set_Entity_world_ptr
static int tolua_set_Entity_world_ptr(lua_State* tolua_S) {
    Entity* self = (Entity*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in accessing variable 'world'", NULL);
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 2, "World", 0, &tolua_err))
        tolua_error(tolua_S, "#vinvalid type in variable assignment.", &tolua_err);
    World* world = (World*)Corvantis::Script::ToUserType(tolua_S, 2, 0);
    if (!world && lua_type(tolua_S, 2) == LUA_TUSERDATA)
        tolua_error(tolua_S, "invalid value in accessing variable 'world'\n     value is a World that was released.",
                    NULL);
    if (world != self->world) {
        const char* refused = !world ? "nil" : self->world ? "another World" : "a World";
        luaL_error(
            tolua_S,
            "invalid value in variable assignment.\n     value is %s; only the entity's own World (nil when it is "
            "in none) may be assigned: an entity never moves to another World.",
            refused);
    }
    return 0;
}

#define TOLUA_DISABLE_tolua_Entity_Entity_SetPosition00
static int tolua_Entity_Entity_SetPosition00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Entity", 0, &tolua_err) ||
        (Corvantis::Script::IsValueNil(tolua_S, 2, &tolua_err) ||
         !Corvantis::Script::IsUserType(tolua_S, 2, "const dVec3", 0, &tolua_err)) ||
        !tolua_isboolean(tolua_S, 3, 1, &tolua_err) || !Corvantis::Script::IsNoObject(tolua_S, 4, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'SetPosition'.", &tolua_err);
        return 0;
    }
    Entity* self = (Entity*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    const dVec3* position = (const dVec3*)Corvantis::Script::ToUserType(tolua_S, 2, 0);
    bool global = tolua_toboolean(tolua_S, 3, false);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'SetPosition'", NULL);
    self->SetPosition(
        Vec3(static_cast<float>(position->x), static_cast<float>(position->y), static_cast<float>(position->z)),
        global);
    return 0;
}

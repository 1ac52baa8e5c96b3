#pragma once
// Hand-written members of the script class Object.
// - The class-id constants are namespace-level in the engine.
// - Release and AddRef refuse views (values that point into another object): releasing one
//   would delete part of a live owner.
// - Release of an engine object gives back a reference the scripts were handed (see
//   Script::HandsReference); beyond those it is refused, so a script never frees a
//   reference the engine holds. AddRef hands the script one more. The scripts' last Release
//   of an entity whose first reference its parent or World gave back releases nothing
//   (Script::ReleasesReference). A script holding no reference to an entity of a world (one
//   a map made) may give back the entity's first reference while it is still counted
//   (Script::GivesBackFirstReference); once it is given back, a further Release is refused.
// - SetUserData keeps a userdata beside the object, so GetUserData gives back the value that
//   was set (Script::SetUserDataValue).

#define CORVANTIS_OBJECT_CONSTANT(name)                       \
    static int tolua_get_Object_##name(lua_State* tolua_S) {  \
        lua_pushnumber(tolua_S, (lua_Number)Corvantis::name); \
        return 1;                                             \
    }
#define TOLUA_DISABLE_tolua_get_Object_PivotClass
CORVANTIS_OBJECT_CONSTANT(PivotClass)
#define TOLUA_DISABLE_tolua_get_Object_ModelClass
CORVANTIS_OBJECT_CONSTANT(ModelClass)
#define TOLUA_DISABLE_tolua_get_Object_CameraClass
CORVANTIS_OBJECT_CONSTANT(CameraClass)
#define TOLUA_DISABLE_tolua_get_Object_DirectionalLightClass
CORVANTIS_OBJECT_CONSTANT(DirectionalLightClass)
#define TOLUA_DISABLE_tolua_get_Object_SpotLightClass
CORVANTIS_OBJECT_CONSTANT(SpotLightClass)
#define TOLUA_DISABLE_tolua_get_Object_PointLightClass
CORVANTIS_OBJECT_CONSTANT(PointLightClass)
#define TOLUA_DISABLE_tolua_get_Object_ListenerClass
CORVANTIS_OBJECT_CONSTANT(ListenerClass)
#define TOLUA_DISABLE_tolua_get_Object_Vec2Class
CORVANTIS_OBJECT_CONSTANT(Vec2Class)
#define TOLUA_DISABLE_tolua_get_Object_Vec3Class
CORVANTIS_OBJECT_CONSTANT(Vec3Class)
#define TOLUA_DISABLE_tolua_get_Object_Vec4Class
CORVANTIS_OBJECT_CONSTANT(Vec4Class)
#define TOLUA_DISABLE_tolua_get_Object_Mat4Class
CORVANTIS_OBJECT_CONSTANT(Mat4Class)
#define TOLUA_DISABLE_tolua_get_Object_SurfaceClass
CORVANTIS_OBJECT_CONSTANT(SurfaceClass)
#define TOLUA_DISABLE_tolua_get_Object_BrushClass
CORVANTIS_OBJECT_CONSTANT(BrushClass)
#define TOLUA_DISABLE_tolua_get_Object_EmitterClass
CORVANTIS_OBJECT_CONSTANT(EmitterClass)
#define TOLUA_DISABLE_tolua_get_Object_AttractorClass
CORVANTIS_OBJECT_CONSTANT(AttractorClass)
#define TOLUA_DISABLE_tolua_get_Object_JointClass
CORVANTIS_OBJECT_CONSTANT(JointClass)
#define TOLUA_DISABLE_tolua_get_Object_LensFlareClass
CORVANTIS_OBJECT_CONSTANT(LensFlareClass)
#define TOLUA_DISABLE_tolua_get_Object_BoneClass
CORVANTIS_OBJECT_CONSTANT(BoneClass)

// Checks of a method without arguments whose self must be an Object that is not a view.
static bool CorvantisCheckNonViewSelf(lua_State* tolua_S, tolua_Error* err) {
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Object", 0, err) || !Corvantis::Script::IsNoObject(tolua_S, 2, err))
        return false;
    if (Corvantis::Script::IsView(tolua_S, 1)) {
        err->index = 1;
        err->array = 0;
        err->type = "non-view Object";
        return false;
    }
    return true;
}

#define TOLUA_DISABLE_tolua_Object_Object_Release00
static int tolua_Object_Object_Release00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!CorvantisCheckNonViewSelf(tolua_S, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'Release'.", &tolua_err);
        return 0;
    }
    Corvantis::Object* self = (Corvantis::Object*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'Release'", NULL);
    bool value = Corvantis::Script::IsValueObject(tolua_S, 1);
    // The entity's first reference, given back by a script that holds none of its own.
    bool first = false;
    if (!value && !Corvantis::Script::TakeScriptReference(self)) {
        first = Corvantis::Script::GivesBackFirstReference(self);
        if (!first) {
            tolua_err.index = 1;
            tolua_err.array = 0;
            tolua_err.type = "Object with a reference held by the script";
            tolua_error(tolua_S, "#ferror in function 'Release'.", &tolua_err);
            return 0;
        }
    }
    if (value && !self->IsInScriptValue() && self->GetRefCount() <= 1 &&
        !Corvantis::Script::IsFreeable(tolua_S, self)) {
        // An object inside another (reached through an engine pointer) dies with its owner.
        tolua_err.index = 1;
        tolua_err.array = 0;
        tolua_err.type = "non-view Object";
        tolua_error(tolua_S, "#ferror in function 'Release'.", &tolua_err);
        return 0;
    }
    int count;
    if (!value && !first && !Corvantis::Script::ReleasesReference(self)) {
        count = self->GetRefCount();
    } else if (self->IsInScriptValue() && self->GetRefCount() <= 1) {
        // Its storage is its script value's own: destroyed in place, freed with the value.
        if (Corvantis::Script::IsValueInScript(tolua_S, 1))
            Corvantis::Script::DestroyValueInScript(tolua_S, 1);
        else
            Corvantis::Script::DestroyInPlace(self);
        count = 0;
    } else {
        count = self->Release();
    }
    lua_pushnumber(tolua_S, (lua_Number)count);
    return 1;
}

#define TOLUA_DISABLE_tolua_Object_Object_AddRef00
static int tolua_Object_Object_AddRef00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!CorvantisCheckNonViewSelf(tolua_S, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'AddRef'.", &tolua_err);
        return 0;
    }
    Corvantis::Object* self = (Corvantis::Object*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'AddRef'", NULL);
    if (!Corvantis::Script::IsValueObject(tolua_S, 1)) Corvantis::Script::AddScriptReference(self);
    int count = self->AddRef();
    lua_pushnumber(tolua_S, (lua_Number)count);
    return 1;
}

// SetUserData and GetUserData give back the value that was set (Script::SetUserDataValue).
#define TOLUA_DISABLE_tolua_Object_Object_SetUserData00
static int tolua_Object_Object_SetUserData00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Object", 0, &tolua_err) ||
        !tolua_isuserdata(tolua_S, 2, 0, &tolua_err) || !Corvantis::Script::IsNoObject(tolua_S, 3, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'SetUserData'.", &tolua_err);
        return 0;
    }
    Corvantis::Object* self = (Corvantis::Object*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'SetUserData'", NULL);
    Corvantis::Script::SetUserDataValue(tolua_S, self, 1, 2);
    return 0;
}

#define TOLUA_DISABLE_tolua_Object_Object_GetUserData00
static int tolua_Object_Object_GetUserData00(lua_State* tolua_S) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "Object", 0, &tolua_err) ||
        !Corvantis::Script::IsNoObject(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, "#ferror in function 'GetUserData'.", &tolua_err);
        return 0;
    }
    Corvantis::Object* self = (Corvantis::Object*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, "invalid 'self' in function 'GetUserData'", NULL);
    Corvantis::Script::PushUserDataValue(tolua_S, self, 1);
    return 1;
}

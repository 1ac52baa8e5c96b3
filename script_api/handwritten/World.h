#pragma once
#include "scene/World.h"
// Hand-written members of the script class World: Update called from a function that the same
// World's Update runs (a "Collision" or "UpdatePhysics" function), and Render from one that
// its Render runs (a "Draw" function), raise a script error naming the call; the running step
// goes on. Another World's Update or Render runs as usual.

static int CorvantisWorldStep(lua_State* tolua_S, const char* name, bool (World::*running)() const,
                              int (World::*step)()) {
    tolua_Error tolua_err;
    if (!Corvantis::Script::IsUserType(tolua_S, 1, "World", 0, &tolua_err) ||
        !Corvantis::Script::IsNoObject(tolua_S, 2, &tolua_err)) {
        tolua_error(tolua_S, (std::string("#ferror in function '") + name + "'.").c_str(), &tolua_err);
        return 0;
    }
    World* self = (World*)Corvantis::Script::ToUserType(tolua_S, 1, 0);
    if (!self) tolua_error(tolua_S, (std::string("invalid 'self' in function '") + name + "'").c_str(), NULL);
    if ((self->*running)()) {
        const std::string call = std::string("World:") + name;
        tolua_error(tolua_S, (call + " called while a " + call + " runs.").c_str(), NULL);
        return 0;
    }
    (self->*step)();
    return 0;
}

#define TOLUA_DISABLE_tolua_World_World_Update00
static int tolua_World_World_Update00(lua_State* tolua_S) {
    return CorvantisWorldStep(tolua_S, "Update", &World::InUpdate, &World::Update);
}

#define TOLUA_DISABLE_tolua_World_World_Render00
static int tolua_World_World_Render00(lua_State* tolua_S) {
    return CorvantisWorldStep(tolua_S, "Render", &World::InRender, &World::Render);
}

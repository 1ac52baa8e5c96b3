// Entity script links: the script instance of an entity (a script component whose instance
// table the entity's script value holds as "script") and the functions the engine calls on
// it by name, with self the instance table.
#include "scene/Entity.h"

extern "C" {
#include <lua.h>
}

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

using StackGuard = Interpreter::StackGuard;

// Pushes the entity's "script" table; false (something else pushed) when it has none.
bool PushScriptTable(Entity* entity) {
    entity->Push(false);
    Interpreter::GetField("script", -1);
    return Interpreter::IsTable(-1);
}

// Pushes script.<name>: true when it is a function, with the script table just below it.
bool PushScriptFunction(Entity* entity, const std::string& name) {
    if (!PushScriptTable(entity)) return false;
    Interpreter::GetField(name, -1);
    return Interpreter::IsFunction(-1);
}

}  // namespace

bool Entity::HasScriptFunction(const std::string& name) {
    if (!Interpreter::GetState()) return false;
    StackGuard guard;
    return PushScriptFunction(this, name);
}

void Entity::SetScriptString(const std::string& field, const std::string& value) {
    if (!Interpreter::GetState()) return;
    StackGuard guard;
    if (!PushScriptTable(this)) return;
    Interpreter::PushString(value);
    Interpreter::SetField(field, -2);
}

std::string Entity::GetScriptString(const std::string& field) {
    if (!Interpreter::GetState()) return "";
    StackGuard guard;
    if (!PushScriptTable(this)) return "";
    Interpreter::GetField(field, -1);
    if (lua_type(Interpreter::GetThread(), -1) != LUA_TSTRING) return "";
    return Interpreter::ToString(-1);
}

void Entity::SetScriptObject(const std::string& field, Object* value) {
    if (!Interpreter::GetState()) return;
    StackGuard guard;
    if (!PushScriptTable(this)) return;
    Interpreter::PushObject(value);
    Interpreter::SetField(field, -2);
}

Object* Entity::GetScriptObject(const std::string& field) {
    if (!Interpreter::GetState()) return nullptr;
    StackGuard guard;
    if (!PushScriptTable(this)) return nullptr;
    Interpreter::GetField(field, -1);
    return Interpreter::IsObject(-1) ? Interpreter::ToObject(-1) : nullptr;
}

void Entity::SetScriptNumber(const std::string& field, float value) {
    if (!Interpreter::GetState()) return;
    StackGuard guard;
    if (!PushScriptTable(this)) return;
    Interpreter::PushFloat(value);
    Interpreter::SetField(field, -2);
}

float Entity::GetScriptNumber(const std::string& field) {
    if (!Interpreter::GetState()) return 0;
    StackGuard guard;
    if (!PushScriptTable(this)) return 0;
    Interpreter::GetField(field, -1);
    return lua_type(Interpreter::GetThread(), -1) == LUA_TNUMBER ? Interpreter::ToNumber(-1) : 0;
}

bool Entity::SetScript(const std::string& path, bool start) {
    // Once destruction has begun ("Delete" has run or is running) the entity takes no script
    // and joins no list.
    if (destructionbegun) return false;
    ReleaseComponent();
    component = Component::Load(path, 0);
    if (!component) return false;
    component->entity = this;
    {
        StackGuard guard;
        // instance.entity = the entity: the instance keeps the entity's script value (and so
        // its "script" field) alive while no script variable holds it.
        component->PushInstance();
        if (!Interpreter::IsTable(-1)) Corvantis::Debug::Error("Err");
        Push(false);
        Interpreter::SetField("entity", -2);
        Push(false);
        Interpreter::PushValue(-2);
        if (!Interpreter::IsTable(-1)) Corvantis::Debug::Error("Err");
        Interpreter::SetField("script", -2);
    }
    if (!renderable && (HasScriptFunction("Draw") || HasScriptFunction("DrawEach"))) {
        renderable = 1;
        AddRenderableCount(1);
    }
    if (world) {
        if (!updateworldlisted) {
            updateworldlisted = 1;
            updateworldlink = World::Link(world->updateworldlist, this);
        }
        if (!updatephysicslisted) {
            updatephysicslisted = 1;
            updatephysicslink = World::Link(world->updatephysicslist, this);
        }
    }
    if (start) CallFunction("Start", nullptr);
    return true;
}

bool Entity::CallFunction(const std::string& name, Object* extra) {
    if (!component) return false;
    StackGuard guard;
    if (!PushScriptFunction(this, name)) return false;
    Interpreter::PushValue(-2);
    if (extra) extra->Push(false);
    return Interpreter::Invoke(extra ? 2 : 1, 0, 0);
}

bool Entity::CallCollisionFunction(const std::string& name, Entity* other, const Vec3& position,
                                   const Vec3& normal, float speed) {
    if (!component) return false;
    StackGuard guard;
    if (!PushScriptFunction(this, name)) return false;
    Interpreter::PushValue(-2);
    Interpreter::PushObject(other);
    Interpreter::PushVec3(position);
    Interpreter::PushVec3(normal);
    Interpreter::PushFloat(speed);
    return Interpreter::Invoke(5, 0, 0);
}

void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

Component* Entity::GetComponent(const std::string&) { return component; }

void Entity::ReleaseComponent() {
    if (!component) return;
    Component* c = component;
    component = nullptr;
    c->entity = nullptr;
    c->Release();
}

std::string Entity::Debug() {
    std::string text = "{0xhexaddress=" + GetAddress(this);
    text += ",position=" + position.Debug() + ",rotation=" + rotation.Debug() + ",scale=" + scale.Debug();
    text += ",mat=" + mat.Debug() + ",localaabb=" + localaabb.Debug() + ",aabb=" + aabb.Debug();
    text += ",recursiveaabb=" + recursiveaabb.Debug();
    text += ",color={0=" + color[0].Debug() + ",1=" + color[1].Debug() + ",2=" + color[2].Debug() + "}";
    text += ",parent=" + GetAddress(parent);
    text += ",kids={";
    int index = 0;
    for (Entity* child : kids) {
        if (index) text += ",";
        text += "[" + std::to_string(index++) + "]=" + GetAddress(child);
    }
    return text + "}}";
}

}  // namespace Corvantis

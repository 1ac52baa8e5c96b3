// Entity script links: the script instance of an entity and the functions the engine calls
// on it by name. Until script components exist an entity has no script: every call answers
// false and every script field its default.
#include "scene/Entity.h"

namespace Corvantis {

bool Entity::HasScriptFunction(const std::string&) { return false; }

void Entity::SetScriptString(const std::string&, const std::string&) {}

std::string Entity::GetScriptString(const std::string&) { return ""; }

void Entity::SetScriptObject(const std::string&, Object*) {}

Object* Entity::GetScriptObject(const std::string&) { return nullptr; }

void Entity::SetScriptNumber(const std::string&, float) {}

float Entity::GetScriptNumber(const std::string&) { return 0; }

bool Entity::SetScript(const std::string&, bool)
{
    ReleaseComponent();
    return false;
}

bool Entity::CallFunction(const std::string&, Object*)
{
    if (!component) return false;
    return false;
}

bool Entity::CallCollisionFunction(const std::string&, Entity*, const Vec3&, const Vec3&, float)
{
    if (!component) return false;
    return false;
}

void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

Component* Entity::GetComponent(const std::string&) { return component; }

void Entity::ReleaseComponent()
{
    if (!component) return;
    // A component is an Object at offset 0.
    Object* c = reinterpret_cast<Object*>(component);
    component = nullptr;
    c->Release();
}

std::string Entity::Debug()
{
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

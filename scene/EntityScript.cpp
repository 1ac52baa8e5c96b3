// Entity script links: the script instance of an entity (a script component whose instance
// table the entity's script value holds as "script") and the functions the engine calls on
// it by name, with self the instance table.
#include "scene/Entity.h"

#include "scene/ScriptCalls.h"
#include "scene/World.h"

namespace Corvantis {

bool Entity::HasScriptFunction(const std::string& name) { return ScriptCalls::HasFunction(this, name); }

void Entity::SetScriptString(const std::string& field, const std::string& value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

std::string Entity::GetScriptString(const std::string& field) { return ScriptCalls::GetString(this, field); }

void Entity::SetScriptObject(const std::string& field, Object* value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

Object* Entity::GetScriptObject(const std::string& field) { return ScriptCalls::GetObject(this, field); }

void Entity::SetScriptNumber(const std::string& field, float value) {
    ScriptCalls::SetField(this, field, ScriptValue(value));
}

float Entity::GetScriptNumber(const std::string& field) { return ScriptCalls::GetNumber(this, field); }

bool Entity::SetScript(const std::string& path, bool start) {
    // Once destruction has begun ("Delete" has run or is running) the entity takes no script
    // and joins no list.
    if (destructionbegun) return false;
    ReleaseComponent();
    if (!ScriptCalls::Attach(this, path)) return false;
    if (!renderable && (HasScriptFunction("Draw") || HasScriptFunction("DrawEach"))) {
        renderable = 1;
        AddRenderableCount(1);
    }
    // Back on every call list the World pruned it from: the next walks prune it again where
    // the new script has no such function.
    JoinWorldUpdateLists();
    if (start) CallFunction("Start", nullptr);
    return true;
}

bool Entity::CallFunction(const std::string& name, Object* extra) {
    if (!component) return false;
    ScriptValue argument(extra);
    return ScriptCalls::Call(this, name, &argument, extra ? 1 : 0);
}

bool Entity::CallCollisionFunction(const std::string& name, Entity* other, const Vec3& position, const Vec3& normal,
                                   float speed) {
    if (!component) return false;
    const ScriptValue arguments[] = {ScriptValue(other), ScriptValue(position), ScriptValue(normal),
                                     ScriptValue(speed)};
    return ScriptCalls::Call(this, name, arguments, 4);
}

void Entity::OnCollision(Entity*, const Vec3&, const Vec3&, float) {}

Component* Entity::GetComponent(const std::string&) { return component; }

void Entity::ReleaseComponent() {
    if (!component) return;
    Component* c = component;
    component = nullptr;
    ScriptCalls::Detach(c);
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

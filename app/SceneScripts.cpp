// The scene's script calls over the one script state: the same stack protocol for every
// call, guarded so that each leaves the stack as it found it.
#include "app/SceneScripts.h"

#include <vector>

extern "C" {
#include <lua.h>
}

#include "app/Component.h"
#include "app/Interpreter.h"
#include "core/Debug.h"
#include "scene/Entity.h"
#include "scene/ScriptCalls.h"

namespace Corvantis {

namespace {

using StackGuard = Interpreter::StackGuard;
using CollectorHold = Interpreter::CollectorHold;
template <auto F>
using Held = Interpreter::Held<F>;

void Push(const ScriptValue& value) {
    switch (value.kind) {
    case ScriptValue::Kind::Nil:
        Interpreter::PushNull();
        break;
    case ScriptValue::Kind::Object:
        Interpreter::PushObject(value.object);
        break;
    case ScriptValue::Kind::OwnedObject:
        if (value.object)
            value.object->Push(true);
        else
            Interpreter::PushNull();
        break;
    case ScriptValue::Kind::String:
        Interpreter::PushString(*value.text);
        break;
    case ScriptValue::Kind::Float:
        Interpreter::PushFloat(value.number);
        break;
    case ScriptValue::Kind::Int:
        Interpreter::PushInt(value.integer);
        break;
    case ScriptValue::Kind::Bool:
        Interpreter::PushBool(value.boolean);
        break;
    case ScriptValue::Kind::Vec3:
        Interpreter::PushVec3(*value.vector);
        break;
    case ScriptValue::Kind::Slot:
        Interpreter::PushValue(value.integer);
        break;
    }
}

// ---- an entity's script ----

// Pushes the entity's "script" table; false (something else pushed) when it has none. Once
// the entity has its script value, the table is read from that value's peer where it stands,
// with no push of the entity (whose lookups by class name cost more than the rest of asking
// for a function); anything else takes the full lookup. Either way the answer is what
// entity.script reads now: nothing of it is kept between calls.
bool PushScriptTable(Entity* entity) {
    if (!Interpreter::PushPeerField(entity, "script")) {
        entity->Push(false);
        Interpreter::GetField("script", -1);
    }
    return Interpreter::IsTable(-1);
}

// Pushes script.<name>: true when it is a function, with the script table just below it.
bool PushScriptFunction(Entity* entity, const std::string& name) {
    if (!PushScriptTable(entity)) return false;
    Interpreter::GetField(name, -1);
    return Interpreter::IsFunction(-1);
}

// Pushes script.<name> as PushScriptFunction does, with the quick read when it can answer
// (no collector hold: it runs and makes nothing), else the full lookup under a hold, which
// also keeps the name for the next quick read.
bool PushFunction(Entity* entity, const std::string& name) {
    const Component* component = entity->component;
    if (component && Interpreter::PushScriptMember(component->value, component->valuestate, entity, name))
        return Interpreter::IsFunction(-1);
    CollectorHold hold;
    Interpreter::RememberName(name);
    return PushScriptFunction(entity, name);
}

bool HasFunction(Entity* entity, const std::string& name) {
    if (!Interpreter::GetState()) return false;
    StackGuard guard;
    return PushFunction(entity, name);
}

bool Call(Entity* entity, const std::string& name, const ScriptValue* arguments, int count) {
    if (!Interpreter::GetState()) return false;
    StackGuard guard;
    if (!PushFunction(entity, name)) return false;
    CollectorHold hold;
    ComponentBase::KeepLoadingScript loading;
    Interpreter::PushValue(-2);
    for (int i = 0; i < count; ++i) Push(arguments[i]);
    return Interpreter::Invoke(count + 1, 0, 0);
}

void SetField(Entity* entity, const std::string& field, const ScriptValue& value) {
    if (!Interpreter::GetState()) return;
    StackGuard guard;
    if (!PushScriptTable(entity)) return;
    Push(value);
    Interpreter::SetField(field, -2);
}

// Pushes script.<field>: false (something else pushed) when the entity has no script table.
bool PushField(Entity* entity, const std::string& field) {
    if (!PushScriptTable(entity)) return false;
    Interpreter::GetField(field, -1);
    return true;
}

std::string GetString(Entity* entity, const std::string& field) {
    if (!Interpreter::GetState()) return "";
    StackGuard guard;
    if (!PushField(entity, field)) return "";
    if (lua_type(Interpreter::GetThread(), -1) != LUA_TSTRING) return "";
    return Interpreter::ToString(-1);
}

float GetNumber(Entity* entity, const std::string& field) {
    if (!Interpreter::GetState()) return 0;
    StackGuard guard;
    if (!PushField(entity, field)) return 0;
    return lua_type(Interpreter::GetThread(), -1) == LUA_TNUMBER ? Interpreter::ToNumber(-1) : 0;
}

Object* GetObject(Entity* entity, const std::string& field) {
    if (!Interpreter::GetState()) return nullptr;
    StackGuard guard;
    if (!PushField(entity, field)) return nullptr;
    return Interpreter::IsObject(-1) ? Interpreter::ToObject(-1) : nullptr;
}

void Detach(Component* component) {
    component->entity = nullptr;
    component->ForgetValue();
    component->Release();
}

// The entities whose script file is loading, innermost last; one destroyed meanwhile becomes
// null.
std::vector<Entity*> attaching;

void ForgetAttaching(Object* object) {
    for (Entity*& entity : attaching)
        if (entity == object) entity = nullptr;
}

bool Attach(Entity* entity, const std::string& path) {
    // A script file's first load runs the file (and a finalizer may run there): it may
    // destroy the entity, a forced clear of its World among the ways. The entity is then left
    // alone, and the component goes.
    void* forget = reinterpret_cast<void*>(&ForgetAttaching);
    attaching.push_back(entity);
    entity->AddHook(DestroyHook, forget);
    Component* component = Component::Load(path, 0);
    const bool alive = attaching.back() != nullptr;
    attaching.pop_back();
    if (!alive) {
        if (component) component->Release();
        return false;
    }
    entity->RemoveHook(DestroyHook, forget);
    if (!component) return false;
    // The file gave the entity a script of its own meanwhile: this one replaces it.
    if (Component* earlier = entity->component) {
        entity->component = nullptr;
        Detach(earlier);
    }
    entity->component = component;
    component->entity = entity;
    StackGuard guard;
    // instance.entity = the entity: the instance keeps the entity's script value (and so
    // its "script" field) alive while no script variable holds it.
    component->PushInstance();
    if (!Interpreter::IsTable(-1)) Corvantis::Debug::Error("Err");
    entity->Push(false);
    Interpreter::SetField("entity", -2);
    entity->Push(false);
    Interpreter::PushValue(-2);
    if (!Interpreter::IsTable(-1)) Corvantis::Debug::Error("Err");
    Interpreter::SetField("script", -2);
    entity->Push(false);
    component->KeepValue();
    return true;
}

const std::string* ScriptPath(Component* component) { return component->base ? &component->base->path : nullptr; }

std::string ScriptFile(Component* component) { return component->base ? component->base->LogPath() : std::string(); }

// ---- global functions and the script stack ----

// As Interpreter::StackGuard does.
int SaveStack() {
    int size = Interpreter::GetStackSize();
    Interpreter::raising = false;
    return size;
}

void RestoreStack(int size) {
    if (!Interpreter::raising) Interpreter::SetStackSize(size);
}

int HoldValue(Object* object) {
    Interpreter::PushObject(object);
    return Interpreter::GetStackSize();
}

bool Holds(int slot, Object* object) {
    return Interpreter::GetStackSize() >= slot && Interpreter::ToObject(slot) == object;
}

bool CallGlobal(const std::string& name, const ScriptValue* arguments, int count) {
    StackGuard guard;
    Interpreter::GetGlobal(name);
    if (!Interpreter::IsFunction(-1)) return false;
    for (int i = 0; i < count; ++i) Push(arguments[i]);
    return Interpreter::Invoke(count, 0);
}

// ---- script components ----

const std::string* PropertyType(Component* component, const std::string& name) {
    if (!component->base) return nullptr;
    auto type = component->base->propertytypes.find(name);
    return type == component->base->propertytypes.end() ? nullptr : &type->second;
}

void SetProperty(Component* component, const std::string& name, const ScriptValue& value) {
    switch (value.kind) {
    case ScriptValue::Kind::Nil:
        component->SetValue(name, nullptr, false);
        break;
    case ScriptValue::Kind::Object:
        component->SetValue(name, value.object, false);
        break;
    case ScriptValue::Kind::OwnedObject:
        component->SetValue(name, value.object, true);
        break;
    case ScriptValue::Kind::String:
        component->SetValue(name, *value.text);
        break;
    case ScriptValue::Kind::Float:
        component->SetValue(name, value.number);
        break;
    case ScriptValue::Kind::Int:
        component->SetValue(name, value.integer);
        break;
    case ScriptValue::Kind::Bool:
        component->SetValue(name, value.boolean);
        break;
    case ScriptValue::Kind::Vec3:
    case ScriptValue::Kind::Slot:
        // A component keeps no borrowed vector or stack value: the caller hands it an object.
        Debug::Error("Property \"" + name + "\" takes no borrowed value.");
    }
}

Connection* Connect(Component* source, const std::string& output, Component* target, const std::string& function) {
    return source->AddConnection(output, target, function);
}

void SetArgument(Connection* connection, Component* component, const std::string& function, unsigned index) {
    connection->SetArgument(component, function, index);
}

}  // namespace

void InstallSceneScripts() {
    // Each with the collector held (Interpreter::CollectorHold): no finalizer runs in the
    // scene's frames, only in the scripts these calls run. ScriptPath, ScriptFile and PropertyType read
    // the component's own record and never touch the state: they need no hold. HasFunction
    // and Call hold it themselves, past their quick read (which neither runs nor makes
    // anything).
    ScriptCalls::HasFunction = HasFunction;
    ScriptCalls::Call = Call;
    ScriptCalls::SetField = Held<SetField>::Call;
    ScriptCalls::GetString = Held<GetString>::Call;
    ScriptCalls::GetNumber = Held<GetNumber>::Call;
    ScriptCalls::GetObject = Held<GetObject>::Call;
    ScriptCalls::Attach = Held<Attach>::Call;
    ScriptCalls::Detach = Held<Detach>::Call;
    ScriptCalls::ScriptPath = ScriptPath;
    ScriptCalls::ScriptFile = ScriptFile;
    ScriptCalls::SaveStack = Held<SaveStack>::Call;
    ScriptCalls::RestoreStack = Held<RestoreStack>::Call;
    ScriptCalls::HoldValue = Held<HoldValue>::Call;
    ScriptCalls::Holds = Held<Holds>::Call;
    ScriptCalls::CallGlobal = Held<CallGlobal>::Call;
    ScriptCalls::PropertyType = PropertyType;
    ScriptCalls::SetProperty = Held<SetProperty>::Call;
    ScriptCalls::Connect = Held<Connect>::Call;
    ScriptCalls::SetArgument = Held<SetArgument>::Call;
}

}  // namespace Corvantis

#include "app/Component.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "app/Interpreter.h"
#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "scene/Entity.h"

namespace Corvantis {

namespace {

using StackGuard = Interpreter::StackGuard;

// The property type of one script line, as "Script.<name>=<value> --<type> ...": false when
// the line declares none.
bool ReadPropertyLine(const std::string& line, std::string* name, std::string* type) {
    if (line.empty()) return false;
    std::vector<std::string> pieces = String::Split(line, "--");
    if (pieces.size() < 2) return false;
    std::string comment = String::Trim(pieces[1]);
    if (comment.empty()) return false;
    std::vector<std::string> words = String::Split(comment, "");
    std::string word = words.empty() ? "" : String::Trim(words[0]);
    std::string code = String::Trim(pieces[0]);
    if (code.compare(0, 7, "Script.") != 0) return false;
    std::vector<std::string> assignment = String::Split(code.substr(7), "=");
    if (assignment.size() != 2) return false;
    *name = String::Trim(assignment[0]);
    *type = String::Lower(word);
    return true;
}

// How many script files' main chunks are running now, one inside another.
int loadingfiles = 0;

// The cache of the script classes loaded while there is no graphics driver. Never deleted: a
// class may go during static destruction.
Driver* ScriptClassCache() {
    static Driver* cache = new Driver;
    return cache;
}

}  // namespace

// ---- ComponentBase ----

ComponentBase::KeepLoadingScript::KeepLoadingScript() : ref(LUA_NOREF) {
    if (loadingfiles == 0 || !Interpreter::GetState()) return;
    StackGuard guard;
    Interpreter::GetGlobal("Script");
    state = Interpreter::GetState();
    ref = luaL_ref(Interpreter::GetThread(), LUA_REGISTRYINDEX);
}

ComponentBase::KeepLoadingScript::~KeepLoadingScript() {
    // Nothing here raises past its caller (the runs and lookups above are protected); were
    // an error unwinding anyway, the stack is left alone for the call that catches it.
    if (!state || state != Interpreter::GetState() || Interpreter::raising) return;
    lua_State* L = Interpreter::GetThread();
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    Interpreter::SetGlobal("Script");
}

ComponentBase::ComponentBase() : classref(LUA_NOREF) {}

ComponentBase::~ComponentBase() {
    if (!path.empty()) System::Print("Deleting script \"" + LogPath() + "\"");
    Reset();
}

std::string ComponentBase::GetClassName() { return "ComponentBase"; }

Asset* ComponentBase::Copy() { return nullptr; }

void ComponentBase::ForgetClassTable() {
    if (classref != LUA_NOREF && classstate == Interpreter::GetState() && classstate)
        luaL_unref(classstate, LUA_REGISTRYINDEX, classref);
    classref = LUA_NOREF;
    classstate = nullptr;
}

void ComponentBase::PushClassTable() {
    lua_State* L = Interpreter::GetThread();
    if (classref == LUA_NOREF || classstate != Interpreter::GetState())
        lua_pushnil(L);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, classref);
}

bool ComponentBase::Reload(int) {
    // The path doubles as the cache key: lower case.
    path = String::Lower(path);
    StackGuard guard;
    propertytypes.clear();
    // The chunk is run by the spelling the load opened, which the disk finds at once.
    const std::string file = LogPath();
    Stream* stream = ReadOwnFile();
    if (!stream) return false;
    while (!stream->EOF()) {
        std::string name, type;
        if (ReadPropertyLine(stream->ReadLine(), &name, &type)) propertytypes[name] = type;
    }
    stream->Release();
    classname = FileSystem::StripAll(path);

    // A load nested in another file's load gives that file its Script back, whether this
    // one succeeds or fails; a load of its own clears Script, or leaves what a failed file
    // filled.
    KeepLoadingScript outer;
    Interpreter::NewTable();
    Interpreter::SetGlobal("Script");
    ++loadingfiles;
    const bool ran = Interpreter::ExecuteFile(file);
    --loadingfiles;
    if (!ran) return false;
    ForgetClassTable();
    lua_State* L = Interpreter::GetThread();
    Interpreter::GetGlobal("Script");
    Interpreter::PushValue(-1);
    classstate = Interpreter::GetState();
    classref = luaL_ref(L, LUA_REGISTRYINDEX);
    Interpreter::SetGlobal(classname);
    Interpreter::PushNull();
    Interpreter::SetGlobal("Script");
    return true;
}

void ComponentBase::Reset() {
    if (!Interpreter::GetState()) return;
    // The clean-up sets Script; one during a file's load gives that file its own back.
    KeepLoadingScript loading;
    {
        StackGuard guard;
        PushClassTable();
        if (Interpreter::IsTable(-1)) {
            // The global Script refers to the class while it cleans up (and afterwards).
            Interpreter::PushValue(-1);
            Interpreter::SetGlobal("Script");
            Interpreter::GetField("Cleanup", -1);
            if (Interpreter::IsFunction(-1)) {
                Interpreter::PushValue(-2);
                Interpreter::Invoke(1, 0, 0);
            }
        }
    }
    {
        // The class global goes only while it is still this base's class: another file of
        // the same name may have replaced it.
        StackGuard guard;
        PushClassTable();
        Interpreter::GetGlobal(classname);
        lua_State* L = Interpreter::GetThread();
        if (!classname.empty() && classref != LUA_NOREF && lua_rawequal(L, -1, -2)) {
            Interpreter::PushNull();
            Interpreter::SetGlobal(classname);
        }
    }
    ForgetClassTable();
}

void ComponentBase::CopyClassInto() {
    lua_State* L = Interpreter::GetThread();
    PushClassTable();
    if (!lua_istable(L, -1)) Corvantis::Debug::Error("Script classname " + classname + " not found.");
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_settable(L, -5);
    }
    lua_pop(L, 1);
}

Component* ComponentBase::Instance() {
    StackGuard guard;
    Component* component = new Component(this);
    Interpreter::GetGlobal("componenttable");
    Interpreter::PushObject(component);
    Interpreter::NewTable();
    Interpreter::SetTable(-3);
    Interpreter::PushObject(component);
    Interpreter::GetTable(-2);
    Interpreter::PushString("component");
    Interpreter::PushObject(component);
    Interpreter::SetTable(-3);
    CopyClassInto();
    AddRef();
    return component;
}

void ComponentBase::Attach(Entity* entity) {
    StackGuard guard;
    Interpreter::GetGlobal("entityscripttable");
    Interpreter::PushObject(entity);
    Interpreter::NewTable();
    Interpreter::SetTable(-3);
    Interpreter::PushObject(entity);
    Interpreter::GetTable(-2);
    CopyClassInto();
}

// ---- Component ----

Component::Component(ComponentBase* b) : base(b) {}

Component::~Component() {
    // Whoever releases the component last (a script among them), the collector holds still
    // until the connections and the instance entry are gone.
    Interpreter::CollectorHold hold;
    ForgetValue();
    // Each connection is deleted with this end cleared, so it leaves only the other end.
    std::list<Connection*> in = inputs;
    for (Connection* c : in) {
        c->target = nullptr;
        delete c;
    }
    inputs.clear();
    std::list<Connection*> out = outputs;
    for (Connection* c : out) {
        c->source = nullptr;
        delete c;
    }
    outputs.clear();
    for (auto& [connection, index] : namedby) connection->arguments[index].component = nullptr;
    namedby.clear();

    if (Interpreter::GetState() && HasScriptValue()) {
        // Raw: no script (a metamethod of the globals or of the table) runs in a destructor.
        StackGuard guard;
        lua_State* s = Interpreter::GetThread();
        lua_pushliteral(s, "componenttable");
        lua_rawget(s, LUA_GLOBALSINDEX);
        if (Interpreter::IsTable(-1)) {
            Interpreter::PushObject(this);
            Interpreter::PushNull();
            lua_rawset(s, -3);
        }
    }
    for (Object* copy : copies) delete copy;
    copies.clear();
    if (base) base->Release();
    base = nullptr;
}

std::string Component::GetClassName() { return "Component"; }

Component* Component::Load(const std::string& path, int flags) {
    // The classes live in the graphics driver's cache; a game whose graphics cannot start
    // keeps them in a cache of their own, where a class loaded meanwhile stays.
    Driver* driver = GraphicsDriver::GetCurrent();
    Driver* own = ScriptClassCache();
    if (!driver || (!own->assetcache.empty() && own->FindAsset(path) && !driver->FindAsset(path))) driver = own;
    auto lines = [](const std::string& real) {
        return Asset::LoadLines{"Loading component \"" + real + "...\"", "Failed to load component \"" + real + "\""};
    };
    auto instance = [](Asset* asset) -> Object* {
        Component* made = static_cast<ComponentBase*>(asset)->Instance();
        Corvantis::Debug::Assert(made->GetRefCount() == 1, "Component ref count does not equal 1.");
        return made;
    };
    Object* made = Asset::LoadInstance(
        driver, path, flags & Asset::CreateNew, lines, []() -> Asset* { return new ComponentBase; },
        [](Asset* a) { return dynamic_cast<ComponentBase*>(a) != nullptr; }, instance);
    return static_cast<Component*>(made);
}

void Component::KeepValue() {
    ForgetValue();
    value = Interpreter::KeepValue();
    valuestate = Interpreter::StateSerial();
}

void Component::ForgetValue() {
    Interpreter::ForgetValue(value, valuestate);
    value = 0;
}

void Component::PushInstance() {
    Interpreter::GetGlobal("componenttable");
    Interpreter::PushObject(this);
    Interpreter::GetTable(-2);
    Interpreter::Remove(-2);
}

namespace {
// componenttable[component][key] = the value that push() leaves on the stack.
template <class Push>
void SetInstanceField(Component* component, const std::string& key, Push push) {
    StackGuard guard;
    component->PushInstance();
    if (!Interpreter::IsTable(-1)) return;
    Interpreter::PushString(key);
    push();
    Interpreter::SetTable(-3);
}
}  // namespace

void Component::SetValue(const std::string& key, const Object& value) {
    Object* copy = new Object(value);
    copies.push_back(copy);
    SetInstanceField(this, key, [copy]() { copy->Push(false); });
}

void Component::SetValue(const std::string& key, Object* object, bool takeownership) {
    SetInstanceField(this, key, [=]() {
        if (object)
            object->Push(takeownership);
        else
            Interpreter::PushNull();
    });
}

void Component::SetValue(const std::string& key, const std::string& value) {
    SetInstanceField(this, key, [&value]() { Interpreter::PushString(value); });
}

void Component::SetValue(const std::string& key, float value) {
    SetInstanceField(this, key, [=]() { Interpreter::PushFloat(value); });
}

void Component::SetValue(const std::string& key, int value) {
    SetInstanceField(this, key, [=]() { Interpreter::PushInt(value); });
}

void Component::SetValue(const std::string& key, bool value) {
    SetInstanceField(this, key, [=]() { Interpreter::PushBool(value); });
}

}  // namespace Corvantis

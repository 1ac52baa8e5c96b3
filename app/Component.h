#pragma once
// Script components: the behaviour an entity gets from a script file.
//
// A script file fills a table named `Script`; the loaded file is a ComponentBase (an asset in
// the graphics driver's cache, keyed by the lower-case real path; while no graphics driver
// can start, in a cache of its own, so that attaching a script never needs graphics), which
// keeps that table as its class table, also under a global named after the file. Each entity
// that uses the file gets a Component: one instance table, componenttable[component],
// holding a shallow copy of the class fields plus "component" (and "entity", set by
// Entity::SetScript).
//
// Connections wire components together: an output of one component (fired by
// CallOutputs) calls a function of another, with arguments whose values come from functions
// of further components at the moment of the call.
//
// Main thread only; everything here touches the one script state.
//
// The base keeps its class table in a registry reference, so same-named files in two folders
// never copy each other's class. The entity's script value holds the instance table as
// "script", which holds the entity back as "entity". While a file's main chunk runs, what the
// engine runs inside it (a nested file load, a class's "Cleanup", an entity function: each a
// ComponentBase::KeepLoadingScript) gives the global Script back as it found it, so the file
// goes on filling its own table.
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "files/Asset.h"

struct lua_State;

namespace Corvantis {

class Component;
class Connection;
class Entity;

class ComponentBase : public Asset {
public:
    // The name of the script global holding the class table: the file name without folder
    // and extension, lower case.
    std::string classname;
    // Exposed property name -> lower-case type word of its comment ("Script.health=100 --int").
    std::map<std::string, std::string> propertytypes;

    ComponentBase();
    // "Deleting script \"<path>\"" when the path is set, then Reset.
    ~ComponentBase() override;

    std::string GetClassName() override;
    // Reads the property comments, runs the file and keeps its Script table as the class.
    bool Reload(int flags) override;
    // Calls the class's "Cleanup" and drops the class global while it is still this class.
    void Reset() override;
    // A component base cannot be copied.
    Asset* Copy() override;
    // entityscripttable[entity] = a per-entity copy of the class table.
    virtual void Attach(Entity* entity);
    // A new component with its instance table; holds one more reference on this base.
    virtual Component* Instance();

    // While a script file's load is under way, keeps that file's global Script: what runs
    // meanwhile (a file it loads, a clean-up, an entity function) gets it back at its end.
    // Outside every load it does nothing.
    class KeepLoadingScript {
    public:
        KeepLoadingScript();
        ~KeepLoadingScript();
        KeepLoadingScript(const KeepLoadingScript&) = delete;
        KeepLoadingScript& operator=(const KeepLoadingScript&) = delete;

    private:
        int ref;
        lua_State* state = nullptr;
    };

private:
    // Pushes this base's own class table (nil when it has none).
    void PushClassTable();
    // Drops the registry reference to the class table.
    void ForgetClassTable();
    // Copies every field of this base's class table into the table at the top of the stack;
    // "Script classname <name> not found." when the class is not a table.
    void CopyClassInto();

    // The class table in the registry of `classstate` (each base copies from its own table,
    // even after another file of the same name replaced the global).
    int classref;
    lua_State* classstate = nullptr;
};

// A value source of a connection: the first result of `function` on `component`'s instance.
class Argument {
public:
    Component* component = nullptr;  // null: the value is nil
    std::string function;

    Argument() = default;
    Argument(const Argument&) = default;
    Argument& operator=(const Argument&) = default;
    virtual ~Argument() = default;
    // Pushes exactly one value; true when it came from a script call.
    virtual bool Evaluate();
};

class Connection {
public:
    Component* target = nullptr;  // null once the target is being destroyed
    Component* source = nullptr;  // null once the source is being destroyed
    std::string output;
    std::string function;
    std::vector<Argument> arguments;
    std::list<Connection*>::iterator inputposition;
    std::list<Connection*>::iterator outputposition;
    // Distinguishes this connection from a later one made at the same address.
    std::uint64_t serial;

    Connection(Component* source, Component* target, const std::string& output, const std::string& function);
    // Leaves the lists of the components still set, and the back-links of its arguments.
    virtual ~Connection();
    // Calls the target's function with the arguments; the result of the call.
    virtual bool Execute();
    // Sets argument `index` (from 0), extending the list with nil arguments.
    void SetArgument(Component* component, const std::string& function, unsigned index);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

class Component : public Object {
public:
    ComponentBase* base;
    Entity* entity = nullptr;  // set by Entity::SetScript; not owned
    std::list<Connection*> outputs;
    std::list<Connection*> inputs;
    // Connections with an argument naming this component (one entry per argument), so that
    // those arguments evaluate to nil once this component is gone.
    std::multimap<Connection*, int> namedby;
    // The copies made by SetValue(key, const Object&): plain Objects have no script collector,
    // so the component owns them and deletes them with itself.
    std::vector<Object*> copies;
    // The number under which the entity's script value is kept (Interpreter::KeepValue, in
    // the state numbered valuestate; 0: none) while the entity uses this component: the
    // engine's quick reads of the entity's script functions start from it
    // (Interpreter::PushScriptMember).
    int value = 0;
    unsigned valuestate = 0;

    explicit Component(ComponentBase* base);
    // Deletes its connections, clears the arguments naming it, leaves componenttable and
    // releases its base.
    ~Component() override;

    // A new instance of the script at path (the loaded base is cached in the current graphics
    // driver, or, while no graphics driver can start, in a cache of the script host's own);
    // null when the script does not load. Only the flag Asset::CreateNew is honoured.
    static Component* Load(const std::string& path, int flags = 0);

    std::string GetClassName() override;

    // componenttable[this][key] = value.
    virtual void SetValue(const std::string& key, const Object& value);  // a copy, see `copies`
    virtual void SetValue(const std::string& key, Object* object, bool takeownership);
    virtual void SetValue(const std::string& key, const std::string& value);
    virtual void SetValue(const std::string& key, float value);
    virtual void SetValue(const std::string& key, int value);
    virtual void SetValue(const std::string& key, bool value);
    // Text literals are text (without this they would pick the bool form).
    void SetValue(const std::string& key, const char* value) { SetValue(key, std::string(value)); }

    // A new connection from this component's output to target's function.
    virtual Connection* AddConnection(const std::string& output, Component* target, const std::string& function);
    // Executes, in the order they were added, the outputs named `output`.
    virtual void CallOutputs(const std::string& output);

    // Keeps the value at the top of the stack (popped) as the entity's script value.
    void KeepValue();
    // Drops the entity's script value.
    void ForgetValue();
    // Pushes componenttable[this] (nil when missing).
    void PushInstance();
};

}  // namespace Corvantis

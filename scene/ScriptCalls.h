#pragma once
// What the scene asks of scripts: an entity's script functions and fields, attaching a
// script file, global hook functions, the script components' properties and connections.
// The composition root installs these once (InstallScriptHost); until then each answers as if
// there were no script state (false, "", 0, null) and the scene runs without scripts. Main
// thread only.
//
// Every call keeps the script stack as it found it, reports a failed script call as a
// "Lua Error: " line and answers false, and refuses a run past the host's nesting limit in
// the same way; none raises through the caller.
#include <string>

namespace Corvantis {

class Component;
class Connection;
class Entity;
class Object;
class Vec3;

// A value handed to a script: a call's argument or a field's new value. It only points at
// a text or vector it names, which must outlive the call; making one costs nothing.
struct ScriptValue {
    enum class Kind : unsigned char { Nil, Object, OwnedObject, String, Float, Int, Bool, Vec3, Slot };

    ScriptValue() : kind(Kind::Nil), integer(0) {}
    // An object's script value (nil for null); with takeownership the script collector
    // deletes the object.
    ScriptValue(Corvantis::Object* object, bool takeownership = false)
        : kind(takeownership ? Kind::OwnedObject : Kind::Object), object(object) {}
    ScriptValue(const std::string& text) : kind(Kind::String), text(&text) {}
    ScriptValue(const char*) = delete;  // would otherwise pick the bool form
    ScriptValue(float number) : kind(Kind::Float), number(number) {}
    ScriptValue(int integer) : kind(Kind::Int), integer(integer) {}
    ScriptValue(bool boolean) : kind(Kind::Bool), boolean(boolean) {}
    ScriptValue(const Corvantis::Vec3& vector) : kind(Kind::Vec3), vector(&vector) {}
    // The value at a slot of the script stack (from ScriptCalls::HoldValue).
    static ScriptValue AtSlot(int slot) {
        ScriptValue value;
        value.kind = Kind::Slot;
        value.integer = slot;
        return value;
    }

    Kind kind;
    union {
        Corvantis::Object* object;
        const std::string* text;
        float number;
        int integer;  // also the slot
        bool boolean;
        const Corvantis::Vec3* vector;
    };
};

struct ScriptCalls {
    // ---- an entity's script: its "script" table, the instance of its script component ----

    // Whether script.<name> is a function.
    static bool (*HasFunction)(Entity* entity, const std::string& name);
    // script.<name>(script, arguments...): false when it is no function or the call failed.
    static bool (*Call)(Entity* entity, const std::string& name, const ScriptValue* arguments, int count);
    // script.<field> = value.
    static void (*SetField)(Entity* entity, const std::string& field, const ScriptValue& value);
    // script.<field> when it is a string, a number, an object; else "", 0, null.
    static std::string (*GetString)(Entity* entity, const std::string& field);
    static float (*GetNumber)(Entity* entity, const std::string& field);
    static Object* (*GetObject)(Entity* entity, const std::string& field);

    // Loads the script file into a new component, stored in entity->component (null when
    // it does not load), and links the two: the instance holds the entity as "entity", the
    // entity's script value holds the instance as "script". True when it loaded.
    static bool (*Attach)(Entity* entity, const std::string& path);
    // Unlinks a component its entity has let go of and drops the entity's reference.
    static void (*Detach)(Component* component);
    // The path of the component's script file; null when it has none.
    static const std::string* (*ScriptPath)(Component* component);
    // The path of the component's script file as the disk spells it; "" when it has none.
    static std::string (*ScriptFile)(Component* component);

    // ---- global functions and the script stack ----

    // The stack size, to be restored by RestoreStack (StackScope does both).
    static int (*SaveStack)();
    // Back to a saved size, except while a script error unwinds through the caller (that
    // would drop the error value).
    static void (*RestoreStack)(int size);
    // Pushes the object's script value (nil for null) and answers its slot.
    static int (*HoldValue)(Object* object);
    // Whether the slot still holds the object's script value.
    static bool (*Holds)(int slot, Object* object);
    // The global function <name>(arguments...): false when it is no function or the call
    // failed.
    static bool (*CallGlobal)(const std::string& name, const ScriptValue* arguments, int count);

    // ---- script components ----

    // The lower-case type word the script file gives a property, null for none.
    static const std::string* (*PropertyType)(Component* component, const std::string& name);
    // The instance's field <name> = value; an object, text, number or bool (a vector or a
    // stack slot is a caller's error: give the vector as an owned object).
    static void (*SetProperty)(Component* component, const std::string& name, const ScriptValue& value);
    // A new connection from source's output to target's function.
    static Connection* (*Connect)(Component* source, const std::string& output, Component* target,
                                  const std::string& function);
    // Argument `index` (from 0) of the connection: the first result of function on component.
    static void (*SetArgument)(Connection* connection, Component* component, const std::string& function,
                               unsigned index);

    // Restores the script stack to the size it had when the scope was made.
    class StackScope {
    public:
        StackScope() : size(SaveStack()) {}
        ~StackScope() { RestoreStack(size); }
        StackScope(const StackScope&) = delete;
        StackScope& operator=(const StackScope&) = delete;

    private:
        int size;
    };
};

}  // namespace Corvantis

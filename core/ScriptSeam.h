#pragma once
// The script host fills these at start-up; core code calls through them so that it needs
// no script headers. Each pointer is null until the host sets it.

namespace Corvantis {

class Object;

struct ScriptSeam {
    // Pushes the object onto the script stack as a typed script value named by its
    // GetClassName(); with takeOwnership the script collector deletes it. The host marks
    // the object (Object::SetHasScriptValue(true)).
    static void (*PushObject)(Object* object, bool takeOwnership);

    // Detaches every script value that names the object; called by ~Object for objects
    // marked as having a script value.
    static void (*UnbindObject)(Object* object);

    // objecttable[object] = on ? object : nil, keeping the script stack size. The host
    // reports "Object table not found." through Debug::Error when the global is not a table.
    static void (*SetObjectTableEntry)(Object* object, bool on);

    // A full script garbage collection.
    static void (*CollectGarbage)();

    // The size of the script heap in bytes; 0 without a script state.
    static int (*MemoryUsage)();
};

}  // namespace Corvantis

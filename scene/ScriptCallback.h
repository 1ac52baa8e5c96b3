#pragma once
// The script side of the enumerations (World::ForEach...Do) and of the map loader's hook: a
// global script function called with the visited values and the extra object the caller
// gave. The extra object is held for the callback's life, so that a call releasing it leaves
// the later calls a live object: a counted object by a reference, a value that lives inside
// its script value by that value, kept on the script stack. Whatever dies anyway (a context
// with its window, a view with its owner) reaches the later calls as its dead script value,
// never as freed memory.
#include <string>

#include "core/Object.h"

namespace Corvantis {

class Entity;

class ScriptCallback : public Object {
public:
    // Pushes the extra object's script value: the caller restores the script stack once the
    // callback is gone (a ScriptCalls::StackScope made before it).
    ScriptCallback(const std::string& function, Object* extra);
    ~ScriptCallback() override;
    ScriptCallback(const ScriptCallback&) = delete;
    ScriptCallback& operator=(const ScriptCallback&) = delete;

    // Calls function(first, entity, extra), leaving out a null first; nothing when no global
    // function has the name.
    void Call(Object* first, Entity* entity);

private:
    std::string function;
    Object* extra;
    int slot = 0;  // where the extra object's script value is
    bool held = false;
};

}  // namespace Corvantis

#include "scene/ScriptCallback.h"

#include "app/Interpreter.h"
#include "scene/Entity.h"

namespace Corvantis {

ScriptCallback::ScriptCallback(const std::string& function, Object* extra) : function(function), extra(extra)
{
    if (!extra) return;
    Interpreter::PushObject(extra);
    slot = Interpreter::GetStackSize();
    held = !extra->IsInScriptValue();
    if (held) extra->AddRef();
}

ScriptCallback::~ScriptCallback()
{
    // Given back only while it lives: its script value names it still.
    if (held && Interpreter::GetStackSize() >= slot && Interpreter::ToObject(slot) == extra) extra->Release();
}

void ScriptCallback::Call(Object* first, Entity* entity)
{
    Interpreter::StackGuard guard;
    Interpreter::GetGlobal(function);
    if (!Interpreter::IsFunction(-1)) return;
    int arguments = 2;
    if (first) {
        Interpreter::PushObject(first);
        ++arguments;
    }
    Interpreter::PushObject(entity);
    if (slot)
        Interpreter::PushValue(slot);
    else
        Interpreter::PushNull();
    Interpreter::Invoke(arguments, 0);
}

}  // namespace Corvantis

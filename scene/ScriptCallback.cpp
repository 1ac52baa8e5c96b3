#include "scene/ScriptCallback.h"

#include "scene/Entity.h"
#include "scene/ScriptCalls.h"

namespace Corvantis {

ScriptCallback::ScriptCallback(const std::string& function, Object* extra) : function(function), extra(extra) {
    if (!extra) return;
    slot = ScriptCalls::HoldValue(extra);
    if (!slot) return;  // no script state to call
    held = !extra->IsInScriptValue();
    if (held) extra->AddRef();
}

ScriptCallback::~ScriptCallback() {
    // Given back only while it lives: its script value names it still.
    if (held && ScriptCalls::Holds(slot, extra)) extra->Release();
}

void ScriptCallback::Call(Object* first, Entity* entity) {
    ScriptValue arguments[3];
    int count = 0;
    if (first) arguments[count++] = ScriptValue(first);
    arguments[count++] = ScriptValue(entity);
    arguments[count++] = slot ? ScriptValue::AtSlot(slot) : ScriptValue();
    ScriptCalls::CallGlobal(function, arguments, count);
}

}  // namespace Corvantis

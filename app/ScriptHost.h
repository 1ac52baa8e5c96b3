#pragma once
// The script host's seams: core's (core/ScriptSeam.h: pushing, unbinding, the object table,
// collection, memory) and the scene's script calls (scene/ScriptCalls.h). The composition
// root calls InstallScriptHost once, beside RegisterDefaultBackends.

namespace Corvantis {

void InstallScriptHost();

}  // namespace Corvantis

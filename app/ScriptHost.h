#pragma once
// The script host's seams: core's (core/ScriptSeam.h: pushing, unbinding, the object table,
// collection, memory) and the scene's script calls (scene/ScriptCalls.h). The composition
// root calls InstallScriptHost once, beside RegisterDefaultBackends.

namespace Corvantis {

void InstallScriptHost();

// Stops the scripts at their next line with the error "interrupted", as the standalone
// interpreter does on Ctrl+C: the error goes through the game's error path with the file and
// line it was stuck at. Code compiled by the JIT runs no hook and is not reached. Called from
// a signal handler on the main thread (async-signal-safe); false when no script runs.
bool InterruptScripts();
// Whether the scripts did stop there (async-signal-safe).
bool ScriptsInterrupted();

}  // namespace Corvantis

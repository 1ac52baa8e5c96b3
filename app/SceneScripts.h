#pragma once
// The script host's side of the scene's script calls (scene/ScriptCalls.h).

namespace Corvantis {

// Points the scene's script calls at this host; called by InstallScriptHost.
void InstallSceneScripts();

}  // namespace Corvantis

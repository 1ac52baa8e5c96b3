#pragma once
// The script host's side of the scene's script calls (scene/ScriptCalls.h).

namespace Corvantis {

// Points the scene's script calls at this host; called wherever the host installs its seams.
void InstallSceneScripts();

}  // namespace Corvantis

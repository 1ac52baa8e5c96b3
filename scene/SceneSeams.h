#pragma once
// The seams the scene fills for the layers below it: a graphics context's scene statistics,
// an occlusion query leaving its owner and camera, a sound source leaving the entity that
// emitted it. The composition root calls InstallSceneSeams once, beside
// RegisterDefaultBackends.

namespace Corvantis {

void InstallSceneSeams();

}  // namespace Corvantis

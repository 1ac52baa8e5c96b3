#pragma once
// The seams the scene fills for the layers below it: a graphics context's scene statistics,
// an occlusion query leaving its owner and camera, a sound source leaving the entity that
// emitted it, an entity's global matrix for Transform, a batch joining a camera's list, a
// surface leaving the pick records, a skeleton root's matrices for skinning. The composition
// root calls InstallSceneSeams once, beside RegisterDefaultBackends.

namespace Corvantis {

void InstallSceneSeams();

}  // namespace Corvantis

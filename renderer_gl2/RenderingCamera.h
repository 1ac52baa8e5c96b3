#pragma once
// The camera being rendered: set by the camera render while it draws the scene and null
// otherwise. The built-in camera uniforms of every enabled shader are read from it.
namespace Corvantis {

class Camera;

extern Camera* renderingcamera;

// Installs the shader seam that sets the camera uniforms (once per process).
void InstallCameraUniforms();

}  // namespace Corvantis

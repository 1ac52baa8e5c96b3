#pragma once
// The camera being rendered: set by the camera render while it draws the scene and null
// otherwise. The built-in camera uniforms of every enabled shader are read from it.
namespace Corvantis {

class Camera;

extern Camera* renderingcamera;

// Installs the shader seam that sets the camera uniforms (once per process).
void InstallCameraUniforms();

// The camera uniforms (the camera's matrices, ranges and modes, the ambient light) may have
// changed: every shader takes them again at its next enable. Until then a shader enabled
// again while a camera renders keeps those it has, so a frame sends them once per program.
void RenewCameraUniforms();

}  // namespace Corvantis

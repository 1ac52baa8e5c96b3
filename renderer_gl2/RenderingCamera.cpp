#include "renderer_gl2/RenderingCamera.h"

#include "core/Mat3.h"
#include "graphics/Shader.h"
#include "graphics/Uniform.h"
#include "scene/Camera.h"
#include "scene/World.h"

namespace Corvantis {

Camera* renderingcamera = nullptr;

namespace {

void SetCameraUniforms(Shader* shader) {
    Uniform** u = shader->builtin;
    if (u[Shader::AmbientLight])
        if (World* world = World::GetCurrent()) u[Shader::AmbientLight]->SetVec4(world->ambientlight);
    Camera* camera = renderingcamera;
    if (!camera) return;
    const Mat4& m = camera->mat;
    const Mat4 inverse = m.Inverse();
    if (u[Shader::CameraPosition]) u[Shader::CameraPosition]->SetVec3(Vec3(m.t.x, m.t.y, m.t.z));
    if (u[Shader::CameraDrawMode]) u[Shader::CameraDrawMode]->SetInt(camera->drawmode);
    if (u[Shader::CameraProjectionMode]) u[Shader::CameraProjectionMode]->SetInt(camera->projectionmode);
    if (u[Shader::LightingAmbient] && camera->world) u[Shader::LightingAmbient]->SetVec4(camera->world->ambientlight);
    if (u[Shader::CameraRange]) u[Shader::CameraRange]->SetVec2(camera->range);
    if (u[Shader::CameraZoom]) u[Shader::CameraZoom]->SetFloat(camera->zoom);
    if (u[Shader::CameraMatrix]) u[Shader::CameraMatrix]->SetMat4(m);
    if (u[Shader::PrevProjectionCameraMatrix])
        u[Shader::PrevProjectionCameraMatrix]->SetMat4(camera->prevprojectioncameramatrix);
    if (u[Shader::CameraInverseMatrix]) u[Shader::CameraInverseMatrix]->SetMat4(inverse);
    if (u[Shader::CameraNormalMatrix]) u[Shader::CameraNormalMatrix]->SetMat3(Mat3(m));
    if (u[Shader::CameraInverseNormalMatrix]) u[Shader::CameraInverseNormalMatrix]->SetMat3(Mat3(inverse));
}

}  // namespace

void InstallCameraUniforms() { Shader::cameraupdater = &SetCameraUniforms; }

}  // namespace Corvantis

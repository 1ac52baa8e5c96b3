/*
 * Hands a shader the matrices, ranges, modes and ambient light of the camera being rendered. A
 * counter stands for the current set-up: RenewCameraUniforms raises it, and SetCameraUniforms
 * fills a shader whose own number differs, then leaves it alone until the next rise. The number
 * does not name the camera, so changing renderingcamera without a renewal leaves shaders with the
 * old camera's values.
 */
#include "renderer_gl2/RenderingCamera.h"

#include <cstring>

#include "core/Mat3.h"
#include "graphics/Shader.h"
#include "graphics/Uniform.h"
#include "scene/Camera.h"
#include "scene/World.h"

namespace Corvantis {

Camera* renderingcamera = nullptr;

namespace {

// The camera set-up the shaders' scene uniforms follow; never 0.
unsigned long long camerauniforms = 1;

// The inverse of a camera matrix. Every material a render enables asks for the inverse of
// the same matrix, so the last answer is kept beside the matrix it came from.
Mat4 CameraInverse(const Mat4& m) {
    static float lastmatrix[16], last[16];
    static bool known = false;
    float c[16];
    m.GetFloats(c);
    // The matrix is compared byte for byte, and known covers the first call, when there is no
    // earlier matrix to compare with.
    if (!known || std::memcmp(c, lastmatrix, sizeof(c)) != 0) {
        m.Inverse().GetFloats(last);
        std::memcpy(lastmatrix, c, sizeof(c));
        known = true;
    }
    return Mat4(last);
}

void SetCameraUniforms(Shader* shader) {
    Camera* camera = renderingcamera;
    if (camera && shader->camerauniforms == camerauniforms) return;
    // Without a camera the shader is marked 0, which no set-up uses, so its next enable under a
    // camera fills in everything. The ambient light is still set below, from the current world.
    shader->camerauniforms = camera ? camerauniforms : 0;
    Uniform** u = shader->builtin;
    if (u[Shader::AmbientLight])
        if (World* world = World::GetCurrent()) u[Shader::AmbientLight]->SetVec4(world->ambientlight);
    if (!camera) return;
    const Mat4& m = camera->mat;
    const Mat4 inverse = CameraInverse(m);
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

void RenewCameraUniforms() { ++camerauniforms; }

}  // namespace Corvantis

#pragma once
// The camera the OpenGL 2 driver makes. Its render path, grid, box drawing and occlusion
// pass are in OpenGL2CameraRender.cpp.
#include "scene/Camera.h"

namespace Corvantis {

class OpenGL2Camera : public Camera {
public:
    // Grid surfaces, built on first use by DrawGrid; owned.
    Surface* gridsurface = nullptr;
    Surface* majorgridsurface = nullptr;

    // Range (0.1, 1000), clear mode 3 (colour and depth), clear colour (0, 0, 0, 0).
    OpenGL2Camera();
    ~OpenGL2Camera() override;

    void SetGrid(float spacing, int majorlines, const Vec4& color, const Vec4& majorcolor) override;
    void DrawQueuedPrimitives() override;
    void DrawGrid() override;
    void DrawAABB(const AABB& box, int mode) override;
    // The queued boxes drawn invisibly, biased towards the viewer, each inside its query.
    void DrawOcclusionQueries() override;
    // Resolves a multisampled scene into the camera's resolve buffer first.
    void RenderPostEffects(Buffer* target) override;
    void SetRendererMode(bool mode) override;
    void RenderCamera(Entity* only = nullptr) override;
};

}  // namespace Corvantis

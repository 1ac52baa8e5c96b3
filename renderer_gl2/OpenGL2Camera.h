#pragma once
// The camera the OpenGL 2 driver makes. The render path, the grid, the queued primitives
// and the box drawing come with the driver's 3D drawing; until then a render draws nothing.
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
    void SetRendererMode(bool mode) override;
    void RenderCamera(Entity* only = nullptr) override;
};

}  // namespace Corvantis

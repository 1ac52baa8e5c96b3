#pragma once
// Cameras for scene tests. TestCamera: its view volume is the half-space of positive x (or
// everything), DrawAABB records the boxes it is given, and Copy and Instance make nothing.
#include <vector>

#include "scene/Camera.h"

namespace SceneTest {

using namespace Corvantis;

class TestCamera : public Camera {
public:
    // Only boxes and spheres reaching x > 0 are in view.
    bool halfspace = false;
    std::vector<AABB> drawnboxes;

    bool IntersectsViewVolume(const AABB& box) override { return !halfspace || box.max.x > 0; }
    bool ViewVolumeContainsSphere(const Vec3& c, float r) override { return !halfspace || c.x + r > 0; }
    void DrawAABB(const AABB& box, int) override { drawnboxes.push_back(box); }
    void SetGrid(float, int, const Vec4&, const Vec4&) override {}
    void DrawQueuedPrimitives() override {}
    void DrawGrid() override {}
    void RenderCamera(Entity*) override {}
    Entity* Copy(bool) override { return nullptr; }
    Entity* Instance(bool) override { return nullptr; }
};

// A camera that culls with its own view volume and draws nothing.
class FrustumCamera : public Camera {
public:
    void SetGrid(float, int, const Vec4&, const Vec4&) override {}
    void DrawQueuedPrimitives() override {}
    void DrawGrid() override {}
    void RenderCamera(Entity*) override {}
    void DrawAABB(const AABB&, int) override {}
};

}  // namespace SceneTest

#pragma once
// The camera the OpenGL 2 driver makes. Its render path, grid, box drawing and occlusion
// pass are in OpenGL2CameraRender.cpp.
#include "scene/Camera.h"

namespace Corvantis {

class OpenGL2GraphicsDriver;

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
    // Draws the batches as a dense list: consecutive batches that draw opaque and depth
    // tested are grouped by program and material, in the order each first appears (the
    // others keep their place), and each run of one material is drawn with one set-up of it.
    void DrawBatches() override;

private:
    // One batch of the list DrawBatches draws; rebuilt at each DrawBatches (its storage kept).
    struct DrawRecord {
        Material* material;
        Batch* batch;
        // Where the batch's program and its material first appear in the list: the order
        // the groups keep, so that it follows the scene and not where things sit in memory.
        int programrank;
        int materialrank;
        // Opaque, depth tested and written: may move among its neighbours of the same kind.
        bool movable;
    };
    std::vector<DrawRecord> drawlist;

    // The phases of RenderCamera, in order.
    // The before-scene hooks, the visible-entity pass and the queued shadow casters; the
    // buffer drawn into enabled again when they changed it.
    void CollectScene(Buffer* target);
    // The projection of the camera's mode, the camera matrices (for the driver, the shader
    // uniforms and the fixed-function stacks), depth range and front face.
    void SetUpMatrices(OpenGL2GraphicsDriver* gd, int width, int height, bool windowtarget);
    // Depth test, culling and viewport of the scene; the clear of the camera's clear mode.
    void ClearTarget(int width, int height);
    // The one entity's children, or the batches (navigation debug included), the occlusion
    // queries and the sorted entities.
    void DrawScene(Entity* only);
    // Leaves the target in its 2D state.
    static void EndInTargetState(OpenGL2GraphicsDriver* gd, Buffer* target, int width, int height);

    // The grid of an orthographic camera: tiles in the camera's plane over the view.
    void DrawOrthographicTiles(Shader* shader, const Vec3& offset, float width, float height);
    // The grid of a perspective camera: tiles in the XZ plane around the camera.
    void DrawPerspectiveTiles(Shader* shader);
};

}  // namespace Corvantis

#pragma once
// The entity through which a World is seen. This holds the camera state that the entities'
// drawing and the octree's visible walk read: the debug-drawing switches, the occlusion
// queries made for the camera and the queue of those to issue this render, the render
// statistics, the near and far range, and the tests of what the camera can see.
//
// Camera is abstract: the graphics driver makes the cameras it can draw with.
//
// Camera::Create, Model::Create (and the primitive builders) and PointLight::Create go through
// GraphicsDriver::CreateCamera, CreateModel and CreatePointLight, which the OpenGL 2 driver
// answers with renderer_gl2/OpenGL2Camera and OpenGL2Model (so renderer_gl2/ links the scene).
// The view volume is a ConvexHull box (scene/ConvexHull.h) whose eight vertices move to the
// frustum corners in the global box update (UpdateAABB), which every matrix update runs once
// and Create runs for the new camera, and at render; projections read the size of the current
// buffer. A camera in navigation debug mode draws the tiles' debug surfaces handed to it by
// Navigation::ForEachDebugSurface, so the scene never includes a navigation header.
#include <list>
#include <vector>

#include "core/Vec2.h"
#include "core/Vec4.h"
#include "scene/Entity.h"

namespace Corvantis {

class Batch;
class Buffer;
class ConvexHull;
class OcclusionQuery;
class Shader;
class Surface;

class Camera : public Entity {
public:
    Vec2 range{0.1f, 1000.0f};  // x near, y far
    int culltests = 0;          // IsCulled calls
    unsigned char debugphysicsmode = 0;
    unsigned char debugentityboxesmode = 0;
    int octreenodesvisited = 0;
    // The occlusion queries to issue in this render's occlusion pass.
    std::vector<OcclusionQuery*> occlusionqueue;
    // Every occlusion query made for this camera (by entities and octree nodes); owned.
    std::list<OcclusionQuery*> occlusionqueries;

    // Projection, view volume and render state. Camera space: the camera looks along its
    // local +Z axis, +X right, +Y up. Screen coordinates are pixels of the current buffer,
    // origin top left, Y downwards.

    // An entity with blended surfaces queued during this render, drawn back to front.
    struct QueuedEntity {
        Entity* entity;
        Surface* surface;
        float distance;
    };
    std::vector<QueuedEntity> queuedentities;
    // The unit box, closed and as its twelve edges, for drawing boxes; owned. Null
    // without a graphics driver.
    Surface* boxsurface = nullptr;
    Surface* wireboxsurface = nullptr;
    // Place in the world's camera list.
    std::list<Camera*>::iterator cameralistposition;
    // tan(45) / zoom: half the view height at distance 1 in perspective.
    float frustumfactor = 1.0f;
    // The view volume in world space, a box hull whose vertices UpdateFrustum moves; owned.
    ConvexHull* frustumhull = nullptr;
    Vec4 extracolor{0.0f, 0.0f, 0.0f, 0.0f};
    unsigned char extracolorset = 0;
    // Perspective: 1 / tan(FOV / 2); orthographic: pixels per world unit.
    float zoom = 1.0f;
    // Buffer width / height, written at the start of every render.
    float aspectratio = 1.0f;
    Mat4 projectionmatrix;
    Mat4 projectioncameramatrix;
    Mat4 prevprojectioncameramatrix;
    Mat4 camerainversematrix;
    // Bit 1 clears colour, bit 2 depth.
    int clearmode = 0;
    Vec4 clearcolor{0.0f, 0.0f, 0.0f, 0.0f};
    // 1 perspective, 2 orthographic.
    int projectionmode = 1;
    // 1 points, 2 lines, 4 filled.
    int drawmode = 4;
    // 0 wireframe, 1 solid, 2 textured, 3 the materials' own shaders.
    int materialmode = 3;
    unsigned char renderermode = 0;
    int framecounter = 0;
    // One reference.
    Buffer* rendertarget = nullptr;
    int modeldrawmode = 1;
    int brushdrawmode = 1;
    int scenedrawmode = 1;
    unsigned char gridmode = 0;
    int gridmajorlines = 10;
    Vec4 primitivecolor{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 gridmajorcolor{0.0f, 0.0f, 0.0f, 0.0f};
    Vec4 gridcolor{0.0f, 0.0f, 0.0f, 0.0f};
    float gridspacing = 1.0f;
    // The batches that received instances during this render.
    std::vector<Batch*> batches;
    // Set while this camera's render walks the visible entities (before its projection and
    // clear): what an entity draws at once then goes into this render's batches instead.
    unsigned char visiblepass = 0;
    int batchesdrawn = 0;
    int instancesdrawn = 0;
    int polygonsdrawn = 0;
    int occlusionqueriesdrawn = 0;
    int dimensions[2] = {4, 4};
    unsigned char debugnavigationmode = 0;
    // Entities whose projected shadow this render must redraw.
    std::list<Entity*> shadowqueue;
    unsigned char isshadowcamera = 0;
    Entity* shadowcaster = nullptr;  // no reference
    Entity* shadowowner = nullptr;   // no reference
    Buffer* posteffectbuffer = nullptr;
    Buffer* blurbuffers[4] = {nullptr, nullptr, nullptr, nullptr};
    // The post-effect chain, in the order added; one reference each.
    std::vector<Shader*> posteffects;
    unsigned char posteffectsenabled = 0;
    unsigned char blurenabled = 0;
    Buffer* pingpongbuffer = nullptr;
    Shader* blurxshader = nullptr;
    Shader* bluryshader = nullptr;
    // The single-sampled copy a multisampled posteffectbuffer is resolved into before the
    // blur and the chain read it (GLSL 1.20 samples no multisampled texture).
    Buffer* resolvebuffer = nullptr;
    int multisamplemode = 0;
    unsigned char cameraflag = 0;

    Camera();
    // Deletes the camera's occlusion queries; their owners forget them.
    ~Camera() override;
    std::string GetClassName() override;

    // Draws a box for debugging: mode 1 wireframe, else solid.
    virtual void DrawAABB(const AABB& box, int mode) = 0;
    // True when the entity (with its descendants) cannot be seen by this camera.
    virtual bool IsCulled(Entity* entity);
    // The view-volume tests: a box, and a sphere by its centre and radius.
    virtual bool IntersectsViewVolume(const AABB& box);
    virtual bool ViewVolumeContainsSphere(const Vec3& center, float radius);

    virtual Vec2 GetRange();
    virtual void SetRange(float nearrange, float farrange);
    virtual void SetDebugEntityBoxesMode(bool mode);
    virtual bool GetDebugEntityBoxesMode();
    virtual void SetDebugPhysicsMode(bool mode);
    virtual bool GetDebugPhysicsMode();

    // With GlobalAABB the view volume is built from the matrix and the global box is its box:
    // a matrix update (Entity::UpdateMatrix, SetMatrix) builds the volume through it, once.
    void UpdateAABB(int flags) override;
    // A new camera of the camera's graphics driver with the clear settings, range, frustum
    // factor and projection matrix (zoom, projection mode, draw mode and post effects are
    // the new camera's own).
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    void Draw(Camera* camera, bool recursive, bool flag) override;

    virtual void SetMultisampleMode(int count);
    virtual int GetMultisampleMode();
    virtual void SetCameraFlag(bool flag);
    virtual bool GetCameraFlag();
    virtual float GetZoom();
    virtual void SetMaterialMode(int mode);
    virtual int GetMaterialMode();
    virtual int GetModelDrawMode();
    virtual void ReleasePostEffectBuffers();
    virtual void ClearPostEffects();
    // Appends the shader (one more reference) to the chain; a shader with a "texture2"
    // uniform also turns the blur stage on.
    virtual void AddPostEffect(Shader* shader);
    // Makes, keeps or drops the post-effect buffers for a render of width x height.
    virtual void RenderPostEffectsBegin(int width, int height);
    // Runs the blur stage and the chain over the image in posteffectbuffer; the last pass
    // draws into target.
    virtual void RenderPostEffects(Buffer* target);
    // Issues the queued occlusion queries, each box drawn inside its query; empties the queue.
    virtual void DrawOcclusionQueries();
    virtual void SetGrid(float spacing, int majorlines, const Vec4& color, const Vec4& majorcolor) = 0;
    virtual void SetDebugNavigationMode(bool mode);
    virtual bool GetDebugNavigationMode();
    // Adds one instance of every debug surface of the world's navigation tiles to its batch
    // for this camera, in its material's diffuse colour; the next DrawBatches draws them.
    virtual void DrawNavigationDebug();
    virtual void DrawQueuedPrimitives() = 0;
    virtual void ResetStats();
    // Draws the queued entities farthest first (equal distances in queue order).
    virtual void DrawQueuedEntities();
    virtual void DrawGrid() = 0;
    virtual void WriteCamera(Stream* stream);
    // Draws each batch that received instances, then empties the list.
    virtual void DrawBatches();
    // One instance of the batch's surface drawn at once; during the visible-entity pass it
    // joins this render's batches, so it is drawn after the clear with this frame's
    // matrices, depth-tested against the scene.
    void DrawInstance(Batch* batch, const Mat4& matrix, const Vec4& color, Entity* entity);
    // Draws every entity the world reports visible; nothing without a world.
    virtual void ForEachVisibleEntity();
    // Rebuilds the view volume and the camera's boxes.
    virtual void UpdateFrustum();
    // Picks the world along the ray through pixel (x, y) from near to far; false without
    // a world.
    virtual bool Pick(int x, int y, PickInfo& pick, float radius = 0, bool closest = false, int collisiontype = 0);
    // Holds one reference to the buffer.
    virtual void SetRenderTarget(Buffer* buffer);
    // World point to (x, y in pixels of the current buffer, camera-space depth). A point
    // at depth 0 divides by zero.
    virtual Vec3 Project(const Vec3& point);
    // (x, y in pixels of the current buffer, camera-space depth) to a world point.
    virtual Vec3 UnProject(const Vec3& point);
    virtual void SetExtraColor(float r, float g, float b, float a);
    virtual Vec4 GetExtraColor();
    virtual void SetRendererMode(bool mode);
    virtual void SetModelDrawMode(int mode);
    virtual void SetBrushDrawMode(int mode);
    virtual void SetSceneDrawMode(int mode);
    virtual void SetGridMode(bool mode);
    // The second field takes a, the first b.
    virtual void SetDimensions(int a, int b);
    virtual void SetDrawMode(int mode);
    virtual void CopyCameraTo(Camera* target, int mode);
    virtual void SetProjectionMode(int mode);
    virtual int GetProjectionMode();
    virtual void SetClearColor(const Vec4& color);
    virtual void SetClearColor(float r, float g, float b, float a = 1);
    virtual Vec4 GetClearColor();
    // Draws the camera's view into the current buffer; with only, just that subtree.
    virtual void RenderCamera(Entity* only = nullptr) = 0;
    virtual void SetZoom(float zoom);
    virtual void SetFOV(float degrees);
    virtual float GetFOV();

    // A new camera of the current graphics driver, keeping its world place under the
    // parent, its view volume built there; null without a graphics driver.
    static Camera* Create(Entity* parent = nullptr);

private:
    void DeleteOcclusionQueries();  // Occlusion.cpp
    Entity* CopyCamera(int mode, bool recursive);
    // The camera's boxes from the view volume, then its octree place.
    void UpdateFrustumBoxes();
    // Width and height of the current buffer; 0 without one.
    static void CurrentBufferSize(float& width, float& height);
    // The unit box as triangles and as lines, through the current graphics driver.
    void BuildBoxSurfaces();
};

}  // namespace Corvantis

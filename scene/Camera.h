#pragma once
// The entity through which a World is seen. This holds the camera state that the entities'
// drawing and the octree's visible walk read: the debug-drawing switches, the occlusion
// queries made for the camera and the queue of those to issue this render, the render
// statistics, the near and far range, and the tests of what the camera can see.
//
// Camera is abstract: the graphics driver makes the cameras it can draw with.
#include <list>
#include <vector>

#include "core/Vec2.h"
#include "scene/Entity.h"

namespace Corvantis {

class OcclusionQuery;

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

    Camera();
    ~Camera() override;
    std::string GetClassName() override;

    // Draws a box for debugging: mode 1 wireframe, else solid.
    virtual void DrawAABB(const AABB& box, int mode) = 0;
    // True when the entity (with its descendants) cannot be seen by this camera.
    virtual bool IsCulled(Entity* entity);
    // The view-volume tests: a box, and a sphere by its centre and radius. Without a view
    // volume every box and sphere is inside.
    virtual bool IntersectsViewVolume(const AABB& box);
    virtual bool ViewVolumeContainsSphere(const Vec3& center, float radius);

    virtual Vec2 GetRange();
    virtual void SetRange(float nearrange, float farrange);
    virtual void SetDebugEntityBoxesMode(bool mode);
    virtual bool GetDebugEntityBoxesMode();
    virtual void SetDebugPhysicsMode(bool mode);
    virtual bool GetDebugPhysicsMode();
};

}  // namespace Corvantis

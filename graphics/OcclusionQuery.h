#pragma once
// One samples-passed query over a box, kept per camera by an entity or an octree node. The
// graphics driver's query class runs it; the scene links it to its owner and camera.

#include "core/AABB.h"
#include "core/Object.h"

namespace Corvantis {

class Camera;
class Entity;
class GraphicsDriver;
class OctreeNode;

class OcclusionQuery : public Object {
public:
    // Status values.
    static constexpr int NeverRun = 0;
    static constexpr int Running = 1;
    static constexpr int Pending = 2;
    static constexpr int Available = 3;

    AABB box;
    Entity* ownerentity = nullptr;
    OctreeNode* ownernode = nullptr;
    Camera* camera = nullptr;
    int lastframe = -1;
    GraphicsDriver* driver = nullptr;
    // Called by the destructor while the camera is set: takes the query out of its owner's
    // per-camera map and the camera's list. The scene installs it.
    static void (*unlinker)(OcclusionQuery* query);

    virtual ~OcclusionQuery();

    std::string GetClassName() override;

    virtual void Reset() = 0;
    virtual void Begin() = 0;
    virtual void End() = 0;
    // The last sample count.
    virtual int GetResult() = 0;
    virtual int GetStatus() = 0;
};

}  // namespace Corvantis

#pragma once
// The spatial index of a World over its bounds: it holds the root entities of the scene
// (entities without a parent), one list per view range. This is the root node alone:
// every root entity is placed in it, and the queries walk its lists.
#include <map>

#include "core/AABB.h"
#include "core/Object.h"
#include "scene/Entity.h"

namespace Corvantis {

class Camera;
class GraphicsDriver;
class OcclusionQuery;
class PickInfo;

class OctreeNode : public Object {
public:
    static constexpr int ViewRanges = 5;  // 0..3 and 4 (unlimited)

    AABB aabb;
    GraphicsDriver* graphicsdriver = nullptr;  // not owned
    OctreeNode* parent = nullptr;
    int level = 0;
    EntityList entities[ViewRanges];
    EntityList lights;
    OctreeNode* children[2][2][2] = {};
    int counts[ViewRanges] = {};
    int octant[3] = {};
    std::map<Camera*, OcclusionQuery*> occlusionqueries;

    ~OctreeNode() override;
    std::string GetClassName() override { return "OctreeNode"; }

    virtual void ForEachLightInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra);
    virtual void AddEntity(Entity* entity);
    virtual void RemoveEntity(Entity* entity);
    virtual OcclusionQuery* GetCell(Camera* camera);
    virtual void AddCounts(int c0, int c1, int c2, int c3, int c4, int c5);
    virtual void ForEachEntityInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra);
    virtual OctreeNode* GetChildNode(int x, int y, int z);
    virtual void ForEachNodeDo(const AABB& box, void (*callback)(OctreeNode*, const AABB&, Object*),
                               Object* extra);
    virtual void ForEachVisibleEntityDo(Camera* camera, void (*callback)(Camera*, Entity*, Object*),
                                        Object* extra);
    virtual OctreeNode* FindContainingNode(const AABB& box);
    virtual OctreeNode* FindNodeAtPoint(const Vec3& point);
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest,
                      int collisiontype);

    static OctreeNode* Create(const AABB& box, int level);
};

}  // namespace Corvantis

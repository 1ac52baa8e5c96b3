#pragma once
// The spatial index of a World: an octree of boxes over the World's bounds, holding the root
// entities of the scene (entities without a parent) in the deepest node whose box contains
// their recursive box, one list per view range. Per-subtree counts let the visible walk skip
// subtrees with nothing to show at their distance; per-node occlusion queries let it skip
// subtrees hidden in the previous frames. Nodes are made on demand (FindContainingNode makes
// every octant it tries) and live until the World deletes the root.
// The members of lists 0..3 whose subtree holds a point or spot light (subtreecount > 0) are
// also on the node's light-holder list, counted per subtree, so that a model looking for the
// lights that reach it visits only those, however many entities share the upper nodes.
//
// The light-holder lists are kept by AddEntity, RemoveEntity and Entity::AddToSubtreeCount, and
// read by a moved model's light-link query (Entity::LinkLights). Occlusion queries
// (scene/Occlusion.cpp) are made per camera by entities and octree nodes, listed by the camera,
// and unlinked from owner, list and queue by the seam OcclusionQuery::unlinker when they die
// with either.
//
// The visible-entity walk over a node's lists (PrefetchMembers) asks the processor, before each
// visit, for what the members a few places ahead will be read for: their list nodes, their
// culling and drawing fields (Entity::Prefetch) and, stage by stage as they come nearer, a
// model's surfaces, batches and materials (Model::PrefetchParts, chosen by class: the entity's
// virtual operations keep their fixed slots). With thousands of entities, each a few kilobytes
// spread over the heap, the walk otherwise waits on one cache miss after another; it reads the
// members ahead only before a visit, while the list is as the walk found it.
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
    EntityList lightholders;
    OctreeNode* children[2][2][2] = {};
    int counts[ViewRanges] = {};
    int lightholdercount = 0;  // light holders in this node and below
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
    // As ForEachEntityInAABBDo, over the light holders only.
    virtual void ForEachLightHolderInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra);
    // Puts a member on the light-holder list or takes it off, as its subtreecount now says.
    virtual void UpdateLightHolder(Entity* entity);
    virtual OctreeNode* GetChildNode(int x, int y, int z);
    virtual void ForEachNodeDo(const AABB& box, void (*callback)(OctreeNode*, const AABB&, Object*), Object* extra);
    virtual void ForEachVisibleEntityDo(Camera* camera, void (*callback)(Camera*, Entity*, Object*), Object* extra);
    virtual OctreeNode* FindContainingNode(const AABB& box);
    virtual OctreeNode* FindNodeAtPoint(const Vec3& point);
    virtual bool Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, int collisiontype);

    static OctreeNode* Create(const AABB& box, int level);

private:
    // With camera occlusion culling: whether the child is skipped as hidden behind what the
    // camera drew in the previous frames (queuing the child's query when due).
    bool OcclusionSkips(OctreeNode* child, Camera* camera, const Vec3& eye, int frame);
    void AddLightHolder(Entity* entity);
    void RemoveLightHolder(Entity* entity);
    // Deletes the node's queries; they leave their cameras.
    void DeleteOcclusionQueries();
};

}  // namespace Corvantis

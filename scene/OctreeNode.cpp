#include "scene/OctreeNode.h"

#include <vector>

#include "scene/PickInfo.h"
#include "scene/World.h"

namespace Corvantis {

OctreeNode* OctreeNode::Create(const AABB& box, int level)
{
    OctreeNode* node = new OctreeNode;
    node->aabb = box;
    node->aabb.Update();
    node->level = level;
    return node;
}

OctreeNode::~OctreeNode()
{
    for (EntityList& list : entities)
        for (Entity* entity : list) entity->octreenode = nullptr;
}

void OctreeNode::ForEachLightInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra)
{
    std::vector<Entity*> found;
    for (Entity* light : lights)
        if (light->aabb.IntersectsAABB(box)) found.push_back(light);
    for (Entity* light : found) callback(light, extra);
}

void OctreeNode::AddEntity(Entity* entity)
{
    int c[6] = {};
    int range = entity->viewrange;
    if (range < 0 || range >= ViewRanges) range = Entity::MaxViewRange;
    c[range] = 1;
    const int classid = entity->GetClass();
    if (classid == PointLightClass || classid == SpotLightClass) {
        c[4] += 1;
        lights.push_front(entity);
    }
    AddCounts(c[0], c[1], c[2], c[3], c[4], c[5]);
    entity->octreenodelink = World::Link(entities[range], entity);
    entity->octreenode = this;
}

void OctreeNode::RemoveEntity(Entity* entity)
{
    if (entity->octreenode != this) return;
    int c[6] = {};
    int range = entity->viewrange;
    if (range < 0 || range >= ViewRanges) range = Entity::MaxViewRange;
    c[range] = -1;
    const int classid = entity->GetClass();
    if (classid == PointLightClass || classid == SpotLightClass) c[4] -= 1;
    AddCounts(c[0], c[1], c[2], c[3], c[4], c[5]);
    entities[range].erase(entity->octreenodelink);
    entity->octreenode = nullptr;
}

OcclusionQuery* OctreeNode::GetCell(Camera*) { return nullptr; }

void OctreeNode::AddCounts(int c0, int c1, int c2, int c3, int c4, int c5)
{
    counts[0] += c0;
    counts[1] += c1;
    counts[2] += c2;
    counts[3] += c3;
    counts[4] += c4;
    if (parent) parent->AddCounts(c0, c1, c2, c3, c4, c5);
}

void OctreeNode::ForEachEntityInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra)
{
    // Collected first: a callback may destroy the entity it gets, or others.
    std::vector<Entity*> found;
    for (EntityList& list : entities)
        for (Entity* entity : list)
            if (entity->GetAABB(Entity::RecursiveAABB).IntersectsAABB(box)) found.push_back(entity);
    for (Entity* entity : found) callback(entity, extra);
}

OctreeNode* OctreeNode::GetChildNode(int, int, int) { return nullptr; }

void OctreeNode::ForEachNodeDo(const AABB&, void (*callback)(OctreeNode*, const AABB&, Object*), Object* extra)
{
    callback(this, aabb, extra);
}

void OctreeNode::ForEachVisibleEntityDo(Camera*, void (*)(Camera*, Entity*, Object*), Object*) {}

OctreeNode* OctreeNode::FindContainingNode(const AABB&) { return this; }

OctreeNode* OctreeNode::FindNodeAtPoint(const Vec3&) { return this; }

bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest,
                      int collisiontype)
{
    bool hit = false;
    Vec3 end = p1;
    for (EntityList& list : entities)
        for (Entity* entity : list) {
            if (entity->Hidden()) continue;
            if (!entity->GetAABB(Entity::RecursiveAABB).IntersectsLine(p0, end, radius)) continue;
            if (!entity->Pick(p0, end, pick, radius, closest, true, collisiontype)) continue;
            if (!closest) return true;
            hit = true;
            end = pick.position;
        }
    return hit;
}

}  // namespace Corvantis

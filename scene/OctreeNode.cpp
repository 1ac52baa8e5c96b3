#include "scene/OctreeNode.h"

#include <vector>

#include "core/PhysicsDriver.h"
#include "scene/Camera.h"
#include "scene/Model.h"
#include "scene/PickInfo.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The list an entity sits in: its view range, with values outside 0..4 kept in list 3.
int RangeList(Entity* entity) {
    int range = entity->viewrange;
    return range < 0 || range >= OctreeNode::ViewRanges ? Entity::MaxViewRange : range;
}

bool IsPointOrSpotLight(Entity* entity) {
    int classid = entity->GetClass();
    return classid == PointLightClass || classid == SpotLightClass;
}

// The member walks running now (callbacks may start more). A member leaving its node's list
// moves on every walk about to visit it, so a call may destroy any entity, not only the one
// it gets.
struct MemberWalk {
    EntityList* list;
    EntityList::iterator next;
};
std::vector<MemberWalk*> memberwalks;

// Asks the processor for what a walk will read of the members from `next` on, so that their
// cache misses overlap instead of coming one after another (thousands of entities, each a few
// kilobytes spread over the heap). Each step runs two places nearer than the one before it
// and reads only what that one asked for: the list node one place beyond the entity step,
// Entity::Prefetch, then each stage of Model::PrefetchParts, the last one at place 1. It reads
// the members in the list as it is now, and runs no script.
void PrefetchMembers(const EntityList& list, EntityList::const_iterator next) {
    const int entityplace = 2 * Model::PrefetchStages + 1;
    auto ahead = next;
    for (int place = 1; place <= entityplace && ahead != list.end(); ++place, ++ahead) {
        Entity* member = *ahead;
        if (place == entityplace) {
            member->Prefetch();
        } else if (place % 2 == 1 && member->GetClass() == ModelClass) {
            const int stage = Model::PrefetchStages - (place + 1) / 2;  // place 1: the last
            static_cast<const Model*>(member)->PrefetchParts(stage);
        }
    }
    if (ahead != list.end()) __builtin_prefetch(&*ahead);
}

// Calls visit(entity) for each member of a list; the walk advances before each call. With
// `prefetch`, the members ahead are asked for before each visit (PrefetchMembers), while the
// list is as the walk found it.
template <class Visit>
void ForEachMember(EntityList& list, Visit visit, bool prefetch = false) {
    MemberWalk walk{&list, list.begin()};
    memberwalks.push_back(&walk);
    struct Done {
        ~Done() { memberwalks.pop_back(); }
    } done;
    while (walk.next != list.end()) {
        Entity* entity = *walk.next++;
        if (prefetch) PrefetchMembers(list, walk.next);
        visit(entity);
    }
}

// Takes the member at that place off the list; the walks about to visit it move on.
void Unlist(EntityList& list, EntityList::iterator place) {
    for (MemberWalk* walk : memberwalks)
        if (walk->list == &list && walk->next == place) ++walk->next;
    list.erase(place);
}

// A pick hit while walking: without closest the walk ends; with closest the segment
// shortens to the hit and the walk ends when nothing of it is left.
bool TakeHit(const PickInfo& pick, const Vec3& p0, bool closest, bool* found, Vec3* end) {
    if (!closest) return true;
    *found = true;
    *end = pick.position;
    return *end == p0;
}

}  // namespace

OctreeNode* OctreeNode::Create(const AABB& box, int level) {
    OctreeNode* node = new OctreeNode;
    node->aabb = box;
    node->aabb.Update();
    node->level = level;
    return node;
}

OctreeNode::~OctreeNode() {
    if (level > 0)
        for (auto& plane : children)
            for (auto& row : plane)
                for (OctreeNode*& child : row) {
                    OctreeNode* gone = child;
                    child = nullptr;
                    delete gone;
                }
    if (parent) parent->children[octant[0]][octant[1]][octant[2]] = nullptr;
    for (EntityList& list : entities)
        for (Entity* entity : list) entity->octreenode = nullptr;
    for (Entity* entity : lightholders) entity->lightholder = 0;
    DeleteOcclusionQueries();
}

void OctreeNode::AddEntity(Entity* entity) {
    int c[6] = {};
    int range = RangeList(entity);
    c[range] = 1;
    if (IsPointOrSpotLight(entity)) {
        c[4] += 1;
        lights.push_front(entity);
    }
    AddCounts(c[0], c[1], c[2], c[3], c[4], c[5]);
    entity->octreenodelink = World::Link(entities[range], entity);
    entity->octreenode = this;
    UpdateLightHolder(entity);
}

void OctreeNode::RemoveEntity(Entity* entity) {
    if (entity->octreenode != this) return;
    int c[6] = {};
    int range = RangeList(entity);
    c[range] = -1;
    if (IsPointOrSpotLight(entity)) c[4] -= 1;
    AddCounts(c[0], c[1], c[2], c[3], c[4], c[5]);
    if (entity->lightholder) RemoveLightHolder(entity);
    Unlist(entities[range], entity->octreenodelink);
    entity->octreenode = nullptr;
}

void OctreeNode::UpdateLightHolder(Entity* entity) {
    if (entity->octreenode != this) return;
    // Members of the unlimited list are left out, as ForEachEntityInAABBDo leaves them out.
    bool holds = entity->subtreecount > 0 && RangeList(entity) < ViewRanges - 1;
    if (holds && !entity->lightholder)
        AddLightHolder(entity);
    else if (!holds && entity->lightholder)
        RemoveLightHolder(entity);
}

void OctreeNode::AddLightHolder(Entity* entity) {
    entity->lightholderlink = World::Link(lightholders, entity);
    entity->lightholder = 1;
    for (OctreeNode* node = this; node; node = node->parent) ++node->lightholdercount;
}

void OctreeNode::RemoveLightHolder(Entity* entity) {
    Unlist(lightholders, entity->lightholderlink);
    entity->lightholder = 0;
    for (OctreeNode* node = this; node; node = node->parent) --node->lightholdercount;
}

void OctreeNode::AddCounts(int c0, int c1, int c2, int c3, int c4, int c5) {
    counts[0] += c0;
    counts[1] += c1;
    counts[2] += c2;
    counts[3] += c3;
    counts[4] += c4;
    if (parent) parent->AddCounts(c0, c1, c2, c3, c4, c5);
}

OctreeNode* OctreeNode::GetChildNode(int x, int y, int z) {
    OctreeNode*& child = children[x][y][z];
    if (!child) {
        AABB box;
        Vec3 half = aabb.size * 0.5f;
        box.min = aabb.min + Vec3(x * half.x, y * half.y, z * half.z);
        box.max = box.min + half;
        child = Create(box, level - 1);
        child->parent = this;
        child->graphicsdriver = graphicsdriver;
        child->octant[0] = x;
        child->octant[1] = y;
        child->octant[2] = z;
    }
    return child;
}

OctreeNode* OctreeNode::FindContainingNode(const AABB& box) {
    if (level > 0)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 2; ++z) {
                    OctreeNode* child = GetChildNode(x, y, z);
                    if (child->aabb.ContainsAABB(box)) return child->FindContainingNode(box);
                }
    return this;
}

OctreeNode* OctreeNode::FindNodeAtPoint(const Vec3& point) {
    if (level > 0)
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 2; ++y)
                for (int z = 0; z < 2; ++z) {
                    OctreeNode* child = GetChildNode(x, y, z);
                    if (child->aabb.IntersectsPoint(point, 0)) return child->FindNodeAtPoint(point);
                }
    return this;
}

void OctreeNode::ForEachNodeDo(const AABB& box, void (*callback)(OctreeNode*, const AABB&, Object*), Object* extra) {
    callback(this, box, extra);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (child && child->aabb.IntersectsAABB(box)) child->ForEachNodeDo(box, callback, extra);
            }
}

void OctreeNode::ForEachEntityInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra) {
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (child && child->aabb.IntersectsAABB(box, 0)) child->ForEachEntityInAABBDo(box, callback, extra);
            }
    for (int i = 0; i < 4; ++i)
        ForEachMember(entities[i], [&](Entity* entity) {
            if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
            if (entity->recursiveaabb.IntersectsAABB(box)) callback(entity, extra);
        });
}

void OctreeNode::ForEachLightHolderInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra) {
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (child && child->lightholdercount != 0 && child->aabb.IntersectsAABB(box, 0))
                    child->ForEachLightHolderInAABBDo(box, callback, extra);
            }
    ForEachMember(lightholders, [&](Entity* entity) {
        if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
        if (entity->recursiveaabb.IntersectsAABB(box)) callback(entity, extra);
    });
}

void OctreeNode::ForEachLightInAABBDo(const AABB& box, void (*callback)(Entity*, Object*), Object* extra) {
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (child && child->counts[4] != 0 && child->aabb.IntersectsAABB(box))
                    child->ForEachLightInAABBDo(box, callback, extra);
            }
    ForEachMember(lights, [&](Entity* light) {
        if (light->recursiveaabb.IntersectsAABB(box)) callback(light, extra);
    });
}

void OctreeNode::ForEachVisibleEntityDo(Camera* camera, void (*callback)(Camera*, Entity*, Object*), Object* extra) {
    if (!camera) return;
    camera->octreenodesvisited += 1;
    World* world = camera->world;
    int frame = world ? world->frame : 0;
    aabb.Update();
    Vec3 eye = camera->GetPosition(true);
    float d = aabb.DistanceToPoint(eye);

    // The distance class: which view-range lists reach this node.
    const float* distances = world ? world->viewrangedistances : nullptr;
    int c = 4;
    if (camera->range.y > d) c = 3;
    if ((distances ? distances[2] : 1000.0f) > d) c = 2;
    if ((distances ? distances[1] : 250.0f) > d) c = 1;
    if ((distances ? distances[0] : 50.0f) > d) c = 0;

    if (counts[4] == 0) {
        bool nothing = true;
        for (int i = c; i < 4; ++i)
            if (counts[i] != 0) nothing = false;
        if (c < 4 && nothing) return;
    }

    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (!child || !camera->IntersectsViewVolume(child->aabb)) continue;
                if (camera->occlusioncullingmode && OcclusionSkips(child, camera, eye, frame)) continue;
                child->ForEachVisibleEntityDo(camera, callback, extra);
            }

    for (int i = 0; i < ViewRanges; ++i) {
        if (i < 4 && i < c) continue;
        ForEachMember(
            entities[i],
            [&](Entity* entity) {
                if (entity->renderablecount > 0 && !entity->Hidden() && !camera->IsCulled(entity))
                    callback(camera, entity, extra);
            },
            true);
    }
}

bool OctreeNode::Pick(const Vec3& p0, const Vec3& p1, PickInfo& pick, float radius, bool closest, int collisiontype) {
    bool found = false;
    Vec3 end = p1;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
            for (int z = 0; z < 2; ++z) {
                OctreeNode* child = children[x][y][z];
                if (!child || !child->aabb.IntersectsLine(p0, end, radius)) continue;
                if (child->Pick(p0, end, pick, radius, closest, collisiontype) &&
                    TakeHit(pick, p0, closest, &found, &end))
                    return true;
            }
    for (int i = 0; i < ViewRanges; ++i)
        for (Entity* entity : entities[i]) {
            if (collisiontype > 0) {
                PhysicsDriver* physics = entity->physicsdriver ? entity->physicsdriver : PhysicsDriver::GetCurrent();
                if (!physics || physics->GetCollisionResponse(entity->GetCollisionType(), collisiontype) != 1) continue;
            }
            if (entity->recursiveaabbdirty) entity->UpdateAABB(Entity::RecursiveAABB);
            if (!entity->recursiveaabb.IntersectsLine(p0, end, radius)) continue;
            if (entity->Pick(p0, end, pick, radius, closest, true, collisiontype) &&
                TakeHit(pick, p0, closest, &found, &end))
                return true;
        }
    return found;
}

}  // namespace Corvantis

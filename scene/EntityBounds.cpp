// Entity bounds, visibility, view range, pick settings and octree placement. The boxes are
// kept lazily: a matrix change refreshes the entity's own global box and marks the
// recursive boxes of the entity and its ancestors dirty; queries rebuild them on demand.
#include <cmath>
#include <vector>

#include "core/Math.h"
#include "core/Transform.h"
#include "scene/Entity.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// The cube of half side h around c.
void SetCube(AABB& box, const Vec3& c, float h) {
    box.min.x = c.x - h, box.min.y = c.y - h, box.min.z = c.z - h;
    box.max.x = c.x + h, box.max.y = c.y + h, box.max.z = c.z + h;
    box.Update();
}

// Widens box to include other, component by component.
void Include(AABB& box, const AABB& other) {
    box.min =
        Vec3(Math::Min(box.min.x, other.min.x), Math::Min(box.min.y, other.min.y), Math::Min(box.min.z, other.min.z));
    box.max =
        Vec3(Math::Max(box.max.x, other.max.x), Math::Max(box.max.y, other.max.y), Math::Max(box.max.z, other.max.z));
    box.Update();
}

// The stale recursive boxes below an entity are rebuilt children first, as the recursion
// would, without a stack that grows with the depth: each stale descendant's class rebuilds
// its own once its stale children are done (told so through boxwalked).
struct BoxLevel {
    Entity* owner;
    EntityList::iterator next;
};
std::vector<BoxLevel> boxlevels;
Entity* boxwalked = nullptr;

void UpdateStaleBoxesBelow(Entity* top) {
    const size_t base = boxlevels.size();
    boxlevels.push_back({top, top->kids.begin()});
    struct Unwind {
        size_t base;
        ~Unwind() {
            boxlevels.resize(base);
            boxwalked = nullptr;
        }
    } unwind{base};
    while (boxlevels.size() > base) {
        BoxLevel& level = boxlevels.back();
        if (level.next != level.owner->kids.end()) {
            Entity* child = *level.next++;
            if (child->recursiveaabbdirty) boxlevels.push_back({child, child->kids.begin()});
            continue;
        }
        Entity* owner = level.owner;
        boxlevels.pop_back();
        if (owner == top) continue;
        boxwalked = owner;
        owner->UpdateAABB(Entity::RecursiveAABB);
        boxwalked = nullptr;
    }
}

}  // namespace

// Half the diagonal of a box of this size under the matrix's scale: the half side of the cube
// that holds it turned any way. Plain floats, in the order the vector forms take them.
float Entity::HalfDiagonal(const Vec3& size, const Mat4& m) {
    Vec3 scale = m.GetScale();
    float x = size.x * 0.5f * scale.x, y = size.y * 0.5f * scale.y, z = size.z * 0.5f * scale.z;
    return Math::Length(x, y, z);
}

void Entity::UpdateAABB(int flags) {
    if (flags & LocalAABB) {
        localaabb = AABB();
        localaabb.min = localaabb.max = localaabb.center = localaabb.size = Vec3(0, 0, 0);
        localaabb.radius = 0;
        if (pickmode == SpherePick) {
            // The pick sphere's box: its radius is the sphere's, not the cube's half-diagonal.
            SetCube(localaabb, Vec3(0, 0, 0), pickradius);
            localaabb.radius = pickradius;
        }
    }
    if (flags & GlobalAABB) {
        // The recursive boxes up to the root go stale and the root takes its octree node
        // again, as after a move: a box grown from moved vertices is found by picks and
        // cameras. Cheap to repeat: the walk up stops at a stale parent, the root is queued
        // once.
        InvalidateRecursiveAABB();
        const Vec3 p(mat.t.x, mat.t.y, mat.t.z);
        if (localaabb.radius > 0) {
            SetCube(aabb, Transform::PointToWorld(localaabb.center, mat), HalfDiagonal(localaabb.size, mat));
        } else {
            aabb.min = aabb.max = aabb.center = p;
            aabb.size = Vec3(0, 0, 0);
            aabb.radius = 0;
        }
        if (pickmode == SpherePick) {
            AABB pick;
            SetCube(pick, p, pickradius);
            Include(aabb, pick);
        }
        MergeShapeAABB();
    }
    if ((flags & RecursiveAABB) && recursiveaabbdirty) {
        if (boxwalked == this)
            boxwalked = nullptr;
        else
            UpdateStaleBoxesBelow(this);
        recursiveaabb = aabb;
        for (Entity* child : kids) Include(recursiveaabb, child->recursiveaabb);
        recursiveaabb.Update();
        recursiveaabbdirty = 0;
        if (!parent) {
            shadowdirty = 1;
            if (shadowcamera) UpdateShadowCamera();
        }
    }
    if (navigationmode) QueueUpdate();
}

AABB Entity::GetAABB(int mode) {
    if (mode == LocalAABB) return localaabb;
    if (mode == RecursiveAABB) {
        if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
        return recursiveaabb;
    }
    return aabb;
}

void Entity::InvalidateRecursiveAABB() {
    // Up to the first stale ancestor, or to the root, which takes its octree node again.
    for (Entity* e = this;; e = e->parent) {
        Entity* up = e->parent;
        if (!up) e->UpdateOctreeNode(false);
        const bool stop = !up || up->recursiveaabbdirty;
        e->recursiveaabbdirty = 1;
        if (stop) return;
    }
}

// Visibility.

void Entity::Hide() {
    if (hidden) return;
    hidden = 1;
    UnlinkLights();
    RemoveFromOctree();
}

void Entity::Show() {
    if (!hidden) return;
    lightsdirty = 1;
    hidden = 0;
    UpdateOctreeNode(false);
}

bool Entity::Hidden() {
    for (Entity* e = this; e; e = e->parent)
        if (e->hidden == 1) return true;
    return false;
}

int Entity::GetViewRange() { return viewrange; }

void Entity::SetViewRange(int range) {
    // The node keeps one list per view range.
    OctreeNode* node = octreenode;
    if (node) node->RemoveEntity(this);
    viewrange = range;
    if (node) node->AddEntity(this);
}

void Entity::SetPickMode(int mode) {
    if (mode == pickmode) return;
    pickmode = mode;
    UpdateAABB(LocalAABB);
    UpdateAABB(GlobalAABB);
}

int Entity::GetPickMode() { return pickmode; }

void Entity::SetPickRadius(float radius) {
    if (radius == pickradius) return;
    pickradius = radius;
    UpdateAABB(LocalAABB);
    UpdateAABB(GlobalAABB);
}

float Entity::GetPickRadius() { return pickradius; }

// Octree placement: only entities without a parent are placed.

void Entity::RemoveFromOctree() {
    if (!octreenode) return;
    octreenode->RemoveEntity(this);
    octreenode = nullptr;
}

void Entity::UpdateOctreeNode(bool immediate) {
    if (parent) {
        RemoveFromOctree();
        return;
    }
    if (!immediate) {
        if (!octreequeued && world) {
            octreelistlink = World::Link(world->octreelist, this);
            octreequeued = 1;
        }
        return;
    }
    if (octreequeued) {
        world->Unlink(world->octreelist, octreelistlink);
        octreequeued = 0;
    }
    if (recursiveaabbdirty) UpdateAABB(RecursiveAABB);
    if (!world || !world->octree) return;
    if (Hidden()) {
        RemoveFromOctree();
        return;
    }
    OctreeNode* target;
    if (octreenode && (octreenode->aabb.ContainsAABB(recursiveaabb) || !octreenode->parent)) {
        target = octreenode->FindContainingNode(recursiveaabb);
        if (target == octreenode) return;
    } else {
        target = world->octree->FindContainingNode(recursiveaabb);
    }
    if (octreenode) octreenode->RemoveEntity(this);
    target->AddEntity(this);
}

}  // namespace Corvantis

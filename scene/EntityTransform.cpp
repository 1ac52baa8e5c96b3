// Entity transforms and hierarchy: the local transform, the global matrix, the
// matrix-changed sequence, movement and parenting.
#include <cmath>
#include <vector>

#include "core/Debug.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "core/dVec3.h"
#include "scene/EntityWalk.h"
#include "scene/Body.h"
#include "scene/Entity.h"
#include "scene/LevelEnd.h"
#include "scene/OctreeNode.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

// World space in the entity forms of Transform.
Entity* const worldspace = nullptr;

Vec3 Row(const Vec4& v) { return Vec3(v.x, v.y, v.z); }

void SetRow(Vec4& row, const Vec3& v) { row = Vec4(v.x, v.y, v.z, row.w); }

Vec4 Negated(const Vec4& v) { return Vec4(-v.x, -v.y, -v.z, v.w); }

// Whether an axis row of the global matrix (of any length) already points along the direction
// (x, y, z): the sine of the angle between them below 1e-5, about 0.0006 degrees, which the
// rounding of a direction read back from the matrix or worked out from angles stays within.
bool PointsAlong(const Vec4& axis, float x, float y, float z) {
    const double ax = axis.x, ay = axis.y, az = axis.z;
    if (!(ax * x + ay * y + az * z > 0)) return false;
    const double cx = ay * z - az * y, cy = az * x - ax * z, cz = ax * y - ay * x;
    const double lengths = (ax * ax + ay * ay + az * az) * ((double)x * x + (double)y * y + (double)z * z);
    return cx * cx + cy * cy + cz * cz < 1e-10 * lengths;
}

}  // namespace

// Getters.

Vec3 Entity::GetPosition(bool global) { return global ? Row(mat.t) : position; }

Vec3 Entity::GetRotation(bool global) { return global ? mat.GetRotation() : rotation; }

Quat Entity::GetQuaternion(bool global) { return global ? mat.GetQuaternion() : quaternion; }

Vec3 Entity::GetScale(bool global) { return global ? mat.GetScale() : scale; }

Mat4 Entity::GetMatrix(bool global) {
    if (global) return mat;
    Mat4 local;
    local.SetTransform(position, quaternion, scale);
    return local;
}

Entity* Entity::GetParent() { return parent; }

int Entity::CountChildren() { return static_cast<int>(kids.size()); }

Entity* Entity::GetChild(int index) {
    if (index < 0) Corvantis::Debug::Error("Child index out of range.");
    if (kids.empty()) return nullptr;
    if (index > CountChildren() - 1) Corvantis::Debug::Error("Child index out of range.");
    auto it = kids.begin();
    std::advance(it, index);
    return *it;
}

Entity* Entity::FindChild(const std::string& name) {
    // Depth first, parents before their children, with a stack of its own.
    Entity* found = nullptr;
    ForEachDescendant(this, [&](Entity* child) {
        if (!found && child->GetKeyValue("name", "") == name) found = child;
        return !found;
    });
    return found;
}

// Setters.

void Entity::SetPosition(float x, float y, float z, bool global) {
    position = global ? Transform::Point(Vec3(x, y, z), worldspace, parent) : Vec3(x, y, z);
    if (!matrixlocked) UpdateMatrix();
    if (charactercontroller) ControllerSetPosition(Row(mat.t));
}

void Entity::SetPosition(const Vec3& p, bool global) { SetPosition(p.x, p.y, p.z, global); }

void Entity::Translate(float x, float y, float z, bool global) {
    Vec3 p = GetPosition(global);
    dVec3 sum(static_cast<double>(p.x) + x, static_cast<double>(p.y) + y, static_cast<double>(p.z) + z);
    SetPosition(Vec3(static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z)), global);
}

void Entity::SetRotation(float x, float y, float z, bool global) {
    if (global)
        rotation = Transform::Rotation(static_cast<float>(Math::Mod(x, 360)), static_cast<float>(Math::Mod(y, 360)),
                                       static_cast<float>(Math::Mod(z, 360)), worldspace, parent);
    else
        rotation = Vec3(x, y, z);
    quaternion = Quat(rotation);
    if (!matrixlocked) UpdateMatrix();
}

void Entity::SetRotation(const Vec3& angles, bool global) { SetRotation(angles.x, angles.y, angles.z, global); }

void Entity::SetRotation(const Quat& q, bool global) {
    quaternion = global ? Transform::Rotation(q, worldspace, parent) : q;
    rotation = Vec3(quaternion);
    if (!matrixlocked) UpdateMatrix();
}

void Entity::SetQuaternion(const Quat& q, bool global) {
    if (global) {
        // The rotation of the global matrix is replaced; its position and scale stay.
        Mat4 m;
        m.SetRotation(q);
        Vec3 s = mat.GetScale();
        m.i = Vec4(m.i.x * s.x, m.i.y * s.x, m.i.z * s.x, 0);
        m.j = Vec4(m.j.x * s.y, m.j.y * s.y, m.j.z * s.y, 0);
        m.k = Vec4(m.k.x * s.z, m.k.y * s.z, m.k.z * s.z, 0);
        m.t = mat.t;
        SetMatrix(m, true);
        return;
    }
    quaternion = q;
    if (!matrixlocked) UpdateMatrix();
}

void Entity::SetScale(float x, float y, float z) {
    scale = Vec3(x, y, z);
    if (!matrixlocked) UpdateMatrix();
}

void Entity::SetScale(const Vec3& s) { SetScale(s.x, s.y, s.z); }

void Entity::SetScale(float s) { SetScale(s, s, s); }

void Entity::SetMatrix(const Mat4& m, bool global) {
    const unsigned char locked = matrixlocked;
    mat = m;
    if (global) {
        UpdateFromMatrix();
    } else {
        position = Row(m.t);
        quaternion = m.GetQuaternion();
        rotation = Vec3(quaternion);
        scale = m.GetScale();
        BuildMatrix();
    }
    matrixlocked = 1;
    lightsdirty = 1;
    UpdateChildren();
    matrixlocked = locked;

    UpdateAABB(GlobalAABB);
    InvalidateRecursiveAABB();
    if (!parent) UpdateOctreeNode(false);
    // Body and controller get the global matrix and position, also for a local matrix
    // given to a child.
    if (body) body->SetMatrix(mat, quaternion);
    if (navigationmode) QueueUpdate();
    if (charactercontroller) ControllerSetPosition(Row(mat.t));
}

void Entity::LockMatrix() { matrixlocked = 1; }

void Entity::UnlockMatrix() {
    matrixlocked = 0;
    UpdateMatrix();
}

// Matrix operations.

void Entity::BuildMatrix() {
    Mat4 local;
    local.SetTransform(position, quaternion, scale);
    if (!parent) {
        mat = local;
        return;
    }
    Mat4 global;
    Mat4::MultiplyAffine(parent->mat, local, global);
    global.i.w = local.i.w;
    global.j.w = local.j.w;
    global.k.w = local.k.w;
    global.t.w = local.t.w;
    mat = global;
}

void Entity::UpdateFromMatrix() {
    // A root's local space is world space: no transform to go through.
    if (!parent) {
        position = Row(mat.t);
        mat.GetQuaternion(quaternion, scale);
        rotation = Vec3(quaternion);
        return;
    }
    position = Transform::Point(Row(mat.t), worldspace, parent);
    quaternion = Transform::Rotation(mat.GetQuaternion(), worldspace, parent);
    rotation = Vec3(quaternion);
    scale = mat.GetScale() / parent->mat.GetScale();
}

namespace {
// The matrix update of a subtree goes down it without growing the stack. Each descendant
// without mass builds its matrix before its children, as the recursion would, and runs the
// rest of its update (its class's UpdateMatrix, told that its matrix is built and its
// children done) after them: the same order, the same matrices. The levels of all walks
// under way share one stack of children, each level a range of it (a copy: a matrix hook may
// change the hierarchy).
struct MatrixLevel {
    Entity* owner;  // whose update ends once its children are done; null for the walk's top
    size_t first, next, last;
};
std::vector<Entity*> updatedchildren;
std::vector<MatrixLevel> matrixlevels;
// The entity whose UpdateMatrix the walk calls once its children are done.
Entity* walked = nullptr;

void PushChildren(Entity* owner, const EntityList& kids) {
    const size_t first = updatedchildren.size();
    updatedchildren.insert(updatedchildren.end(), kids.begin(), kids.end());
    matrixlevels.push_back({owner, first, first, updatedchildren.size()});
}

// Drops the levels above base (a walk's own, when it ends or an error leaves it).
void PopLevels(size_t base) {
    if (matrixlevels.size() <= base) return;
    updatedchildren.resize(matrixlevels[base].first);
    matrixlevels.resize(base);
}
}  // namespace

void Entity::UpdateChildren() {
    if (kids.empty()) return;
    const size_t base = matrixlevels.size();
    PushChildren(nullptr, kids);
    struct Unwind {
        size_t base;
        ~Unwind() {
            PopLevels(base);
            walked = nullptr;
        }
    } unwind{base};
    while (matrixlevels.size() > base) {
        MatrixLevel& level = matrixlevels.back();
        if (level.next == level.last) {
            Entity* owner = level.owner;
            PopLevels(matrixlevels.size() - 1);
            if (owner) {
                walked = owner;
                owner->UpdateMatrix();
                walked = nullptr;
            }
            continue;
        }
        Entity* child = updatedchildren[level.next++];
        if (child->GetMass() != 0) continue;
        child->BuildMatrix();
        PushChildren(child, child->kids);
    }
}

void Entity::UpdateMatrix() {
    const unsigned char locked = matrixlocked;
    // Called by the walk of an ancestor's update: the matrix is built and the children done.
    const bool done = walked == this;
    walked = nullptr;
    if (!done) BuildMatrix();
    matrixlocked = 0;
    if (!done) UpdateChildren();
    matrixlocked = locked;
    lightsdirty = 1;
    if (body) {
        body->SetMatrix(mat, quaternion);
        body->SetScale(scale);
    }
    UpdateAABB(GlobalAABB);
    InvalidateRecursiveAABB();
    if (!parent) UpdateOctreeNode(false);
    if (navigationmode) QueueUpdate();
    UpdateSounds();
    CallHooks(UpdateMatrixHook);
    if (!parent) {
        shadowdirty = 1;
        if (shadowcamera) UpdateShadowCamera();
    }
}

void Entity::QueueUpdate() {
    if (!world || changedqueued) return;
    changedlink = World::Link(world->changedlist, this);
    changedqueued = 1;
}

// Movement.

void Entity::Move(float x, float y, float z, bool global) {
    if (x == 0 && y == 0 && z == 0) return;
    if (global) {
        Vec3 d(x, y, z);
        float length = d.Length();
        Vec3 direction = Transform::Normal(d / length, this, worldspace);
        SetRow(mat.t, Row(mat.t) + direction * length);
        position = Transform::Point(Row(mat.t), worldspace, parent);
    } else {
        position = position + Transform::Vector(Vec3(x, y, z), this, parent);
    }
    UpdateMatrix();
    if (charactercontroller) ControllerSetPosition(Row(mat.t));
}

void Entity::Move(const Vec3& offset, bool global) { Move(offset.x, offset.y, offset.z, global); }

void Entity::Turn(float x, float y, float z, bool global) {
    if (x == 0 && y == 0 && z == 0) return;
    if (global) {
        Vec3 s = mat.GetScale();
        Mat4 turn;
        turn.SetRotation(Quat(Vec3(x, y, z)));
        mat = turn.Multiply(mat.Normalize());
        quaternion = mat.GetQuaternion();
        if (parent) quaternion = Transform::Rotation(quaternion, worldspace, parent);
        rotation = Vec3(quaternion);
        mat.i = Vec4(mat.i.x * s.x, mat.i.y * s.x, mat.i.z * s.x, mat.i.w);
        mat.j = Vec4(mat.j.x * s.y, mat.j.y * s.y, mat.j.z * s.y, mat.j.w);
        mat.k = Vec4(mat.k.x * s.z, mat.k.y * s.z, mat.k.z * s.z, mat.k.w);
    } else {
        Quat q = Quat(Vec3(x, y, z)).Multiply(mat.GetQuaternion()).Normalize();
        if (parent) q = Transform::Rotation(q, worldspace, parent);
        quaternion = q;
        rotation = Vec3(quaternion);
    }
    if (!matrixlocked) UpdateMatrix();
}

void Entity::Turn(const Vec3& angles, bool global) { Turn(angles.x, angles.y, angles.z, global); }

void Entity::AlignToVector(float x, float y, float z, int axis, float rate, float roll) {
    // Under LockMatrix the matrix waits for the unlock: the values set meanwhile give the axes.
    if (matrixlocked) BuildMatrix();
    // An axis that already points the way asked has nothing to turn: the angles below would
    // rebuild the whole rotation from the direction alone and lose the heading about it.
    if (PointsAlong(axis == 0 ? mat.i : axis == 1 ? mat.j : mat.k, x, y, z)) return;
    float pitch = -Math::ATan2(y, std::sqrt(x * x + z * z));
    float yaw = Math::ATan2(x, z);
    mat = mat.Normalize();
    Vec4 a0 = mat.i, a1 = mat.j, a2 = mat.k;
    if (rate == 1) {
        SetRotation(pitch, yaw, roll, true);
    } else {
        if (axis == 0) {
            mat.k = a0;
            mat.i = a2;
            mat.j = Negated(a1);
        } else if (axis == 1) {
            mat.k = a1;
            mat.j = a2;
            mat.i = Negated(a0);
        }
        quaternion = mat.GetQuaternion().Slerp(Quat(Vec3(pitch, yaw, roll)), rate);
        SetRotation(Vec3(quaternion), true);
    }
    if (axis != 0 && axis != 1) return;
    Vec4 ni = mat.i, nj = mat.j, nk = mat.k;
    if (axis == 0) {
        mat.k = ni;
        mat.i = nk;
        mat.j = Negated(nj);
    } else {
        mat.k = nj;
        mat.j = nk;
        mat.i = Negated(ni);
    }
    quaternion = Transform::Rotation(mat.GetQuaternion(), worldspace, parent);
    rotation = Vec3(quaternion);
    if (!matrixlocked) UpdateMatrix();
}

void Entity::AlignToVector(const Vec3& direction, int axis, float rate, float roll) {
    AlignToVector(direction.x, direction.y, direction.z, axis, rate, roll);
}

void Entity::Point(Entity* target, int axis, float rate, float roll) {
    if (!target) return;
    Vec3 d = (target->GetPosition(true) - GetPosition(true)).Normalize();
    AlignToVector(d.x, d.y, d.z, axis, rate, roll);
}

// Hierarchy.

void Entity::SetParent(Entity* newparent, bool global) { JoinParent(newparent, global, true); }

void Entity::JoinParent(Entity* newparent, bool global, bool count) {
    if (newparent == this) Corvantis::Debug::Error("Cannot parent an entity to itself.");
    if (newparent == parent) return;
    // A parent below this entity would close a loop that every matrix update walks forever
    // (only an entity with children has any below it).
    if (!kids.empty())
        for (Entity* up = newparent ? newparent->parent : nullptr; up; up = up->parent)
            if (up == this) Corvantis::Debug::Error("Cannot parent an entity to its own descendant.");
    if (parent) DetachFromParent(global);
    parent = newparent;
    if (parent) {
        if (count) {
            if (subtreecount > 0) parent->AddToSubtreeCount(subtreecount);
            parent->AddRenderableCount(renderablecount);
        }
        parent->InvalidateRecursiveAABB();
        parentlink = parent->kids.insert(parent->kids.begin(), this);
        if (global)
            UpdateFromMatrix();
        else
            BuildMatrix();
    }
    // Kept local values move the entity into its new frame: its own box goes with it (its
    // children's go in their matrix updates below), and with it the recursive boxes above, as
    // after a move (a class's own UpdateAABB need not mark them stale).
    if (!global) {
        UpdateAABB(GlobalAABB);
        InvalidateRecursiveAABB();
    }
    UpdateChildren();
    UpdateOctreeNode(false);
}

void Entity::DetachFromParent(bool global) {
    if (subtreecount > 0) parent->AddToSubtreeCount(-subtreecount);
    parent->AddRenderableCount(-renderablecount);
    parent->InvalidateRecursiveAABB();
    parent->kids.erase(parentlink);
    Entity* left = parent;
    parent = nullptr;
    // Outside every World, an entity of an ending level with no parent may be left with no owner.
    if (!world) LevelEnd::LetGo(this, left);
    if (global)
        UpdateFromMatrix();
    else
        BuildMatrix();
}

void Entity::LeaveParent() {
    if (!parent) return;
    // The global matrix stays, so the children's matrices stay what they are: unlike
    // SetParent, no matrix update goes down the subtree (which, for each entity of a chain
    // its parent's destruction lets go, would make that destruction quadratic).
    DetachFromParent(true);
    UpdateOctreeNode(false);
}

// The counts go up to the root in a loop: a hierarchy may be thousands deep.
void Entity::AddToSubtreeCount(int n) {
    for (Entity* e = this; e; e = e->parent) {
        e->subtreecount += n;
        if (e->octreenode) e->octreenode->UpdateLightHolder(e);
    }
}

void Entity::AddRenderableCount(int n) {
    if (n == 0) return;
    bool negative = false;
    for (Entity* e = this; e; e = e->parent) {
        e->renderablecount += n;
        negative = negative || e->renderablecount < 0;
    }
    if (negative) Corvantis::Debug::Error("Renderable entity count error.");
}

}  // namespace Corvantis

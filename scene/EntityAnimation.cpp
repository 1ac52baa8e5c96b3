// Entity animation sequences and bones. Sequences come from model files, which are read
// later: until then an entity has none, and setting a frame only updates the matrices.
#include "scene/Entity.h"

namespace Corvantis {

int Entity::CountAnimations() { return static_cast<int>(animations.size()); }

int Entity::GetAnimationLength(int sequence, bool stored)
{
    if (stored) {
        if (sequence >= 0 && sequence < static_cast<int>(animationlengths.size())) return animationlengths[sequence];
        return 0;
    }
    if (sequence >= 0 && sequence < CountAnimations()) return static_cast<int>(animations[sequence].size() / 7);
    return 0;
}

Mat4 Entity::GetAnimationFrame(int, int) { return Mat4(); }

void Entity::SetAnimationFrame(double frame, float blend, int sequence, bool recursive)
{
    if (!parent) shadowdirty = 1;
    if (recursive)
        for (Entity* child : kids) {
            const unsigned char locked = child->matrixlocked;
            child->matrixlocked = 1;
            child->SetAnimationFrame(frame, blend, sequence, true);
            child->matrixlocked = locked;
        }
    if (!matrixlocked) UpdateMatrix();
}

int Entity::ExtractAnimationSequence(int, int, int) { return -1; }

void Entity::RemoveAnimationSequence(int) {}

void Entity::CopyAnimations(Entity*) {}

int Entity::LoadAnimation(const std::string&) { return -1; }

Bone* Entity::GetBone(int index)
{
    if (index < 0 || index >= static_cast<int>(bones.size())) return nullptr;
    return bones[index];
}

void Entity::CollectBones(Entity* root)
{
    if (isskeletonroot) return;
    for (Entity* child : kids) child->CollectBones(root);
}

Entity* Entity::FindBoneRoot()
{
    for (Entity* e = this; e; e = e->GetParent()) {
        if (e->isskeletonroot) return e;
        if (!e->isskeletonmember) return nullptr;
    }
    return nullptr;
}

}  // namespace Corvantis

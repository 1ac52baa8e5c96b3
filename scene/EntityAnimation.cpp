// Entity animation sequences and bones. Each entity of an animated hierarchy keeps, per
// sequence, 7 floats a frame (local position x, y, z, then rotation quaternion x, y, z, w);
// setting a frame on the root samples every entity's local pose and updates the matrices
// once for the whole hierarchy.
//
// LoadAnimation reads another model file through Model::Load unmanaged, copies its sequences
// child by child and deletes it.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Math.h"
#include "files/Asset.h"
#include "scene/Entity.h"
#include "scene/EntityWalk.h"
#include "scene/Model.h"

namespace Corvantis {

namespace {

constexpr int FloatsPerFrame = 7;

int FrameCount(const std::vector<float>& sequence) { return static_cast<int>(sequence.size() / FloatsPerFrame); }

Vec3 FramePosition(const std::vector<float>& sequence, int frame) {
    const float* f = sequence.data() + static_cast<size_t>(frame) * FloatsPerFrame;
    return Vec3(f[0], f[1], f[2]);
}

Quat FrameRotation(const std::vector<float>& sequence, int frame) {
    const float* f = sequence.data() + static_cast<size_t>(frame) * FloatsPerFrame;
    return Quat(f[3], f[4], f[5], f[6]);
}

// The children as they are now, front first.
std::vector<Entity*> Children(const EntityList& kids) { return std::vector<Entity*>(kids.begin(), kids.end()); }

}  // namespace

int Entity::CountAnimations() { return static_cast<int>(animations.size()); }

int Entity::GetAnimationLength(int sequence, bool stored) {
    if (stored) {
        if (sequence >= 0 && sequence < static_cast<int>(animationlengths.size())) return animationlengths[sequence];
        return 0;
    }
    if (sequence >= 0 && sequence < CountAnimations()) return FrameCount(animations[sequence]);
    return 0;
}

Mat4 Entity::GetAnimationFrame(int frame, int sequence) {
    Mat4 m;
    // A frame that does not exist answers the identity rather than reading past the data.
    if (sequence < 0 || sequence >= CountAnimations()) return m;
    const std::vector<float>& s = animations[sequence];
    if (frame < 0 || frame >= FrameCount(s)) return m;
    m.SetRotation(FrameRotation(s, frame));
    Vec3 p = FramePosition(s, frame);
    m.t = Vec4(p.x, p.y, p.z, 1);
    return m;
}

namespace {
// Takes the entity's own place and rotation of that frame of the sequence.
void SampleFrame(Entity* e, double frame, float blend, int sequence) {
    if (!e->parent) e->shadowdirty = 1;
    if (sequence >= 0 && sequence < e->CountAnimations() && blend > 0) {
        const std::vector<float>& s = e->animations[sequence];
        const int n = FrameCount(s);
        float t = n > 0 ? static_cast<float>(Math::Mod(frame, n)) : 0.0f;
        // A frame just below a multiple of the count can round up to the count, which is
        // frame 0 again; a frame that is not a number samples nothing.
        if (t >= static_cast<float>(n)) t = 0.0f;
        if (n > 0 && t >= 0.0f) {
            const int f0 = static_cast<int>(std::floor(t));
            int f1 = static_cast<int>(std::ceil(t));
            const float w = t - static_cast<float>(f0);
            if (f1 > n - 1) f1 = 0;  // the last frame blends towards the first
            Vec3 p = FramePosition(s, f0) * (1 - w) + FramePosition(s, f1) * w;
            Quat q = FrameRotation(s, f0).Slerp(FrameRotation(s, f1), w);
            if (blend < 1) {
                p = e->position * (1 - blend) + p * blend;
                q = e->quaternion.Slerp(q, blend);
            }
            e->position = p;
            e->quaternion = q;
            e->rotation = Vec3(q);
        }
    }
}
}  // namespace

void Entity::SetAnimationFrame(double frame, float blend, int sequence, bool recursive) {
    SampleFrame(this, frame, blend, sequence);
    // The descendants take their frames, parents first, with their matrices left for this
    // entity's one update below (a stack of its own: a hierarchy may be thousands deep).
    if (recursive)
        ForEachDescendant(this, [&](Entity* child) {
            SampleFrame(child, frame, blend, sequence);
            return true;
        });
    if (!matrixlocked) UpdateMatrix();
}

namespace {
// Appends the frames [start, start + length) of the sequence as a new sequence of the entity;
// false, with nothing added, when the entity has no such sequence.
bool ExtractOwnSequence(Entity* e, int sequence, int start, int length) {
    if (sequence < 0 || sequence >= e->CountAnimations()) return false;
    const std::vector<float>& source = e->animations[sequence];
    std::vector<float> extracted;
    if (start >= 0) {
        const long long end = static_cast<long long>(start) + length;
        const int last = FrameCount(source) - 1;
        for (long long f = start; f < end && f <= last; ++f) {
            const float* frame = source.data() + f * FloatsPerFrame;
            extracted.insert(extracted.end(), frame, frame + FloatsPerFrame);
        }
    }
    e->animations.push_back(std::move(extracted));
    e->animationlengths.push_back(length);
    return true;
}
}  // namespace

int Entity::ExtractAnimationSequence(int sequence, int start, int length) {
    if (!ExtractOwnSequence(this, sequence, start, length)) return -1;
    // The descendants, parents first, down to those without the sequence (a stack of its
    // own: a hierarchy may be thousands deep).
    ForEachDescendant(this, [&](Entity* child) { return ExtractOwnSequence(child, sequence, start, length); });
    return CountAnimations() - 1;
}

void Entity::RemoveAnimationSequence(int sequence) {
    const unsigned index = static_cast<unsigned>(sequence);
    auto remove = [index](Entity* e) {
        if (index >= e->animations.size()) return true;
        e->animations.erase(e->animations.begin() + index);
        if (index < e->animationlengths.size()) e->animationlengths.erase(e->animationlengths.begin() + index);
        return true;
    };
    remove(this);
    ForEachDescendant(this, remove);
}

void Entity::CopyAnimations(Entity* source) {
    if (!source) return;
    // Child by child with the source's children in the same places, parents first, with a
    // stack of its own (a hierarchy may be thousands deep).
    std::vector<std::pair<Entity*, Entity*>> pending{{this, source}};
    while (!pending.empty()) {
        auto [target, from] = pending.back();
        pending.pop_back();
        // Copies first, so that an entity can take its own sequences again.
        std::vector<std::vector<float>> sequences = from->animations;
        std::vector<int> lengths = from->animationlengths;
        target->animations.insert(target->animations.end(), sequences.begin(), sequences.end());
        target->animationlengths.insert(target->animationlengths.end(), lengths.begin(), lengths.end());
        std::vector<Entity*> mine = Children(target->kids);
        std::vector<Entity*> theirs = Children(from->kids);
        for (size_t i = std::min(mine.size(), theirs.size()); i-- > 0;) pending.push_back({mine[i], theirs[i]});
    }
}

int Entity::LoadAnimation(const std::string& path) {
    Model* model = Model::Load(path, Asset::Unmanaged);
    if (!model) return -1;
    CopyAnimations(model);
    model->Release();
    return CountAnimations() - 1;
}

Bone* Entity::GetBone(int index) {
    if (index < 0 || index >= static_cast<int>(bones.size())) return nullptr;
    return bones[index];
}

namespace {
// The entity whose CollectBones the walk below calls: the walk itself goes on to its children.
Entity* bonewalked = nullptr;
}  // namespace

void Entity::CollectBones(Entity* root) {
    if (isskeletonroot) return;
    if (bonewalked == this) {
        bonewalked = nullptr;
        return;
    }
    // Each descendant's class takes its part (a bone registers with the root), parents first,
    // with a stack of its own: a hierarchy may be thousands deep. Below a skeleton root
    // nothing is collected.
    ForEachDescendant(this, [&](Entity* child) {
        bonewalked = child;
        child->CollectBones(root);
        bonewalked = nullptr;
        return !child->isskeletonroot;
    });
}

Entity* Entity::FindBoneRoot() {
    for (Entity* e = this; e; e = e->GetParent()) {
        if (e->isskeletonroot) return e;
        if (!e->isskeletonmember) return nullptr;
    }
    return nullptr;
}

}  // namespace Corvantis

#include "scene/Bone.h"

#include "scene/StartScope.h"

namespace Corvantis {

Bone::Bone() { classid = BoneClass; }

// The root the bone registered with, not the one found up its parents: a dying parent
// unparents its children before it releases them, and a script may have moved the bone
// anywhere before it goes.
Bone::~Bone() {
    LeaveSkeleton();
    boneindex = -1;
}

void Bone::LeaveSkeleton() {
    Entity* root = skeletonroot;
    skeletonroot = nullptr;
    if (!root || boneindex < 0) return;
    if (boneindex < static_cast<int>(root->bones.size()) && root->bones[boneindex] == this)
        root->bones[boneindex] = nullptr;
}

void Bone::ForgetRoot(Entity* root) {
    for (Bone* bone : root->bones)
        if (bone && bone->skeletonroot == root) bone->skeletonroot = nullptr;
    root->bones.clear();
}

std::string Bone::GetClassName() { return "Bone"; }

void Bone::CollectBones(Entity* root) {
    if (boneindex >= 0) {
        // A bone is named by one root at one index: it leaves the root it was in, and a bone
        // it displaces is no longer in this root.
        if (skeletonroot != root) LeaveSkeleton();
        if (static_cast<int>(root->bones.size()) < boneindex + 1) root->bones.resize(boneindex + 1, nullptr);
        Bone* displaced = root->bones[boneindex];
        if (displaced && displaced != this && displaced->skeletonroot == root) displaced->skeletonroot = nullptr;
        root->bones[boneindex] = this;
    }
    skeletonroot = root;
    Entity::CollectBones(root);
}

Entity* Bone::CopyBone(int mode, bool recursive) {
    StartScope starts;
    Bone* copy = Create(nullptr);
    copy->boneindex = boneindex;
    copy->bonematrix = bonematrix;
    CopyTo(copy, mode);
    if (recursive) CopyKids(copy, mode);
    return starts.Finish(copy);
}

Entity* Bone::Copy(bool recursive) { return CopyBone(1, recursive); }
Entity* Bone::Instance(bool recursive) { return CopyBone(0, recursive); }

Bone* Bone::Create(Entity* parent) {
    Bone* bone = new Bone;
    if (parent) bone->SetParent(parent, false);
    return bone;
}

}  // namespace Corvantis

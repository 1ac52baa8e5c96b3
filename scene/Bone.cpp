#include "scene/Bone.h"

#include "scene/StartScope.h"

namespace Corvantis {

Bone::Bone() { classid = BoneClass; }

Bone::~Bone() {
    if (boneindex >= 0) {
        Entity* root = FindBoneRoot();
        if (root && boneindex < static_cast<int>(root->bones.size())) root->bones[boneindex] = nullptr;
        boneindex = -1;
    }
}

std::string Bone::GetClassName() { return "Bone"; }

void Bone::CollectBones(Entity* root) {
    skeletonroot = root;
    if (boneindex >= 0) {
        if (static_cast<int>(root->bones.size()) < boneindex + 1) root->bones.resize(boneindex + 1, nullptr);
        root->bones[boneindex] = this;
    }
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

#pragma once
// One joint of an animated model's skeleton, found by index through its skeleton root.
//
// A skeleton root's bones and each bone's skeletonroot name each other (CollectBones): a dying
// bone empties its slot in the root it registered with, wherever it is by then (its dying
// parent unparented it first, or a script moved it), and a dying root clears the link of the
// bones it names (ForgetRoot), so no skeleton names a bone that went.
#include "core/Mat4.h"
#include "scene/Entity.h"

namespace Corvantis {

class Bone : public Entity {
public:
    // Index in the skeleton root's bones; -1 is none.
    int boneindex = -1;
    // The bone's matrix as read from the model file.
    Mat4 bonematrix;
    float bonematrixfloats[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    Bone();
    // Empties the bone's slot in the skeleton root it registered with.
    ~Bone() override;
    std::string GetClassName() override;
    // Registers the bone at its index in the root's bones, then goes on into its children.
    void CollectBones(Entity* root) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;

    // With a parent the bone is placed relative to it.
    static Bone* Create(Entity* parent = nullptr);
    // A skeleton root's bones and each bone's skeletonroot name each other; the first of the
    // two to die takes itself out of the other. Here the root goes (it dies, or its bones are
    // replaced by a copy's): the bones it names no longer name it, and it names none.
    static void ForgetRoot(Entity* root);

private:
    Entity* CopyBone(int mode, bool recursive);
    // Empties the bone's slot in its skeleton root, when that slot still names it.
    void LeaveSkeleton();
};

}  // namespace Corvantis

// Bones and attractors.
#include "scene/Attractor.h"
#include "scene/Bone.h"
#include "scene/Pivot.h"
#include "tests/scene/SceneTestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

class SmallEntities : public SceneFixture {};

}  // namespace

TEST_F(SmallEntities, CollectBonesGrowsTheRootsBonesToTheIndex) {
    Pivot* root = Pivot::Create();
    root->isskeletonroot = 1;
    Bone* first = Bone::Create(root);
    first->boneindex = 0;
    // Starts with fewer slots than bone index 5 needs, so CollectBones has to grow the list.
    root->bones.resize(2, nullptr);
    Bone* bone = Bone::Create(first);
    bone->boneindex = 5;
    Bone* loose = Bone::Create(bone);  // index -1: visited, not stored
    first->CollectBones(root);
    // The highest index is 5, so 6 slots. Slot 1 was already null and slots 2 to 4 are added as
    // null, which means callers of GetBone must expect gaps.
    ASSERT_EQ(root->bones.size(), 6u);
    EXPECT_EQ(root->GetBone(0), first);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(root->GetBone(i), nullptr);
    EXPECT_EQ(root->GetBone(5), bone);
    // An index outside the list, on either side, gives null.
    EXPECT_EQ(root->GetBone(-1), nullptr);
    EXPECT_EQ(root->GetBone(6), nullptr);
    // Having no slot does not exclude a bone from the walk: it still learns its root.
    EXPECT_EQ(loose->skeletonroot, root);
    // The root is found up through skeleton members only.
    EXPECT_EQ(bone->FindBoneRoot(), nullptr);
    EXPECT_EQ(root->FindBoneRoot(), root);
    EXPECT_EQ(bone->GetClass(), BoneClass);
    EXPECT_EQ(bone->GetClassName(), "Bone");

    // A destroyed bone empties its slot; one with index -1 touches nothing.
    bone->isskeletonmember = 1;
    // Each bone between loose and the root needs the mark, since the search climbs from loose
    // through bone and first.
    first->isskeletonmember = 1;
    loose->isskeletonmember = 1;
    EXPECT_EQ(loose->FindBoneRoot(), root);
    loose->Release();
    EXPECT_EQ(root->bones.size(), 6u);
    bone->Release();
    // The slot is emptied, not erased, so the indices of the other bones stay valid.
    EXPECT_EQ(root->GetBone(5), nullptr);
    EXPECT_EQ(root->GetBone(0), first);
    root->Release();
}

TEST_F(SmallEntities, BoneCopiesKeepIndexAndMatrix) {
    Bone* bone = Bone::Create();
    bone->boneindex = 3;
    bone->bonematrix.t = Vec4(1, 2, 3, 1);
    // One child, to tell the two calls below apart: Copy(true) brings it along and Instance(false)
    // does not.
    Bone::Create(bone);
    for (bool copy : {true, false}) {
        Bone* b = static_cast<Bone*>(copy ? bone->Copy(true) : bone->Instance(false));
        EXPECT_EQ(b->boneindex, 3);
        EXPECT_EQ(b->bonematrix.t.y, 2);
        EXPECT_EQ(b->CountChildren(), copy ? 1 : 0);
        b->Release();
    }
    bone->Release();
}

TEST_F(SmallEntities, AttractorSettingsAndWorldList) {
    World* w = MakeWorld();
    Pivot* parent = Pivot::Create();
    // Away from the origin, so that keeping the world place can be told from taking the parent's:
    // the latter would put b at 1, 0, 0.
    parent->SetPosition(1, 0, 0);
    Attractor* a = Attractor::Create(10, 1, nullptr);
    Attractor* b = Attractor::Create(3, 2, parent);
    EXPECT_EQ(a->GetClass(), AttractorClass);
    EXPECT_EQ(a->GetClassName(), "Attractor");
    EXPECT_EQ(a->GetRange(), 10);
    EXPECT_EQ(a->GetForce(), 1);
    EXPECT_TRUE(a->GetAlphaMode());
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(b->GetParent(), parent);
    ExpectVec(b->GetPosition(true), 0, 0, 0);  // keeps its world place
    b->SetAlphaMode(false);
    b->SetForce(4);
    b->SetRange(6);
    EXPECT_FALSE(b->GetAlphaMode());
    EXPECT_EQ(b->GetForce(), 4);
    EXPECT_EQ(b->GetRange(), 6);
    ASSERT_EQ(w->attractors.size(), 2u);
    // The newest attractor is at the front of the World's list.
    EXPECT_EQ(w->attractors.front(), b);
    a->Release();
    EXPECT_EQ(w->attractors.size(), 1u);
    parent->Release();
    // b went with its parent and took itself off the list, which would otherwise hold a dangling
    // pointer.
    EXPECT_TRUE(w->attractors.empty());
}

TEST_F(SmallEntities, AttractorsAreNeverCopiedNorAreTheyInCopiedTrees) {
    Pivot* root = Pivot::Create();
    Attractor* a = Attractor::Create(10, 1, root);
    // An ordinary sibling, to show that only the attractor is left out and the rest of the tree is
    // still copied.
    Pivot::Create(root);
    EXPECT_EQ(a->Copy(true), nullptr);
    EXPECT_EQ(a->Instance(true), nullptr);
    for (bool copy : {true, false}) {
        Entity* tree = copy ? root->Copy(true) : root->Instance(true);
        // Two children in the source, one in the result. This must hold before GetChild(0) is
        // used.
        ASSERT_EQ(tree->CountChildren(), 1);
        EXPECT_EQ(tree->GetChild(0)->GetClass(), PivotClass);
        tree->Release();
    }
    root->Release();
}

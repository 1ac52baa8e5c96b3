// Animation sequences on entities: keyframe sampling with wrap-around, blending with the
// current pose, the walk over the hierarchy with one matrix update, extracting, removing and
// copying sequences, and sequences loaded from model files (including a skinned surface
// that follows its animated bone).
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "files/Bank.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;

namespace {

// Frame f of a test sequence: at (10 f, 0, 0), turned 10 f degrees about Y.
Vec3 KeyPosition(int f) { return Vec3(10.0f * f, 0, 0); }
Quat KeyRotation(int f) { return Quat(Vec3(0, 10.0f * f, 0)); }

// Builds the stored form of a sequence: seven floats a frame, position x, y, z and then quaternion
// x, y, z, w. The offset shifts x alone, so Sequence(4, 1) stands at 1, 11, 21 and 31 with the
// same turns as Sequence(4).
std::vector<float> Sequence(int frames, float offset = 0) {
    std::vector<float> s;
    for (int f = 0; f < frames; ++f) {
        Vec3 p = KeyPosition(f);
        Quat q = KeyRotation(f);
        for (float v : {p.x + offset, p.y, p.z, q.x, q.y, q.z, q.w}) s.push_back(v);
    }
    return s;
}

// Compares component by component, so q and -q, though the same rotation, count as different: the
// signs must agree too.
void ExpectQuat(const Quat& a, const Quat& b) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
    EXPECT_NEAR(a.w, b.w, 1e-5);
}

// Global because the hook is a plain function that receives just the entity. The keys are
// addresses, so a test clears the map before it counts.
std::map<Entity*, int> matrixupdates;
void CountUpdate(Entity* e) { ++matrixupdates[e]; }

class Animation : public SceneFixture {
protected:
    void TearDown() override {
        // The roots are released before the base fixture tears down what it set up. Children are
        // not listed here, since they go with their parent.
        for (Entity* e : made) e->Release();
        SceneFixture::TearDown();
    }
    // A root entity that the fixture releases.
    Pivot* NewRoot() {
        Pivot* p = Pivot::Create();
        made.push_back(p);
        return p;
    }
    // Roots and loaded models that TearDown releases once each; a test must not release them
    // itself.
    std::vector<Entity*> made;
};

TEST_F(Animation, KeyframesInterpolateAndWrapAround) {
    struct Case {
        double frame;
        // The two keys to blend and the weight of the second: 9.5 takes keys 9 and 0 at 0.5, so x
        // = 90 * 0.5 + 0 * 0.5 = 45.
        int f0, f1;
        float w;
    } cases[] = {
        {9.5, 9, 0, 0.5f},  // the last frame blends towards the first
        {10, 0, 0, 0},      // one past the end is frame 0
        {-1, 9, 9, 0},      // negative frames count back from the end
        {-0.5, 9, 0, 0.5f},     {2.25, 2, 3, 0.25f},
        {10.0 - 1e-9, 0, 0, 0},  // rounds up to the count: frame 0, not past the data
        {23, 3, 3, 0},
    };
    Pivot* e = NewRoot();
    e->animations.push_back(Sequence(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        e->SetAnimationFrame(c.frame);
        float x = KeyPosition(c.f0).x * (1 - c.w) + KeyPosition(c.f1).x * c.w;
        EXPECT_NEAR(e->position.x, x, 1e-4);
        ExpectQuat(e->quaternion, KeyRotation(c.f0).Slerp(KeyRotation(c.f1), c.w));
        // The Euler angles must be brought along with the quaternion, as both describe the same
        // turn.
        EXPECT_NEAR(e->rotation.y, Vec3(e->quaternion).y, 1e-4);
        EXPECT_NEAR(e->mat.t.x, x, 1e-4);  // the matrix follows at once
    }
    // The last case, 23, wraps twice over the 10 frames to key 3, which is turned 30 degrees.
    EXPECT_NEAR(e->GetRotation().y, 30, 1e-3);

    // A frame that is not a number samples nothing.
    e->SetAnimationFrame(std::nan(""));
    // The pose is still the one the last case left, key 3 at x = 30.
    EXPECT_NEAR(e->position.x, 30, 1e-4);
}

TEST_F(Animation, BlendMovesPartOfTheWayFromTheCurrentPose) {
    struct Case {
        // Each case starts at x = 100 unturned and samples key 2 at x = 20: a blend of 0.5 gives
        // 100 + (20 - 100) * 0.5 = 60, and a negative blend acts as 0.
        float blend;
        float x;
        Quat q;
    } cases[] = {
        {1, 20, KeyRotation(2)},
        {0.5f, 60, Quat().Slerp(KeyRotation(2), 0.5f)},
        {0, 100, Quat()},
        {-1, 100, Quat()},
    };
    Pivot* e = NewRoot();
    e->animations.push_back(Sequence(10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        // The pose is set behind the matrix's back: every call still updates the matrix.
        e->position = Vec3(100, 0, 0);
        e->quaternion = Quat();
        // An identity matrix has x = 0, so finding 100 there at blend 0 proves that the matrix was
        // rebuilt although the pose did not change.
        e->mat = Mat4();
        e->SetAnimationFrame(2, c.blend);
        EXPECT_NEAR(e->position.x, c.x, 1e-4);
        ExpectQuat(e->quaternion, c.q);
        EXPECT_NEAR(e->mat.t.x, c.x, 1e-4);
    }
}

TEST_F(Animation, TheHierarchyIsPosedWithOneMatrixUpdate) {
    Pivot* root = NewRoot();
    Pivot* child = Pivot::Create(root);
    Pivot* grandchild = Pivot::Create(child);
    // The height of 5 is there to be inherited: it shows later that the child's matrix was built
    // on the root's.
    root->SetPosition(0, 5, 0);
    // The root has no sequence 0 of its own; its descendants do.
    child->animations.push_back(Sequence(4));
    // The offset makes frame 1 of the grandchild x = 11 where the child has 10, so a mixed-up
    // sequence would show.
    grandchild->animations.push_back(Sequence(4, 1));
    // A lock taken before the walk must survive it, so that code which locked the matrix on
    // purpose does not find it unlocked.
    grandchild->LockMatrix();
    matrixupdates.clear();
    // The hook is registered as an untyped pointer, so the compiler cannot check it: CountUpdate
    // must keep the signature that the matrix update calls.
    for (Entity* e : {static_cast<Entity*>(root), static_cast<Entity*>(child), static_cast<Entity*>(grandchild)})
        e->AddHook(UpdateMatrixHook, reinterpret_cast<void*>(&CountUpdate));

    root->SetAnimationFrame(1);
    EXPECT_EQ(root->position, Vec3(0, 5, 0));
    EXPECT_NEAR(child->position.x, 10, 1e-4);
    EXPECT_NEAR(grandchild->position.x, 11, 1e-4);
    EXPECT_EQ(matrixupdates[root], 1);
    // Exactly 1 matters: if each posed entity updated its own branch at once, the descendants
    // would be counted again for every ancestor posed.
    EXPECT_EQ(matrixupdates[child], 1);
    EXPECT_EQ(matrixupdates[grandchild], 1);
    EXPECT_TRUE(grandchild->matrixlocked);  // its own lock is given back
    EXPECT_FALSE(child->matrixlocked);
    EXPECT_NEAR(child->GetPosition(true).y, 5, 1e-4);

    // Not recursive: the children keep their poses.
    root->SetAnimationFrame(2, 1, 0, false);
    EXPECT_NEAR(child->position.x, 10, 1e-4);
    // A sequence nobody has changes no pose, but still updates.
    matrixupdates.clear();
    for (int sequence : {-1, 1}) root->SetAnimationFrame(3, 1, sequence);
    EXPECT_NEAR(child->position.x, 10, 1e-4);
    // One update for each of the two calls, reaching the child through the root.
    EXPECT_EQ(matrixupdates[child], 2);
}

TEST_F(Animation, FramesAndLengthsAnswerOnlyForWhatExists) {
    Pivot* e = NewRoot();
    e->animations.push_back(Sequence(4));
    // The second sequence exists but holds no frames, and it has no entry in animationlengths, so
    // the two lists differ in size.
    e->animations.push_back({});
    // A declared length of 6 over 4 stored frames makes the two answers of GetAnimationLength
    // distinguishable.
    e->animationlengths = {6};
    Mat4 frame = e->GetAnimationFrame(2);
    Mat4 expected;
    expected.SetRotation(KeyRotation(2));
    expected.t = Vec4(20, 0, 0, 1);
    EXPECT_EQ(frame, expected);
    // Pairs of frame and sequence: a frame past the end, a negative frame, the empty sequence, and
    // sequences past either end of the list. Each gives identity; no frame is wrapped here, unlike
    // in SetAnimationFrame.
    for (auto [f, s] : {std::pair{4, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, 2}, std::pair{0, -1}})
        EXPECT_EQ(e->GetAnimationFrame(f, s), Mat4()) << f << " " << s;

    EXPECT_EQ(e->CountAnimations(), 2);
    EXPECT_EQ(e->GetAnimationLength(), 6);
    // Sequence 1 exists but has no declared length, so the answer is 0 and the shorter list must
    // not be read past its end.
    EXPECT_EQ(e->GetAnimationLength(1), 0);
    EXPECT_EQ(e->GetAnimationLength(0, false), 4);
    EXPECT_EQ(e->GetAnimationLength(1, false), 0);
    EXPECT_EQ(e->GetAnimationLength(2, false), 0);
    EXPECT_EQ(e->GetAnimationLength(-1, false), 0);
    // An empty sequence samples nothing.
    e->position = Vec3(3, 0, 0);
    // Blend 1 on sequence 1 would overwrite the whole pose if there were a frame to read.
    e->SetAnimationFrame(1, 1, 1);
    EXPECT_EQ(e->position, Vec3(3, 0, 0));
}

// The frame count of each sequence of an entity.
std::vector<int> Shape(Entity* e) {
    std::vector<int> counts;
    for (int s = 0; s < e->CountAnimations(); ++s) counts.push_back(e->GetAnimationLength(s, false));
    return counts;
}

TEST_F(Animation, ExtractingAndRemovingReachEveryChild) {
    Pivot* root = NewRoot();
    Pivot* child = Pivot::Create(root);
    root->animations = {Sequence(4)};
    root->animationlengths = {4};
    // The child starts with one sequence more than the root, so everything extracted lands one
    // index higher on the child.
    child->animations = {Sequence(4, 1), Sequence(2)};
    child->animationlengths = {4, 2};

    // A request may reach outside the source's frames 0 to 3. Start 2 with length 3 asks for 2, 3
    // and 4 and copies 2 and 3; start -1 copies nothing at all, not even frames 0 and 1. A new
    // sequence is appended either way.
    struct Case {
        int sequence, start, length;
        int result;
        std::vector<int> frames;  // copied frame numbers
    } cases[] = {
        {0, 2, 3, 1, {2, 3}},
        {0, -1, 3, 2, {}},
        {0, 1, 2, 3, {1, 2}},
        {0, 0, 0, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(root->ExtractAnimationSequence(c.sequence, c.start, c.length), c.result);
        // The declared length is the one asked for, even where fewer frames could be copied.
        EXPECT_EQ(root->GetAnimationLength(c.result), c.length);
        ASSERT_EQ(root->GetAnimationLength(c.result, false), static_cast<int>(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            EXPECT_EQ(root->GetAnimationFrame(static_cast<int>(i), c.result), root->GetAnimationFrame(c.frames[i]));
            // The child's copy must come from the child's own frames, which stand 1 further along
            // X than the root's.
            EXPECT_EQ(child->GetAnimationFrame(static_cast<int>(i), c.result + 1),
                      child->GetAnimationFrame(c.frames[i]));
        }
    }
    EXPECT_EQ(Shape(root), (std::vector<int>{4, 2, 0, 2, 0}));
    EXPECT_EQ(Shape(child), (std::vector<int>{4, 2, 2, 0, 2, 0}));
    EXPECT_EQ(child->animationlengths, (std::vector<int>{4, 2, 3, 3, 2, 0}));

    // A sequence the root lacks: nothing anywhere, the children are not visited.
    for (int sequence : {5, -1}) EXPECT_EQ(root->ExtractAnimationSequence(sequence, 0, 1), -1);
    EXPECT_EQ(child->CountAnimations(), 6);

    // Removal visits every child, even for a sequence the root lacks.
    root->RemoveAnimationSequence(-1);
    EXPECT_EQ(root->CountAnimations(), 5);
    EXPECT_EQ(child->CountAnimations(), 6);
    // The root's indices end at 4 and the child's at 5, so this takes the child's last sequence
    // and nothing from the root.
    root->RemoveAnimationSequence(5);
    EXPECT_EQ(root->CountAnimations(), 5);
    EXPECT_EQ(Shape(child), (std::vector<int>{4, 2, 2, 0, 2}));
    root->RemoveAnimationSequence(1);
    EXPECT_EQ(Shape(root), (std::vector<int>{4, 0, 2, 0}));
    EXPECT_EQ(root->animationlengths, (std::vector<int>{4, 3, 2, 0}));
    // Removal goes by index, not by origin: index 1 was the first extract on the root but the
    // child's own two-frame sequence.
    EXPECT_EQ(Shape(child), (std::vector<int>{4, 2, 0, 2}));
}

TEST_F(Animation, CopyingPairsChildrenByIndex) {
    Pivot* target = NewRoot();
    // The target has one child against the source's two, so one of the source's children is left
    // without a partner.
    Pivot* kept = Pivot::Create(target);
    Pivot* source = NewRoot();
    Pivot* second = Pivot::Create(source);  // children join at the front: this is child 1
    Pivot* first = Pivot::Create(source);
    target->animations = {Sequence(1)};
    target->animationlengths = {1};
    source->animations = {Sequence(3), Sequence(2)};
    source->animationlengths = {3, 2};
    first->animations = {Sequence(5)};
    first->animationlengths = {5};
    second->animations = {Sequence(6)};

    target->CopyAnimations(source);
    EXPECT_EQ(Shape(target), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(target->animationlengths, (std::vector<int>{1, 3, 2}));
    // The child pairs with the source's child 0, which has 5 frames; the 6 frames of child 1 are
    // dropped.
    EXPECT_EQ(Shape(kept), (std::vector<int>{5}));
    EXPECT_EQ(kept->animationlengths, (std::vector<int>{5}));
    // The copy shares nothing with its source.
    source->animations[0][0] = 99;
    // Sequence 0 of the source became sequence 1 of the target, after the one it already had; its
    // first float is the x of frame 0.
    EXPECT_EQ(target->animations[1][0], 0);

    target->CopyAnimations(nullptr);
    EXPECT_EQ(target->CountAnimations(), 3);
    // An entity can take its own sequences again.
    target->CopyAnimations(target);
    // Copying an entity onto itself must stop at the count it began with; a loop that followed the
    // growing list would not end.
    EXPECT_EQ(Shape(target), (std::vector<int>{1, 3, 2, 1, 3, 2}));
    EXPECT_EQ(Shape(kept), (std::vector<int>{5, 5}));
}

using namespace ModelFile;

// The bytes of a node matrix at p turned by q.
Bytes FrameMatrix(const Vec3& p, const Quat& q) {
    Mat4 m;
    m.SetRotation(q);
    Bytes b;
    // Sixteen floats: the three axes, each closed by 0, and then the position closed by 1.
    b.Floats({m.i.x, m.i.y, m.i.z, 0, m.j.x, m.j.y, m.j.z, 0, m.k.x, m.k.y, m.k.z, 0, p.x, p.y, p.z, 1});
    return b;
}

// Writes the same keys as Sequence, but as matrices, so a test can compare a loaded sequence with
// KeyPosition and KeyRotation once the loader has turned it into positions and quaternions.
Block KeyAnimation(int frames, float offset = 0) {
    std::vector<Bytes> matrices;
    for (int f = 0; f < frames; ++f)
        matrices.push_back(FrameMatrix(KeyPosition(f) + Vec3(offset, 0, 0), KeyRotation(f)));
    // The qualifier is needed: plain Animation means the fixture class here.
    return ModelFile::Animation(matrices);
}

class AnimationFiles : public Animation {
protected:
    // Members outlive TearDown, so the models are released while the graphics still exist.
    // Destruction runs in reverse order, so the change of directory ends before the directory
    // object does, and dir must be declared before in.
    SceneGraphics graphics;
    CorvantisTest::ScratchDir dir{"animation"};
    CorvantisTest::ScopedChdir in{dir.Path()};

    void Write(const std::string& name, const Block& root) { CorvantisTest::WriteFile(dir / name, root.Write()); }
    // Hands a loaded model to TearDown for release; a failed load is passed on as null and not
    // listed.
    Model* Load(const std::string& name) {
        Model* m = Model::Load(name);
        if (m) made.push_back(m);
        return m;
    }
};

TEST_F(AnimationFiles, LoadAnimationAppendsTheFilesSequencesUncached) {
    Write("Models/soldier.mdl", Root({Node(0, 0, 0, {BoneNode(0, 0, 1, 0)})}));
    Write("Models/walk.mdl", Root({Node(0, 0, 0, {KeyAnimation(3), BoneNode(0, 0, 1, 0, {KeyAnimation(4, 1)})})}));
    Model* m = Load("Models/soldier.mdl");
    ASSERT_NE(m, nullptr);
    Entity* bone = m->GetChild(0);
    PrintLines capture;
    EXPECT_EQ(m->LoadAnimation("Models/walk.mdl"), 0);
    // The result is the index of the appended sequence, so a second load of the same file answers
    // 1 rather than replacing sequence 0.
    EXPECT_EQ(m->LoadAnimation("Models/walk.mdl"), 1);
    // Unmanaged: read each time and deleted at once.
    std::string walk = dir.Path() + "/Models/walk.mdl";
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "Loading model \"" + walk + "\""), 2);
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "Deleting model \"" + walk + "\""), 2);
    EXPECT_EQ(Shape(m), (std::vector<int>{3, 3}));
    // The declared length is 4, the bone's frame count, although the root itself stores 3 frames.
    EXPECT_EQ(m->animationlengths, (std::vector<int>{4, 4}));
    EXPECT_EQ(Shape(bone), (std::vector<int>{4, 4}));

    m->SetAnimationFrame(2.5, 1, 1);
    // Keys 2 and 3 of the bone stand at 21 and 31 with the offset of 1, so frame 2.5 is at 26.
    EXPECT_NEAR(bone->position.x, 21 * 0.5f + 31 * 0.5f, 1e-4);
    ExpectQuat(bone->quaternion, KeyRotation(2).Slerp(KeyRotation(3), 0.5f));
    EXPECT_NEAR(m->position.x, 10, 1e-4);  // 3 frames: frame 2 blends halfway to frame 0

    EXPECT_EQ(m->LoadAnimation("Models/missing.mdl"), -1);
    EXPECT_EQ(m->CountAnimations(), 2);
}

TEST_F(AnimationFiles, MalformedAnimationDataFailsTheLoad) {
    Block shortdata{8, {}, {}};
    shortdata.body.Int(2).data += NodeMatrix(0, 0, 0).data;  // two frames promised, one given
    Block negative{8, {}, {}};
    negative.body.Int(-1);
    // A chunk without even a frame count, so reading the count itself has to fail.
    Block empty{8, {}, {}};
    struct Case {
        std::string name;
        Block tree;
        std::string error;
    } cases[] = {
        {"short.mdl", Root({Node(0, 0, 0, {shortdata})}), "Error: Invalid animation chunk in model file."},
        {"negative.mdl", Root({Node(0, 0, 0, {negative})}), "Error: Invalid animation chunk in model file."},
        {"empty.mdl", Root({Node(0, 0, 0, {empty})}), "Error: Invalid animation chunk in model file."},
        {"onsurface.mdl", Root({Node(0, 0, 0, {SurfaceBlock({KeyAnimation(2)})})}),
         "Error: Misplaced animation chunk in model file."},
        {"onroot.mdl", Root({KeyAnimation(2)}), "Error: Misplaced animation chunk in model file."},
    };
    // One entity serves every case, so a sequence left behind by a failed load would also show in
    // the cases after it.
    Pivot* e = NewRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.tree);
        PrintLines capture;
        EXPECT_EQ(e->LoadAnimation(c.name), -1);
        EXPECT_TRUE(capture.Has(c.error));
        EXPECT_EQ(e->CountAnimations(), 0);
    }
}

TEST_F(AnimationFiles, ASkinnedSurfaceFollowsItsAnimatedBone) {
    // Three vertices bound wholly to bone 0, which moves 5 along X from frame 0 to frame 1.
    Block surface =
        SurfaceBlock({FloatArray(1, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0}), FloatArray(2, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1}),
                      ByteArray(7, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                      ByteArray(8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}), Indices(4, {0, 1, 2})});
    // Frame 0 has the bone where it was bound, so it must leave the vertices unmoved.
    Block bone = BoneNode(0, 0, 0, 0, {ModelFile::Animation({NodeMatrix(0, 0, 0), NodeMatrix(5, 0, 0)})});
    Write("Models/arm.mdl", Root({Node(0, 0, 0, {surface, bone})}));
    Model* m = Load("Models/arm.mdl");
    ASSERT_NE(m, nullptr);
    Surface* s = m->GetSurface(0);
    // Frame 0 comes last on purpose: the shift returns to 0 if skinning starts from the bound
    // positions, but not if it adds to the previous result.
    for (auto [frame, shift] : {std::pair{1.0, 5.0f}, std::pair{0.5, 2.5f}, std::pair{0.0, 0.0f}}) {
        SCOPED_TRACE(frame);
        m->SetAnimationFrame(frame);
        // Skinning reads the bones' current matrices, so it has to follow SetAnimationFrame.
        s->UpdateSkinning(m->FindBoneRoot());
        Bank* skinned = s->arrays[Surface::SkinnedPositions]->bank;
        // Offsets are in bytes, with 12 to a position: 0 is x of vertex 0, 12 is x of vertex 1,
        // and 28 is y of vertex 2, which a move along X must not change.
        EXPECT_NEAR(skinned->PeekFloat(0), shift, 1e-4);
        EXPECT_NEAR(skinned->PeekFloat(12), 1 + shift, 1e-4);
        EXPECT_NEAR(skinned->PeekFloat(28), 1, 1e-4);
    }
}

}  // namespace

// A whole game that animates a loaded model through the executable: sequences are loaded
// from a second file, sampled, blended, extracted, removed and copied from the script, and
// missing or broken animation files answer -1 with their error lines.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/ModelFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using namespace ModelFile;

namespace {

// Frames at (step f + offset, 0, 0), unturned.
Block Frames(int count, float step, float offset = 0) {
    // A step of 10 with an offset of 1 puts four frames at x = 1, 11, 21 and 31; the offset tells
    // a child's pose from its parent's.
    std::vector<Bytes> matrices;
    for (int f = 0; f < count; ++f) matrices.push_back(NodeMatrix(step * f + offset, 0, 0));
    return Animation(matrices);
}

}  // namespace

TEST(AnimationGame, ScriptsAnimateModels) {
    ScratchDir dir{"animation-e2e"};
    CopyBaseAssets(dir.Path());
    // The soldier has no sequence of its own, so what the script counts after loading came from
    // walk.mdl.
    WriteFile(dir / "Models/soldier.mdl", Root({Node(0, 0, 0, {TriangleBlock(), BoneNode(0, 0, 1, 0)})}).Write());
    // The tree has the soldier's shape, a node with one bone, so both levels find their sequence:
    // the root runs from x = 0 to 3, the bone from 1 to 31.
    WriteFile(dir / "Models/walk.mdl",
              Root({Node(0, 0, 0, {Frames(4, 1), BoneNode(0, 0, 1, 0, {Frames(4, 10, 1)})})}).Write());
    Block broken{8, {}, {}};
    // Three frames are promised and no matrix follows.
    broken.body.Int(3);
    WriteFile(dir / "Models/broken.mdl", Root({Node(0, 0, 0, {broken})}).Write());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.window = Window:Create("animation", 0, 0, 320, 240, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    local m = Model:Load("Models/soldier.mdl")
    local bone = m:GetChild(0)
    local index, path = m:LoadAnimation("Models/walk.mdl")
    print("loaded " .. index .. " " .. path .. " count " .. m:CountAnimations() .. " " .. bone:CountAnimations())
    print("missing " .. m:LoadAnimation("Models/missing.mdl") .. " broken " .. m:LoadAnimation("Models/broken.mdl"))
    print("lengths " .. m:GetAnimationLength() .. " " .. m:GetAnimationLength(0, false) .. " " .. m:GetAnimationLength(5))
    local t = m:SetAnimationFrame(3.5)
    local p = bone:GetPosition()
    print(string.format("frame %g root %g bone %g,%g,%g", t, m:GetPosition().x, p.x, p.y, p.z))
    m:SetAnimationFrame(1)
    m:SetAnimationFrame(3, 0.5)
    print(string.format("blend %g", bone:GetPosition().x))
    local key = bone:GetAnimationFrame(2)
    print(string.format("key %g outside %g", key.t.x, bone:GetAnimationFrame(9).t.x))
    print("extract " .. m:ExtractAnimationSequence(0, 2, 5) .. " " .. bone:GetAnimationLength(1) .. " " ..
        bone:GetAnimationLength(1, false) .. " none " .. m:ExtractAnimationSequence(7, 0, 1))
    m:RemoveAnimationSequence(0)
    m:RemoveAnimationSequence(-1)
    print("removed " .. m:CountAnimations() .. " " .. bone:CountAnimations())
    local copy = Pivot:Create()
    Pivot:Create(copy)
    copy:CopyAnimations(m)
    copy:CopyAnimations(nil)
    print("copied " .. copy:CountAnimations() .. " " .. copy:GetChild(0):CountAnimations())
    copy:Release()
    m:Release()
    self.world:Release()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    EXPECT_TRUE(r.HasLine("loaded 0 Models/walk.mdl count 1 1")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Failed to load model \"" + dir.Path() + "/Models/missing.mdl\".")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: Invalid animation chunk in model file.")) << r.output;
    EXPECT_TRUE(r.HasLine("missing -1 broken -1")) << r.output;
    // Passing false asks for the stored frames instead of the declared length; both are 4 here,
    // and the absent sequence 5 answers 0.
    EXPECT_TRUE(r.HasLine("lengths 4 4 0")) << r.output;
    // Frame 3.5 of 4 blends the last frame halfway back to the first.
    EXPECT_TRUE(r.HasLine("frame 3.5 root 1.5 bone 16,0,0")) << r.output;
    // Frame 1 leaves the bone at 11; half the way from there to frame 3, at 31, is 21.
    EXPECT_TRUE(r.HasLine("blend 21")) << r.output;
    // Key 2 of the bone is 1 + 10 * 2 = 21. Unlike sampling, reading a key does not wrap: frame 9
    // gives an identity matrix, x = 0.
    EXPECT_TRUE(r.HasLine("key 21 outside 0")) << r.output;
    // Five frames from 2 are asked for but only 2 and 3 exist, so sequence 1 declares 5 and stores
    // 2.
    EXPECT_TRUE(r.HasLine("extract 1 5 2 none -1")) << r.output;
    // Two sequences stood on each entity after the extraction; removing 0 takes one from both, and
    // removing -1 takes nothing.
    EXPECT_TRUE(r.HasLine("removed 1 1")) << r.output;
    // The script gives the copy a child first, because the bone's sequence needs a child at the
    // same index to land on.
    EXPECT_TRUE(r.HasLine("copied 1 1")) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

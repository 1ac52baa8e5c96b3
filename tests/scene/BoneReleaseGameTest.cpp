// A loaded skinned model whose bone "hip" (with its child bone "knee") goes, each way a game
// can make it go: released with its child, held and released twice, unparented first, or
// moved under a pivot of the script's that is then released. The model goes on animating
// and drawing with the bone that remains ("arm"): its square follows the arm to frame 1,
// while the square bound to the knee is drawn where it was bound. A second instance loaded
// afterwards, far behind, takes the memory the bones had: a skeleton that still named them
// would move the knee's square with it (and the sanitizer build reports the read); and it is
// drawn at frame 1 with its own knee, whose skinning writes the geometry the instances share,
// which the first instance's knee square must not take.
// Last, a bone the script holds outlives its model and then goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/scene/ModelFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using namespace ModelFile;

namespace {

// A square 2 units a side centred on (x, 0), bound wholly to one bone, seen from both sides.
struct Square {
    float x;
    unsigned char bone;
};

// The rig: a root model with one surface of two squares (left bound to "arm", bone 2, right
// to "knee", bone 1, or to no bone: all four weights 0) and the bones hip > knee and arm, all at
// the origin. Frame 1 moves the arm up 3 and the knee down 3; the hip stays.
std::string Rig(bool kneeweighted = true) {
    const Square squares[] = {{-2, 2}, {2, 1}};
    Bytes positions, normals, indices, weights;
    Block index{6, {}, {}};
    index.body.Int(24).Int(0).Int(4);
    int base = 0;
    for (const Square& s : squares) {
        positions.Floats({s.x - 1, -1, 0, s.x + 1, -1, 0, s.x + 1, 1, 0, s.x - 1, 1, 0});
        for (int v = 0; v < 4; ++v) {
            normals.Floats({0, 0, -1});
            indices.Byte(s.bone).Byte(0).Byte(0).Byte(0);
            weights.Byte(s.bone == 1 && !kneeweighted ? 0 : 255).Byte(0).Byte(0).Byte(0);
        }
        for (int i : {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0}) index.body.Byte(base + i).Byte(0);
        base += 4;
    }
    // A vertex array of the 8 vertices: kind, data type (8 float, 2 byte), components.
    auto array = [](int kind, int type, int components, const Bytes& data) {
        Block c{5, {}, {}};
        c.body.Int(8).Int(kind).Int(type).Int(components).data += data.data;
        return c;
    };
    Block surface = SurfaceBlock(
        {array(1, 8, 3, positions), array(2, 8, 3, normals), array(7, 2, 4, indices), array(8, 2, 4, weights), index});
    auto moves = [](float y) { return ModelFile::Animation({NodeMatrix(0, 0, 0), NodeMatrix(0, y, 0)}); };
    Block knee = BoneNode(1, 0, 0, 0, {Keys({{"name", "knee"}}), moves(-3)});
    Block hip = BoneNode(0, 0, 0, 0, {Keys({{"name", "hip"}}), moves(0), knee});
    Block arm = BoneNode(2, 0, 0, 0, {Keys({{"name", "arm"}}), moves(3)});
    return Root({Node(0, 0, 0, {surface, hip, arm})}).Write();
}

// Each case loads the rig 6 in front of the camera, draws frame 0, lets the hip go its way,
// loads a second rig 60 in front (its squares small near the centre, off the pixels looked
// at), and draws both at frame 1. The buffer is 64 x 64 and
// the camera's field 90 degrees: a unit at distance 6 is 32 / 6 pixels.
const char* const BoneGame = R"(
local window = Window:Create("bones", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
world:SetAmbientLight(1, 1, 1)
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local buffer = Buffer:Create(64, 64)
local function Draw()
    buffer:Enable()
    world:Render()
    buffer:Disable()
    return buffer:GetColorTexture():GetPixels()
end
-- Whether the pixel seen in the direction of (x, y) at distance 6 is lit (the top row first).
local function Lit(pixels, x, y)
    local px, py = math.floor(32 + x * 32 / 6), math.floor(32 - y * 32 / 6)
    local at = (py * 64 + px) * 4
    return pixels:byte(at + 1) > 128
end
local function Gone(entity) return not pcall(function() return entity:GetPosition() end) end
local cases = {
    {"release", function(model, hip) hip:Release() end},
    {"addref", function(model, hip)
        hip:AddRef()
        hip:Release()
        hip:Release()
    end},
    {"unparent", function(model, hip)
        hip:SetParent(nil)
        hip:Release()
    end},
    {"pivot", function(model, hip)
        local pivot = Pivot:Create()
        hip:SetParent(pivot)
        pivot:Release()
    end},
}
for _, c in ipairs(cases) do
    local rig = Model:Load("Models/rig.mdl")
    rig:SetPosition(0, 0, 6)
    rig:SetAnimationFrame(0)
    local before = Draw()
    local hip, knee = rig:FindChild("hip"), rig:FindChild("knee")
    c[2](rig, hip)
    local other = Model:Load("Models/rig.mdl")
    other:SetPosition(0, 0, 60)
    rig:SetAnimationFrame(1)
    other:SetAnimationFrame(1)
    local after = Draw()
    print(string.format("%s: gone %s %s; frame 0 arm %s knee %s; frame 1 arm %s at 3, %s at 0; knee %s at 0, %s at -3",
        c[1], tostring(Gone(hip)), tostring(Gone(knee)), tostring(Lit(before, -2, 0)), tostring(Lit(before, 2, 0)),
        tostring(Lit(after, -2, 3)), tostring(Lit(after, -2, 0)), tostring(Lit(after, 2, 0)), tostring(Lit(after, 2, -3))))
    other:Release()
    rig:Release()
end
-- A bone the script holds outlives its model, then goes.
local rig = Model:Load("Models/rig.mdl")
local knee = rig:FindChild("knee")
knee:AddRef()
rig:Release()
print("outlived: " .. tostring(Gone(rig)) .. " " .. tostring(Gone(knee)))
knee:Release()
print("then gone: " .. tostring(Gone(knee)))
buffer:Release()
world:Release()
function App:Loop() return false end
)";

}  // namespace

TEST(BoneReleaseGame, ASkinnedModelDrawsWithTheBonesThatRemainHoweverOneGoes) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"bones-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Models/rig.mdl", Rig());
    WriteFile(dir / "Scripts/App.lua", BoneGame);
    RunResult r = RunEngine(dir.Path(), {}, 120);
    EXPECT_FALSE(r.HasSanitizerReport()) << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char* name : {"release", "addref", "unparent", "pivot"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(r.HasLine(std::string(name) +
                              ": gone true true; frame 0 arm true knee true; frame 1 arm true at 3, false at 0; "
                              "knee true at 0, false at -3"))
            << r.output;
    }
    EXPECT_TRUE(r.HasLine("outlived: true false")) << r.output;
    EXPECT_TRUE(r.HasLine("then gone: true")) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Lua Error"), std::string::npos) << r.output;
}

// A vertex whose four weights are 0 is drawn where the surface has it now: the right square,
// bound to no bone, stays at the origin at frame 1, and goes up 3 when the game moves its
// vertices there (SetVertexPosition), as an unskinned surface's would.
TEST(BoneReleaseGame, AVertexOfNoBoneIsDrawnWhereTheSurfaceHasIt) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"bones-e2e"};
    CopyBaseAssets(dir.Path());
    WriteFile(dir / "Models/rig.mdl", Rig(false));
    WriteFile(dir / "Scripts/App.lua", R"(
local window = Window:Create("bones", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
world:SetAmbientLight(1, 1, 1)
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local buffer = Buffer:Create(64, 64)
local function Lit(x, y)
    buffer:Enable()
    world:Render()
    buffer:Disable()
    local pixels = buffer:GetColorTexture():GetPixels()
    local px, py = math.floor(32 + x * 32 / 6), math.floor(32 - y * 32 / 6)
    return tostring(pixels:byte((py * 64 + px) * 4 + 1) > 128)
end
local rig = Model:Load("Models/rig.mdl")
rig:SetPosition(0, 0, 6)
rig:SetAnimationFrame(1)
print("frame 1: arm at 3 " .. Lit(-2, 3) .. ", unbound at 0 " .. Lit(2, 0) .. ", at -3 " .. Lit(2, -3))
local surface = rig:GetSurface(0)
for v = 4, 7 do
    local p = surface:GetVertexPosition(v)
    surface:SetVertexPosition(v, p.x, p.y + 3, p.z)
end
print("moved: unbound at 3 " .. Lit(2, 3) .. ", at 0 " .. Lit(2, 0))
rig:Release()
world:Release()
function App:Loop() return false end
)");
    RunResult r = RunEngine(dir.Path(), {}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("frame 1: arm at 3 true, unbound at 0 true, at -3 false")) << r.output;
    EXPECT_TRUE(r.HasLine("moved: unbound at 3 true, at 0 false")) << r.output;
    EXPECT_EQ(r.output.find("Error: "), std::string::npos) << r.output;
}

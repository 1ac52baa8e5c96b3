// A hierarchy thousands deep, a chain of boxes each made under the one before, as a game
// sees it: the chain moves with its root, is drawn (its deepest box too) and picked, hides
// and shows, is copied and found in the copy, and is released with every box given back
// and the "Delete" functions called parents first. The engine's walks over a hierarchy keep
// stacks of their own, so none of this grows the call stack with the depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Deeper than the recursive walks reached before the process ran out of stack (about 8,000
// levels, 3,000 under the sanitizers).
const char* const DeepGame = R"LUA(
local DEPTH = 10000

local function Models()
    collectgarbage("collect")
    collectgarbage("collect")
    return CountObjects()["Model"] or 0
end

-- The world drawn into a 64 x 64 buffer: whether red pixels (the chain) and green ones (its
-- deepest box) are there.
local function Frame(world)
    local buffer = Buffer:Create(64, 64)
    buffer:Enable()
    world:Render()
    buffer:Disable()
    local pixels = buffer:GetColorTexture(0):GetPixels()
    buffer:Release()
    local red, green = false, false
    for i = 1, #pixels, 4 do
        local r, g, b = pixels:byte(i, i + 2)
        if r > 2 * g + 10 and r > 2 * b + 10 then red = true end
        if g > 2 * r + 10 and g > 2 * b + 10 then green = true end
    end
    return "red " .. tostring(red) .. " green " .. tostring(green)
end

-- The entity that many levels below e, following each first child.
local function Down(e, levels)
    for _ = 1, levels do e = e:GetChild(0) end
    return e
end

local function Depth(e)
    local depth = 1
    while e:CountChildren() > 0 do
        e, depth = e:GetChild(0), depth + 1
    end
    return depth
end

function App:Start()
    self.window = Window:Create("deep", 0, 0, 64, 64, Window.Hidden)
    self.context = Context:Create(self.window)
    local world = World:Create()
    local camera = Camera:Create()
    camera:SetPosition(0, 0, -6)
    camera:SetClearColor(0, 0, 0, 1)
    local before = Models()

    local root = Model:Box()
    root:SetKeyValue("name", "root")
    root:SetScript("Scripts/Say.lua")
    -- Made in pieces of 100 boxes, each box under the one before, each piece then put under
    -- the chain's tip: parenting counts what is drawn on every ancestor, so box by box under
    -- the tip would take 10,000 x 10,000 / 2 steps up the chain.
    local tip, made = root, 1
    while made < DEPTH do
        local n = math.min(100, DEPTH - made)
        local top = Model:Box()
        local last = top
        for _ = 2, n do last = Model:Box(last) end
        top:SetParent(tip, false)
        tip, made = last, made + n
    end
    tip:SetKeyValue("name", "tip")
    tip:SetScript("Scripts/Say.lua")
    root:SetColor(1, 0, 0, 1, 0, true)
    tip:SetColor(0, 1, 0)
    -- The chain goes right with its root; its tip alone to the left.
    root:SetPosition(1.5, 0, 0)
    tip:SetPosition(-1.5, 0, 0, true)
    print(string.format("depth %d, tip at x %.2f, its parent at x %.2f", Depth(root), tip:GetPosition(true).x,
        tip:GetParent():GetPosition(true).x))

    print("drawn: " .. Frame(world))
    tip:SetPickMode(Entity.PolygonPick)
    local pick = PickInfo()
    print("picked the tip: " .. tostring(world:Pick(Vec3(-1.5, 0, -6), Vec3(-1.5, 0, 6), pick, 0, true)
        and pick.entity == tip))

    local middle = Down(root, DEPTH / 2)
    middle:Hide()
    print("tip hidden: " .. tostring(tip:Hidden()) .. ", drawn: " .. Frame(world))
    middle:Show()
    print("shown: " .. Frame(world))

    local copy = root:Copy()
    local copiedtip = copy:FindChild("tip")
    print(string.format("copy depth %d, its tip found %s at x %.2f", Depth(copy), tostring(copiedtip == Down(copy, DEPTH - 1)),
        copiedtip:GetPosition(true).x))
    copy:Hide()
    print("copy hidden: " .. Frame(world))

    print("releasing the copy")
    copy:Release()
    print("releasing the chain")
    root:Release()
    print("models made and not given back: " .. (Models() - before))
    print("after: " .. Frame(world))
    world:Release()
    return true
end

function App:Loop() return false end
)LUA";

// A serialized model file (".ser"): the header, then model records, each the only child of
// the one before, with no surfaces.
std::string NestedModels(int levels) {
    auto bytes = [](const void* p) { return std::string(static_cast<const char*>(p), 4); };
    auto i32 = [&](int32_t v) { return bytes(&v); };
    auto f32 = [&](float v) { return bytes(&v); };
    std::string out = std::string("MDL\0", 4) + i32(0);
    for (int level = 0; level < levels; ++level) {
        out += i32(2);
        for (int f = 0; f < 16; ++f) out += f32(f % 5 == 0 ? 1.0f : 0.0f);
        for (int f = 0; f < 6; ++f) out += f32(0.0f);
        out += i32(0);
        out += i32(level + 1 < levels ? 1 : 0);
    }
    return out;
}

}  // namespace

TEST(DeepHierarchyGame, AChainTenThousandDeepIsDrawnPickedCopiedAndReleased) {
    ScratchDir game("deep-e2e");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", DeepGame);
    WriteFile(game / "Scripts/Say.lua",
              "function Script:Delete() print(\"Delete \" .. self.entity:GetKeyValue(\"name\")) end\n");
    // Below the test's own ctest limit (tests/CMakeLists.txt), so a slow run shows the game's output.
    RunResult run = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), game.Path(), 280);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("depth 10000, tip at x -1.50, its parent at x 1.50")) << run.output;
    EXPECT_TRUE(run.HasLine("drawn: red true green true")) << run.output;
    EXPECT_TRUE(run.HasLine("picked the tip: true")) << run.output;
    // Below the hidden middle nothing is drawn; above it the chain is.
    EXPECT_TRUE(run.HasLine("tip hidden: true, drawn: red true green false")) << run.output;
    EXPECT_TRUE(run.HasLine("shown: red true green true")) << run.output;
    EXPECT_TRUE(run.HasLine("copy depth 10000, its tip found true at x -1.50")) << run.output;
    EXPECT_TRUE(run.HasLine("copy hidden: red true green true")) << run.output;
    // Each release calls "Delete" on the root before its descendants, and gives every box back.
    std::string order;
    for (const std::string& line : run.Lines())
        if (line.rfind("releasing", 0) == 0 || line.rfind("Delete", 0) == 0) order += line + "; ";
    EXPECT_EQ(order, "releasing the copy; Delete root; Delete tip; releasing the chain; Delete root; Delete tip; ")
        << run.output;
    EXPECT_TRUE(run.HasLine("models made and not given back: 0")) << run.output;
    EXPECT_TRUE(run.HasLine("after: red false green false")) << run.output;
    for (const std::string& line : run.Lines()) {
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("Lua Error"), std::string::npos) << line;
    }
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

// A file's records nest no deeper than a model file's chunks: past 256 levels the load fails
// with an error line instead of running out of stack (100,000 levels did before).
TEST(DeepHierarchyGame, SerializedModelsNestAtMost256Levels) {
    ScratchDir game("deep-ser-e2e");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Models/fits.ser", NestedModels(256));
    WriteFile(game / "Models/deep.ser", NestedModels(100000));
    WriteFile(game / "Scripts/App.lua", R"LUA(
for _, name in ipairs({"fits", "deep"}) do
    local model = Model:Load("Models/" .. name .. ".ser")
    local depth = 0
    local e = model
    while e do
        depth = depth + 1
        e = e:CountChildren() > 0 and e:GetChild(0) or nil
    end
    print(name .. ": " .. depth)
end
function App:Loop() return false end
)LUA");
    RunResult run = RunEngine(game.Path(), {}, 60);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("fits: 256")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: Entity records nested more than 256 levels deep.")) << run.output;
    EXPECT_TRUE(run.HasLine("deep: 0")) << run.output;
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

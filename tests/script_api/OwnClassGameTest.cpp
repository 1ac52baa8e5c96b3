// Whatever hands a script an object through one of its base classes (an asset's Copy declared
// as an Asset, a child or a copy declared as an Entity, a picked entity or an event's source
// declared as an Object, the current buffer or driver declared as the base) gives it as its
// own class: the class's functions answer at once, without tolua.cast.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each case makes an object the engine hands out through a base and names a function of the
// object's own class; it prints the class the script sees and whether the function is there.
const char* const OwnClassGame = R"LUA(
local window = Window:Create("own class", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()

local function Tree()
	local root = Model:Box()
	root:SetKeyValue("name", "root")
	local child = Model:Cylinder(8, root)
	child:SetKeyValue("name", "child")
	return root
end

local CASES = {
	{"material copy", "GetColor", function() return Material:Create():Copy() end},
	{"texture copy", "GetWidth", function() return Texture:Create(4, 4):Copy() end},
	{"font copy", "GetHeight", function() return Font:Load("Fonts/Arial.ttf", 12):Copy() end},
	{"shader copy", "SetVec2", function() return Shader:Load("Shaders/solid.shader"):Copy() end},
	{"shape copy", "Box", function() return Shape:Box():Copy() end},
	{"model copy", "GetSurface", function() return Model:Box():Copy() end},
	{"model instance", "GetSurface", function() return Model:Box():Instance() end},
	{"copied child", "GetSurface", function() return Tree():Copy():GetChild(0) end},
	{"found child", "GetSurface", function() return Tree():Copy():FindChild("child") end},
	{"child's parent", "GetSurface", function() return Tree():Copy():GetChild(0):GetParent() end},
	{"camera copy", "SetFOV", function() return Camera:Create():Copy() end},
	{"light copy", "SetRange", function() return PointLight:Create():Copy() end},
	{"picked child", "GetSurface", function()
		local root = Pivot:Create()
		Model:Box(root)
		root:Copy():SetPosition(0, 0, 5)
		local pick = PickInfo()
		world:Pick(Vec3(0, 5, 5), Vec3(0, -5, 5), pick, 0, true)
		return pick.entity
	end},
	{"event source", "GetWidth", function() return Event(Event.WindowSize, Texture:Create(2, 2)).source end},
	{"current buffer", "GetWindow", function() return Buffer:GetCurrent() end},
	{"graphics driver", "GetClassName", function() return GraphicsDriver:GetCurrent() end},
	{"physics driver", "GetClassName", function() return PhysicsDriver:GetCurrent() end},
	{"sound driver", "GetClassName", function() return SoundDriver:GetCurrent() end},
}

for _, case in ipairs(CASES) do
	local ok, value = pcall(case[3])
	if not ok or value == nil then
		print(case[1] .. ": " .. tostring(value))
	else
		print(case[1] .. ": " .. tolua.type(value) .. ", " .. case[2] .. " " .. tostring(value[case[2]] ~= nil))
	end
end
-- The same object reached through different declared classes stays one script value.
local tree = Tree():Copy()
local child = tree:GetChild(0)
local same = rawequal(child, tree:FindChild("child")) and rawequal(child:GetParent(), tree) and
	rawequal(tolua.cast(child, "Entity"), child) and rawequal(tolua.cast(child, "Object"), child)
print("one value: " .. tostring(same) .. ", " .. tolua.type(tree:GetChild(0)))
print("the game goes on")
)LUA";

}  // namespace

TEST(OwnClassGame, AnObjectHandedOutThroughItsBaseIsItsOwnClass) {
    ScratchDir game("own-class");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", std::string(OwnClassGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    RunResult run = RunEngine(game.Path(), {}, 120);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const char* const expected[] = {
        "material copy: Material, GetColor true",
        "texture copy: Texture, GetWidth true",
        "font copy: Font, GetHeight true",
        "shader copy: Shader, SetVec2 true",
        "shape copy: Shape, Box true",
        "model copy: Model, GetSurface true",
        "model instance: Model, GetSurface true",
        "copied child: Model, GetSurface true",
        "found child: Model, GetSurface true",
        "child's parent: Model, GetSurface true",
        "camera copy: Camera, SetFOV true",
        "light copy: PointLight, SetRange true",
        "picked child: Model, GetSurface true",
        "event source: Texture, GetWidth true",
        "current buffer: Context, GetWindow true",
        "graphics driver: OpenGL2GraphicsDriver, GetClassName true",
        "physics driver: NewtonDynamicsPhysicsDriver, GetClassName true",
        "sound driver: OpenALSoundDriver, GetClassName true",
        "one value: true, Model",
        "the game goes on",
    };
    for (const char* line : expected) EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

// What a getter hands out (a context's font, a material's texture, an entity's shape...) is
// held by something else: the context, the material, the entity. A game that keeps such a
// value and gives it back after its holder let go of it goes on: the default font a context
// handed out is kept, so the usual save and restore of a font draws text again; anything else
// whose object went is refused with a script error naming the argument ("invalid 'shape' in
// function 'SetShape'"), as a deleted self is, instead of ending the program or passing as nil.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// Each case gets a value from its holder, makes the holder let go, then gives the value back,
// under pcall; it prints what came of it. The cases that ended the game come last.
const char* const HolderGame = R"LUA(
local window = Window:Create("held", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()

local CASES = {
	{"entity material", function()
		local box = Model:Box()
		local material = Material:Create()
		box:SetMaterial(material)
		material:Release()
		local got = box:GetMaterial()
		box:SetMaterial((Material:Create()))
		box:SetMaterial(got)
	end},
	{"surface material", function()
		local surface = Model:Box():GetSurface(0)
		local material = Material:Create()
		surface:SetMaterial(material)
		material:Release()
		local got = surface:GetMaterial()
		surface:SetMaterial((Material:Create()))
		surface:SetMaterial(got)
	end},
	{"material texture", function()
		local material = Material:Create()
		local texture = Texture:Create(4, 4)
		material:SetTexture(texture)
		texture:Release()
		local got = material:GetTexture()
		material:SetTexture((Texture:Create(4, 4)))
		material:SetTexture(got)
	end},
	{"material shader", function()
		local material = Material:Create()
		local shader = Shader:Load("Shaders/solid.shader")
		material:SetShader(shader)
		shader:Release()
		local got = material:GetShader()
		material:SetShader((Shader:Load("Shaders/textured.shader")))
		material:SetShader(got)
	end},
	{"context shader", function()
		-- The context holds no reference: the script's is the only one.
		local shader = Shader:Load("Shaders/solid.shader")
		context:SetShader(shader)
		local got = context:GetShader()
		shader:Release()
		context:SetShader(got)
	end},
	{"color texture", function()
		local buffer = Buffer:Create(8, 8)
		local got = buffer:GetColorTexture()
		buffer:SetColorTexture((Texture:Create(8, 8)))
		buffer:SetColorTexture(got)
	end},
	{"depth texture", function()
		local buffer = Buffer:Create(8, 8)
		local got = buffer:GetDepthTexture()
		buffer:Release()
		Buffer:Create(8, 8):SetDepthTexture(got)
	end},
	{"shape", function()
		local first = Model:Box()
		local shape = Shape:Box()
		first:SetShape(shape)
		shape:Release()
		local kept = first:GetShape()
		first:Release()
		local other = Model:Box()
		other:SetShape(kept)
	end},
	{"shape with offset", function()
		local first = Model:Box()
		local shape = Shape:Sphere()
		first:SetShape(shape)
		shape:Release()
		local kept = first:GetShape()
		first:Release()
		Model:Box():SetShape(kept, Mat4())
	end},
	{"parent", function()
		local parent = Pivot:Create()
		local got = Pivot:Create(parent):GetParent()
		parent:Release()
		Pivot:Create():SetParent(got)
	end},
	{"parent variable", function()
		local parent = Pivot:Create()
		local got = Pivot:Create(parent):GetParent()
		parent:Release()
		Pivot:Create().parent = got
	end},
	{"created under", function()
		local parent = Pivot:Create()
		local got = Pivot:Create(parent):GetParent()
		parent:Release()
		Model:Box(got)
	end},
	{"current buffer", function()
		local buffer = Buffer:Create(8, 8)
		buffer:Enable()
		local got = Buffer:GetCurrent()
		buffer:Release()
		got:Enable()
	end},
	{"current context", function()
		local other = Window:Create("other", 0, 0, 16, 16, Window.Hidden)
		Context:Create(other)
		local got = Context:GetCurrent()
		other:Release()
		Context:SetCurrent(got)
	end},
	{"drawn texture", function()
		local buffer = Buffer:Create(8, 8)
		local got = buffer:GetColorTexture()
		buffer:Release()
		context:DrawImage(got, 0, 0)
	end},
	{"font", function()
		local old = context:GetFont()
		local big = Font:Load("Fonts/Arial.ttf", 30)
		context:SetFont(big)
		big:Release()
		context:SetFont(old)
		return old:GetHeight() == context:GetFont():GetHeight() and "restored" or "other font"
	end},
	{"loaded font", function()
		local mine = Font:Load("Fonts/Arial.ttf", 20)
		context:SetFont(mine)
		mine:Release()
		local old = context:GetFont()
		context:SetFont((Font:Load("Fonts/Arial.ttf", 12)))
		context:SetFont(old)
	end},
}

for _, case in ipairs(CASES) do
	local ok, result = pcall(case[2])
	if ok then
		print(case[1] .. ": " .. tostring(result or "no error"))
	else
		print(case[1] .. ": " .. tostring(result):gsub("^.-:%d+: ", ""))
	end
end
Context:SetCurrent(context)
print("the game goes on")
)LUA";

}  // namespace

TEST(HeldObjectsGame, AValueWhoseHolderLetGoComesBackWithoutEndingTheGame) {
    ScratchDir game("held-objects");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", std::string(HolderGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    RunResult run = RunEngine(game.Path(), {}, 120);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const char* const expected[] = {
        "entity material: invalid 'material' in function 'SetMaterial'",
        "surface material: invalid 'material' in function 'SetMaterial'",
        "material texture: invalid 'texture' in function 'SetTexture'",
        "material shader: invalid 'shader' in function 'SetShader'",
        "context shader: invalid 'shader' in function 'SetShader'",
        "color texture: invalid 'texture' in function 'SetColorTexture'",
        "depth texture: invalid 'texture' in function 'SetDepthTexture'",
        "shape: invalid 'shape' in function 'SetShape'",
        "shape with offset: invalid 'shape' in function 'SetShape'",
        "parent: invalid 'parent' in function 'SetParent'",
        "parent variable: invalid value in accessing variable 'parent'",
        "created under: invalid 'parent' in function 'Box'",
        "current buffer: invalid 'self' in function 'Enable'",
        "current context: invalid 'context' in function 'SetCurrent'",
        "drawn texture: invalid 'texture' in function 'DrawImage'",
        "font: restored",
        "loaded font: invalid 'font' in function 'SetFont'",
        "the game goes on",
    };
    for (const char* line : expected) EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    EXPECT_EQ(run.output.find("Assert failed."), std::string::npos) << run.output;
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

// The usual save and restore of the drawing font, many times over: the restored default font
// draws the same text as before (read back from a buffer), and the live fonts and textures
// stay where the first round left them.
TEST(HeldObjectsGame, ASavedFontPutBackDrawsTextAgain) {
    ScratchDir game("saved-font");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Scripts/App.lua", R"LUA(
function App:Start()
	local window = Window:Create("font", 0, 0, 64, 64, Window.Hidden)
	local context = Context:Create(window)
	local buffer = Buffer:Create(64, 32)
	-- Pixels of "Hello" drawn with the current font, white on black.
	local function Lit()
		buffer:Enable()
		buffer:Clear()
		context:SetBlendMode(Blend.Alpha)
		context:SetColor(1, 1, 1, 1)
		context:DrawText("Hello", 0, 0)
		local pixels = buffer:GetColorTexture():GetPixels()
		buffer:Disable()
		local lit = 0
		for at = 1, #pixels, 4 do
			if pixels:byte(at) > 128 then lit = lit + 1 end
		end
		return lit
	end
	local function Counts()
		collectgarbage("collect")
		collectgarbage("collect")
		local counts = CountObjects()
		return (counts.Font or 0) .. " fonts, " .. (counts.OpenGL2Texture or counts.Texture or 0) .. " textures"
	end
	local before = Lit()
	local first
	for round = 1, 50 do
		local old = context:GetFont()
		local big = Font:Load("Fonts/Arial.ttf", 24)
		context:SetFont(big)
		big:Release()
		local bigger = Lit()
		context:SetFont(old)
		if round == 1 then
			print("default " .. tostring(before > 0) .. ", big draws more " .. tostring(bigger > before))
			first = Counts()
		end
	end
	print("restored draws the same " .. tostring(Lit() == before))
	print("live objects " .. (Counts() == first and "flat" or (first .. " -> " .. Counts())))
	return true
end
function App:Loop() return false end
)LUA");
    RunResult run = RunCommand("CORVANTIS_COUNT_OBJECTS=1 " + std::string(CORVANTIS_EXE), game.Path(), 120);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("default true, big draws more true")) << run.output;
    EXPECT_TRUE(run.HasLine("restored draws the same true")) << run.output;
    EXPECT_TRUE(run.HasLine("live objects flat")) << run.output;
    EXPECT_EQ(run.output.find("Assert failed."), std::string::npos) << run.output;
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

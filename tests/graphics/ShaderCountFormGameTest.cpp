// The count forms of a shader's setters (name, number, count) called from a game: SetFloat,
// SetVec2, SetVec3 and SetVec4 with a count of 1 set the uniform, each component the number,
// and answer true; a count of 0 or 2 answers false and leaves the uniform as it was. The value
// forms of the vectors and the matrices set theirs. Each shader is a post effect that paints
// its uniform; the game reads the effect off a render buffer.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// A post effect that paints the colour `paint` made of its uniform `u` of type `type`.
std::string PaintShader(const std::string& type, const std::string& paint) {
    return "@OpenGL2.Vertex\n#version 120\nattribute vec4 vertex_position;\nuniform mat4 projectionmatrix;\n"
           "uniform mat4 drawmatrix;\nuniform vec2 offset;\nuniform vec2 position[4];\n"
           "void main()\n{\n\tint corner = int(vertex_position.x);\n"
           "\tgl_Position = projectionmatrix * drawmatrix * vec4(position[corner] + offset, 0.0, 1.0);\n}\n\n"
           "@OpenGL2.Fragment\n#version 120\nuniform " +
           type + " u;\nvoid main()\n{\n\tgl_FragColor = " + paint + ";\n}\n";
}

// Each row calls a setter on its kind's shader (the rows of a kind in order, so that a refused
// call shows the value the one before it left) and prints the setter's first result and the
// painted centre of the buffer. 0.2 and 0.6 paint 51 and 153. (Scripts get a Vec4 as a matrix's
// row: the class has no constructor.)
const char* const CountGame = R"LUA(
local window = Window:Create("uniforms", 0, 0, 64, 64, Window.Hidden)
local context = Context:Create(window)
local world = World:Create()
local camera = Camera:Create()
camera:SetClearColor(0, 0, 0, 1)
local buffer = Buffer:Create(16, 16, 1, 1)

local function Painted(shader)
	camera:ClearPostEffects()
	camera:AddPostEffect(shader)
	buffer:Enable()
	world:Render()
	buffer:Disable()
	local bytes = buffer:GetColorTexture(0):GetPixels()
	local at = (8 * 16 + 8) * 4
	return bytes:byte(at + 1) .. " " .. bytes:byte(at + 2) .. " " .. bytes:byte(at + 3)
end

local ROWS = {
	{"float", "SetFloat", 0.2, 0}, {"float", "SetFloat", 0.2, 2}, {"float", "SetFloat", 0.2, 1},
	{"vec2", "SetVec2", 0.2, 0}, {"vec2", "SetVec2", 0.2, 2}, {"vec2", "SetVec2", 0.2, 1},
	{"vec2", "SetVec2", Vec2(0.6, 0.2)},
	{"vec3", "SetVec3", 0.2, 0}, {"vec3", "SetVec3", 0.2, 2}, {"vec3", "SetVec3", 0.2, 1},
	{"vec3", "SetVec3", Vec3(0.6, 0.2, 0.6)},
	{"vec4", "SetVec4", 0.2, 0}, {"vec4", "SetVec4", 0.2, 2}, {"vec4", "SetVec4", 0.2, 1},
	{"vec4", "SetVec4", Mat4(0.6, 0.2, 0.6, 1)[0]},
	{"mat3", "SetMat3", Mat3(Vec3(0.2, 0, 0), Vec3(0, 0.6, 0), Vec3(0, 0, 0.2))},
	{"mat4", "SetMat4", Mat4(0.6, 0, 0, 0, 0, 0.2, 0, 0, 0, 0, 0.6, 0, 0, 0, 0, 1)},
}
for _, row in ipairs(ROWS) do
	local shader = Shader:Load("Shaders/" .. row[1] .. ".shader")
	local set = shader[row[2]]
	local result
	if row[4] then
		result = set(shader, "u", row[3], row[4])
		print(row[2] .. " count " .. row[4] .. ": " .. tostring(result) .. ", " .. Painted(shader))
	else
		result = set(shader, "u", row[3])
		print(row[2] .. " " .. tolua.type(row[3]) .. ": " .. tostring(result) .. ", " .. Painted(shader))
	end
end
print("done")
)LUA";

}  // namespace

TEST(ShaderCountFormGame, EachVectorSetterSetsOneValueFromANumberAsSetFloatDoes) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir game("shader-count-form");
    CopyBaseAssets(game.Path());
    WriteFile(game / "Shaders/float.shader", PaintShader("float", "vec4(u, u, u, 1.0)"));
    WriteFile(game / "Shaders/vec2.shader", PaintShader("vec2", "vec4(u, 0.0, 1.0)"));
    WriteFile(game / "Shaders/vec3.shader", PaintShader("vec3", "vec4(u, 1.0)"));
    WriteFile(game / "Shaders/vec4.shader", PaintShader("vec4", "vec4(u.xyz * u.w, 1.0)"));
    WriteFile(game / "Shaders/mat3.shader", PaintShader("mat3", "vec4(u[0][0], u[1][1], u[2][2], 1.0)"));
    WriteFile(game / "Shaders/mat4.shader", PaintShader("mat4", "vec4(u[0][0], u[1][1], u[2][2], u[3][3])"));
    WriteFile(game / "Scripts/App.lua", std::string(CountGame) +
                                            "function App:Start() return true end\n"
                                            "function App:Loop() return false end\n");
    RunResult run = RunEngine(game.Path(), {}, 120);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const char* const expected[] = {
        "SetFloat count 0: false, 0 0 0",    //
        "SetFloat count 2: false, 0 0 0",    //
        "SetFloat count 1: true, 51 51 51",  //
        "SetVec2 count 0: false, 0 0 0",     //
        "SetVec2 count 2: false, 0 0 0",     //
        "SetVec2 count 1: true, 51 51 0",    //
        "SetVec2 Vec2: true, 153 51 0",      //
        "SetVec3 count 0: false, 0 0 0",     //
        "SetVec3 count 2: false, 0 0 0",     //
        "SetVec3 count 1: true, 51 51 51",   //
        "SetVec3 Vec3: true, 153 51 153",    //
        "SetVec4 count 0: false, 0 0 0",     //
        "SetVec4 count 2: false, 0 0 0",     //
        "SetVec4 count 1: true, 10 10 10",   //
        "SetVec4 Vec4: true, 153 51 153",    //
        "SetMat3 Mat3: true, 51 153 51",     //
        "SetMat4 Mat4: true, 153 51 153",    //
        "done",                              //
    };
    for (const char* line : expected) EXPECT_TRUE(run.HasLine(line)) << line << "\n" << run.output;
    EXPECT_FALSE(run.HasSanitizerReport()) << run.output;
}

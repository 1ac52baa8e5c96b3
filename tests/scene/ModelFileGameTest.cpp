// A whole game that loads a model file through the executable: its tree, surface, keys
// and material reach the script, a second load shares the cached file, and a broken file
// answers nil with its error line.
#include <gtest/gtest.h>

#include <string>

#include "tests/scene/ModelFileWriter.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;
using namespace ModelFile;

// Builds a scratch game directory with base assets, a material, a good model, a broken one and a
// Lua script, then runs the engine on it and checks the printed lines. The script does the loading
// and prints what it sees, so its format strings and the expected lines must change together. Each
// check appends the full output, which is what explains a failure in another process.
TEST(ModelFileGame, ScriptsLoadModelFiles) {
    ScratchDir dir{"modelfile-e2e"};
    CopyBaseAssets(dir.Path());
    // The model asks for wood.tga; this file of the same base name beside it is what gives the
    // surface a material.
    WriteFile(dir / "Models/wood.mat", "blendmode=0\n");
    WriteFile(dir / "Models/crate.mdl",
              Root({Node(0, 1, 0,
                         {Keys({{"name", "crate"}}), TriangleBlock({Keys({{"material", "wood.tga"}})}),
                          BoneNode(0, 0, 1, 0)})})
                  .Write());
    // Three vertices allow indices 0 to 2, so 9 makes the load fail.
    WriteFile(dir / "Models/broken.mdl", Root({Node(0, 0, 0, {TriangleBlock({Indices(4, {0, 1, 9})})})}).Write());
    WriteFile(dir / "Scripts/App.lua", R"(
function App:Start()
    self.window = Window:Create("model", 0, 0, 320, 240, Window.Hidden)
    self.context = Context:Create(self.window)
    self.world = World:Create()
    local m = Model:Load("Models/crate.mdl")
    local s = m:GetSurface(0)
    local p = m:GetPosition()
    print(string.format("model %s at %g,%g,%g surfaces %d vertices %d triangles %d children %d",
        m:GetKeyValue("name"), p.x, p.y, p.z, m:CountSurfaces(), s:CountVertices(), s:CountTriangles(),
        m:CountChildren()))
    print("material " .. tostring(s:GetMaterial() ~= nil))
    local again = Model:Load("Models/CRATE.mdl")
    print("again " .. again:GetSurface(0):CountVertices())
    print("broken " .. tostring(Model:Load("Models/broken.mdl")))
    self.world:Update()
    self.world:Render()
    self.context:Sync()
    m:Release()
    again:Release()
    self.world:Release()
    return false
end
)");
    RunResult r = RunEngine(dir.Path(), {}, 30);
    // Position comes from Node(0, 1, 0), the three indices make one triangle, and the bone is the
    // single child.
    EXPECT_TRUE(r.HasLine("model crate at 0,1,0 surfaces 1 vertices 3 triangles 1 children 1")) << r.output;
    EXPECT_TRUE(r.HasLine("material true")) << r.output;
    EXPECT_TRUE(r.HasLine("again 3")) << r.output;
    EXPECT_TRUE(r.HasLine("broken nil")) << r.output;
    EXPECT_TRUE(r.HasLine("Error: A surface's arrays do not match in model file.")) << r.output;
    EXPECT_EQ(r.output.find("Loading model \"" + dir.Path() + "/Models/CRATE.mdl\""), std::string::npos) << r.output;
    // Printed once the script has released both models that share the file.
    EXPECT_TRUE(r.HasLine("Deleting model \"" + dir.Path() + "/Models/crate.mdl\"")) << r.output;
}

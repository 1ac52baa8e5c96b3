// Materials: the material file reader, loading through the cache or around a texture, the
// search of LoadForTexture, slots and colours with their index rules, and the script class.
#include <gtest/gtest.h>

#include <string>

#include "core/Debug.h"
#include "core/String.h"
#include "files/FileSystem.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"
#include "tests/graphics/GraphicsTestSupport.h"

using namespace Corvantis;

namespace {

// Each in-process test writes small files below the working folder, loads them by relative path
// and compares what the material reports, and the log lines the fixture collects, with what was
// written. Expected paths are built with Real, since loaded assets report full paths. Materials,
// shaders and textures are counted by reference, so a test releases what it loads or creates, and
// several checks read the counts. Errors that would end a game are tried at the end in a separate
// engine process, whose exit code and output are examined.
class MaterialTest : public CorvantisTest::GraphicsTest {
protected:
    // A small texture file at path.
    void WriteTexture(const std::string& path) {
        // The folder is made before Save, since a path such as Materials/Walls/brick.tex names
        // folders that may not exist yet.
        FileSystem::CreateDir(FileSystem::ExtractDir(FileSystem::RealPath(path)), true);
        Texture* t = Texture::Create(4, 4);
        // An ASSERT in this helper returns from the helper alone, so the calling test carries on
        // after a failure here.
        ASSERT_NE(t, nullptr);
        // SetPixels gets a bare pointer and no length, so the string has to cover the whole
        // texture: 4 x 4 pixels at four bytes each are 64.
        std::string pixels(64, '\x7f');
        t->SetPixels(pixels.data());
        ASSERT_TRUE(t->Save(path));
        t->Release();
    }
    std::string Real(const std::string& path) { return FileSystem::RealPath(path); }
};

// One material file carries a line for each rule, so a failing check points at a single line. Two
// textures lie beside the material and one in the current folder; which of them a slot ends up
// with tells which folder was searched.
TEST_F(MaterialTest, ReaderRules) {
    WriteTexture("Materials/Walls/brick.tex");
    WriteTexture("Materials/Walls/moss.tex");
    WriteTexture("rootlevel.tex");
    // Spaces around a key and its case do not matter for DIFFUSE and TEXTURE2, but the user:
    // prefix must be in lower case, as the USER: line shows. The unknown key, the five-component
    // value and texture32, one past the last slot, are passed over without failing the load.
    CorvantisTest::WriteFile("Materials/Walls/brick.mat",
                             "// a comment line without an equals sign\n"
                             "\n"
                             "  DIFFUSE = 0.5,0.25,1,0.75\n"
                             "specular=1,0.5,0,1\n"
                             "blendmode=3=9\n"
                             "depthmask=0\n"
                             "cullbackfaces=0\n"
                             "depthtest=0\n"
                             "zsort=1\n"
                             "castshadows=0\n"
                             "lightingmode=0x1\n"
                             "drawmode=2\n"
                             "alwaysuseshader=1\n"
                             "decal=1\n"
                             "caulk=1\n"
                             "texturemode=1\n"
                             "alphamask=1\n"
                             "nosuchkey=1\n"
                             "user:Glow Amount=1,2\n"
                             "USER:ignored=5\n"
                             "user:f=0.5\n"
                             "user:v3=1,2,3\n"
                             "user:v4=1,2,3,4\n"
                             "user:five=1,2,3,4,5\n"
                             "shader=\"Shaders/Common/flat.shader\"\n"
                             "texture0=abstract::brick.dds\n"
                             "texture1=./moss.tex\n"
                             "TEXTURE2 = rootlevel.tex\n"
                             "texture3=moss.tex\n"
                             "texture31=\"Materials\\Walls\\moss.tex\"\n"
                             "texture32=rootlevel.tex\n");
    Material* m = Material::Load("Materials/Walls/brick.mat");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetColor(0).ToString(), Vec4(0.5f, 0.25f, 1, 0.75f).ToString());
    EXPECT_EQ(m->GetColor(1).ToString(), Vec4(1, 0.5f, 0, 1).ToString());
    EXPECT_EQ(m->GetBlendMode(), 3) << "only the text between the first and second '='";
    EXPECT_FALSE(m->GetDepthMaskMode());
    EXPECT_FALSE(m->GetBackFaceCullMode());
    EXPECT_FALSE(m->GetDepthTestMode());
    EXPECT_TRUE(m->GetSortMode());
    EXPECT_FALSE(m->GetShadowMode());
    // The file says 0x1, so hexadecimal is understood; a purely decimal reading would stop at the
    // x and give 0.
    EXPECT_EQ(m->GetLightingMode(), 1);
    EXPECT_EQ(m->drawmode, 2);
    EXPECT_TRUE(m->alwaysuseshader);
    EXPECT_TRUE(m->decal);
    EXPECT_TRUE(m->caulk);

    // The name after user: keeps its capitals and its inner space. The number of components picks
    // the type: one makes a float, two a Vec2, three a Vec3, four a Vec4.
    EXPECT_EQ(m->GetVec2("Glow Amount").ToString(), Vec2(1, 2).ToString());
    EXPECT_EQ(m->GetFloat("Glow Amount"), 0.0f) << "a Vec2 has no float";
    EXPECT_FALSE(m->HasValue("ignored"));
    // Five components fit no type, so the name is not stored at all.
    EXPECT_FALSE(m->HasValue("five"));
    EXPECT_EQ(m->GetFloat("f"), 0.5f);
    EXPECT_EQ(m->GetVec3("v3").ToString(), Vec3(1, 2, 3).ToString());
    EXPECT_EQ(m->GetVec4("v4").ToString(), Vec4(1, 2, 3, 4).ToString());
    EXPECT_EQ(m->GetFloat("never"), 0.0f);
    // Asked after GetFloat on purpose: reading an unknown name yields 0 and must not add the name.
    EXPECT_FALSE(m->HasValue("never"));

    ASSERT_NE(m->GetShader(0), nullptr);
    // The quotes around the shader's path are gone, and the path counts from the current folder,
    // not from the material's.
    EXPECT_EQ(m->GetShader(0)->GetPath(), Real("Shaders/Common/flat.shader"));
    struct Slot {
        int index;
        const char* path;  // "" for an empty slot
    } slots[] = {
        {0, "Materials/Walls/brick.tex"},  // abstract:: and .dds: the .tex beside the material
        {1, "Materials/Walls/moss.tex"},   // ./ is the material's folder
        {2, "rootlevel.tex"},              // anything else is the current folder
        {3, ""},                           // so moss.tex is not found there
        {31, "Materials/Walls/moss.tex"},  // quotes removed, backslashes turned round
        {4, ""},
    };
    // Only indices 0 to 31 may be asked for here, because GetTexture raises an error outside them.
    // That is why the ignored texture32 line has no row.
    for (const Slot& s : slots) {
        Texture* t = m->GetTexture(s.index);
        if (*s.path) {
            ASSERT_NE(t, nullptr) << s.index;
            // Case is folded on both sides, so this checks which file was found and not how its
            // path is spelled.
            EXPECT_EQ(String::Lower(t->GetPath()), String::Lower(Real(s.path))) << s.index;
        } else {
            EXPECT_EQ(t, nullptr) << s.index;
        }
    }
    EXPECT_EQ(m->GetTexture(1), m->GetTexture(31)) << "one cached texture";
    m->Release();
}

// The second load differs from the first in case and in the direction of the slash, and still has
// to find the same object.
TEST_F(MaterialTest, LoadLinesAndCache) {
    CorvantisTest::WriteFile("Materials/a.mat", "blendmode=1\n");
    std::string real = Real("Materials/a.mat");
    Material* a = Material::Load("Materials/a.mat");
    Material* b = Material::Load("materials\\A.MAT");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // Each successful Load hands out a reference, also when it answers from the cache, so two
    // releases are due.
    EXPECT_EQ(a->GetRefCount(), 2);
    // A single loading line for two loads shows that the second one did not read the file again.
    EXPECT_EQ(lines, std::vector<std::string>{"Loading material \"" + real + "...\""});
    b->Release();
    a->Release();
    // The last release deletes the material and takes it out of the driver's assets. The path was
    // copied into real beforehand, because neither pointer may be used any more.
    EXPECT_TRUE(HasLine("Deleting material \"" + real + "\""));
    EXPECT_EQ(driver->FindAsset(real), nullptr);

    // Emptied so that the comparison below covers exactly the lines of the failed load.
    lines.clear();
    std::string missing = Real("Materials/missing.mat");
    EXPECT_EQ(Material::Load("Materials/missing.mat"), nullptr);
    // The loading line comes before the attempt, so a failure prints both lines, in this order.
    EXPECT_EQ(lines, (std::vector<std::string>{"Loading material \"" + missing + "...\"",
                                               "Error: Failed to load material \"" + missing + "\""}));

    // A binary file is still a material file: no line matches a key.
    CorvantisTest::WriteFile("Materials/binary.mat", std::string("\0\x01\xff=\x80\n\x02", 7));
    Material* binary = Material::Load("Materials/binary.mat");
    ASSERT_NE(binary, nullptr);
    // With no line understood, the blend mode stays at 0, its value in a new material.
    EXPECT_EQ(binary->GetBlendMode(), 0);
    binary->Release();
}

// Given a texture's path, Load builds a new material and puts the texture in slot 0. The materials
// differ from call to call while the texture behind them is shared.
TEST_F(MaterialTest, LoadAroundATexture) {
    WriteTexture("Textures/wall.tex");
    Material* a = Material::Load("Textures/wall.tex");
    Material* b = Material::Load("Textures/wall.tex");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b) << "materials made around a texture are not cached";
    ASSERT_NE(a->GetTexture(0), nullptr);
    EXPECT_EQ(a->GetTexture(0), b->GetTexture(0));
    // One reference for each material: neither Load nor GetTexture leaves an extra one behind.
    EXPECT_EQ(a->GetTexture(0)->GetRefCount(), 2);
    EXPECT_EQ(a->GetPath(), "");
    a->Release();
    b->Release();
}

// The search tries the texture's name with .mat beside the texture, then the same name in the
// current folder, then the name with its suffix cut off. rock_diffuse becomes rock, but only one
// suffix goes: rock_normaldiff becomes rock_normal and never rock, and rock-d-d becomes rock-d.
TEST_F(MaterialTest, LoadForTextureSearchOrder) {
    struct Case {
        std::vector<std::string> files;  // material files that exist
        const char* texture;
        const char* found;  // "" for none
    } cases[] = {
        {{"Models/rock_diffuse.mat", "rock_diffuse.mat", "Models/rock.mat"},
         "Models/rock_diffuse.tex",
         "Models/rock_diffuse.mat"},
        {{"rock_diffuse.mat", "Models/rock.mat"}, "Models/rock_diffuse.tex", "rock_diffuse.mat"},
        {{"Models/rock.mat"}, "Models/rock_diffuse.tex", "Models/rock.mat"},
        {{"Models/rock_normal.mat"}, "Models/rock_normaldiff.tex", "Models/rock_normal.mat"},
        {{"Models/rock.mat"}, "Models/rock_normaldiff.tex", ""},
        {{"Models/rock-d.mat"}, "Models/rock-d-d.tex", "Models/rock-d.mat"},
        {{}, "Models/rock.tex", ""},
    };
    for (const Case& c : cases) {
        // A fresh folder for each row keeps the material files of earlier rows out of the search.
        // It is declared before the change of folder, so on leaving the scope the change of folder
        // is undone first.
        CorvantisTest::ScratchDir game("search");
        CorvantisTest::ScopedChdir in(game.Path());
        for (const std::string& f : c.files) CorvantisTest::WriteFile(f, "blendmode=2\n");
        // The texture itself is never written: the search works from its path alone.
        Material* m = Material::LoadForTexture(c.texture, 0);
        if (*c.found) {
            ASSERT_NE(m, nullptr) << c.texture;
            // Real resolves against the current folder, so it has to be called while the row's
            // folder is still the current one.
            EXPECT_EQ(m->GetPath(), Real(c.found)) << c.texture;
            m->Release();
        } else {
            EXPECT_EQ(m, nullptr) << c.texture;
        }
    }
}

// Colours and shaders quietly ignore a bad index, while textures raise an error for one. The steps
// build on each other, as each reads what the earlier ones left in the same material.
TEST_F(MaterialTest, SlotsColoursAndIndices) {
    Material* m = Material::Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetPath(), "");
    m->SetColor(0.2f, 0.4f, 0.6f, 0.5f);
    m->SetColor(1, 0, 0);
    EXPECT_EQ(m->GetColor().ToString(), Vec4(1, 0, 0, 0.5f).ToString()) << "three components keep alpha";
    m->SetColor(Vec4(0, 1, 0, 1), 1);
    EXPECT_EQ(m->GetColor(1).ToString(), Vec4(0, 1, 0, 1).ToString());
    // Colour and shader indices outside 0 to 2 change nothing and read as nothing.
    m->SetColor(1, 1, 1, 1, 3);
    m->SetColor(Vec4(1, 1, 1, 1), -1);
    // An index out of range reads as four zeros. The refused calls tried to write ones, so a
    // stored value would show.
    EXPECT_EQ(m->GetColor(3).ToString(), Vec4(0, 0, 0, 0).ToString());
    EXPECT_EQ(m->GetColor(-1).ToString(), Vec4(0, 0, 0, 0).ToString());
    Shader* shader = Shader::Load("Shaders/Common/flat.shader");
    ASSERT_NE(shader, nullptr);
    m->SetShader(shader, 3);
    EXPECT_EQ(m->GetShader(3), nullptr);
    // The refused call must not take a reference, or the shader would never be freed.
    EXPECT_EQ(shader->GetRefCount(), 1);
    // Setting the object a slot holds keeps it alive.
    m->SetShader(shader, 1);
    shader->Release();
    // The slot now holds the only reference. If SetShader released the old object before retaining
    // the new one, the count would reach 0 and the shader would be deleted while being set; the
    // count of 1 below shows that the two steps also balance.
    m->SetShader(m->GetShader(1), 1);
    ASSERT_NE(m->GetShader(1), nullptr);
    EXPECT_EQ(m->GetShader(1)->GetRefCount(), 1);

    // Slots run from 0 to 31, so 32 is the first index past the end. Here the error arrives as an
    // exception; in a game it ends the run.
    EXPECT_THROW(m->SetTexture(nullptr, 32), std::exception);
    EXPECT_TRUE(HasLine("Error: Texture index out of range."));
    EXPECT_THROW(m->GetTexture(-1), std::exception);

    // Reset restores colours, slots, shadow mode and mode, and keeps the other switches.
    m->SetDepthTestMode(false);
    // Depth test and shadow mode are both switched off first, so that it shows which of the two
    // Reset turns back on.
    m->SetShadowMode(false);
    m->SetFloat("x", 1);
    // Emptied here so that the last check sees only the lines of Reset and Release.
    lines.clear();
    m->Reset();
    EXPECT_TRUE(m->GetShadowMode());
    EXPECT_FALSE(m->GetDepthTestMode());
    EXPECT_EQ(m->GetShader(1), nullptr);
    // Values set by name are dropped by Reset too.
    EXPECT_FALSE(m->HasValue("x"));
    EXPECT_EQ(m->GetColor(0).ToString(), Vec4(1, 1, 1, 1).ToString());
    m->Release();
    EXPECT_FALSE(HasLineContaining("Deleting material")) << "a material without a path prints none";
}

// Loads base material files as they are, so renaming a shader without changing the material that
// names it fails here.
TEST_F(MaterialTest, BaseMaterialsNameExistingShaders) {
    struct Case {
        const char* path;
        const char* shader;
        int blendmode;
    } cases[] = {{"Materials/Effects/default.mat", "Shaders/Effects/particle.shader", 1},
                 {"Materials/Common/NavMesh.mat", "Shaders/Common/flat.shader", 1}};
    for (const Case& c : cases) {
        Material* m = Material::Load(c.path);
        ASSERT_NE(m, nullptr) << c.path;
        // Without an argument GetShader reads slot 0, the slot the shader key of a material file
        // fills.
        ASSERT_NE(m->GetShader(), nullptr) << c.path;
        EXPECT_EQ(m->GetShader()->GetPath(), Real(c.shader));
        EXPECT_EQ(m->GetBlendMode(), c.blendmode);
        EXPECT_FALSE(m->GetDepthMaskMode());
        EXPECT_FALSE(m->GetBackFaceCullMode());
        m->Release();
    }
    // The loop has released its reference, so this load reads the file again.
    Material* navmesh = Material::Load("Materials/Common/NavMesh.mat");
    EXPECT_EQ(navmesh->GetColor().ToString(), Vec4(0.1f, 0.6f, 1.0f, 0.5f).ToString());
    EXPECT_TRUE(navmesh->decal);
    navmesh->Release();
}

TEST_F(MaterialTest, ScriptMembers) {
    // m is a global, so that each expression below, evaluated on its own, can reach it.
    ASSERT_TRUE(Run("m = Material:Create()"));
    // The rows share m and run in order: GetFloat gives 2 because an earlier row set it, and the
    // row that writes c.x = 9 still reads 0 because colour 0 was last set to 0, 1, 0, 1 and
    // GetColor hands out a new object each time. SetFloat answers the name, GetFloat the value and
    // then the name, and a failed Load nil and the path. A fraction is cut off, so blend mode 2.9
    // becomes 2.
    static const CorvantisTest::EvalCase cases[] = {
        {"m:SetFloat('f', 2)", "f"},
        {"select('#', m:SetFloat('f', 2))", "1"},
        {"m:GetFloat('f')", "2"},
        {"select(2, m:GetFloat('f'))", "f"},
        {"(function() m:SetVec3('v', Vec3(1, 2, 3)) return m:GetVec3('v').z end)()", "3"},
        {"(function() m:SetVec3('w', 1, 2, 3) return m:GetVec3('w').y end)()", "2"},
        {"(function() m:SetColor(0.5, 0.5, 0.5, 0.25) m:SetColor(1, 0, 0) return m:GetColor().w end)()", "0.25"},
        {"(function() m:SetColor(0, 1, 0, 1) m:SetColor(m:GetColor(), 2) return m:GetColor(2).y end)()", "1"},
        {"rawequal(m:GetColor(), m:GetColor())", "false"},
        {"(function() local c = m:GetColor() c.x = 9 return m:GetColor().x end)()", "0"},
        {"(function() m:SetBlendMode(2.9) return m:GetBlendMode() end)()", "2"},
        {"(function() m:SetSortMode(true) return m:GetSortMode() end)()", "true"},
        {"m:GetTexture()", "nil"},
        {"m:GetShader(2)", "nil"},
        {"select('#', Material:Load('Materials/missing.mat'))", "2"},
        {"select(2, Material:Load('Materials/missing.mat'))", "Materials/missing.mat"},
        {"Material:Load('Materials/Effects/default.mat'):GetBlendMode()", "1"},
    };
    ExpectValues(cases);
}

}  // namespace

namespace {

// Run in a process of its own, because the error is meant to end the whole program. Slot 31 goes
// first, to show that the last valid index passes.
TEST(MaterialGame, TextureIndexOutOfRangeEndsTheGame) {
    CorvantisTest::ScratchDir game("matgame");
    CorvantisTest::CopyBaseAssets(game.Path());
    CorvantisTest::WriteFile(game / "Scripts/App.lua",
                             "App = App or {}\n"
                             "function App:Start()\n"
                             "  local m = Material:Create()\n"
                             "  if not m then print('no graphics driver') return false end\n"
                             "  m:SetTexture(nil, 31)\n"
                             "  print('slot 31 is fine')\n"
                             "  m:GetTexture(32)\n"
                             "  print('not reached')\n"
                             "  return false\n"
                             "end\n");
    CorvantisTest::RunResult run = CorvantisTest::RunEngine(game.Path());
    // Stands before the other checks, which would all fail for want of a driver rather than
    // because of the index.
    CORVANTIS_REQUIRE(!run.HasLine("no graphics driver"), CorvantisTest::NoDisplay);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(run.HasLine("slot 31 is fine")) << run.output;
    // Searched for inside the output, not as a whole line, because the message is printed with
    // text such as Error: in front.
    EXPECT_NE(run.output.find("Texture index out of range."), std::string::npos) << run.output;
    // The script must stop inside GetTexture and not go on with a nil result.
    EXPECT_FALSE(run.HasLine("not reached"));
}

}  // namespace

namespace {

// Damaged material and font files give their lines and nil, and wrong calls give script
// errors, in a game run by the executable, which goes on to its end.
TEST(MaterialGame, DamagedFilesAndWrongCallsNeverEndTheGame) {
    CorvantisTest::ScratchDir game("damaged");
    CorvantisTest::CopyBaseAssets(game.Path());
    // The zero byte is added as a string of length 1, since a literal beginning with it would be
    // taken as empty. The good blendmode line comes last, so reading 2 proves that the reader got
    // past each damaged line.
    CorvantisTest::WriteFile(game / "Materials/bad.mat",
                             std::string(1, '\0') +
                                 "\xff=\n==\ntexture0=\ntexture1=./\n"
                                 "shader=\"\ndiffuse=\nuser:=1\nuser:y=1,2,3,4,5\nblendmode=2\n");
    // Writing a file below it makes folder.mat a folder, so there is a path with the right ending
    // that cannot be read as a file.
    CorvantisTest::WriteFile(game / "Materials/folder.mat/keep", "");
    CorvantisTest::WriteFile(game / "Fonts/bad.ttf", "not a font");
    // The wrong calls go through pcall, which turns the script error into a message to print. The
    // odd sizes, among them a negative one, 1e30 and 0/0, which is not a number, are drawn
    // directly and must raise nothing.
    CorvantisTest::WriteFile(game / "Scripts/App.lua",
                             "App = App or {}\n"
                             "function App:Start()\n"
                             "  local w = Window:Create('', 0, 0, 64, 48, Window.Titlebar)\n"
                             "  local c = w and Context:Create(w)\n"
                             "  if not c then print('no graphics driver') return false end\n"
                             "  print('blend ' .. Material:Load('Materials/bad.mat'):GetBlendMode())\n"
                             "  print('folder ' .. tostring(Material:Load('Materials/folder.mat')))\n"
                             "  print('font ' .. tostring(Font:Load('Fonts/bad.ttf', 12)))\n"
                             "  print(select(2, pcall(c.DrawRect, c, 'a', 0, 1, 1)))\n"
                             "  print(select(2, pcall(c.SetFont, c, Material:Create())))\n"
                             "  c:DrawRect(0, 0, 0.5, -0.5) c:DrawImage(Texture:Create(2, 2), 0, 0, 1e30, 0/0)\n"
                             "  c:Sync()\n"
                             "  w:Release()\n"
                             "  return true\n"
                             "end\n"
                             "function App:Loop() print('at the end') return false end\n");
    CorvantisTest::RunResult run = CorvantisTest::RunEngine(game.Path());
    CORVANTIS_REQUIRE(!run.HasLine("no graphics driver"), CorvantisTest::NoDisplay);
    std::string dir = game.Path();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("blend 2")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: Failed to load material \"" + dir + "/Materials/folder.mat\"")) << run.output;
    EXPECT_TRUE(run.HasLine("folder nil")) << run.output;
    // A bad font gives two lines, a general one and one with the path, and the script then gets
    // nil.
    EXPECT_TRUE(run.HasLine("Error: Failed to load font.")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: Failed to load font \"" + dir + "/Fonts/bad.ttf\"")) << run.output;
    EXPECT_TRUE(run.HasLine("font nil")) << run.output;
    EXPECT_TRUE(run.HasLine("error in function 'DrawRect'.")) << run.output;
    EXPECT_TRUE(run.HasLine("error in function 'SetFont'.")) << run.output;
    // Loop runs only after Start has returned true, so this line shows that the script got through
    // all the calls before it.
    EXPECT_TRUE(run.HasLine("at the end")) << run.output;
}

}  // namespace

// What a game prints as it loads and lets go of its files, through the executable: games ask
// for files in any letter case, and every "Loading", "Executing file" and "Deleting" line names
// the file as the game folder spells it (the folder's own name too), on the disk or inside a
// zip package.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/physics/PhysicsTestUtil.h"
#include "tests/renderer_gl2/SampleSupport.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/support/SoundTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace CorvantisTest;

namespace {

// One set of files in mixed-case folders, below `root` ("" for the game folder itself).
void WriteAssets(const std::string& game, const std::string& root, const std::string& tag) {
    const std::string at = game + "/" + (root.empty() ? "" : root + "/");
    WriteFile(at + "Scripts/Objects/Guard.lua", "function Script:Start() end\n");
    WriteFile(at + "Scripts/Lib/Helper.lua", "HELPED = (HELPED or 0) + 1\n");
    WriteFile(at + "Shaders/Effects/Glow.shader", ReadFile(game + "/Shaders/solid.shader"));
    WriteFile(at + "Materials/Walls/Brick.tex", TextureFile());
    WriteFile(at + "Materials/Walls/Brick.mat", "texture0=./Brick.tex\n");
    WriteFile(at + "Fonts/Title.ttf", ReadFile(game + "/Fonts/Arial.ttf"));
    WriteFile(at + "Models/Props/Crate.mdl",
              ModelFile::Root({ModelFile::Node(0, 0, 0, {ModelFile::TriangleBlock()})}).Write());
    WavSpec wav;
    WriteFile(at + "Sounds/" + tag + "Step.wav", MakeWav(wav));
    SceneFile::Record crate;
    crate.name = "crate";
    WriteFile(at + "Prefabs/Props/Crate.pfb", SceneFile::Writer(16).File({crate}));
    WriteFile(at + "Shapes/Props/Crate.phy",
              PhysicsTest::PhyWriter().Int(1).Hull(PhysicsTest::BoxCorners(0, 0, 0, 1, 1, 1)).bytes);
}

// Loads each kind by its path in lower case under `root` (a folder in lower case), then lets
// it go. A second spelling of a file shares the first one's asset.
std::string LoadAll(const std::string& root, const std::string& sound) {
    return "do\n    local root, sound = '" + root + "/', '" + sound + "'\n" + R"(
    local guard = Pivot:Create()
    guard:SetScript(root .. 'scripts/objects/guard.lua')
    dofile(root .. 'SCRIPTS/LIB/HELPER.LUA')
    local shader = Shader:Load(root .. 'shaders/effects/glow.shader')
    local texture = Texture:Load(root .. 'materials/walls/brick.tex')
    local material = Material:Load(root .. 'materials/walls/brick.mat')
    local font = Font:Load(root .. 'fonts/title.ttf', 12)
    local sound = Sound:Load(root .. 'sounds/' .. sound)
    local model = Model:Load(root .. 'models/props/crate.mdl')
    local crate = Prefab:Load(root .. 'prefabs/props/crate.pfb')
    local shape = Shape:Load(root .. 'shapes/props/crate.phy')
    print('loaded ' .. tostring(shader ~= nil and texture ~= nil and material ~= nil and font ~= nil and sound ~= nil
        and model ~= nil and crate ~= nil and shape ~= nil))
    local again = Material:Load(root .. 'MATERIALS/Walls/BRICK.mat')
    print('shared ' .. tostring(again == material))
    guard:Release()
    model:Release()
    crate:Release()
    for _, asset in ipairs({shader, texture, material, again, font, sound, shape}) do asset:Release() end
end
)";
}

}  // namespace

TEST(AssetLinesGame, LoadAndDeleteLinesNameFilesAsTheGameFolderSpellsThem) {
    CORVANTIS_REQUIRE(HaveDisplay(), NoDisplay);
    ScratchDir dir{"assetlines"};
    // The game folder's own name is in mixed case too: the lines are asked for it in lower case.
    const std::string game = dir.Path() + "/MyGame";
    CopyBaseAssets(game);
    WriteAssets(game, "", "Disk");
    WriteAssets(game, "stage", "Pack");
    RunResult zip = RunCommand("zip -qr ../Pack.zip . && cd .. && rm -r stage", game + "/stage");
    CORVANTIS_REQUIRE(zip.exitCode == 0, "zip is not available: " << zip.output);
    RunResult listing = RunCommand("unzip -Z1 Pack.zip", game);
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    std::set<std::string> entries;
    for (const std::string& name : listing.Lines()) entries.insert(game + "/Pack/" + name);

    // The game asks by paths in lower case, the game folder's too.
    std::string lower = game;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WriteFile(game + "/Scripts/App.lua",
              "local window = Window:Create('lines', 0, 0, 64, 64, Window.Hidden)\n"
              "local context = Context:Create(window)\n"
              "local world = World:Create()\n" +
                  LoadAll(lower, "diskstep.wav") + LoadAll(lower + "/pack", "packstep.wav") +
                  "function App:Loop() return false end\n");
    RunResult r = RunEngine(game, {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const std::string& line : r.Lines()) EXPECT_NE(line.rfind("Error", 0), 0u) << line;
    int loaded = 0, shared = 0;
    for (const std::string& line : r.Lines()) {
        loaded += line == "loaded true";
        shared += line == "shared true";
    }
    EXPECT_EQ(loaded, 2) << r.output;
    EXPECT_EQ(shared, 2) << r.output;

    // Every line of these kinds names an existing file with that spelling: on the disk, or an
    // entry of the package's folder. Each kind is seen for a file of each.
    const std::regex named("^(Loading \\w+|Executing file|Deleting \\w+) \"([^\"|]*?)(\\.\\.\\.)?(\\|[^\"]*)?\".*");
    std::map<std::string, std::set<std::string>> seen;  // kind -> "disk" / "pack"
    for (const std::string& line : r.Lines()) {
        std::smatch m;
        if (!std::regex_match(line, m, named)) continue;
        const std::string kind = m[1], path = m[2];
        if (path.rfind(game + "/", 0) != 0) {
            ADD_FAILURE() << "names a file outside the game folder as spelled: " << line;
            continue;
        }
        const bool packed = path.rfind(game + "/Pack/", 0) == 0;
        EXPECT_TRUE(packed ? entries.count(path) > 0 : FileExists(path)) << "names no file: " << line;
        seen[kind].insert(packed ? "pack" : "disk");
    }
    for (const char* kind :
         {"Executing file", "Loading component", "Deleting script", "Loading shader", "Deleting shader",
          "Loading texture", "Deleting texture", "Loading material", "Deleting material", "Loading font",
          "Deleting font", "Loading sound", "Deleting sound", "Loading model", "Deleting model", "Loading prefab",
          "Deleting prefab", "Loading shape", "Deleting shape"})
        EXPECT_EQ(seen[kind], (std::set<std::string>{"disk", "pack"})) << kind;
    if (testing::Test::HasFailure()) ADD_FAILURE() << r.output;
}

// The base folder every game starts from: each shader loads by the path its user names,
// compiles and links (the strict pass runs this as GL 2.1 / GLSL 1.20), both materials name
// shaders that exist, and the default font loads at size 12.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/String.h"
#include "files/FileSystem.h"
#include "graphics/Font.h"
#include "graphics/Material.h"
#include "graphics/Shader.h"
#include "renderer_gl2/OpenGL2Shader.h"
#include "tests/graphics/GraphicsTestSupport.h"

using namespace Corvantis;

namespace {

// Loads the shaders, materials and font by relative path and checks the objects that come back.
// The shader test first compares its list of paths with the files on disk, then loads each path
// and reads the GL program behind it. The material test goes from a material to its shader to the
// same program field. What is loaded is released at the end of its check.
class BaseAssets : public CorvantisTest::GraphicsTest {};

TEST_F(BaseAssets, EveryShaderCompilesAndLinks) {
    static const char* const paths[] = {
        "./Shaders/Drawing/DrawText.shader",
        "./Shaders/Drawing/DrawLCDText.shader",
        "./Shaders/Drawing/DrawPrimitive.shader",
        "./Shaders/OcclusionQuery.shader",
        "./Shaders/Drawing/DrawImage.shader",
        "./Shaders/Drawing/DrawImageCubemap.shader",
        "Shaders/wireframe.shader",
        "Shaders/solid.shader",
        "Shaders/textured.shader",
        "Shaders/grid.shader",
        "Shaders/Dynamic/default.shader",
        "Shaders/Effects/particle.shader",
        "Shaders/Common/flat.shader",
        "shaders/effects/projectedshadow.shader",
        "Shaders/PostProcess/BlurX.shader",
        "Shaders/PostProcess/BlurY.shader",
        "Shaders/Model/diffuse.shader",
    };
    // The list names every shader file of the base folder.
    std::set<std::string> named, stored;
    // Lower-cased real paths make "./Shaders/Drawing/DrawText.shader" and
    // "shaders/effects/projectedshadow.shader" comparable with the names the directory walk finds.
    for (const char* path : paths) named.insert(String::Lower(FileSystem::RealPath(path)));
    // The walk starts at a relative path, so the working directory must hold Shaders; otherwise
    // the iterator throws.
    for (const auto& entry : std::filesystem::recursive_directory_iterator("Shaders"))
        if (entry.path().extension() == ".shader")
            stored.insert(String::Lower(FileSystem::RealPath(entry.path().string())));
    // Equality works both ways: a new shader file must be added to the list, and a listed path
    // without a file fails too.
    EXPECT_EQ(named, stored);
    for (const char* path : paths) {
        // Emptied for each shader, so that an error line found below belongs to this path.
        lines.clear();
        Shader* shader = Shader::Load(path);
        ASSERT_NE(shader, nullptr) << path;
        auto* gl = dynamic_cast<OpenGL2Shader*>(shader);
        ASSERT_NE(gl, nullptr);
        EXPECT_NE(gl->program, 0u) << path << "\n" << shader->GetLog();
        // "rror" matches both "Error" and "error".
        EXPECT_FALSE(HasLineContaining("rror")) << path << "\n" << shader->GetLog();
        shader->Release();
    }
}

TEST_F(BaseAssets, MaterialsAndTheDefaultFont) {
    for (const char* path : {"Materials/Effects/default.mat", "Materials/Common/NavMesh.mat"}) {
        Material* m = Material::Load(path);
        ASSERT_NE(m, nullptr) << path;
        // Fatal, because the next line reads through this pointer.
        ASSERT_NE(m->GetShader(), nullptr) << path;
        EXPECT_NE(dynamic_cast<OpenGL2Shader*>(m->GetShader())->program, 0u) << path;
        m->Release();
    }
    Font* font = Font::Load("Fonts/Arial.ttf", 12);
    ASSERT_NE(font, nullptr);
    EXPECT_GT(font->GetHeight(), 0);
    font->Release();
    EXPECT_TRUE(CorvantisTest::FileExists("Fonts/LICENSE-DejaVu.txt"));
}

}  // namespace

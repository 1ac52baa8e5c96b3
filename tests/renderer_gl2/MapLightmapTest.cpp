// The lightmaps of a map: each texture names the scene file and the place of its pixels in
// it, so that after a reset it reads them back from there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/Surface.h"
#include "graphics/Texture.h"
#include "scene/Model.h"
#include "scene/World.h"
#include "scene/files/Map.h"
#include "tests/graphics/GraphicsTestSupport.h"
#include "tests/scene/SceneFileWriter.h"

using namespace Corvantis;

namespace {

class MapLightmaps : public CorvantisTest::GraphicsTest {};

// The bytes of a 2 x 2 lightmap's whole chain (16 bytes of level 0, 4 of level 1).
std::string Chain(int seed) {
    std::string bytes;
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<char>(seed + i * 7));
    return bytes;
}

std::string Level(Texture* texture, int level) {
    std::string bytes(static_cast<size_t>(texture->GetMipmapSize(level)), '\0');
    texture->GetPixels(bytes.data(), level);
    return bytes;
}

}  // namespace

TEST_F(MapLightmaps, AResetLightmapReadsItsPixelsBackFromTheSceneFile) {
    SceneFile::Writer w(16);
    w.lightmapsize = 2;
    w.lightmapchains = {Chain(10), Chain(90)};
    std::string scene = w.File({SceneFile::CubeBrush(w, "", 0, false, 0)});

    // The map read from its file, and from a stream that starts inside a bigger file.
    struct Case {
        const char* name;
        std::string prefix;
    } cases[] = {{"file", ""}, {"stream inside a file", "junk..."}};
    World* world = World::Create();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->Clear();
        std::string path = "lit" + std::to_string(n++) + ".map";
        CorvantisTest::WriteFile(dir / path, c.prefix + scene);
        std::string real = FileSystem::RealPath(path);
        if (c.prefix.empty()) {
            ASSERT_TRUE(Map::Load(path, 0));
        } else {
            Stream* stream = FileSystem::ReadFile(real);
            ASSERT_NE(stream, nullptr);
            stream->Seek(static_cast<int>(c.prefix.size()));
            ASSERT_TRUE(Map::LoadStream(stream, nullptr, nullptr, 0, path));
            delete stream;
        }
        Model* merged = nullptr;
        for (Entity* e : world->entities)
            if (e->GetClass() == ModelClass) merged = static_cast<Model*>(e);
        ASSERT_NE(merged, nullptr);
        ASSERT_EQ(merged->CountSurfaces(), 1);
        Surface* surface = merged->GetSurface(0);
        for (int k = 0; k < 2; ++k) {
            Texture* lightmap = surface->lightmaps[k];
            ASSERT_NE(lightmap, nullptr) << k;
            EXPECT_EQ(lightmap->GetPath(), real);
            EXPECT_EQ(Level(lightmap, 0), w.lightmapchains[k].substr(0, 16)) << k;
            lightmap->Reset();
            ASSERT_TRUE(lightmap->Reload(0)) << k;
            EXPECT_EQ(Level(lightmap, 0), w.lightmapchains[k].substr(0, 16)) << k;
            EXPECT_EQ(Level(lightmap, 1), w.lightmapchains[k].substr(16, 4)) << k;
            EXPECT_EQ(lightmap->GetFilter(), 1);
        }
    }
    world->Release();
}

// Scene files: maps read into the current world, prefabs cached outside it, and malformed
// files failing their load with an error line.
#include <algorithm>
#include <string>
#include <vector>

#include "core/System.h"
#include "scene/Bone.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "scene/files/Map.h"
#include "scene/files/Prefab.h"
#include "tests/scene/ModelFileWriter.h"
#include "tests/scene/SceneFileWriter.h"
#include "tests/scene/SceneGraphics.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using namespace SceneTest;
using SceneFile::Record;
using SceneFile::Writer;

namespace {

// These tests write small map and prefab files, load them and inspect the entities that come out.
// Record values describe entities, a Writer for one file version turns them into bytes, and Put
// stores those in a scratch directory that is also the working directory. Map::Load then fills the
// fixture's world, while Prefab::Load hands back an instance the test must release. Malformed
// input is mostly made by patching bytes of a good file at known offsets, so those offsets must
// follow any change in the written layout.
class MapFileTest : public SceneFixture {
protected:
    SceneGraphics graphics;
    CorvantisTest::ScratchDir dir{"mapfile"};
    // Has to stay below dir: members are built in declaration order and this one reads dir.Path().
    // Destruction runs the other way, so it goes before the directory object does.
    CorvantisTest::ScopedChdir in{dir.Path()};
    World* world = nullptr;

    // The base fixture is set up before the world is made. Only the layout test calls
    // World::SetCurrent, so the others count on this world being the current one from here on.
    void SetUp() override {
        SceneFixture::SetUp();
        world = MakeWorld();
    }
    // Returns the relative name, not the full path, so loads also exercise resolving against the
    // working directory. Error lines show the full path, which is why the tests build it from
    // dir.Path().
    std::string Put(const std::string& name, const std::string& bytes) {
        CorvantisTest::WriteFile(dir / name, bytes);
        return name;
    }
    // world->entities lists children beside their parents, so its size would count whole trees.
    // Counting the parentless ones gives the number of top-level records that became entities.
    int Roots() {
        int n = 0;
        for (Entity* e : world->entities)
            if (!e->parent) ++n;
        return n;
    }
};

// Sets only x, which lets a test add up parent offsets by eye; the other fields keep Record's
// defaults.
Record Named(const std::string& name, float x, std::vector<Record> children = {}) {
    Record r;
    r.name = name;
    r.position[0] = x;
    r.children = std::move(children);
    return r;
}

TEST_F(MapFileTest, RecordsBecomeATreeInTheCurrentWorldInEveryLayout) {
    for (int version : {3, 8, 9, 12, 16}) {
        SCOPED_TRACE(version);
        World::SetCurrent(world);
        // The same world serves each version, so without clearing it Roots() would count the
        // entities of earlier passes too.
        world->Clear();
        Writer w(version);
        Record hiddenone = Named("c", 3);
        hiddenone.hidden = 1;
        std::string file =
            Put("v" + std::to_string(version) + ".map",
                w.File({Named("door", 1, {Named("a", 1), Named("b", 2), hiddenone}), Named("light", 5)}));
        ASSERT_TRUE(Map::Load(file, 0));
        EXPECT_EQ(Roots(), 2);
        Entity* door = nullptr;
        for (Entity* e : world->entities)
            if (e->GetKeyValue("name") == "door") door = e;
        ASSERT_NE(door, nullptr);
        EXPECT_EQ(door->GetPosition(), Vec3(1, 0, 0));
        ASSERT_EQ(door->CountChildren(), 3);
        // Record order: the last child record is child 0.
        EXPECT_EQ(door->GetChild(0)->GetKeyValue("name"), "c");
        EXPECT_EQ(door->GetChild(2)->GetKeyValue("name"), "a");
        EXPECT_TRUE(door->GetChild(0)->Hidden());
        // Child 1 is "b", at x 2 inside a door at x 1, so its global x is 3. A reader that took
        // record positions as global would give 2 here.
        EXPECT_EQ(door->GetChild(1)->GetPosition(true), Vec3(3, 0, 0));
    }
}

TEST_F(MapFileTest, ModelRecordsLoadModelFilesAndLimbs) {
    using namespace ModelFile;
    CorvantisTest::WriteFile(dir / "crate.mdl", Root({Node(0, 0, 0, {TriangleBlock(), BoneNode(0, 0, 1, 0)})}).Write());
    Writer w(16);
    // The record spells the name in capitals while the file on disk is crate.mdl, so the load must
    // find it regardless of case.
    Record model = SceneFile::ModelRecord(w, "CRATE.MDL");
    Record bonelimb;
    bonelimb.classid = BoneClass;
    bonelimb.name = "limb";
    bonelimb.classdata.Int(1);
    Record missing = bonelimb;
    missing.name = "missing";
    // Child index 0 is the bone of the model file; index 1 has no limb.
    model.children = {bonelimb, missing};
    // No crate.obj is written. This record yields no entity, yet the map as a whole still loads,
    // which is why Roots() is 1 and not 2.
    Record other = SceneFile::ModelRecord(w, "crate.obj");
    PrintLines capture;
    ASSERT_TRUE(Map::Load(Put("m.map", w.File({model, other})), 0));
    EXPECT_TRUE(capture.Has("Error: Model limb not found."));
    EXPECT_EQ(Roots(), 1);
    Model* m = nullptr;
    for (Entity* e : world->entities)
        if (e->GetClass() == ModelClass) m = static_cast<Model*>(e);
    ASSERT_NE(m, nullptr);
    // The limb record is applied to the bone the model file already brought in. Had it created an
    // entity there would be two children, and the bone would not carry the name "limb".
    ASSERT_EQ(m->CountChildren(), 1);
    EXPECT_EQ(m->GetChild(0)->GetKeyValue("name"), "limb");
    EXPECT_EQ(m->CountSurfaces(), 1);
}

TEST_F(MapFileTest, UnreadableAndMalformedFilesFail) {
    Writer w(16);
    // A directional light turns the world's shadow direction; the file sets the ambient light.
    Record sun = Named("sun", 0);
    sun.classid = DirectionalLightClass;
    sun.rotation[0] = 10;
    sun.classdata.Float(10);
    std::string valid = w.File({Named("a", 0, {Named("b", 0)}), sun});
    // Overwrites four bytes with v, lowest byte first: 0x7fffffff becomes ff ff ff 7f. The string
    // is taken by value, so the source stays intact for the next case, and the cast to unsigned
    // keeps the shifts well defined for negative values.
    auto withint = [](std::string s, size_t at, int v) {
        for (int b = 0; b < 4; ++b) s[at + b] = static_cast<char>((static_cast<unsigned>(v) >> (8 * b)) & 0xff);
        return s;
    };
    // A string index past the table in the name field (version 3: no record size).
    Writer old(3);
    std::string badname = old.File({Named("a", 0)});
    // The entity count sits at byte 20 and takes 4 bytes, so the first record starts at 24.
    // Another 52 bytes precede its name index, which puts it at 76. Index 7 is more than the few
    // strings of this file can reach.
    badname = withint(badname, 20 + 4 + 12 + 36 + 4, 7);
    std::string texture = valid;
    // The lightmap size and count are addressed from the end of the file, 24 and 20 bytes back,
    // because the entity records before them vary in length.
    texture = withint(texture, texture.size() - 24, 0);  // size 0
    texture = withint(texture, texture.size() - 20, 1);  // count 1
    // Size 4096 and count 1000 are each plausible alone, but the file holds no texture data behind
    // them, so the load has to compare the total with the bytes that remain.
    std::string bigtexture = withint(withint(valid, valid.size() - 24, 4096), valid.size() - 20, 1000);
    Writer v5(5);
    Record unknown = Named("u", 0);
    // Below version 10 a class that cannot be read fails the load; later versions skip the record,
    // as a test further down shows.
    unknown.classid = 99;
    Record script = Named("s", 0);
    script.scripts = {{"Scripts/door.txt", {}}};
    std::string deep;
    {
        Writer d(16);
        Record r = Named("x", 0);
        // Each pass wraps the tree in one more parent, so the file ends up with 301 levels.
        for (int i = 0; i < 300; ++i) r = Named("x", 0, {r});
        deep = d.File({r});
    }
    // The name labels a failing case, and line is the error expected for it. Flags exist for the
    // script case, the one entry that passes something other than 0, since its path matters when
    // scripts are loaded.
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;
        int flags;
    } cases[] = {
        {"identifier", "SCEX" + valid.substr(4), "Error: Map file identifier not found.", 0},
        {"short", "SCE", "Error: Map file identifier not found.", 0},
        {"version 2", withint(valid, 4, 2), "Error: Map file version 2 not supported.", 0},
        {"version 6", withint(valid, 4, 6), "Error: Map file version 6 not supported.", 0},
        {"version 13", withint(valid, 4, 13), "Error: Map file version 13 not supported.", 0},
        {"version 17", withint(valid, 4, 17), "Error: Map file version 17 not supported.", 0},
        {"string index", badname, "Error: String index out of range.", 0},
        {"entity count", withint(valid, 20, 0x7fffffff), "Error: Unexpected end of map file.", 0},
        {"truncated", valid.substr(0, 60), "Error: Invalid map file header.", 0},
        {"lightmap size 0", texture, "Error: Invalid lightmap size in map file.", 0},
        {"lightmaps past the end", bigtexture, "Error: Lightmaps do not fit in the map file.", 0},
        {"unknown class below 10", v5.File({unknown}), "Error: Entity class 99 cannot be read from this map file.", 0},
        {"script not lua", Writer(16).File({script}), "Error: Script path \"Scripts/door.txt\" is not a Lua file.",
         Map::LoadScripts},
        {"deep nesting", deep, "Error: Map file entities are nested too deeply.", 0},
    };
    int n = 0;
    // These values differ from the 0.5, 0.5, 0.5, 1 stored in the file, so a failed load that had
    // already applied its lighting would show.
    world->SetAmbientLight(0.1f, 0.2f, 0.3f, 0.4f);
    Vec3 shadow = world->shadowdirection;
    // Some cases break only near the end of the file, after good entity records and the sun. They
    // check that whatever was read by then is undone, not just that reading stops.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintLines capture;
        EXPECT_FALSE(Map::Load(Put("bad" + std::to_string(n++) + ".map", c.bytes), c.flags));
        EXPECT_TRUE(capture.Has(c.line));
        // A failed load leaves the world as it was.
        EXPECT_TRUE(world->entities.empty());
        EXPECT_EQ(world->GetAmbientLight().ToString(), Vec4(0.1f, 0.2f, 0.3f, 0.4f).ToString());
        EXPECT_EQ(world->shadowdirection.ToString(), shadow.ToString());
    }
    // The same file read whole changes them.
    EXPECT_TRUE(Map::Load(Put("valid.map", valid), 0));
    EXPECT_EQ(world->GetAmbientLight().ToString(), Vec4(0.5f, 0.5f, 0.5f, 1).ToString());
    EXPECT_NE(world->shadowdirection.ToString(), shadow.ToString());
    PrintLines capture;
    EXPECT_FALSE(Map::Load("none.map", Map::LoadQuiet));
    // Compares the complete list of lines, so with LoadQuiet anything printed besides this error
    // fails the test.
    EXPECT_EQ(capture.lines, std::vector<std::string>{"Error: Failed to read file \"" + dir.Path() + "/none.map\"."});
}

TEST_F(MapFileTest, AnUnknownPhysicsModeIsNotApplied) {
    Writer w(16);
    std::string file = w.File({Named("a", 0)});
    // Byte 156 of the file: the record starts at 24 and the mode lies 132 bytes into it. Changing
    // the lowest byte is enough to turn the stored value into 7.
    file[20 + 4 + 132] = 7;  // the record's physics mode
    PrintLines capture;
    EXPECT_TRUE(Map::Load(Put("physics.map", file), 0));
    EXPECT_TRUE(capture.Has("Error: Invalid physics mode 7 in map file."));
    ASSERT_EQ(Roots(), 1);
    // The bad mode costs only that setting: the entity is kept with mode 1.
    EXPECT_EQ(world->entities.front()->GetPhysicsMode(), 1);
}

TEST_F(MapFileTest, UnknownClassesFromVersion10AreSkippedWithTheirChildren) {
    Writer w(16);
    Record joint = Named("joint", 0, {Named("under joint", 0)});
    joint.classid = JointClass;
    joint.classdata.Int(0).Int(0).Int(0).Int(0).Float(0).Float(0);
    Record unknown = Named("unknown", 0, {Named("under unknown", 0)});
    unknown.classid = 99;
    unknown.classdata.Int(5).Int(6);
    // "kept" comes last on purpose. Its name reads correctly only if both earlier records were
    // stepped over exactly, class data and children included, and a child that survived its
    // skipped parent would raise the root count.
    ASSERT_TRUE(Map::Load(Put("skip.map", w.File({joint, unknown, Named("kept", 0)})), 0));
    ASSERT_EQ(Roots(), 1);
    EXPECT_EQ(world->entities.front()->GetKeyValue("name"), "kept");
}

TEST_F(MapFileTest, PrefabsAreCachedAndInstancedInTheCurrentWorld) {
    Writer w(16);
    Put("Prefabs/Crate.pfb", w.File({Named("first", 0), Named("crate", 0, {Named("lid", 1)})}));
    PrintLines capture;
    Entity* a = Prefab::Load("Prefabs/Crate.pfb", 0);
    ASSERT_NE(a, nullptr);
    // Spelled differently from the first load but naming the same file, so it must be answered
    // from the cache; the loading line is therefore expected once.
    Entity* b = Prefab::Load("prefabs/CRATE.pfb", 0);
    ASSERT_NE(b, nullptr);
    std::string real = dir.Path() + "/Prefabs/Crate.pfb";
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "Loading prefab \"" + real + "\"..."), 1);
    // The second top-level record is the root; the first is not kept.
    EXPECT_EQ(a->GetKeyValue("name"), "crate");
    EXPECT_EQ(a->world, world);
    EXPECT_TRUE(a->fromprefab);
    ASSERT_EQ(a->CountChildren(), 1);
    EXPECT_EQ(a->GetChild(0)->world, world);
    EXPECT_TRUE(a->GetChild(0)->fromprefab);
    EXPECT_EQ(a->prefab, b->prefab);
    EXPECT_EQ(a->prefab->root->world, nullptr);
    // The cached tree belongs to no world, so only the two instances are counted.
    EXPECT_EQ(Roots(), 2);
    // An unmanaged load bypasses the shared prefab and gets its own, which goes away with its
    // single instance.
    Entity* c = Prefab::Load("Prefabs/Crate.pfb", Asset::Unmanaged);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->prefab, a->prefab);
    c->Release();
    const std::string deleting = "Deleting prefab \"" + real + "\"";
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), deleting), 1);
    // Deletions so far: one, from the unmanaged prefab. Releasing a adds none because b still uses
    // the shared prefab; releasing b brings the count to two and empties the cache.
    a->Release();
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), deleting), 1);
    b->Release();
    EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), deleting), 2);
    EXPECT_TRUE(graphics.assetcache.empty());

    PrintLines failure;
    EXPECT_EQ(Prefab::Load("Prefabs/none.pfb"), nullptr);
    EXPECT_TRUE(failure.Has("Error: Failed to read file \"" + dir.Path() + "/Prefabs/none.pfb\"."));
    EXPECT_TRUE(failure.Has("Error: Failed to load prefab \"" + dir.Path() + "/Prefabs/none.pfb\"."));
    EXPECT_FALSE(failure.Has("Deleting prefab \"" + dir.Path() + "/Prefabs/none.pfb\""));
    // A file without an ordinary top-level record has no root.
    Record onlyprefab;
    onlyprefab.prefab = true;
    onlyprefab.prefabpath = "Prefabs/none.pfb";
    Writer p(16);
    Put("Prefabs/empty.pfb", p.File({onlyprefab}));
    EXPECT_EQ(Prefab::Load("Prefabs/empty.pfb"), nullptr);
    // A prefab that places itself is refused where it does.
    Record self;
    // The file being loaded is named by its own child record. Placing it would start the same load
    // again without end, so that child is dropped and the rest of the tree survives.
    self.prefab = true;
    self.prefabpath = "Prefabs/self.pfb";
    Writer sw(16);
    Put("Prefabs/self.pfb", sw.File({Named("top", 0, {self})}));
    Entity* top = Prefab::Load("Prefabs/self.pfb");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->CountChildren(), 0);
    EXPECT_TRUE(failure.Has("Error: Prefab \"" + dir.Path() + "/Prefabs/self.pfb\" places itself."));
    top->Release();
    // With CreateNew the failed prefab stays cached and instances are null.
    EXPECT_EQ(Prefab::Load("Prefabs/empty.pfb", Asset::CreateNew), nullptr);
    EXPECT_EQ(Prefab::Load("Prefabs/empty.pfb"), nullptr);
    // The one entry is empty.pfb, kept by CreateNew. The failed load of none.pfb and the released
    // self.pfb have left nothing behind.
    EXPECT_EQ(graphics.assetcache.size(), 1u);
}

TEST_F(MapFileTest, PrefabRecordsPlaceInstancesAndMatchTheirChildren) {
    Writer pw(16);
    Put("crate.pfb", pw.File({Named("crate", 0, {Named("lid", 0), Named("body", 0)})}));
    Writer w(16);
    Record placed;
    placed.prefab = true;
    placed.prefabpath = "crate.pfb";
    placed.position[1] = 4;
    Record matchfirst;
    matchfirst.prefab = true;
    Record extra = Named("extra", 0);
    Record matchsecond;
    matchsecond.prefab = true;
    matchfirst.children = {Named("on first", 0)};
    matchsecond.children = {Named("on second", 0)};
    // Prefab records without a path match children the instance already has. The ordinary record
    // between them checks that matching counts prefab records and not positions: matchsecond is
    // third in the list but must meet the second child.
    placed.children = {matchfirst, extra, matchsecond};
    ASSERT_TRUE(Map::Load(Put("p.map", w.File({placed})), 0));
    ASSERT_EQ(Roots(), 1);
    // The first entity in the world may be a child, so the root is reached by climbing.
    Entity* crate = world->entities.front();
    while (crate->parent) crate = crate->parent;
    EXPECT_EQ(crate->GetKeyValue("name"), "crate");
    EXPECT_EQ(crate->prefabpath, "crate.pfb");
    EXPECT_EQ(crate->GetPosition(), Vec3(0, 4, 0));
    // lid and body from the prefab plus extra from the map; the two matching records add no
    // entities at this level.
    ASSERT_EQ(crate->CountChildren(), 3);
    // Matched in the instance's child-list order: lid, then body.
    Entity* body = crate->FindChild("body");
    Entity* lid = crate->FindChild("lid");
    ASSERT_NE(body, nullptr);
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->GetChild(0)->GetKeyValue("name"), "on first");
    EXPECT_EQ(body->GetChild(0)->GetKeyValue("name"), "on second");
}

}  // namespace

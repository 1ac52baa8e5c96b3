// The asset load contract: cache keys, reference counts, flags and the log lines, with a
// small asset kind whose reader only checks that its file exists.
#include <gtest/gtest.h>

#include "core/Driver.h"
#include "core/String.h"
#include "files/Asset.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PrintLines.h"

using namespace Corvantis;
using CorvantisTest::PrintLines;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using CorvantisTest::WriteFile;

namespace {

// A shared kind: the file must exist and must not begin with "bad".
class Note : public Asset {
public:
    int reloads = 0;
    ~Note() override { System::Print("Deleting note \"" + path + "\""); }
    bool Reload(int) override {
        ++reloads;
        Stream* s = FileSystem::ReadFile(path);
        if (!s) return false;
        bool ok = s->GetSize() < 3 || s->ReadUChar() != 'b';
        delete s;
        return ok;
    }
    void Reset() override {}
    Asset* Copy() override { return nullptr; }

    static Note* Load(Driver* d, const std::string& path, int flags = 0) {
        return Asset::LoadShared<Note>(d, path, flags, "note", []() { return new Note; });
    }
};

// Another kind, to check that a cached asset of one kind is never handed out as another.
class Memo : public Note {};

// An instance kind: each load hands out a new instance holding a reference to the asset.
class Tune : public Object {
public:
    Note* note;
    explicit Tune(Note* n) : note(n) { note->AddRef(); }
    ~Tune() override { note->Release(); }
};

Tune* LoadTune(Driver* d, const std::string& path, int flags = 0) {
    Object* made = Asset::LoadInstance(
        d, path, flags,
        [](const std::string& realpath) {
            Asset::LoadLines lines;
            lines.error = "Error: Failed to load tune \"" + realpath + "\".";
            return lines;
        },
        []() { return new Note; }, [](Asset* a) { return dynamic_cast<Note*>(a) != nullptr; },
        [](Asset* a) -> Object* { return new Tune(static_cast<Note*>(a)); }, false, true);
    return static_cast<Tune*>(made);
}

class AssetTest : public ::testing::Test {
protected:
    ScratchDir dir{"asset"};
    ScopedChdir cd{dir.Path()};
    Driver* driver = new Driver;
    std::string real;  // real path of Sounds/Door.wav

    void SetUp() override {
        WriteFile(dir / "Sounds/Door.wav", "ok");
        WriteFile(dir / "Sounds/Bad.wav", "bad data");
        real = FileSystem::RealPath("Sounds/Door.wav");
    }
    void TearDown() override { delete driver; }
};

TEST_F(AssetTest, TwoSpellingsOfOnePathShareOneAsset) {
    PrintLines out;
    Note* a = Note::Load(driver, "Sounds/Door.wav");
    Note* b = Note::Load(driver, "sounds\\door.wav");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->GetPath(), real);
    EXPECT_EQ(a->driver, driver);
    EXPECT_EQ(out.Lines(), std::vector<std::string>{"Loading note \"" + real + "...\""});
    EXPECT_EQ(driver->FindAsset("SOUNDS/DOOR.WAV"), a);
    EXPECT_EQ(driver->assetcache.count(String::Lower(real)), 1u);

    // The last release deletes it and empties the cache entry; the next load reads again.
    a->Release();
    b->Release();
    EXPECT_TRUE(out.Has("Deleting note \"" + real + "\""));
    EXPECT_TRUE(driver->assetcache.empty());
    Note* c = Note::Load(driver, "Sounds/Door.wav");
    EXPECT_EQ(out.Count("Loading note \"" + real + "...\""), 2);
    c->Release();
}

TEST_F(AssetTest, UnmanagedLoadsBypassTheCache) {
    Note* a = Note::Load(driver, "Sounds/Door.wav", Asset::Unmanaged);
    Note* b = Note::Load(driver, "Sounds/Door.wav", Asset::Unmanaged);
    EXPECT_NE(a, b);
    EXPECT_TRUE(driver->assetcache.empty());
    Note* c = Note::Load(driver, "Sounds/Door.wav");
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), c);
    // An unmanaged asset leaves the cached one in place when it goes.
    a->Release();
    b->Release();
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), c);
    c->Release();
}

TEST_F(AssetTest, FailedReadPrintsTheErrorAndCachesNothing) {
    std::string bad = FileSystem::RealPath("Sounds/Bad.wav");
    PrintLines out;
    EXPECT_EQ(Note::Load(driver, "Sounds/Bad.wav"), nullptr);
    EXPECT_EQ(Note::Load(driver, "Sounds/Missing.wav"), nullptr);
    std::vector<std::string> expected = {
        "Loading note \"" + bad + "...\"",
        "Error: Failed to load note \"" + bad + "\"",
        "Deleting note \"\"",
        "Loading note \"" + FileSystem::RealPath("Sounds/Missing.wav") + "...\"",
        "Error: Failed to load note \"" + FileSystem::RealPath("Sounds/Missing.wav") + "\"",
        "Deleting note \"\"",
    };
    EXPECT_EQ(out.Lines(), expected);
    EXPECT_TRUE(driver->assetcache.empty());

    // CreateNew keeps (and caches) the object whose reader failed.
    Note* kept = Note::Load(driver, "Sounds/Bad.wav", Asset::CreateNew);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->GetPath(), bad);
    EXPECT_EQ(driver->FindAsset("Sounds/Bad.wav"), kept);
    kept->Release();
}

TEST_F(AssetTest, FindAssetEdgeCases) {
    EXPECT_EQ(driver->FindAsset(""), nullptr);
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), nullptr);
    // A stale null entry is removed on lookup.
    driver->assetcache[String::Lower(real)] = nullptr;
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), nullptr);
    EXPECT_TRUE(driver->assetcache.empty());
}

TEST_F(AssetTest, InstanceKindDeletesItsAssetWithTheLastInstance) {
    PrintLines out;
    Tune* a = LoadTune(driver, "Sounds/Door.wav");
    Tune* b = LoadTune(driver, "sounds/door.wav");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->note, b->note);
    EXPECT_EQ(a->note->GetRefCount(), 2);
    EXPECT_EQ(a->note->reloads, 1);
    a->Release();
    EXPECT_FALSE(out.Has("Deleting note \"" + real + "\""));
    b->Release();
    EXPECT_TRUE(out.Has("Deleting note \"" + real + "\""));
    EXPECT_TRUE(driver->assetcache.empty());

    // A failed instance load releases before its error line and ignores CreateNew.
    out.Clear();
    std::string bad = FileSystem::RealPath("Sounds/Bad.wav");
    EXPECT_EQ(LoadTune(driver, "Sounds/Bad.wav", Asset::CreateNew), nullptr);
    std::vector<std::string> expected = {"Deleting note \"\"", "Error: Failed to load tune \"" + bad + "\"."};
    EXPECT_EQ(out.Lines(), expected);
}

TEST_F(AssetTest, RenamedAssetStillLeavesTheCache) {
    // As a script may rename an asset through the path variable: to another text, to the
    // path of another cached asset, or to nothing.
    WriteFile(dir / "Sounds/Other.wav", "ok");
    Note* other = Note::Load(driver, "Sounds/Other.wav");
    for (std::string name : {std::string("something else"), other->path, std::string()}) {
        Note* a = Note::Load(driver, "Sounds/Door.wav");
        a->path = name;
        a->Release();
        EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), nullptr) << name;
        EXPECT_EQ(driver->FindAsset("Sounds/Other.wav"), other) << name;
    }
    other->Release();
    EXPECT_TRUE(driver->assetcache.empty());
}

TEST_F(AssetTest, CachedAssetOfAnotherKindIsNotHandedOut) {
    Note* note = Note::Load(driver, "Sounds/Door.wav");
    Memo* memo = Asset::LoadShared<Memo>(driver, "Sounds/Door.wav", 0, "memo", []() { return new Memo; });
    ASSERT_NE(memo, nullptr);
    EXPECT_NE(static_cast<Note*>(memo), note);
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), note);
    memo->Release();
    EXPECT_EQ(driver->FindAsset("Sounds/Door.wav"), note);
    note->Release();
}

TEST_F(AssetTest, NoDriverLoadsUncached) {
    Note* a = Note::Load(nullptr, "Sounds/Door.wav");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->driver, nullptr);
    a->Release();
}

TEST_F(AssetTest, DebugTextAndDeletingDriverDeletesCachedAssets) {
    Note* a = Note::Load(driver, "Sounds/Door.wav");
    EXPECT_EQ(a->Debug(), "{path=\"" + real + "\"}");
    EXPECT_EQ(a->GetClassName(), "Asset");
    PrintLines out;
    delete driver;
    driver = new Driver;
    EXPECT_TRUE(out.Has("Deleting note \"" + real + "\""));
}

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "files/FileSystem.h"
#include "files/Stream.h"
#include "tests/files/FilesTestUtil.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using FilesTest::ReadAll;
namespace fs = std::filesystem;

namespace {
std::vector<std::string> Sorted(std::vector<std::string>* names) {
    std::vector<std::string> out;
    if (names) out = *names;
    delete names;
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

TEST(Paths, TextFunctions) {
    struct {
        std::string in, normalized, ext, stripext, dir, stripdir, stripall;
    } cases[] = {
        {"a\\\\b//c/", "a/b/c", "", "a\\\\b//c/", "a/b", "", ""},
        {"/", "", "", "/", "", "", ""},
        {"", "", "", "", "", "", ""},
        {"dir.old/file", "dir.old/file", "old/file", "dir.old/file", "dir.old", "file", "file"},
        {"Archive.ZIP", "Archive.ZIP", "ZIP", "Archive", "", "Archive.ZIP", "Archive"},
        {"a/b/", "a/b", "", "a/b/", "a", "", ""},
        {"C:\\x\\model.mdl", "C:/x/model.mdl", "mdl", "C:\\x\\model", "C:/x", "model.mdl", "model"},
        {"x.zip.bak", "x.zip.bak", "bak", "x.zip", "", "x.zip.bak", "x.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSystem::NormalizePath(c.in), c.normalized) << c.in;
        EXPECT_EQ(FileSystem::ExtractExt(c.in), c.ext) << c.in;
        EXPECT_EQ(FileSystem::StripExt(c.in), c.stripext) << c.in;
        EXPECT_EQ(FileSystem::ExtractDir(c.in), c.dir) << c.in;
        EXPECT_EQ(FileSystem::StripDir(c.in), c.stripdir) << c.in;
        EXPECT_EQ(FileSystem::StripAll(c.in), c.stripall) << c.in;
    }
}

TEST(Paths, RealPathAndCurrentFolder) {
    ScratchDir dir("paths");
    std::string game = fs::canonical(dir.Path()).string();
    ScopedChdir cd(game);
    EXPECT_EQ(FileSystem::GetDir(), game);
    std::string levels;  // enough ".." to climb above "/"
    for (size_t i = 0; i <= static_cast<size_t>(std::count(game.begin(), game.end(), '/')); ++i) levels += "../";
    struct {
        std::string in, out;
    } cases[] = {
        {"", game},
        {"a/./b/../c", game + "/a/c"},
        {"./x", game + "/x"},
        {"a//b", game + "/a/b"},
        {"\\Data\\Sub\\", "/Data/Sub"},
        {"/x/../y", "/y"},
        {"/", "/"},
        {"/..", ""},
        {levels, ""},
        {"C:/Games", game + "/C:/Games"},  // a drive letter is an ordinary name here
    };
    for (const auto& c : cases) EXPECT_EQ(FileSystem::RealPath(c.in), c.out) << c.in;

    {
        ScopedChdir root("/");
        EXPECT_EQ(FileSystem::GetDir(), "/");
        EXPECT_EQ(FileSystem::RealPath("x"), "//x");
    }
    fs::create_directory(game + "/Sub");
    EXPECT_TRUE(FileSystem::SetDir("sub/"));  // found whatever the letter case
    EXPECT_EQ(FileSystem::GetDir(), game + "/Sub");
    EXPECT_FALSE(FileSystem::SetDir("missing"));
}

TEST(DiskFactory, LetterCaseIsResolvedFolderByFolder) {
    ScratchDir dir("case");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "Scripts/App.lua", "print(1)");
    EXPECT_EQ(ReadAll("scripts/app.lua"), "print(1)");
    EXPECT_EQ(ReadAll("SCRIPTS/APP.LUA"), "print(1)");
    EXPECT_EQ(FileSystem::GetFileType("scripts"), 2);
    EXPECT_EQ(FileSystem::GetFileSize("scripts/APP.lua"), 8);

    // The exact spelling wins over other spellings; among others, the first in byte order.
    CorvantisTest::WriteFile(dir / "Scripts/app.LUA", "second");
    CorvantisTest::WriteFile(dir / "Scripts/app.lua", "exact");
    EXPECT_EQ(ReadAll("scripts/app.lua"), "exact");
    EXPECT_EQ(ReadAll("scripts/APP.LUA"), "print(1)");  // "App.lua" < "app.LUA" < "app.lua"

    // Writes resolve the folders; a new file keeps the caller's spelling, an existing one
    // is overwritten whatever the spelling.
    Stream* s = FileSystem::WriteFile("SCRIPTS/New.txt");
    ASSERT_NE(s, nullptr);
    s->WriteLine("n");
    delete s;
    EXPECT_TRUE(CorvantisTest::FileExists(dir / "Scripts/New.txt"));
    s = FileSystem::WriteFile("scripts/NEW.TXT");
    s->WriteString("m");
    delete s;
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "Scripts/New.txt"), std::string("m\0", 2));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "Scripts/NEW.TXT"));
    EXPECT_TRUE(FileSystem::CreateFile("scripts/empty.txt"));
    EXPECT_EQ(FileSystem::GetFileSize(dir / "Scripts/empty.txt"), 0);
}

// A folder left unchanged for a while keeps its listing for lookups in another letter case;
// every change to its entries is seen by the next lookup. Each file holds its own name, and a
// read's stream is named by the spelling it opened.
TEST(DiskFactory, AKeptListingFollowsEveryChangeToTheFolder) {
    ScratchDir dir("listing");
    ScopedChdir cd(dir.Path());
    struct Case {
        const char* folder;
        std::vector<const char*> files;
        const char* asked;  // looked up before and after the change
        const char* before;
        std::function<void(const std::string&)> change;
        const char* after;  // "<null>": no file of that name any more
        int fill = 0;       // empty files besides, more than a listing kept may hold
    };
    const Case cases[] = {
        {"byteorder",
         {"app.LUA", "App.lua"},
         "APP.LUA",
         "App.lua",
         [](const std::string& f) { fs::remove(f + "/App.lua"); },
         "app.LUA"},
        {"earlierspelling",
         {"b.LUA"},
         "B.lua",
         "b.LUA",
         [](const std::string& f) { CorvantisTest::WriteFile(f + "/B.LUA", "B.LUA"); },
         "B.LUA"},
        {"renamed",
         {"Old.lua"},
         "old.lua",
         "Old.lua",
         [](const std::string& f) { fs::rename(f + "/Old.lua", f + "/New.lua"); },
         "<null>"},
        {"added",
         {"Other.lua"},
         "ADDED.LUA",
         "<null>",
         [](const std::string& f) { CorvantisTest::WriteFile(f + "/Added.lua", "Added.lua"); },
         "Added.lua"},
        {"toolarge",
         {"twin.LUA", "Twin.lua"},
         "TWIN.LUA",
         "Twin.lua",
         [](const std::string& f) { fs::remove(f + "/Twin.lua"); },
         "twin.LUA",
         70000},
    };
    for (const Case& c : cases) {
        for (const char* file : c.files) CorvantisTest::WriteFile(dir / (std::string(c.folder) + "/" + file), file);
        for (int i = 0; i < c.fill; ++i) {
            FILE* f = std::fopen((dir / (std::string(c.folder) + "/fill" + std::to_string(i))).c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
    }
    auto asked = [](const Case& c) { return std::string(c.folder) + "/" + c.asked; };
    // Only folders left unchanged for a while keep their listing. A change is seen at once, and
    // still once the changed folder has been left alone again.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    for (const Case& c : cases) {
        EXPECT_EQ(ReadAll(asked(c)), c.before) << c.folder;
        EXPECT_EQ(ReadAll(asked(c)), c.before) << c.folder;
        c.change(dir / c.folder);
        EXPECT_EQ(ReadAll(asked(c)), c.after) << c.folder;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    for (const Case& c : cases) EXPECT_EQ(ReadAll(asked(c)), c.after) << c.folder;
    Stream* s = FileSystem::ReadFile("RENAMED/NEW.LUA");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->name, FileSystem::RealPath("renamed/New.lua"));
    delete s;
}

TEST(DiskFactory, DeleteRenameAndReadRefusals) {
    ScratchDir dir("ops");
    ScopedChdir cd(dir.Path());
    fs::create_directory(dir / "folder");
    CorvantisTest::WriteFile(dir / "a.txt", "A");
    CorvantisTest::WriteFile(dir / "b.txt", "B");

    EXPECT_EQ(FileSystem::ReadFile("folder"), nullptr);
    EXPECT_EQ(FileSystem::ReadFile("missing.txt"), nullptr);
    EXPECT_EQ(FileSystem::OpenFile("missing.txt"), nullptr);
    EXPECT_FALSE(FileSystem::DeleteFile("folder"));  // deleting a file never removes a folder
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(FileSystem::RenameFile("a.txt", "b.txt"));  // never overwrites
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "b.txt"), "B");
    EXPECT_FALSE(FileSystem::RenameDir("folder", "a.txt"));
    EXPECT_TRUE(FileSystem::RenameFile("a.txt", "c.txt"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "c.txt"), "A");
    EXPECT_TRUE(FileSystem::RenameDir("folder", "folder2"));
    EXPECT_TRUE(FileSystem::DeleteFile("C.TXT"));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "c.txt"));

    CorvantisTest::WriteFile(dir / "folder2/inner.txt", "x");
    EXPECT_FALSE(FileSystem::DeleteDir("folder2"));  // only empty folders
    EXPECT_TRUE(FileSystem::DeleteFile("folder2/inner.txt"));
    EXPECT_TRUE(FileSystem::DeleteDir("folder2", true));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "folder2"));

    EXPECT_EQ(FileSystem::GetFileSize("missing"), -1);
    EXPECT_EQ(FileSystem::GetFileType("missing"), 0);
    EXPECT_EQ(FileSystem::GetFileTime("missing"), 0);
    EXPECT_EQ(FileSystem::GetFileType("b.txt"), FileSystem::File);
    EXPECT_EQ(FileSystem::GetFileType("."), FileSystem::Dir);
    EXPECT_GT(FileSystem::GetFileTime("b.txt"), 1600000000);
    EXPECT_EQ(FileSystem::GetFileType("/dev/null"), 0);  // neither file nor folder
}

TEST(DiskFactory, CopyFileOntoItselfLeavesTheFileAlone) {
    ScratchDir dir("self");
    ScopedChdir cd(dir.Path());
    std::string content;
    for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>('a' + i % 26));
    CorvantisTest::WriteFile(dir / "Big.bin", content);
    ASSERT_EQ(::link((dir / "Big.bin").c_str(), (dir / "link.bin").c_str()), 0);
    fs::create_directory(dir / "sub");
    // The same file under other spellings and through a second link.
    for (const char* target : {"Big.bin", "./Big.bin", "big.BIN", "sub/../Big.bin", "link.bin"}) {
        EXPECT_FALSE(FileSystem::CopyFile("Big.bin", target)) << target;
        EXPECT_EQ(CorvantisTest::ReadFile(dir / "Big.bin"), content) << target;
    }
    EXPECT_TRUE(FileSystem::CopyFile("big.bin", "other.bin"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "other.bin"), content);
}

TEST(DiskFactory, CreateDirAndListing) {
    ScratchDir dir("dirs");
    ScopedChdir cd(dir.Path());
    EXPECT_FALSE(FileSystem::CreateDir("a/b/c"));  // one level only
    EXPECT_TRUE(FileSystem::CreateDir("a/b/c", true));
    EXPECT_EQ(FileSystem::GetFileType(dir / "a/b/c"), 2);
    EXPECT_TRUE(FileSystem::CreateDir("a/b/c", true));  // already there: still true
    EXPECT_TRUE(FileSystem::CreateDir("a/d"));
    CorvantisTest::WriteFile(dir / "a/f.txt", "f");
    EXPECT_FALSE(FileSystem::CreateDir("a/f.txt/g", true));  // a file in the way
    EXPECT_EQ(Sorted(FileSystem::LoadDir("A")), (std::vector<std::string>{"b", "d", "f.txt"}));
    EXPECT_EQ(FileSystem::LoadDir("a/f.txt"), nullptr);
    EXPECT_EQ(FileSystem::LoadDir("nothing"), nullptr);
}

TEST(DiskFactory, CopyDir) {
    ScratchDir dir("copy");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "src/one.txt", "1");
    CorvantisTest::WriteFile(dir / "src/sub/two.txt", "22");
    CorvantisTest::WriteFile(dir / "src/sub/deeper/three.txt", "333");
    EXPECT_TRUE(FileSystem::CopyDir("src", "dst/copy"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "dst/copy/one.txt"), "1");
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "dst/copy/sub/two.txt"), "22");
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "dst/copy/sub/deeper/three.txt"), "333");
    // Into itself or one of its own folders: refused before anything is written.
    EXPECT_FALSE(FileSystem::CopyDir("src", "src/sub/inner"));
    EXPECT_FALSE(FileSystem::CopyDir("src", "SRC"));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "src/sub/inner"));
    EXPECT_FALSE(FileSystem::CopyDir("missing", "dst/x"));
    // "src2" is a sibling, not a sub-folder.
    EXPECT_TRUE(FileSystem::CopyDir("src/sub", "src2"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "src2/deeper/three.txt"), "333");
}

TEST(DiskFactory, CopyDirDoesNotFollowALinkIntoAFolderBeingCopied) {
    ScratchDir dir("copylink");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "game/a/one.txt", "1");
    CorvantisTest::WriteFile(dir / "game/other/two.txt", "2");
    ASSERT_EQ(::symlink((dir / "game").c_str(), (dir / "game/a/up").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "game/a").c_str(), (dir / "game/a/self").c_str()), 0);
    ASSERT_TRUE(FileSystem::SetDir(dir / "game"));
    // "a/up" leads back to the folder that holds both "a" and "b"; "a/self" to "a" itself.
    EXPECT_TRUE(FileSystem::CopyDir("a", "b"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "game/b/one.txt"), "1");
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "game/b/up/other/two.txt"), "2");
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "game/b/up/a"));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "game/b/up/b"));
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "game/b/self"));
}

TEST(DiskFactory, CreateDirTakesTimeLinearInTheDepth) {
    ScratchDir dir("deep");
    ScopedChdir cd(dir.Path());
    // 1000 levels (about 2000 characters, inside the path limit): twelve seconds when
    // every level resolved the whole path again.
    std::string path = "d";
    for (int i = 1; i < 1000; ++i) path += "/d";
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FileSystem::CreateDir(path, true));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 6.0);
    EXPECT_EQ(FileSystem::GetFileType(path), 2);
    // Existing levels in another letter case are used, not doubled.
    EXPECT_TRUE(FileSystem::CreateDir("D/D/e", true));
    EXPECT_EQ(FileSystem::GetFileType(dir / "d/d/e"), 2);
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "D"));
    // A path beyond the system's limit is refused, as mkdir refuses it.
    std::string toolong = path + "/" + path + "/" + path;
    EXPECT_FALSE(FileSystem::CreateDir(toolong, true));
}

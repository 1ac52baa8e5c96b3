/*
 * Mounts zip archives as folders and checks what reading, listing, changing and saving them
 * through FileSystem and Package does, for good, encrypted, damaged and unsupported content. Most
 * tests change into a scratch folder, write an archive there with BuildZip or the zip and 7zz
 * tools, load it with Package::Load or MountAll, and read entries under the archive's path without
 * its extension. The mount map and the mount password are static state of Package, so a test that
 * sets the password sets it back after mounting. Save closes and unmounts a package when it
 * succeeds, which is why packages are saved before they are deleted. A few tests instead start the
 * engine on a game folder and check the lines it prints.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

// Fixtures name only the fields that differ from the defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Package.h"
#include "files/Stream.h"
#include "tests/files/FilesTestUtil.h"
#include "tests/files/ZipFixture.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using CorvantisTest::BuildZip;
using CorvantisTest::ScopedChdir;
using CorvantisTest::ScratchDir;
using CorvantisTest::ZipEntry;
using FilesTest::ReadAll;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Gives the same n letters on every call, so tests can build the expected content again instead of
// keeping it. The step of 7 runs a, h, o, v, c and so on through all 26 letters before it repeats,
// and a shorter pattern is the start of a longer one.
std::string Pattern(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7) % 26));
    return s;
}

// Counts overlapping matches too, since the search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Loads a package and captures what it printed.
Package* LoadQuietly(const std::string& path, std::string* printed, const std::string& password = "") {
    // The capture ends whether or not the load succeeds, as gtest allows only one capture of
    // stdout at a time. Callers must therefore not have one running. With printed null the text is
    // dropped.
    testing::internal::CaptureStdout();
    Package* p = Package::Load(path, password);
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    return p;
}

}  // namespace

// Follows one mount through reads, type and size queries, a file on disk that hides an entry, and
// refused changes.
TEST(Package, MountedEntriesReadInAnyLetterCase) {
    ScratchDir dir("pkg");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "data.zip", BuildZip({{.name = "Textures/wall.tex", .data = "WALL"},
                                                         {.name = "readme.txt", .data = "from zip"},
                                                         {.name = "big.bin", .data = Pattern(5000), .deflate = true}}));
    // Kept to show at the end that none of the refused calls changed the archive.
    std::string before = CorvantisTest::ReadFile(dir / "data.zip");
    Package* package = Package::Load("data.zip");
    ASSERT_NE(package, nullptr);

    EXPECT_EQ(ReadAll("data/Textures/wall.tex"), "WALL");
    // The package was loaded by a relative path, yet the absolute path in capitals and with
    // backslashes finds it: letter case is ignored in the folders above the mount as well as in
    // the entry name.
    std::string upper = dir.Path();
    for (char& c : upper) c = static_cast<char>(toupper(c));
    EXPECT_EQ(ReadAll(upper + "\\DATA\\textures\\WALL.TEX"), "WALL");
    EXPECT_EQ(ReadAll("./data/big.bin"), Pattern(5000));
    EXPECT_EQ(FileSystem::GetFileType("data"), 2);
    EXPECT_EQ(FileSystem::GetFileType("data/Textures/wall.tex"), 1);
    // Textures is only part of an entry's name here. Without an entry of its own, such as
    // "Textures/", it does not count as a folder.
    EXPECT_EQ(FileSystem::GetFileType("data/Textures"), 0);
    EXPECT_EQ(FileSystem::GetFileSize("data/big.bin"), 5000);
    EXPECT_EQ(FileSystem::GetFileSize("data/nothing.bin"), -1);
    // The mount is a folder, so it can be listed but not opened as a file.
    EXPECT_EQ(FileSystem::ReadFile("data"), nullptr);
    std::vector<std::string>* listing = FileSystem::LoadDir("data");
    ASSERT_NE(listing, nullptr);
    delete listing;

    // A file on disk shadows the entry of the same path.
    CorvantisTest::WriteFile(dir / "data/readme.txt", "from disk");
    EXPECT_EQ(ReadAll("data/readme.txt"), "from disk");
    // Removes the folder as well as the file, so the calls below meet the mount alone and not a
    // folder on disk.
    fs::remove_all(dir / "data");
    EXPECT_EQ(ReadAll("data/readme.txt"), "from zip");

    // Changes inside a mount never reach the archive.
    EXPECT_EQ(FileSystem::WriteFile("data/new.txt"), nullptr);
    EXPECT_FALSE(FileSystem::DeleteFile("data/readme.txt"));
    EXPECT_FALSE(FileSystem::CreateDir("data/sub"));
    // Copying out is refused as well, although the target lies on disk.
    EXPECT_FALSE(FileSystem::CopyFile("data/readme.txt", "copy.txt"));
    EXPECT_FALSE(FileSystem::RenameFile("data/readme.txt", "data/other.txt"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "data.zip"), before);
}

// Covers how the type of an entry is chosen: a name ending in "/" is a folder, a plain name is a
// file, and a file wins over a folder of the same name in whichever order the two are stored.
TEST(Package, OnlyStoredAndDeflatedEntriesAreFilesAndFolderEntriesAreFolders) {
    ScratchDir dir("pkg");
    ScopedChdir cd(dir.Path());
    // bzip2 (12) and an unknown method, their bodies as long as their sizes: minizip would
    // hand out the compressed bytes. "d/" beside "d", and "f/" before "f".
    CorvantisTest::WriteFile(dir / "data.zip",
                             BuildZip({{.name = "bz.bin", .data = "BZh91AY&SY compressed", .method = 12},
                                       {.name = "odd.bin", .data = "odd", .method = 99},
                                       {.name = "d", .data = "FILE"},
                                       {.name = "d/", .data = ""},
                                       {.name = "e/", .data = ""},
                                       {.name = "f/", .data = ""},
                                       {.name = "f", .data = "LATER"}}));
    Package* package = Package::Load("data.zip");
    ASSERT_NE(package, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(FileSystem::ReadFile("data/bz.bin"), nullptr);
    EXPECT_EQ(FileSystem::ReadFile("data/odd.bin"), nullptr);
    // Method 99 has no known name, so the message gives the number alone, without a name in
    // brackets.
    EXPECT_THAT(
        testing::internal::GetCapturedStdout(),
        HasSubstr("odd.bin\" of package \"" + dir.Path() + "/data.zip\": compression method 99 is not supported.\n"));
    EXPECT_EQ(ReadAll("data/d"), "FILE");
    EXPECT_EQ(FileSystem::GetFileType("data/d"), 1);
    // Unlike a folder that appears only within other names, "e/" has its own entry, which gives it
    // type 2 and size 0. Reading it gives null with or without the final slash.
    EXPECT_EQ(FileSystem::GetFileType("data/e"), 2);
    EXPECT_EQ(FileSystem::GetFileSize("data/e"), 0);
    EXPECT_EQ(FileSystem::ReadFile("data/e"), nullptr);
    EXPECT_EQ(FileSystem::ReadFile("data/e/"), nullptr);
    EXPECT_EQ(ReadAll("data/f"), "LATER");
    // The rule for the whole map: whatever is typed as a file has a name that is neither empty nor
    // ends in "/".
    for (auto& [key, entry] : package->entries) {
        if (entry->type == 1) {
            EXPECT_FALSE(entry->name.empty() || entry->name.back() == '/') << entry->name;
        }
    }
    package->Save();
    // The package was not modified, so the Save before this only closes and unmounts it; the map
    // must then hold nothing that points at the deleted object.
    delete package;
    EXPECT_TRUE(Package::MountMap().empty());
}

TEST(Package, ANamedPipeCalledZipDoesNotBlockStartUp) {
    ScratchDir dir("pipe");
    CorvantisTest::CopyBaseAssets(dir.Path());
    CorvantisTest::WriteFile(dir / "Scripts/App.lua",
                             "print('started')\nfunction App:Start() return true end\n"
                             "function App:Loop() return false end\n");
    // Opening a pipe for reading waits until someone opens it for writing, and nobody does here.
    // An engine that opened pipe.zip like a regular file would hang until the time limit, which
    // timedOut would show.
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    CorvantisTest::RunResult r = CorvantisTest::RunEngine(dir.Path(), {}, 20);
    EXPECT_FALSE(r.timedOut) << r.output;
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("started")) << r.output;
}

TEST(Package, AGameReadsTheLastOfEntriesSharingAName) {
    // Files under one name (in other letters, or with "\" for "/") replace each other in
    // directory order, silently. Of an archive whose end record counts 2 of its entries only
    // those 2 are read: "short" counts "q" and "x", not its later "q"; "counted" counts two
    // spellings of "q" and not the third.
    ScratchDir dir("dupnames");
    CorvantisTest::CopyBaseAssets(dir.Path());
    // The second and fourth entries replace the second and first: keys ignore letter case and
    // treat "\" as "/".
    CorvantisTest::WriteFile(dir / "data.zip",
                             BuildZip({{.name = "Scripts/Level.lua", .data = "print('first level')"},
                                       {.name = "notes.txt", .data = "first"},
                                       {.name = "NOTES.TXT", .data = "second!"},
                                       {.name = "scripts\\level.lua", .data = "print('last level')"}}));
    CorvantisTest::WriteFile(dir / "short.zip", BuildZip({{.name = "q", .data = "first q"},
                                                          {.name = "x", .data = "x"},
                                                          {.name = "q", .data = "last q"},
                                                          {.name = "y", .data = "y"}},
                                                         {.claimedEntries = 2}));
    CorvantisTest::WriteFile(dir / "counted.zip", BuildZip({{.name = "q", .data = "q1"},
                                                            {.name = "Q", .data = "q two"},
                                                            {.name = "q", .data = "q three"},
                                                            {.name = "y", .data = "y"}},
                                                           {.claimedEntries = 2}));
    // Show prints the content and the size together, so a size left over from a replaced entry
    // would be noticed: "second!" must come with 7, not with the 5 of "first".
    CorvantisTest::WriteFile(dir / "Scripts/App.lua", R"(
local function Show(path)
    local stream = FileSystem:ReadFile(path)
    print(path .. ": " .. (stream and stream:ReadLine() or "nil") .. ", " .. FileSystem:GetFileSize(path))
    if stream then stream:Release() end
end

function App:Start()
    Show("data/notes.txt")
    Show("data/Notes.txt")
    Show("short/q")
    Show("short/y")
    Show("counted/q")
    Show("counted/y")
    require("data/scripts/level.lua")
    return true
end

function App:Loop()
    return false
end
)");
    CorvantisTest::RunResult r = CorvantisTest::RunEngine(dir.Path(), {}, 30);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(r.HasLine("data/notes.txt: second!, 7")) << r.output;
    EXPECT_TRUE(r.HasLine("data/Notes.txt: second!, 7")) << r.output;
    // The count of 2 covers "q" and "x", so the first "q" stays and "y" does not exist, which
    // gives nil and -1.
    EXPECT_TRUE(r.HasLine("short/q: first q, 7")) << r.output;
    EXPECT_TRUE(r.HasLine("short/y: nil, -1")) << r.output;
    // Here both counted entries are spellings of "q", so the second replaces the first: "q two"
    // has 5 characters.
    EXPECT_TRUE(r.HasLine("counted/q: q two, 5")) << r.output;
    EXPECT_TRUE(r.HasLine("counted/y: nil, -1")) << r.output;
    EXPECT_TRUE(r.HasLine("last level")) << r.output;
    EXPECT_FALSE(r.HasLine("first level")) << r.output;
    EXPECT_THAT(r.output, testing::Not(HasSubstr("Skipping entry"))) << r.output;
}

// MountAll takes the files of the folder itself whose extension is zip in any letter case. It goes
// on after one that fails to load and returns how many it mounted.
TEST(Package, MountAllFindsZipFilesOfTheFolder) {
    ScratchDir dir("mountall");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "X.ZIP", BuildZip({{.name = "a.txt", .data = "upper"}}));
    CorvantisTest::WriteFile(dir / "y.zip.bak", BuildZip({{.name = "a.txt", .data = "backup"}}));
    CorvantisTest::WriteFile(dir / "broken.zip", "this is not an archive");
    CorvantisTest::WriteFile(dir / "empty.zip", BuildZip({}));
    CorvantisTest::WriteFile(dir / "mods/data.zip", BuildZip({{.name = "Scripts/App.lua", .data = "mod"}}));

    testing::internal::CaptureStdout();
    int mounted = Package::MountAll();
    std::string printed = testing::internal::GetCapturedStdout();
    // X.ZIP and empty.zip count. The broken archive fails, y.zip.bak has another extension, and
    // mods/data.zip lies in a sub-folder.
    EXPECT_EQ(mounted, 2);
    EXPECT_EQ(ReadAll("x/a.txt"), "upper");
    // Taking off the last extension of y.zip.bak would give this name, had the file been mounted.
    EXPECT_EQ(FileSystem::GetFileType("y.zip"), 0);
    EXPECT_THAT(printed, HasSubstr("Failed to load " + dir.Path() + "/broken.zip\n"));
    EXPECT_EQ(FileSystem::GetFileType("broken"), 0);
    EXPECT_EQ(FileSystem::GetFileType("empty"), 2);  // an empty archive is an empty folder

    // Loaded by its path, the same archive mounts beside itself as mods/data; the plain name
    // "data" stays free.
    ASSERT_NE(Package::Load("mods/data.zip"), nullptr);
    EXPECT_EQ(ReadAll("mods/data/scripts/app.lua"), "mod");
    EXPECT_EQ(FileSystem::GetFileType("data"), 0);
}

TEST(Package, EncryptedEntries) {
    ScratchDir dir("crypt");
    ScopedChdir cd(dir.Path());
    std::vector<ZipEntry> entries = {
        {.name = "hundred.bin", .data = Pattern(100), .password = "secret"},
        {.name = "more.bin", .data = Pattern(3000), .deflate = true, .password = "secret"},
        {.name = "plain.txt", .data = "open"},
    };
    CorvantisTest::WriteFile(dir / "right.zip", BuildZip(entries));
    CorvantisTest::WriteFile(dir / "wrong.zip", BuildZip(entries));

    Package* right = Package::Load("right.zip", "secret");
    ASSERT_NE(right, nullptr);
    // This entry must be read before more.bin, because a successful read of the longer entry sets
    // passwordverified and would hide that 100 bytes are not enough to set it.
    EXPECT_EQ(ReadAll("right/hundred.bin"), Pattern(100));
    EXPECT_FALSE(right->passwordverified);  // exactly 100 bytes does not count
    EXPECT_EQ(ReadAll("right/more.bin"), Pattern(3000));
    EXPECT_TRUE(right->passwordverified);
    EXPECT_EQ(ReadAll("right/plain.txt"), "open");

    Package* wrong = Package::Load("wrong.zip", "guess");
    ASSERT_NE(wrong, nullptr);
    // A wrong password gives null for both encrypted entries, not wrongly decoded bytes.
    EXPECT_EQ(ReadAll("wrong/hundred.bin"), "<null>");
    EXPECT_EQ(ReadAll("wrong/more.bin"), "<null>");
    EXPECT_EQ(ReadAll("wrong/plain.txt"), "open");  // plain entries read with any password
    EXPECT_FALSE(wrong->passwordverified);

    // Info-ZIP reads what our cipher wrote.
    auto test = CorvantisTest::RunCommand("unzip -t -P secret right.zip", dir.Path());
    EXPECT_EQ(test.exitCode, 0) << test.output;
}

TEST(Package, ReadsArchivesEncryptedByInfoZip) {
    ScratchDir dir("infozip");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "src/Text.txt", Pattern(2000));
    CorvantisTest::WriteFile(dir / "src/tiny.txt", "t");
    // The option -0 stores without compression, so decryption is tested both alone and followed by
    // inflating. The password holds a space and is quoted for the shell.
    auto made = CorvantisTest::RunCommand(
        "cd src && zip -q -P 'pa ss' ../deflated.zip Text.txt tiny.txt && "
        "zip -q -0 -P 'pa ss' ../stored.zip Text.txt tiny.txt",
        dir.Path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Package::SetMountPassword("pa ss");
    EXPECT_EQ(Package::GetMountPassword(), "pa ss");
    EXPECT_EQ(Package::MountAll(dir.Path()), 2);
    // Set back before the entries are read: each package must go on using the password it was
    // mounted with, and later mounts must not inherit it.
    Package::SetMountPassword("");
    for (const char* name : {"deflated", "stored"}) {
        EXPECT_EQ(ReadAll(std::string(name) + "/text.txt"), Pattern(2000)) << name;
        EXPECT_EQ(ReadAll(std::string(name) + "/TINY.txt"), "t") << name;
    }
}

// Separates two kinds of damage. A broken directory refuses the whole package and mounts nothing,
// while a broken entry costs only itself and leaves its neighbours readable.
TEST(Package, DamagedArchivesNeverCrash) {
    ScratchDir dir("damaged");
    ScopedChdir cd(dir.Path());
    const std::string good = Pattern(64);

    // Damaged directories: the package is refused with the load line.
    std::string truncated = BuildZip({{.name = "a.txt", .data = good}, {.name = "b.txt", .data = good}});
    // The end record without a comment is the last 22 bytes. Erasing the 20 bytes in front of it
    // leaves that record whole, but the directory it describes is now too short.
    truncated.erase(truncated.size() - 22 - 20, 20);  // cut into the central directory
    struct {
        const char* file;
        std::string bytes;
    } refused[] = {
        {"truncated.zip", truncated},
        {"overcount.zip", BuildZip({{.name = "a.txt", .data = good}}, {.claimedEntries = 3})},
        {"cut.zip", BuildZip({{.name = "a.txt", .data = good}}).substr(0, 40)},
    };
    // The other two claim 3 entries where there is 1, and stop after 40 bytes, long before the
    // directory and the end record.
    for (auto& c : refused) {
        CorvantisTest::WriteFile(dir / c.file, c.bytes);
        std::string printed;
        EXPECT_EQ(LoadQuietly(c.file, &printed), nullptr) << c.file;
        EXPECT_THAT(printed, HasSubstr("Failed to load " + dir.Path() + "/" + c.file)) << c.file;
        EXPECT_EQ(FileSystem::GetFileType(FileSystem::StripExt(c.file)), 0) << c.file;
    }

    // Damaged entries: the package mounts, each bad entry reads as null.
    std::vector<ZipEntry> entries = {
        {.name = "ok.txt", .data = good},
        {.name = "crc.txt", .data = good, .corruptData = true},
        {.name = "longer.txt", .data = good, .compressedSize = 300, .uncompressedSize = 300},
        {.name = "shorter.txt", .data = good, .compressedSize = 10, .uncompressedSize = 10},
        {.name = "inflated.bin", .data = good, .deflate = true, .uncompressedSize = 5000},
        {.name = "pastend.bin", .data = good, .compressedSize = 100000000, .uncompressedSize = 100000000},
        {.name = "huge.bin", .data = good, .compressedSize = 64, .uncompressedSize = 0xffffffffu},
        {.name = "tengig.bin", .data = good, .uncompressedSize = 0xffffffffu, .zip64Uncompressed = 10737418240ull},
        {.name = "ratio.bin", .data = good, .deflate = true, .uncompressedSize = 2000000000},
        {.name = "../escape.txt", .data = "out"},
        {.name = "a/../../escape2.txt", .data = "out"},
        {.name = std::string(10300, 'n'), .data = "long name"},
        {.name = "", .data = "nameless"},
        {.name = std::string("\0hidden", 7), .data = "nameless too"},
        {.name = "last.txt", .data = "still here"},
    };
    // The declared sizes disagree with the 64 bytes of content in both directions: 10 is too few,
    // 300 and 5000 are too many, and 100000000 runs past the end of the file. The zip64 value
    // 10737418240 is 10 GiB. The name with a leading zero byte is built with an explicit length of
    // 7, as a plain C string would end at that byte.
    CorvantisTest::WriteFile(dir / "bad.zip", BuildZip(entries));
    std::string printed;
    ASSERT_NE(LoadQuietly("bad.zip", &printed), nullptr);
    EXPECT_THAT(printed, HasSubstr("\"../escape.txt\""));
    EXPECT_THAT(printed, HasSubstr("\"a/../../escape2.txt\""));
    // This name is reported by its length.
    EXPECT_THAT(printed, HasSubstr("10300 bytes"));
    // Both nameless entries are skipped; the package folder keeps its own entry.
    EXPECT_EQ(CountOf(printed, "an entry without a name"), 2) << printed;
    EXPECT_EQ(FileSystem::GetFileType("bad"), 2);
    EXPECT_EQ(ReadAll("bad/"), "<null>");
    EXPECT_EQ(ReadAll("bad/ok.txt"), good);
    EXPECT_EQ(ReadAll("bad/last.txt"), "still here");
    for (const char* name :
         {"crc.txt", "longer.txt", "shorter.txt", "inflated.bin", "pastend.bin", "huge.bin", "tengig.bin", "ratio.bin"})
        EXPECT_EQ(ReadAll(std::string("bad/") + name), "<null>") << name;
    // Names that climb out with ".." are dropped while mounting, so they show up neither beside
    // the package nor through a path that leads out of it.
    EXPECT_EQ(FileSystem::GetFileType("escape.txt"), 0);
    EXPECT_EQ(FileSystem::GetFileType("bad/../escape.txt"), 0);
}

// Save writes a new archive from the entries in the order of their keys, uncompressed and
// unencrypted, and then closes and unmounts the package. The password is needed on loading,
// because an encrypted entry has to be read before it can be rewritten.
TEST(Package, SaveRewritesStoredEntriesInKeyOrder) {
    ScratchDir dir("save");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "pack.zip",
                             BuildZip({{.name = "Zeta.txt", .data = "z"},
                                       {.name = "alpha/B.bin", .data = Pattern(4000), .deflate = true},
                                       {.name = "Beta.txt", .data = "b", .password = "pw"}}));
    Package* package = Package::Load("pack.zip", "pw");
    ASSERT_NE(package, nullptr);
    package->modified = true;
    EXPECT_TRUE(package->Save());
    // A null root marks the package as closed.
    EXPECT_EQ(package->root, nullptr);
    EXPECT_EQ(FileSystem::GetFileType("pack"), 0);  // a saved package leaves the mount map
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "pack.zip.saving"));

    // The commands are joined with &&, so exit code 0 means that all three succeeded: -t checks
    // the content, -Z1 prints one name a line and -Zv prints the method and encryption status of
    // each entry.
    auto check = CorvantisTest::RunCommand("unzip -t pack.zip && unzip -Z1 pack.zip && unzip -Zv pack.zip", dir.Path());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // Keys ignore letter case, so alpha comes before Beta and Zeta, although capitals come first
    // in byte order. The names keep their own spelling.
    EXPECT_THAT(check.output, HasSubstr("alpha/B.bin\nBeta.txt\nZeta.txt\n"));
    EXPECT_THAT(check.output, Not(testing::ContainsRegex("status: +encrypted")));
    EXPECT_THAT(check.output, Not(testing::ContainsRegex("method: +deflated")));

    // No password this time: Beta.txt now reads without one.
    Package* again = Package::Load("pack.zip");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadAll("pack/ALPHA/b.bin"), Pattern(4000));
    EXPECT_EQ(ReadAll("pack/beta.txt"), "b");

    // Unmodified: nothing is written, the package is closed and unmounted.
    std::string bytes = CorvantisTest::ReadFile(dir / "pack.zip");
    EXPECT_TRUE(again->Save());
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "pack.zip"), bytes);
}

TEST(Package, FailedSaveKeepsTheOriginal) {
    ScratchDir dir("savefail");
    ScopedChdir cd(dir.Path());
    CorvantisTest::WriteFile(dir / "keep.zip", BuildZip({{.name = "a.txt", .data = "a"}}));
    std::string bytes = CorvantisTest::ReadFile(dir / "keep.zip");

    // A name longer than a zip header can hold makes the rewrite fail part-way.
    Package* package = Package::Load("keep.zip");
    ASSERT_NE(package, nullptr);
    // Zip headers hold the name length in 16 bits, at most 65535, and this name has 70000. Its key
    // starts with "~", which sorts after letters, so a.txt has already been written when the
    // failure comes.
    PackageFile* extra = new PackageFile(package, 1, std::string(70000, 'x'));
    // The bank supplies the content of an entry that has none in the archive.
    extra->bank = Bank::Create(1);
    extra->bank->PokeByte(0, 1);
    package->entries["~long"] = extra;
    package->modified = true;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(package->Save());
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error: Failed to save package \""));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "keep.zip"), bytes);
    // The rewrite goes to a file of its own beside the package, and a failed save has to remove it
    // again.
    EXPECT_FALSE(CorvantisTest::FileExists(dir / "keep.zip.saving"));
    EXPECT_EQ(ReadAll("keep/a.txt"), "a");  // still open and mounted

    // An entry that cannot be read fails the save before anything is written.
    package->entries.erase("~long");
    // The entry leaves the map first, so that the package never holds a pointer to a deleted
    // object.
    delete extra;
    CorvantisTest::WriteFile(dir / "bad.zip", BuildZip({{.name = "a.txt", .data = "abc", .corruptData = true}}));
    Package* bad = Package::Load("bad.zip");
    ASSERT_NE(bad, nullptr);
    bad->modified = true;
    std::string badbytes = CorvantisTest::ReadFile(dir / "bad.zip");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(bad->Save());
    // The text is not checked, but the capture has to end before another can start.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "bad.zip"), badbytes);
}

TEST(Package, MutatedArchivesNeverCrash) {
    // Deterministic byte flips and truncations of a small archive with every kind of entry:
    // each must either be refused or mount with entries that read or give null.
    ScratchDir dir("mutate");
    ScopedChdir cd(dir.Path());
    const std::string base = BuildZip({{.name = "a.txt", .data = std::string(300, 'a')},
                                       {.name = "d/b.bin", .data = Pattern(2000), .deflate = true},
                                       {.name = "c.bin", .data = Pattern(150), .password = "pw"},
                                       {.name = "e.bin", .data = Pattern(500), .deflate = true, .password = "pw"}});
    // A fixed seed gives the same 300 archives on each run, so a failure can be repeated. Unsigned
    // arithmetic wraps by definition, and the shift drops the low bits, which repeat soonest in
    // this kind of generator.
    unsigned seed = 1;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int mounted = 0;
    for (int i = 0; i < 300; ++i) {
        std::string bytes = base;
        // Overwrites 1 to 4 bytes. Since C++17 the right side of an assignment is evaluated first,
        // so the new value is drawn before the position and the sequence stays the same
        // everywhere.
        for (unsigned k = 0, n = 1 + next() % 4; k < n; ++k) bytes[next() % bytes.size()] = static_cast<char>(next());
        // About one archive in five is also cut, to any length from 0 to one byte less than full.
        if (next() % 5 == 0) bytes.resize(next() % bytes.size());
        // Each round needs its own name, since packages from earlier rounds stay mounted.
        std::string name = "m" + std::to_string(i);
        CorvantisTest::WriteFile(dir / (name + ".zip"), bytes);
        if (!LoadQuietly(name + ".zip", nullptr, "pw")) continue;
        ++mounted;
        // An entry that cannot be read gives null, which delete accepts, so both outcomes take the
        // same path.
        for (const char* entry : {"a.txt", "d/b.bin", "c.bin", "e.bin"})
            delete FileSystem::ReadFile(name + "/" + entry);
    }
    // If every archive were refused, no entry would have been read and the test would prove
    // nothing.
    EXPECT_GT(mounted, 0);
}

// Reads of package entries remember that the disk has no such path; that memory must never
// hide a file that appears on disk later, in the exact spelling or in another letter case,
// whether the missing piece was the mount folder or only the file inside it.
TEST(Package, DiskFilesAppearingLaterStillWinOverEntries) {
    ScratchDir dir("pkgshadow");
    ScopedChdir cd(dir.Path());
    struct Case {
        const char* folder;
        bool mountfolderondisk;  // the folder "data" exists on disk, only the file is missing
        const char* diskname;    // the file that appears later
    };
    const Case cases[] = {
        {"exact", false, "data/readme.txt"},
        {"othercase", false, "DATA/ReadMe.TXT"},
        {"fileonly", true, "data/README.txt"},
    };
    std::vector<Package*> packages;
    for (const Case& c : cases) {
        CorvantisTest::WriteFile(dir / (std::string(c.folder) + "/data.zip"),
                                 BuildZip({{.name = "readme.txt", .data = "from zip"}}));
        // Here the lookup fails at the file; in the other two cases it already fails at the folder
        // "data".
        if (c.mountfolderondisk) fs::create_directories(dir / (std::string(c.folder) + "/data"));
        Package* p = Package::Load(std::string(c.folder) + "/data.zip");
        ASSERT_NE(p, nullptr);
        packages.push_back(p);
    }
    // Only folders left unchanged for a while are remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    for (const Case& c : cases) {
        std::string entry = std::string(c.folder) + "/data/readme.txt";
        // Read twice before the change: the first read can leave the remembered miss, and the
        // second can be answered from it.
        EXPECT_EQ(ReadAll(entry), "from zip") << c.folder;
        EXPECT_EQ(ReadAll(entry), "from zip") << c.folder;
        CorvantisTest::WriteFile(dir / (std::string(c.folder) + "/" + c.diskname), "from disk");
        EXPECT_EQ(ReadAll(entry), "from disk") << c.folder;
        EXPECT_EQ(ReadAll(std::string(c.folder) + "/DATA/README.TXT"), "from disk") << c.folder;
        // Removes the file but leaves its folder on disk, so the entry must be found again behind
        // a disk folder that lacks the file.
        fs::remove(dir / (std::string(c.folder) + "/" + c.diskname));
        EXPECT_EQ(ReadAll(entry), "from zip") << c.folder;
    }
    for (Package* p : packages) {
        // Nothing was modified, so Save writes no archive and only unmounts the package before it
        // is deleted.
        p->Save();
        delete p;
    }
    EXPECT_TRUE(Package::MountMap().empty());
}

// Archives as Info-ZIP and 7-Zip write them. Info-ZIP's "-fz" gives every entry a zip64
// record: the directory's 32-bit size reads 0xFFFFFFFF and the real size stands in the zip64
// extra field. Windows tools store "\" between folder names; Info-ZIP on Linux stores a file
// whose name holds "\" byte for byte the same way.
TEST(Package, ArchivesFromInfoZipAnd7Zip) {
    ScratchDir dir("tools");
    ScopedChdir cd(dir.Path());
    const std::string text = Pattern(6000);
    CorvantisTest::WriteFile(dir / "src/text.txt", text);
    CorvantisTest::WriteFile(dir / "src/Textures\\wall.png", "WALL");
    auto made = CorvantisTest::RunCommand(
        "cd src && zip -q -fz ../z64.zip text.txt && zip -q -fz -0 ../z64stored.zip text.txt && "
        "zip -q ../win.zip 'Textures\\wall.png' && zip -q -fz -0 ../z64bad.zip text.txt && "
        "7zz a -bd -tzip -pSecret -mem=ZipCrypto ../sevenzc.zip text.txt",
        dir.Path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // One byte of the stored body changed: only the CRC tells.
    std::string bad = CorvantisTest::ReadFile(dir / "z64bad.zip");
    // The option -0 left the text uncompressed, so its first 64 characters can be found in the
    // archive and mark where the body starts.
    size_t body = bad.find(text.substr(0, 64));
    ASSERT_NE(body, std::string::npos);
    // Offset 100 lies well within the 6000 bytes of the body, so no header is touched and the
    // sizes still agree.
    bad[body + 100] ^= 1;
    CorvantisTest::WriteFile(dir / "z64bad.zip", bad);

    Package::SetMountPassword("Secret");
    testing::internal::CaptureStdout();
    // z64, z64stored, win, z64bad and sevenzc. The changed archive counts as well, because its
    // directory is intact and the damage shows only when the entry is read.
    EXPECT_EQ(Package::MountAll(), 5);
    std::string printed = testing::internal::GetCapturedStdout();
    Package::SetMountPassword("");
    EXPECT_EQ(printed, "");
    for (const char* name : {"z64", "z64stored", "sevenzc"}) {
        // One password was set for all of them; the entries that are not encrypted read regardless
        // of it.
        EXPECT_EQ(ReadAll(std::string(name) + "/text.txt"), text) << name;
        EXPECT_EQ(FileSystem::GetFileSize(std::string(name) + "/text.txt"), 6000) << name;
    }
    EXPECT_EQ(ReadAll("z64bad/text.txt"), "<null>");

    // The stored "\" and the "/" of the path lead to the same key, in either spelling of the
    // request.
    EXPECT_EQ(ReadAll("win/Textures/wall.png"), "WALL");
    EXPECT_EQ(ReadAll("win\\textures\\WALL.png"), "WALL");
    EXPECT_EQ(FileSystem::GetFileType("win/textures/wall.png"), 1);
    EXPECT_EQ(FileSystem::GetFileSize("win/textures/wall.png"), 4);
}

// Entries the reader cannot decode say why, once for each read, naming the entry and its
// method; a later read says it again.
TEST(Package, UnsupportedEntriesNameTheirMethod) {
    ScratchDir dir("methods");
    ScopedChdir cd(dir.Path());
    // The pattern repeats every 26 letters and so compresses well; a tool may store content that
    // does not shrink, and the entry would then be readable.
    CorvantisTest::WriteFile(dir / "src/big.txt", Pattern(4000));
    struct Case {
        const char* archive;
        const char* command;
        const char* why;
    } cases[] = {
        {"izbzip2", "zip -q -Z bzip2", "compression method 12 (bzip2) is not supported."},
        {"bzip2", "7zz a -bd -tzip -mm=BZip2", "compression method 12 (bzip2) is not supported."},
        {"lzma", "7zz a -bd -tzip -mm=LZMA", "compression method 14 (LZMA) is not supported."},
        {"deflate64", "7zz a -bd -tzip -mm=Deflate64", "compression method 9 (Deflate64) is not supported."},
        {"aes", "7zz a -bd -tzip -pSecret -mem=AES256", "AES encryption is not supported."},
    };
    for (const Case& c : cases) {
        auto made = CorvantisTest::RunCommand(
            std::string("cd src && ") + c.command + " ../" + c.archive + ".zip big.txt", dir.Path());
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // An unsupported method does not stop the mount. The password matters only to the AES
        // archive.
        ASSERT_NE(LoadQuietly(std::string(c.archive) + ".zip", nullptr, "Secret"), nullptr) << c.archive;
        std::string line = "Error: Cannot read entry \"big.txt\" of package \"" + dir.Path() + "/" + c.archive +
                           ".zip\": " + c.why + "\n";
        for (int read = 0; read < 2; ++read) {
            testing::internal::CaptureStdout();
            EXPECT_EQ(ReadAll(std::string(c.archive) + "/big.txt"), "<null>") << c.archive;
            // Compares the whole output and not a part of it, so a second message for the same
            // read would fail.
            EXPECT_EQ(testing::internal::GetCapturedStdout(), line) << c.archive;
        }
        // The entry still counts as a file, although reading it gives null.
        EXPECT_EQ(FileSystem::GetFileType(std::string(c.archive) + "/big.txt"), 1) << c.archive;
    }
}

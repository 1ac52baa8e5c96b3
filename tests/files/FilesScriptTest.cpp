// Script classes FileSystem and Stream: results, returned arguments, defaults and the
// refused raw-memory members.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/files/ZipFixture.h"
#include "tests/support/ScriptTest.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {
// Adds nothing to ScriptTest; it only gives these tests a suite name. The scratch folder dir, the
// printed lines, Run, Eval and ExpectValues all come from that base.
class FilesScript : public CorvantisTest::ScriptTest {};
}  // namespace

// Each call gives its own result first and then the path arguments it was passed, so CopyFile with
// two paths yields three values and GetDir, which takes none, yields one.
TEST_F(FilesScript, FileSystemMembersReturnTheirPathArguments) {
    CorvantisTest::WriteFile(dir / "Data/a.txt", "hello");
    // The rows share one folder and depend on their order: the first copy creates b.txt, whose
    // size of 5 (from "hello") is asked further down, and the second creates c.txt, which is why
    // renaming b.txt to it gives false. An extra pair of parentheses cuts a call to its first
    // value, and tostring is there because table.concat accepts no booleans.
    const CorvantisTest::EvalCase cases[] = {
        {"select('#', FileSystem:CopyFile('data/a.txt', 'b.txt'))", "3"},
        {"table.concat({tostring((FileSystem:CopyFile('data/a.txt', 'c.txt'))), select(2, FileSystem:CopyFile('x', "
         "'y'))}, ',')",
         "true,x,y"},
        {"table.concat({FileSystem:StripAll('C:\\\\x\\\\model.mdl')}, ',')", "model,C:\\x\\model.mdl"},
        {"table.concat({FileSystem:ExtractExt('Archive.ZIP')}, ',')", "ZIP,Archive.ZIP"},
        {"(FileSystem:RealPath('./x')) == FileSystem:GetDir() .. '/x'", "true"},
        {"select('#', FileSystem:GetDir())", "1"},
        {"FileSystem:GetFileType('data')", "2"},
        {"FileSystem:GetFileType('DATA/A.TXT') == FileSystem.File", "true"},
        {"FileSystem.Dir", "2"},
        {"table.concat({FileSystem:GetFileSize('missing')}, ',')", "-1,missing"},
        {"FileSystem:GetFileSize('b.txt')", "5"},
        {"FileSystem:GetFileTime('b.txt') > 0", "true"},
        {"FileSystem:CreateDir('one/two')", "false"},
        {"FileSystem:CreateDir('one/two', true)", "true"},
        {"FileSystem:DeleteDir('one/two')", "true"},
        {"FileSystem:ReadFile('missing.txt')", "nil"},
        {"select(2, FileSystem:ReadFile('missing.txt'))", "missing.txt"},
        {"table.concat({tostring((FileSystem:RenameFile('b.txt', 'c.txt'))), select(2, FileSystem:RenameFile('b.txt', "
         "'c.txt'))}, ',')",
         "false,b.txt,c.txt"},
    };
    ExpectValues(cases);
    // A call with one path too few fails as a script error that names the member, instead of
    // returning false.
    EXPECT_FALSE(Run("FileSystem:CopyFile('a')"));
    EXPECT_TRUE(HasLineContaining("error in function 'CopyFile'."));
}

TEST_F(FilesScript, StreamReadsAndWrites) {
    // The results are globals on purpose, as the Eval calls below run as separate chunks and could
    // not see locals. Reads without a Seek before them go on where the last one stopped.
    ASSERT_TRUE(Run(R"(
        local s = FileSystem:WriteFile('out.bin')
        s:WriteUChar(300) s:WriteUChar(-1)
        s:WriteUShort(65535 + 2)
        s:WriteInt(-1)
        s:WriteFloat(0.5)
        written = s:WriteString('ab')
        line = s:WriteLine('cd')
        size = s:GetSize()
        s:Release()
        local r = FileSystem:ReadFile('out.bin')
        bytes = {r:ReadUChar(), r:ReadUChar()}
        ushort = r:ReadUShort()
        r:Seek(2) short = r:ReadShort()
        r:Seek(4) uint = r:ReadUInt()
        r:Seek(4) int = r:ReadInt()
        float = r:ReadFloat()
        str = r:ReadString()
        ln = r:ReadLine()
        eof = r:EOF()
        pos = r:GetPos()
        r:Seek(12) limited = r:ReadString(1)
        r:Release()
    )"));
    // Integers are cut to the width written: 300 - 256 = 44, and -1 becomes 255.
    EXPECT_EQ(Eval("bytes[1] .. ',' .. bytes[2]"), "44,255");
    // 65535 + 2 = 65537, which leaves 1 after taking off 65536.
    EXPECT_EQ(Eval("ushort"), "1");
    EXPECT_EQ(Eval("short"), "1");
    // The same four bytes at offset 4 read as 4294967295 unsigned and as -1 signed.
    EXPECT_EQ(Eval("uint"), "4294967295");
    EXPECT_EQ(Eval("int"), "-1");
    EXPECT_EQ(Eval("float"), "0.5");
    EXPECT_EQ(Eval("written .. line"), "abcd");
    // Two bytes, a 2-byte short, a 4-byte int and a 4-byte float make 12; "ab" with its closing
    // zero byte adds 3, and "cd" with a two-byte line end adds 4, in all 19.
    EXPECT_EQ(Eval("size"), "19");
    EXPECT_EQ(Eval("str .. '|' .. ln"), "ab|cd");
    EXPECT_EQ(Eval("eof"), "true");
    EXPECT_EQ(Eval("pos"), "19");
    // Offset 12 is where "ab" starts; the argument 1 stops the read after one character.
    EXPECT_EQ(Eval("limited"), "a");
    EXPECT_EQ(Eval("FileSystem:ReadFile('out.bin'):GetClassName()"), "Stream");
}

// The stream itself is passed where Read and Write take memory. Both must raise a script error
// before any byte moves, which the unchanged position 0 at the end shows.
TEST_F(FilesScript, RawMemoryIsRefused) {
    CorvantisTest::WriteFile(dir / "m.bin", "12345678");
    ASSERT_TRUE(Run("s = FileSystem:ReadFile('m.bin')"));
    for (const char* member : {"Read", "Write"}) {
        // Drops the output of the round before, so that the checks cannot match the message of the
        // other member.
        lines.clear();
        std::string code = std::string("s:") + member + "(s, 4)";
        EXPECT_FALSE(Run(code)) << member;
        EXPECT_TRUE(HasLineContaining(std::string("error in function '") + member + "'.")) << member;
        EXPECT_TRUE(HasLineContaining("memory of known size")) << member;
    }
    EXPECT_EQ(Eval("s:GetPos()"), "0");
}

TEST_F(FilesScript, NegativeMemorySizesAreFatal) {
    CorvantisTest::WriteFile(dir / "m.bin", "12345678");
    // EXPECT_EXIT runs the statement in a child process, so the exit with code 1 does not end the
    // test program. A size of 4 in the test above is an ordinary script error; a negative one ends
    // the process.
    EXPECT_EXIT(Run("local s = FileSystem:ReadFile('m.bin') s:Read(s, -1)"), testing::ExitedWithCode(1), "");
}

// Runs the engine in a game folder whose library script exists only inside Data.Zip, so dofile and
// ReadFile can succeed only through the mount, and in other letter cases too.
TEST(FilesEngine, ScriptsRunFromMountedPackages) {
    CorvantisTest::ScratchDir game("game");
    CorvantisTest::CopyBaseAssets(game.Path());
    CorvantisTest::WriteFile(game / "Scripts/App.lua", R"(
        App = App or {}
        function App:Start()
            dofile("data/scripts/LIB.lua")
            local s = FileSystem:ReadFile("DATA/Scripts/Lib.lua")
            print("size " .. s:GetSize() .. " type " .. FileSystem:GetFileType("data"))
            s:Release()
            print("zip " .. tostring(FileSystem:WriteFile("data/new.txt")))
            return true
        end
        function App:Loop() return false end
    )");
    CorvantisTest::WriteFile(game / "Data.Zip",
                             CorvantisTest::BuildZip({{.name = "Scripts/Lib.lua", .data = "print('from package')"}}));
    // Would give a "Failed to load" line if the engine took it for a package; the last check
    // relies on that.
    CorvantisTest::WriteFile(game / "old.zip.bak", "not an archive");
    auto run = CorvantisTest::RunEngine(game.Path(), {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(run.HasLine("from package")) << run.output;
    // The packaged script print('from package') is 21 characters long.
    EXPECT_TRUE(run.HasLine("size 21 type 2")) << run.output;
    EXPECT_TRUE(run.HasLine("zip nil")) << run.output;
    EXPECT_EQ(run.output.find("Failed to load"), std::string::npos) << run.output;
}

// A game shipping packages made by Info-ZIP (zip64 records, a "\" in an entry name) and by
// 7-Zip (bzip2) sees the entries read, and the bzip2 entry's reason.
TEST(FilesEngine, PackagesFromRealToolsReadInGames) {
    CorvantisTest::ScratchDir game("toolzips");
    CorvantisTest::CopyBaseAssets(game.Path());
    CorvantisTest::WriteFile(game / "Scripts/App.lua", R"(
        App = App or {}
        function App:Start()
            local s = FileSystem:ReadFile("data/readme.txt")
            print("readme " .. s:ReadLine() .. " " .. FileSystem:GetFileSize("data/readme.txt"))
            s:Release()
            local w = FileSystem:ReadFile("data/Textures/wall.png")
            print("wall " .. w:ReadLine())
            w:Release()
            print("bzip2 " .. tostring(FileSystem:ReadFile("extra/big.txt")))
            return true
        end
        function App:Loop() return false end
    )");
    CorvantisTest::WriteFile(game / "src/readme.txt", "hello\n");
    CorvantisTest::WriteFile(game / "src/Textures\\wall.png", "WALL\n");
    CorvantisTest::WriteFile(game / "src/big.txt", std::string(3000, 'b'));
    auto made = CorvantisTest::RunCommand(
        "cd src && zip -q -fz ../data.zip readme.txt 'Textures\\wall.png' && "
        "7zz a -bd -tzip -mm=BZip2 ../extra.zip big.txt",
        game.Path());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto run = CorvantisTest::RunEngine(game.Path(), {}, 30);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // ReadLine drops the line end, but the size counts it: "hello\n" is 6 bytes.
    EXPECT_TRUE(run.HasLine("readme hello 6")) << run.output;
    EXPECT_TRUE(run.HasLine("wall WALL")) << run.output;
    EXPECT_TRUE(run.HasLine("Error: Cannot read entry \"big.txt\" of package \"" + game.Path() +
                            "/extra.zip\": compression method 12 (bzip2) is not supported."))
        << run.output;
    EXPECT_TRUE(run.HasLine("bzip2 nil")) << run.output;
}

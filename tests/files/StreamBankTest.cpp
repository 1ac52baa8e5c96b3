/*
 * Tests Bank, a resizable block of memory checked on access, and the two streams that read and
 * write typed values, one over a disk file and one over a Bank. The shared cases run once per
 * stream kind, through a fixture that turns a byte string into a stream. Later tests pin down
 * where the two differ, then cover bank bounds, growth, compression and stream records. Fatal
 * errors are expected as std::runtime_error, except in a destructor, where the process exits.
 * Streams and banks are raw pointers that each test deletes itself.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <stdexcept>

#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "tests/support/TestSupport.h"

using namespace Corvantis;
using CorvantisTest::ScratchDir;
using testing::HasSubstr;

// The statement runs in a lambda that captures by reference, so it can use the test's locals.
// Matching is by substring, and a further message can be streamed after the macro.
#define EXPECT_FATAL(statement, text) \
    EXPECT_THAT([&] { statement; }, testing::ThrowsMessage<std::runtime_error>(HasSubstr(text)))

namespace {

// Builds the string byte by byte so that zeros stay in it; a plain literal converted to
// std::string would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

Stream* FileStreamOver(const ScratchDir& dir, const std::string& content) {
    std::string path = dir / "data.bin";
    CorvantisTest::WriteFile(path, content);
    return FileSystem::ReadFile(path);
}

// An empty string skips PokeData, leaving a bank of size 0. Callers keep only the stream pointer
// and delete only that.
BankStream* BankStreamOver(const std::string& content) {
    Bank* bank = Bank::Create(static_cast<int>(content.size()));
    if (!content.empty()) bank->PokeData(0, content.data(), static_cast<int>(content.size()));
    return BankStream::Create(bank, true);
}

}  // namespace

// The typed reads behave alike on both kinds of stream.
class StreamKinds : public testing::TestWithParam<bool> {
protected:
    ScratchDir dir{"stream"};
    Stream* Over(const std::string& content) {
        return GetParam() ? static_cast<Stream*>(BankStreamOver(content)) : FileStreamOver(dir, content);
    }
};

TEST_P(StreamKinds, FixedWidthReadsGiveZeroWhenTooFewBytesRemain) {
    // Bytes are little-endian, so 1, 2, 3, 4 read as 0x04030201. The second ReadInt finds two
    // bytes left, returns 0 and leaves the position at 4, which lets ReadShort still take ff ff as
    // -1.
    Stream* s = Over(Bytes({1, 2, 3, 4, 0xff, 0xff}));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetSize(), 6);
    EXPECT_EQ(s->ReadInt(), 0x04030201);
    EXPECT_EQ(s->ReadInt(), 0);
    EXPECT_EQ(s->GetPos(), 4);
    EXPECT_EQ(s->ReadShort(), -1);
    EXPECT_TRUE(s->EOF());
    s->Seek(4);
    EXPECT_EQ(s->ReadUShort(), 65535);
    delete s;

    // The last four bytes are 0x3f800000, the IEEE 754 pattern of 1.0f.
    s = Over(Bytes({0xff, 0xff, 0xff, 0xff, 0, 0, 0x80, 0x3f}));
    EXPECT_EQ(s->ReadUInt(), 4294967295u);
    EXPECT_EQ(s->ReadFloat(), 1.0f);
    delete s;
}

TEST_P(StreamKinds, ReadStringAndReadLine) {
    // A max of 0 means no limit. The position ends after a consumed terminator, so "abc" gives 4,
    // while a max of 2 stops at 2 with nothing skipped. The explicit length of 8 keeps the
    // embedded zero in the data.
    struct Case {
        std::string bytes;
        int max;
        std::string text;
        int pos;
    } cases[] = {
        {std::string("abc\0defg", 8), 0, "abc", 4},
        {std::string("abc\0defg", 8), 2, "ab", 2},
        {"abc", 0, "", 0},           // fewer than 4 bytes in all: nothing read
        {"abcdef", 0, "abcdef", 6},  // no terminator: up to the end
    };
    for (const Case& c : cases) {
        Stream* s = Over(c.bytes);
        EXPECT_EQ(s->ReadString(c.max), c.text) << c.bytes;
        EXPECT_EQ(s->GetPos(), c.pos) << c.bytes;
        delete s;
    }

    // CR LF counts as one line end, hence position 3 after "x". A lone CR also ends a line, and
    // the byte after it must not be lost: position 5 still points at "z".
    Stream* s = Over(std::string("x\r\ny\rz", 6));
    EXPECT_EQ(s->ReadLine(), "x");
    EXPECT_EQ(s->GetPos(), 3);
    EXPECT_EQ(s->ReadLine(), "y");
    EXPECT_EQ(s->GetPos(), 5);
    EXPECT_EQ(s->ReadLine(), "z");
    EXPECT_TRUE(s->EOF());
    EXPECT_EQ(s->ReadLine(), "");
    delete s;

    // LF and a zero byte end a line too.
    s = Over(std::string("a\nb\0c\r", 6));
    EXPECT_EQ(s->ReadLine(), "a");
    EXPECT_EQ(s->ReadLine(), "b");
    EXPECT_EQ(s->ReadLine(), "c");  // a CR at the very end
    EXPECT_TRUE(s->EOF());
    delete s;
}

TEST_P(StreamKinds, ErrorsAreFatal) {
    Stream* s = Over("ab");
    char buffer[4];
    EXPECT_FATAL(s->Read(buffer, -1), "Illegal stream read size.");
    EXPECT_FATAL(s->Write(buffer, -1), "Illegal stream write size.");
    EXPECT_FATAL(s->ReadLong(), "Do not use this function.");
    EXPECT_FATAL(s->ReadULong(), "Do not use this function.");
    // Position 2 is the end of the two bytes. ReadUChar is fatal there, unlike ReadInt, which
    // gives 0 when bytes run short, and the message depends on the stream kind.
    s->Seek(2);
    EXPECT_FATAL(s->ReadUChar(), GetParam() ? "Bankstream overrun error." : "Stream read error.");
    delete s;
}

INSTANTIATE_TEST_SUITE_P(FileAndBank, StreamKinds, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Bank" : "File"; });

TEST(FileStream, WritesAdvanceSizeAndPartialReadsKeepTheRestOfTheMemory) {
    ScratchDir dir("stream");
    std::string path = dir / "out.bin";
    Stream* s = FileSystem::WriteFile(path);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 2);
    // The line end is written as CR LF, so "ab" takes 4 bytes. WriteString adds a zero byte
    // instead, 3 more, and the numbers below add 1 + 2 + 4 + 4 to reach 18.
    s->WriteLine("ab");
    EXPECT_EQ(s->GetSize(), 4);
    s->WriteString("ab");
    EXPECT_EQ(s->GetSize(), 7);
    s->WriteUChar(300 & 0xff);
    s->WriteUShort(0x0102);
    s->WriteInt(-2);
    s->WriteFloat(1.0f);
    EXPECT_EQ(s->GetPos(), 18);
    EXPECT_EQ(s->GetSize(), 18);
    // The stream is deleted before the file is read back, so that buffered output has reached it.
    delete s;
    EXPECT_EQ(CorvantisTest::ReadFile(path),
              Bytes({'a', 'b', 13, 10, 'a', 'b', 0, 44, 2, 1, 0xfe, 0xff, 0xff, 0xff, 0, 0, 0x80, 0x3f}));

    // Read-write: read, then overwrite in place, then read again.
    s = FileSystem::OpenFile(path);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 3);
    EXPECT_EQ(s->ReadUChar(), 'a');
    // No Seek separates this write from the read before it. C stdio requires a repositioning call
    // at such a switch, so the stream has to cope with it by itself.
    s->WriteUChar('X');
    s->Seek(0);
    EXPECT_EQ(s->ReadString(2), "aX");
    // 8 bytes asked with 3 left: 3 copied, the other 5 untouched, position moves 8.
    s->Seek(15);
    char memory[8];
    // The filler shows which bytes the short read leaves alone.
    std::memset(memory, '#', sizeof(memory));
    s->Read(memory, 8);
    EXPECT_EQ(std::string(memory, 8), Bytes({0, 0x80, 0x3f}) + "#####");
    EXPECT_EQ(s->GetPos(), 23);
    // A negative seek is ignored and not fatal; the position stays at 23, beyond the size of 18.
    s->Seek(-5);
    EXPECT_EQ(s->GetPos(), 23);
    delete s;
}

TEST(FileStream, FailedWritesAreRecorded) {
    // /dev/full accepts the open and fails every write once the buffer is flushed.
    Stream* s = FileSystem::WriteFile("/dev/full");
    ASSERT_NE(s, nullptr);
    s->WriteInt(7);
    // WriteInt only fills the buffer; the flush pushes it to the device and brings the failure
    // out. HasWriteError still reports it afterwards.
    EXPECT_FALSE(s->Flush());
    EXPECT_TRUE(s->HasWriteError());
    EXPECT_EQ(s->GetSize(), 4);  // position and size advance as if it had worked
    delete s;

    ScratchDir dir("stream");
    CorvantisTest::WriteFile(dir / "src.txt", "some bytes");
    EXPECT_FALSE(FileSystem::CopyFile(dir / "src.txt", "/dev/full"));
    EXPECT_TRUE(FileSystem::CopyFile(dir / "src.txt", dir / "dst.txt"));
    EXPECT_EQ(CorvantisTest::ReadFile(dir / "dst.txt"), "some bytes");
}

TEST(FileStream, CloseFailureInTheDestructorEndsTheProcess) {
    // A destructor never throws: the fatal error prints and exits instead.
    ScratchDir dir("stream");
    CorvantisTest::WriteFile(dir / "f.bin", "x");
    // The descriptor is opened by hand so that it can be closed behind the FILE's back.
    int fd = ::open((dir / "f.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Stream* s = new Stream();
    s->file = ::fdopen(fd, "rb");
    ::close(fd);  // fclose will now fail
    // The delete runs in a child process, so in this one the stream still exists and must be
    // cleaned up. Closing the FILE here and clearing the pointer leaves the real destructor
    // nothing to fail on.
    EXPECT_EXIT(delete s, testing::ExitedWithCode(1), "");
    std::fclose(s->file);
    s->file = nullptr;
    delete s;
}

TEST(BankStream, SeekBoundsAndGrowingWrites) {
    BankStream* s = BankStreamOver(std::string(10, 'x'));
    // Seeking to the size itself is allowed and means end of stream; one past it is fatal.
    s->Seek(10);
    EXPECT_TRUE(s->EOF());
    EXPECT_FATAL(s->Seek(11), "Bankstream overrun error.");
    s->Seek(8);
    // Four bytes written at 8 end at 12, so the bank grows by 2.
    s->WriteInt(0x01020304);
    EXPECT_EQ(s->GetSize(), 12);
    EXPECT_EQ(s->bank->PeekInt(8), 0x01020304);
    char buffer[4];
    // Two bytes remain. Where a file stream copies what is left, Read on a bank stream refuses the
    // whole request.
    s->Seek(10);
    EXPECT_FATAL(s->Read(buffer, 4), "Bankstream overrun error.");
    // Sizes near the int limit must not wrap around the bounds check.
    EXPECT_FATAL(s->Read(buffer, INT_MAX), "Bankstream overrun error.");
    delete s;
}

TEST(Bank, OffsetChecks) {
    Bank* b = Bank::Create(4);
    b->PokeInt(0, 5);
    EXPECT_EQ(b->PeekByte(3), 0);
    struct {
        int offset;
        // An int needs offset + 4 to be at most 4, so only offset 0 fits. With INT_MAX - 1 that
        // sum would overflow an int, so a plain addition cannot be the check.
        const char* what;
    } bad[] = {{1, "int at 1"}, {-1, "int at -1"}, {INT_MAX - 1, "int near INT_MAX"}, {INT_MIN, "int at INT_MIN"}};
    for (auto& c : bad) EXPECT_FATAL(b->PokeInt(c.offset, 1), "Illegal bank offset.") << c.what;
    EXPECT_FATAL(b->PeekByte(4), "Illegal bank offset.");
    EXPECT_FATAL(b->PeekByte(-1), "Illegal bank offset.");
    EXPECT_FATAL(b->PeekShort(3), "Illegal bank offset.");
    // The terminator counts: "abc" needs 4 bytes and from offset 1 would end at 5.
    EXPECT_FATAL(b->PokeString(1, "abc"), "Illegal bank offset.");
    EXPECT_FATAL(b->PeekString(-1), "Illegal bank offset.");
    char memory[8];
    EXPECT_FATAL(b->PeekData(2, memory, INT_MAX), "Illegal bank offset.");
    b->PokeString(0, "abc");
    EXPECT_EQ(b->PeekString(0), "abc");
    // PeekString accepts an offset equal to the size and gives an empty string, although
    // PeekByte(4) is fatal.
    EXPECT_EQ(b->PeekString(4), "");
    // Only the low 16 bits are stored, and PeekShort returns them unsigned, where a stream's
    // ReadShort gives -1 for the same bytes.
    b->PokeShort(0, 0x1ffff);
    EXPECT_EQ(b->PeekShort(0), 0xffff);
    b->PokeFloat(0, 2.5f);
    EXPECT_EQ(b->PeekFloat(0), 2.5f);
    delete b;

    EXPECT_FATAL(Bank::Create(-1), "Illegal bank size.");
    EXPECT_EQ(Bank::TryCreate(-1), nullptr);
    Bank* empty = Bank::Create(0);
    EXPECT_EQ(empty->data, nullptr);
    empty->Clear();
    EXPECT_EQ(empty->GetClassName(), "Bank");
    delete empty;
}

TEST(Bank, AppendResizeAndCopy) {
    Bank* b = Bank::Create(0);
    b->AppendString("abc");
    EXPECT_EQ(b->GetSize(), 4);
    b->AppendInt(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b->data), 8), Bytes({'a', 'b', 'c', 0, 1, 0, 0, 0}));
    b->AppendFloat(1.0f);
    EXPECT_EQ(b->GetSize(), 12);

    Bank* big = Bank::Create(10);
    for (int i = 0; i < 10; ++i) big->PokeByte(i, i);
    Bank* small = Bank::Create(8);
    // Arguments are source offset, target, target offset and count: bytes 2 to 9 of big land at 0
    // to 7 of small.
    big->CopyTo(2, small, 0, 8);
    EXPECT_EQ(small->PeekByte(0), 2);
    EXPECT_EQ(small->PeekByte(7), 9);
    EXPECT_FATAL(big->CopyTo(2, small, 0, 9), "Illegal bank offset.");
    EXPECT_FATAL(big->CopyTo(0, small, -1, 1), "Illegal bank offset.");
    EXPECT_FATAL(big->CopyTo(0, small, INT_MAX, 1), "Illegal bank offset.");
    Bank* copy = big->Copy();
    EXPECT_EQ(std::memcmp(copy->data, big->data, 10), 0);

    big->Resize(0);
    EXPECT_EQ(big->GetSize(), 0);
    EXPECT_EQ(big->data, nullptr);
    for (Bank* x : {b, big, small, copy}) delete x;
}

// A bank grown a vertex at a time (12 bytes, as a surface's positions grow) moves its memory
// a few dozen times over 100,000 vertices, not once a vertex; each access still stops at the
// size, whatever room lies behind it; shrinking far gives the room back.
TEST(Bank, GrowsByDoublingAndChecksEveryAccessAgainstItsSize) {
    Bank* b = Bank::Create(0);
    int moves = 0;
    for (int n = 1; n <= 100000; ++n) {
        const int before = b->capacity;
        b->Resize(n * 12);
        // A changed capacity stands for a reallocation. Doubling from 12 bytes passes 1,200,000
        // after 17 doublings (1,572,864), so the limit of 24 below leaves some slack.
        if (b->capacity != before) ++moves;
        b->PokeFloat(n * 12 - 4, static_cast<float>(n));
    }
    EXPECT_LE(moves, 24);
    EXPECT_EQ(b->GetSize(), 1200000);
    EXPECT_GT(b->capacity, b->GetSize()) << "room is left for the next vertices";
    // The float written for vertex 777 must have survived the later moves.
    EXPECT_EQ(b->PeekFloat(12 * 777 - 4), 777.0f);
    EXPECT_FATAL(b->PeekByte(1200000), "Illegal bank offset.");
    EXPECT_FATAL(b->PokeInt(1199998, 1), "Illegal bank offset.");
    // The null target shows that the size is checked before anything is copied.
    EXPECT_FATAL(b->PeekData(0, nullptr, 1200001), "Illegal bank offset.");

    b->Resize(1000000);  // more than half the room: kept
    EXPECT_GT(b->capacity, 1000000);
    EXPECT_FATAL(b->PeekByte(1000000), "Illegal bank offset.");
    b->Resize(12);  // given back
    EXPECT_EQ(b->capacity, 12);
    // The first vertex's last float, at bytes 8 to 11, survives the move to the smaller block.
    EXPECT_EQ(b->PeekFloat(8), 1.0f);
    b->Resize(0);
    EXPECT_EQ(b->capacity, 0);
    EXPECT_EQ(b->data, nullptr);
    delete b;
}

TEST(Bank, CompressRoundTripAndDamagedData) {
    for (int n : {0, 1, 300, 70000}) {
        Bank* b = Bank::Create(n);
        for (int i = 0; i < n; ++i) b->PokeByte(i, (i * 7) % 13);
        Bank* packed = b->Compress();
        // Packed data starts with the unpacked size as an int; for 300 its bytes are 44, 1, 0, 0,
        // as 300 = 256 + 44.
        EXPECT_EQ(packed->PeekInt(0), n);
        Bank* back = packed->Uncompress();
        ASSERT_EQ(back->GetSize(), n);
        // An empty bank has null data, which must not be passed to memcmp.
        if (n) {
            EXPECT_EQ(std::memcmp(back->data, b->data, n), 0);
        }
        if (n == 300) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(packed->data), 4), Bytes({44, 1, 0, 0}));
        }
        delete b;
        delete packed;
        delete back;
    }

    // A header promising 64 bytes over data zlib rejects: an error line and zeros.
    Bank* bad = Bank::Create(12);
    bad->PokeInt(0, 64);
    for (int i = 4; i < 12; ++i) bad->PokeByte(i, 0xa5);
    testing::internal::CaptureStdout();
    Bank* out = bad->Uncompress();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("Error: Failed to uncompress bank."));
    ASSERT_EQ(out->GetSize(), 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out->PeekByte(i), 0);
    delete out;
    // A negative size in the header is fatal, as is a bank of 3 bytes, too short to hold the
    // header at all.
    Bank* sign = Bank::Create(4);
    sign->PokeInt(0, -1);
    EXPECT_FATAL(sign->Uncompress(), "Illegal bank size.");
    Bank* shortbank = Bank::Create(3);
    EXPECT_FATAL(shortbank->Uncompress(), "Illegal bank offset.");
    for (Bank* x : {bad, sign, shortbank}) delete x;
}

TEST(Bank, StreamRecord) {
    Bank* b = Bank::Create(5);
    for (int i = 0; i < 5; ++i) b->PokeByte(i, 10 + i);
    BankStream* s = BankStreamOver("");
    b->WriteToStream(s);
    // The record is a 4-byte size followed by the 5 data bytes.
    EXPECT_EQ(s->GetSize(), 9);
    s->Seek(0);
    Bank* back = Bank::Create(0);
    back->ReadFromStream(s);
    ASSERT_EQ(back->GetSize(), 5);
    EXPECT_EQ(back->PeekByte(4), 14);

    // A record whose size runs past the stream is refused, not allocated.
    BankStream* lying = BankStreamOver(Bytes({0xff, 0xff, 0xff, 0x7f, 1, 2}));
    testing::internal::CaptureStdout();
    back->ReadFromStream(lying);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error: "));
    EXPECT_EQ(back->GetSize(), 0);
    // The list type is spelled out because pointers of different types in braces give the loop no
    // common type to deduce.
    for (Object* x : std::initializer_list<Object*>{b, s, back, lying}) delete x;
}

/*
 * Reads and writes typed values, strings and lines over a C file or a Bank in memory. The typed
 * calls go through the virtual Read, Write, GetPos, GetSize, EOF and Seek, so BankStream replaces
 * those and inherits the formats. The file side keeps its own position and size and records failed
 * writes in a flag; the bank side takes its size from the bank and grows it on writes. Negative
 * sizes and failed reads end in Fail.
 */
#include "files/Stream.h"

#include <climits>
#include <cstring>

#include "core/Debug.h"
#include "files/Bank.h"

namespace Corvantis {

namespace {
// Marked noreturn: code below a failed check relies on not being reached, and ReadLong needs no
// return value.
[[noreturn]] void Fail(const char* text) { Corvantis::Debug::Error(text); }
}  // namespace

// ---------------------------------------------------------------------------------------
// File stream

Stream::~Stream() {
    if (file) {
        FILE* f = file;
        file = nullptr;
        // A failed flush of buffered writes has already been reported through
        // HasWriteError (and CopyFile's result); only an unexpected failure is fatal.
        if (std::fclose(f) != 0 && !writeerror) {
            Corvantis::Debug::DestructorScope scope;
            Fail("Error closing file.");
        }
    }
}

std::string Stream::GetClassName() { return "Stream"; }

int Stream::GetPos() { return position; }

int Stream::GetSize() { return size; }

bool Stream::EOF() { return GetPos() >= GetSize(); }

void Stream::Sync(int op) {
    // The C library needs a positioning call between a read and a write on one stream.
    if (file && lastop != 0 && lastop != op) std::fseek(file, 0, SEEK_CUR);
    lastop = op;
}

void Stream::Seek(int target) {
    if (target < 0) return;
    if (!file) return;
    if (std::fseek(file, target, SEEK_SET) == 0) {
        position = target;
    } else {
        // After a failed seek the C library is asked where it stands, so position keeps matching
        // the file; if that fails too, the old value stays.
        long at = std::ftell(file);
        position = at < 0 ? position : (at > INT_MAX ? INT_MAX : static_cast<int>(at));
    }
    // The fseek above already counts as the positioning call Sync would make.
    lastop = 0;
}

void Stream::Read(void* memory, int count) {
    if (count < 0) Fail("Illegal stream read size.");
    if (count == 0) return;
    long long left = static_cast<long long>(size) - position;
    // A request that crosses the end is cut to the bytes left, yet position moves by the full
    // count: size 10, position 8, count 4 reads 2 bytes and ends at 12. The rest of memory stays
    // untouched.
    long long n = count < left ? count : left;
    if (n <= 0 || !file) Fail("Stream read error.");
    Sync(1);
    if (std::fread(memory, static_cast<size_t>(n), 1, file) != 1) Fail("Stream read error.");
    long long next = static_cast<long long>(position) + count;
    position = next > INT_MAX ? INT_MAX : static_cast<int>(next);
}

void Stream::Write(const void* memory, int count) {
    if (count < 0) Fail("Illegal stream write size.");
    if (count == 0) return;
    if (!file) {
        writeerror = true;
    } else {
        Sync(2);
        if (std::fwrite(memory, static_cast<size_t>(count), 1, file) != 1) writeerror = true;
    }
    // Summed in 64 bits and capped because the sum can exceed an int. Overwriting inside the file
    // leaves size alone.
    long long next = static_cast<long long>(position) + count;
    position = next > INT_MAX ? INT_MAX : static_cast<int>(next);
    if (position > size) size = position;
}

bool Stream::Flush() {
    if (file && std::fflush(file) != 0) writeerror = true;
    return !writeerror;
}

unsigned char Stream::ReadUChar() {
    unsigned char value = 0;
    Read(&value, 1);
    return value;
}

namespace {
// Fixed-width reads give 0 without reading when fewer than n bytes remain.
template <class T>
T ReadFixed(Stream* stream) {
    T value = 0;
    // Signed 64-bit arithmetic lets a size smaller than T go negative instead of wrapping. Size
    // 10, position 7 and a 4-byte T compare 7 > 6, so the position stays at 7.
    if (static_cast<long long>(stream->GetPos()) >
        static_cast<long long>(stream->GetSize()) - static_cast<long long>(sizeof(T)))
        return 0;
    stream->Read(&value, static_cast<int>(sizeof(T)));
    return value;
}
}  // namespace

int Stream::ReadInt() { return ReadFixed<int>(this); }
short Stream::ReadShort() { return ReadFixed<short>(this); }
unsigned short Stream::ReadUShort() { return ReadFixed<unsigned short>(this); }
unsigned int Stream::ReadUInt() { return ReadFixed<unsigned int>(this); }
float Stream::ReadFloat() { return ReadFixed<float>(this); }

long long Stream::ReadLong() { Fail("Do not use this function."); }

unsigned long long Stream::ReadULong() { Fail("Do not use this function."); }

std::string Stream::ReadString(int maxlength) {
    std::string text;
    if (EOF()) return text;
    if (static_cast<long long>(GetSize()) - GetPos() < 4) return text;
    while (!EOF()) {
        // Tested before the next byte is taken: with maxlength 3, the bytes "abc" and 0 give "abc"
        // and leave the 0 unread.
        if (maxlength > 0 && static_cast<int>(text.size()) >= maxlength) break;
        unsigned char c = ReadUChar();
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

std::string Stream::ReadLine() {
    std::string text;
    if (EOF()) return text;
    unsigned char c = 0;
    bool ended = false;
    while (!EOF()) {
        c = ReadUChar();
        if (c == 0 || c == 10 || c == 13) {
            ended = true;
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    // CR may stand alone or start a CR LF pair. The byte after it is read to find out and given
    // back by Seek unless it is LF, so "a", 13, "b" leaves "b" for the next line.
    if (ended && c == 13 && !EOF()) {
        int at = GetPos();
        unsigned char next = ReadUChar();
        if (next != 10) Seek(at);
    }
    return text;
}

void Stream::WriteUChar(unsigned char value) { Write(&value, 1); }
void Stream::WriteUShort(unsigned short value) { Write(&value, 2); }
void Stream::WriteInt(int value) { Write(&value, 4); }
void Stream::WriteFloat(float value) { Write(&value, 4); }

void Stream::WriteString(const std::string& text) {
    // One below INT_MAX, because the terminating 0 is written too and the length plus one must fit
    // an int.
    if (text.size() > static_cast<size_t>(INT_MAX) - 1) Fail("Illegal stream write size.");
    Write(text.c_str(), static_cast<int>(text.size()) + 1);
}

void Stream::WriteLine(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) Fail("Illegal stream write size.");
    if (!text.empty()) Write(text.data(), static_cast<int>(text.size()));
    static const unsigned char crlf[2] = {13, 10};
    Write(crlf, 2);
}

// ---------------------------------------------------------------------------------------
// Bank stream

BankStream* BankStream::Create(Bank* bank, bool ownsbank) {
    BankStream* stream = new BankStream();
    stream->bank = bank;
    stream->ownsbank = ownsbank;
    stream->position = 0;
    return stream;
}

BankStream::~BankStream() {
    if (ownsbank && bank) delete bank;
    bank = nullptr;
}

int BankStream::GetPos() { return position; }

int BankStream::GetSize() { return bank ? bank->GetSize() : 0; }

bool BankStream::EOF() { return GetPos() >= GetSize(); }

void BankStream::Seek(int target) {
    // The end itself is a legal target, so a write there appends.
    if (target > GetSize()) Fail("Bankstream overrun error.");
    if (target < 0) return;
    position = target;
}

void BankStream::Read(void* memory, int count) {
    if (count < 0) Fail("Illegal stream read size.");
    if (static_cast<long long>(position) + count > static_cast<long long>(GetSize())) Fail("Bankstream overrun error.");
    if (count == 0) return;
    bank->PeekData(position, memory, count);
    position += count;
}

void BankStream::Write(const void* memory, int count) {
    if (count < 0) Fail("Illegal stream write size.");
    long long end = static_cast<long long>(position) + count;
    if (end > INT_MAX) Fail("Illegal bank size.");
    if (!bank) Fail("Bankstream overrun error.");
    // Grows before the copy, to exactly the end of the write: size 8, position 6, count 4 resizes
    // to 10. The INT_MAX check above keeps the cast exact.
    if (end > bank->GetSize()) bank->Resize(static_cast<int>(end));
    if (count == 0) return;
    bank->PokeData(position, memory, count);
    position += count;
}

}  // namespace Corvantis

/*
 * A growable block of bytes with typed access at byte offsets, stream storage and zlib packing.
 * size counts the bytes in use and capacity those allocated; an empty bank made here has a null
 * data pointer. Typed access passes through CheckRange before it touches memory, while the Append
 * methods first Resize and then poke at the old end. Numbers are copied in the machine's own byte
 * order. Resize may move the block, so a pointer into data does not outlast it.
 */
#include "files/Bank.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Debug.h"
#include "core/System.h"
#include "files/Stream.h"

namespace Corvantis {

// The bytes of a new bank are not cleared; a caller that needs zeros calls Clear.
Bank* Bank::Create(int size) {
    if (size < 0) Corvantis::Debug::Error("Illegal bank size.");
    Bank* bank = new Bank();
    if (size > 0) {
        bank->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!bank->data) {
            delete bank;
            Corvantis::Debug::Error("Memory allocation error.");
            return nullptr;
        }
        bank->size = bank->capacity = size;
    }
    return bank;
}

// Like Create, but a negative size or lack of memory gives null without reporting an error; the
// nothrow form covers the object itself.
Bank* Bank::TryCreate(int size) {
    if (size < 0) return nullptr;
    Bank* bank = new (std::nothrow) Bank();
    if (!bank) return nullptr;
    if (size > 0) {
        bank->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!bank->data) {
            delete bank;
            return nullptr;
        }
        bank->size = bank->capacity = size;
    }
    return bank;
}

Bank::~Bank() {
    // Blocks come from malloc, calloc or realloc, so free is the matching call; new[] must not be
    // used for data.
    std::free(data);
    data = nullptr;
}

std::string Bank::GetClassName() { return "Bank"; }

// Offsets and widths are compared in 64 bits, so huge values cannot wrap around.
void Bank::CheckRange(long long offset, long long width) {
    if (offset < 0 || width < 0 || offset + width > static_cast<long long>(size))
        Corvantis::Debug::Error("Illegal bank offset.");
}

void Bank::WriteToStream(Stream* stream) {
    stream->WriteInt(size);
    if (size > 0) stream->Write(data, size);
}

void Bank::ReadFromStream(Stream* stream) {
    int n = stream->ReadInt();
    // The count is held against what the stream still has before anything is allocated: a count of
    // 1000 with 20 bytes left empties the bank and leaves the stream just after the count.
    long long left = static_cast<long long>(stream->GetSize()) - stream->GetPos();
    if (n < 0 || n > left) {
        System::Print("Error: Invalid bank size " + std::to_string(n) + " in stream.");
        Resize(0);
        return;
    }
    Resize(n);
    if (n > 0) stream->Read(data, n);
}

void Bank::Clear() {
    if (data && size > 0) std::memset(data, 0, static_cast<size_t>(size));
}

int Bank::GetSize() { return size; }

// Growth at least doubles the room, so a run of appends rarely reallocates; shrinking gives memory
// back only at half the room or less. With capacity 100, asking for 101 makes it 200, 300 makes it
// 300, 60 leaves it at 100 and 50 makes it 50. Bytes gained are not cleared.
bool Bank::Resize(int newsize) {
    if (newsize < 0) Corvantis::Debug::Error("Illegal bank size.");
    if (newsize == 0) {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
        return true;
    }
    int room = capacity;
    if (newsize > capacity)
        room = capacity > INT_MAX / 2 ? INT_MAX : std::max(newsize, capacity * 2);
    else if (newsize <= capacity / 2)
        room = newsize;
    if (room != capacity) {
        void* block = std::realloc(data, static_cast<size_t>(room));
        // Short of memory for the doubled room: the exact size may still fit.
        if (!block && room > newsize) block = std::realloc(data, static_cast<size_t>(room = newsize));
        // A failed realloc leaves the old block valid, and data, size and capacity have not been
        // changed yet, so the bank keeps its contents.
        if (!block) {
            Corvantis::Debug::Error("Bank resize error.");
            return false;
        }
        data = static_cast<unsigned char*>(block);
        capacity = room;
    }
    size = newsize;
    return true;
}

void Bank::PokeByte(int offset, int value) {
    CheckRange(offset, 1);
    // Only the low eight bits are kept: 300 stores 44, and -1 reads back as 255.
    data[offset] = static_cast<unsigned char>(value);
}

void Bank::PokeShort(int offset, int value) {
    CheckRange(offset, 2);
    unsigned short v = static_cast<unsigned short>(value);
    // memcpy allows any offset, aligned or not; the other multi-byte accesses copy for the same
    // reason.
    std::memcpy(data + offset, &v, 2);
}

void Bank::PokeInt(int offset, int value) {
    CheckRange(offset, 4);
    std::memcpy(data + offset, &value, 4);
}

void Bank::PokeFloat(int offset, float value) {
    CheckRange(offset, 4);
    std::memcpy(data + offset, &value, 4);
}

void Bank::PokeString(int offset, const std::string& text) {
    // The terminating zero is stored too, so "abc" needs four bytes.
    CheckRange(offset, static_cast<long long>(text.size()) + 1);
    std::memcpy(data + offset, text.c_str(), text.size() + 1);
}

void Bank::AppendInt(int value) {
    // The old end is saved first, because Resize changes size.
    int at = size;
    if (at > INT_MAX - 4) Corvantis::Debug::Error("Illegal bank size.");
    Resize(at + 4);
    PokeInt(at, value);
}

void Bank::AppendFloat(float value) {
    int at = size;
    if (at > INT_MAX - 4) Corvantis::Debug::Error("Illegal bank size.");
    Resize(at + 4);
    PokeFloat(at, value);
}

void Bank::AppendString(const std::string& text) {
    int at = size;
    // Summed in 64 bits so that the limit can be tested before narrowing; "abc" takes a 10-byte
    // bank to 14.
    long long grown = static_cast<long long>(size) + static_cast<long long>(text.size()) + 1;
    if (grown > INT_MAX) Corvantis::Debug::Error("Illegal bank size.");
    Resize(static_cast<int>(grown));
    PokeString(at, text);
}

unsigned char Bank::PeekByte(int offset) {
    CheckRange(offset, 1);
    return data[offset];
}

unsigned short Bank::PeekShort(int offset) {
    CheckRange(offset, 2);
    unsigned short v;
    std::memcpy(&v, data + offset, 2);
    return v;
}

int Bank::PeekInt(int offset) {
    CheckRange(offset, 4);
    int v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

float Bank::PeekFloat(int offset) {
    CheckRange(offset, 4);
    float v;
    std::memcpy(&v, data + offset, 4);
    return v;
}

std::string Bank::PeekString(int offset) {
    std::string text;
    // At or past the end: "". A negative offset is refused by PeekByte like every access.
    if (offset >= size) return text;
    // Stops at a zero byte or at the end of the bank, so text without a terminator is still
    // returned.
    for (int i = offset; i < size; ++i) {
        unsigned char c = PeekByte(i);
        if (c == 0) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

Bank* Bank::Compress() {
    int n = size;
    // Room for data that does not shrink, plus the 4-byte length in front: 100 bytes get 142, of
    // which zlib may fill 138, above its worst case of 113.
    long long room = static_cast<long long>(n) + n / 10 + 32;
    if (room > INT_MAX) Corvantis::Debug::Error("Illegal bank size.");
    Bank* result = Bank::Create(static_cast<int>(room));
    // The unpacked length goes first, lowest byte first whatever the machine: 300 is stored as 44,
    // 1, 0, 0. Uncompress reads it the same way.
    result->data[0] = static_cast<unsigned char>(n & 0xff);
    result->data[1] = static_cast<unsigned char>((n >> 8) & 0xff);
    result->data[2] = static_cast<unsigned char>((n >> 16) & 0xff);
    result->data[3] = static_cast<unsigned char>((static_cast<unsigned>(n) >> 24) & 0xff);
    uLongf packed = static_cast<uLongf>(room - 4);
    static const Bytef empty = 0;
    int status = compress(result->data + 4, &packed, data ? data : &empty, static_cast<uLong>(n));
    if (status != Z_OK) {
        delete result;
        Corvantis::Debug::Error("Memory allocation error.");
        return nullptr;
    }
    // compress has replaced packed with the length it really wrote, so the unused tail is cut off.
    result->Resize(static_cast<int>(4 + packed));
    return result;
}

Bank* Bank::Uncompress() {
    // The unsigned factors matter: a top byte of 128 or more would overflow a signed int.
    unsigned int n = static_cast<unsigned int>(PeekByte(0)) + static_cast<unsigned int>(PeekByte(1)) * 256u +
                     static_cast<unsigned int>(PeekByte(2)) * 65536u +
                     static_cast<unsigned int>(PeekByte(3)) * 16777216u;
    if (n > static_cast<unsigned int>(INT_MAX)) Corvantis::Debug::Error("Illegal bank size.");
    // The block starts cleared, so data zlib rejects never hands out stale heap bytes.
    Bank* result = new Bank();
    if (n > 0) {
        result->data = static_cast<unsigned char*>(std::calloc(n, 1));
        if (!result->data) {
            delete result;
            Corvantis::Debug::Error("Memory allocation error.");
            return nullptr;
        }
        result->size = result->capacity = static_cast<int>(n);
    }
    uLongf room = static_cast<uLongf>(n);
    static Bytef empty = 0;
    // room goes in as the space available and comes back as the bytes written. Data that unpacks
    // to fewer than n bytes still succeeds, and the rest stays zero from calloc.
    int status = uncompress(result->data ? result->data : &empty, &room, data + 4, static_cast<uLong>(size - 4));
    if (status != Z_OK) {
        // Whatever was inflated before the failure is dropped: the bank reads as zeros.
        if (result->data && room > 0) std::memset(result->data, 0, room < n ? room : n);
        System::Print("Error: Failed to uncompress bank.");
    }
    return result;
}

Bank* Bank::Copy() {
    // The copy is allocated at exactly size, so spare capacity is not carried over.
    Bank* result = Bank::Create(size);
    CopyTo(0, result, 0, size);
    return result;
}

void Bank::CopyTo(int offset, Bank* target, int targetoffset, int count) {
    if (!target) Corvantis::Debug::Error("Illegal bank offset.");
    if (offset < 0) Corvantis::Debug::Error("Illegal bank offset.");
    if (targetoffset < 0) Corvantis::Debug::Error("Illegal bank offset.");
    if (count < 0 || static_cast<long long>(offset) + count > static_cast<long long>(size))
        Corvantis::Debug::Error("Illegal bank offset.");
    if (static_cast<long long>(targetoffset) + count > static_cast<long long>(target->size))
        Corvantis::Debug::Error("Illegal bank offset.");
    // memmove, because target may be this same bank with overlapping ranges. The target is never
    // enlarged; its size must already hold the range.
    if (count > 0) std::memmove(target->data + targetoffset, data + offset, static_cast<size_t>(count));
}

void Bank::PokeData(int offset, const void* memory, int count) {
    // A count of 0 is accepted up to offset == size, and memory is then not read.
    CheckRange(offset, count);
    if (count > 0) std::memcpy(data + offset, memory, static_cast<size_t>(count));
}

void Bank::PeekData(int offset, void* memory, int count) {
    CheckRange(offset, count);
    if (count > 0) std::memcpy(memory, data + offset, static_cast<size_t>(count));
}

}  // namespace Corvantis

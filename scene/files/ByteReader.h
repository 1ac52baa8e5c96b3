#pragma once
// A bounded little-endian reader over bytes held in memory. Every read checks the bytes
// left first: a read past the end reads zeros and sets `failed`, so that file readers can
// read on and test once, and no malformed file ever reads outside its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Corvantis {

class Stream;

class ByteReader {
public:
    const unsigned char* data = nullptr;
    int size = 0;
    int position = 0;
    bool failed = false;

    ByteReader() = default;
    ByteReader(const unsigned char* bytes, int count) : data(bytes), size(count) {}

    int Left() const { return size - position; }
    bool Has(long long count) const { return count >= 0 && count <= Left(); }
    // Moves to a position inside the bytes (the end included); outside it fails.
    bool Seek(long long target) {
        if (target < 0 || target > size) return Fail();
        position = static_cast<int>(target);
        return true;
    }
    bool Skip(long long count) { return Has(count) ? Seek(position + count) : Fail(); }
    bool Read(void* out, long long count) {
        if (!Has(count)) {
            std::memset(out, 0, count > 0 ? static_cast<size_t>(count) : 0);
            return Fail();
        }
        if (count > 0) std::memcpy(out, data + position, static_cast<size_t>(count));
        position += static_cast<int>(count);
        return true;
    }
    int ReadInt() {
        unsigned char b[4];
        if (!Read(b, 4)) return 0;
        return static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    float ReadFloat() {
        int bits = ReadInt();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    unsigned char ReadUChar() {
        unsigned char c = 0;
        Read(&c, 1);
        return c;
    }
    bool Fail() {
        failed = true;
        return false;
    }

    // The whole remaining content of a stream, read at once; false (nothing read) for a
    // stream larger than `limit` bytes.
    static bool Slurp(Stream* stream, std::vector<unsigned char>& out, long long limit = 0x7fffffff);
};

}  // namespace Corvantis

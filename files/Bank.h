#pragma once
// A block of memory of a given size, with typed reads and writes at byte offsets.
// Every access is checked against the size; misuse is fatal through Debug::Error. The block
// may hold more room than the size (the capacity): a bank grown a few bytes at a time, as a
// vertex array is, moves its memory a logarithmic number of times.
#include <string>

#include "core/Object.h"

namespace Corvantis {

class Stream;

class Bank : public Object {
public:
    // A new bank of `size` uncleared bytes ("Illegal bank size." for a negative size,
    // "Memory allocation error." when the block cannot be allocated).
    static Bank* Create(int size = 0);
    // As Create, but answers null instead of failing fatally (negative size or no memory).
    // Used where the size comes from untrusted data, such as a package directory.
    static Bank* TryCreate(int size);

    virtual ~Bank();

    std::string GetClassName() override;
    // Record: an int size followed by that many bytes.
    void WriteToStream(Stream* stream) override;
    void ReadFromStream(Stream* stream) override;

    virtual void Clear();
    virtual int GetSize();
    // Growing past the capacity at least doubles it; shrinking to half the capacity or less
    // gives the memory back (the block then holds the size exactly).
    virtual bool Resize(int size);
    virtual void PokeByte(int offset, int value);
    virtual void PokeShort(int offset, int value);
    virtual void PokeInt(int offset, int value);
    virtual void PokeFloat(int offset, float value);
    virtual void PokeString(int offset, const std::string& text);
    virtual void AppendInt(int value);
    virtual void AppendFloat(float value);
    virtual void AppendString(const std::string& text);
    virtual unsigned char PeekByte(int offset);
    virtual unsigned short PeekShort(int offset);
    virtual int PeekInt(int offset);
    virtual float PeekFloat(int offset);
    virtual std::string PeekString(int offset);
    // Compressed form: 4-byte little-endian uncompressed size, then one zlib stream.
    virtual Bank* Compress();
    // Inverse of Compress. Data zlib rejects gives an error line and a zeroed bank.
    virtual Bank* Uncompress();
    virtual Bank* Copy();
    virtual void CopyTo(int offset, Bank* target, int targetoffset, int count);
    virtual void PokeData(int offset, const void* memory, int count);
    virtual void PeekData(int offset, void* memory, int count);

    // Direct access to the block (null when the size is 0).
    unsigned char* GetData() { return data; }

    int size = 0;
    unsigned char* data = nullptr;
    int capacity = 0;  // bytes allocated, at least the size

protected:
    Bank() = default;
    void CheckRange(long long offset, long long width);
};

}  // namespace Corvantis

#pragma once
// The indices of a surface: unsigned little-endian integers, 2 or 4 bytes wide (the
// surface keeps the width), kept in a bank. Graphics back ends derive from it.
#include "files/Bank.h"

namespace Corvantis {

class Stream;

class IndiceArray {
public:
    // Owned.
    Bank* bank;
    bool dynamic = false;
    bool modified = true;

    IndiceArray();
    IndiceArray(const IndiceArray&) = delete;
    IndiceArray& operator=(const IndiceArray&) = delete;
    // Deletes the bank.
    virtual ~IndiceArray();

    // Same back end, a copy of the bank, the same dynamic flag, modified set.
    virtual IndiceArray* Copy() = 0;
    virtual void Clear();
    // The surface record keeps only a flag for the indices: these write and read nothing.
    virtual void Write(Stream* stream);
    virtual void Read(Stream* stream);
    virtual int Upload() = 0;
    virtual void SetModified() = 0;
    virtual void Enable() = 0;
    virtual void Disable() = 0;

protected:
    // As VertexArray::FillCopy.
    IndiceArray* FillCopy(IndiceArray* copy) const;
};

}  // namespace Corvantis

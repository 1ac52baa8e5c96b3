#pragma once
// Byte streams: Stream over a C file, BankStream over a Bank in memory.
// Multi-byte values are little-endian, floats 32-bit IEEE, strings 8-bit.
//
// Note: this header removes the C macro EOF (it would clash with Stream::EOF).
// Code that needs the end-of-file value of the C library uses std::char_traits<char>::eof().
#include <cstdio>
#include <string>

#include "core/Object.h"

#ifdef EOF
#undef EOF
#endif

namespace Corvantis {

class Bank;

class Stream : public Object {
public:
    enum Mode { ModeNone = 0, ModeRead = 1, ModeWrite = 2, ModeReadWrite = 3 };

    Stream() = default;
    // Closes the file ("Error closing file." when that fails).
    virtual ~Stream();

    std::string GetClassName() override;

    virtual int GetPos();
    virtual void Seek(int position);
    virtual int GetSize();
    virtual bool EOF();
    virtual unsigned char ReadUChar();
    virtual int ReadInt();
    virtual short ReadShort();
    virtual unsigned short ReadUShort();
    virtual unsigned int ReadUInt();
    virtual long long ReadLong();            // disabled: fatal "Do not use this function."
    virtual unsigned long long ReadULong();  // disabled: fatal "Do not use this function."
    virtual float ReadFloat();
    virtual std::string ReadString(int maxlength = 0);
    virtual std::string ReadLine();
    virtual void Read(void* memory, int size);
    virtual void Write(const void* memory, int size);
    virtual void WriteUChar(unsigned char value);
    virtual void WriteInt(int value);
    virtual void WriteFloat(float value);
    virtual void WriteString(const std::string& text);
    virtual void WriteLine(const std::string& text);
    virtual void WriteUShort(unsigned short value);

    // True once a write (or the flush of buffered writes) to the file has failed.
    // Position and size still advance as if the write had succeeded.
    bool HasWriteError() const { return writeerror; }
    // Pushes buffered writes to the file; false (and the write-error flag) on failure.
    virtual bool Flush();

    FILE* file = nullptr;
    // The file the stream reads, as its storage spells it (the disk's letter case, a package
    // entry's name as its archive gives it), whatever spelling asked for it; "" for memory.
    std::string name;
    int position = 0;
    int mode = ModeNone;
    int size = 0;
    bool writeerror = false;

private:
    int lastop = 0;  // 1 read, 2 write: a switch between them re-syncs the C stream
    void Sync(int op);
};

class BankStream : public Stream {
public:
    // A stream at position 0 over the bank; with ownsbank the stream deletes the bank.
    static BankStream* Create(Bank* bank, bool ownsbank);
    virtual ~BankStream();

    int GetPos() override;
    void Seek(int position) override;
    int GetSize() override;
    bool EOF() override;
    void Read(void* memory, int size) override;
    void Write(const void* memory, int size) override;
    bool Flush() override { return true; }

    Bank* bank = nullptr;
    bool ownsbank = false;

protected:
    BankStream() = default;
};

}  // namespace Corvantis

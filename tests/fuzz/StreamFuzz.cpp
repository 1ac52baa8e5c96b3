// Typed stream reads over arbitrary bytes. The front of the input is a script of reads
// (strings, lines, fixed-width values, seeks, bank records); the rest is the stream's
// content. The script runs over a bank stream and over a file stream of the same bytes,
// which must agree value for value and position for position.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace Corvantis;

namespace {

struct Op {
    uint8_t kind;
    int32_t argument;
};

// One read; the answer as bytes, so that the two streams' results compare simply.
std::string Apply(Stream* stream, const Op& op) {
    std::string out;
    auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    switch (op.kind % 11) {
    case 0:
        out = stream->ReadString();
        break;
    case 1:
        out = stream->ReadString(op.argument & 0x3f);
        break;
    case 2:
        out = stream->ReadLine();
        break;
    case 3: {
        int v = stream->ReadInt();
        put(&v, sizeof v);
        break;
    }
    case 4: {
        short v = stream->ReadShort();
        put(&v, sizeof v);
        break;
    }
    case 5: {
        unsigned short v = stream->ReadUShort();
        put(&v, sizeof v);
        break;
    }
    case 6: {
        unsigned int v = stream->ReadUInt();
        put(&v, sizeof v);
        break;
    }
    case 7: {
        float v = stream->ReadFloat();
        put(&v, sizeof v);
        break;
    }
    case 8:
        // Reading a byte at the end is a fatal stream error by contract: callers test EOF.
        if (!stream->EOF()) {
            unsigned char v = stream->ReadUChar();
            put(&v, 1);
        }
        break;
    case 9: {
        int size = stream->GetSize();
        int target =
            size > 0 ? static_cast<int>(static_cast<uint32_t>(op.argument) % static_cast<uint32_t>(size + 1)) : 0;
        stream->Seek(target);
        break;
    }
    case 10: {
        Bank* bank = Bank::Create(0);
        bank->ReadFromStream(stream);
        int n = bank->GetSize();
        put(&n, sizeof n);
        if (n > 0) put(bank->GetData(), static_cast<size_t>(n));
        delete bank;
        break;
    }
    }
    int pos = stream->GetPos();
    put(&pos, sizeof pos);
    bool eof = stream->EOF();
    put(&eof, 1);
    if (pos < 0 || pos > stream->GetSize()) __builtin_trap();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    std::vector<Op> ops(provider.ConsumeIntegralInRange<size_t>(0, 32));
    for (Op& op : ops) {
        op.kind = provider.ConsumeIntegral<uint8_t>();
        op.argument = provider.ConsumeIntegral<int32_t>();
    }
    std::vector<uint8_t> content = provider.ConsumeRemainingBytes<uint8_t>();

    Bank* bank = Bank::Create(static_cast<int>(content.size()));
    if (!content.empty()) std::memcpy(bank->GetData(), content.data(), content.size());
    BankStream* memory = BankStream::Create(bank, true);

    std::string path = CorvantisFuzz::WriteInput("input.bin", content.data(), content.size());
    Stream* file = FileSystem::ReadFile(path);
    if (!file) __builtin_trap();
    if (file->GetSize() != memory->GetSize()) __builtin_trap();

    for (const Op& op : ops) {
        std::string a = Apply(memory, op);
        std::string b = Apply(file, op);
        if (a != b) __builtin_trap();
    }
    delete file;
    delete memory;
    return 0;
}

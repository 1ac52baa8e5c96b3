// Compressed banks and bank records read from streams. The input is read as a stream of
// bank records (an int size and that many bytes), and every record, as well as the whole
// input, is uncompressed. A record whose size does not fit the stream gives an error line
// and an empty bank; data zlib rejects gives an error line and a zeroed bank.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "files/Bank.h"
#include "files/Stream.h"

using namespace Corvantis;

namespace {

// The size a compressed bank declares in its first four bytes.
unsigned int DeclaredSize(Bank* bank) {
    const unsigned char* d = bank->GetData();
    return static_cast<unsigned int>(d[0]) | static_cast<unsigned int>(d[1]) << 8 |
           static_cast<unsigned int>(d[2]) << 16 | static_cast<unsigned int>(d[3]) << 24;
}

// Banks shorter than the 4-byte header and declared sizes above INT_MAX are fatal bank
// errors by contract, not reader faults; sizes past this bound only exhaust the fuzzer's
// memory limit, since the bank is allocated at its declared size.
const unsigned int MaxDeclared = 1u << 20;

void TryUncompress(Bank* bank) {
    if (bank->GetSize() < 4 || DeclaredSize(bank) > MaxDeclared) return;
    Bank* plain = bank->Uncompress();
    if (!plain) __builtin_trap();
    if (static_cast<unsigned int>(plain->GetSize()) != DeclaredSize(bank)) __builtin_trap();
    delete plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) return 0;
    Bank* input = Bank::Create(static_cast<int>(size));
    if (size > 0) std::memcpy(input->GetData(), data, size);

    // The whole input as a compressed bank.
    TryUncompress(input);

    // Compress and Uncompress are inverses.
    Bank* packed = input->Compress();
    Bank* unpacked = packed->Uncompress();
    if (unpacked->GetSize() != input->GetSize() ||
        (size > 0 && std::memcmp(unpacked->GetData(), input->GetData(), size) != 0))
        __builtin_trap();
    delete unpacked;
    delete packed;

    // The input as a stream of bank records.
    BankStream* stream = BankStream::Create(input, true);
    while (!stream->EOF()) {
        int before = stream->GetPos();
        Bank* record = Bank::Create(0);
        record->ReadFromStream(stream);
        if (stream->GetPos() > stream->GetSize()) __builtin_trap();
        TryUncompress(record);
        delete record;
        if (stream->GetPos() == before) break;
    }
    delete stream;
    return 0;
}

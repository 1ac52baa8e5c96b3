// Zip packages built from fuzzed entry fields (names, bodies, deflate, encryption, CRC and
// size overrides, zip64 extras, damaged bodies, a wrong entry count), so that the entry
// reader sees archives that minizip accepts. Entries written plainly (or encrypted with the
// package's password) must read back exactly; all others may read as nothing, never crash.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/String.h"
#include "files/Package.h"
#include "files/Stream.h"
#include "tests/files/ZipFixture.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace Corvantis;
using CorvantisTest::ZipEntry;

namespace {

// Names whose entry is mounted under exactly that name (lower-cased).
bool PlainName(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
              c == '_' || c == '/'))
            return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i)
        if (i == name.size() || name[i] == '/') {
            if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
            start = i + 1;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<ZipEntry> entries(in.ConsumeIntegralInRange<int>(0, 4));
    std::map<std::string, std::string> expected;  // lower-case name -> bytes, or erased
    for (ZipEntry& e : entries) {
        e.name = in.ConsumeRandomLengthString(64);
        e.data = in.ConsumeRandomLengthString(512);
        uint16_t bits = in.ConsumeIntegral<uint16_t>();
        e.deflate = bits & 1;
        if (bits & 2) e.password = (bits & 4) ? "fuzz" : "wrong";
        if (bits & 8) e.crc = in.ConsumeIntegral<uint32_t>();
        if (bits & 16) e.compressedSize = in.ConsumeIntegral<uint32_t>();
        if (bits & 32) e.uncompressedSize = in.ConsumeIntegral<uint32_t>();
        if (bits & 64) e.zip64Uncompressed = in.ConsumeIntegral<uint64_t>();
        e.corruptData = bits & 128;
        bool untouched = (bits & (8 | 16 | 32 | 64 | 128)) == 0;
        bool exact = untouched && (!(bits & 2) || (bits & 4));
        // The archive's name ends at its first zero byte, so such an entry may replace another.
        std::string key = String::Lower(std::string(e.name.c_str()));
        if (exact && PlainName(e.name) && key.size() == e.name.size())
            expected[key] = e.data;
        else
            expected.erase(key);
    }
    CorvantisTest::ZipOptions options;
    if (in.ConsumeBool()) options.claimedEntries = in.ConsumeIntegral<uint16_t>();
    bool countok = !options.claimedEntries || *options.claimedEntries == entries.size();

    std::string zip = CorvantisTest::BuildZip(entries, options);
    std::string path =
        CorvantisFuzz::WriteInput("entries.zip", reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
    Package* package = Package::Load(path, "fuzz");
    if (!package) {
        // Well-formed archives open.
        if (countok && !entries.empty() && expected.size() == entries.size()) __builtin_trap();
        return 0;
    }
    std::vector<PackageFile*> files;
    for (auto& [key, entry] : package->entries)
        if (entry->type == 1) files.push_back(entry);
    for (PackageFile* entry : files) {
        // The entry reader itself: names such as "." or "a//b" are mounted, but a file
        // system path to them normalises to another key.
        Stream* stream = entry->OpenStream();
        auto want = expected.find(String::Lower(entry->name));
        if (!stream) {
            if (want != expected.end()) __builtin_trap();
            continue;
        }
        int n = stream->GetSize();
        std::string bytes(static_cast<size_t>(n), '\0');
        if (n > 0) stream->Read(bytes.data(), n);
        delete stream;
        if (want != expected.end() && bytes != want->second) __builtin_trap();
    }
    package->Save();
    delete package;
    if (!Package::MountMap().empty()) __builtin_trap();
    return 0;
}

// Zip packages built from fuzzed entry fields (names, bodies, deflate, encryption, CRC and
// size overrides, zip64 extras, damaged bodies, a wrong entry count), so that the entry
// reader sees archives that minizip accepts. Entries written plainly (or encrypted with the
// package's password) must read back exactly, the last of several under one name being the
// one mounted; all others may read as nothing, never crash.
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

// The key an entry is mounted under: its name in lower case with "\\" as "/".
std::string Key(const std::string& name) {
    std::string key = String::Lower(name);
    for (char& c : key)
        if (c == '\\') c = '/';
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<ZipEntry> entries(in.ConsumeIntegralInRange<int>(0, 4));
    std::vector<bool> exact;  // read back exactly: written plainly under a plain name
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
        // The archive's name ends at its first zero byte.
        exact.push_back(untouched && (!(bits & 2) || (bits & 4)) && PlainName(e.name) &&
                        std::string(e.name.c_str()).size() == e.name.size());
    }
    CorvantisTest::ZipOptions options;
    if (in.ConsumeBool()) options.claimedEntries = in.ConsumeIntegral<uint16_t>();
    bool countok = !options.claimedEntries || *options.claimedEntries == entries.size();

    // What each mounted name reads as: the reader sees the entries the end record counts,
    // and of several files under one name (in any letter case) mounts the last of those;
    // folder entries ("q/") give way to files. Null: the entry may read as anything or nothing.
    size_t seen = entries.size();
    if (options.claimedEntries && *options.claimedEntries < seen) seen = *options.claimedEntries;
    std::map<std::string, const std::string*> expected;
    for (size_t i = 0; i < seen; ++i) {
        std::string name = entries[i].name.c_str();
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        expected[Key(name)] = exact[i] ? &entries[i].data : nullptr;
    }
    bool allexact = true;
    for (bool e : exact) allexact = allexact && e;

    std::string zip = CorvantisTest::BuildZip(entries, options);
    std::string path =
        CorvantisFuzz::WriteInput("entries.zip", reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
    Package* package = Package::Load(path, "fuzz");
    if (!package) {
        // Well-formed archives open.
        if (countok && !entries.empty() && allexact) __builtin_trap();
        return 0;
    }
    std::vector<PackageFile*> files;
    for (auto& [key, entry] : package->entries)
        if (entry->type == 1) files.push_back(entry);
    for (PackageFile* entry : files) {
        // The entry reader itself: names such as "." or "a//b" are mounted, but a file
        // system path to them normalises to another key.
        Stream* stream = entry->OpenStream();
        auto want = expected.find(Key(entry->name));
        bool known = want != expected.end() && want->second;
        if (!stream) {
            if (known) __builtin_trap();
            continue;
        }
        int n = stream->GetSize();
        std::string bytes(static_cast<size_t>(n), '\0');
        if (n > 0) stream->Read(bytes.data(), n);
        delete stream;
        if (known && bytes != *want->second) __builtin_trap();
    }
    package->Save();
    delete package;
    if (!Package::MountMap().empty()) __builtin_trap();
    return 0;
}

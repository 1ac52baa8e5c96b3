// Zip packages: an arbitrary file is opened and mounted as a package, every entry it
// mounts is read in full, and the package is closed again. Opening may fail; reading an
// entry may give nothing; neither may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Package.h"
#include "files/Stream.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace Corvantis;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CorvantisFuzz::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = CorvantisFuzz::WriteInput("input.zip", data, size);
    // The same password as the encrypted seeds, so that their entries decrypt.
    Package* package = Package::Load(path, "fuzz");
    if (!package) return 0;
    std::vector<PackageFile*> files;
    for (auto& [key, entry] : package->entries)
        if (entry->type == 1) files.push_back(entry);
    for (PackageFile* entry : files) {
        // Through the file system, as the engine reads mounted entries.
        Stream* stream = FileSystem::ReadFile(entry->mountedpath);
        if (!stream) continue;
        int n = stream->GetSize();
        if (n < 0 || n != entry->uncompressedsize) __builtin_trap();
        std::string bytes(static_cast<size_t>(n), '\0');
        if (n > 0) stream->Read(bytes.data(), n);
        if (!stream->EOF()) __builtin_trap();
        delete stream;
    }
    package->Save();  // not modified: closes the archive and unmounts
    delete package;
    // Nothing of a deleted package may stay mounted.
    if (!Package::MountMap().empty()) __builtin_trap();
    return 0;
}

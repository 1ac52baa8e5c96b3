#pragma once
// Shared bits of the fuzz harnesses: a private scratch folder for inputs that must be
// files, and writing an input there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/FileSystem.h"

namespace CorvantisFuzz {

// A folder of its own under TMPDIR (or /tmp), made once per process.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/corvantis-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return folder;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::string path = ScratchFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, size, 1, f) != 1) std::abort();
    std::fclose(f);
    return path;
}

// Process-wide state made on first use (the scratch folder, the file factories) is made
// before the first input, so that the per-input leak check does not count it.
inline void Prepare() {
    ScratchFolder();
    delete Corvantis::FileSystem::ReadFile(ScratchFolder() + "/none");
}

}  // namespace CorvantisFuzz

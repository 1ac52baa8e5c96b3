#pragma once
// Helpers shared by the file tests.
#include <string>

#include "files/FileSystem.h"
#include "files/Stream.h"

namespace FilesTest {

// The whole content of the file the engine opens for path, or "<null>" when it opens none.
inline std::string ReadAll(const std::string& path) {
    Corvantis::Stream* s = Corvantis::FileSystem::ReadFile(path);
    if (!s) return "<null>";
    std::string text(static_cast<size_t>(s->GetSize()), '\0');
    if (!text.empty()) s->Read(text.data(), static_cast<int>(text.size()));
    delete s;
    return text;
}

}  // namespace FilesTest

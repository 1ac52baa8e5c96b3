#include "core/platform/Library.h"

#include <dlfcn.h>

#include <string>

#include "core/System.h"

namespace Corvantis {
namespace Platform {

namespace {
void Fail(const char* soname, const char* reason) {
    System::Print(std::string("Error: Failed to load library \"") + soname +
                  "\": " + (reason ? reason : "unknown error"));
}
}  // namespace

void* OpenLibrary(const char* soname) {
    // Local binding: the library's symbols stay out of the process-wide namespace, so they
    // can neither stand in for nor be bound to the engine's own names.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) Fail(soname, dlerror());
    return library;
}

void* FindSymbol(void* library, const char* soname, const char* symbol) {
    dlerror();
    void* address = library ? dlsym(library, symbol) : nullptr;
    if (!address) Fail(soname, (std::string("undefined symbol: ") + symbol).c_str());
    return address;
}

}  // namespace Platform
}  // namespace Corvantis

// The table is filled by name here, so the names must stay plain.
#define CORVANTIS_AL_TABLE_ONLY
#include "sound/OpenALFunctions.h"

#include "core/platform/Library.h"

namespace Corvantis {

ALFunctions al;

namespace {
const char* const ALName = "libopenal.so.1";
}  // namespace

bool LoadOpenAL() {
    static const bool ok = [] {
        void* library = Platform::OpenLibrary(ALName);
        if (!library) return false;
        ALFunctions table;
        bool all = true;
#define CORVANTIS_AL_BIND(f) all = Platform::Bind(library, ALName, #f, table.f) && all;
        CORVANTIS_AL_FUNCTIONS(CORVANTIS_AL_BIND)
#undef CORVANTIS_AL_BIND
        if (all) al = table;
        return all;
    }();
    return ok;
}

}  // namespace Corvantis

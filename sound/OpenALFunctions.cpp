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
    static const bool ok = Platform::LoadTable(ALName, al, [](auto bind, ALFunctions& table) {
#define CORVANTIS_AL_BIND(f) bind(#f, table.f);
        CORVANTIS_AL_FUNCTIONS(CORVANTIS_AL_BIND)
#undef CORVANTIS_AL_BIND
    });
    return ok;
}

}  // namespace Corvantis

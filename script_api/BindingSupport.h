#pragma once
// Included by every generated binding unit (after tolua++.h): the engine declarations the
// packages use, the constant classes without an engine class, and the fixes of the
// runtime's conversions. A package may also name its own headers with $#include lines.
#include <cstring>
#include <string>

#include "core/Debug.h"
#include "core/Object.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Time.h"
#include "script_api/Script.h"

namespace Corvantis {
namespace Script {

// A missing or nil string argument without a default is the empty string, never a null
// pointer handed to std::string.
inline const char* ToCppString(lua_State* L, int narg, const char* def)
{
    const char* s = tolua_tostring(L, narg, def);
    return s ? s : "";
}

}  // namespace Script
}  // namespace Corvantis

#undef tolua_tocppstring
#define tolua_tocppstring Corvantis::Script::ToCppString

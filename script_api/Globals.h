#pragma once
// The script globals dofile and require, bound by Globals.pkg.
#include <string>

#include "app/Interpreter.h"

namespace Corvantis {

inline bool ScriptDoFile(const std::string& path) {
    Interpreter::ScriptBoundary boundary;
    return Interpreter::ExecuteFile(path);
}

inline bool ScriptRequire(const std::string& path) {
    Interpreter::ScriptBoundary boundary;
    return Interpreter::Require(path);
}

}  // namespace Corvantis

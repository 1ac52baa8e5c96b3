/*
 * Defines the function pointers through which the scene reaches scripts, each starting on a
 * default that ignores its arguments and does nothing or answers false, zero, an empty string or
 * null. Callers can therefore call through a pointer without testing it first. Installing a script
 * host means assigning the pointers, with no lock. A StackScope open across that change would hand
 * its saved 0 to the new RestoreStack.
 */
#include "scene/ScriptCalls.h"

namespace Corvantis {

namespace {

// The answers without a script host: no script state, so no functions, fields or scripts.
bool NoFunction(Entity*, const std::string&) { return false; }
// False also stands for a missing function or a failed call, so callers need no separate case for
// running without scripts.
bool NoCall(Entity*, const std::string&, const ScriptValue*, int) { return false; }
void NoField(Entity*, const std::string&, const ScriptValue&) {}
std::string NoString(Entity*, const std::string&) { return ""; }
float NoNumber(Entity*, const std::string&) { return 0; }
Object* NoObject(Entity*, const std::string&) { return nullptr; }
bool NoAttach(Entity*, const std::string&) { return false; }
void NoDetach(Component*) {}
const std::string* NoPath(Component*) { return nullptr; }
std::string NoFile(Component*) { return std::string(); }
int NoStack() { return 0; }
void NoRestore(int) {}
// ScriptCallback takes slot 0 as no script state: it then adds no reference and passes nil for its
// extra object.
int NoHold(Object*) { return 0; }
bool NoHolds(int, Object*) { return false; }
bool NoGlobal(const std::string&, const ScriptValue*, int) { return false; }
const std::string* NoType(Component*, const std::string&) { return nullptr; }
void NoProperty(Component*, const std::string&, const ScriptValue&) {}
Connection* NoConnect(Component*, const std::string&, Component*, const std::string&) { return nullptr; }
void NoArgument(Connection*, Component*, const std::string&, unsigned) {}

}  // namespace

// Function addresses are constant initializers, so these pointers are set before any constructor
// of a static object runs.
bool (*ScriptCalls::HasFunction)(Entity*, const std::string&) = NoFunction;
bool (*ScriptCalls::Call)(Entity*, const std::string&, const ScriptValue*, int) = NoCall;
void (*ScriptCalls::SetField)(Entity*, const std::string&, const ScriptValue&) = NoField;
std::string (*ScriptCalls::GetString)(Entity*, const std::string&) = NoString;
float (*ScriptCalls::GetNumber)(Entity*, const std::string&) = NoNumber;
Object* (*ScriptCalls::GetObject)(Entity*, const std::string&) = NoObject;
bool (*ScriptCalls::Attach)(Entity*, const std::string&) = NoAttach;
void (*ScriptCalls::Detach)(Component*) = NoDetach;
const std::string* (*ScriptCalls::ScriptPath)(Component*) = NoPath;
std::string (*ScriptCalls::ScriptFile)(Component*) = NoFile;
int (*ScriptCalls::SaveStack)() = NoStack;
void (*ScriptCalls::RestoreStack)(int) = NoRestore;
int (*ScriptCalls::HoldValue)(Object*) = NoHold;
bool (*ScriptCalls::Holds)(int, Object*) = NoHolds;
bool (*ScriptCalls::CallGlobal)(const std::string&, const ScriptValue*, int) = NoGlobal;
const std::string* (*ScriptCalls::PropertyType)(Component*, const std::string&) = NoType;
void (*ScriptCalls::SetProperty)(Component*, const std::string&, const ScriptValue&) = NoProperty;
Connection* (*ScriptCalls::Connect)(Component*, const std::string&, Component*, const std::string&) = NoConnect;
void (*ScriptCalls::SetArgument)(Connection*, Component*, const std::string&, unsigned) = NoArgument;

}  // namespace Corvantis

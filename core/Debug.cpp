/*
 * Turns a fatal error into a process exit or an exception. Error runs the hooks first, then tests
 * the script flag and after it the destructor depth, so a script call decides even inside a
 * destructor.
 */
#include "core/Debug.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/System.h"

namespace Corvantis {

namespace {
// Shared by all threads, unlike the depth below: while it is set, an Error on any thread exits.
bool inscriptcall = false;
// A count, because scopes nest: an inner guard that ends must not clear the outer one's mark.
thread_local int destructordepth = 0;
}  // namespace

void Debug::Error(const std::string& text) {
    {
        std::string buffer = text;  // one copy handed to every hook
        for (void* f : System::GetHooks(ErrorHook)) {
            reinterpret_cast<void (*)(const char*)>(f)(buffer.c_str());
        }
    }
    if (inscriptcall) {
        if (text.compare(0, 10, "Lua Error:") == 0) {
            System::Print(text);
        } else {
            System::Print("Error: " + text);
        }
        Stop(text);
        std::exit(1);
    }
    std::string message = "Error: " + text;
    System::Print(message);
    if (destructordepth > 0) {
        // Throwing out of a destructor would end in std::terminate.
        std::exit(1);
    }
    throw std::runtime_error(message);
}

void Debug::Assert(bool condition, const std::string& message) {
    if (!condition) Error(message);
}

void Debug::Stop(const std::string&) {}

void Debug::SetInScriptCall(bool on) { inscriptcall = on; }

bool Debug::GetInScriptCall() { return inscriptcall; }

Debug::DestructorScope::DestructorScope() { ++destructordepth; }

Debug::DestructorScope::~DestructorScope() { --destructordepth; }

bool Debug::InDestructor() { return destructordepth > 0; }

}  // namespace Corvantis

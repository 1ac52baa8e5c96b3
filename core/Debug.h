#pragma once
// The single exit for fatal errors and failed assertions.
#include <string>

namespace Corvantis {

class Debug {
public:
    // Calls every error hook with the text. Then, inside a script call, prints the text
    // ("Error: " prefixed unless it begins "Lua Error:") and exits with code 1; inside a
    // destructor prints "Error: " + text and exits with code 1; otherwise prints
    // "Error: " + text and throws std::runtime_error with that message.
    [[noreturn]] static void Error(const std::string& text);
    static void Assert(bool condition, const std::string& message = "Assert failed.");
    // Does nothing; Error calls it just before ending the process inside a script call.
    static void Stop(const std::string& text);

    // Set by the script host while a protected script call runs.
    static void SetInScriptCall(bool on);
    static bool GetInScriptCall();

    // Marks the current thread as running a destructor for the life of the guard, so that
    // Error ends the process instead of throwing. ~Object and Object::Release use it;
    // destructors that may report errors themselves can open one too.
    class DestructorScope {
    public:
        DestructorScope();
        ~DestructorScope();
        DestructorScope(const DestructorScope&) = delete;
        DestructorScope& operator=(const DestructorScope&) = delete;
    };
    static bool InDestructor();
};

}  // namespace Corvantis

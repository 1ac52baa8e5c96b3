#pragma once
// Process services: the log, the process-wide hook registry, command-line properties
// and small questions about the process.
#include <string>
#include <vector>

namespace Corvantis {

class Object;

// Process-wide hook ids.
const int PrintHook = 1;             // void(const char* text)
const int NavTileCommittedHook = 5;  // void()
const int ErrorHook = 100;           // void(const char* text)

class System {
public:
    // Writes the text and a newline to standard output, flushes, then calls every print hook.
    static void Print(const std::string& text);
    static void Print(int value);
    static void Print(double value);
    static void Print(Object* object);  // ToString() of the object; null prints "0x00000000"
    static void Print(Object& object);

    // Adds a function under a hook id, after those already there (never removed).
    static void AddHook(int id, void* function);
    // The functions registered under a hook id, in the order they were added.
    static std::vector<void*> GetHooks(int id);

    // "+name value" stores value under name, "-name" stores "1". Replaces the property map.
    // The arguments that are neither (a plain word, a lone "+" or "-", an empty word, a "+name"
    // with no value after it) are ignored; they are answered, in order, for the caller to name.
    static std::vector<std::string> ParseCommandLine(int argc, const char* const* argv);
    static std::string GetProperty(const std::string& name, const std::string& defaultvalue = "");

    // Resident memory of the process in bytes; 0 when it cannot be read.
    static int GetMemoryUsage();
    // A full script garbage collection (nothing without a script host).
    static void CollectGarbage();
    static std::string GetPlatformName();
    // A modal message box; printed instead when no display can show it or when
    // CORVANTIS_NONINTERACTIVE is set.
    static void ShowMessage(const std::string& text);
};

// Forwards to System::Print.
void Print(const std::string& text);

}  // namespace Corvantis

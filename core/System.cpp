/*
 * Holds two process-wide tables, hooks by id and properties by name, each a function-local static
 * built on first use, so that code running before main can already reach them. The Print overloads
 * turn their value into text and end in the string overload, which writes the line and then hands
 * it to the print hooks. ParseCommandLine fills the property table that GetProperty reads.
 */
#include "core/System.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/Object.h"
#include "core/ScriptSeam.h"
#include "core/String.h"
#include "core/platform/Platform.h"

namespace Corvantis {

namespace {
std::multimap<int, void*>& Hooks() {
    static std::multimap<int, void*> hooks;
    return hooks;
}
std::map<std::string, std::string>& Properties() {
    static std::map<std::string, std::string> properties;
    return properties;
}
}  // namespace

void System::Print(const std::string& text) {
    std::printf("%s\n", text.c_str());  // the whole line in one call
    std::fflush(stdout);
    auto range = Hooks().equal_range(PrintHook);
    if (range.first == range.second) return;
    std::string buffer = text;  // one copy handed to every hook
    // GetHooks returns a copy, so a hook added by a running hook is first called for the next
    // printed text.
    for (void* f : GetHooks(PrintHook)) {
        // The table stores untyped pointers, so a function added under PrintHook must have exactly
        // this signature.
        reinterpret_cast<void (*)(const char*)>(f)(buffer.c_str());
    }
}

void System::Print(int value) { Print(String::FromInt(value)); }

void System::Print(double value) { Print(String::FromFloat(value)); }

void System::Print(Object* object) {
    if (!object) {
        Print(std::string("0x00000000"));
        return;
    }
    Print(object->ToString());
}

void System::Print(Object& object) { Print(object.ToString()); }

// A multimap puts an equal key after those already there, which keeps the calling order. A
// function added twice is called twice.
void System::AddHook(int id, void* function) { Hooks().emplace(id, function); }

std::vector<void*> System::GetHooks(int id) {
    std::vector<void*> result;
    auto range = Hooks().equal_range(id);
    for (auto it = range.first; it != range.second; ++it) result.push_back(it->second);
    return result;
}

std::vector<std::string> System::ParseCommandLine(int argc, const char* const* argv) {
    auto& properties = Properties();
    properties.clear();
    std::vector<std::string> ignored;
    std::string pending;
    bool haspending = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg(argv[i] ? argv[i] : "");
        if (haspending) {
            // The word after "+name" is taken as it stands, even with a sign in front: "+offset
            // -5" stores "-5" under "offset".
            properties[pending] = arg;
            haspending = false;
            continue;
        }
        if (arg.size() <= 1) {
            ignored.push_back(arg);
        } else if (arg[0] == '+') {
            pending = arg.substr(1);
            haspending = true;
        } else if (arg[0] == '-') {
            properties[arg.substr(1)] = std::string(1, '1');
        } else {
            ignored.push_back(arg);
        }
    }
    if (haspending) ignored.push_back("+" + pending);
    return ignored;
}

std::string System::GetProperty(const std::string& name, const std::string& defaultvalue) {
    auto& properties = Properties();
    auto it = properties.find(name);
    if (it == properties.end()) return defaultvalue;
    return it->second;
}

int System::GetMemoryUsage() { return Platform::ResidentMemory(); }

void System::CollectGarbage() {
    if (ScriptSeam::CollectGarbage) ScriptSeam::CollectGarbage();
}

std::string System::GetPlatformName() { return "Linux"; }

void System::ShowMessage(const std::string& text) {
    const char* quiet = std::getenv("CORVANTIS_NONINTERACTIVE");
    // An empty value of the variable counts as not set. With a non-empty one the box is not even
    // tried.
    if ((quiet && *quiet) || !Platform::ShowMessageBox(text.c_str())) Print(text);
}

void Print(const std::string& text) { System::Print(text); }

}  // namespace Corvantis

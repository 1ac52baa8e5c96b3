/*
 * Lets a test read back what the engine printed. The first object built adds a print hook, which
 * stays for the rest of the process and passes each text to the active object, or drops it when
 * there is none. The newest object takes over from an older one, which does not get the lines back
 * when the newer one goes.
 */
#pragma once
// Collects the lines System::Print writes while an object of this class lives.
#include <algorithm>
#include <string>
#include <vector>

#include "core/System.h"

namespace SoundTest {

class PrintLines {
public:
    PrintLines() {
        static bool hooked = false;
        if (!hooked) {
            Corvantis::System::AddHook(Corvantis::PrintHook, reinterpret_cast<void*>(&Hook));
            hooked = true;
        }
        Active() = this;
    }
    ~PrintLines() {
        if (Active() == this) Active() = nullptr;
    }
    PrintLines(const PrintLines&) = delete;
    PrintLines& operator=(const PrintLines&) = delete;

    const std::vector<std::string>& Lines() const { return lines; }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }
    int CountPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            // A line shorter than the prefix compares unequal, so it needs no length check.
            return l.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    void Clear() { lines.clear(); }

private:
    std::vector<std::string> lines;
    static PrintLines*& Active() {
        static PrintLines* active = nullptr;
        return active;
    }
    static void Hook(const char* text) {
        if (Active()) Active()->lines.push_back(text);
    }
};

}  // namespace SoundTest

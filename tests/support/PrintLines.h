#pragma once
// The lines System::Print writes while a capture is active.
//
//     CorvantisTest::PrintLines out;     // captures from here to the end of the scope
//     System::Print("text");
//     EXPECT_EQ(out.Lines(), std::vector<std::string>{"text"});
//
// Captures nest: the newest one gets the lines, and the one it hid gets them again when it
// ends. Fixtures that keep their own vector point CapturedLines() at it.
#include <algorithm>
#include <string>
#include <vector>

#include "core/System.h"

namespace CorvantisTest {

// Where printed lines go now; null for nowhere.
inline std::vector<std::string>*& CapturedLines() {
    static std::vector<std::string>* lines = nullptr;
    return lines;
}

inline void CapturePrintHook(const char* text) {
    if (CapturedLines()) CapturedLines()->push_back(text ? text : "");
}

inline void InstallCaptureHook() {
    static bool installed = false;
    if (!installed) {
        Corvantis::System::AddHook(Corvantis::PrintHook, reinterpret_cast<void*>(&CapturePrintHook));
        installed = true;
    }
}

class PrintLines {
public:
    std::vector<std::string> lines;

    PrintLines() : previous(CapturedLines()) {
        InstallCaptureHook();
        CapturedLines() = &lines;
    }
    ~PrintLines() { CapturedLines() = previous; }
    PrintLines(const PrintLines&) = delete;
    PrintLines& operator=(const PrintLines&) = delete;

    const std::vector<std::string>& Lines() const { return lines; }
    int Count(const std::string& line) const { return static_cast<int>(std::count(lines.begin(), lines.end(), line)); }
    bool Has(const std::string& line) const { return Count(line) > 0; }
    int CountPrefix(const std::string& prefix) const {
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.compare(0, prefix.size(), prefix) == 0;
        }));
    }
    void Clear() { lines.clear(); }

private:
    std::vector<std::string>* previous;
};

}  // namespace CorvantisTest

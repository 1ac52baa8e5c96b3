#pragma once
// Small helpers shared by the core tests.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace CoreTest {

// Everything System::Print wrote while the object lived (through a print hook).
class PrintCapture {
public:
    PrintCapture();
    ~PrintCapture();
    const std::vector<std::string>& Lines() const;
};

// In a death-test child: standard output goes to standard error, where the matcher looks.
inline void StdoutToStderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace CoreTest

#pragma once
// Small helpers shared by the core tests.
#include <unistd.h>

#include <cstdio>

namespace CoreTest {

// In a death-test child: standard output goes to standard error, where the matcher looks.
inline void StdoutToStderr() {
    std::fflush(stdout);
    dup2(2, 1);
}

}  // namespace CoreTest

#pragma once
// Reading vector-like values from text such as "1,2,3".
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/String.h"

namespace Corvantis {

// Sets the components, in order, from the comma-separated numbers of text (read as atof does).
// A component with no number of its own repeats the one before it; empty text changes nothing.
template <typename T, typename... Rest>
void ReadComponents(const std::string& text, T& first, Rest&... rest) {
    std::vector<std::string> pieces = String::Split(text, ",");
    if (pieces.empty()) return;
    T* components[] = {&first, &rest...};
    for (size_t n = 0; n < std::size(components); ++n)
        *components[n] = n < pieces.size() ? (T)atof(pieces[n].c_str()) : *components[n - 1];
}

}  // namespace Corvantis

/*
 * Collects the text printed through the system's print hook while a capture object lives.
 */
#include "CoreTestUtil.h"

#include "core/System.h"

namespace CoreTest {

namespace {
bool hooked = false;
bool active = false;
std::vector<std::string> lines;

void Hook(const char* text) {
    if (active) lines.push_back(text);
}
}  // namespace

PrintCapture::PrintCapture() {
    // The hook is added once and stays installed; from then on active alone decides whether text
    // is kept.
    if (!hooked) {
        Corvantis::System::AddHook(Corvantis::PrintHook, reinterpret_cast<void*>(&Hook));
        hooked = true;
    }
    lines.clear();
    active = true;
}

PrintCapture::~PrintCapture() { active = false; }

const std::vector<std::string>& PrintCapture::Lines() const { return lines; }

}  // namespace CoreTest

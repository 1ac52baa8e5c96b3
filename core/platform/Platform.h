#pragma once
// System services behind the core classes: clock, sleep, memory, message box.

namespace Corvantis {
namespace Platform {

// Monotonic milliseconds as a wrapping 32-bit value.
int Millisecs();
// Sleeps; 0 or negative returns at once.
void Sleep(int ms);
// Resident set size of the process in bytes, clamped to INT_MAX; 0 when unreadable.
int ResidentMemory();
// Shows a modal information box with an empty caption; false when it could not be shown.
bool ShowMessageBox(const char* text);

}  // namespace Platform
}  // namespace Corvantis

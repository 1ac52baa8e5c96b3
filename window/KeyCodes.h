#pragma once
// Translation from the native keyboard's scancodes to Windows virtual-key codes, the key
// codes of Window::KeyDown and Window::KeyHit.
namespace Corvantis {

// The virtual-key code (1-255) of an SDL scancode; 0 for keys without one. With NumLock off
// the numeric pad's digit and decimal keys give the codes of the keys printed under them
// (Insert, End, Down, ... Delete), as the system's keyboard driver does.
int VirtualKeyFromScancode(int scancode, bool numlock = true);

}  // namespace Corvantis

#pragma once
// Translation from the native keyboard's scancodes to Windows virtual-key codes, the key
// codes of Window::KeyDown and Window::KeyHit.
namespace Corvantis {

// The virtual-key code (1-255) of an SDL scancode; 0 for keys without one.
int VirtualKeyFromScancode(int scancode);

}  // namespace Corvantis

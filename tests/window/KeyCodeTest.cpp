// Native scancodes to Windows virtual-key codes.
#include <SDL.h>
#include <gtest/gtest.h>

#include "window/KeyCodes.h"

using namespace Corvantis;

// Feeds SDL scancodes to VirtualKeyFromScancode and compares the results with a table of Windows
// key codes, first with NumLock on and then with it off. The table serves both passes, since
// outside the numeric pad's digits and decimal key the answers must be the same. Scancodes without
// a code, or outside SDL's range, give 0.
TEST(KeyCodes, ScancodesMapToVirtualKeys) {
    struct Case {
        SDL_Scancode scancode;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, 65},
        {SDL_SCANCODE_Z, 90},
        {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_0, 48},
        {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},
        {SDL_SCANCODE_F13, 124},
        {SDL_SCANCODE_F24, 135},
        {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13},
        {SDL_SCANCODE_BACKSPACE, 8},
        {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_SPACE, 32},
        {SDL_SCANCODE_CAPSLOCK, 20},
        {SDL_SCANCODE_LEFT, 37},
        {SDL_SCANCODE_UP, 38},
        {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},
        {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34},
        {SDL_SCANCODE_END, 35},
        {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_INSERT, 45},
        {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_LGUI, 91},
        {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MULTIPLY, 106},
        {SDL_SCANCODE_KP_PLUS, 107},
        {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PERIOD, 110},
        {SDL_SCANCODE_KP_DIVIDE, 111},
        {SDL_SCANCODE_NUMLOCKCLEAR, 144},
        {SDL_SCANCODE_SEMICOLON, 186},
        {SDL_SCANCODE_EQUALS, 187},
        {SDL_SCANCODE_COMMA, 188},
        {SDL_SCANCODE_MINUS, 189},
        {SDL_SCANCODE_PERIOD, 190},
        {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_GRAVE, 192},
        {SDL_SCANCODE_LEFTBRACKET, 219},
        {SDL_SCANCODE_BACKSLASH, 220},
        {SDL_SCANCODE_RIGHTBRACKET, 221},
        {SDL_SCANCODE_APOSTROPHE, 222},
        {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RCTRL, 17},
        {SDL_SCANCODE_RALT, 18},
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_INTERNATIONAL1, 0},
    };
    // Leaving out the second argument must mean NumLock on: the pad's 0 gives 96 here, not 45.
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.vk) << c.scancode;
    // NumLock off changes the numeric pad's digits and decimal key only.
    const int navigation[] = {45, 35, 40, 34, 37, 12, 39, 36, 38, 33};
    // SDL numbers the pad keys 1 to 9 and then 0, so (i + 9) % 10 turns a digit into its offset
    // from KP_1: 0 gives 9 and 5 gives 4.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_KP_1 + (i + 9) % 10, false), navigation[i]) << i;
    EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_KP_PERIOD, false), 46);
    for (const Case& c : cases) {
        // The digits and the decimal key are adjacent scancodes, so this range leaves out just the
        // keys that change.
        if (c.scancode < SDL_SCANCODE_KP_1 || c.scancode > SDL_SCANCODE_KP_PERIOD) {
            EXPECT_EQ(VirtualKeyFromScancode(c.scancode, false), c.vk) << c.scancode;
        }
    }
    // One below and one past the valid range.
    EXPECT_EQ(VirtualKeyFromScancode(-1), 0);
    EXPECT_EQ(VirtualKeyFromScancode(SDL_NUM_SCANCODES), 0);
}

/*
 * Turns an SDL scancode into a Windows virtual-key code by table lookup. The first call to
 * VirtualKeyFromScancode builds one flat array from two computed runs (letters, function keys) and
 * the keypairs list, and later calls only index it. With NumLock off, a short second list is
 * searched first and overrides the array for the numeric pad's digit and decimal keys. Window's
 * event handling calls this for key presses and releases and drops a key whose result is 0.
 */
#include "window/KeyCodes.h"

#include <SDL.h>

namespace Corvantis {

namespace {

// One row of the lists below. Several scancodes may share a code, as Return and the keypad's Enter
// both give 13, so the mapping can't be reversed.
struct KeyPair {
    SDL_Scancode scancode;
    // Must stay within 1-255: KeyTable narrows it to an unsigned char, and 0 means no code.
    int vk;
};

// Both Shift, Control and Alt keys give the generic codes 16, 17 and 18, as the window
// messages carry them. The numeric pad gives its digit codes here (NumLock on).
// clang-format off
const KeyPair keypairs[] = {
    {SDL_SCANCODE_BACKSPACE, 8},     {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_CLEAR, 12},        {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},     {SDL_SCANCODE_RETURN2, 13},
    {SDL_SCANCODE_LSHIFT, 16},       {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LCTRL, 17},        {SDL_SCANCODE_RCTRL, 17},
    {SDL_SCANCODE_LALT, 18},         {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_PAUSE, 19},        {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},       {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},       {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},          {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},         {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},        {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_SELECT, 41},       {SDL_SCANCODE_EXECUTE, 43},
    {SDL_SCANCODE_PRINTSCREEN, 44},  {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},       {SDL_SCANCODE_HELP, 47},
    {SDL_SCANCODE_0, 48},            {SDL_SCANCODE_1, 49},
    {SDL_SCANCODE_2, 50},            {SDL_SCANCODE_3, 51},
    {SDL_SCANCODE_4, 52},            {SDL_SCANCODE_5, 53},
    {SDL_SCANCODE_6, 54},            {SDL_SCANCODE_7, 55},
    {SDL_SCANCODE_8, 56},            {SDL_SCANCODE_9, 57},
    {SDL_SCANCODE_LGUI, 91},         {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},  {SDL_SCANCODE_SLEEP, 95},
    {SDL_SCANCODE_KP_0, 96},         {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},         {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100},        {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102},        {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},        {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_SEPARATOR, 108},   {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},   {SDL_SCANCODE_KP_DECIMAL, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_AUDIOMUTE, 173},   {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 175},    {SDL_SCANCODE_AUDIONEXT, 176},
    {SDL_SCANCODE_AUDIOPREV, 177},   {SDL_SCANCODE_AUDIOSTOP, 178},
    {SDL_SCANCODE_AUDIOPLAY, 179},
    {SDL_SCANCODE_SEMICOLON, 186},   {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},       {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},       {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},   {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
};
// clang-format on

// The numeric pad with NumLock off: Insert, End, Down, PageDown, Left, Clear, Right, Home,
// Up, PageUp and Delete.
const KeyPair navigationpairs[] = {
    {SDL_SCANCODE_KP_0, 45}, {SDL_SCANCODE_KP_1, 35}, {SDL_SCANCODE_KP_2, 40},      {SDL_SCANCODE_KP_3, 34},
    {SDL_SCANCODE_KP_4, 37}, {SDL_SCANCODE_KP_5, 12}, {SDL_SCANCODE_KP_6, 39},      {SDL_SCANCODE_KP_7, 36},
    {SDL_SCANCODE_KP_8, 38}, {SDL_SCANCODE_KP_9, 33}, {SDL_SCANCODE_KP_PERIOD, 46}, {SDL_SCANCODE_KP_DECIMAL, 46},
};

// The NumLock-on mapping, indexed directly by scancode.
struct KeyTable {
    unsigned char vk[SDL_NUM_SCANCODES];
    KeyTable() {
        // Clears first, so a scancode that no later step fills reads as 0.
        for (int i = 0; i < SDL_NUM_SCANCODES; ++i) vk[i] = 0;
        // SDL numbers A to Z consecutively, so an offset is enough: C is i = 2 and gives 67. The
        // digits are listed in keypairs instead, because SDL puts 0 after 9.
        for (int i = 0; i < 26; ++i) vk[SDL_SCANCODE_A + i] = static_cast<unsigned char>(65 + i);
        // F1-F12 are contiguous, F13-F24 a second run; their codes are 112-135.
        for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F1 + i] = static_cast<unsigned char>(112 + i);
        // F13 gives 124 and F24 gives 135.
        for (int i = 0; i < 12; ++i) vk[SDL_SCANCODE_F13 + i] = static_cast<unsigned char>(124 + i);
        // Runs last, so a row here would replace a value set by the loops above.
        for (const KeyPair& p : keypairs) vk[p.scancode] = static_cast<unsigned char>(p.vk);
    }
};

}  // namespace

int VirtualKeyFromScancode(int scancode, bool numlock) {
    // Built once, on the first call, and read-only afterwards.
    static const KeyTable table;
    // Keeps the array index in bounds; SDL_NUM_SCANCODES itself is already one past the end.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    if (!numlock) {
        // Keypad 7 gives 36 here but 103 from the table. Keys not in this list, such as the
        // keypad's Enter, fall through to the table and ignore NumLock.
        for (const KeyPair& p : navigationpairs)
            if (p.scancode == scancode) return p.vk;
    }
    return table.vk[scancode];
}

}  // namespace Corvantis

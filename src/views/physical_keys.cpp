/*
 * Translates between Linux evdev key codes, XKB scan codes and USB HID usages through one fixed
 * table. A scan code has the XKB offset taken off and is then looked up as an evdev code; the way
 * back searches the same table by usage and puts the offset on again. So both directions agree on
 * which keys exist, and a key without an entry gives an empty optional rather than a substitute
 * code.
 */
#include "views/physical_keys.h"

#include <linux/input-event-codes.h>

#include <map>

namespace tessarin {
namespace {

// XKB keycodes sit 8 above evdev codes: KEY_A is evdev 30 and arrives as scan code 38.
constexpr std::uint32_t kXkbOffset = 8;
// Puts the keyboard usage page, 0x07, in the upper 16 bits, so 0x04 becomes 0x70004. The argument
// must fit in the lower 16 bits, or the OR would alter the page.
constexpr std::uint32_t hidUsage(std::uint32_t usage) {
    return 0x70000 | usage;
}

// Keyed by evdev code and built on the first call, then shared by reference and not changed again.
// Each usage may appear only once: scanCodeOfUsage returns the first match, so a second key with
// the same usage would not survive a round trip.
const std::map<std::uint32_t, std::uint32_t>& evdevToUsage() {
    static const std::map<std::uint32_t, std::uint32_t> table = [] {
        std::map<std::uint32_t, std::uint32_t> m;
        // Evdev numbers letters by their place on the keyboard (KEY_Q is 16, KEY_A is 30), while
        // the usages run alphabetically. The array must therefore stay in order A to Z: index 0
        // gives 0x04 and index 25 gives 0x1D.
        const std::uint32_t letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I,
                                         KEY_J, KEY_K, KEY_L, KEY_M, KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R,
                                         KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        for (std::uint32_t i = 0; i < 26; ++i) m[letters[i]] = hidUsage(0x04 + i);
        // KEY_1 .. KEY_0 are consecutive, as are their usages.
        for (std::uint32_t i = 0; i < 10; ++i) m[KEY_1 + i] = hidUsage(0x1E + i);
        m[KEY_ENTER] = hidUsage(0x28);
        m[KEY_ESC] = hidUsage(0x29);
        m[KEY_BACKSPACE] = hidUsage(0x2A);
        m[KEY_TAB] = hidUsage(0x2B);
        m[KEY_SPACE] = hidUsage(0x2C);
        // The punctuation names follow the US layout but stand for positions: the code of a key
        // stays the same whichever layout is active.
        m[KEY_MINUS] = hidUsage(0x2D);
        m[KEY_EQUAL] = hidUsage(0x2E);
        m[KEY_LEFTBRACE] = hidUsage(0x2F);
        m[KEY_RIGHTBRACE] = hidUsage(0x30);
        m[KEY_BACKSLASH] = hidUsage(0x31);
        m[KEY_SEMICOLON] = hidUsage(0x33);
        m[KEY_APOSTROPHE] = hidUsage(0x34);
        m[KEY_GRAVE] = hidUsage(0x35);
        m[KEY_COMMA] = hidUsage(0x36);
        m[KEY_DOT] = hidUsage(0x37);
        m[KEY_SLASH] = hidUsage(0x38);
        m[KEY_CAPSLOCK] = hidUsage(0x39);
        // Only F1 to F10 are consecutive in evdev, ending here at 0x43; F11 and F12 lie elsewhere
        // and need their own lines.
        for (std::uint32_t i = 0; i < 10; ++i) m[KEY_F1 + i] = hidUsage(0x3A + i);
        m[KEY_F11] = hidUsage(0x44);
        m[KEY_F12] = hidUsage(0x45);
        m[KEY_HOME] = hidUsage(0x4A);
        m[KEY_PAGEUP] = hidUsage(0x4B);
        m[KEY_DELETE] = hidUsage(0x4C);
        m[KEY_END] = hidUsage(0x4D);
        m[KEY_PAGEDOWN] = hidUsage(0x4E);
        m[KEY_RIGHT] = hidUsage(0x4F);
        m[KEY_LEFT] = hidUsage(0x50);
        m[KEY_DOWN] = hidUsage(0x51);
        m[KEY_UP] = hidUsage(0x52);
        m[KEY_INSERT] = hidUsage(0x49);
        m[KEY_SYSRQ] = hidUsage(0x46);  // Print Screen
        m[KEY_SCROLLLOCK] = hidUsage(0x47);
        m[KEY_PAUSE] = hidUsage(0x48);
        // The keypad.
        m[KEY_NUMLOCK] = hidUsage(0x53);
        m[KEY_KPSLASH] = hidUsage(0x54);
        m[KEY_KPASTERISK] = hidUsage(0x55);
        m[KEY_KPMINUS] = hidUsage(0x56);
        m[KEY_KPPLUS] = hidUsage(0x57);
        m[KEY_KPENTER] = hidUsage(0x58);
        // Evdev orders the keypad digits by rows, 7 8 9 first, so they are listed in usage order:
        // 1 is 0x59, 9 is 0x61, and 0 comes last at 0x62.
        const std::uint32_t keypad[] = {KEY_KP1, KEY_KP2, KEY_KP3, KEY_KP4, KEY_KP5,
                                        KEY_KP6, KEY_KP7, KEY_KP8, KEY_KP9, KEY_KP0};
        for (std::uint32_t i = 0; i < 10; ++i) m[keypad[i]] = hidUsage(0x59 + i);
        m[KEY_KPDOT] = hidUsage(0x63);
        m[KEY_102ND] = hidUsage(0x64);  // the ISO key beside the left Shift
        m[KEY_COMPOSE] = hidUsage(0x65);  // Application (the context menu key)
        m[KEY_POWER] = hidUsage(0x66);
        m[KEY_KPEQUAL] = hidUsage(0x67);
        // F13 .. F24 are consecutive, as are their usages.
        for (std::uint32_t i = 0; i < 12; ++i) m[KEY_F13 + i] = hidUsage(0x68 + i);
        m[KEY_OPEN] = hidUsage(0x74);  // Execute
        m[KEY_HELP] = hidUsage(0x75);
        m[KEY_PROPS] = hidUsage(0x76);  // Menu
        m[KEY_FRONT] = hidUsage(0x77);  // Select
        m[KEY_STOP] = hidUsage(0x78);
        m[KEY_AGAIN] = hidUsage(0x79);
        m[KEY_UNDO] = hidUsage(0x7A);
        m[KEY_CUT] = hidUsage(0x7B);
        m[KEY_COPY] = hidUsage(0x7C);
        m[KEY_PASTE] = hidUsage(0x7D);
        m[KEY_FIND] = hidUsage(0x7E);
        m[KEY_MUTE] = hidUsage(0x7F);
        m[KEY_VOLUMEUP] = hidUsage(0x80);
        m[KEY_VOLUMEDOWN] = hidUsage(0x81);
        m[KEY_KPCOMMA] = hidUsage(0x85);
        // International and language keys of Japanese and Korean keyboards.
        m[KEY_RO] = hidUsage(0x87);
        m[KEY_KATAKANAHIRAGANA] = hidUsage(0x88);
        m[KEY_YEN] = hidUsage(0x89);
        m[KEY_HENKAN] = hidUsage(0x8A);
        m[KEY_MUHENKAN] = hidUsage(0x8B);
        m[KEY_KPJPCOMMA] = hidUsage(0x8C);
        m[KEY_HANGEUL] = hidUsage(0x90);
        m[KEY_HANJA] = hidUsage(0x91);
        m[KEY_KATAKANA] = hidUsage(0x92);
        m[KEY_HIRAGANA] = hidUsage(0x93);
        m[KEY_ZENKAKUHANKAKU] = hidUsage(0x94);
        m[KEY_KPLEFTPAREN] = hidUsage(0xB6);
        m[KEY_KPRIGHTPAREN] = hidUsage(0xB7);
        // Left and right modifiers keep separate usages, so the two Shift keys stay
        // distinguishable.
        m[KEY_LEFTCTRL] = hidUsage(0xE0);
        m[KEY_LEFTSHIFT] = hidUsage(0xE1);
        m[KEY_LEFTALT] = hidUsage(0xE2);
        m[KEY_LEFTMETA] = hidUsage(0xE3);
        m[KEY_RIGHTCTRL] = hidUsage(0xE4);
        m[KEY_RIGHTSHIFT] = hidUsage(0xE5);
        m[KEY_RIGHTALT] = hidUsage(0xE6);
        m[KEY_RIGHTMETA] = hidUsage(0xE7);
        return m;
    }();
    return table;
}

}  // namespace

std::optional<std::uint32_t> usageOfEvdev(std::uint32_t evdevCode) {
    const auto& table = evdevToUsage();
    const auto it = table.find(evdevCode);
    return it == table.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
}

std::optional<std::uint32_t> usageOfScanCode(std::uint32_t nativeScanCode) {
    // The subtraction is unsigned: scan code 3 would wrap to a huge evdev code instead of going
    // negative.
    if (nativeScanCode < kXkbOffset) return std::nullopt;
    return usageOfEvdev(nativeScanCode - kXkbOffset);
}

// Walks the whole table, as it is keyed the other way round. The usage must carry its page:
// 0x70004 gives 30 + 8 = 38, while a bare 0x04 matches nothing.
std::optional<std::uint32_t> scanCodeOfUsage(std::uint32_t usage) {
    for (const auto& [evdev, u] : evdevToUsage())
        if (u == usage) return evdev + kXkbOffset;
    return std::nullopt;
}

}  // namespace tessarin

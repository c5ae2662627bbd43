#include "views/physical_keys.h"

#include <linux/input-event-codes.h>

#include <map>

namespace tessarin {
namespace {

constexpr std::uint32_t kXkbOffset = 8;
constexpr std::uint32_t hidUsage(std::uint32_t usage) {
    return 0x70000 | usage;
}

const std::map<std::uint32_t, std::uint32_t>& evdevToUsage() {
    static const std::map<std::uint32_t, std::uint32_t> table = [] {
        std::map<std::uint32_t, std::uint32_t> m;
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
    if (nativeScanCode < kXkbOffset) return std::nullopt;
    return usageOfEvdev(nativeScanCode - kXkbOffset);
}

std::optional<std::uint32_t> scanCodeOfUsage(std::uint32_t usage) {
    for (const auto& [evdev, u] : evdevToUsage())
        if (u == usage) return evdev + kXkbOffset;
    return std::nullopt;
}

}  // namespace tessarin

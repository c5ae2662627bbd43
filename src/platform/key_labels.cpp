#include "platform/key_labels.h"

#include <X11/keysym.h>

#include <map>

namespace tessarin {

namespace {

struct KeyEntry {
    const char* label;
    std::uint32_t keysym;  // 0: none
};

// Usage codes of the keyboard page (0x07) carry the page in bits 16..23;
// Fn has no page of its own.
constexpr std::uint32_t kb(std::uint32_t usage) {
    return 0x70000 | usage;
}
constexpr std::uint32_t kFnUsage = 0x12;

const std::map<std::uint32_t, KeyEntry>& table() {
    static const std::map<std::uint32_t, KeyEntry> keys = [] {
        std::map<std::uint32_t, KeyEntry> m;
        static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                              "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
        for (std::uint32_t i = 0; i < 26; ++i) m[kb(0x04 + i)] = {letters[i], XK_a + i};
        static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
        for (std::uint32_t i = 0; i < 9; ++i) m[kb(0x1E + i)] = {digits[i], XK_1 + i};
        m[kb(0x27)] = {digits[9], XK_0};
        m[kb(0x28)] = {"ENTER", XK_Return};
        m[kb(0x29)] = {"ESCAPE", XK_Escape};
        m[kb(0x2A)] = {"BACKSPACE", XK_BackSpace};
        m[kb(0x2B)] = {"TAB", XK_Tab};
        m[kb(0x2C)] = {"SPACE", XK_space};
        m[kb(0x2D)] = {"-", XK_minus};
        m[kb(0x2E)] = {"=", XK_equal};
        m[kb(0x2F)] = {"[", XK_bracketleft};
        m[kb(0x30)] = {"]", XK_bracketright};
        m[kb(0x31)] = {"\\", XK_backslash};
        m[kb(0x33)] = {";", XK_semicolon};
        m[kb(0x34)] = {"\"", XK_apostrophe};
        m[kb(0x35)] = {"`", XK_grave};
        m[kb(0x36)] = {",", XK_comma};
        m[kb(0x37)] = {".", XK_period};
        m[kb(0x38)] = {"/", XK_slash};
        m[kb(0x39)] = {"CAPSLOCK", XK_Caps_Lock};
        static const char* const functions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
        for (std::uint32_t i = 0; i < 12; ++i) m[kb(0x3A + i)] = {functions[i], XK_F1 + i};
        m[kb(0x4A)] = {"HOME", XK_Home};
        m[kb(0x4B)] = {"PAGEUP", XK_Prior};
        m[kb(0x4C)] = {"DELETE", XK_Delete};
        m[kb(0x4D)] = {"END", XK_End};
        m[kb(0x4E)] = {"PAGEDOWN", XK_Next};
        m[kb(0x4F)] = {"→", XK_Right};
        m[kb(0x50)] = {"←", XK_Left};
        m[kb(0x51)] = {"↓", XK_Down};
        m[kb(0x52)] = {"↑", XK_Up};
        m[kb(0xE0)] = {"CTRL", XK_Control_L};
        m[kb(0xE4)] = {"CTRL", XK_Control_R};
        m[kb(0xE1)] = {"SHIFT", XK_Shift_L};
        m[kb(0xE5)] = {"SHIFT", XK_Shift_R};
        m[kb(0xE2)] = {"ALT", XK_Alt_L};
        m[kb(0xE6)] = {"ALT", XK_Alt_R};
        m[kb(0xE3)] = {"WIN", XK_Super_L};
        m[kb(0xE7)] = {"WIN", XK_Super_R};
        m[kFnUsage] = {"FN", 0};
        return m;
    }();
    return keys;
}

}  // namespace

QString keyLabel(std::uint32_t usage) {
    const auto& keys = table();
    const auto it = keys.find(usage);
    return it == keys.end() ? QStringLiteral("Unknown") : QString::fromUtf8(it->second.label);
}

std::size_t knownKeyLabelCount() {
    return table().size();
}

std::optional<std::uint32_t> keysymOfUsage(std::uint32_t usage) {
    const auto& keys = table();
    const auto it = keys.find(usage);
    if (it == keys.end() || it->second.keysym == 0) return std::nullopt;
    return it->second.keysym;
}

}  // namespace tessarin

/*
 * Maps USB HID usage codes of physical keys to printable labels and to what X11 needs to bind
 * them. The data sits in maps that are built at first use and only read afterwards. Labels come
 * from the labelled table alone, while keysym lookups go on to a second table of keys without a
 * label. A third table gives fixed X keycodes for keys whose symbol varies with the layout, and a
 * key counts as bindable when either a keysym or a keycode is found.
 */
#include "platform/key_labels.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <map>

namespace tessarin {

namespace {

// The label points at a UTF-8 string literal, so entries can be copied freely and own nothing.
struct KeyEntry {
    const char* label;
    std::uint32_t keysym;  // 0: none
};

// Usage codes of the keyboard page (0x07) carry the page in bits 16..23;
// Fn has no page of its own.
constexpr std::uint32_t kb(std::uint32_t usage) {
    // For example, kb(0x04) gives 0x70004. The argument has to fit in the low 16 bits, or it would
    // change the page.
    return 0x70000 | usage;
}
// Without the page bits this value cannot collide with a key made by kb().
constexpr std::uint32_t kFnUsage = 0x12;

// The map is filled once, on the first call, and handed out by const reference, so iterators into
// it stay valid between calls.
const std::map<std::uint32_t, KeyEntry>& table() {
    static const std::map<std::uint32_t, KeyEntry> keys = [] {
        std::map<std::uint32_t, KeyEntry> m;
        static const char* const letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                              "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
        // Letters run in the same order in both code sets: i = 25 pairs usage 0x1D with "Z" and
        // XK_z. The keysym is the lower-case one, which the key gives without Shift.
        for (std::uint32_t i = 0; i < 26; ++i) m[kb(0x04 + i)] = {letters[i], XK_a + i};
        static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
        // HID puts 0 after 9, but X puts XK_0 before XK_1. The loop therefore stops at 9 (usage
        // 0x26), and 0 gets its own line; XK_1 + 9 would be the colon.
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
        // XK_Prior and XK_Next are X's names for Page Up and Page Down.
        m[kb(0x4B)] = {"PAGEUP", XK_Prior};
        m[kb(0x4C)] = {"DELETE", XK_Delete};
        m[kb(0x4D)] = {"END", XK_End};
        m[kb(0x4E)] = {"PAGEDOWN", XK_Next};
        m[kb(0x4F)] = {"→", XK_Right};
        m[kb(0x50)] = {"←", XK_Left};
        m[kb(0x51)] = {"↓", XK_Down};
        m[kb(0x52)] = {"↑", XK_Up};
        // Left and right modifiers keep separate usages and keysyms but share a label, so a label
        // cannot be turned back into one usage.
        m[kb(0xE0)] = {"CTRL", XK_Control_L};
        m[kb(0xE4)] = {"CTRL", XK_Control_R};
        m[kb(0xE1)] = {"SHIFT", XK_Shift_L};
        m[kb(0xE5)] = {"SHIFT", XK_Shift_R};
        m[kb(0xE2)] = {"ALT", XK_Alt_L};
        m[kb(0xE6)] = {"ALT", XK_Alt_R};
        m[kb(0xE3)] = {"WIN", XK_Super_L};
        m[kb(0xE7)] = {"WIN", XK_Super_R};
        // Fn is listed for its label only; the zero keysym makes keysymOfUsage report none.
        m[kFnUsage] = {"FN", 0};
        return m;
    }();
    return keys;
}

// Keys with no label that a hot key can still use, by their X keysym.
const std::map<std::uint32_t, std::uint32_t>& unlabelledKeysyms() {
    // None of these usages is in table(), so keyLabel answers "Unknown" for them although they can
    // be bound.
    static const std::map<std::uint32_t, std::uint32_t> keys = [] {
        std::map<std::uint32_t, std::uint32_t> m;
        m[kb(0x46)] = XK_Print;
        m[kb(0x47)] = XK_Scroll_Lock;
        m[kb(0x48)] = XK_Pause;
        m[kb(0x49)] = XK_Insert;
        m[kb(0x53)] = XK_Num_Lock;
        m[kb(0x54)] = XK_KP_Divide;
        m[kb(0x55)] = XK_KP_Multiply;
        m[kb(0x56)] = XK_KP_Subtract;
        m[kb(0x57)] = XK_KP_Add;
        m[kb(0x58)] = XK_KP_Enter;
        // As on the main row, 0 follows 9 in HID but comes before 1 in X, so XK_KP_0 stays outside
        // the loop.
        for (std::uint32_t i = 0; i < 9; ++i) m[kb(0x59 + i)] = XK_KP_1 + i;
        m[kb(0x62)] = XK_KP_0;
        m[kb(0x63)] = XK_KP_Decimal;
        m[kb(0x65)] = XK_Menu;
        m[kb(0x66)] = XF86XK_PowerOff;
        m[kb(0x67)] = XK_KP_Equal;
        // Usages 0x68 to 0x73 become F13 to F24.
        for (std::uint32_t i = 0; i < 12; ++i) m[kb(0x68 + i)] = XK_F13 + i;
        m[kb(0x75)] = XK_Help;
        m[kb(0x78)] = XK_Cancel;
        m[kb(0x79)] = XK_Redo;
        m[kb(0x7A)] = XK_Undo;
        m[kb(0x7B)] = XF86XK_Cut;
        m[kb(0x7C)] = XF86XK_Copy;
        m[kb(0x7D)] = XF86XK_Paste;
        m[kb(0x7E)] = XK_Find;
        m[kb(0x7F)] = XF86XK_AudioMute;
        m[kb(0x80)] = XF86XK_AudioRaiseVolume;
        m[kb(0x81)] = XF86XK_AudioLowerVolume;
        m[kb(0x88)] = XK_Hiragana_Katakana;
        m[kb(0x89)] = XK_yen;
        m[kb(0x8A)] = XK_Henkan_Mode;
        m[kb(0x8B)] = XK_Muhenkan;
        m[kb(0x90)] = XK_Hangul;
        m[kb(0x91)] = XK_Hangul_Hanja;
        m[kb(0x92)] = XK_Katakana;
        m[kb(0x93)] = XK_Hiragana;
        m[kb(0x94)] = XK_Zenkaku_Hankaku;
        return m;
    }();
    return keys;
}

// Keys whose symbol depends on the layout (the ISO key beside the left Shift
// gives "<" on one layout and "\\" on another) are bound by their place: X's
// keycode of the evdev key.
const std::map<std::uint32_t, std::uint32_t>& placedKeycodes() {
    // X keycodes are evdev codes plus 8, so the ISO key's 86 becomes 94. These values are keycodes
    // and must not be used as keysyms. No usage here appears in the keysym tables, so a key is
    // bound one way or the other.
    static const std::map<std::uint32_t, std::uint32_t> keys = {
        {kb(0x64), 86 + 8},   // the ISO key beside the left Shift
        {kb(0x85), 121 + 8},  // keypad comma
        {kb(0x87), 89 + 8},   // Ro
        {kb(0x8C), 95 + 8},   // keypad Japanese comma
        {kb(0xB6), 179 + 8},  // keypad (
        {kb(0xB7), 180 + 8},  // keypad )
    };
    return keys;
}

}  // namespace

// "Unknown" means only that there is no label, so it says nothing about whether the key can be
// bound.
QString keyLabel(std::uint32_t usage) {
    const auto& keys = table();
    const auto it = keys.find(usage);
    return it == keys.end() ? QStringLiteral("Unknown") : QString::fromUtf8(it->second.label);
}

std::size_t knownKeyLabelCount() {
    return table().size();
}

// The labelled table decides first; the second one is asked only when the usage is missing there.
std::optional<std::uint32_t> keysymOfUsage(std::uint32_t usage) {
    const auto& keys = table();
    const auto it = keys.find(usage);
    if (it != keys.end()) {
        // Turns the table's zero into an empty result, so that callers do not take 0 for a keysym.
        if (it->second.keysym == 0) return std::nullopt;
        return it->second.keysym;
    }
    const auto other = unlabelledKeysyms().find(usage);
    if (other == unlabelledKeysyms().end()) return std::nullopt;
    return other->second;
}

std::optional<std::uint32_t> placedKeycodeOfUsage(std::uint32_t usage) {
    const auto it = placedKeycodes().find(usage);
    if (it == placedKeycodes().end()) return std::nullopt;
    return it->second;
}

// Fn fails both lookups, while usage 0x70064 passes through its keycode. This looks at the tables
// only; registering the key can still fail with HotKeyError.
bool canBindUsage(std::uint32_t usage) {
    return keysymOfUsage(usage).has_value() || placedKeycodeOfUsage(usage).has_value();
}

}  // namespace tessarin

#pragma once

// Physical keys from the platform's key events: the evdev code inside the
// native scan code (X11 and Wayland keycodes are evdev codes plus 8) turned
// into the USB HID usage code the hot keys store.

#include <cstdint>
#include <optional>

namespace tessarin {

// The usage of an evdev key code; none for keys the table lacks.
[[nodiscard]] std::optional<std::uint32_t> usageOfEvdev(std::uint32_t evdevCode);
// The usage of a key event's native scan code (an XKB keycode).
[[nodiscard]] std::optional<std::uint32_t> usageOfScanCode(std::uint32_t nativeScanCode);
// The native scan code of a usage, for tests that synthesise key events.
[[nodiscard]] std::optional<std::uint32_t> scanCodeOfUsage(std::uint32_t usage);

}  // namespace tessarin

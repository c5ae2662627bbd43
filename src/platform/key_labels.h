#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tessarin {

// The printable label of a physical key (USB HID usage code) for the
// hot-key pages: "A", "F5", "→", ...; "Unknown" outside the table.
[[nodiscard]] QString keyLabel(std::uint32_t usage);
// How many keys have a label.
[[nodiscard]] std::size_t knownKeyLabelCount();
// The X keysym of a key with a label; none for Fn, which X does not see.
[[nodiscard]] std::optional<std::uint32_t> keysymOfUsage(std::uint32_t usage);
// The X keycode of a key bound by its place rather than its symbol.
[[nodiscard]] std::optional<std::uint32_t> placedKeycodeOfUsage(std::uint32_t usage);
// Whether a system-wide hot key can be made with that key.
[[nodiscard]] bool canBindUsage(std::uint32_t usage);

}  // namespace tessarin

#pragma once

// System-wide hot keys as the hot-key manager reaches them. The X11 form
// grabs keys on the root window; where no such mechanism is reachable
// (Wayland, no display) the form in use registers nothing and says why once.

#include "enum/enums.h"

#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tessarin {

struct HotKeyBinding {
    QString id;
    std::uint32_t usage = 0;  // USB HID usage code of the physical key
    std::vector<KeyboardModifier> modifiers;
};

// A combination the desktop refused (another program holds it, or the key
// has no code on this keyboard).
class HotKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HotKeyPlatform {
public:
    virtual ~HotKeyPlatform() = default;
    // Drops every registration of the application.
    virtual QFuture<void> unregisterAll() = 0;
    // `onKeyDown` runs on the UI thread for every press of the combination.
    // Fails with HotKeyError for this binding only.
    virtual QFuture<void> registerHotKey(const HotKeyBinding& binding, std::function<void()> onKeyDown) = 0;
};

// The X11 form on `display` (empty: $DISPLAY) with its own connection to
// the server, so it works under any Qt platform plugin, opened at the first
// registration; the unavailable form on Wayland, and from the first
// registration on when no X server answers.
[[nodiscard]] std::unique_ptr<HotKeyPlatform> createHotKeyPlatform(const QString& display = {});

}  // namespace tessarin

#pragma once

// Whether the desktop is light or dark. Qt 6.4 has no colour-scheme hint,
// so on Linux the desktop portal's "color-scheme" setting decides, and the
// palette's lightness stands in when there is no session bus, no portal or
// no preference.

#include "enum/enums.h"

#include <QDBusConnection>
#include <QFuture>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace tessarin {

class PlatformBrightness {
public:
    virtual ~PlatformBrightness() = default;
    // Never fails: whatever cannot be asked gives the fallback's answer.
    virtual QFuture<Brightness> currentBrightness() = 0;
    // Calls `onChange` on `context`'s thread whenever the desktop's
    // preference changes, until `context` is destroyed. Without a source of
    // changes it never calls.
    virtual void watchChanges(QObject* context, std::function<void()> onChange) {
        (void)context;
        (void)onChange;
    }
};

class DesktopPortalBrightness final : public PlatformBrightness {
public:
    using Fallback = std::function<Brightness()>;

    // Asks the portal on `bus` (the session bus by default); `fallback` is
    // the palette's answer by default.
    explicit DesktopPortalBrightness(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     Fallback fallback = paletteBrightness, int timeoutMs = 1000);

    QFuture<Brightness> currentBrightness() override;
    // The portal's "SettingChanged" for the colour scheme.
    void watchChanges(QObject* context, std::function<void()> onChange) override;

    // The portal's value: 1 prefers dark, 2 prefers light; 0 (no preference)
    // and unknown values give none.
    [[nodiscard]] static std::optional<Brightness> fromColorScheme(std::uint32_t value);
    // Dark when the application palette's window colour is dark; light
    // without a GUI application.
    [[nodiscard]] static Brightness paletteBrightness();

private:
    QDBusConnection bus_;
    Fallback fallback_;
    int timeoutMs_;
};

}  // namespace tessarin

/*
 * Gives the panel's colours and shadows for the current brightness. Each colour holds a dark and a
 * light value, and pick() chooses between them at the moment of the call. brightness() asks the
 * installed source first and falls back to the desktop palette when there is none or it throws.
 */
#include "accel/views/app_colors.h"

#include "platform/platform_brightness.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"

#include <QPointer>

#include <stdexcept>

namespace tessarin {

namespace {

// A function-local static is built on first use, so a colour asked for during static
// initialisation still finds a valid, empty source.
AppColors::BrightnessSource& source() {
    static AppColors::BrightnessSource installed;
    return installed;
}

// The dark value comes first. The result is a plain colour, so a caller that keeps it must ask
// again after a brightness change.
QColor pick(QRgb dark, QRgb light) {
    return QColor::fromRgba(AppColors::isDark() ? dark : light);
}

// Replaces the alpha and does not multiply it: an opaque colour and a half-transparent one both
// end at the given value, in 0..1.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

void AppColors::setBrightnessSource(BrightnessSource installed) {
    source() = std::move(installed);
}

// The source may outlive the container, so it holds a guarded pointer and throws once the
// container is gone; brightness() catches that and uses the desktop's value.
AppColors::BrightnessSource AppColors::containerSource(StateContainer& container) {
    QPointer<StateContainer> guard(&container);
    return [guard]() -> Brightness {
        if (!guard) throw std::runtime_error("the state container is gone");
        return guard->read(currentBrightnessProvider);
    };
}

Brightness AppColors::brightness() {
    if (const auto& read = source()) {
        try {
            return read();
        } catch (...) {
            // Early in start-up or late in shutdown: the desktop decides.
        }
    }
    return DesktopPortalBrightness::paletteBrightness();
}

QColor AppColors::textPrimary() { return pick(0xFFE8EAED, 0xFF1A1C1E); }
QColor AppColors::textSecondary() { return pick(0xFFA8B0BC, 0xFF99A1AF); }
QColor AppColors::textTertiary() { return pick(0xFF747D8C, 0xFFD1D5DC); }
QColor AppColors::featureText() { return pick(0xFFC2C8D2, 0xFF4A5565); }
QColor AppColors::pageBg() { return pick(0xFF0F1115, 0xFFF8F9FA); }
QColor AppColors::surface() { return pick(0xFF181B20, 0xFFFFFFFF); }
QColor AppColors::surfaceLow() { return pick(0xFF20242B, 0xFFF9FAFB); }
QColor AppColors::border() { return pick(0xFF303640, 0xFFF3F4F6); }
QColor AppColors::onPrimaryAction() { return pick(0xFF101113, 0xFFFFFFFF); }

QColor AppColors::greenBg(double alpha) {
    return withAlpha(QColor::fromRgba(kGreen), alpha);
}

// The tint is the primary text colour, so the shadow is a pale glow in dark mode and a dark shade
// in light mode. Dark mode needs more opacity, 0.28 against 0.10 for the first layer.
std::vector<AppShadow> AppColors::cardShadow() {
    return {AppShadow{withAlpha(textPrimary(), isDark() ? 0.28 : 0.10), {0, 1}, isDark() ? 10.0 : 3.0, 0},
            AppShadow{withAlpha(textPrimary(), isDark() ? 0.18 : 0.10), {0, 1}, isDark() ? 6.0 : 2.0, 0}};
}

std::vector<AppShadow> AppColors::selectedShadow() {
    return {AppShadow{withAlpha(textPrimary(), isDark() ? 0.38 : 0.20), {0, 2}, 6.0, 0},
            AppShadow{withAlpha(textPrimary(), isDark() ? 0.22 : 0.10), {0, 1}, 3.0, 0}};
}

}  // namespace tessarin

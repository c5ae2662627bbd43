/*
 * Looks colours up in one table of dark and light pairs, asking for the brightness on every call,
 * so a colour already fetched does not change with the theme. The colour getters go through
 * pick(), which asks brightness(), which in turn tries the installed source and falls back to the
 * desktop. inverted() and follow() work the other way: they find the name from a colour's value,
 * then take that name's value for another brightness. The installed source is the only state kept
 * here.
 */
#include "accel/views/kit/app_colors.h"

#include "platform/platform_brightness.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"
#include "widgets/theme.h"

#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessarin {

namespace {

// Built on first use, so it is ready even for a call during static initialisation. It starts
// empty, which brightness() takes as having no source.
AppColors::BrightnessSource& source() {
    static AppColors::BrightnessSource installed;
    return installed;
}

// The named colours, dark and light; text colours first, so that a white
// text is read as the text on a primary action, not the light surface.
enum Named { kTextPrimary, kTextSecondary, kTextTertiary, kFeatureText, kOnPrimaryAction, kPageBg, kSurface,
             kSurfaceLow, kBorder };
// Indexed by Named without a check, so the pairs must keep the enum's order and number.
constexpr std::pair<QRgb, QRgb> kNamed[] = {
    {0xFFE8EAED, 0xFF1A1C1E}, {0xFFA8B0BC, 0xFF99A1AF}, {0xFF747D8C, 0xFFD1D5DC},
    {0xFFC2C8D2, 0xFF4A5565}, {0xFF101113, 0xFFFFFFFF}, {0xFF0F1115, 0xFFF8F9FA},
    {0xFF181B20, 0xFFFFFFFF}, {0xFF20242B, 0xFFF9FAFB}, {0xFF303640, 0xFFF3F4F6},
};

QColor valueIn(Named name, Brightness brightness) {
    const auto& [dark, light] = kNamed[name];
    return QColor::fromRgba(brightness == Brightness::dark ? dark : light);
}

// Matches either column, and the first hit wins: 0xFFFFFFFF gives kOnPrimaryAction, never
// kSurface, whose light value is the same.
std::optional<Named> nameOf(QRgb rgb) {
    for (int name = 0; name < int(std::size(kNamed)); ++name)
        if (rgb == kNamed[name].first || rgb == kNamed[name].second) return Named(name);
    return std::nullopt;
}

QColor pick(Named name) {
    return valueIn(name, AppColors::brightness());
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

void AppColors::setBrightnessSource(BrightnessSource installed) {
    source() = std::move(installed);
}

AppColors::BrightnessSource AppColors::containerSource(StateContainer& container) {
    // A QPointer turns null when the container is destroyed, so a source that outlives it throws
    // instead of reading freed memory; brightness() catches that.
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

QColor AppColors::textPrimary() { return pick(kTextPrimary); }
QColor AppColors::textSecondary() { return pick(kTextSecondary); }
QColor AppColors::textTertiary() { return pick(kTextTertiary); }
QColor AppColors::featureText() { return pick(kFeatureText); }
QColor AppColors::pageBg() { return pick(kPageBg); }
QColor AppColors::surface() { return pick(kSurface); }
QColor AppColors::surfaceLow() { return pick(kSurfaceLow); }
QColor AppColors::border() { return pick(kBorder); }
QColor AppColors::onPrimaryAction() { return pick(kOnPrimaryAction); }

// Expects a colour of the brightness in force, since the result is the opposite of that, whichever
// column matched. In light mode 0xFF1A1C1E becomes 0xFFE8EAED. rgb() ignores the alpha, so
// translucent colours match too, and their alpha is put back afterwards.
QColor AppColors::inverted(const QColor& named) {
    const auto name = nameOf(named.rgb());
    if (!name) return named;
    QColor color = valueIn(*name, isDark() ? Brightness::light : Brightness::dark);
    color.setAlpha(named.alpha());
    return color;
}

void AppColors::follow(QWidget* widget) {
    // The names are taken now, from the colours as they were set, so a
    // colour changed in between by another hand is not read as a name.
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        Named name;
        int alpha;
    };
    std::vector<Entry> entries;
    const QPalette palette = widget->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            // Takes only roles set on this widget itself; inherited ones are left to follow the
            // parent.
            if (!palette.isBrushSet(group, role)) continue;
            const QColor color = palette.color(group, role);
            if (const auto name = nameOf(color.rgb())) entries.push_back({group, role, *name, color.alpha()});
        }
    }
    if (entries.empty()) return;
    // The widget is the connection's context, so the connection ends with it and the captured
    // pointer is not used after that.
    QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, widget, [widget, entries = std::move(entries)] {
        const Brightness now = brightness();
        // Starts from the palette of the moment, so roles without an entry keep later changes,
        // while recorded roles are overwritten.
        QPalette next = widget->palette();
        for (const Entry& e : entries) {
            QColor color = valueIn(e.name, now);
            color.setAlpha(e.alpha);
            next.setColor(e.group, e.role, color);
        }
        widget->setPalette(next);
    });
}

QColor AppColors::greenBg(double alpha) {
    return withAlpha(QColor::fromRgba(kGreen), alpha);
}

namespace {

// A shadow darkens what is under it: the light text colour of the dark
// theme would paint a glow round each card instead.
QColor shadowInk() {
    return AppColors::isDark() ? QColor(Qt::black) : AppColors::textPrimary();
}

}  // namespace

// Dark mode needs stronger, wider shadows to show: black at 0.28 with blur 10, against 0xFF1A1C1E
// at 0.10 with blur 3 in light.
std::vector<AppShadow> AppColors::cardShadow() {
    return {AppShadow{withAlpha(shadowInk(), isDark() ? 0.28 : 0.10), {0, 1}, isDark() ? 10.0 : 3.0, 0},
            AppShadow{withAlpha(shadowInk(), isDark() ? 0.18 : 0.10), {0, 1}, isDark() ? 6.0 : 2.0, 0}};
}

// Here only the ink and its strength depend on the brightness; offsets and blurs stay the same.
std::vector<AppShadow> AppColors::selectedShadow() {
    return {AppShadow{withAlpha(shadowInk(), isDark() ? 0.38 : 0.20), {0, 2}, 6.0, 0},
            AppShadow{withAlpha(shadowInk(), isDark() ? 0.22 : 0.10), {0, 1}, 3.0, 0}};
}

}  // namespace tessarin

#include "pages/app_theme.h"

#include "common/colors.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/theme.h"
#include "widgets/theme_follow.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

namespace tessarin {

namespace {

// Widgets that were handed role colours in a palette of their own at
// construction take the same roles of the new scheme, in place. Widgets
// that set their colours again on the theme's notice do so after this.
void restylePalettes(const ColorScheme& from, const ColorScheme& to) {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->testAttribute(Qt::WA_SetPalette)) continue;
        QPalette palette = widget->palette();
        bool changed = false;
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int r = 0; r < QPalette::NColorRoles; ++r) {
                const auto role = QPalette::ColorRole(r);
                if (!palette.isBrushSet(group, role)) continue;
                const QColor now = palette.color(group, role);
                const QColor next = restyledColor(now, from, to);
                if (next == now) continue;
                palette.setColor(group, role, next);
                changed = true;
            }
        }
        if (changed) widget->setPalette(palette);
    }
}

}  // namespace

void applyColorScheme(const ColorScheme& scheme) {
    auto& host = ThemeHost::instance();
    // The first scheme is always set, which puts the palette in force. The
    // standard theme is not worked out just to be replaced; widgets styled
    // with it were made only if something read it.
    Theme theme = host.isBuilt() ? host.theme() : Theme{};
    if (host.isSet() && theme.colors == scheme) return;
    if (host.isBuilt()) restylePalettes(theme.colors, scheme);
    theme.colors = scheme;
    // The derived colours the views read are cached per scheme.
    if (globalState().theme.isSet()) globalState().theme.set(std::make_shared<CommonTheme>(scheme, TextScale::current()));
    ThemeHost::instance().setTheme(std::move(theme));
    // Widgets that take colours only when they paint still need a paint.
    for (QWidget* widget : QApplication::allWidgets()) widget->update();
}

void followAppTheme(StateContainer& container, QObject* owner) {
    container.listen(
        owner, appColorSchemeProvider,
        [](const std::optional<ColorScheme>&, const ColorScheme& next) { applyColorScheme(next); },
        Fire::immediately);
    // Views that follow the brightness in listeners of their own are told
    // after this one, made earlier: the new colours are in force by then.
    // The scheme is worked out from the new brightness here: the derived
    // scheme may hear of the change only after this listener.
    QPointer<StateContainer> guard(&container);
    container.listen(owner, currentBrightnessProvider,
                     [guard](const std::optional<Brightness>&, const Brightness& brightness) {
                         if (!guard) return;
                         const ColorScheme scheme = guard->read(genColorSchemeProvider(brightness));
                         const bool pureBlack = guard->read(themeSettingProvider).pureBlack;
                         applyColorScheme(
                             ColorSchemeExtension::toPureBlack(scheme, pureBlack && brightness == Brightness::dark));
                     });
}

}  // namespace tessarin

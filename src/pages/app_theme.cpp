#include "pages/app_theme.h"

#include "common/colors.h"
#include "common/measure.h"
#include "common/text_scale.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace tessarin {

void applyColorScheme(const ColorScheme& scheme) {
    Theme theme = currentTheme();
    if (theme.colors == scheme) return;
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

#include "pages/app_theme.h"

#include "common/measure.h"
#include "common/text_scale.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"
#include "providers/global_state.h"
#include "widgets/theme.h"

#include <QApplication>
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
}

}  // namespace tessarin

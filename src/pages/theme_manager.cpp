#include "pages/theme_manager.h"

#include "common/text_scale.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QEvent>

namespace tessarin {

ThemeManager::ThemeManager(QWidget* child, std::function<void(const Size&)> onViewSize, QWidget* parent)
    : QWidget(parent), child_(child), onViewSize_(std::move(onViewSize)) {
    child->setParent(this);
}

void ThemeManager::followThemeSettings(StateContainer& container) {
    container.listen(
        this, select(themeSettingProvider, [](const ThemeProps& p) { return p.textScale; }),
        [this](const auto&, const ThemeProps::TextScale& next) { build(next); }, Fire::immediately);
}

double ThemeManager::effectiveScale(const ThemeProps::TextScale& textScale) {
    return TextScale::resolve(textScale.enable, textScale.scale);
}

void ThemeManager::build(const ThemeProps::TextScale& textScale) {
    const double scale = effectiveScale(textScale);
    const bool changed = scale != TextScale::current();
    TextScale::setCurrent(scale);
    const Theme& theme = currentTheme();
    globalState().measure.set(std::make_shared<Measure>(theme.text, scale));
    globalState().theme.set(std::make_shared<CommonTheme>(theme.colors, scale));
    if (!changed) return;
    // Sizes read the scale when they lay out: ask every widget below (and
    // the theme's listeners) to lay out and paint again now.
    ThemeHost::instance().setTheme(theme);
    for (auto* widget : findChildren<QWidget*>()) {
        QEvent fontChange(QEvent::FontChange);
        QCoreApplication::sendEvent(widget, &fontChange);
        widget->updateGeometry();
        widget->update();
    }
}

std::shared_ptr<Measure> ThemeManager::measure() {
    return globalState().measure.isSet() ? globalState().measure.get() : nullptr;
}

std::shared_ptr<CommonTheme> ThemeManager::theme() {
    return globalState().theme.isSet() ? globalState().theme.get() : nullptr;
}

void ThemeManager::resizeEvent(QResizeEvent*) {
    // The size is reported first: what the children's layout schedules for
    // after the frame then runs after the new size has been written.
    if (onViewSize_) onViewSize_(Size{static_cast<double>(width()), static_cast<double>(height())});
    if (child_) child_->setGeometry(rect());
}

}  // namespace tessarin

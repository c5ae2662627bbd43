#pragma once

#include "common/measure.h"
#include "models/config.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace tessarin {

class StateContainer;

// Wraps every page: applies the user's text scale (0.8 to 1.4) at each
// build, with fresh text metrics and colour caches, and reports the drawing
// area's size on every layout, from which the layout mode follows.
class ThemeManager final : public QWidget {
    Q_OBJECT
public:
    // `onViewSize` is ThemeAction.updateViewSize.
    ThemeManager(QWidget* child, std::function<void(const Size&)> onViewSize, QWidget* parent = nullptr);

    // Rebuilds on every change of the theme settings' text scale, now included.
    void followThemeSettings(StateContainer& container);
    // One build: the effective scale, new metrics and theme caches, and every
    // text below laid out again at once.
    void build(const ThemeProps::TextScale& textScale);

    [[nodiscard]] static double effectiveScale(const ThemeProps::TextScale& textScale);
    // The metrics and colours of the last build; none before the first.
    [[nodiscard]] static std::shared_ptr<Measure> measure();
    [[nodiscard]] static std::shared_ptr<CommonTheme> theme();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> child_;
    std::function<void(const Size&)> onViewSize_;
};

}  // namespace tessarin

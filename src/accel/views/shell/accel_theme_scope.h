#pragma once

// The service layer's wrappers around the shell: a scope that follows the
// current brightness. Its subtree is built once and restyles in place on a
// change (the theme host's notice and a repaint reach every widget), so the
// pages pushed in it, their state and their scroll positions stay.

#include "enum/enums.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessarin {

class StateContainer;

class AccelThemeScope final : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*()>;

    // The container outlives the scope.
    AccelThemeScope(StateContainer& container, Builder build, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* child() const { return child_; }
    [[nodiscard]] Brightness brightness() const { return brightness_; }

private:
    Brightness brightness_;
    QPointer<QWidget> child_;
};

// The home the application's root shows, under the theme scope; the start
// stage and the usage rules wrap the home inside `buildHome`.
[[nodiscard]] QWidget* wrapHome(StateContainer& container, AccelThemeScope::Builder buildHome);

}  // namespace tessarin

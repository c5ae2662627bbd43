#pragma once

#include "common/render.h"
#include "models/config.h"
#include "platform/window_platform.h"
#include "providers/actions/system_action.h"

#include <QPointer>
#include <QWidget>

namespace tessarin {

// The facade through which the rest of the system reaches the one main
// window: set-up at start, show, hide, close and the window's own controls.
// It keeps no state of its own beyond the shut-down's close.
class AppWindow final : public WindowPort {
public:
    static constexpr QSize kMinimumSize{380, 400};

    AppWindow(QWidget* window, Render& render, WindowPlatform& platform);

    // Frameless under our own header, placed, sized and with close prevention
    // on; not shown. The single-instance lock and the URL scheme come before
    // it in start-up.
    void init(const WindowProps& props);

    QFuture<std::optional<bool>> isVisible() override;
    void show() override;
    void hide() override;
    // Lets the close through once; used only at shut-down.
    QFuture<void> close() override;
    // True while the shut-down closes the window: the close is not refused.
    [[nodiscard]] bool closing() const { return closing_; }

    [[nodiscard]] bool isMaximized() const;
    void setMaximized(bool maximized);
    [[nodiscard]] bool isAlwaysOnTop() const;
    void setAlwaysOnTop(bool onTop);
    void minimize();

    [[nodiscard]] QWidget* widget() const { return window_; }

private:
    QPointer<QWidget> window_;
    Render& render_;
    WindowPlatform& platform_;
    bool closing_ = false;
};

}  // namespace tessarin

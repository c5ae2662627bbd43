#include "pages/app_window.h"

#include "common/print.h"
#include "manager/window_placement.h"

#include <QWindow>

namespace tessarin {

AppWindow::AppWindow(QWidget* window, Render& render, WindowPlatform& platform)
    : window_(window), render_(render), platform_(platform) {}

void AppWindow::init(const WindowProps& props) {
    if (!window_) throw std::logic_error("the window is gone");
    window_->setWindowFlag(Qt::FramelessWindowHint, true);
    window_->setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    const QString unavailable = platform_.placementUnavailable();
    if (unavailable.isEmpty()) {
        // The centring uses the size the window has now; the stored size
        // applies below, keeping the corner found here.
        if (auto position = restoredPosition(props, platform_.displays(), platform_.cursor(), window_->size())) {
            window_->move(*position);
        }
    } else {
        CommonPrint::log("window position not restored: " + unavailable.toStdString());
    }

    window_->setWindowState(window_->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized |
                                                         Qt::WindowMinimized));
    const Size size = WindowPropsExt::size(props);
    window_->resize(static_cast<int>(size.width), static_cast<int>(size.height));
    window_->setMinimumSize(kMinimumSize);
}

QFuture<std::optional<bool>> AppWindow::isVisible() {
    const bool visible = window_ && window_->isVisible();
    CommonPrint::log(std::string("window visible check: ") + (visible ? "true" : "false"));
    return QtFuture::makeReadyFuture(std::optional<bool>(visible));
}

void AppWindow::show() {
    render_.resume();
    if (!window_) return;
    window_->show();
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->raise();
    window_->activateWindow();
}

void AppWindow::hide() {
    render_.pause();
    if (window_) window_->hide();
}

QFuture<void> AppWindow::close() {
    closing_ = true;
    // A window class that still refuses every close in its own handler is
    // at least taken off the screen; the process ends right after.
    if (window_ && !window_->close()) window_->hide();
    return QtFuture::makeReadyFuture();
}

bool AppWindow::isMaximized() const {
    return window_ && window_->isMaximized();
}

void AppWindow::setMaximized(bool maximized) {
    if (!window_) return;
    if (maximized) {
        window_->showMaximized();
    } else {
        window_->showNormal();
    }
}

bool AppWindow::isAlwaysOnTop() const {
    return window_ && window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void AppWindow::setAlwaysOnTop(bool onTop) {
    if (!window_) return;
    const bool visible = window_->isVisible();
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a window flag hides the window.
    if (visible) window_->show();
}

void AppWindow::minimize() {
    if (window_) window_->showMinimized();
}

}  // namespace tessarin

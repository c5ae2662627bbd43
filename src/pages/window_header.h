#pragma once

#include "common/layout.h"

#include <QColor>

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tessarin {

class AnimationController;
class AppWindow;
class CommonIconButton;

// Our own title bar: a band of kHeaderHeight over the full width that moves
// the window when dragged and toggles maximised on a double click, with pin,
// minimise, maximise/restore and close at its right end.
class WindowHeader final : public QWidget {
    Q_OBJECT
public:
    // `backOrExit` is what the close button asks (SystemAction.handleBackOrExit).
    WindowHeader(AppWindow& window, std::function<void()> backOrExit, QWidget* parent = nullptr);

    [[nodiscard]] bool maximized() const { return maximized_; }
    [[nodiscard]] bool alwaysOnTop() const { return alwaysOnTop_; }
    void toggleMaximized();
    void togglePin();

    [[nodiscard]] CommonIconButton* pinButton() const { return pin_; }
    [[nodiscard]] CommonIconButton* minimizeButton() const { return minimize_; }
    [[nodiscard]] CommonIconButton* maximizeButton() const { return maximize_; }
    [[nodiscard]] CommonIconButton* closeButton() const { return close_; }

    [[nodiscard]] QSize sizeHint() const override;
    // The band's colour as drawn now; a theme change blends over 200 ms.
    [[nodiscard]] QColor bandColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void readFlags();
    void syncIcons();
    void themeChanged();

    AppWindow& window_;
    std::function<void()> backOrExit_;
    bool maximized_ = false;
    bool alwaysOnTop_ = false;
    // Where a drag grabbed the window, when the desktop cannot move it itself.
    std::optional<QPoint> dragOffset_;
    CommonIconButton* pin_;
    CommonIconButton* minimize_;
    CommonIconButton* maximize_;
    CommonIconButton* close_;
    AnimationController* blend_;
    QColor bandFrom_;
    QColor bandTo_;
};

// Lays its child out below an empty band of kHeaderHeight and the header
// over that band.
class WindowHeaderContainer final : public QWidget {
    Q_OBJECT
public:
    WindowHeaderContainer(QWidget* child, WindowHeader* header, QWidget* parent = nullptr);
    [[nodiscard]] WindowHeader* header() const { return header_; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWidget> child_;
    WindowHeader* header_;
};

}  // namespace tessarin

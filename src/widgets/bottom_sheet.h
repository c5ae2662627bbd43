#pragma once

#include "widgets/navigator.h"

#include <QColor>

#include <chrono>
#include <optional>

namespace tessarin {

// The standard modal bottom sheet of the narrow layout.
struct BottomSheetMotion {
    static constexpr std::chrono::milliseconds enter{250};
    static constexpr std::chrono::milliseconds exit{200};
    static constexpr int barrierAlpha = 138;
    static constexpr int maxWidth = 640;
    // Without scroll control the sheet takes at most this part of the height.
    static constexpr double maxHeightRatio = 9.0 / 16.0;
    static constexpr double topRadius = 28;
    // A downward drag past this part of the sheet's height dismisses it.
    static constexpr double dismissFraction = 0.5;
};

// The sheet's surface: top corners rounded, dragged down to dismiss.
class BottomSheet final : public QWidget {
    Q_OBJECT
public:
    BottomSheet(QWidget* content, std::optional<QColor> background, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* content() const { return content_; }
    [[nodiscard]] QColor background() const;
    [[nodiscard]] int dragOffset() const { return drag_; }

signals:
    void dragChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* content_;
    std::optional<QColor> background_;
    std::optional<double> pressY_;
    int drag_ = 0;
};

// A modal route with a bottom sheet over black at 138: centred, at most 640
// wide, at most 9/16 of the area high unless scroll control is on. A click
// on the barrier, Esc or a downward drag closes it.
class ModalBottomSheetRoute final : public Route {
    Q_OBJECT
public:
    struct Options {
        bool scrollControlled = false;
        std::optional<QColor> backgroundColor;
    };
    ModalBottomSheetRoute(QWidget* content, Options options);

    [[nodiscard]] BottomSheet* sheet() const { return qobject_cast<BottomSheet*>(page()); }
    [[nodiscard]] const Options& options() const { return options_; }
    [[nodiscard]] QRect pageGeometry(const QRect& area) const override;
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;

private:
    Options options_;
};

}  // namespace tessarin

#pragma once

#include "widgets/navigator.h"

#include <QColor>
#include <QMargins>
#include <QSize>

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

namespace tessarin {

// The motion and look of the modal side sheet.
struct SideSheetMotion {
    static constexpr std::chrono::milliseconds enter{300};
    static constexpr std::chrono::milliseconds exit{200};
    // Black at 54 %.
    static constexpr int barrierAlpha = 138;
    static constexpr int defaultMaxWidth = 360;
    static constexpr int unboundedWidth = std::numeric_limits<int>::max();

    // The sheet's left edge in a layout `layoutWidth` wide at `progress`
    // (0: just outside the right edge, 1: flush with it).
    [[nodiscard]] static double sheetX(double layoutWidth, double sheetWidth, double progress) {
        return layoutWidth - sheetWidth * progress;
    }
    // The eased progress of the route's animation value, in and out alike.
    [[nodiscard]] static double progress(double value);
};

// The sheet's surface: a square panel in the background colour around the
// content, as wide as the content asks up to the limit and as high as the
// navigator's area. Reports its size once per real change.
class SideSheet final : public QWidget {
    Q_OBJECT
public:
    SideSheet(QWidget* content, int maxWidth, std::optional<QColor> background, QWidget* parent = nullptr);

    [[nodiscard]] QWidget* content() const { return content_; }
    // Replaces the content (built from the sheet's own context).
    void setContent(QWidget* content);
    [[nodiscard]] int maxWidth() const { return maxWidth_; }
    // The width the sheet takes: the content's preferred width up to the limit.
    [[nodiscard]] int sheetWidth() const;
    [[nodiscard]] QColor background() const;

signals:
    void sizeReported(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QWidget* content_;
    int maxWidth_;
    std::optional<QColor> background_;
    QSize reported_;
};

// A modal route with a side sheet that slides in from the right edge of the
// navigator's area over a darkened, optionally blurred, backdrop. A click on
// the backdrop, a back request or a pop by the content closes it.
class ModalSideSheetRoute final : public Route {
    Q_OBJECT
public:
    struct Options {
        int maxWidth = SideSheetMotion::defaultMaxWidth;
        std::optional<QColor> backgroundColor;
        bool scrollControlled = false;  // kept for callers; no effect on the layout
        bool blur = false;
    };
    ModalSideSheetRoute(QWidget* content, Options options);

    [[nodiscard]] SideSheet* sheet() const;
    [[nodiscard]] const Options& options() const { return options_; }
    // The part of the area the barrier's accessible region leaves out: the sheet.
    [[nodiscard]] QMargins barrierClip() const { return barrierClip_; }

    [[nodiscard]] QRect pageGeometry(const QRect& area) const override;
    [[nodiscard]] double barrierProgress(const RouteMotion& motion) const override;
    void paintTransition(QPainter& painter, const QPixmap& page, const QRect& area,
                         const RouteMotion& motion) const override;

signals:
    void barrierClipChanged(QMargins clip);

private:
    void setSheetSize(QSize size);

    Options options_;
    QMargins barrierClip_;
};

// Pushes a side sheet with `content` on the navigator nearest to `context`.
// Empty future when there is no navigator.
QFuture<std::optional<QVariant>> showModalSideSheet(QWidget* context, QWidget* content,
                                                   ModalSideSheetRoute::Options options);

}  // namespace tessarin

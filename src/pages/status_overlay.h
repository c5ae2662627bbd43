#pragma once

#include "manager/status_queue.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPropertyAnimation;

namespace tessarin {

class AnimatedSwitcher;
class CommonButton;

struct NoticeCardStyle {
    static constexpr int maxWidth = 500;
    static constexpr int minHeight = 54;
    static constexpr int paddingX = 16;
    static constexpr int paddingY = 8;
    static constexpr int gap = 16;
    static constexpr double radius = 14;
    static constexpr double elevation = 10;
    static constexpr int maxLines = 3;
    // A drag this far sideways, in share of the card's width, sends it away.
    static constexpr double swipeShare = 0.3;
};

// One notice: its text in at most three lines, the last cut with an
// ellipsis, and the action's button when it has one. Swiping it sideways
// dismisses it.
class NoticeCard final : public QWidget {
    Q_OBJECT
public:
    NoticeCard(const CommonMessage& message, QWidget* parent = nullptr);

    std::function<void()> onSwipe;
    std::function<void()> onAction;

    // The lines as drawn at the present width.
    [[nodiscard]] QStringList shownLines() const;
    [[nodiscard]] CommonButton* actionButton() const { return button_; }
    // Height for a width, the shadow's margin included.
    [[nodiscard]] int heightFor(int width) const;
    [[nodiscard]] static int shadowMargin();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QStringList layoutLines(int textWidth) const;
    [[nodiscard]] int textWidthFor(int width) const;
    [[nodiscard]] QFont textFont() const;

    QString text_;
    CommonButton* button_ = nullptr;
    QWidget* compact_ = nullptr;
    std::optional<double> pressX_;
    double dragX_ = 0;
};

// Lays the notice layer over its child: the current notice near the top
// right, below the overlay offset (96) plus the top padding plus 8, a new
// one fading through the old.
class StatusManager final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOverlayTopOffset = 96;
    static constexpr int kLayerGap = 8;
    static constexpr int kLayerPaddingX = 12;
    // A new notice of another size grows or shrinks the layer this long.
    static constexpr std::chrono::milliseconds kSizeChange{100};

    StatusManager(QWidget* child, StatusQueue& queue, QWidget* parent = nullptr);

    void setTopPadding(int padding);
    // The card on screen, if any.
    [[nodiscard]] NoticeCard* currentCard() const;
    [[nodiscard]] QWidget* layer() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // `animate`: a change of the layer's size moves over kSizeChange.
    void place(bool animate = false);
    [[nodiscard]] QSize cardSize(const NoticeCard& card) const;

    QPointer<QWidget> child_;
    QPointer<QPropertyAnimation> sizeAnimation_;
    StatusQueue& queue_;
    AnimatedSwitcher* switcher_;
    int topPadding_ = 0;
};

}  // namespace tessarin

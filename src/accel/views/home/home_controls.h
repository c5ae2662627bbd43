#pragma once

// The controls of the service home: the round power button, the outbound
// mode segments, the node card, the square icon button of the top bar, and
// the small title and summary rows. They paint in the service palette and
// know nothing of the page's data; the page feeds them.

#include "enum/enums.h"

#include <QAbstractButton>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QLabel;

namespace tessarin {

class AnimationController;

// The home page's measures; its controls are drawn by them too.
struct HomeViewStyle {
    static constexpr int paddingX = 24;
    static constexpr int paddingY = 24;
    static constexpr int wideGap = 24;
    static constexpr int narrowGap = 16;
    // From this page height the wide gaps apply.
    static constexpr int tallPage = 600;
    // From this width the control cards stand side by side.
    static constexpr int sideBySideWidth = 520;
    static constexpr int powerSize = 148;
    static constexpr int cardGap = 16;
    static constexpr std::chrono::milliseconds powerMotion{400};
    static constexpr std::chrono::milliseconds segmentMotion{200};
    static constexpr QRgb connectedGreen = 0xFF00BC7D;
    // After a load, the popup notice waits this long.
    static constexpr std::chrono::milliseconds popupDelay{500};
};

// A title over its caption.
[[nodiscard]] QWidget* homeTitled(const QString& title, const QString& caption);
// An icon before one of the summary's texts.
[[nodiscard]] QWidget* homeSummaryItem(const QString& icon, QLabel* text);

// A square icon control over a round state layer.
class HomeIconButton final : public QAbstractButton {
public:
    explicit HomeIconButton(QString icon, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString icon_;
};

// The round button with the status text and caption under it.
class PowerButton final : public QAbstractButton {
public:
    explicit PowerButton(QWidget* parent = nullptr);
    void setConnected(bool connected, bool animate);
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString caption() const;
    // Only the circle takes taps.
    bool hitButton(const QPoint& pos) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    bool connected_ = false;
    AnimationController* motion_;
};

// The three outbound modes on a track; the selected one raised and filled.
class ModeSegments final : public QWidget {
public:
    class Segment final : public QAbstractButton {
    public:
        Segment(const QString& text, QWidget* parent);
        void setSelected(bool selected, bool animate);
        [[nodiscard]] bool isSelected() const { return selected_; }
        [[nodiscard]] QSize sizeHint() const override { return {72, 36}; }

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        bool selected_ = false;
        AnimationController* motion_;
    };

    // `onTap` runs for every tap, also on the selected mode.
    explicit ModeSegments(std::function<void(Mode)> onTap, QWidget* parent = nullptr);
    void select(Mode mode, bool animate);
    [[nodiscard]] Segment* segment(Mode mode) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<std::pair<Mode, Segment*>> segments_;
};

// The node card: a label over the node's name, and "切换" with a chevron.
class HomeNodeCard final : public QAbstractButton {
public:
    HomeNodeCard();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

}  // namespace tessarin

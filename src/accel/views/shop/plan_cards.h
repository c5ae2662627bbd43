#pragma once

// The shop's plan cards and the grid they lie in: a card shows one plan's
// name, traffic, period chips, price and benefit preview with its two
// buttons; the grid places the cards by the width and paints their boxes.

#include "accel/api/api_response.h"
#include "accel/views/shop/plan_figures.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tessarin {

class ServiceButton;

struct PlansViewStyle {
    static constexpr int sideInset = 24;
    static constexpr int top = 24;
    static constexpr int bottom = 24;
    static constexpr int gap = 16;
    // Room above and below the cards for their shadows.
    static constexpr int shadowRoom = 8;
    static constexpr int cardPadding = 20;
    static constexpr double cardRadius = 20;
    static constexpr int iconBox = 44;
    static constexpr int chipHeight = 32;
    // The fade over the chip row's edge where more chips lie beyond it.
    static constexpr int chipFade = 40;
    static constexpr int pricePixelSize = 30;
    static constexpr int tabHeight = 44;
    static constexpr std::chrono::milliseconds highlightMotion{200};
    // A short list of plans is made whole; a longer one only where it is in view.
    static constexpr int keptCards = 12;
    // The most characters of a plan name read: one line cut with an ellipsis.
    static constexpr qsizetype nameCharacters = 300;
};

class AnimationController;
class ServiceElidedText;

namespace plans {

// The card grid for the width left between the page's side insets.
struct GridMetrics {
    int columns = 1;
    int cardHeight = 440;
    [[nodiscard]] static GridMetrics forWidth(int width);
    [[nodiscard]] double cardWidth(int width) const;
};

}  // namespace plans

// One plan's card. Its box, border and shadow are painted by the grid
// beneath it, which has room for the shadow between the cards.
class PlanCard final : public QWidget {
    Q_OBJECT
public:
    PlanCard(const ApiJson& plan, std::vector<plans::PeriodEntry> entries, QWidget* parent = nullptr);

    [[nodiscard]] std::int64_t planId() const { return id_; }
    [[nodiscard]] const ApiJson& plan() const { return plan_; }
    void setChosen(const std::optional<plans::PeriodEntry>& entry);
    void setHighlighted(bool highlighted, bool animate);
    [[nodiscard]] bool isHighlighted() const { return highlighted_; }
    // 0 plain, 1 highlighted; between while the look changes.
    [[nodiscard]] double highlight() const;

    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString trafficText() const;
    // The chips' labels, empty when the card shows none.
    [[nodiscard]] QStringList chipLabels() const;
    [[nodiscard]] QAbstractButton* chip(const QString& period) const;
    // The chosen chip's label; empty without chips.
    [[nodiscard]] QString chosenChip() const;
    // Whether the chip row fades out at its start and at its end, where it
    // scrolls on to more chips.
    [[nodiscard]] std::pair<bool, bool> chipRowFades() const;
    // The price and its unit as shown; empty without a chosen period.
    [[nodiscard]] QString priceText() const;
    [[nodiscard]] ServiceButton* detailButton() const { return detail_; }
    [[nodiscard]] ServiceButton* buyButton() const { return buy_; }

signals:
    void tapped();
    void periodChosen(const plans::PeriodEntry& entry);
    void detailRequested();
    void buyRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ApiJson plan_;
    std::int64_t id_;
    std::vector<plans::PeriodEntry> entries_;
    bool highlighted_ = false;
    AnimationController* motion_;
    ServiceElidedText* name_;
    QLabel* traffic_;
    std::vector<QAbstractButton*> chips_;
    QWidget* chipFade_ = nullptr;
    QWidget* price_;
    ServiceButton* detail_;
    ServiceButton* buy_;
};

class LazyRows;

// The cards with their boxes, borders and shadows, the highlighted one
// raised. `span` gives the width the columns are reckoned from. Only the
// cards in view are made (by `make`, for a place in the list): a panel may
// offer thousands of plans.
class PlanGrid final : public QWidget {
public:
    PlanGrid(std::function<int()> span, std::function<PlanCard*(int index)> make);
    // Replaces the cards; the earlier ones are deleted.
    void setCount(int count);
    [[nodiscard]] int count() const;
    // The cards made now (those in view), in order.
    [[nodiscard]] std::vector<PlanCard*> cards() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LazyRows* list_;
};

}  // namespace tessarin

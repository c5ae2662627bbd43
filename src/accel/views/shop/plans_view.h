#pragma once

// The service's plan shop: the panel's plans under a filter by kind, one
// card per plan with its traffic, its billing periods as chips, the price
// of the chosen period, a short benefit preview, the full benefit sheet and
// the purchase sheet. The page stays alive while another navigation page is
// shown and loads again each time the current page turns to it.
//
//   auto* page = new PlansView(ports);   // loads at once
//   page->loadPlans();                   // pull-to-refresh and "重试" run this

#include "accel/api/api_response.h"
#include "accel/views/kit/load_generation.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QStackedLayout;

namespace tessarin {

class CommonTabBar;
class PullToRefreshArea;
class ServiceButton;
struct ServiceViewPorts;

namespace plans {

// One billing period of one plan.
struct PeriodEntry {
    std::string key;  // the price key ("month_price", ...)
    QString period;   // "月付"
    ApiJson price;    // the plan's value under the key, as sent
    QString unit;     // "/月"; empty for "永久"
    bool operator==(const PeriodEntry&) const = default;
    // {"period", "key", "price", "unit"}, as the benefit sheet reads it.
    [[nodiscard]] ApiJson toJson() const;
};

// The plan's periods in table order; a key with null (or absent) is none, 0 is a price.
[[nodiscard]] std::vector<PeriodEntry> planPrices(const ApiJson& plan);
// A one-time price and none of the month, quarter, half-year and year ones
// (two- and three-year prices are not looked at).
[[nodiscard]] bool isOneTimePlan(const ApiJson& plan);

enum class Filter { all = 0, periodic = 1, oneTime = 2 };
[[nodiscard]] std::vector<ApiJson> filteredPlans(const std::vector<ApiJson>& plans, Filter filter);
// "¥" and the cents with two decimals; a fraction truncated, none "¥0.00".
[[nodiscard]] QString formatPriceWithDecimal(const ApiJson& value);
// The plan's "id"; 0 when it has none.
[[nodiscard]] std::int64_t planId(const ApiJson& plan);

// The card grid for the width left between the page's side insets.
struct GridMetrics {
    int columns = 1;
    int cardHeight = 440;
    [[nodiscard]] static GridMetrics forWidth(int width);
    [[nodiscard]] double cardWidth(int width) const;
};

inline constexpr const char* kLoading = "加载套餐中...";
inline constexpr const char* kLoadFailed = "加载失败";
inline constexpr const char* kEmpty = "暂无套餐";

}  // namespace plans

struct PlansViewStyle {
    static constexpr int sideInset = 24;
    static constexpr int top = 24;
    static constexpr int bottom = 24;
    static constexpr int gap = 16;
    static constexpr int cardPadding = 20;
    static constexpr double cardRadius = 20;
    static constexpr int iconBox = 44;
    static constexpr int chipHeight = 32;
    // The fade over the chip row's edge where more chips lie beyond it.
    static constexpr int chipFade = 40;
    static constexpr int pricePixelSize = 30;
    static constexpr int tabHeight = 44;
    static constexpr std::chrono::milliseconds highlightMotion{200};
};

class AnimationController;
class ServiceElidedText;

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

class PlansView final : public QWidget {
    Q_OBJECT
public:
    // The ports outlive the page. Loads at once, and again whenever the
    // current page label turns to plans.
    explicit PlansView(ServiceViewPorts& ports, QWidget* parent = nullptr);
    ~PlansView() override;

    // The page's only load.
    void loadPlans();

    // What the page shows, for tests and the gallery.
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] const std::optional<QString>& error() const { return error_; }
    [[nodiscard]] const std::vector<ApiJson>& plans() const { return plans_; }
    [[nodiscard]] plans::Filter filter() const { return filter_; }
    void setFilter(plans::Filter filter);
    [[nodiscard]] std::int64_t selectedPlanId() const { return selectedPlanId_; }
    [[nodiscard]] std::optional<plans::PeriodEntry> selectedPrice(std::int64_t planId) const;
    // The cards of the filtered plans, in order.
    [[nodiscard]] std::vector<PlanCard*> cards() const;
    [[nodiscard]] PlanCard* card(std::int64_t planId) const;
    [[nodiscard]] bool showsEmpty() const;
    [[nodiscard]] QWidget* currentView() const;
    [[nodiscard]] QWidget* loadingView() const { return loadingView_; }
    [[nodiscard]] QWidget* errorView() const { return errorView_; }
    [[nodiscard]] QString errorText() const;
    [[nodiscard]] ServiceButton* retryButton() const { return retry_; }
    [[nodiscard]] PullToRefreshArea* scrollArea() const { return scroll_; }
    [[nodiscard]] CommonTabBar* filterTabs() const { return tabs_; }

    // The gallery's figures: a load under way, or as a finished load would leave them.
    void showLoading();
    void showPlans(std::vector<ApiJson> plans);
    void showError(const QString& error);

    // A card's chip, a tap on a card, its two buttons.
    void choosePeriod(std::int64_t planId, const plans::PeriodEntry& entry);
    void selectPlan(std::int64_t planId);
    void showPlanDetailSheet(const ApiJson& plan);
    void showPurchaseDialog(const ApiJson& plan);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyPlans(std::vector<ApiJson> plans);
    void initDefaultPrices();
    void setView();
    void rebuildCards();
    void updateHighlight(bool animate);

    ServiceViewPorts& ports_;
    std::vector<ApiJson> plans_;
    bool isLoading_ = true;
    std::optional<QString> error_;
    std::map<std::int64_t, plans::PeriodEntry> selectedPrices_;
    plans::Filter filter_ = plans::Filter::all;
    std::int64_t selectedPlanId_ = 0;
    LoadGeneration generation_;

    QStackedLayout* stack_;
    QWidget* loadingView_;
    QWidget* errorView_;
    QLabel* errorText_;
    ServiceButton* retry_;
    PullToRefreshArea* scroll_;
    CommonTabBar* tabs_;
    QWidget* grid_;
    QLabel* empty_;
};

}  // namespace tessarin

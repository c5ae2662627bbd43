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
#include "accel/views/shop/plan_cards.h"
#include "accel/views/shop/plan_figures.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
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
    void indexPlans();
    void setView();
    void rebuildCards();
    PlanCard* makeCard(std::size_t index);
    void updateHighlight(bool animate);

    ServiceViewPorts& ports_;
    std::vector<ApiJson> plans_;
    // The plans the filter shows, by their place in plans_.
    std::vector<std::size_t> shown_;
    bool isLoading_ = true;
    std::optional<QString> error_;
    // The periods chosen on a chip; a plan without one shows its first.
    std::map<std::int64_t, plans::PeriodEntry> selectedPrices_;
    // The plan whose first period an id without a chosen one shows: the
    // last priced plan of the id. Made once per answer, the periods only
    // when asked: a panel may list thousands of plans.
    std::unordered_map<std::int64_t, std::size_t> pricedById_;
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

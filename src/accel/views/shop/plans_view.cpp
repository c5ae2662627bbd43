/*
 * Keeps the panel's plan list and shows one of three stacked views: loading, error or the
 * scrollable cards. Each load takes a ticket from generation_, and an answer whose ticket is no
 * longer current is dropped, so the latest load or direct show call decides what is seen. An
 * accepted list goes through applyPlans, which replaces plans_, then the index by id, then the
 * cards; the order matters because shown_ and pricedById_ hold positions in plans_. Chips and taps
 * on a card come back through choosePeriod and selectPlan, and the purchase sheet opens with the
 * period selectedPrice gives for the plan's id.
 */
#include "accel/views/shop/plans_view.h"

#include "accel/api/api_client.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_ports.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/when_finished.h"
#include "accel/views/shop/plan_benefits.h"
#include "accel/views/shop/plan_content.h"
#include "accel/views/shop/purchase_sheet.h"
#include "common/animation_controller.h"
#include "common/curves.h"
#include "common/error_sink.h"
#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "widgets/icons.h"
#include "widgets/item_list_layout.h"
#include "widgets/scroll.h"
#include "widgets/tab_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QLinearGradient>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace tessarin {

using PlansS = PlansViewStyle;

// ---- the page

PlansView::PlansView(ServiceViewPorts& ports, QWidget* parent) : QWidget(parent), ports_(ports) {
    stack_ = new QStackedLayout(this);
    loadingView_ = serviceLoadingView(QString::fromUtf8(plans::kLoading));
    stack_->addWidget(loadingView_);
    const ServiceErrorView error = serviceErrorView(PlansS::sideInset);
    errorView_ = error.view;
    errorText_ = error.text;
    retry_ = error.retry;
    connect(retry_, &QAbstractButton::clicked, this, [this] { loadPlans(); });
    stack_->addWidget(errorView_);

    // Content: always scrollable, so a pull at the top reloads.
    scroll_ = new PullToRefreshArea(ports_.scheduler);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    // The scroll area, its viewport and the content stay unfilled so that the page colour from
    // paintEvent shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    connect(scroll_, &PullToRefreshArea::refreshRequested, this, [this] { loadPlans(); });
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, PlansS::top, 0, PlansS::bottom);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(PlansS::sideInset, 0, PlansS::sideInset, 0);
    headerColumn->setSpacing(4);
    headerColumn->addWidget(plainTextLabel(QStringLiteral("套餐商城"), authFont(26, 700), AppColors::textPrimary()));
    headerColumn->addWidget(
        plainTextLabel(QStringLiteral("选择适合你的订阅方案"), authFont(14), AppColors::textSecondary()));
    column->addWidget(header);
    column->addSpacing(20);

    // The filter: three equal segments on a track.
    tabs_ = new CommonTabBar({{QStringLiteral("0"), QStringLiteral("全部")},
                              {QStringLiteral("1"), QStringLiteral("周期性")},
                              {QStringLiteral("2"), QStringLiteral("一次性")}},
                             QStringLiteral("0"), AppColors::primaryAction(), nullptr, nullptr, &ports_.scheduler);
    tabs_->setColors({[] { return AppColors::primaryAction(); }, [] { return AppColors::textSecondary(); },
                      [] { return AppColors::onPrimaryAction(); }});
    // The tab values are the numbers of plans::Filter, so the cast needs no table; a new filter
    // needs a tab with its own number.
    tabs_->setOnChanged([this](const QString& value) { setFilter(plans::Filter(value.toInt())); });
    auto* track = new ServiceCard;
    track->setContentsMargins(ServiceCardStyle::shadowMargin + 4, ServiceCardStyle::shadowMargin + 4,
                              ServiceCardStyle::shadowMargin + 4, ServiceCardStyle::shadowMargin + 4);
    auto* trackRow = new QHBoxLayout(track);
    trackRow->setContentsMargins(0, 0, 0, 0);
    trackRow->addWidget(tabs_);
    auto* trackBox = new QWidget;
    auto* trackBoxRow = new QHBoxLayout(trackBox);
    // The card keeps shadowMargin around itself for its shadow, so that much comes off the side
    // inset and the visible edge still lines up with the header.
    const int trackSide = PlansS::sideInset - ServiceCardStyle::shadowMargin;
    trackBoxRow->setContentsMargins(trackSide, 0, trackSide, 0);
    trackBoxRow->addWidget(track);
    column->addWidget(trackBox);
    column->addSpacing(PlansS::gap - PlansS::shadowRoom);

    // The width is read whenever the grid asks, not once here. The index it passes is a place in
    // shown_, which is turned into a place in plans_ before makeCard sees it.
    grid_ = new PlanGrid([this] { return width() - 2 * PlansS::sideInset; },
                         [this](int index) { return makeCard(shown_[std::size_t(index)]); });
    column->addWidget(grid_);
    empty_ = plainTextLabel(QString::fromUtf8(plans::kEmpty), authFont(15), AppColors::textTertiary());
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(160);
    column->addWidget(empty_);
    column->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    stack_->addWidget(scroll_);

    // Turning to the plans page loads again; a plans label set again does not.
    ports_.container.listen(
        this, select(currentPageLabelProvider, [](const PageLabel& label) { return label == PageLabel::plans; }),
        [this](const std::optional<bool>& previous, const bool& next) {
            if (next && previous && !*previous) loadPlans();
        });

    // plans_ is still empty here, so this settles the grid and the empty text; loadPlans then puts
    // the loading view in front.
    rebuildCards();
    loadPlans();
}

PlansView::~PlansView() {
    // Answers still on their way find a superseded load.
    generation_.invalidate();
}

// Shows the loading view at once, while the old plans and cards stay in place behind it. If the
// load fails they are kept too, with the error view in front; only an accepted list replaces them.
void PlansView::loadPlans() {
    isLoading_ = true;
    error_.reset();
    setView();
    const auto ticket = generation_.begin();
    QFuture<ApiResponse> request;
    try {
        request = PanelEndpoints(ports_.api).plans();
    } catch (...) {
        // A throw while the request is made becomes a failed future, so it takes the same path as
        // a failed answer and the error and the end of loading are set in one place.
        request = QtFuture::makeExceptionalFuture<ApiResponse>(std::current_exception());
    }
    whenFinished(request, this, [this, ticket](QFuture<ApiResponse> done) {
        // A newer load owns the page: this answer is dropped whole.
        if (!generation_.isCurrent(ticket)) return;
        try {
            // Taken and moved on, not copied: a panel may list thousands of plans.
            ApiResponse response = done.takeResult();
            if (response.success && response.data.is_array()) {
                // An entry that is not an object is no plan: no empty card for it.
                std::vector<ApiJson> plans;
                for (ApiJson& entry : response.data)
                    if (entry.is_object()) plans.push_back(std::move(entry));
                applyPlans(std::move(plans));
            } else {
                // An answer marked as a success whose data is not a list lands here too: it reads
                // as a failed load, not as an empty shop.
                error_ = response.message && !response.message->empty() ? QString::fromStdString(*response.message)
                                                                         : QString::fromUtf8(plans::kLoadFailed);
            }
        } catch (...) {
            error_ = QStringLiteral("加载失败: ") + QString::fromStdString(ErrorSink::describe(std::current_exception()));
        }
        // Loading ends after a failure as well; setView then picks the error view if error_ was
        // set above, else the cards.
        if (generation_.finish(ticket)) isLoading_ = false;
        setView();
    });
}

void PlansView::applyPlans(std::vector<ApiJson> plans) {
    plans_ = std::move(plans);
    indexPlans();
    rebuildCards();
}

void PlansView::indexPlans() {
    // Periods chosen on chips hold prices of the old answer, so they do not carry over to a new
    // list.
    selectedPrices_.clear();
    pricedById_.clear();
    pricedById_.reserve(plans_.size());
    // Positions are stored, so this must run again whenever plans_ changes. With ids 5, 5 and 7,
    // of which only the first two plans have a price, the map holds just 5 with position 1.
    for (std::size_t i = 0; i < plans_.size(); ++i)
        if (plans::hasAnyPrice(plans_[i])) pricedById_[plans::planId(plans_[i])] = i;
    // The first plan of the whole list is selected, whatever the filter shows, so a filter that
    // hides it can leave no card highlighted. An empty list leaves the former id as it was.
    if (!plans_.empty()) selectedPlanId_ = plans::planId(plans_.front());
}

// Invalidating comes first so that a load still under way drops its answer and cannot replace what
// is set here; showLoading and showError do the same.
void PlansView::showPlans(std::vector<ApiJson> plans) {
    generation_.invalidate();
    isLoading_ = false;
    error_.reset();
    applyPlans(std::move(plans));
    setView();
}

void PlansView::showLoading() {
    generation_.invalidate();
    isLoading_ = true;
    error_.reset();
    setView();
}

void PlansView::showError(const QString& error) {
    generation_.invalidate();
    isLoading_ = false;
    error_ = error;
    setView();
}

// Loading wins over an error, and an error over the cards. The label keeps its last text once
// error_ is cleared, which is why errorText() looks at error_ before reading it.
void PlansView::setView() {
    if (error_) errorText_->setText(*error_);
    stack_->setCurrentWidget(isLoading_ ? loadingView_ : error_ ? errorView_ : static_cast<QWidget*>(scroll_));
}

QWidget* PlansView::currentView() const { return stack_->currentWidget(); }
QString PlansView::errorText() const { return error_ ? errorText_->text() : QString(); }

// Serves a tap on the tabs and a call from outside alike, so it also moves the tabs. The cards are
// rebuilt from the plans at hand without a load, and since choices are kept by plan id they
// survive the change.
void PlansView::setFilter(plans::Filter filter) {
    filter_ = filter;
    tabs_->setValue(QString::number(int(filter)));
    rebuildCards();
}

void PlansView::rebuildCards() {
    shown_.clear();
    for (std::size_t i = 0; i < plans_.size(); ++i) {
        const plans::Filter filter = filter_;
        if (filter == plans::Filter::all || plans::isOneTimePlan(plans_[i]) == (filter == plans::Filter::oneTime))
            shown_.push_back(i);
    }
    // shown_ has to be complete before the count is set: from then on the grid may ask for the
    // card at any position below it.
    static_cast<PlanGrid*>(grid_)->setCount(int(shown_.size()));
    grid_->setVisible(!shown_.empty());
    empty_->setVisible(shown_.empty());
}

// A new card takes its chosen period and highlight from the page's state, so a rebuild loses
// neither. The highlight is set without animation, since nothing has changed for the user. The
// callbacks keep the id, not the position, which belongs to one list only.
PlanCard* PlansView::makeCard(std::size_t index) {
    const ApiJson& plan = plans_[index];
    auto* card = new PlanCard(plan, plans::planPrices(plan));
    const std::int64_t id = card->planId();
    card->setChosen(selectedPrice(id));
    card->setHighlighted(id == selectedPlanId_, false);
    connect(card, &PlanCard::tapped, this, [this, id] { selectPlan(id); });
    connect(card, &PlanCard::periodChosen, this,
            [this, id](const plans::PeriodEntry& entry) { choosePeriod(id, entry); });
    // The card's own plan: the list it came from is replaced only with the cards.
    connect(card, &PlanCard::detailRequested, this, [this, card] { showPlanDetailSheet(card->plan()); });
    connect(card, &PlanCard::buyRequested, this, [this, card] { showPurchaseDialog(card->plan()); });
    return card;
}

std::vector<PlanCard*> PlansView::cards() const { return static_cast<PlanGrid*>(grid_)->cards(); }

// Looks only among the cards the filter shows: null for a hidden plan, and the first match when an
// id repeats.
PlanCard* PlansView::card(std::int64_t planId) const {
    for (PlanCard* card : cards())
        if (card->planId() == planId) return card;
    return nullptr;
}

// isHidden reads the label's own flag; isVisible would also be false while the page or the scroll
// area around it is not on screen.
bool PlansView::showsEmpty() const { return !empty_->isHidden(); }

// A period chosen on a chip comes first, then the first period of the plan indexed under the id,
// and nothing if there is neither. A plan with month and year prices and no choice thus gives its
// month entry.
std::optional<plans::PeriodEntry> PlansView::selectedPrice(std::int64_t planId) const {
    const auto chosen = selectedPrices_.find(planId);
    if (chosen != selectedPrices_.end()) return chosen->second;
    const auto priced = pricedById_.find(planId);
    if (priced == pricedById_.end()) return std::nullopt;
    auto entries = plans::planPrices(plans_[priced->second]);
    if (entries.empty()) return std::nullopt;
    return std::move(entries.front());
}

// The choice is stored even when the filter hides the card, and makeCard applies it once the card
// is made again. Choosing a period also selects the plan.
void PlansView::choosePeriod(std::int64_t planId, const plans::PeriodEntry& entry) {
    selectedPrices_[planId] = entry;
    if (PlanCard* chosen = card(planId)) chosen->setChosen(entry);
    selectPlan(planId);
}

void PlansView::selectPlan(std::int64_t planId) {
    selectedPlanId_ = planId;
    updateHighlight(true);
}

// Runs over the shown cards as a whole, so the card losing the highlight changes together with the
// one gaining it.
void PlansView::updateHighlight(bool animate) {
    for (PlanCard* card : cards()) card->setHighlighted(card->planId() == selectedPlanId_, animate);
}

void PlansView::showPlanDetailSheet(const ApiJson& plan) {
    const auto entry = selectedPrice(plans::planId(plan));
    PlanDetailArgs args;
    args.plan = plan;
    // A plan without a price still opens the benefit sheet, just with no chosen entry.
    if (entry) args.chosenEntry = entry->toJson();
    args.images = ports_.images;
    // The callback may run after the page is gone, so it holds a guarded pointer and then does
    // nothing.
    args.subscribe = [self = QPointer<PlansView>(this)](const ApiJson& chosen) {
        if (self) self->showPurchaseDialog(chosen);
    };
    (void)::tessarin::showPlanDetailSheet(this, std::move(args));
}

void PlansView::showPurchaseDialog(const ApiJson& plan) {
    const auto entry = selectedPrice(plans::planId(plan));
    // Without a period there is no key to order by, so no sheet opens.
    if (!entry) return;
    (void)showPurchaseSheet(this, ports_,
                            PurchaseOrder{plan, entry->key, entry->period, entry->price,
                                          [](std::int64_t cents) { return formatMoney(cents); }});
}

void PlansView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::pageBg());
}

}  // namespace tessarin

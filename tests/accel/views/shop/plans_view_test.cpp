// The plans page against the panel stand-in: the periods and kinds of
// plans, the loading and error views, the filter, the cards' chips, prices
// and highlight, the grid by width, the reloads when the page is turned
// to, overlapping loads, and the purchase that the card's button opens.
#include "accel/config/app_config_service.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "accel/views/shop/plan_benefits.h"
#include "accel/views/shop/plans_view.h"
#include "accel/views/shop/purchase_sheet.h"
#include "views/payment_fixture.h"
#include "views/view_test_support.h"
#include "widgets/tab_bar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <limits>
#include <set>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using plans::Filter;

// Each key of prices is copied onto the plan as it is, nulls and odd values included, so a test
// can set exactly what the panel would send. A null traffic leaves "transfer_enable" out
// altogether. The content "a;b" gives two benefits.
ApiJson plan(std::int64_t id, ApiJson prices, ApiJson traffic = nullptr) {
    ApiJson out{{"id", id}, {"name", "套餐" + std::to_string(id)}, {"content", "a;b"}};
    for (auto& [key, value] : prices.items()) out[key] = value;
    if (!traffic.is_null()) out["transfer_enable"] = traffic;
    return out;
}

// The forms of the table: one-time only, one-time with a two-year price, a
// periodic plan with a free month, and a plan without any price.
const std::vector<ApiJson>& samplePlans() {
    // The order matters: the figures test pairs these plans with its cases by index, and another
    // test copies the third to build an unreadable one. The list is shared by the tests, so change
    // a copy and not the list.
    static const std::vector<ApiJson> plans = {
        plan(11, {{"onetime_price", 500}, {"month_price", nullptr}}, 10),
        plan(12, {{"onetime_price", 800}, {"two_year_price", 3000}}, 20),
        plan(13, {{"month_price", 0}, {"year_price", 1000}, {"three_year_price", nullptr}}, 1.9),
        plan(14, ApiJson::object()),
    };
    return plans;
}

// Keeps the order of the list, so comparing the ids also checks the order of the plans.
std::vector<std::int64_t> idsOf(const std::vector<ApiJson>& plans) {
    std::vector<std::int64_t> out;
    for (const auto& p : plans) out.push_back(plans::planId(p));
    return out;
}

// Checks the rules on plain JSON, without a page or a server, so a failure here explains wrong
// chips, prices or columns in the page tests below.
TEST(PlansFigures, PeriodsKindsFilterAndTexts) {
    // Every period of the table, in its order, whatever order the keys came in.
    const ApiJson all{{"onetime_price", 7},      {"three_year_price", 6}, {"two_year_price", 5}, {"year_price", 4},
                      {"half_year_price", 3},    {"quarter_price", 2},    {"month_price", 1},    {"reset_price", 9}};
    QStringList labels;
    QStringList units;
    std::vector<std::string> keys;
    // The keys above are given out of order on purpose. "reset_price" is a price of the panel but
    // no period to choose, so eight keys give seven entries.
    for (const auto& e : plans::planPrices(all)) {
        labels << e.period;
        units << e.unit;
        keys.push_back(e.key);
        EXPECT_EQ(e.price, all[e.key]);
    }
    EXPECT_EQ(labels, (QStringList{"月付", "季付", "半年付", "年付", "两年付", "三年付", "永久"}));
    EXPECT_EQ(units, (QStringList{"/月", "/季", "/半年", "/年", "/2年", "/3年", ""}));
    EXPECT_EQ(keys.front(), "month_price");
    EXPECT_EQ(keys.back(), "onetime_price");

    // The id only names the case in a failure; the plan tested is the one at the same index of
    // samplePlans().
    struct Case {
        std::int64_t id;
        bool oneTime;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {11, true, {"onetime_price"}},
        {12, true, {"two_year_price", "onetime_price"}},
        {13, false, {"month_price", "year_price"}},  // 0 is a price, null is none
        {14, false, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        EXPECT_EQ(plans::isOneTimePlan(samplePlans()[i]), cases[i].oneTime);
        std::vector<std::string> got;
        for (const auto& e : plans::planPrices(samplePlans()[i])) got.push_back(e.key);
        EXPECT_EQ(got, cases[i].keys);
    }
    // Filtering keeps the order of the list. Plan 14 has no price and counts as periodic, so each
    // of the four plans is under exactly one of the two narrower filters.
    EXPECT_EQ(idsOf(plans::filteredPlans(samplePlans(), Filter::all)), (std::vector<std::int64_t>{11, 12, 13, 14}));
    EXPECT_EQ(idsOf(plans::filteredPlans(samplePlans(), Filter::periodic)), (std::vector<std::int64_t>{13, 14}));
    EXPECT_EQ(idsOf(plans::filteredPlans(samplePlans(), Filter::oneTime)), (std::vector<std::int64_t>{11, 12}));

    // A price that does not read as cents in range is no price: that period
    // has no chip, and a plan with none of them cannot be bought.
    const ApiJson odd{{"month_price", 1e300},         {"quarter_price", "NaN"}, {"half_year_price", -1990},
                      {"year_price", ApiJson::array()}, {"two_year_price", "2990"}, {"three_year_price", 1e11 + 1},
                      {"onetime_price", std::uint64_t(18446744073709551615ull)}};
    // A price is a number of whole cents: a text ("2990") is none too.
    EXPECT_TRUE(plans::planPrices(odd).empty());
    // An unreadable one-time price does not make a plan one-time, because the kind is decided from
    // the readable prices.
    EXPECT_FALSE(plans::isOneTimePlan(ApiJson{{"onetime_price", -1}}));
    EXPECT_TRUE(plans::planPrices(ApiJson{{"month_price", "NaN"}, {"onetime_price", 1e300}}).empty());

    // Whole cents or no price: a fraction of a cent or a negative zero never
    // truncates to a free "¥0.00" that can be bought.
    const std::vector<std::pair<ApiJson, bool>> monthPrices = {
        {1990, true},
        {0, true},
        {1990.0, true},
        {0.001, false},
        {-0.0, false},
        {1.5, false},
        {1999.9, false},
        {-1, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {1e300, false},
        {ApiJson::parse("18446744073709551616"), false},
        {std::uint64_t(18446744073709551615ull), false},
        {"1990", false},
        {"0", false},
        {true, false},
    };
    // The one-time price of 500 is there in each round, so the list is never empty. A month price
    // that is accepted comes first and makes the plan periodic; one that is refused leaves the
    // one-time price in front, and the plan becomes one-time.
    for (const auto& [price, offered] : monthPrices) {
        SCOPED_TRACE(price.dump());
        const ApiJson monthly{{"month_price", price}, {"onetime_price", 500}};
        const auto entries = plans::planPrices(monthly);
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front().key == "month_price", offered);
        EXPECT_EQ(plans::isOneTimePlan(monthly), !offered);
    }

    // The formatter has no way to say "no price": null, 1990.7 and -5 all read "¥0.00", the same
    // as a real 0. Callers must therefore drop such values through planPrices before they show a
    // figure.
    const std::vector<std::pair<ApiJson, const char*>> prices = {
        {1999, "¥19.99"}, {5, "¥0.05"}, {0, "¥0.00"}, {nullptr, "¥0.00"}, {1990.7, "¥0.00"}, {-5, "¥0.00"}};
    for (const auto& [value, text] : prices) EXPECT_EQ(plans::formatPriceWithDecimal(value), QString::fromUtf8(text));

    struct Grid {
        int width, columns, height;
    };
    // Both sides of each limit are tried: 1040 is the first width with four columns, 680 the first
    // with three and 460 the first with two. A width of 0 still gives one column, so nothing is
    // divided by zero.
    for (const Grid g : {Grid{1200, 4, 460}, Grid{1040, 4, 460}, Grid{1039, 3, 460}, Grid{680, 3, 460},
                         Grid{679, 2, 450}, Grid{460, 2, 450}, Grid{459, 1, 440}, Grid{0, 1, 440}}) {
        const auto m = plans::GridMetrics::forWidth(g.width);
        EXPECT_EQ(m.columns, g.columns) << g.width;
        EXPECT_EQ(m.cardHeight, g.height) << g.width;
    }
    // The gaps are taken off before the width is shared: four columns have three gaps of 16, so
    // 1040 - 48 = 992 and each card is 248 wide.
    EXPECT_DOUBLE_EQ(plans::GridMetrics::forWidth(1040).cardWidth(1040), (1040 - 3 * 16) / 4.0);
}

// Adds to the payment fixture the steps that the page tests share: script an answer, open the
// page, wait for its load, then tap or turn to another page. The server, window, navigator and
// provider container come from the base class.
class PlansViewTest : public test::PaymentTest {
protected:
    void TearDown() override {
        page = nullptr;
        PaymentTest::TearDown();
    }
    // Drops the page opened before and sizes the window first, so the new page is laid out at the
    // wanted width from the start. The width is the window's; the cards have less, since the
    // insets at both sides come off. Scripts for the first load must be in place before this call.
    PlansView* open(int width = 700) {
        nav.reset();
        window.resize(width, 1000);
        page = show(new PlansView(ports()));
        settle();
        return page;
    }
    // Waits for the newest load to end, well or badly. It returns at once if no load has started,
    // so call it after the step that starts one. The check of page makes a destroyed page a failed
    // wait and not a crash.
    void settle() {
        EXPECT_TRUE(until([&] { return page && !page->isLoading(); }));
        pump();
    }
    // The scripted answer stays for later loads too, until another script replaces it or the route
    // is unscripted. Call it before the load that should see it.
    void answerPlans(const std::vector<ApiJson>& plans) {
        answer(QStringLiteral("/user/plan/fetch"), envelope(ApiJson(plans)));
    }
    // Writes the provider that says which page is shown, as turning to a page does in the app.
    void setLabel(PageLabel label) {
        container->holder(currentPageLabelProvider).setState(label);
        pump();
    }
    // Lists the cards that exist now, not the plans that were loaded. For a long list these are
    // only the ones near the view.
    std::vector<std::int64_t> cardIds() const {
        std::vector<std::int64_t> out;
        for (PlanCard* card : page->cards()) out.push_back(card->planId());
        return out;
    }
    // One notch of the wheel upwards (an angle delta of 120) while the list is at its top counts
    // as a pull to refresh. It goes to the viewport, which is where a scroll area gets its wheel
    // events.
    void pull() {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page->scrollArea()->viewport(), &wheel);
    }
    // A null point means the centre, and QPoint(0, 0) is null as well, so the very corner cannot
    // be tapped. The wait of 250 ms outlasts the 200 ms highlight. The assertion leaves only this
    // helper: a test that goes on to use the widget must check the pointer itself.
    void tap(QWidget* widget, QPoint at = {}) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
        elapse(250ms);
    }

    // A guarded pointer: it turns null when the page is destroyed, which settle() and the test of
    // a page that is gone rely on.
    QPointer<PlansView> page;
};

TEST_F(PlansViewTest, LoadsTheStandInsPlansAndShowsTheirCards) {
    panel::RouteScript held;
    // Holding the answer keeps the page in its loading state long enough to look at it. open()
    // cannot be used here, since it would wait for the answer that is being held.
    held.hold = true;
    server->enqueue(QStringLiteral("/user/plan/fetch"), held);
    nav.reset();
    window.resize(1100, 1000);
    page = show(new PlansView(ports()));
    // Loading first, with its text.
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->currentView(), page->loadingView());
    bool found = false;
    for (auto* label : page->loadingView()->findChildren<QLabel*>()) found |= label->text() == QStringLiteral("加载套餐中...");
    EXPECT_TRUE(found);
    server->releaseHeld(QStringLiteral("/user/plan/fetch"));
    settle();
    EXPECT_EQ(page->currentView(), page->scrollArea());
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 1);
    ASSERT_EQ(cardIds(), (std::vector<std::int64_t>{1, 2, 3}));

    PlanCard* trial = page->card(1);
    EXPECT_EQ(trial->nameText(), QStringLiteral("试用套餐"));
    EXPECT_EQ(trial->trafficText(), QStringLiteral("10 GB 流量"));
    EXPECT_TRUE(trial->chipLabels().isEmpty()) << "one period: no chips";
    EXPECT_EQ(trial->priceText(), QStringLiteral("¥5.00")) << "永久 has no unit";
    PlanCard* standard = page->card(2);
    // Chips come in the order of the period table, and the first one is chosen. The price beside
    // them belongs to the chosen period and carries its unit.
    EXPECT_EQ(standard->chipLabels(), (QStringList{"月付", "季付", "半年付", "年付"}));
    EXPECT_EQ(standard->chosenChip(), QStringLiteral("月付"));
    EXPECT_EQ(standard->priceText(), QStringLiteral("¥19.99/月"));
    EXPECT_EQ(page->card(3)->chipLabels(), (QStringList{"月付", "季付", "年付", "两年付", "三年付", "永久"}));
    // The first card is highlighted, at once.
    EXPECT_EQ(page->selectedPlanId(), 1);
    EXPECT_TRUE(trial->isHighlighted());
    // The first highlight is set at its full value without an animation, hence the exact 1.0
    // before any time has passed.
    EXPECT_DOUBLE_EQ(trial->highlight(), 1.0);
    EXPECT_FALSE(standard->isHighlighted());

    // The tabs filter; the choice survives a reload.
    page->filterTabs()->activateSegment(1);
    // Plan 3 also has a one-time price, but its month price makes it periodic, so the one-time tab
    // shows only plan 1.
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{2, 3}));
    page->filterTabs()->activateSegment(2);
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{1}));
    page->loadPlans();
    settle();
    EXPECT_EQ(page->filter(), Filter::oneTime);
    // The tab's value is its index as text, so "2" is the one-time tab. Both the page's filter and
    // the tab bar are checked, because a reload could reset one without the other.
    EXPECT_EQ(page->filterTabs()->value(), QStringLiteral("2"));
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{1}));
}

// The cards' shadows, the highlighted card's and the filter's included.
TEST_F(PlansViewTest, AfterABrightnessChangeThePagePaintsAsOneBuiltInTheNewBrightness) {
    // The page is opened inside the helper, which hands back both pictures. Not one pixel may
    // differ, so a colour or shadow kept from the old brightness shows up here.
    const auto [restyled, built] = restyledAndBuiltDark([&] { open(); });
    EXPECT_EQ(differingPixels(restyled, built), 0);
}

// The cases run one after another on the same page, so each starts from the error view that the
// one before it left. The three plans of the first load must outlast them all.
TEST_F(PlansViewTest, ErrorTextsKeepTheOldPlansAndRetryReloads) {
    open();
    ASSERT_EQ(page->plans().size(), 3u);
    struct Case {
        const char* name;
        std::function<void()> script;
        const char* text;
    };
    // Each script is a function that runs only when its turn comes. Run earlier, they would
    // replace one another, and the last would remove the panel address for all cases.
    const std::vector<Case> cases = {
        {"a 500 with a message",
         [&] {
             panel::RouteScript s;
             s.status = 500;
             s.body = envelope(nullptr, "fail", "服务暂时不可用");
             server->script(QStringLiteral("/user/plan/fetch"), s);
         },
         "服务暂时不可用"},
        {"a 200 fail without one", [&] { answer(QStringLiteral("/user/plan/fetch"), envelope(nullptr, "fail")); },
         "加载失败"},
        {"data that is no list", [&] { answer(QStringLiteral("/user/plan/fetch"), envelope(ApiJson::object())); },
         "加载失败"},
        {"no panel address", [&] { AppConfigService::resetForTest(); },
         "加载失败: Exception: API 基础地址未配置"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        // Only the first case finds the list in view and reloads directly; the later ones go
        // through the retry button, so the button is tested from an error view each time.
        if (page->currentView() == page->errorView()) tap(page->retryButton());
        else page->loadPlans();
        settle();
        EXPECT_EQ(page->currentView(), page->errorView());
        EXPECT_EQ(page->errorText(), QString::fromUtf8(c.text));
        EXPECT_EQ(page->plans().size(), 3u) << "the last list stays";
    }
    // "重试" loads again; the answer is good now.
    AppConfig config;
    // The last case took the panel address away, and the script for data that is no list is still
    // set. Both must be put right before the retry, or it would fail again.
    config.domain = {server->url().toStdString()};
    AppConfigService::resetForTest(config);
    server->unscript(QStringLiteral("/user/plan/fetch"));
    // Clearing the record first makes the count below the retry's own requests.
    server->clearRequests();
    tap(page->retryButton());
    settle();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 1);
    EXPECT_EQ(page->currentView(), page->scrollArea());
    // Besides the view, the stored error must go.
    EXPECT_FALSE(page->error().has_value());
}

TEST_F(PlansViewTest, CardsOfEachKindOfPlan) {
    answerPlans(samplePlans());
    open();
    struct Case {
        Filter filter;
        std::vector<std::int64_t> ids;
    };
    for (const auto& c : {Case{Filter::all, {11, 12, 13, 14}}, Case{Filter::periodic, {13, 14}},
                          Case{Filter::oneTime, {11, 12}}}) {
        // The filter works on the plans already loaded, so no wait is needed before the cards are
        // read.
        page->setFilter(c.filter);
        EXPECT_EQ(cardIds(), c.ids) << int(c.filter);
    }
    page->setFilter(Filter::all);

    // A single price needs no choice and so no chips. Plan 12 has two, and the longer period comes
    // before 永久, so 3000 cents show as "¥30.00/2年".
    EXPECT_TRUE(page->card(11)->chipLabels().isEmpty());
    EXPECT_EQ(page->card(11)->priceText(), QStringLiteral("¥5.00"));
    EXPECT_EQ(page->card(12)->chipLabels(), (QStringList{"两年付", "永久"}));
    EXPECT_EQ(page->card(12)->chosenChip(), QStringLiteral("两年付"));
    EXPECT_EQ(page->card(12)->priceText(), QStringLiteral("¥30.00/2年"));
    // The price of 0 is shown and not skipped in favour of the year price, and the traffic of 1.9
    // is cut to 1 GB.
    EXPECT_EQ(page->card(13)->priceText(), QStringLiteral("¥0.00/月"));
    EXPECT_EQ(page->card(13)->trafficText(), QStringLiteral("1 GB 流量"));
    PlanCard* bare = page->card(14);
    EXPECT_EQ(bare->trafficText(), QStringLiteral("0 GB 流量"));
    EXPECT_TRUE(bare->chipLabels().isEmpty());
    EXPECT_TRUE(bare->priceText().isEmpty());
    EXPECT_FALSE(page->selectedPrice(14).has_value());

    // A plan without a price cannot be bought; its benefits still open, priceless.
    EXPECT_FALSE(bare->buyButton()->isEnabled());
    EXPECT_TRUE(page->card(13)->buyButton()->isEnabled());
    tap(bare->buyButton());
    // Calls the purchase directly as well, since a disabled button only stops the tap. The page
    // must refuse the plan itself: a route count of 1 means that no sheet was opened over it.
    page->showPurchaseDialog(bare->plan());
    elapse(250ms);
    EXPECT_EQ(nav->routeCount(), 1);
    tap(bare->detailButton());
    auto* sheet = top<PlanDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->priceText().isEmpty());
    auto* subscribe = sheet->findChild<ServiceButton*>(QStringLiteral("subscribe"));
    ASSERT_NE(subscribe, nullptr);
    EXPECT_FALSE(subscribe->isEnabled());
    // The sheet is closed and given time to leave before the list under it is loaded again.
    nav->popRoute(nav->topRoute());
    elapse(400ms);

    // Entries that are not objects are no plans; numbers out of range are no
    // figures: a free-looking "¥0.00" or a wrapped traffic never shows.
    ApiJson odd = samplePlans()[2];
    // The copy gets a new id, so its card cannot be mistaken for plan 13's. Its remaining price,
    // for three years, is null, so after these lines no price is readable.
    odd["id"] = 21;
    odd["month_price"] = 1e300;
    odd["year_price"] = "NaN";
    odd["transfer_enable"] = 1e300;
    // The four entries that are not objects are dropped one by one; the plan after them still gets
    // its card.
    answerPlans({ApiJson(5), ApiJson("plan"), ApiJson(nullptr), ApiJson::array(), odd});
    page->loadPlans();
    settle();
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{21}));
    EXPECT_TRUE(page->card(21)->chipLabels().isEmpty());
    EXPECT_TRUE(page->card(21)->priceText().isEmpty());
    EXPECT_EQ(page->card(21)->trafficText(), QStringLiteral("0 GB 流量"));
    EXPECT_FALSE(page->card(21)->buyButton()->isEnabled());

    // An empty list: "暂无套餐" under every tab, the highlight left as it was.
    page->selectPlan(13);
    answerPlans({});
    page->loadPlans();
    settle();
    for (Filter filter : {Filter::all, Filter::periodic, Filter::oneTime}) {
        page->setFilter(filter);
        EXPECT_TRUE(page->cards().empty());
        EXPECT_TRUE(page->showsEmpty());
    }
    EXPECT_EQ(page->selectedPlanId(), 13);
}

TEST_F(PlansViewTest, APriceOfAFractionOfACentOrNegativeZeroCannotBeBought) {
    answerPlans({plan(31, {{"month_price", 0.001}}), plan(32, {{"month_price", -0.0}}),
                 plan(33, {{"month_price", 0.001}, {"year_price", 12000}}), plan(34, {{"month_price", 0}})});
    open();
    ASSERT_EQ(cardIds(), (std::vector<std::int64_t>{31, 32, 33, 34}));
    // Nothing readable means no chips, no price and no purchase, and not a plan that costs
    // nothing.
    for (std::int64_t id : {31, 32}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(page->card(id)->chipLabels().isEmpty());
        EXPECT_TRUE(page->card(id)->priceText().isEmpty());
        EXPECT_FALSE(page->card(id)->buyButton()->isEnabled());
    }
    // Only the readable period is offered.
    EXPECT_TRUE(page->card(33)->chipLabels().isEmpty());
    // The refused month price leaves a single period, so there are no chips and the card falls to
    // the year: 12000 cents are "¥120.00".
    EXPECT_EQ(page->card(33)->priceText(), QStringLiteral("¥120.00/年"));
    EXPECT_TRUE(page->card(33)->buyButton()->isEnabled());
    // A whole 0 is a price.
    EXPECT_EQ(page->card(34)->priceText(), QStringLiteral("¥0.00/月"));
    EXPECT_TRUE(page->card(34)->buyButton()->isEnabled());
}

TEST_F(PlansViewTest, TheGridFollowsTheWidthBetweenTheInsets) {
    // Five cards leave the last row part full at two and at four columns, which shows that such a
    // row keeps the card width and starts at the left.
    std::vector<ApiJson> many;
    for (int id = 1; id <= 5; ++id) many.push_back(plan(id, {{"month_price", 100 * id}}));
    answerPlans(many);
    struct Case {
        int w, columns, height;
    };
    for (const Case c : {Case{652, 2, 450}, Case{1040, 4, 460}, Case{459, 1, 440}}) {
        SCOPED_TRACE(c.w);
        // The cases give the width between the insets, so both insets are added to get the
        // window's width.
        open(c.w + 2 * PlansViewStyle::sideInset);
        const auto cards = page->cards();
        ASSERT_EQ(cards.size(), 5u);
        std::set<int> xs;
        // Cards of one column share their x, so the number of different x values is the number of
        // columns.
        for (PlanCard* card : cards) xs.insert(card->geometry().x());
        EXPECT_EQ(int(xs.size()), c.columns);
        // At 652 with two columns one gap comes off: (652 - 16) / 2 = 318. Geometry is in whole
        // pixels, so the widths below may be off by one.
        const double width = (c.w - (c.columns - 1) * 16.0) / c.columns;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const QRect g = cards[i]->geometry();
            EXPECT_NEAR(g.width(), width, 1.0);
            EXPECT_EQ(g.height(), c.height);
            // The card at index i must stand under the one at i % columns in the first row: with
            // four columns the fifth card is under the first.
            EXPECT_EQ(g.x(), cards[i % c.columns]->geometry().x()) << "rows fill left to right";
        }
        EXPECT_EQ(cards.front()->geometry().x(), PlansViewStyle::sideInset);
        // The card at index c.columns is the first of the second row, so its distance from the
        // first card is one card height and the gap of 16. The condition keeps the index inside
        // the five cards.
        if (c.columns < 5) EXPECT_EQ(cards[c.columns]->geometry().y() - cards[0]->geometry().y(), c.height + 16);
        // QRect::right() is the last pixel inside the card, so one more is taken off to get the
        // gap itself.
        if (c.columns > 1) EXPECT_NEAR(cards[1]->geometry().x() - cards[0]->geometry().right() - 1, 16, 1);
    }
}

TEST_F(PlansViewTest, LoadsWhenThePageIsTurnedToAndOnlyThen) {
    // The page is opened while another one is shown, so the later change to plans is a real turn.
    // Its own first load is cleared from the record before counting.
    setLabel(PageLabel::home);
    open();
    server->clearRequests();
    setLabel(PageLabel::plans);
    settle();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 1);
    setLabel(PageLabel::plans);
    settle();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 1) << "plans set again";
    // Turning away loads nothing; only the change from another page to plans does.
    setLabel(PageLabel::profile);
    settle();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 1);
    setLabel(PageLabel::plans);
    settle();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 2);

    // Gone, the page follows nothing and an answer on its way finds nothing.
    setLabel(PageLabel::home);
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/plan/fetch"), held);
    page->loadPlans();
    // Waits until the request has reached the server; the page is then destroyed with its answer
    // still on the way.
    EXPECT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/plan/fetch")) == 1; }));
    nav.reset();
    EXPECT_TRUE(page.isNull());
    server->clearRequests();
    // Two things happen after the page is gone: the turn to plans, which must send no request, and
    // the held answer, which must find no page to write to. The pumps below give both time to show
    // an effect.
    setLabel(PageLabel::plans);
    server->releaseHeld(QStringLiteral("/user/plan/fetch"));
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_EQ(requestsTo("/user/plan/fetch"), 0);
}

TEST_F(PlansViewTest, AnOverlappedLoadsAnswerNeverOverwritesTheNewerOne) {
    open();
    // The first answer (one plan) is held until after the second (the stand-in's three).
    panel::RouteScript first;
    first.hold = true;
    first.body = envelope(ApiJson::array({plan(99, {{"month_price", 1}})}));
    server->enqueue(QStringLiteral("/user/plan/fetch"), first);
    page->loadPlans();
    // The first request must have taken the queued answer before the second is sent, or the two
    // could swap answers.
    EXPECT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/plan/fetch")) == 1; }));
    page->loadPlans();
    // This wait ends although the first answer is still held, because the loading state follows
    // the newest load.
    settle();
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{1, 2, 3}));
    server->releaseHeld(QStringLiteral("/user/plan/fetch"));
    EXPECT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/plan/fetch")) == 0; }));
    // A held count of 0 only says that the answer was let go. The pumps let it arrive, so the
    // check after them would see an overwrite.
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_FALSE(page->isLoading());

    // Only the newest clears the loading view: an older answer that comes
    // while the newer one is held changes nothing.
    server->clearRequests();
    panel::RouteScript late;
    // A delay and not a hold: releaseHeld names only a route, so holding both answers would not
    // let the older one come alone.
    late.delayMs = 1000;
    late.body = envelope(ApiJson::array({plan(99, {{"month_price", 1}})}));
    server->enqueue(QStringLiteral("/user/plan/fetch"), late);
    QElapsedTimer since;
    // Started before the request is sent. The delay is 1000 ms, so waiting until 2000 have passed
    // leaves about a second for the answer to arrive.
    since.start();
    page->loadPlans();
    // The delayed answer must be taken by the first request before the held one is queued for the
    // second.
    ASSERT_TRUE(until([&] { return requestsTo("/user/plan/fetch") == 1; }));
    panel::RouteScript held;
    held.hold = true;
    held.body = envelope(ApiJson::array({plan(98, {{"month_price", 1}})}));
    server->enqueue(QStringLiteral("/user/plan/fetch"), held);
    page->loadPlans();
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/plan/fetch")) == 1; }));
    // The late answer has had time to come and be dropped.
    (void)until([&] { return since.elapsed() > 2000; });
    // If the older answer ended the load, the page would leave its loading view here and show plan
    // 99. The list of the first load must still be in place too.
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->currentView(), page->loadingView());
    EXPECT_EQ(idsOf(page->plans()), (std::vector<std::int64_t>{1, 2, 3}));
    server->releaseHeld(QStringLiteral("/user/plan/fetch"));
    settle();
    // The newest answer, once released, is the one that is shown.
    EXPECT_EQ(cardIds(), (std::vector<std::int64_t>{98}));
}

// A chip row wider than its card fades out at the edge it scrolls on to,
// so a chip cut there reads as more to come; a row that fits does not.
TEST_F(PlansViewTest, AChipRowThatScrollsFadesAtItsEdges) {
    // Plan 1 has a price for every period and so seven chips, enough to overflow its row; plan 2
    // has two, which fit.
    answerPlans({plan(1, {{"month_price", 100}, {"quarter_price", 300}, {"half_year_price", 600},
                          {"year_price", 1200}, {"two_year_price", 2400}, {"three_year_price", 3600},
                          {"onetime_price", 9900}}),
                 plan(2, {{"month_price", 100}, {"year_price", 1200}})});
    open(1200);
    PlanCard* all = page->card(1);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->chipLabels().size(), 7);
    QScrollArea* strip = nullptr;
    // Climbs from a chip to the nearest scroll area, which is the row's own. Without the !strip
    // condition the loop would go on and could end with the page's scroll area instead.
    for (QWidget* up = all->chip(QStringLiteral("月付")); up && !strip; up = up->parentWidget())
        strip = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(strip, nullptr);
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0) << "the row is wider than the card";
    // The pair says whether the left and the right edge fade. At the start there is more only to
    // the right, in the middle to both sides, and at the end only to the left.
    EXPECT_EQ(all->chipRowFades(), std::make_pair(false, true));
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum() / 2);
    EXPECT_EQ(all->chipRowFades(), std::make_pair(true, true));
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    EXPECT_EQ(all->chipRowFades(), std::make_pair(true, false));
    // Without a fade at either edge the row reads as complete.
    EXPECT_EQ(page->card(2)->chipRowFades(), std::make_pair(false, false));
}

TEST_F(PlansViewTest, ChosenPeriodHighlightAndPurchase) {
    open(1048);  // three columns: every chip of a card in view
    PlanCard* standard = page->card(2);
    // A tap on a chip does two things: it chooses the period for this card, and it highlights the
    // card.
    tap(standard->chip(QStringLiteral("年付")));
    EXPECT_EQ(standard->chosenChip(), QStringLiteral("年付"));
    EXPECT_EQ(standard->priceText(), QStringLiteral("¥179.99/年"));
    EXPECT_EQ(page->selectedPlanId(), 2);
    EXPECT_TRUE(standard->isHighlighted());
    EXPECT_DOUBLE_EQ(standard->highlight(), 1.0) << "settled after 200 ms";
    EXPECT_FALSE(page->card(1)->isHighlighted());
    // A tap on the card outside its buttons highlights it.
    tap(page->card(3), QPoint(4, 4));
    EXPECT_EQ(page->selectedPlanId(), 3);
    // Moving the highlight to another card leaves the period chosen on this one alone.
    EXPECT_EQ(page->card(2)->chosenChip(), QStringLiteral("年付"));

    // A pull brings back the first period and the first highlight.
    pull();
    // The load starts within the wheel event itself, so it can be checked before any events are
    // pumped.
    EXPECT_TRUE(page->isLoading());
    settle();
    EXPECT_EQ(page->card(2)->chosenChip(), QStringLiteral("月付"));
    EXPECT_EQ(page->selectedPlanId(), 1);
    EXPECT_TRUE(page->card(1)->isHighlighted());

    // Each card's button buys its own plan, for its chosen period.
    standard = page->card(2);
    tap(standard->chip(QStringLiteral("年付")));
    // Highlights another card before buying, so a purchase that followed the highlight instead of
    // the button's own card would open the wrong plan.
    page->selectPlan(1);
    tap(standard->buyButton());
    // A guarded pointer, since the sheet may be gone by the end of the submission; the wait below
    // allows for that.
    QPointer<PurchaseSheet> sheet = top<PurchaseSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("标准套餐"));
    EXPECT_EQ(sheet->periodText(), QStringLiteral("年付"));
    EXPECT_EQ(sheet->priceText(), QStringLiteral("¥179.99"));
    // The payment methods must have arrived before the order is submitted.
    ASSERT_TRUE(until([&] { return !sheet->methodsLoading(); }));
    pump();
    sheet->submitAndPay();
    ASSERT_TRUE(until([&] { return lastRequestTo("/user/order/save") != nullptr; }));
    // The request body is what counts: it must name the key of the period, not its label, and the
    // plan of the card.
    const ApiJson order = ApiJson::parse(lastRequestTo("/user/order/save")->body.toStdString());
    EXPECT_EQ(order.value("period", ""), "year_price");
    EXPECT_EQ(order.value("plan_id", 0), 2);
    // Lets the submission finish before the fixture is taken down.
    EXPECT_TRUE(until([&] { return !sheet || !sheet->isSubmitting(); }));
    pump();
}

// A list longer than the plans made whole: the cards made are those in
// view, and scrolling still reaches every plan; a card made again later
// shows the period chosen on it before and buys that period.
TEST_F(PlansViewTest, ALongListMakesTheCardsInViewAndReachesAndBuysEveryPlan) {
    // Sixty plans in two columns make thirty rows of cards, far more than the window of 1000
    // pixels can show.
    constexpr int kPlans = 60;
    std::vector<ApiJson> many;
    for (int id = 1; id <= kPlans; ++id) many.push_back(plan(id, {{"month_price", 100 * id}, {"year_price", 1000 * id}}));
    answerPlans(many);
    open(700);  // two columns
    QScrollBar* bar = page->scrollArea()->verticalScrollBar();
    QWidget* viewport = page->scrollArea()->viewport();
    // Cards that leave the view are deleted later by an event that pumping alone need not deliver,
    // so it is sent here. Without it, cards already given up could still be counted.
    const auto scrollTo = [&](int value) {
        bar->setValue(value);
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // Returns the ids of cards that should not exist, so a failure names them. Each card's box is
    // put into viewport coordinates, and half a view above and below is allowed, with one pixel
    // for rounding.
    const auto madeOutsideTheView = [&] {
        // The rows made beyond the view: half its height each way.
        const int more = viewport->height() / 2 + 1;
        std::vector<std::int64_t> out;
        for (PlanCard* card : page->cards()) {
            const QRect box(card->mapTo(viewport, QPoint()), card->size());
            if (box.bottom() < -more || box.top() > viewport->height() + more) out.push_back(card->planId());
        }
        return out;
    };

    std::set<std::int64_t> reached;
    // Steps of half a view overlap, so no row can be jumped over. The last step is cut to the
    // maximum, which is read again each time, and the loop ends only after the bottom has been
    // looked at.
    for (int value = 0;; value = std::min(bar->maximum(), value + viewport->height() / 2)) {
        scrollTo(value);
        SCOPED_TRACE(value);
        EXPECT_EQ(madeOutsideTheView(), std::vector<std::int64_t>{});
        EXPECT_FALSE(page->cards().empty());
        for (PlanCard* card : page->cards()) reached.insert(card->planId());
        if (value == bar->maximum()) break;
    }
    // Sixty different ids with 1 as the lowest and 60 as the highest mean that each plan had a
    // card at some point.
    EXPECT_EQ(int(reached.size()), kPlans);
    EXPECT_EQ(*reached.begin(), 1);
    EXPECT_EQ(*reached.rbegin(), kPlans);

    // The last plan: a period chosen, the card scrolled away and back.
    PlanCard* last = page->card(kPlans);
    ASSERT_NE(last, nullptr);
    tap(last->chip(QStringLiteral("年付")));
    EXPECT_EQ(page->selectedPlanId(), kPlans);
    scrollTo(0);
    // The card really is gone here, so the period shown after scrolling back cannot come from the
    // old widget; the page must have kept it.
    EXPECT_EQ(page->card(kPlans), nullptr);
    scrollTo(bar->maximum());
    last = page->card(kPlans);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->chosenChip(), QStringLiteral("年付"));
    // Plan 60 costs 1000 * 60 = 60000 cents a year. Its neighbour, made again as well, is still at
    // its first period: 100 * 59 = 5900 cents a month.
    EXPECT_EQ(last->priceText(), QStringLiteral("¥600.00/年"));
    EXPECT_TRUE(last->isHighlighted());
    EXPECT_EQ(page->card(kPlans - 1)->priceText(), QStringLiteral("¥59.00/月"));
    // Buying from the card that was made again shows that the period kept is also the one passed
    // on, not just the one displayed.
    tap(last->buyButton());
    QPointer<PurchaseSheet> sheet = top<PurchaseSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("套餐60"));
    EXPECT_EQ(sheet->periodText(), QStringLiteral("年付"));
    EXPECT_EQ(sheet->priceText(), QStringLiteral("¥600.00"));
    ASSERT_TRUE(until([&] { return !sheet->methodsLoading(); }));
    pump();
}

TEST_F(PlansViewTest, TheBenefitSheetBuysTheChosenPeriod) {
    open(1048);
    // Chooses a period other than the first, so a sheet that ignored the choice would show another
    // price and label.
    tap(page->card(3)->chip(QStringLiteral("两年付")));
    tap(page->card(3)->detailButton());
    auto* sheet = top<PlanDetailSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->priceText(), QStringLiteral("¥699.99"));
    tap(sheet->findChild<ServiceButton*>(QStringLiteral("subscribe")));
    // Leaves time for the benefit sheet to close and the purchase sheet to become the top one.
    elapse(400ms);
    QPointer<PurchaseSheet> purchase = top<PurchaseSheet>();
    ASSERT_NE(purchase, nullptr);
    EXPECT_EQ(purchase->periodText(), QStringLiteral("两年付"));
    EXPECT_EQ(purchase->titleText(), QStringLiteral("高级套餐"));
    ASSERT_TRUE(until([&] { return !purchase->methodsLoading(); }));
    pump();
}

// A new user's purchase: the shop, a period, the amount coupon the panel
// prints, the payment page, and the home page with the new plan.
TEST_F(PlansViewTest, APlanBoughtWithACouponEndsOnTheHomePageWithTheNewPlan) {
    // Starts on the plans page, so that ending on home is a change made by the purchase.
    setLabel(PageLabel::plans);
    open(1100);
    PlanCard* premium = page->card(3);
    tap(premium->chip(QStringLiteral("季付")));
    EXPECT_EQ(premium->priceText(), QStringLiteral("¥109.99/季"));
    tap(premium->buyButton());
    QPointer<PurchaseSheet> sheet = top<PurchaseSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(until([&] { return !sheet->methodsLoading(); }));
    sheet->couponField()->lineEdit()->setText(QString::fromStdString(server->store().seedFacts().amountCoupon));
    pump();
    tap(sheet->verifyButton());
    ASSERT_TRUE(until([&] { return !sheet->isVerifying(); }));
    pump();
    ASSERT_TRUE(sheet->heldCoupon().has_value());
    // Only a lower price is asked for, so the test does not depend on the coupon's amount.
    EXPECT_LT(sheet->shownPrice(), sheet->fullPrice());
    QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
    QPointer<PaymentWaitingDialog> dialog = top<PaymentWaitingDialog>();
    // The shown text starts with a label of five characters; the rest is the trade number by which
    // the store finds the order.
    const std::string tradeNo = dialog->tradeNoText().mid(5).toStdString();
    const ApiJson order = server->store().orderByTradeNo(tradeNo).value_or(ApiJson());
    EXPECT_EQ(order.value("plan_id", 0), 3);
    EXPECT_EQ(order.value("period", ""), "quarter_price");
    // The payment page must be opened exactly once for the order.
    ASSERT_EQ(launcher.opened.size(), 1u);

    test::Browser browser;
    EXPECT_EQ(browser.send("POST", launcher.opened[0]).status, 200);
    // Moves the test's scheduler on by 5 s instead of really waiting, so that the dialog's timed
    // check can find the order paid.
    scheduler.advance(5s);
    pump();
    ASSERT_TRUE(until([&] { return dialog && dialog->isPaid(); }));
    elapse(600ms);
    EXPECT_EQ(pageLabel(), PageLabel::home);
    // The new subscription is fetched for import once, not again by the turn to the home page.
    EXPECT_EQ(imports, std::vector<std::string>{"/user/getSubscribe"});
    // Reads the usage afresh from the panel, so plan 3 below is what the account now holds and not
    // something remembered by the shop.
    awaitReal(ports().usage.refresh());
    ASSERT_TRUE(ports().usage.data().has_value());
    EXPECT_EQ(ports().usage.data()->value("plan_id", 0), 3);
}

}  // namespace
}  // namespace tessarin

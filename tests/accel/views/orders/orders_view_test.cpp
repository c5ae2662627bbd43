// The orders page against the panel stand-in: what a card shows for each
// status and type, which answers leave the empty view, cancelling with its
// confirmation and failures, and a waiting order paid in the stand-in's
// payment page.
#include "accel/api/service_format.h"
#include "accel/api/user_api.h"
#include "accel/config/app_config_service.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "views/payment_fixture.h"
#include "views/view_test_support.h"
#include "widgets/theme.h"

#include <limits>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Exercises the plain functions behind a card with JSON values directly, with no page or server.
// Each table pairs an input with the text it has to give, so a new status or type needs a row
// here.
TEST(OrderFigures, TextsAndColoursOfTheTables) {
    struct Status {
        ApiJson value;
        const char* text;
        QColor color;
    };
    const QColor outline = currentTheme().colors.outline;
    // Only the integers 0 to 4 have a text of their own. Other numbers, the string "3" and null
    // all fall back to "未知" in the outline colour, so a number sent as text is not converted.
    const std::vector<Status> statuses = {
        {0, "待支付", QColor::fromRgba(0xFFFBBF24)},
        {1, "开通中", AppColors::textPrimary()},
        {2, "已取消", outline},
        {3, "已完成", QColor::fromRgba(0xFF10B981)},
        {4, "已折抵", AppColors::featureText()},
        {5, "未知", outline},
        {-1, "未知", outline},
        {"3", "未知", outline},
        {nullptr, "未知", outline},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.value.dump());
        const auto status = orders::statusOf(ApiJson{{"status", s.value}});
        EXPECT_EQ(orders::statusText(status), QString::fromUtf8(s.text));
        EXPECT_EQ(orders::statusColor(status), s.color);
    }
    // A missing key gives the same text as an explicit null, which the table above covers.
    EXPECT_EQ(orders::statusText(orders::statusOf(ApiJson::object())), QStringLiteral("未知"));

    const std::vector<std::pair<ApiJson, const char*>> types = {
        {1, "新购"}, {2, "续费"}, {3, "升级"}, {4, "重置流量"}, {9, "其他"}, {0, "其他"}, {"1", "其他"}, {nullptr, "其他"}};
    for (const auto& [type, text] : types) EXPECT_EQ(orders::typeText(ApiJson{{"type", type}}), QString::fromUtf8(text));

    // Whole cents or no amount at all ("-"): a fraction of a cent, a negative
    // amount, NaN or a number out of range never shows as a truncated or zero one.
    const std::vector<std::pair<ApiJson, const char*>> amounts = {
        {1990, "¥19.90"},
        {5, "¥0.05"},
        {0, "¥0.00"},
        {1990.0, "¥19.90"},
        {1999.9, "-"},
        {0.001, "-"},
        {-0.0, "-"},
        {-100, "-"},
        {1e308, "-"},
        {std::numeric_limits<double>::quiet_NaN(), "-"},
        {"NaN", "-"},
        {"1990", "-"},
        {"abc", "-"},
        {ApiJson::parse("18446744073709551616"), "-"},
        {std::uint64_t(18446744073709551615ull), "-"},
        {nullptr, "-"},
        {ApiJson::array({1990}), "-"},
    };
    // The accepted values show the rule: 1990 and 1990.0 are both whole cents and give "¥19.90",
    // while 1999.9 is refused rather than cut to 1999. Zero is a real amount, but -0.0 is not. The
    // two huge integers are 2^64, which no 64-bit integer holds, and 2^64 - 1, which fits only an
    // unsigned one.
    for (const auto& [amount, text] : amounts) {
        SCOPED_TRACE(amount.dump());
        const ApiJson order{{"total_amount", amount}};
        EXPECT_EQ(orders::amountText(order), QString::fromUtf8(text));
        // The text and the number must agree: amountOf is empty exactly where amountText gives
        // "-", so code that tests the optional never disagrees with what the card displays.
        EXPECT_EQ(orders::amountOf(order).has_value(), std::string(text) != "-");
    }
    EXPECT_EQ(orders::amountText(ApiJson::object()), QStringLiteral("-"));

    // The expected text goes through QDateTime in local time as well, so the check holds in any
    // time zone. The upper limit tried below, 253402300800, is the first second of the year 10000
    // in UTC.
    const std::int64_t at = 1765800000;
    EXPECT_EQ(orders::createdText(ApiJson{{"created_at", at}}),
              QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // Missing, 0, before 1970, past the year 9999 or of another kind: "-".
    for (const ApiJson& odd : {ApiJson(0), ApiJson(nullptr), ApiJson(-1), ApiJson(-86400), ApiJson(1e300),
                               ApiJson(std::uint64_t(18446744073709551615ull)), ApiJson(253'402'300'800),
                               ApiJson("1765800000"), ApiJson(std::numeric_limits<double>::quiet_NaN())})
        EXPECT_EQ(orders::createdText(ApiJson{{"created_at", odd}}), QStringLiteral("-")) << odd.dump();
    EXPECT_EQ(orders::createdText(ApiJson::object()), QStringLiteral("-"));
}

// Adds the orders page to the payment fixture. A test scripts its answers first, calls open(), and
// then looks cards up through the helpers; after a reload it looks them up again instead of
// relying on earlier card pointers.
class OrdersViewTest : public test::PaymentTest {
protected:
    // Drops the pointer before the base fixture tears down, so nothing can reach the page through
    // it from then on.
    void TearDown() override {
        view = nullptr;
        PaymentTest::TearDown();
    }
    // Can be called repeatedly within one test: the previous navigator is dropped first, so each
    // call starts with a fresh page and pointers from the earlier one must not be used. The page
    // fetches its orders while opening, so the answer for that fetch has to be scripted
    // beforehand.
    OrdersView* open() {
        nav.reset();
        view = show(new OrdersView(ports()));
        settle();
        return view;
    }
    // Pumps before waiting so that a load still queued can begin; otherwise isLoading() could be
    // false merely because nothing had started. The last pump lets the finished load reach the
    // widgets. A timeout is recorded as a failure but does not stop the test.
    void settle() {
        pump();
        EXPECT_TRUE(until([&] { return !view->isLoading(); }));
        pump();
    }
    // Finds the first card by its pay button, not by its status, so a waiting order with an
    // unreadable amount is passed over. Null means no order can be paid.
    [[nodiscard]] OrderCard* pendingCard() const {
        for (OrderCard* card : view->cards())
            if (card->payButton()) return card;
        return nullptr;
    }
    // The trade number identifies an order across reloads, whereas a card pointer may not survive
    // one. Returns null when no card carries it.
    [[nodiscard]] OrderCard* cardOf(const std::string& tradeNo) const {
        for (OrderCard* card : view->cards())
            if (card->tradeNo() == tradeNo) return card;
        return nullptr;
    }
    [[nodiscard]] SnackBarHost* bars() const { return view->snackBars(); }

    OrdersView* view = nullptr;
};

TEST_F(OrdersViewTest, ShowsTheSeededOrdersWithButtonsOnlyOnTheWaitingOne) {
    // The expected values come from the same endpoint the page uses. The request log is cleared
    // afterwards so that this call is not counted as one of the page's fetches.
    const ApiJson seeded = awaitReal(UserApi::getOrders()).data;
    ASSERT_EQ(seeded.size(), 6u);
    server->clearRequests();
    open();
    const auto cards = view->cards();
    // Has to stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(cards.size(), seeded.size());
    EXPECT_FALSE(view->showsEmpty());
    int waiting = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const ApiJson order = ApiJson::parse(seeded[i].dump());
        SCOPED_TRACE(order.dump());
        OrderCard* card = cards[i];
        EXPECT_EQ(card->tradeNo(), order["trade_no"].get<std::string>());
        EXPECT_EQ(card->tradeNoText(), QStringLiteral("订单号: ") + QString::fromStdString(card->tradeNo()));
        EXPECT_EQ(card->statusText(), orders::statusText(order["status"].get<std::int64_t>()));
        EXPECT_EQ(card->typeText(), orders::typeText(order));
        EXPECT_EQ(card->amountText(), formatMoney(order["total_amount"].get<std::int64_t>()));
        EXPECT_NE(card->timeText(), QStringLiteral("-"));
        const bool pending = order["status"] == 0;
        waiting += pending ? 1 : 0;
        // Both buttons exist exactly when the status is 0. Comparing with the flag checks presence
        // on the waiting order and absence on the others in one line.
        EXPECT_EQ(card->payButton() != nullptr, pending);
        EXPECT_EQ(card->cancelButton() != nullptr, pending);
        if (pending) {
            EXPECT_EQ(card->payButton()->text(), QStringLiteral("去支付"));
            EXPECT_EQ(card->cancelButton()->text(), QStringLiteral("取消订单"));
        }
    }
    EXPECT_EQ(waiting, 1);
    // The seeded month of the standard plan.
    bool sawMonth = false;
    for (OrderCard* card : cards) sawMonth |= card->amountText() == QStringLiteral("¥19.99");
    EXPECT_TRUE(sawMonth);
    // Opening the page costs exactly one fetch; a second would mean that the load was started
    // twice.
    EXPECT_EQ(requestsTo("/user/order/fetch"), 1);

    // The title bar's action reloads.
    server->clearRequests();
    tap(view->refreshButton());
    settle();
    EXPECT_EQ(requestsTo("/user/order/fetch"), 1);
    EXPECT_EQ(view->cards().size(), seeded.size());
}

TEST_F(OrdersViewTest, AfterABrightnessChangeTheListAndTheEmptyViewPaintAsBuiltInIt) {
    struct Case {
        const char* name;
        std::optional<ApiJson> orders;  // none: the seeded ones
    };
    // The seeded case comes first because the empty list scripted for the second case is not
    // removed here and would otherwise be served to both.
    for (const Case& c : {Case{"seeded orders", std::nullopt}, Case{"no orders", ApiJson::array()}}) {
        SCOPED_TRACE(c.name);
        if (c.orders) answer(QStringLiteral("/user/order/fetch"), envelope(*c.orders));
        // One picture is of a page restyled after it was built, the other of a page built dark
        // from the start. A widget that kept a colour from its construction would make them
        // differ.
        const auto [restyled, built] = restyledAndBuiltDark([&] { open(); });
        EXPECT_EQ(differingPixels(restyled, built), 0);
    }
}

TEST_F(OrdersViewTest, OddAnswersLeaveTheEmptyViewOrSkipTheElement) {
    const auto fetch = QStringLiteral("/user/order/fetch");
    // A map in place of the list shows the empty view.
    answer(fetch, envelope(ApiJson{{"0", {{"status", 0}}}}));
    // The map holds something that looks like an order under "0", so this also shows that map
    // values are not taken as list elements.
    open();
    EXPECT_TRUE(view->showsEmpty());
    EXPECT_TRUE(view->cards().empty());

    // An element that is no object is skipped; the others show.
    answer(fetch, envelope(ApiJson::array({5, "x", ApiJson{{"status", 1}, {"trade_no", "T1"}, {"created_at", 0}},
                                           nullptr, ApiJson{{"trade_no", "T2"}}})));
    tap(view->refreshButton());
    settle();
    const auto cards = view->cards();
    // Of the five elements, 5, "x" and null are dropped; T1 and T2 remain in the order they were
    // sent.
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]->timeText(), QStringLiteral("-"));
    EXPECT_EQ(cards[0]->statusText(), QStringLiteral("开通中"));
    // T2 has nothing but a trade number, and each missing field falls back separately. Its status
    // is unknown, not waiting, hence no pay button.
    EXPECT_EQ(cards[1]->statusText(), QStringLiteral("未知"));
    EXPECT_EQ(cards[1]->planText(), QStringLiteral("未知套餐"));
    EXPECT_EQ(cards[1]->amountText(), QStringLiteral("-"));
    EXPECT_EQ(cards[1]->payButton(), nullptr);

    // A refusal keeps the list shown before.
    answer(fetch, envelope(nullptr, "fail", "服务器繁忙"));
    tap(view->refreshButton());
    settle();
    // A refused reload must not be treated as an empty list, which would have replaced the two
    // cards with the empty view.
    EXPECT_EQ(view->cards().size(), 2u);
}

TEST_F(OrdersViewTest, AWaitingOrderWhoseAmountCannotBeReadHasNoPayButton) {
    const std::vector<std::pair<const char*, ApiJson>> amounts = {
        {"far out of range", 1e308},
        {"not a number", "NaN"},
        {"2^64", ApiJson::parse("18446744073709551616")},
        {"negative", -100},
        {"a fraction of a cent", 0.001},
        {"negative zero", -0.0},
        {"missing", ApiJson()},
    };
    ApiJson list = ApiJson::array();
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        // The index gives each order a unique number, T0 to T6, so its card can be found without
        // depending on list order. The time of -1 is before 1970 and therefore shows as "-".
        ApiJson order{{"status", 0}, {"trade_no", "T" + std::to_string(i)}, {"created_at", -1}};
        // A null in the table means that the field is left out altogether, not sent as null.
        if (!amounts[i].second.is_null()) order["total_amount"] = amounts[i].second;
        list.push_back(order);
    }
    // A readable order in the same list proves that the bad ones neither spoil the answer nor take
    // the pay button from their neighbour.
    list.push_back(ApiJson{{"status", 0}, {"trade_no", "PAYABLE"}, {"total_amount", 1990}, {"created_at", 1765800000}});
    answer(QStringLiteral("/user/order/fetch"), envelope(list));
    open();
    for (std::size_t i = 0; i < amounts.size(); ++i) {
        SCOPED_TRACE(amounts[i].first);
        OrderCard* card = cardOf("T" + std::to_string(i));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->statusText(), QStringLiteral("待支付"));
        EXPECT_EQ(card->amountText(), QStringLiteral("-"));
        EXPECT_EQ(card->timeText(), QStringLiteral("-"));
        EXPECT_EQ(card->payButton(), nullptr);
        // It can still be cancelled.
        ASSERT_NE(card->cancelButton(), nullptr);
        // Existing is not enough, since a hidden button would satisfy the null check but leave the
        // order stuck.
        EXPECT_TRUE(card->cancelButton()->isVisible());
    }
    OrderCard* payable = cardOf("PAYABLE");
    ASSERT_NE(payable, nullptr);
    EXPECT_EQ(payable->amountText(), QStringLiteral("¥19.90"));
    ASSERT_NE(payable->payButton(), nullptr);
    EXPECT_NE(payable->timeText(), QStringLiteral("-"));
}

TEST_F(OrdersViewTest, CancelAsksFirstThenTheReloadedListShowsItCancelled) {
    open();
    OrderCard* card = pendingCard();
    ASSERT_NE(card, nullptr);
    // Copied now because the reload after cancelling may replace the card.
    const std::string tradeNo = card->tradeNo();

    // A tap outside and "取消" send nothing.
    tap(card->cancelButton());
    auto* dialog = top<ServiceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("取消订单"));
    ASSERT_NE(dialogButton("confirm"), nullptr);
    EXPECT_EQ(dialogButton("confirm")->text(), QStringLiteral("确定"));
    EXPECT_EQ(dialogButton("cancel")->text(), QStringLiteral("取消"));
    tapOutside();
    // One route means that the page alone is left and the dialog has closed.
    EXPECT_EQ(nav->routeCount(), 1);
    tap(card->cancelButton());
    tap(dialogButton("cancel"));
    EXPECT_EQ(nav->routeCount(), 1);
    // Checked after both ways of dismissing the dialog, so the count covers the two together.
    EXPECT_EQ(requestsTo("/user/order/cancel"), 0);

    tap(card->cancelButton());
    tap(dialogButton("confirm"));
    ASSERT_TRUE(until([&] { return bars()->isShowing(); }));
    EXPECT_EQ(bars()->currentText(), QStringLiteral("订单已取消"));
    EXPECT_EQ(bars()->currentKind(), SnackKind::success);
    settle();
    // The success message can appear before the reload has started, so settling once may not be
    // enough. This waits until loading is over and the order is back in the list.
    ASSERT_TRUE(until([&] { return !view->isLoading() && cardOf(tradeNo); }));
    EXPECT_EQ(cardOf(tradeNo)->statusText(), QStringLiteral("已取消"));
    EXPECT_EQ(cardOf(tradeNo)->statusColor(), orders::outlineColor());
    EXPECT_EQ(cardOf(tradeNo)->payButton(), nullptr);
    // One fetch from opening and one from the reload after the cancel.
    EXPECT_EQ(requestsTo("/user/order/fetch"), 2);
}

TEST_F(OrdersViewTest, AFailedCancelShowsWhyInRedAndKeepsTheList) {
    struct Case {
        const char* name;
        std::optional<QByteArray> body;  // none: no panel address at all
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"refused without message", envelope(nullptr, "fail", ""), "取消失败"},
        {"refused with message", envelope(nullptr, "fail", "订单已支付"), "订单已支付"},
        {"the client throws", std::nullopt, "取消失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        // Restores the panel address for each case, because the page needs it to load its list and
        // the last case takes it away.
        AppConfigService::resetForTest(config);
        if (c.body) answer(QStringLiteral("/user/order/cancel"), *c.body);
        open();
        OrderCard* card = pendingCard();
        ASSERT_NE(card, nullptr);
        // Cleared once the page is loaded, so that the fetch count below concerns only what
        // follows the cancel.
        server->clearRequests();
        tap(card->cancelButton());
        // The address goes only after the list has loaded and the dialog is open. Removed earlier,
        // it would make the fetch fail and leave no waiting card to cancel.
        if (!c.body) AppConfigService::resetForTest(AppConfig{});
        tap(dialogButton("confirm"));
        ASSERT_TRUE(until([&] { return bars()->isShowing(); }));
        EXPECT_EQ(bars()->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(bars()->currentKind(), SnackKind::failure);
        // A failed cancel triggers no reload, which is why the list stays as it was.
        EXPECT_EQ(requestsTo("/user/order/fetch"), 0);
        EXPECT_FALSE(view->isLoading());
    }
}

// "去支付" on the seeded waiting order, through the method dialog and the
// checkout to the stand-in's payment page, paid there like a browser.
TEST_F(OrdersViewTest, AWaitingOrderPaidInTheBrowserReloadsTheList) {
    // Starts on a page label other than home, so that finding home at the end can only come from
    // the payment.
    container->holder(currentPageLabelProvider).setState(PageLabel::profile);
    open();
    OrderCard* card = pendingCard();
    ASSERT_NE(card, nullptr);
    const std::string tradeNo = card->tradeNo();
    tap(card->payButton());
    ASSERT_TRUE(until([&] { return top<PaymentMethodDialog>() != nullptr; }));
    elapse(400ms);
    auto* methods = top<PaymentMethodDialog>();
    ASSERT_EQ(methods->choice()->options().size(), 2u);
    // Picks the second option, which is what makes the checkout body below carry method=2.
    tap(methods->choice()->options()[1]);
    tap(methods->confirmButton());
    ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
    // A QPointer turns null when its dialog is deleted, so the wait below can still test it after
    // the dialog has closed itself.
    QPointer<PaymentWaitingDialog> dialog = top<PaymentWaitingDialog>();
    const panel::LoggedRequest* checkout = lastRequestTo("/user/order/checkout");
    ASSERT_NE(checkout, nullptr);
    EXPECT_EQ(checkout->body, QByteArray("trade_no=" + QByteArray::fromStdString(tradeNo) + "&method=2"));
    ASSERT_EQ(launcher.opened.size(), 1u);
    const QUrl url = launcher.opened[0];
    EXPECT_TRUE(url.toString().startsWith(server->url() + "/pay/")) << url.toString().toStdString();

    test::Browser browser;
    // This pays on the server's side only. The app learns of it when it next asks.
    EXPECT_EQ(browser.send("POST", url).status, 200);
    server->clearRequests();
    // Moves the test's scheduler on by five seconds, so the waiting dialog's check runs without
    // real waiting.
    scheduler.advance(5s);
    pump();
    // Accepts either outcome, since the dialog may already be gone by the time this looks.
    ASSERT_TRUE(until([&] { return !dialog || dialog->isPaid(); }));
    elapse(600ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(bars()->currentText(), QStringLiteral("支付成功！"));
    EXPECT_EQ(pageLabel(), PageLabel::home);
    EXPECT_EQ(imports, std::vector<std::string>{"/user/getSubscribe"});
    // The log was cleared after the payment, so this one fetch is the reload that the payment
    // caused.
    ASSERT_TRUE(until([&] { return !view->isLoading() && requestsTo("/user/order/fetch") == 1; }));
    settle();
    ASSERT_NE(cardOf(tradeNo), nullptr);
    EXPECT_EQ(cardOf(tradeNo)->statusText(), QStringLiteral("已完成"));
    // The seeded list had a single waiting order, so none may be left to pay.
    EXPECT_EQ(pendingCard(), nullptr);
}

TEST_F(OrdersViewTest, PayStopsWithATextWhenNoMethodOrNoAddressCame) {
    struct Case {
        const char* name;
        QString route;
        std::optional<QByteArray> body;  // none: no panel address at checkout
        const char* shown;
        SnackKind kind;
    };
    const std::vector<Case> cases = {
        {"no methods", QStringLiteral("/user/order/getPaymentMethod"), envelope(ApiJson::array()), "暂无可用支付方式",
         SnackKind::plain},
        {"methods refused", QStringLiteral("/user/order/getPaymentMethod"), envelope(nullptr, "fail", "x"),
         "暂无可用支付方式", SnackKind::plain},
        {"checkout refused", QStringLiteral("/user/order/checkout"), envelope(nullptr, "fail", ""), "获取支付链接失败",
         SnackKind::failure},
        {"checkout refused with message", QStringLiteral("/user/order/checkout"), envelope(nullptr, "fail", "订单已过期"),
         "订单已过期", SnackKind::failure},
        {"an empty address", QStringLiteral("/user/order/checkout"), envelope(""), "获取支付链接失败", SnackKind::failure},
        {"the client throws", QStringLiteral("/user/order/checkout"), std::nullopt, "获取支付链接失败",
         SnackKind::failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        config.domain = {server->url().toStdString()};
        AppConfigService::resetForTest(config);
        // Both routes are reset for each case. A leftover refusal of the methods would otherwise
        // end the checkout cases before they reached the checkout.
        server->unscript(QStringLiteral("/user/order/getPaymentMethod"));
        server->unscript(QStringLiteral("/user/order/checkout"));
        if (c.body) answer(c.route, *c.body);
        open();
        launcher.opened.clear();
        tap(pendingCard()->payButton());
        // There are two ways on: without methods the message comes straight away and no dialog
        // opens; with methods the dialog comes first.
        ASSERT_TRUE(until([&] { return top<PaymentMethodDialog>() || bars()->isShowing(); }));
        elapse(400ms);
        if (auto* methods = top<PaymentMethodDialog>()) {
            // Removed only once the methods are on screen, so that the checkout is the call that
            // fails and not the fetch of the methods.
            if (!c.body) AppConfigService::resetForTest(AppConfig{});
            tap(methods->confirmButton());
        }
        ASSERT_TRUE(until([&] { return bars()->isShowing(); }));
        EXPECT_EQ(bars()->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(bars()->currentKind(), c.kind);
        EXPECT_EQ(nav->routeCount(), 1);
        // In none of the cases may the browser be opened, including the one where the checkout
        // succeeds but returns an empty address.
        EXPECT_TRUE(launcher.opened.empty());
    }
}

}  // namespace
}  // namespace tessarin

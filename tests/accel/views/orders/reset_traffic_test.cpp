// The traffic reset against the panel stand-in: when nothing is sent, the
// failure texts of the order and of the checkout, the amount the sheet
// shows, the checkout's address forms, a reset paid in the stand-in's
// payment page from the account page, and the spinner of a page closed
// mid-request.
#include "accel/views/account/profile_view.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/orders/reset_traffic.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "pages/back_handling.h"
#include "views/payment_fixture.h"
#include "views/view_test_support.h"
#include "widgets/icons.h"

#include <QPromise>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The rows are tried in order and the first match wins: "WeChat Card" would suit both the WeChat
// row and the card row, and gets chat_bubble. A new row placed above an existing one can therefore
// change the icon of names that already matched. The empty name ends at the plain payment icon.
TEST(PaymentIcon, TheFirstMatchingRowDecides) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"支付宝", "account_balance_wallet"},
        {"AliPay 扫码", "account_balance_wallet"},
        {"微信支付", "chat_bubble"},
        {"WeChat Card", "chat_bubble"},  // row 2 before row 3
        {"Stripe", "credit_card"},
        {"信用卡", "credit_card"},
        {"PayPal", "payment"},
        {"USDT (TRC20)", "currency_bitcoin"},
        {"Crypto", "currency_bitcoin"},
        {"虚拟货币", "currency_bitcoin"},
        {"余额", "payment"},
        {"", "payment"},
    };
    for (const auto& [name, icon] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(payment::paymentIcon(QString::fromUtf8(name)), QString::fromUtf8(icon));
    }
    // Each icon is one glyph of the icon font, never its name spelled out.
    ASSERT_TRUE(MaterialIcons::ensureLoaded());
    // These are the five distinct icons of the table above, listed by hand. An icon added to the
    // table has to be added here too, or its glyph goes unchecked.
    for (const char* icon : {"account_balance_wallet", "chat_bubble", "credit_card", "payment", "currency_bitcoin"})
        EXPECT_TRUE(MaterialIcons::isSingleGlyph(QString::fromUtf8(icon))) << icon;

    // A missing name and a null name both fall back to the same label, while a number is turned
    // into text, so 7 becomes "7" and the tile still has a caption.
    EXPECT_EQ(payment::tileName(ApiJson{{"id", 1}}), QStringLiteral("未知支付方式"));
    EXPECT_EQ(payment::tileName(ApiJson{{"name", nullptr}}), QStringLiteral("未知支付方式"));
    EXPECT_EQ(payment::tileName(ApiJson{{"name", 7}}), QStringLiteral("7"));
    EXPECT_EQ(payment::tileName(ApiJson{{"name", "支付宝"}}), QStringLiteral("支付宝"));
}

class ResetTrafficTest : public test::PaymentTest {
protected:
    // Of these fields, just plan_id may reach the panel; the order body compared further down
    // would fail if u or d were sent along.
    const ApiJson withPlan{{"plan_id", 2}, {"u", 1}, {"d", 2}};

    // Runs the button's flow on a fresh page with a bar host.
    void start(const std::optional<ApiJson>& userData) {
        page = openPage();
        showResetTrafficConfirmDialog(page, ports(), userData, [this] {
            ++reloads;
            return QtFuture::makeReadyFuture();
        });
        elapse(400ms);
    }
    // Confirms and waits until the flow has shown the sheet or a bar.
    ResetTrafficPaymentSheet* confirm() {
        tap(dialogButton("confirm"));
        // Either outcome ends the wait, so a null result from confirm() means that the flow
        // finished in a bar. A bar that is already showing would end the wait at once, which is
        // why the host has to be quiet before the call.
        EXPECT_TRUE(until([&] { return top<ResetTrafficPaymentSheet>() || host->isShowing(); }));
        elapse(400ms);
        return top<ResetTrafficPaymentSheet>();
    }
    // Counts from the last clearRequests(), or from the start of the test if there was none.
    [[nodiscard]] int savesSent() const { return requestsTo("/user/order/save"); }

    QPointer<QWidget> page;
    int reloads = 0;
};

TEST_F(ResetTrafficTest, WithoutAPlanOrConfirmationNothingIsSent) {
    // Three ways to have no plan: no user data at all, an object without plan_id, and a null
    // plan_id. Each has to end in the same bar, with the page as the single route, so the
    // confirmation dialog has not opened.
    for (const auto& userData : {std::optional<ApiJson>(), std::optional<ApiJson>(ApiJson::object()),
                                 std::optional<ApiJson>(ApiJson{{"plan_id", nullptr}})}) {
        SCOPED_TRACE(userData ? userData->dump() : "none");
        start(userData);
        EXPECT_EQ(nav->routeCount(), 1);
        EXPECT_EQ(host->currentText(), QStringLiteral("当前没有可重置的套餐"));
    }
    start(withPlan);
    auto* dialog = top<ServiceDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("确认重置流量"));
    EXPECT_EQ(dialogButton("confirm")->text(), QStringLiteral("继续"));
    EXPECT_EQ(dialogButton("cancel")->text(), QStringLiteral("取消"));
    // A tap outside closes it without an answer.
    QWidget* layer = dialog;
    while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
    ASSERT_NE(layer, nullptr);
    // The click goes to the route layer near its corner and not to the dialog, so it counts as a
    // tap outside. The loop above climbs the parents from the dialog until it meets that layer.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 1);
    start(withPlan);
    tap(dialogButton("cancel"));
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(savesSent(), 0);
    // The log is not cleared anywhere in this test, so this covers the three starts without a plan
    // and both dismissals. It is stricter than the save count, since a request to some other route
    // would fail it as well.
    EXPECT_EQ(server->requests().size(), 0u);
}

TEST_F(ResetTrafficTest, AnOrderThatCannotGoOnClosesTheSpinnerAndSaysWhy) {
    struct Case {
        const char* name;
        QString route;
        QByteArray body;
        const char* shown;
        SnackKind kind;
    };
    // A refused save shows the panel's message after "Exception: ", or a fixed text when the
    // message is empty. A refused method list is treated like an empty one: the panel's "x" is not
    // shown, and the bar is a plain one and not a failure.
    const std::vector<Case> cases = {
        {"refused save", QStringLiteral("/user/order/save"), envelope(nullptr, "fail", ""),
         "重置流量下单失败: Exception: 创建重置流量订单失败", SnackKind::failure},
        {"refused save with message", QStringLiteral("/user/order/save"), envelope(nullptr, "fail", "当前套餐不支持重置"),
         "重置流量下单失败: Exception: 当前套餐不支持重置", SnackKind::failure},
        {"no methods", QStringLiteral("/user/order/getPaymentMethod"), envelope(ApiJson::array()), "暂无可用支付方式",
         SnackKind::plain},
        {"methods refused", QStringLiteral("/user/order/getPaymentMethod"), envelope(nullptr, "fail", "x"),
         "暂无可用支付方式", SnackKind::plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes lose their scripts before each row. Otherwise the refused save of the second
        // row would still be in force in the third, and the flow would stop before it asked for
        // the payment methods.
        server->unscript(QStringLiteral("/user/order/save"));
        server->unscript(QStringLiteral("/user/order/getPaymentMethod"));
        answer(c.route, c.body);
        server->clearRequests();
        start(withPlan);
        EXPECT_EQ(confirm(), nullptr);
        EXPECT_EQ(host->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(host->currentKind(), c.kind);
        EXPECT_EQ(nav->routeCount(), 1);  // no spinner, no sheet
        // The body's keys in order, the plan id as received.
        const panel::LoggedRequest* save = lastRequestTo("/user/order/save");
        // The save is expected in all four rows, also in those that fail later at the methods,
        // because the order is created first.
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->body, QByteArray(R"({"plan_id":2,"period":"reset_price"})"));
    }
}

TEST_F(ResetTrafficTest, TheSheetShowsTheDetailsAmountOrPending) {
    struct Case {
        const char* name;
        std::optional<QByteArray> detail;  // none: the stand-in's own
        const char* shown;
    };
    // Amounts are cents: 1990 becomes 1990 / 100 = 19.90, whether it comes as an integer, as text
    // or as the float 1990.0. With 1990.5 there is no whole number of cents, so the pending text
    // appears. The 2^64 value is parsed from text because it is one more than the largest unsigned
    // 64-bit integer.
    const std::vector<Case> cases = {
        {"the stand-in's order", std::nullopt, "¥9.99"},
        {"cents", envelope(ApiJson{{"total_amount", 1990}}), "¥19.90"},
        {"cents as text", envelope(ApiJson{{"total_amount", "1990"}}), "¥19.90"},
        {"whole cents as a float", envelope(ApiJson{{"total_amount", 1990.0}}), "¥19.90"},
        // An amount that cannot be read is not known yet, never a truncated,
        // zero, negative or wrapped one.
        {"a fraction of a cent", envelope(ApiJson{{"total_amount", 1990.5}}), "待确认"},
        {"far out of range", envelope(ApiJson{{"total_amount", 1e308}}), "待确认"},
        {"negative", envelope(ApiJson{{"total_amount", -100}}), "待确认"},
        {"not a number", envelope(ApiJson{{"total_amount", "NaN"}}), "待确认"},
        {"2^64", envelope(ApiJson{{"total_amount", ApiJson::parse("18446744073709551616")}}), "待确认"},
        {"no amount", envelope(ApiJson{{"status", 0}}), "待确认"},
        {"no object", envelope(ApiJson::array()), "待确认"},
        {"refused", envelope(nullptr, "fail", "订单不存在"), "待确认"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row without a detail relies on the route having no script, so that the panel's default
        // order answers with its ¥9.99.
        server->unscript(QStringLiteral("/user/order/detail"));
        if (c.detail) answer(QStringLiteral("/user/order/detail"), *c.detail);
        start(withPlan);
        ResetTrafficPaymentSheet* sheet = confirm();
        ASSERT_NE(sheet, nullptr);
        // Even a refused detail request shows no bar and does not keep the sheet from opening; the
        // amount text alone tells that the price is unknown.
        EXPECT_FALSE(host->isShowing());
        EXPECT_EQ(sheet->amountText(), QString::fromUtf8(c.shown));
        // The stand-in's two methods as tiles, the first chosen.
        ASSERT_EQ(sheet->methods()->options().size(), 2u);
        EXPECT_EQ(sheet->methods()->selected(), std::optional<std::int64_t>(1));
        EXPECT_EQ(sheet->methods()->options()[1]->text(), QStringLiteral("微信支付"));
    }
}

TEST_F(ResetTrafficTest, TheCheckoutTakesTheAddressInEachFormOrStaysOpen) {
    const ApiJson methods = ApiJson::array({ApiJson{{"name", "余额"}}, ApiJson{{"id", 1}, {"name", "支付宝"}}});
    struct Case {
        const char* name;
        QByteArray body;
        const char* url;    // opened; none: a bar instead
        const char* shown;  // the bar
    };
    // The table below keeps raw pointers into these two strings, so they have to be declared
    // before it, outlive it and stay unchanged.
    const std::string pay = (server->url() + "/pay/R1").toStdString();
    const std::string alt = (server->url() + "/pay/R2").toStdString();
    // The address may be the bare data, or stand under url or payment_url. An empty url is a
    // failure of its own, although the panel reported success.
    const std::vector<Case> cases = {
        {"text", envelope(pay), pay.c_str(), nullptr},
        {"url", envelope(ApiJson{{"url", pay}}), pay.c_str(), nullptr},
        {"payment_url", envelope(ApiJson{{"payment_url", alt}}), alt.c_str(), nullptr},
        {"empty url", envelope(ApiJson{{"url", ""}}), nullptr, "发起支付失败: Exception: 支付链接为空"},
        {"refused", envelope(nullptr, "fail", ""), nullptr, "发起支付失败: Exception: 获取支付链接失败"},
        {"refused with message", envelope(nullptr, "fail", "支付通道维护中"), nullptr,
         "发起支付失败: Exception: 支付通道维护中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/user/order/checkout"), c.body);
        launcher.opened.clear();
        server->clearRequests();
        page = openPage();
        // The sheet is opened directly with order R1, so no save or method request comes before
        // it. The guarded pointer matters because a successful checkout closes the sheet while the
        // test still holds it.
        QPointer<ResetTrafficPaymentSheet> sheet =
            showResetTrafficPaymentSheet(page, ports(), {"R1", ApiJson(), methods, [] { return QtFuture::makeReadyFuture(); }});
        elapse(400ms);
        // The first method has no id: nothing is chosen, nothing is sent.
        tap(sheet->payButton());
        EXPECT_EQ(host->currentText(), QStringLiteral("请选择支付方式"));
        EXPECT_EQ(requestsTo("/user/order/checkout"), 0);
        // The bar asking for a method has to go first. Left showing, it would satisfy the wait
        // after the second tap at once, before the checkout had been answered.
        host->clearAll();
        tap(sheet->methods()->options()[1]);
        server->clearRequests();
        tap(sheet->payButton());
        // Three ends are possible: the sheet is destroyed, its route is closed, or a bar reports
        // the failure. The null test comes first so that isRouteOpen is not asked about a
        // destroyed sheet.
        ASSERT_TRUE(until([&] { return !sheet || !isRouteOpen(sheet) || host->isShowing(); }));
        elapse(400ms);
        ASSERT_EQ(requestsTo("/user/order/checkout"), 1);
        EXPECT_EQ(lastRequestTo("/user/order/checkout")->body, QByteArray("trade_no=R1&method=1"));
        if (c.url) {
            auto* dialog = top<PaymentWaitingDialog>();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->variant().kind, PaymentVariant::reset);
            EXPECT_EQ(nav->routeCount(), 2);  // the sheet has gone
            ASSERT_EQ(launcher.opened.size(), 1u);
            // The left side is a std::string, so this compares the characters and not the
            // pointers.
            EXPECT_EQ(launcher.opened[0].toString().toStdString(), c.url);
            // The waiting dialog is closed before the next row, which opens a page and a sheet of
            // its own.
            dialog->cancel();
            elapse(400ms);
        } else {
            EXPECT_EQ(host->currentText(), QString::fromUtf8(c.shown));
            EXPECT_EQ(host->currentKind(), SnackKind::failure);
            // After a failure the same sheet has to be usable again: still open, not paying, and
            // with its button free for another try.
            ASSERT_TRUE(sheet && isRouteOpen(sheet));
            EXPECT_FALSE(sheet->isPaying());
            EXPECT_FALSE(sheet->payButton()->isBusy());
            EXPECT_TRUE(launcher.opened.empty());
        }
    }
}

// The account page's button, through the sheet to the stand-in's payment
// page; after the payment the page's reload ends before the bar shows.
TEST_F(ResetTrafficTest, AResetPaidFromTheAccountPageReloadsItThenImports) {
    nav.reset();
    auto* account = show(new ProfileView(ports()));
    ASSERT_TRUE(until([&] { return !account->isLoading(); }));
    pump();
    // The test ends by expecting zero used traffic, which would prove nothing if the account had
    // started at zero.
    ASSERT_GT(profile::trafficOf(usage->data()).used, 0);
    tap(account->resetButton());
    ASSERT_NE(top<ServiceDialog>(), nullptr);
    ResetTrafficPaymentSheet* sheet = confirm();
    ASSERT_NE(sheet, nullptr);
    tap(sheet->payButton());
    ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
    QPointer<PaymentWaitingDialog> dialog = top<PaymentWaitingDialog>();
    ASSERT_EQ(launcher.opened.size(), 1u);
    test::Browser browser;
    // The launcher just records the address. This request pays the order in the user's place, so
    // the next status check can find it paid.
    EXPECT_EQ(browser.send("POST", launcher.opened[0]).status, 200);

    // The account's reload is held until the test lets it go.
    panel::RouteScript hold;
    hold.hold = true;
    // The hold has to be in place before the clock moves, because the paid check is what sets off
    // the reload.
    server->script(QStringLiteral("/user/getSubscribe"), hold);
    server->clearRequests();
    // Three seconds is one polling period of the reset dialog, so exactly one timed check falls
    // due.
    scheduler.advance(3s);
    pump();
    ASSERT_TRUE(until([&] { return !dialog || dialog->isPaid(); }));
    elapse(600ms);
    EXPECT_EQ(nav->routeCount(), 1);
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/getSubscribe")) == 1; }));
    // While the reload is held, the page is loading and neither the bar nor the import has
    // happened: both wait for the reload to end and not just for the payment.
    EXPECT_TRUE(account->isLoading());
    EXPECT_FALSE(account->snackBars()->isShowing());
    EXPECT_TRUE(imports.empty());
    // The script goes first and the held request second, so that a further request to this route
    // is not caught by the hold.
    server->unscript(QStringLiteral("/user/getSubscribe"));
    server->releaseHeld(QStringLiteral("/user/getSubscribe"));
    ASSERT_TRUE(until([&] { return account->snackBars()->isShowing(); }));
    EXPECT_FALSE(account->isLoading());
    EXPECT_EQ(account->snackBars()->currentText(), QStringLiteral("流量重置支付成功"));
    EXPECT_EQ(imports, std::vector<std::string>{"/user/getSubscribe"});
    // The stand-in reset the used traffic, and the page shows it.
    EXPECT_EQ(profile::trafficOf(usage->data()).used, 0);
    // The shared usage data and the figure the page displays are checked separately; the page
    // could still show the old value after the data had changed.
    EXPECT_EQ(account->traffic().used, 0);
}

// A page closed while the order is saved: the spinner still closes when
// the answer comes, and nothing more happens.
TEST_F(ResetTrafficTest, TheSpinnerNeverOutlivesTheSaveOfAClosedPage) {
    // The last argument holds the answer back until releaseHeld(), which leaves time to close the
    // page in the middle of the request.
    answer(QStringLiteral("/user/order/save"), envelope("R9"), true);
    QWidget* root = openPage();
    auto* second = new QWidget;
    // The second page gets a bar host of its own, while host stays with the page beneath, where
    // the last check looks for a stray bar.
    new SnackBarHost(second, scheduler);
    (void)nav->push<QVariant>(BaseNavigator::routeFor(second, false));
    elapse(400ms);
    QPointer<QWidget> closing = second;
    showResetTrafficConfirmDialog(second, ports(), withPlan, [] { return QtFuture::makeReadyFuture(); });
    elapse(400ms);
    tap(dialogButton("confirm"));
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/order/save")) == 1; }));
    EXPECT_EQ(nav->routeCount(), 3);  // the page, the second page and the spinner
    // Index 1 is the second page, lying between the root page and the spinner, so this removes a
    // route from the middle and not the top one.
    nav->popRoute(nav->routeAt(1));
    elapse(400ms);
    // Widgets given to deleteLater() are destroyed when their deferred delete event is handled.
    // Sending those events now makes the page really gone before the answer arrives, and second
    // must not be used from here on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closing);
    EXPECT_EQ(nav->routeCount(), 2);  // the spinner stays while the save runs
    server->releaseHeld(QStringLiteral("/user/order/save"));
    ASSERT_TRUE(until([&] { return nav->routeCount() == 1; }));
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(nav->routeAt(0)->page(), root);
    // The flow ends with the save's answer: with its page gone it neither asks for the payment
    // methods nor opens a sheet.
    EXPECT_EQ(requestsTo("/user/order/getPaymentMethod"), 0);
    EXPECT_FALSE(host->isShowing());
}

}  // namespace
}  // namespace tessarin

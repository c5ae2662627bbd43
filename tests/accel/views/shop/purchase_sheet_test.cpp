// The purchase sheet and the payment method dialog against the panel
// stand-in: the discount, which coupon reaches the order, the failure
// texts, a sheet closed mid-request, a whole purchase paid in the
// stand-in's payment page, and the method choice.
#include "accel/config/app_config_service.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "accel/views/shop/purchase_sheet.h"
#include "views/payment_fixture.h"
#include "views/view_test_support.h"

#include <QLineEdit>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Prices are whole cents. Type 1 takes the value off as cents and type 2 as a percentage, and the
// result is kept between 0 and the price. Any other type, or a type or value that is a string,
// leaves the price as it is. With 15 percent off 1999, 1999 * 85 / 100 = 1699.15, which rounds to
// 1699.
TEST(PurchaseDiscount, TakesTheCouponOffWithinZeroAndThePrice) {
    struct Case {
        std::int64_t price;
        // No coupon at all is nullopt. That differs from a coupon object without type and value,
        // which has its own case; both leave the price alone.
        std::optional<ApiJson> coupon;
        std::int64_t shown;
    };
    // Both parameters are JSON values, so that a case can also hand in the wrong kind, such as the
    // type "1" or the value "500".
    const auto coupon = [](ApiJson type, ApiJson value) { return ApiJson{{"type", type}, {"value", value}}; };
    // The last case guards the arithmetic at the top of the range. INT64_MAX is odd, so its half
    // ends in .5 and rounds up to INT64_MAX / 2 + 1, while multiplying the price by 50 first would
    // overflow 64 bits.
    const std::vector<Case> cases = {
        {1999, std::nullopt, 1999},
        {1500, coupon(1, 300), 1200},
        {1500, coupon(1, 2000), 0},
        {1500, coupon(1, -300), 1500},
        {1999, coupon(2, 15), 1699},     // 1699.15
        {1, coupon(2, 50), 1},           // 0.5, half away from zero
        {3, coupon(2, 50), 2},           // 1.5
        {1999, coupon(2, 15.9), 1699},   // the value truncated to 15
        {1500, coupon(2, 0), 1500},
        {1500, coupon(2, 150), 0},       // never below 0
        {1500, coupon(2, -10), 1500},    // never above the price
        {1500, coupon(3, 50), 1500},
        {1500, coupon("1", 50), 1500},
        {1500, coupon(1, "500"), 1500},  // a value that is no number takes nothing
        {1500, ApiJson::object(), 1500},
        {INT64_MAX, coupon(2, 50), INT64_MAX / 2 + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coupon ? c.coupon->dump() : "none");
        EXPECT_EQ(purchase::discountedPrice(c.price, c.coupon), c.shown);
    }
}

class PurchaseSheetTest : public test::PaymentTest {
public:
    // Gives an ApiJson of its own, made by printing and parsing the stored plan, so a test may
    // change it without touching the store.
    ApiJson plan(std::int64_t id) {
        for (const auto& p : server->store().plans())
            if (p["id"] == id) return ApiJson::parse(p.dump());
        // This records a failure but does not stop the test; the caller carries on with an empty
        // value.
        ADD_FAILURE() << "no plan " << id;
        return {};
    }
    // The sheet for plan 2's month (19.99), its methods loaded (or failed).
    PurchaseSheet* openSheet(bool waitForMethods = true) {
        // Loops call this once per case: each gets a new page, and the member then points to the
        // newest sheet.
        QWidget* page = openPage();
        const ApiJson standard = plan(2);
        // "month_price" names both the plan's price field and the period that the order later
        // sends, so the price is read from that same key.
        sheet = showPurchaseSheet(page, ports(), {standard, "month_price", QStringLiteral("月付"), standard["month_price"], {}});
        elapse(20ms);  // the sheet comes to rest
        // Pass false where the methods never finish loading, or this wait would run out and fail.
        // The check is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value.
        if (waitForMethods) {
            EXPECT_TRUE(until([&] { return !sheet->methodsLoading(); }));
        }
        return sheet;
    }
    void typeCoupon(const QString& text) {
        // Replaces the whole text, so an empty string clears the field. setText emits textChanged
        // but not textEdited.
        sheet->couponField()->lineEdit()->setText(text);
        pump();
    }
    // Also fits a check refused on the spot: no request starts, isVerifying() is already false and
    // the wait ends at once.
    void verify() {
        QTest::mouseClick(sheet->verifyButton(), Qt::LeftButton);
        EXPECT_TRUE(until([&] { return !sheet->isVerifying(); }));
        pump();
    }
    // Presses "确认支付" and waits for the submission to end.
    void pay() {
        QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
        // A submission that succeeds closes the sheet and may delete it, which turns the QPointer
        // null, so the pointer is tested before the sheet is asked.
        EXPECT_TRUE(until([&] { return !sheet || !sheet->isSubmitting(); }));
        pump();
    }
    // Gives an empty value when no order was sent, so callers test is_object() before they read
    // fields.
    [[nodiscard]] ApiJson lastOrderBody() const {
        const panel::LoggedRequest* save = lastRequestTo("/user/order/save");
        return save ? ApiJson::parse(save->body.toStdString()) : ApiJson();
    }

    // Becomes null by itself when the sheet is deleted, which lets tests ask whether it still
    // exists.
    QPointer<PurchaseSheet> sheet;
};

TEST_F(PurchaseSheetTest, ShowsThePlanPeriodAndPrice) {
    openSheet();
    EXPECT_EQ(sheet->titleText(), QStringLiteral("标准套餐"));
    EXPECT_EQ(sheet->periodText(), QStringLiteral("月付"));
    EXPECT_EQ(sheet->priceText(), QStringLiteral("¥19.99"));
    EXPECT_TRUE(sheet->struckPriceText().isEmpty());
    ASSERT_NE(sheet->methods(), nullptr);
    ASSERT_EQ(sheet->methods()->options().size(), 2u);
    // The first method is chosen without a tap, and that is why the pay button can be ready as
    // soon as the methods are there.
    EXPECT_EQ(sheet->methods()->selected(), std::optional<std::int64_t>(1));
    EXPECT_TRUE(sheet->payButton()->isEnabled());

    // A one-time period reads "永久有效"; a plan without a name "套餐".
    openPage();
    // A copy, so erasing the name does not change the plan in the store.
    ApiJson nameless = plan(3);
    nameless.erase("name");
    // The label passed in is "一次性", yet the sheet must show its own text for the "onetime_price"
    // key.
    sheet = showPurchaseSheet(nav->routeAt(0)->page(), ports(),
                              {nameless, "onetime_price", QStringLiteral("一次性"), nameless["onetime_price"], {}});
    EXPECT_EQ(sheet->titleText(), QStringLiteral("套餐"));
    EXPECT_EQ(sheet->periodText(), QStringLiteral("永久有效"));
    EXPECT_EQ(sheet->priceText(), QStringLiteral("¥1999.99"));
}

// Which coupon the order carries: only one the panel accepted, and only
// while the field still holds it.
TEST_F(PurchaseSheetTest, SendsOnlyAnAcceptedCouponThatWasNotEditedSince) {
    // The seeded coupon takes 20 percent off: 1999 * 80 / 100 = 1599.2, rounded to 1599 and shown
    // as ¥15.99.
    const QString percent = QString::fromStdString(server->store().seedFacts().percentCoupon);
    struct Case {
        const char* name;
        QString typed;
        bool check;
        // nullopt means the field is not touched again; an empty string means it is cleared.
        std::optional<QString> editTo;
        // The code expected in the order, or nullopt when the order must carry none. The padded
        // case expects it without the blanks.
        std::optional<std::string> sent;
        QString price;
    };
    const std::vector<Case> cases = {
        {"typed but never checked", percent, false, std::nullopt, std::nullopt, "¥19.99"},
        {"checked and accepted", percent, true, std::nullopt, percent.toStdString(), "¥15.99"},
        {"padded, checked and accepted", "  " + percent + " ", true, std::nullopt, percent.toStdString(), "¥15.99"},
        {"accepted, then edited", percent, true, percent + "X", std::nullopt, "¥19.99"},
        {"accepted, then cleared", percent, true, QString(), std::nullopt, "¥19.99"},
        {"refused", QStringLiteral("NOPE-0000"), true, std::nullopt, std::nullopt, "¥19.99"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        openSheet();
        typeCoupon(c.typed);
        if (c.check) verify();
        // The std::string makes this compare the text; two const char pointers would be compared
        // by address.
        if (c.check && c.name == std::string("checked and accepted")) {
            EXPECT_EQ(sheet->couponBoxText(), QStringLiteral("八折优惠"));
            EXPECT_EQ(sheet->struckPriceText(), QStringLiteral("¥19.99"));
        }
        if (c.editTo) typeCoupon(*c.editTo);
        EXPECT_EQ(sheet->priceText(), c.price);
        // The held coupon, the coupon box and the order must agree: either all three have the
        // coupon or none has.
        EXPECT_EQ(sheet->heldCoupon().has_value(), c.sent.has_value());
        EXPECT_EQ(sheet->couponBoxText().isEmpty(), !c.sent.has_value());
        // From here the log can only hold this case's order, so an order left from the case before
        // cannot satisfy the checks.
        server->clearRequests();
        pay();
        const ApiJson body = lastOrderBody();
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body["plan_id"], 2);
        EXPECT_EQ(body["period"], "month_price");
        if (c.sent) {
            EXPECT_EQ(body.value("coupon_code", ""), *c.sent);
        } else {
            // Without an accepted coupon the key must be absent altogether, not sent as an empty
            // string.
            EXPECT_FALSE(body.contains("coupon_code")) << body.dump();
        }
    }
}

TEST_F(PurchaseSheetTest, ShowsEachFailureWhereThePartSays) {
    struct Case {
        const char* name;
        // Runs before the sheet opens, because the sheet asks for the payment methods on opening
        // and a scripted answer must be in place by then.
        std::function<void()> arrange;
        std::function<void(PurchaseSheetTest&)> act;
        std::optional<QString> couponError;
        std::optional<QString> error;
    };
    // Only builds the step. The script is set when the loop calls it, so the table can hold
    // several answers for one route without them replacing each other.
    const auto scripted = [this](const char* route, QByteArray body) {
        return [this, route, body] { answer(QString::fromUtf8(route), body); };
    };
    const auto checkCoupon = [](PurchaseSheetTest& t) {
        t.typeCoupon(QStringLiteral("WHATEVER"));
        t.verify();
    };
    const auto press = [](PurchaseSheetTest& t) { t.pay(); };
    const std::vector<Case> cases = {
        {"empty coupon", [] {}, [](PurchaseSheetTest& t) { t.typeCoupon(QStringLiteral("   ")); t.verify(); },
         QStringLiteral("请输入优惠券码"), std::nullopt},
        {"coupon refused without a message", scripted("/user/coupon/check", envelope(nullptr, "fail", "")), checkCoupon,
         QStringLiteral("优惠券无效"), std::nullopt},
        {"coupon refused with a message", scripted("/user/coupon/check", envelope(nullptr, "fail", "优惠券已过期")),
         checkCoupon, QStringLiteral("优惠券已过期"), std::nullopt},
        {"coupon answer not an object", scripted("/user/coupon/check", envelope(ApiJson::array())), checkCoupon,
         QStringLiteral("优惠券无效"), std::nullopt},
        {"order refused", scripted("/user/order/save", envelope(nullptr, "fail", "")), press, std::nullopt,
         QStringLiteral("支付失败: Exception: 创建订单失败")},
        {"order refused with a message", scripted("/user/order/save", envelope(nullptr, "fail", "套餐已售罄")), press,
         std::nullopt, QStringLiteral("支付失败: Exception: 套餐已售罄")},
        {"order without a number", scripted("/user/order/save", envelope(nullptr)), press, std::nullopt,
         QStringLiteral("支付失败: Exception: 创建订单失败")},
        // A success whose data is of no use is a failure with the fallback,
        // never with the panel's "操作成功".
        {"order number as a list", scripted("/user/order/save", envelope(ApiJson::array({"a"}), "success", "操作成功")),
         press, std::nullopt, QStringLiteral("支付失败: Exception: 创建订单失败")},
        {"payment address as a list",
         scripted("/user/order/checkout", envelope(ApiJson::array({"https://pay.example"}), "success", "操作成功")), press,
         std::nullopt, QStringLiteral("支付失败: Exception: 获取支付链接失败")},
        {"checkout refused", scripted("/user/order/checkout", envelope(nullptr, "fail", "")), press, std::nullopt,
         QStringLiteral("支付失败: Exception: 获取支付链接失败")},
        {"checkout with an empty address", scripted("/user/order/checkout", envelope("")), press, std::nullopt,
         QStringLiteral("支付失败: Exception: 获取支付链接失败")},
        {"first method without an id",
         scripted("/user/order/getPaymentMethod", envelope(ApiJson::array({ApiJson{{"name", "余额"}}, ApiJson{{"id", 2}}}))),
         press, std::nullopt, QStringLiteral("请选择支付方式")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* route :
             {"/user/coupon/check", "/user/order/save", "/user/order/checkout", "/user/order/getPaymentMethod"})
            server->unscript(QString::fromUtf8(route));
        c.arrange();
        openSheet();
        // Drops the requests made while opening, so the counts below cover the action alone.
        server->clearRequests();
        c.act(*this);
        // A failure must not close the sheet, and the lines below would use a null pointer if it
        // did.
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->couponError(), c.couponError);
        EXPECT_EQ(sheet->error(), c.error);
        EXPECT_FALSE(sheet->heldCoupon().has_value());
        // A failure leaves the sheet open and ready again; no dialog opened.
        EXPECT_FALSE(sheet->isSubmitting());
        EXPECT_TRUE(sheet->payButton()->isEnabled());
        EXPECT_EQ(top<PaymentWaitingDialog>(), nullptr);
        EXPECT_TRUE(launcher.opened.empty());
        // A field with only blanks counts as empty and is refused before the panel is asked.
        if (c.name == std::string("empty coupon")) {
            EXPECT_EQ(requestsTo("/user/coupon/check"), 0);
        }
        // With no id to pay with, the sheet stops before saving, so no unpaid order is left
        // behind.
        if (c.name == std::string("first method without an id")) {
            EXPECT_EQ(requestsTo("/user/order/save"), 0);
        }
    }
}

TEST_F(PurchaseSheetTest, WithoutMethodsItKeepsLoadingAndCannotPay) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    for (const auto& c : std::vector<Case>{{"refused", envelope(nullptr, "fail", "x")},
                                           {"empty list", envelope(ApiJson::array())},
                                           {"not a list", envelope(ApiJson{{"id", 1}})}}) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/user/order/getPaymentMethod"), c.body);
        openSheet(false);
        // Waiting for the request first shows that the sheet did ask; the pause after it gives the
        // answer time to arrive. Otherwise the loading state might only mean that nothing had
        // happened yet.
        EXPECT_TRUE(until([&] { return requestsTo("/user/order/getPaymentMethod") > 0; }));
        elapse(100ms);
        EXPECT_TRUE(sheet->methodsLoading());
        EXPECT_FALSE(sheet->payButton()->isEnabled());
        // Otherwise this case's request would meet the next case's wait at once.
        server->clearRequests();
    }
    // Without a panel address the load throws: one console line, no retry.
    server->unscript(QStringLiteral("/user/order/getPaymentMethod"));
    // Drops the configuration and with it the panel address.
    AppConfigService::resetForTest();
    // The count below must be this sheet's line alone.
    console.clear();
    openSheet(false);
    elapse(100ms);
    EXPECT_TRUE(sheet->methodsLoading());
    ASSERT_EQ(console.size(), 1u);
    EXPECT_EQ(console[0], "[购买] 加载支付方式异常: Exception: API 基础地址未配置");
    // And a coupon check that throws reads "验证失败".
    typeCoupon(QStringLiteral("ANY"));
    verify();
    EXPECT_EQ(sheet->couponError(), QStringLiteral("验证失败"));
}

TEST_F(PurchaseSheetTest, ASheetClosedBeforeTheAnswerOpensNothing) {
    openSheet();
    // The last argument holds the answer back until releaseHeld().
    answer(QStringLiteral("/user/order/save"), envelope("2026CLOSED"), true);
    // Pressed directly, because pay() waits for the submission to end and that cannot happen while
    // the answer is held.
    QTest::mouseClick(sheet->payButton(), Qt::LeftButton);
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/order/save")) == 1; }));
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_FALSE(sheet->payButton()->isEnabled());
    nav->pop();
    server->releaseHeld(QStringLiteral("/user/order/save"));
    // The answer reaches the client while the sheet is going or gone.
    test::waitUntil([] { return false; }, 300ms);
    elapse(1000ms);
    EXPECT_EQ(nav->routeCount(), 1);
    // The order number came too late: the sheet must not go on to the checkout with it.
    EXPECT_EQ(requestsTo("/user/order/checkout"), 0);
    EXPECT_TRUE(launcher.opened.empty());
}

// A whole purchase: the order is saved, the stand-in's payment page opens,
// the test pays there like a browser, and the next check closes the dialog.
TEST_F(PurchaseSheetTest, APurchasePaidInTheBrowserEndsOnTheHomePageWithTheImport) {
    // Starts on another label, so that finding home at the end proves the purchase switched it.
    container->holder(currentPageLabelProvider).setState(PageLabel::plans);
    openSheet();
    pay();
    ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
    QPointer<PaymentWaitingDialog> dialog = top<PaymentWaitingDialog>();
    // The sheet may be deleted already or still be on its way out; either counts as closed.
    EXPECT_FALSE(sheet && isRouteOpen(sheet));
    EXPECT_EQ(nav->routeCount(), 2);
    ASSERT_EQ(launcher.opened.size(), 1u);
    const QUrl url = launcher.opened[0];
    EXPECT_TRUE(url.toString().startsWith(server->url() + "/pay/")) << url.toString().toStdString();
    // "订单号: " and the number.
    const std::string tradeNo = dialog->tradeNoText().mid(5).toStdString();
    // The order stays at status 0 until the payment below moves it to 3. An unknown number gives
    // an empty value, which fails the comparison.
    EXPECT_EQ(server->store().orderByTradeNo(tradeNo).value_or(ApiJson())["status"], 0);

    test::Browser browser;
    EXPECT_EQ(browser.send("POST", url).status, 200);
    EXPECT_EQ(server->store().orderByTradeNo(tradeNo).value_or(ApiJson())["status"], 3);
    // Paying in the browser tells the dialog nothing; it learns of it at its next timed check,
    // which this step brings on.
    scheduler.advance(5s);
    pump();
    ASSERT_TRUE(until([&] { return dialog->isPaid(); }));
    elapse(600ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(host->currentText(), QStringLiteral("支付成功！正在更新订阅..."));
    EXPECT_EQ(pageLabel(), PageLabel::home);
    // Exactly one import, so a second one would fail here too.
    EXPECT_EQ(imports, std::vector<std::string>{"/user/getSubscribe"});
}

// ---- the method dialog

class PaymentMethodDialogTest : public test::PaymentTest {};

TEST_F(PaymentMethodDialogTest, PreselectsTheFirstAndAnswersTheChoiceOrNone) {
    const ApiJson two = ApiJson::array({ApiJson{{"id", 1}, {"name", "支付宝"}}, ApiJson{{"id", 2}}});
    const ApiJson firstWithoutId = ApiJson::array({ApiJson{{"name", "余额"}}, ApiJson{{"id", 7}, {"name", "微信"}}});
    const ApiJson one = ApiJson::array({ApiJson{{"id", 5}, {"name", "USDT"}}});
    enum class Act { confirm, tapSecondConfirm, cancel, outside };
    const std::vector<QString> twoNames{QStringLiteral("支付宝"), QStringLiteral("支付")};
    const std::vector<QString> otherNames{QStringLiteral("余额"), QStringLiteral("微信")};
    struct Case {
        const char* name;
        ApiJson methods;
        std::vector<QString> names;
        Act act;
        // nullopt stands for cancelling, for a tap outside and also for confirming while no method
        // is selected.
        std::optional<std::int64_t> answer;
    };
    const std::vector<Case> cases = {
        {"one method, confirmed", one, {QStringLiteral("USDT")}, Act::confirm, 5},
        {"first preselected", two, twoNames, Act::confirm, 1},
        {"second tapped", two, twoNames, Act::tapSecondConfirm, 2},
        {"cancelled", two, twoNames, Act::cancel, std::nullopt},
        {"tapped outside", two, twoNames, Act::outside, std::nullopt},
        {"first without id", firstWithoutId, otherNames, Act::confirm, std::nullopt},
        {"first without id, second tapped", firstWithoutId, otherNames, Act::tapSecondConfirm, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* page = openPage();
        auto answer = showPaymentMethodDialog(page, c.methods);
        elapse(20ms);
        auto* dialog = top<PaymentMethodDialog>();
        ASSERT_NE(dialog, nullptr);
        const auto& options = dialog->choice()->options();
        ASSERT_EQ(options.size(), c.names.size());
        // Names in the panel's order; a missing one reads "支付".
        for (std::size_t i = 0; i < options.size(); ++i) EXPECT_EQ(options[i]->text(), c.names[i]);
        // Only the list whose first method has no id opens with nothing selected; in the others
        // the first is preselected.
        EXPECT_EQ(options[0]->isSelected(), c.methods != firstWithoutId);
        switch (c.act) {
        case Act::tapSecondConfirm:
            QTest::mouseClick(options[1], Qt::LeftButton);
            EXPECT_TRUE(options[1]->isSelected());
            EXPECT_FALSE(options[0]->isSelected());
            // After the tap the dialog is confirmed just as in the plain case.
            [[fallthrough]];
        case Act::confirm: QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton); break;
        case Act::cancel: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
        case Act::outside: {
            // Climbs from the dialog to the route layer that fills the space around it; a click
            // near that layer's corner lands outside the dialog.
            QWidget* layer = dialog->parentWidget();
            while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
            ASSERT_NE(layer, nullptr);
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
            break;
        }
        }
        elapse(400ms);
        // Stops here if the dialog gave no answer, so the result is only read once there is one.
        ASSERT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), c.answer);
        EXPECT_EQ(nav->routeCount(), 1);
    }
    // No methods: nothing opens.
    auto none = showPaymentMethodDialog(openPage(), ApiJson::array());
    // An empty list is answered at once with nullopt, so callers need no case of their own for it.
    EXPECT_TRUE(none.isFinished());
    EXPECT_EQ(none.result(), std::nullopt);
    EXPECT_EQ(nav->routeCount(), 1);
}

}  // namespace
}  // namespace tessarin

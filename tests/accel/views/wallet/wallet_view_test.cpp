// The wallet, the deposit order page and the gift card against the panel
// stand-in: what a load shows for each answer, the renewal switch that
// moves only on the panel's word, typed amounts, a deposit paid end to end
// in the stand-in's payment page, and a redemption in each of its endings.
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/account/account_menu.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/payment/payment_method_dialog.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "accel/views/wallet/deposit_order_page.h"
#include "accel/views/wallet/gift_card_dialog.h"
#include "accel/views/wallet/wallet_view.h"
#include "support/test_support.h"
#include "views/payment_fixture.h"
#include "views/view_test_support.h"
#include "widgets/navigator.h"
#include "widgets/page_routes.h"
#include "widgets/theme.h"
#include "widgets/toggles.h"

#include <QLineEdit>

#include <limits>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// These helpers are called directly, without a window or a server, so a failure here points at the
// parsing, wording or colour rule itself and not at a page that uses it.
TEST(WalletFigures, TypedAmountsConfirmTextAndDepositStatuses) {
    // An amount passes as a whole number from 1 to 1000000: that limit is accepted and 1000001 is
    // the first refused. Blanks around the number, a plus sign and leading zeros are tolerated, so
    // " 88 " gives 88 and "0012" gives 12, while a fraction or an exponent such as "1e3" is
    // refused whole, not cut to its leading digits.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> typed = {
        {"0", std::nullopt},      {"-5", std::nullopt},      {"12.5", std::nullopt}, {"abc", std::nullopt},
        {"", std::nullopt},       {"   ", std::nullopt},     {"1000001", std::nullopt}, {"1e3", std::nullopt},
        {"88", 88},               {" 88 ", 88},              {"+7", 7},               {"1000000", 1000000},
        {"0012", 12},
    };
    for (const auto& [text, units] : typed) EXPECT_EQ(wallet::typedWholeUnits(QString::fromUtf8(text)), units) << text;
    EXPECT_EQ(wallet::confirmText(50, "¥"), QStringLiteral("确定要充值 ¥50 吗？"));
    EXPECT_EQ(wallet::confirmText(88, "$"), QStringLiteral("确定要充值 $88 吗？"));

    // An absent detail and an empty object are separate rows, since the first means no detail was
    // loaded and the second one without a status; both must read as waiting for payment.
    struct Status {
        std::optional<ApiJson> detail;
        const char* text;
        QColor color;
    };
    const QColor outline = currentTheme().colors.outline;
    // Only an integer status counts: the text "3" falls back to the pending row instead of reading
    // as completed. A 7 is an integer without a meaning of its own, so it gets the unknown text
    // and the theme's outline colour, not the pending look.
    const std::vector<Status> statuses = {
        {std::nullopt, "待支付", QColor::fromRgba(0xFFFBBF24)},
        {ApiJson::object(), "待支付", QColor::fromRgba(0xFFFBBF24)},
        {ApiJson{{"status", 0}}, "待支付", QColor::fromRgba(0xFFFBBF24)},
        {ApiJson{{"status", 1}}, "开通中", AppColors::textPrimary()},
        {ApiJson{{"status", 2}}, "已取消", QColor::fromRgba(0xFFEF4444)},
        {ApiJson{{"status", 3}}, "已完成", QColor::fromRgba(0xFF10B981)},
        {ApiJson{{"status", 4}}, "已折抵", AppColors::featureText()},
        {ApiJson{{"status", 7}}, "未知", outline},
        {ApiJson{{"status", "3"}}, "待支付", QColor::fromRgba(0xFFFBBF24)},
    };
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.detail ? s.detail->dump() : "none");
        // The detail is first reduced to one number, and text and colour are both looked up from
        // that number, so a missing detail and a status of 0 cannot drift apart.
        const std::int64_t status = deposit::statusOf(s.detail);
        EXPECT_EQ(QString::fromUtf8(panelread::orderStatusText(status)), QString::fromUtf8(s.text));
        EXPECT_EQ(deposit::statusColor(status), s.color);
    }
}

class WalletTest : public test::PaymentTest {
protected:
    // The pointer is cleared before the base fixture tears down, so nothing can reach the page
    // through it from then on.
    void TearDown() override {
        wallet = nullptr;
        PaymentTest::TearDown();
    }
    // Dropping the navigator first means each call builds a fresh page with nothing remembered
    // from the last one. Any pointer into the earlier wallet, its buttons or its dialogs is dead
    // after this call.
    WalletView* openWallet() {
        nav.reset();
        wallet = show(new WalletView(ports()));
        settle();
        return wallet;
    }
    // The wait follows the page's own loading flag instead of a fixed time. Events are pumped on
    // both sides of it, so work queued before the load and after it gets its turn before a test
    // looks at the page.
    void settle() {
        pump();
        EXPECT_TRUE(until([&] { return !wallet->isLoading(); }));
        pump();
    }
    // Loads again on the same page, so figures from the previous load are still there to be kept
    // or replaced. Use openWallet() where a page without a past is needed.
    void reload() {
        (void)wallet->loadData();
        settle();
    }
    // All label texts of the top dialog are joined with "|", so callers look for a part with
    // contains() instead of comparing the whole. With no service dialog on top the result is empty
    // and such a check fails.
    [[nodiscard]] QString dialogMessage() const {
        auto* dialog = top<ServiceDialog>();
        QStringList texts;
        if (dialog)
            for (auto* label : dialog->findChildren<QLabel*>()) texts << label->text();
        return texts.join(QLatin1Char('|'));
    }
    [[nodiscard]] QString barText() const { return wallet->snackBars()->currentText(); }
    // The custom amount dialog with this text confirmed.
    void typeCustom(const QString& text) {
        // The dialog is opened only when none is on top. After a refused amount it is still there,
        // so the next call types into the same one. The assertion leaves this helper only, not the
        // calling test.
        if (!top<CustomAmountDialog>()) {
            tap(wallet->customButton());
            ASSERT_NE(top<CustomAmountDialog>(), nullptr);
        }
        top<CustomAmountDialog>()->amountField()->setText(text);
        tap(top<CustomAmountDialog>()->confirmButton());
    }
    // Confirms the deposit question and waits for the order page.
    DepositOrderPage* confirmDeposit() {
        // A fatal assertion cannot be used in a function that returns a value, so a missing button
        // is recorded as a failure and null is returned. Callers must check the page for null
        // before using it.
        QAbstractButton* yes = dialogButton("confirm");
        EXPECT_NE(yes, nullptr);
        if (!yes) return nullptr;
        tap(yes);
        EXPECT_TRUE(until([&] { return top<DepositOrderPage>() != nullptr; }));
        auto* page = top<DepositOrderPage>();
        // The order page is on top before its own requests have finished. Waiting for them here
        // lets callers read status, amount and payment methods straight away.
        if (page) EXPECT_TRUE(until([&] { return !page->isLoading(); }));
        elapse(400ms);
        return page;
    }
    // Gives the body of the latest save request, or a null value when none was sent, so a
    // comparison then fails instead of reading through a null pointer.
    [[nodiscard]] ApiJson lastSave() const {
        const panel::LoggedRequest* save = lastRequestTo("/user/order/save");
        return save ? ApiJson::parse(save->body.toStdString()) : ApiJson();
    }

    // Set by openWallet() and valid until the next openWallet() or the teardown; the fixture does
    // not delete it.
    WalletView* wallet = nullptr;
};

// One page lives through all the rows, so each answer is applied on top of what the row before it
// left behind. The second half then tells a reload of that page from a newly built one.
TEST_F(WalletTest, LoadsShowTheBalanceRenewalAndSymbolAsTheAnswersGive) {
    openWallet();
    // The demo account.
    EXPECT_EQ(wallet->balanceText(), QStringLiteral("¥123.45"));
    EXPECT_TRUE(wallet->autoRenewal());
    EXPECT_TRUE(wallet->renewalSwitch()->value());
    ASSERT_EQ(wallet->presetButtons().size(), 6u);
    EXPECT_EQ(wallet->presetButtons()[0]->text(), QStringLiteral("¥10"));
    EXPECT_EQ(wallet->presetButtons()[5]->text(), QStringLiteral("¥500"));

    struct Case {
        const char* name;
        ApiJson info;
        QString balance;
        bool renewal;
    };
    // The order of rows matters. The text balance shows ¥0.05 only because the row before it
    // loaded 5 cents, and the null balance then resets the figure to ¥0.00. Renewal is on for the
    // integer 1 alone: true and "1" both read as off.
    const std::vector<Case> cases = {
        {"no balance", ApiJson{{"auto_renewal", 0}}, QStringLiteral("¥0.00"), false},
        {"five cents", ApiJson{{"balance", 5}, {"auto_renewal", 1}}, QStringLiteral("¥0.05"), true},
        {"renewal true", ApiJson{{"balance", 5}, {"auto_renewal", true}}, QStringLiteral("¥0.05"), false},
        {"renewal text", ApiJson{{"balance", 5}, {"auto_renewal", "1"}}, QStringLiteral("¥0.05"), false},
        // A balance that is no integer stays as it was; the renewal still loads.
        {"text balance", ApiJson{{"balance", "999"}, {"auto_renewal", 1}}, QStringLiteral("¥0.05"), true},
        {"null balance", ApiJson{{"balance", nullptr}, {"auto_renewal", 0}}, QStringLiteral("¥0.00"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/user/info"), envelope(c.info));
        reload();
        EXPECT_EQ(wallet->balanceText(), c.balance);
        EXPECT_EQ(wallet->autoRenewal(), c.renewal);
        // The page's state and the switch's own value are compared separately, so a load that
        // updates one without the other is caught.
        EXPECT_EQ(wallet->renewalSwitch()->value(), c.renewal);
    }

    // A symbol of the panel everywhere; a later failed configuration keeps it,
    // a failed one from the start keeps "¥".
    answer(QStringLiteral("/user/comm/config"), envelope(ApiJson{{"currency_symbol", "$"}}));
    // The account answer scripted by the last row is still in force, with its null balance, so the
    // figure is zero and only the symbol in front of it changes.
    reload();
    EXPECT_EQ(wallet->balanceText(), QStringLiteral("$0.00"));
    EXPECT_EQ(wallet->presetButtons()[0]->text(), QStringLiteral("$10"));
    answer(QStringLiteral("/user/comm/config"), envelope(nullptr, "fail", "坏了"));
    reload();
    EXPECT_EQ(wallet->symbol(), "$");
    // The configuration still fails at this point. The reloaded page kept "$" from its earlier
    // success, whereas this new page never had one and has to show its default.
    openWallet();
    EXPECT_EQ(wallet->symbol(), "¥");
    EXPECT_EQ(wallet->presetButtons()[2]->text(), QStringLiteral("¥50"));
    tap(wallet->customButton());
    ASSERT_NE(top<CustomAmountDialog>(), nullptr);
    EXPECT_EQ(top<CustomAmountDialog>()->prefixText(), QStringLiteral("¥"));
    // The symbol before the text, "元" after it, none over it.
    AuthInput* field = top<CustomAmountDialog>()->amountField();
    // Geometry is relative to a widget's parent, so these comparisons hold only while the edit and
    // the two widgets beside it share one. QRect::right() is the last pixel inside: a symbol
    // ending at 19 beside an edit starting at 20 passes.
    const QRect edit = field->lineEdit()->geometry();
    ASSERT_NE(field->leadingWidget(), nullptr);
    EXPECT_LE(field->leadingWidget()->geometry().right(), edit.left());
    EXPECT_GE(field->trailingWidget()->geometry().left(), edit.right());
    // The whole console is compared, so exactly one line may have been written, by the text
    // balance row. The null balance and the failed configuration must leave none.
    EXPECT_EQ(console, std::vector<std::string>{"加载钱包数据失败: balance is not an integer"});
}

// An integer balance the panel cannot have shows "-" on the page: never a
// wrapped, negative or clamped figure. A readable one after it shows again.
TEST_F(WalletTest, ABalanceOutOfRangeShowsAsUnknown) {
    openWallet();
    // The label is looked up afresh on each call, so what is on the page is checked beside what
    // the accessors report.
    const auto shown = [&] { return wallet->findChild<QLabel*>(QStringLiteral("balance"))->text(); };
    // An empty cents value means the balance is unknown, which is different from a balance of
    // zero.
    struct Case {
        const char* name;
        ApiJson balance;
        std::optional<std::int64_t> cents;
        QString text;
    };
    // The accepted range runs from 0 to kMaxPriceCents with both ends included. Read as a signed
    // 64-bit number, 2^64 - 1 would wrap to -1 and 2^63 to the smallest value, hence those rows.
    // The text row must follow -7: its load fails, and the "-" it expects is the figure left by
    // the row before.
    const std::vector<Case> cases = {
        {"2^64 - 1", ApiJson(std::uint64_t(18446744073709551615ull)), std::nullopt, QStringLiteral("-")},
        {"2^63", ApiJson(std::uint64_t(9223372036854775808ull)), std::nullopt, QStringLiteral("-")},
        {"-1", ApiJson(-1), std::nullopt, QStringLiteral("-")},
        {"int64 min", ApiJson(std::numeric_limits<std::int64_t>::min()), std::nullopt, QStringLiteral("-")},
        {"past the cap", ApiJson(panelread::kMaxPriceCents + 1), std::nullopt, QStringLiteral("-")},
        {"zero", ApiJson(0), 0, QStringLiteral("¥0.00")},
        {"the cap", ApiJson(panelread::kMaxPriceCents), panelread::kMaxPriceCents,
         QStringLiteral("¥1000000000.00")},
        {"-7 again", ApiJson(-7), std::nullopt, QStringLiteral("-")},
        // Of another kind the load fails and the last figure stays.
        {"text after it", ApiJson("999"), std::nullopt, QStringLiteral("-")},
        {"five cents", ApiJson(5), 5, QStringLiteral("¥0.05")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/user/info"), envelope(ApiJson{{"balance", c.balance}, {"auto_renewal", 1}}));
        reload();
        EXPECT_EQ(wallet->balance(), c.cents);
        EXPECT_EQ(wallet->balanceText(), c.text);
        EXPECT_EQ(shown(), c.text);
        // An unreadable balance must not cost the user the rest of the answer: the renewal setting
        // from the same reply is still applied.
        EXPECT_TRUE(wallet->autoRenewal());
    }
}

// The cards' shadows and the green renewal switch included.
TEST_F(WalletTest, AfterABrightnessChangeThePagePaintsAsOneBuiltInTheNewBrightness) {
    // The helper is handed the way to open the page and gives back two pictures: one of a page
    // restyled after the change and one of a page built dark. A colour or shadow cached at
    // construction would show as differing pixels.
    const auto [restyled, built] = restyledAndBuiltDark([&] { openWallet(); });
    // The comparison covers the switch's "on" look only while it is on, so this is a condition of
    // the test and stops it when unmet.
    ASSERT_TRUE(wallet->renewalSwitch()->value());
    EXPECT_EQ(differingPixels(restyled, built), 0);
}

TEST_F(WalletTest, TheRenewalSwitchMovesOnlyWhenThePanelAccepts) {
    openWallet();
    ASSERT_TRUE(wallet->renewalSwitch()->value());
    // Held: the switch keeps the old value and takes no taps meanwhile.
    panel::RouteScript held;
    // A held route keeps the request at the server until releaseHeld(), which gives the test a
    // stable moment in which to look at the page halfway through an update.
    held.hold = true;
    server->script(QStringLiteral("/user/update"), held);
    tap(wallet->renewalSwitch());
    // The page is looked at only once the request has reached the server, so the checks below
    // describe an update under way and not a tap still on its way.
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/update")) == 1; }));
    EXPECT_TRUE(wallet->isUpdatingAutoRenewal());
    EXPECT_TRUE(wallet->renewalSwitch()->value());
    EXPECT_FALSE(wallet->renewalSwitch()->isEnabled());
    server->releaseHeld(QStringLiteral("/user/update"));
    ASSERT_TRUE(until([&] { return !wallet->isUpdatingAutoRenewal(); }));
    // The body carries the opposite of the switch's value at the tap, as the integer 0 and not as
    // false. The page reads the setting back as an integer too.
    EXPECT_EQ(lastRequestTo("/user/update")->body, QByteArray(R"({"auto_renewal":0})"));
    EXPECT_FALSE(wallet->renewalSwitch()->value());
    EXPECT_EQ(barText(), QStringLiteral("已关闭自动续费"));
    EXPECT_EQ(wallet->snackBars()->currentKind(), SnackKind::success);

    // Refusals keep the switch where it was and enable it again.
    const std::vector<std::pair<QByteArray, QString>> refusals = {
        {envelope(nullptr, "fail", "余额不足"), QStringLiteral("余额不足")},
        {envelope(nullptr, "fail", ""), QStringLiteral("设置失败")},
    };
    // The switch is off from here on, so each tap asks to turn it on and a refusal has to leave it
    // off. An empty message from the panel falls back to the page's own "设置失败".
    for (const auto& [body, text] : refusals) {
        SCOPED_TRACE(text.toStdString());
        // Without clearing, the bar from the previous step could satisfy the text check even if
        // this tap showed nothing.
        wallet->snackBars()->clearAll();
        answer(QStringLiteral("/user/update"), body);
        tap(wallet->renewalSwitch());
        ASSERT_TRUE(until([&] { return !wallet->isUpdatingAutoRenewal(); }));
        EXPECT_FALSE(wallet->renewalSwitch()->value());
        EXPECT_TRUE(wallet->renewalSwitch()->isEnabled());
        EXPECT_EQ(barText(), text);
        EXPECT_EQ(wallet->snackBars()->currentKind(), SnackKind::failure);
    }
    // With the script gone the server answers by itself again. The same tap now succeeds, which
    // shows that the refusals left the switch usable.
    server->unscript(QStringLiteral("/user/update"));
    tap(wallet->renewalSwitch());
    ASSERT_TRUE(until([&] { return !wallet->isUpdatingAutoRenewal(); }));
    EXPECT_TRUE(wallet->renewalSwitch()->value());

    // A throw (no panel address) only writes its line.
    wallet->snackBars()->clearAll();
    // An empty configuration takes the panel address away, so the request throws before it gets an
    // answer. The switch was just turned on and must stay on.
    AppConfigService::resetForTest(AppConfig{});
    tap(wallet->renewalSwitch());
    ASSERT_TRUE(until([&] { return !wallet->isUpdatingAutoRenewal(); }));
    EXPECT_TRUE(wallet->renewalSwitch()->value());
    EXPECT_FALSE(wallet->snackBars()->isShowing());
    ASSERT_FALSE(console.empty());
    // rfind() with position 0 finds the text only at the very start, so this checks the beginning
    // of the line and leaves the rest of the exception's wording open.
    EXPECT_EQ(console.back().rfind("更新自动续费设置失败: Exception: ", 0), 0u) << console.back();
}

TEST_F(WalletTest, CustomAmountsAreWholeUnitsAboveZeroAndBounded) {
    openWallet();
    // The refused texts all go into one dialog, which stays open between rounds. Each must leave
    // the text as typed, so it can be corrected instead of entered again.
    for (const char* text : {"0", "-5", "12.5", "abc", "", "1000001"}) {
        SCOPED_TRACE(text);
        wallet->snackBars()->clearAll();
        typeCustom(QString::fromUtf8(text));
        EXPECT_EQ(barText(), QStringLiteral("请输入有效金额"));
        ASSERT_NE(top<CustomAmountDialog>(), nullptr);
        EXPECT_EQ(top<CustomAmountDialog>()->amountField()->text(), QString::fromUtf8(text));
    }
    // Counted before the first valid amount, so none of the refused texts can have reached the
    // panel.
    EXPECT_EQ(requestsTo("/user/order/save"), 0);
    typeCustom(QStringLiteral("88"));
    ASSERT_EQ(top<CustomAmountDialog>(), nullptr);
    EXPECT_TRUE(dialogMessage().contains(QStringLiteral("确定要充值 ¥88 吗？"))) << dialogMessage().toStdString();
    DepositOrderPage* page = confirmDeposit();
    ASSERT_NE(page, nullptr);
    // Typed units go out as cents: 88 becomes 8800. The text is compared whole, so the order of
    // the keys counts as well as their values.
    EXPECT_EQ(lastSave().dump(), R"({"period":"deposit","deposit_amount":8800,"plan_id":0})");
    EXPECT_EQ(page->amountText(), QStringLiteral("¥88.00"));
    EXPECT_FALSE(page->order().tradeNo.empty());
    // "取消" sends nothing, a tap outside the question neither.
    nav->pop();
    elapse(500ms);
    tap(wallet->customButton());
    tap(dialogButton("cancel"));
    EXPECT_EQ(top<WalletView>(), wallet);
    tap(wallet->presetButtons()[0]);
    ASSERT_NE(top<ServiceDialog>(), nullptr);
    tapOutside();
    EXPECT_EQ(top<WalletView>(), wallet);
    // The single save is the one for 88 above; neither way of leaving the question may add a
    // second.
    EXPECT_EQ(requestsTo("/user/order/save"), 1);
}

TEST_F(WalletTest, ASavedOrderThatCannotGoOnClosesTheSpinnerAndSaysWhy) {
    openWallet();
    struct Case {
        const char* name;
        std::optional<QByteArray> body;  // none: no panel address
        QString bar;
    };
    // The thrown row has to stay last, since it removes the panel address and nothing in the loop
    // puts it back. A success that carries no data counts as a failure, because there is no trade
    // number to open a page with.
    const std::vector<Case> cases = {
        {"refused", envelope(nullptr, "fail", "充值已关闭"), QStringLiteral("充值已关闭")},
        {"no message", envelope(nullptr, "fail", ""), QStringLiteral("创建充值订单失败")},
        {"no data", envelope(nullptr), QStringLiteral("创建充值订单失败")},
        {"thrown", std::nullopt, QStringLiteral("创建订单失败: Exception: API 基础地址未配置")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        wallet->snackBars()->clearAll();
        if (c.body) answer(QStringLiteral("/user/order/save"), *c.body);
        else AppConfigService::resetForTest(AppConfig{});
        tap(wallet->presetButtons()[1]);
        tap(dialogButton("confirm"));
        ASSERT_TRUE(until([&] { return wallet->snackBars()->isShowing(); }));
        // The bar can be up while the closing routes are still leaving, so time is moved on before
        // they are counted.
        elapse(400ms);
        EXPECT_EQ(barText(), c.bar);
        // Only the wallet itself may remain. A spinner or question left on top would make the
        // count two or more and block the next row's tap.
        EXPECT_EQ(nav->routeCount(), 1);
    }
    // The number 2024 is the trade number "2024".
    AppConfig config;
    // The last row took the address away, so it is put back before the wallet can talk to the
    // server again.
    config.domain = {server->url().toStdString()};
    AppConfigService::resetForTest(config);
    answer(QStringLiteral("/user/order/save"), envelope(2024));
    tap(wallet->presetButtons()[2]);
    DepositOrderPage* page = confirmDeposit();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->order().tradeNo, "2024");
    // The order carries whole units, as on the preset button, and not the cents sent to the panel:
    // the third preset is 50 here and 5000 in the request.
    EXPECT_EQ(page->order().amount, 50);
}

TEST_F(WalletTest, ADepositPaidInTheBrowserReloadsTheWalletAndClosesItsPage) {
    openWallet();
    tap(wallet->presetButtons()[2]);
    EXPECT_TRUE(dialogMessage().contains(QStringLiteral("确定要充值 ¥50 吗？")));
    DepositOrderPage* page = confirmDeposit();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(lastSave()["deposit_amount"], 5000);
    EXPECT_EQ(page->amountText(), QStringLiteral("¥50.00"));
    EXPECT_EQ(page->statusText(), QStringLiteral("待支付"));
    ASSERT_NE(page->methods(), nullptr);
    ASSERT_EQ(page->methods()->options().size(), 2u);
    // The selection is a method's id, not its place in the list: the first entry has id 1 and is
    // chosen at the start, and tapping index 1 selects id 2.
    EXPECT_EQ(page->methods()->selected(), 1);
    tap(page->methods()->options()[1]);
    EXPECT_EQ(page->methods()->selected(), 2);
    tap(page->payButton());
    ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
    // The dialog closes by itself once the order is paid, so it is held by a pointer that turns
    // null when the object is destroyed. A plain pointer would dangle in the wait below.
    QPointer<PaymentWaitingDialog> dialog = top<PaymentWaitingDialog>();
    EXPECT_EQ(dialog->variant().kind, PaymentVariant::deposit);
    // The button's busy state covers only the checkout request, so it is over as soon as the
    // waiting dialog is up.
    EXPECT_FALSE(page->isPaying());
    const std::string tradeNo = page->order().tradeNo;
    EXPECT_EQ(lastRequestTo("/user/order/checkout")->body,
              QByteArray("trade_no=" + QByteArray::fromStdString(tradeNo) + "&method=2"));
    ASSERT_EQ(launcher.opened.size(), 1u);
    const QUrl url = launcher.opened[0];
    EXPECT_TRUE(url.toString().startsWith(server->url() + "/pay/")) << url.toString().toStdString();

    test::Browser browser;
    // The launcher only records the address. The test makes the payment itself by posting to it,
    // after which the server regards the order as paid.
    EXPECT_EQ(browser.send("POST", url).status, 200);
    // Forgets the wallet's opening load, so the count of account requests below covers only what
    // happens after the payment.
    server->clearRequests();
    scheduler.advance(3s);
    pump();
    // The dialog may already be gone when the condition is looked at, so a null pointer counts as
    // paid too; asking it first also keeps isPaid() from being called on a destroyed dialog.
    ASSERT_TRUE(until([&] { return !dialog || dialog->isPaid(); }));
    elapse(600ms);
    // Exactly one account request is expected, and its load has to be over before the balance is
    // read.
    ASSERT_TRUE(until([&] { return requestsTo("/user/info") == 1 && !wallet->isLoading(); }));
    elapse(500ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(top<WalletView>(), wallet);
    // 12345 cents plus the 5000 paid make 17345. The figure comes from the reload and shows that
    // the server credited the order.
    EXPECT_EQ(wallet->balanceText(), QStringLiteral("¥173.45"));
}

TEST_F(WalletTest, BackFromTheOrderPageLeavesTheWalletAsItIs) {
    openWallet();
    tap(wallet->presetButtons()[0]);
    ASSERT_NE(confirmDeposit(), nullptr);
    // The opening load asked for the account as well; without clearing it the zero below could
    // never hold.
    server->clearRequests();
    nav->pop();
    elapse(600ms);
    EXPECT_EQ(top<WalletView>(), wallet);
    // An unwanted reload gets a chance to send its request before the count, so the zero is not
    // merely a matter of looking too early.
    pump();
    EXPECT_EQ(requestsTo("/user/info"), 0);
}

// Opens the order page directly, without a wallet below it, so the order's fields and the answers
// to its requests are the only input.
class DepositOrderPageTest : public test::PaymentTest {
protected:
    // Scripts for the detail or the method list have to be set before this call, because the page
    // loads both while it opens. Each call drops the previous navigator, and with it the page
    // returned earlier.
    DepositOrderPage* open(std::string tradeNo = "D1") {
        nav.reset();
        DepositOrder order;
        order.tradeNo = std::move(tradeNo);
        order.amount = 50;
        // The callback counts in the fixture instead of reloading a wallet, so a test can tell
        // whether the page ever reported a payment.
        order.onPaid = [this] { ++paidRuns; };
        auto* page = show(new DepositOrderPage(ports(), std::move(order)));
        EXPECT_TRUE(until([&] { return !page->isLoading(); }));
        pump();
        return page;
    }
    int paidRuns = 0;
};

TEST_F(DepositOrderPageTest, TheOrderCardFollowsTheDetailAndTheMethodCardTheList) {
    struct Case {
        const char* name;
        QByteArray detail;
        QString status;
        QString amount;
    };
    // The charge is in cents, so 4999 shows as ¥49.99, and here digits sent as text are accepted,
    // unlike in the wallet's balance. A value that is not a whole, non-negative amount in range is
    // dropped as a whole: 4999.5 gives the typed ¥50.00, not ¥49.99. A failed detail still leaves
    // a pending order with the typed amount.
    const std::vector<Case> cases = {
        {"completed", envelope(ApiJson{{"status", 3}}), QStringLiteral("已完成"), QStringLiteral("¥50.00")},
        {"unknown", envelope(ApiJson{{"status", 7}}), QStringLiteral("未知"), QStringLiteral("¥50.00")},
        {"cancelled", envelope(ApiJson{{"status", 2}}), QStringLiteral("已取消"), QStringLiteral("¥50.00")},
        {"failed", envelope(nullptr, "fail", "订单不存在"), QStringLiteral("待支付"), QStringLiteral("¥50.00")},
        // What the panel charges wins over the typed amount.
        {"charged", envelope(ApiJson{{"status", 0}, {"total_amount", 4999}}), QStringLiteral("待支付"),
         QStringLiteral("¥49.99")},
        {"charged as text", envelope(ApiJson{{"status", 0}, {"total_amount", "4999"}}), QStringLiteral("待支付"),
         QStringLiteral("¥49.99")},
        // A charge that cannot be read leaves the typed amount, never a truncated,
        // negative or wrapped one.
        {"a fraction of a cent", envelope(ApiJson{{"status", 0}, {"total_amount", 4999.5}}), QStringLiteral("待支付"),
         QStringLiteral("¥50.00")},
        {"negative", envelope(ApiJson{{"status", 0}, {"total_amount", -100}}), QStringLiteral("待支付"),
         QStringLiteral("¥50.00")},
        {"far out of range", envelope(ApiJson{{"status", 0}, {"total_amount", 1e308}}), QStringLiteral("待支付"),
         QStringLiteral("¥50.00")},
        {"2^64 - 1", envelope(ApiJson{{"status", 0}, {"total_amount", std::uint64_t(18446744073709551615ull)}}),
         QStringLiteral("待支付"), QStringLiteral("¥50.00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(QStringLiteral("/user/order/detail"), c.detail);
        DepositOrderPage* page = open();
        EXPECT_EQ(page->statusText(), c.status);
        EXPECT_EQ(page->amountText(), c.amount);
    }
    EXPECT_EQ(lastRequestTo("/user/order/detail")->query, QByteArray("trade_no=D1"));

    // No methods: the card waits, and each tap asks for one.
    answer(QStringLiteral("/user/order/getPaymentMethod"), envelope(ApiJson::array()));
    DepositOrderPage* page = open();
    EXPECT_EQ(page->methods(), nullptr);
    bool waiting = false;
    for (auto* label : page->findChildren<QLabel*>()) waiting |= label->text() == QStringLiteral("加载支付方式中...");
    EXPECT_TRUE(waiting);
    // Two rounds with the bar cleared between them show that the hint comes back on each tap and
    // is not given just once.
    for (int i = 0; i < 2; ++i) {
        page->snackBars()->clearAll();
        tap(page->payButton());
        EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("请选择支付方式"));
    }
    // A first method without an id chooses nothing until a tile with one.
    answer(QStringLiteral("/user/order/getPaymentMethod"),
           envelope(ApiJson::array({ApiJson{{"name", "Alipay Card"}}, ApiJson{{"id", 2}, {"name", nullptr}}})));
    page = open();
    ASSERT_NE(page->methods(), nullptr);
    // The first method would normally be chosen, but without an id there is nothing to send, so
    // the selection stays empty instead of becoming 0.
    EXPECT_EQ(page->methods()->selected(), std::nullopt);
    tap(page->payButton());
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("请选择支付方式"));
    // Covers all the taps on the pay button so far: without a chosen method none of them may start
    // a checkout.
    EXPECT_EQ(requestsTo("/user/order/checkout"), 0);
    tap(page->methods()->options()[1]);
    EXPECT_EQ(page->methods()->selected(), 2);
    EXPECT_EQ(payment::paymentIcon(QStringLiteral("Alipay Card")), QStringLiteral("account_balance_wallet"));
    EXPECT_EQ(payment::tileName(ApiJson{{"id", 2}, {"name", nullptr}}), QStringLiteral("未知支付方式"));
}

TEST_F(DepositOrderPageTest, TheCheckoutTakesTheAddressInEachFormOrSaysWhy) {
    struct Case {
        const char* name;
        std::optional<QByteArray> body;  // none: no panel address
        std::optional<QString> bar;      // none: the waiting dialog opens
    };
    const QString url = server->url() + QStringLiteral("/pay/x");
    // A null "url" gives way to "payment_url", and an answer that is itself a text is taken as the
    // address. A number or a list is refused even when the list holds a good address. The thrown
    // row stays last, because no later page could load once the panel address is gone.
    const std::vector<Case> cases = {
        {"payment_url", envelope(ApiJson{{"url", nullptr}, {"payment_url", url.toStdString()}}), std::nullopt},
        {"text", envelope(url.toStdString()), std::nullopt},
        {"empty text", envelope(""), QStringLiteral("获取支付链接失败")},
        {"number", envelope(5), QStringLiteral("获取支付链接失败")},
        {"list", envelope(ApiJson::array({url.toStdString()})), QStringLiteral("获取支付链接失败")},
        {"refused", envelope(nullptr, "fail", "订单状态不允许支付"), QStringLiteral("订单状态不允许支付")},
        {"no message", envelope(nullptr, "fail", ""), QStringLiteral("发起支付失败")},
        {"no data", envelope(nullptr), QStringLiteral("发起支付失败")},
        {"thrown", std::nullopt, QStringLiteral("支付失败: Exception: API 基础地址未配置")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DepositOrderPage* page = open();
        // Emptied for each row, so the comparison below proves that this checkout opened exactly
        // one address.
        launcher.opened.clear();
        if (c.body) answer(QStringLiteral("/user/order/checkout"), *c.body);
        else AppConfigService::resetForTest(AppConfig{});
        tap(page->payButton());
        if (c.bar) {
            ASSERT_TRUE(until([&] { return page->snackBars()->isShowing(); }));
            EXPECT_EQ(page->snackBars()->currentText(), *c.bar);
            EXPECT_EQ(top<PaymentWaitingDialog>(), nullptr);
        } else {
            ASSERT_TRUE(until([&] { return top<PaymentWaitingDialog>() != nullptr; }));
            EXPECT_EQ(launcher.opened, std::vector<QUrl>{QUrl(url)});
        }
        // Checked after both outcomes, since a busy state left behind on either path would keep
        // the button from being used again.
        EXPECT_FALSE(page->isPaying());
        EXPECT_FALSE(page->payButton()->isBusy());
    }
    // Opening the payment page is not a payment: over all the rows the paid callback must not have
    // run.
    EXPECT_EQ(paidRuns, 0);
}

class GiftCardTest : public test::PaymentTest {
protected:
    void TearDown() override {
        account = nullptr;
        PaymentTest::TearDown();
    }
    void openAccount() {
        nav.reset();
        account = show(new ProfileView(ports()));
        ASSERT_TRUE(until([&] { return !account->isLoading(); }));
        pump();
    }
    // Goes through the account menu's entry, as a user would. The result is null when the dialog
    // is not on top after the wait, so check it before use.
    GiftCardDialog* openDialog() {
        account->runEntry(AccountEntry::giftCard);
        elapse(400ms);
        return top<GiftCardDialog>();
    }
    // Messages appear on the account page and not in the dialog, so they can still be read after
    // the dialog has closed.
    [[nodiscard]] SnackBarHost* bars() const { return account->snackBars(); }
    // Waits for the account page's reload after a redemption, if one comes.
    void settleAccount() {
        pump();
        EXPECT_TRUE(until([&] { return !account->isLoading(); }));
        pump();
    }

    ProfileView* account = nullptr;
};

// The steps share one card and depend on their order: it must be redeemed before it can be refused
// as used, and the step without a panel address comes last because nothing restores the address.
TEST_F(GiftCardTest, ARedemptionInEachOfItsEndings) {
    test::LogCapture logs;
    openAccount();
    const std::string code = server->store().seedFacts().giftCard;
    GiftCardDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);

    // Blanks send nothing and keep the dialog editable.
    for (const char* blank : {"", "   "}) {
        bars()->clearAll();
        dialog->codeField()->setText(QString::fromUtf8(blank));
        tap(dialog->redeemButton());
        EXPECT_EQ(bars()->currentText(), QStringLiteral("请输入礼品卡代码"));
        EXPECT_EQ(top<GiftCardDialog>(), dialog);
        EXPECT_FALSE(dialog->isBusy());
    }
    EXPECT_EQ(requestsTo("/user/redeemgiftcard"), 0);

    // Held: inert while it runs; the answer closes, says so and reloads.
    bars()->clearAll();
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/redeemgiftcard"), held);
    // The code is typed with blanks around it, while the request below must carry the bare code,
    // so the dialog trims before it sends.
    dialog->codeField()->setText(QStringLiteral("  ") + QString::fromStdString(code) + QStringLiteral(" "));
    tap(dialog->redeemButton());
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/redeemgiftcard")) == 1; }));
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_FALSE(dialog->codeField()->isEnabled());
    EXPECT_TRUE(dialog->redeemButton()->isBusy());
    // Both buttons are tapped while the request is held. Cancel must not close the dialog, and a
    // second redeem must not send the code again, so the count stays at one.
    tap(dialog->cancelButton());
    tap(dialog->redeemButton());
    EXPECT_EQ(top<GiftCardDialog>(), dialog);
    EXPECT_EQ(requestsTo("/user/redeemgiftcard"), 1);
    EXPECT_EQ(lastRequestTo("/user/redeemgiftcard")->body, QByteArray("giftcard=" + QByteArray::fromStdString(code)));
    // Taken before the answer is let go, so the reload it causes is exactly one more. Both later
    // refusals are measured against the same number.
    const int loads = account->loadsStarted();
    server->releaseHeld(QStringLiteral("/user/redeemgiftcard"));
    ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
    EXPECT_EQ(bars()->currentText(), QStringLiteral("兑换成功！余额已到账"));
    EXPECT_EQ(bars()->currentKind(), SnackKind::success);
    EXPECT_EQ(account->loadsStarted(), loads + 1);
    settleAccount();

    // The same card again: the panel's refusal in red, no reload.
    server->unscript(QStringLiteral("/user/redeemgiftcard"));
    // The route answers by itself again, and since the card was spent above, this refusal comes
    // from the server's own records and not from a script.
    bars()->clearAll();
    dialog = openDialog();
    dialog->codeField()->setText(QString::fromStdString(code));
    tap(dialog->redeemButton());
    ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
    EXPECT_EQ(bars()->currentText(), QStringLiteral("该礼品卡已使用"));
    EXPECT_EQ(bars()->currentKind(), SnackKind::failure);
    answer(QStringLiteral("/user/redeemgiftcard"), envelope(nullptr, "fail", ""));
    bars()->clearAll();
    dialog = openDialog();
    dialog->codeField()->setText(QStringLiteral("NOPE"));
    tap(dialog->redeemButton());
    ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
    EXPECT_EQ(bars()->currentText(), QStringLiteral("兑换失败"));
    // Still only the one reload from the success: neither the used card nor the refusal without a
    // message may start another.
    EXPECT_EQ(account->loadsStarted(), loads + 1);

    // A throw (no panel address) ends the busy state and keeps the dialog.
    bars()->clearAll();
    dialog = openDialog();
    // The address is removed only after the dialog is open, so it is the redemption that fails and
    // not the way to it.
    AppConfigService::resetForTest(AppConfig{});
    dialog->codeField()->setText(QStringLiteral("NOPE"));
    tap(dialog->redeemButton());
    EXPECT_EQ(top<GiftCardDialog>(), dialog);
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->codeField()->isEnabled());
    EXPECT_EQ(bars()->currentText(), QStringLiteral("兑换失败"));
    EXPECT_EQ(bars()->currentKind(), SnackKind::failure);
    EXPECT_EQ(account->loadsStarted(), loads + 1);

    // Looks through everything captured since the start of the test, success and refusal included:
    // the card's code must not appear in any line of the log or the console.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(code), std::string::npos) << line;
    for (const auto& line : console) EXPECT_EQ(line.find(code), std::string::npos) << line;
}

// The dialog opens with the caret in its field: keys typed at once land
// there. A refused code waits in the next dialog, all selected, so typing
// replaces it and an arrow key keeps it to fix a typo.
TEST_F(GiftCardTest, ARefusedCodeIsThereWhenTheDialogOpensAgain) {
    openAccount();
    const QString right = QString::fromStdString(server->store().seedFacts().giftCard);
    const QString wrong = QStringLiteral("BAD-CODE-1");
    // One extra character at the end makes a code that is refused and that a single backspace
    // turns into the valid one.
    const QString typo = right + QStringLiteral("X");
    // Keys go to whichever widget has the focus, not to the field by name. The assertion before
    // them makes sure that this is the code field, so the caret's place on opening is really
    // tested.
    const auto typeIntoFocus = [&](GiftCardDialog* dialog, const QString& text) {
        ASSERT_EQ(dialog->window()->focusWidget(), dialog->codeField()->lineEdit());
        QTest::keyClicks(dialog->window()->focusWidget(), text);
    };
    // The dialog closes on a refusal. The bar is cleared afterwards, so the next round's message
    // cannot be mistaken for this one.
    const auto refuse = [&](GiftCardDialog* dialog) {
        tap(dialog->redeemButton());
        ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
        EXPECT_EQ(bars()->currentKind(), SnackKind::failure);
        bars()->clearAll();
    };
    GiftCardDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    typeIntoFocus(dialog, wrong);
    refuse(dialog);

    // Typed over: the field holds the new code alone.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->codeField()->text(), wrong);
    EXPECT_EQ(dialog->codeField()->lineEdit()->selectedText(), wrong);
    typeIntoFocus(dialog, typo);
    // Had the old code not been selected, the keys would have been added to it and the field would
    // hold both.
    EXPECT_EQ(dialog->codeField()->text(), typo);
    refuse(dialog);
    EXPECT_EQ(lastRequestTo("/user/redeemgiftcard")->body, "giftcard=" + typo.toUtf8());

    // Kept and fixed.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->codeField()->lineEdit()->selectedText(), typo);
    // End drops the selection and puts the caret behind the last character, so Backspace removes
    // only the "X". Without it, Backspace would delete the whole selected code.
    QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_End);
    QTest::keyClick(dialog->window()->focusWidget(), Qt::Key_Backspace);
    tap(dialog->redeemButton());
    ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
    EXPECT_EQ(lastRequestTo("/user/redeemgiftcard")->body, "giftcard=" + right.toUtf8());
    EXPECT_EQ(bars()->currentText(), QStringLiteral("兑换成功！余额已到账"));
    settleAccount();

    // A redeemed code is not offered again.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->codeField()->text().isEmpty());
}

// While a redemption runs, "兑换" stands out from the dialog on its grey and
// its spinner stands out from that grey, in light and in dark.
TEST_F(GiftCardTest, TheBusyButtonReadsInBothAppearances) {
    // Lightness runs from 0 for black to 1 for white. The cast to double keeps the operands of the
    // later max and abs of one type, whichever floating type Qt returns.
    const auto lightness = [](const QColor& c) { return double(c.lightnessF()); };
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(int(brightness));
        // Set before the page is opened, so page and dialog are built in this brightness. The
        // value is captured by copy, because the source may be asked at any later time.
        AppColors::setBrightnessSource([brightness] { return brightness; });
        openAccount();
        panel::RouteScript held;
        held.hold = true;
        server->script(QStringLiteral("/user/redeemgiftcard"), held);
        GiftCardDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->codeField()->setText(QStringLiteral("CARD"));
        tap(dialog->redeemButton());
        ASSERT_TRUE(dialog->redeemButton()->isBusy());
        elapse(200ms);  // the spinner turns
        const QImage button = dialog->redeemButton()->grab().toImage();
        // A point four pixels from the left edge at half height is taken as the plain fill, clear
        // of the text and spinner.
        const QColor fill = button.pixelColor(4, button.height() / 2);
        // The distance is absolute, so a fill lighter or darker than the surface passes alike:
        // 0.88 against 1.0 is enough, 0.95 is not.
        EXPECT_GE(std::abs(lightness(fill) - lightness(AppColors::surface())), 0.08) << fill.name().toStdString();
        double strongest = 0;
        // Every pixel is compared with the fill and the greatest difference kept, so the check
        // does not depend on where the spinner stands in its turn.
        for (int y = 0; y < button.height(); ++y)
            for (int x = 0; x < button.width(); ++x)
                strongest = std::max(strongest, std::abs(lightness(button.pixelColor(x, y)) - lightness(fill)));
        EXPECT_GE(strongest, 0.15) << "the spinner and text read on the grey";
        // The held request is let go and the page settled before the next round drops it, so no
        // answer from this brightness reaches into the next.
        server->releaseHeld(QStringLiteral("/user/redeemgiftcard"));
        ASSERT_TRUE(until([&] { return top<GiftCardDialog>() == nullptr; }));
        server->unscript(QStringLiteral("/user/redeemgiftcard"));
        settleAccount();
    }
    // The source is set through a static call and would otherwise stay dark after this test.
    AppColors::setBrightnessSource(nullptr);
}

TEST_F(GiftCardTest, ATapOutsideWhileBusyClosesAndASuccessStillReloadsWithoutABar) {
    openAccount();
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/redeemgiftcard"), held);
    GiftCardDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->codeField()->setText(QString::fromStdString(server->store().seedFacts().giftCard));
    tap(dialog->redeemButton());
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/redeemgiftcard")) == 1; }));
    // The area around the dialog belongs to the route layer that holds it, so the parents are
    // climbed until that layer is found. A click near its corner then lands outside the dialog.
    QWidget* layer = dialog;
    while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    elapse(400ms);
    EXPECT_EQ(top<GiftCardDialog>(), nullptr);
    bars()->clearAll();
    // Counted after the dialog has gone and before the answer is released: the reload must come
    // although the dialog that sent the request is closed.
    const int loads = account->loadsStarted();
    server->releaseHeld(QStringLiteral("/user/redeemgiftcard"));
    ASSERT_TRUE(until([&] { return account->loadsStarted() == loads + 1; }));
    settleAccount();
    // The bars were cleared before the release, so one showing now could only come from the
    // answer, and a user who left the dialog should not get it.
    EXPECT_FALSE(bars()->isShowing());

    // The balance on the wallet went up by the card's ¥50.00.
    nav.reset();
    auto* wallet = show(new WalletView(ports()));
    ASSERT_TRUE(until([&] { return !wallet->isLoading(); }));
    // 12345 cents plus the card's 5000 make 17345, read by a new wallet page, so the amount is the
    // server's and not one kept by the account page.
    EXPECT_EQ(wallet->balanceText(), QStringLiteral("¥173.45"));
}

}  // namespace
}  // namespace tessarin

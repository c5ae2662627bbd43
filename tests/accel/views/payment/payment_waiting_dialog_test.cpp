// The payment waiting dialog in its four variants against the panel
// stand-in on the manual clock: when it asks, how it reads the answers,
// when it gives up, and what its success handling does exactly once.
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/payment/payment_waiting_dialog.h"
#include "views/payment_fixture.h"

#include <QPromise>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTradeNo = "2026T0001";
// This time counts towards the first polling period, so a test that measures to the millisecond
// has to subtract it.
constexpr std::chrono::milliseconds kSettle{20};

// What each launcher's dialog does and says, one row per variant, written
// out here rather than read from the dialog's own table.
struct Expected {
    // The timer's step: the first check falls due one period after the dialog opens, and the later
    // ones follow at the same distance.
    std::chrono::milliseconds period;
    const char* statusRoute;
    const char* startStatus;
    const char* paidStatus;
    const char* paidTitle;
    const char* hint;  // both lines; empty: none
    const char* reopen;
    const char* cancel;
    bool mainButtonChecks;  // "检查支付状态", then "完成"
    const char* consolePrefix;  // of a failed check; none: dropped silently
    const char* successSnack;  // on the page beneath; none: no bar
    // When set, the success bar waits for the future returned by the follow-up; otherwise the bar
    // does not depend on it.
    bool awaitsOnPaid;
    // When set, success switches the page label to home and runs one subscription import. The
    // deposit and reset rows do neither through the dialog.
    bool goesHome;
};

// Gives the row for a variant. The rows are static, so the returned reference stays valid after
// the call.
const Expected& expected(PaymentVariant variant) {
    static const Expected rows[] = {
        // orders
        {5s, "/user/order/check", "请在浏览器中完成支付", "支付成功！", "支付成功", "", "重新打开支付页面", "取消",
         true, nullptr, "支付成功！", false, true},
        // purchase
        {5s, "/user/order/check", "请在浏览器中完成支付", "支付成功！", "支付成功", "", "在浏览器打开", "取消", false,
         nullptr, "支付成功！正在更新订阅...", false, true},
        // deposit
        {3s, "/user/order/detail", "等待支付中...", "支付成功！", "充值成功", "请在浏览器中完成支付\n支付完成后将自动跳转",
         "重新打开支付页面", "取消支付", false, "检查订单状态失败: ", nullptr, false, false},
        // reset
        {3s, "/user/order/detail", "等待支付中...", "支付成功，流量正在重置...", "重置成功",
         "请在浏览器中完成支付\n支付完成后会自动刷新订阅信息", "重新打开支付页面", "取消支付", false,
         "检查重置流量订单状态失败: ", "流量重置支付成功", true, false},
    };
    // Enumerators are matched by name here, but the outcome letters and the test names further
    // down are indexed by the enumerator's number. A new variant needs a row, a case, a
    // fourth-plus letter in each outcome string and a name.
    switch (variant) {
    case PaymentVariant::orders: return rows[0];
    case PaymentVariant::purchase: return rows[1];
    case PaymentVariant::deposit: return rows[2];
    case PaymentVariant::reset: return rows[3];
    }
    return rows[0];
}

class PaymentWaitingTest : public test::PaymentTest, public ::testing::WithParamInterface<PaymentVariant> {
protected:
    [[nodiscard]] const Expected& variant() const { return expected(GetParam()); }
    [[nodiscard]] QString statusRoute() const { return QString::fromUtf8(variant().statusRoute); }
    // Looks at this variant's own status route, so a dialog that asked the other route would show
    // up as zero checks.
    [[nodiscard]] int checks() const { return requestsTo(statusRoute().toUtf8()); }
    [[nodiscard]] std::string payUrl() const { return (server->url() + "/pay/" + kTradeNo).toStdString(); }
    // The purchase launcher passes no follow-up; the others count theirs.
    std::function<QFuture<void>()> countingOnPaid() {
        // An empty function is passed on purpose: the dialog has to get through its success
        // handling without a follow-up to call.
        if (GetParam() == PaymentVariant::purchase) return {};
        return [this] {
            ++onPaidRuns;
            return QtFuture::makeReadyFuture();
        };
    }
    QPointer<PaymentWaitingDialog> open(std::function<QFuture<void>()> onPaid, std::string url = {}) {
        QWidget* page = openPage();
        // The dialog closes itself some time after payment, so the tests hold it through a guarded
        // pointer that turns null when it is destroyed.
        QPointer<PaymentWaitingDialog> dialog = showPaymentWaitingDialog(
            page, ports(), GetParam(), {kTradeNo, url.empty() ? payUrl() : url, std::move(onPaid)});
        elapse(kSettle);  // the route comes to rest
        return dialog;
    }
    // One period on; the check it starts is answered.
    void tick(const QPointer<PaymentWaitingDialog>& dialog) {
        // A whole period crosses exactly one deadline even though the clock is 20 ms ahead after
        // open(). With 5 s periods the clock reaches 5.02 s, 10.02 s and so on, past the deadlines
        // at 5 s and 10 s.
        scheduler.advance(variant().period);
        pump();
        // A check is over when the dialog is idle again or already gone. The pump before this
        // gives the timer's check its chance to start; without it the dialog could look idle too
        // early.
        EXPECT_TRUE(until([&] { return !dialog || !dialog->isChecking(); }));
        pump();
    }
    [[nodiscard]] bool dialogShown() const { return nav->routeCount() == 2 && top<PaymentWaitingDialog>(); }

    int onPaidRuns = 0;
};

TEST_P(PaymentWaitingTest, OpensThePageAtOnceAndAsksFirstOnePeriodLater) {
    answer(statusRoute(), envelope(ApiJson{{"status", 0}}));
    auto dialog = open(countingOnPaid());
    ASSERT_TRUE(dialog);
    // Only the settling time has passed, so the payment page is opened by showing the dialog and
    // not by the first timer tick.
    ASSERT_EQ(launcher.opened.size(), 1u);
    EXPECT_EQ(launcher.opened[0].toString().toStdString(), payUrl());

    // What the waiting dialog shows.
    EXPECT_EQ(dialog->titleText(), QStringLiteral("等待支付"));
    EXPECT_EQ(dialog->statusText(), QString::fromUtf8(variant().startStatus));
    EXPECT_EQ(dialog->hintText(), QString::fromUtf8(variant().hint));
    // The purchase dialog is the one that shows the order number; in the others the text is empty.
    EXPECT_EQ(dialog->tradeNoText(),
              GetParam() == PaymentVariant::purchase ? QStringLiteral("订单号: 2026T0001") : QString());
    EXPECT_EQ(dialog->reopenButton()->text(), QString::fromUtf8(variant().reopen));
    EXPECT_EQ(dialog->cancelButton()->text(), QString::fromUtf8(variant().cancel));
    ASSERT_NE(dialog->doneButton(), nullptr);
    // The button exists in all four variants. Orders shows it from the start as a manual check,
    // and the others keep it hidden until the order is paid.
    EXPECT_EQ(dialog->doneButton()->isVisible(), variant().mainButtonChecks);
    if (variant().mainButtonChecks) EXPECT_EQ(dialog->doneButton()->text(), QStringLiteral("检查支付状态"));

    // For a 5 s period this is 5000 - 20 - 1 = 4979 ms, which with the 20 ms of open() makes 4999
    // ms: no request yet. The single millisecond after it reaches 5000 ms and starts the first
    // check.
    scheduler.advance(variant().period - kSettle - 1ms);
    pump();
    EXPECT_EQ(checks(), 0);
    scheduler.advance(1ms);
    pump();
    EXPECT_TRUE(until([&] { return !dialog->isChecking(); }));
    EXPECT_EQ(checks(), 1);
    const panel::LoggedRequest* request = lastRequestTo(statusRoute().toUtf8());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->query, QByteArray("trade_no=2026T0001"));
    tick(dialog);
    EXPECT_EQ(checks(), 2);

    // A tap outside leaves it; the reopen control opens the page again.
    QWidget* layer = dialog->parentWidget();
    while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
    ASSERT_NE(layer, nullptr);
    // The confirmation dialog of the reset flow closes on such a tap; this one has to stay, since
    // closing it would end the wait for a payment already under way.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
    pump();
    EXPECT_TRUE(dialogShown());
    QTest::mouseClick(dialog->reopenButton(), Qt::LeftButton);
    ASSERT_EQ(launcher.opened.size(), 2u);
    EXPECT_EQ(launcher.opened[1].toString().toStdString(), payUrl());
}

TEST_P(PaymentWaitingTest, ARefusedAddressOpensNothingAndThePollingGoesOn) {
    answer(statusRoute(), envelope(ApiJson{{"status", 0}}));
    // A local file, a plain http address on another host, a script and a text that is no address.
    // None may reach the launcher, neither when the dialog opens nor through the reopen button.
    for (const char* url : {"file:///etc/passwd", "http://example.com/pay/1", "javascript:alert(1)", "not a url"}) {
        SCOPED_TRACE(url);
        // Each address gets a fresh count, so the single tick below has to give exactly one check.
        server->clearRequests();
        auto dialog = open(countingOnPaid(), url);
        QTest::mouseClick(dialog->reopenButton(), Qt::LeftButton);
        EXPECT_TRUE(launcher.opened.empty());
        // It says so, but offers nothing to copy.
        EXPECT_EQ(dialog->linkFailureText(), QStringLiteral("无法打开链接: ") + QString::fromUtf8(url));
        EXPECT_FALSE(dialog->copyLinkButton()->isVisible());
        tick(dialog);
        EXPECT_EQ(checks(), 1);
        EXPECT_TRUE(dialog->isPolling());
    }
}

TEST_P(PaymentWaitingTest, WithoutABrowserItSaysSoAndOffersTheAddressToCopy) {
    answer(statusRoute(), envelope(ApiJson{{"status", 0}}));
    // The launcher still records the address but reports failure, so one entry in opened means one
    // attempt and not one opened page.
    launcher.result = false;
    auto dialog = open(countingOnPaid());
    ASSERT_TRUE(dialog);
    ASSERT_EQ(launcher.opened.size(), 1u);
    const QString url = QString::fromStdString(payUrl());
    EXPECT_EQ(dialog->linkFailureText(), QStringLiteral("无法打开链接: ") + url);
    ServiceButton* copy = dialog->copyLinkButton();
    ASSERT_TRUE(copy->isVisible());
    EXPECT_EQ(copy->text(), QStringLiteral("复制链接"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(clipboard.texts, std::vector<QString>{url});
    EXPECT_EQ(copy->text(), QStringLiteral("链接已复制"));
    // The wait goes on as usual.
    tick(dialog);
    EXPECT_EQ(checks(), 1);
    EXPECT_TRUE(dialog->isPolling());

    // A browser that opens it on the next try takes the note away.
    launcher.result = true;
    QTest::mouseClick(dialog->reopenButton(), Qt::LeftButton);
    EXPECT_EQ(launcher.opened.size(), 2u);
    EXPECT_TRUE(dialog->linkFailureText().isEmpty());
    EXPECT_FALSE(copy->isVisible());

    // Failing again brings it back, until the order is paid.
    launcher.result = false;
    QTest::mouseClick(dialog->reopenButton(), Qt::LeftButton);
    EXPECT_TRUE(copy->isVisible());
    // A new failure also resets the button's label; it does not go on saying that the link was
    // copied.
    EXPECT_EQ(copy->text(), QStringLiteral("复制链接"));
    answer(statusRoute(), envelope(ApiJson{{"status", 3}}));
    tick(dialog);
    ASSERT_TRUE(dialog->isPaid());
    // Payment clears the note without the reopen button being pressed: there is nothing left to
    // open or copy.
    EXPECT_TRUE(dialog->linkFailureText().isEmpty());
    EXPECT_FALSE(copy->isVisible());
}

// A megabyte address is shown only as far as the note holds it, and the
// dialog keeps its width in a wide window; the whole of it is still what is
// copied.
TEST_P(PaymentWaitingTest, AMegabyteAddressIsCutInTheNote) {
    answer(statusRoute(), envelope(ApiJson{{"status", 0}}));
    launcher.result = false;
    // The padding is added to an address that the dialog accepts in the tests above, so its length
    // is what makes the difference here. The shift adds 1,048,576 characters.
    std::string url = payUrl() + "?pad=";
    url.append(std::size_t(1) << 20, 'x');
    window.resize(1200, 900);
    auto dialog = open(countingOnPaid(), url);
    ASSERT_TRUE(dialog);
    EXPECT_LE(dialog->width(), ServiceDialogStyle::maxWidth);
    // No browser takes an address past what its command line carries: the
    // launcher is not asked, and the note offers the copy at once.
    EXPECT_TRUE(launcher.opened.empty());
    EXPECT_TRUE(dialog->copyLinkButton()->isVisibleTo(dialog));
    // The limit applies to the address alone. The expected note is the prefix, then the first
    // shown characters of the address, then the cut mark.
    const qsizetype shown = placeCharacters(ServiceDialogStyle::maxWidth, PaymentWaitingStyle::addressLines,
                                            PaymentWaitingStyle::textPixelSize);
    const QString prefix = QStringLiteral("无法打开链接: ");
    EXPECT_EQ(dialog->linkFailureText(), prefix + QString::fromStdString(url.substr(0, std::size_t(shown))) + QChar(kCutMark));
    QTest::mouseClick(dialog->copyLinkButton(), Qt::LeftButton);
    ASSERT_EQ(clipboard.texts.size(), 1u);
    // The copy has the full length, the padding and all that precedes it, with no cut mark added.
    EXPECT_EQ(clipboard.texts.front().size(), qsizetype(url.size()));
}

// How each answer ends a check, per variant (orders, purchase, deposit,
// reset): P paid, C stopped as cancelled, W waiting on, F waiting on after
// the variant's console line.
TEST_P(PaymentWaitingTest, ReadsTheStatusAsItsVariantDoes) {
    struct Case {
        const char* name;
        QByteArray body;
        const char* outcomes;
    };
    // Orders and purchase accept a bare number, while deposit and reset need an object: a bare 3
    // is paid for the first two and a failed check for the others. Status 4 is paid except for
    // deposit, which waits on. Status 2 cancels except for orders. Text such as "3" is not read as
    // a number, and an unsuccessful answer is not read as paid even if it holds 3.
    const std::vector<Case> cases = {
        {"bare 3", envelope(3), "PPFF"},
        {"bare 4", envelope(4), "PPFF"},
        {"status 3", envelope(ApiJson{{"status", 3}}), "PPPP"},
        {"status 4", envelope(ApiJson{{"status", 4}}), "PPWP"},
        {"status 2", envelope(ApiJson{{"status", 2}}), "WCCC"},
        {"bare 2", envelope(2), "WCFF"},
        {"status 0", envelope(ApiJson{{"status", 0}}), "WWWW"},
        {"null", envelope(nullptr), "WWWW"},
        {"the text 3", envelope("3"), "WWFF"},
        {"status as the text 3", envelope(ApiJson{{"status", "3"}}), "WWWW"},
        {"null status", envelope(ApiJson{{"status", nullptr}}), "WWWW"},
        {"an object without status", envelope(ApiJson::object()), "WWWW"},
        {"a list", envelope(ApiJson::array({3})), "WWFF"},
        {"an unsuccessful answer holding 3", envelope(3, "fail", "订单不存在"), "WWWW"},
    };
    // Turns the variant into a position in the outcome strings, so the enumerators have to keep
    // the order orders, purchase, deposit, reset. For "PPWP", deposit has column 2 and reads W.
    const int column = int(GetParam());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char outcome = c.outcomes[column];
        answer(statusRoute(), c.body);
        // One fixture serves all the rows, so the console lines, the request log and the follow-up
        // count have to be emptied before each.
        console.clear();
        server->clearRequests();
        onPaidRuns = 0;
        auto dialog = open(countingOnPaid());
        tick(dialog);
        ASSERT_EQ(checks(), 1);
        const QString start = QString::fromUtf8(variant().startStatus);
        switch (outcome) {
        case 'P':
            // The tick leaves the clock just 20 ms past the deadline, so a paid dialog has not
            // closed itself yet and its texts and buttons can still be read.
            EXPECT_TRUE(dialog->isPaid());
            EXPECT_EQ(dialog->statusText(), QString::fromUtf8(variant().paidStatus));
            EXPECT_EQ(dialog->titleText(), QString::fromUtf8(variant().paidTitle));
            EXPECT_FALSE(dialog->cancelButton()->isVisible());
            EXPECT_TRUE(dialog->doneButton()->isVisible());
            EXPECT_EQ(dialog->doneButton()->text(), QStringLiteral("完成"));
            // Fewer controls: the dialog shrinks to them, no stretched status box.
            EXPECT_EQ(dialog->height(), dialog->sizeHint().height());
            break;
        case 'C':
            EXPECT_FALSE(dialog->isPaid());
            EXPECT_EQ(dialog->statusText(), QStringLiteral("订单已取消"));
            EXPECT_TRUE(dialog->cancelButton()->isVisible());
            break;
        default:
            EXPECT_FALSE(dialog->isPaid());
            EXPECT_EQ(dialog->statusText(), start);
            EXPECT_TRUE(dialog->cancelButton()->isVisible());
            EXPECT_TRUE(dialog->reopenButton()->isVisible());
        }
        // F occurs just in the deposit and reset columns, the two variants that have a console
        // prefix. A waiting outcome with W has to leave the console empty.
        const bool logs = outcome == 'F' && variant().consolePrefix;
        EXPECT_EQ(console.size(), logs ? 1u : 0u);
        if (logs && !console.empty()) {
            // Searching backwards from position 0 can match at the start alone, so this tests for
            // the prefix; the rest of the line, the error itself, is left open.
            EXPECT_EQ(console[0].rfind(variant().consolePrefix, 0), 0u) << console[0];
        }
        // Only a waiting dialog asks again.
        EXPECT_EQ(dialog->isPolling(), outcome == 'W' || outcome == 'F');
        scheduler.advance(variant().period);
        pump();
        EXPECT_TRUE(until([&] { return !dialog || !dialog->isChecking(); }));
        // One more period tells a stopped timer from a running one: the count grows to 2 while
        // waiting and stays at 1 after payment or cancellation.
        EXPECT_EQ(checks(), outcome == 'W' || outcome == 'F' ? 2 : 1);
        // The paid ones have closed themselves by now; nothing is left open.
        if (outcome == 'P') {
            EXPECT_EQ(nav->routeCount(), 1);
        } else {
            EXPECT_EQ(onPaidRuns, 0);
            // A dialog that was not paid stays open until it is dismissed, even when it reports
            // the order as cancelled. Closing it here leaves the page alone before the next row.
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            pump();
            EXPECT_EQ(nav->routeCount(), 1);
        }
    }
}

TEST_P(PaymentWaitingTest, DoneWithinTheDelayRunsTheSuccessOnceOnThePageBeneath) {
    answer(statusRoute(), envelope(ApiJson{{"status", 3}}));
    // Starting away from home makes the switch visible, and shows for deposit and reset that the
    // label is left alone.
    container->holder(currentPageLabelProvider).setState(PageLabel::profile);
    // The reset launcher's follow-up ends when the test says so.
    QPromise<void> reload;
    // The promise is started but not finished, so its future stays pending until reload.finish()
    // further down.
    reload.start();
    std::function<QFuture<void>()> onPaid = countingOnPaid();
    if (variant().awaitsOnPaid) {
        // The function refers to the local promise, which has to outlive the dialog's wait; it
        // does, as it is finished before the test body ends.
        onPaid = [&] {
            ++onPaidRuns;
            return reload.future();
        };
    }
    auto dialog = open(onPaid);
    QWidget* page = nav->routeAt(0)->page();
    tick(dialog);
    ASSERT_TRUE(dialog->isPaid());
    // This has to be shorter than the delay after which a paid dialog closes itself, or there
    // would be no button left to press.
    elapse(200ms);
    QPointer<ServiceButton> done = dialog->doneButton();
    QTest::mouseClick(done, Qt::LeftButton);
    // A second press while the button still exists, and then 1000 ms that outlast the automatic
    // close, give the success handling three chances to run. The counts below allow one.
    if (done) QTest::mouseClick(done, Qt::LeftButton);
    elapse(1000ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(nav->routeAt(0)->page(), page);
    EXPECT_EQ(onPaidRuns, GetParam() == PaymentVariant::purchase ? 0 : 1);
    EXPECT_EQ(imports.size(), variant().goesHome ? 1u : 0u);
    EXPECT_EQ(pageLabel(), variant().goesHome ? PageLabel::home : PageLabel::profile);
    if (variant().awaitsOnPaid) {
        // The dialog has already closed, yet the bar is missing because the follow-up's future is
        // still pending; finishing it is what brings the bar.
        EXPECT_FALSE(host->isShowing());
        reload.finish();
        pump();
    }
    if (variant().successSnack) {
        EXPECT_EQ(host->currentText(), QString::fromUtf8(variant().successSnack));
        EXPECT_EQ(host->currentKind(), SnackKind::success);
        // Nothing may be queued behind the bar, since a second success run would leave another one
        // waiting there.
        EXPECT_EQ(host->waitingCount(), 0);
    } else {
        EXPECT_FALSE(host->isShowing());
    }
    // Nothing runs a second time afterwards.
    elapse(variant().period * 2);
    EXPECT_EQ(onPaidRuns, GetParam() == PaymentVariant::purchase ? 0 : 1);
    EXPECT_EQ(imports.size(), variant().goesHome ? 1u : 0u);
    EXPECT_EQ(checks(), 1);
}

TEST_P(PaymentWaitingTest, CancelWithACheckInFlightIgnoresItsAnswer) {
    // The held answer says paid, so if it were still acted on after the cancel, the follow-up, the
    // import, the bar or the page label would show it.
    answer(statusRoute(), envelope(ApiJson{{"status", 3}}), true);
    container->holder(currentPageLabelProvider).setState(PageLabel::profile);
    auto dialog = open(countingOnPaid());
    scheduler.advance(variant().period);
    pump();
    ASSERT_TRUE(until([&] { return server->heldCount(statusRoute()) == 1; }));
    EXPECT_TRUE(dialog->isChecking());
    // Cancelling comes before the release, so the answer reaches a dialog that has already been
    // dismissed. With the two swapped, the order could be paid first and the test would check
    // something else.
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    server->releaseHeld(statusRoute());
    elapse(1000ms);
    elapse(variant().period * 3);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(checks(), 1);
    EXPECT_EQ(onPaidRuns, 0);
    EXPECT_TRUE(imports.empty());
    EXPECT_FALSE(host->isShowing());
    EXPECT_EQ(pageLabel(), PageLabel::profile);
    // Cancelling tells the panel nothing.
    EXPECT_EQ(requestsTo("/user/order/cancel"), 0);
}

// Gives each instance a readable name suffix. GoogleTest needs these to be unique and made of
// plain letters and digits, and the array has to follow the enumerator order.
std::string variantName(const ::testing::TestParamInfo<PaymentVariant>& info) {
    static const char* const names[] = {"orders", "purchase", "deposit", "reset"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Variants, PaymentWaitingTest,
                         ::testing::Values(PaymentVariant::orders, PaymentVariant::purchase, PaymentVariant::deposit,
                                           PaymentVariant::reset),
                         variantName);

// The timeout belongs to the purchase variant alone, and TEST_F cannot be used on the
// parameterised fixture, so this one starts again from PaymentTest.
class PurchaseWaitTest : public test::PaymentTest {};

TEST_F(PurchaseWaitTest, GivesUpAfterSixtyTimedChecksAndTheManualCheckStillWorks) {
    openPage();
    QPointer<PaymentWaitingDialog> dialog = showPaymentWaitingDialog(
        nav->routeAt(0)->page(), ports(), PaymentVariant::purchase, {kTradeNo, server->url().toStdString() + "/pay/x", {}});
    elapse(kSettle);
    const auto checks = [&] { return requestsTo("/user/order/check"); };
    // Unlike tick(), this uses the dialog without a null test, so it may be called just while the
    // dialog is open. That holds after the paid answer too, because the clock has not yet moved
    // past the closing delay.
    const auto settle = [&] {
        pump();
        EXPECT_TRUE(until([&] { return !dialog->isChecking(); }));
        pump();
    };
    // A tick counts even while the check it would start finds one in flight.
    answer(QStringLiteral("/user/order/check"), envelope(0), true);
    scheduler.advance(5s);
    pump();
    ASSERT_TRUE(until([&] { return server->heldCount(QStringLiteral("/user/order/check")) == 1; }));
    EXPECT_EQ(dialog->checkButton()->text(), QStringLiteral("检查中..."));
    EXPECT_TRUE(dialog->checkButton()->isBusy());
    scheduler.advance(5s);
    pump();
    // The tick at 10 s is counted although the first request is still held: two polls but one
    // request. This is why the totals below differ by one.
    EXPECT_EQ(dialog->pollCount(), 2);
    EXPECT_EQ(checks(), 1);
    // The new script has no hold and has to replace the old one before the release, so that the
    // later checks are answered straight away.
    answer(QStringLiteral("/user/order/check"), envelope(0));
    server->releaseHeld(QStringLiteral("/user/order/check"));
    settle();
    EXPECT_EQ(dialog->checkButton()->text(), QStringLiteral("手动检查"));

    // Ticks at 15 s ... 300 s make 60 timed checks in all.
    for (int tick = 3; tick <= 60; ++tick) {
        scheduler.advance(5s);
        settle();
    }
    EXPECT_EQ(dialog->pollCount(), 60);
    // One check from the first tick and one each from ticks 3 to 60, which is 58, make 59. The
    // limit counts ticks and not requests.
    EXPECT_EQ(checks(), 59);
    EXPECT_TRUE(dialog->isPolling());
    EXPECT_EQ(dialog->statusText(), QStringLiteral("请在浏览器中完成支付"));
    // The 61st tick sends nothing; it stops the polling and changes the text. After the 60th the
    // dialog was still polling with its first text, so the limit shows one period later.
    scheduler.advance(5s);  // 305 s
    settle();
    EXPECT_EQ(checks(), 59);
    EXPECT_FALSE(dialog->isPolling());
    EXPECT_EQ(dialog->statusText(), QStringLiteral("轮询超时，请手动检查"));
    // Twelve periods pass without a request, so the timer has really stopped and is not merely
    // skipping its checks.
    scheduler.advance(60s);
    settle();
    EXPECT_EQ(checks(), 59);

    // Each press of "手动检查" asks once; a paid answer then ends as usual.
    QTest::mouseClick(dialog->checkButton(), Qt::LeftButton);
    settle();
    // The manual check brings 59 to 60 and is not held back by the timeout. Its answer is still 0,
    // so the dialog stays open for the next press, which makes 61.
    EXPECT_EQ(checks(), 60);
    answer(QStringLiteral("/user/order/check"), envelope(ApiJson{{"status", 4}}));
    QTest::mouseClick(dialog->checkButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(checks(), 61);
    EXPECT_TRUE(dialog->isPaid());
    // Long enough for the paid dialog to close itself without the done button; the success bar
    // then appears on the page beneath.
    elapse(600ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_EQ(host->currentText(), QStringLiteral("支付成功！正在更新订阅..."));
}

TEST(PaymentStatusReading, ReadsOnlyIntegersAsStatuses) {
    using Kind = PaymentStatusReading::Kind;
    struct Case {
        ApiJson data;
        PaymentVariant variant;
        Kind kind;
        std::int64_t status;
    };
    // Null counts as status 0 for purchase but as no status for deposit. A bare value of the wrong
    // type is a failure, while an object whose status is unusable, such as 3.0, gives none. The
    // last row is 9223372036854775808, one more than a signed 64-bit integer holds; it has to give
    // none and not wrap to a negative status.
    const std::vector<Case> cases = {
        {3, PaymentVariant::orders, Kind::status, 3},
        {nullptr, PaymentVariant::purchase, Kind::status, 0},
        {nullptr, PaymentVariant::deposit, Kind::none, 0},
        {ApiJson{{"status", 4}}, PaymentVariant::reset, Kind::status, 4},
        {ApiJson{{"status", 3.0}}, PaymentVariant::orders, Kind::none, 0},
        {3, PaymentVariant::deposit, Kind::failure, 0},
        {3.0, PaymentVariant::orders, Kind::failure, 0},
        {true, PaymentVariant::purchase, Kind::failure, 0},
        {ApiJson{{"status", std::uint64_t(1) << 63}}, PaymentVariant::orders, Kind::none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.dump());
        const auto reading = readPaymentStatus(c.variant, c.data);
        EXPECT_EQ(reading.kind, c.kind);
        // The status number has a meaning just for this kind, so the zeros in the other rows are
        // fillers and are not compared.
        if (c.kind == Kind::status) {
            EXPECT_EQ(reading.status, c.status);
        }
        if (c.kind == Kind::failure) {
            // A failure has to bring a text of its own, so that there is something to report about
            // the answer.
            EXPECT_FALSE(reading.error.empty());
        }
    }
}

}  // namespace
}  // namespace tessarin

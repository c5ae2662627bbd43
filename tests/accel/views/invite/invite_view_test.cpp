// The invitation page and its two commission dialogs against the panel
// stand-in: the figures by position of "stat", the withdrawal switch, the
// currency symbol, the records pages (which count only once they arrived),
// the codes' copy and generation, the typed amounts and the dialogs' checks,
// bodies and answers.
#include "accel/api/console_line.h"
#include "accel/api/panel_endpoints.h"
#include "accel/api/service_format.h"
#include "accel/views/account/account_menu.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/invite/commission_dialogs.h"
#include "accel/views/invite/invite_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/auth_widgets.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "common/print.h"
#include "views/service_view_fixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QPointer>
#include <QTest>

#include <limits>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// An empty optional means the text is refused and a number is the amount in cents. Refused are
// blank or malformed text, signs below zero, and amounts that come to no cents at all.
TEST(TypedAmountCents, DecimalDigitsNeverABinaryDouble) {
    // Rounding goes half up on the typed digits: 12.345 gives 1235, 12.344 gives 1234 and 0.005
    // gives 1. Through a double, 0.29 times 100 is 28.999999999999996 and would cut down to 28.
    // Exponents are read, so 2.5E-1 is 25 cents. The top is 1000000 inclusive, and one cent more
    // is refused.
    const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
        {"", std::nullopt},      {"   ", std::nullopt},   {"abc", std::nullopt},   {"12a", std::nullopt},
        {"0", std::nullopt},     {"0.00", std::nullopt},  {"-1", std::nullopt},    {"-0.5", std::nullopt},
        {"0.001", std::nullopt},  // below a cent: nothing to send
        {"1.2.3", std::nullopt}, {"1e", std::nullopt},    {".", std::nullopt},     {"NaN", std::nullopt},
        {"Infinity", std::nullopt},
        {"0.29", 29},            {"0.1", 10},             {"1.15", 115},           {"12.345", 1235},
        {"12.344", 1234},        {"0.005", 1},            {" 8 ", 800},            {"+3", 300},
        {".5", 50},              {"5.", 500},             {"1e2", 10000},          {"2.5E-1", 25},
        {"0001.10", 110},        {"1000000", 100000000},  {"1000001", std::nullopt},
        {"1000000.01", std::nullopt}, {"99999999999999999999", std::nullopt}, {"1e999999999", std::nullopt},
    };
    // The trace adds the typed text to a failure message, which would otherwise show the two
    // results without the row they belong to.
    for (const auto& [text, cents] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(typedAmountCents(QString::fromUtf8(text)), cents);
    }
}

// Position decides the meaning of a "stat" entry: the count is read at 0, amounts at 1 and 2, the
// rate at 3 and the available commission at 4.
TEST(InviteFigures, StatByPositionAndTheCopiedText) {
    // Four entries on purpose: a null at 1, a number written as text at 3, and nothing at 4, so
    // one array covers a null, a text and a missing figure.
    const ApiJson stat = ApiJson::parse(R"([3, null, 250, "12.5"])");
    EXPECT_EQ(invite::rateText(stat, 0), QStringLiteral("3"));
    EXPECT_EQ(invite::rateText(stat, 1), QStringLiteral("0"));
    EXPECT_EQ(invite::rateText(stat, 3), QStringLiteral("12.5"));
    // An index past the end and a null in place of the whole array both read as "0", so a caller
    // needs no length or type check of its own.
    EXPECT_EQ(invite::rateText(stat, 9), QStringLiteral("0"));
    EXPECT_EQ(invite::rateText(ApiJson(nullptr), 0), QStringLiteral("0"));
    // People are counted in whole numbers in range; anything else is the missing "0".
    EXPECT_EQ(invite::countText(stat, 0), QStringLiteral("3"));
    // Too large, negative and non-numeric values fall back to "0", while a whole number sent as
    // text still counts. The last one, 18446744073709551615, is 2^64 - 1, which would turn into -1
    // if forced into a signed 64-bit integer.
    EXPECT_EQ(invite::countText(ApiJson::parse("[1e300]"), 0), QStringLiteral("0"));
    EXPECT_EQ(invite::countText(ApiJson::parse("[-4]"), 0), QStringLiteral("0"));
    EXPECT_EQ(invite::countText(ApiJson::parse(R"(["12"])"), 0), QStringLiteral("12"));
    EXPECT_EQ(invite::countText(ApiJson::parse(R"(["lots"])"), 0), QStringLiteral("0"));
    EXPECT_EQ(invite::countText(ApiJson::parse("[18446744073709551615]"), 0), QStringLiteral("0"));
    // The array above ends at position 3, so the available amount at position 4 is missing and
    // comes to 0.
    EXPECT_EQ(invite::availableCents(stat), 0);
    EXPECT_EQ(invite::availableCents(ApiJson::parse("[0,0,0,0,2500]")), 2500);
    EXPECT_EQ(invite::availableCents(ApiJson::parse("[0,0,0,0,null]")), 0);

    // Each figure read as its kind; one that cannot be read counts as the missing 0.
    struct Figure {
        // One JSON value with what each reader makes of it. The same input can be valid for one
        // kind and missing for another, which is why the results stand side by side.
        const char* value;  // JSON of the figure
        const char* rate;   // rateText
        std::int64_t cents; // amountCents
        std::int64_t visits;
    };
    // The kinds differ on fractions: 33.333333 is a rate of 33.33, no amount, since cents must be
    // whole, and 33 visits, cut down. 100.5 is past the top rate and so "0", yet still 100 visits.
    // Text is accepted for a rate or an amount but not for visits, as "2500" shows.
    const std::vector<Figure> figures = {
        {"10", "10", 10, 10},
        {"33.333333", "33.33", 0, 33},
        {"0.5", "0.5", 0, 0},
        {"100", "100", 100, 100},
        {"\"2500\"", "0", 2500, 0},  // a rate past 100 is none
        {"\"7.5\"", "7.5", 0, 0},
        {"18446744073709551615", "0", 0, 0},
        {"18446744073709551616", "0", 0, 0},
        {"1e300", "0", 0, 0},
        {"-1", "0", 0, 0},
        {"-0.0", "0", 0, 0},
        {"100.5", "0", 0, 100},
        {"1e-9", "0", 0, 0},
        {"\"NaN\"", "0", 0, 0},
        {"\"lots\"", "0", 0, 0},
        {"true", "0", 0, 0},
        {"[5]", "0", 0, 0},
    };
    for (const Figure& f : figures) {
        SCOPED_TRACE(f.value);
        const ApiJson value = ApiJson::parse(f.value);
        // The value fills five positions, so each reader finds it at its own index and the row
        // needs no separate array per reader.
        const ApiJson row = ApiJson::array({value, value, value, value, value});
        EXPECT_EQ(invite::rateText(row, 3), QString::fromUtf8(f.rate));
        EXPECT_EQ(invite::amountCents(row, 1), f.cents);
        EXPECT_EQ(invite::amountCents(row, 2), f.cents);
        EXPECT_EQ(invite::availableCents(row), f.cents);
        EXPECT_EQ(invite::visitsOf(ApiJson{{"pv", value}}), f.visits);
    }
    // A code without a "pv" entry has zero visits, the same as one whose entry cannot be read.
    EXPECT_EQ(invite::visitsOf(ApiJson::object()), 0);

    // The website alone decides both the copied text and the message: empty gives the bare code
    // and speaks of a code, anything else gives a link and speaks of a link.
    struct Case {
        const char* website;
        const char* text;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{
             {"", "INVABC", "邀请码已复制"},
             {"https://t.example", "https://t.example/#/register?code=INVABC", "邀请链接已复制"},
             // Joined as it is: no slash added or removed.
             {"https://t.example/", "https://t.example//#/register?code=INVABC", "邀请链接已复制"},
         }) {
        const invite::CopyText copy = invite::copyTextFor(QString::fromUtf8(c.website), QStringLiteral("INVABC"));
        EXPECT_EQ(copy.text, QString::fromUtf8(c.text));
        EXPECT_EQ(copy.message, QString::fromUtf8(c.message));
    }
}

// Fixture for the page tests. It signs in, opens the page over the scripted panel and offers
// helpers that wait for loads, drive the dialogs and read the request log. Tests script their
// answers before open(), because opening starts the first loads.
class InviteViewTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
        // Signing in may leave requests in the log; clearing it here lets the tests compare exact
        // request lists from the page's first load on.
        server->clearRequests();
    }
    void TearDown() override {
        // A test may have attached sinks that write to a vector of its own. That vector is gone
        // once the test body ends, so both sinks are detached before the base teardown, which
        // could still log.
        CommonPrint::attach({});
        setConsoleLineSink({});
        page = nullptr;
        ServiceViewTest::TearDown();
    }
    static QByteArray envelope(const ApiJson& data) {
        return QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", ""}, {"data", data}}.dump());
    }
    // Sets the body alone and leaves the status at the script's default, so it describes an
    // accepted request.
    static panel::RouteScript answer(const ApiJson& data) {
        panel::RouteScript script;
        script.body = envelope(data);
        return script;
    }
    // A refusal carries both an HTTP status and "fail" in the body. Callers that check the shown
    // text pass their own message, as the page is expected to repeat it.
    static panel::RouteScript failure(int status = 500, const char* message = "服务器错误") {
        panel::RouteScript script;
        script.status = status;
        script.body = QByteArray::fromStdString(ApiJson{{"status", "fail"}, {"message", message}}.dump());
        return script;
    }
    // The offset keeps pages distinct: rows(10, 10) gives trade numbers T10 to T19 with order
    // amounts 1010 to 1019, following on from rows(10).
    static ApiJson rows(int count, int from = 0) {
        ApiJson list = ApiJson::array();
        for (int i = from; i < from + count; ++i)
            list.push_back({{"order_amount", 1000 + i}, {"get_amount", 100}, {"trade_no", "T" + std::to_string(i)},
                            {"created_at", 1700000000 + i}});
        return list;
    }
    // Events are processed within the condition so that replies and timers can change what it
    // looks at. A condition that stays false is recorded as a failure without ending the test, and
    // later lines still run.
    void until(const std::function<bool()>& done) {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return done();
        }));
        pump();
    }
    InviteView* open() {
        // The previous navigator goes first, so a test can call open() repeatedly, once per case,
        // and have a fresh page each time. Pointers taken from the earlier page must not be used
        // after that.
        nav.reset();
        page = show(new InviteView(ports()));
        settle();
        return page;
    }
    // The overview and the records load separately, each with its own flag, so both must be down
    // before figures or rows are compared. Needs page to be set.
    void settle() {
        until([&] { return !page->isLoading() && !page->isLoadingDetails(); });
        elapse(50ms);
    }
    // The query is logged apart from the path, so the path is compared whole and paged requests
    // match without their parameters.
    std::vector<panel::LoggedRequest> requestsTo(const char* path) const {
        std::vector<panel::LoggedRequest> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // The queries stay in order of arrival, which lets a test check the sequence of pages asked
    // for and not just their number.
    QStringList detailQueries() const {
        QStringList out;
        for (const auto& r : requestsTo("/user/invite/details")) out << QString::fromUtf8(r.query);
        return out;
    }
    // The template argument is the type expected on top and the flag picks which dialog is opened,
    // so the two must agree. A mismatch is recorded and returns null without stopping the caller.
    template <typename Dialog>
    Dialog* openDialog(bool transfer) {
        if (transfer) page->showTransferDialog();
        else page->showWithdrawDialog();
        elapse(400ms);
        auto* dialog = top<Dialog>();
        EXPECT_NE(dialog, nullptr);
        return dialog;
    }
    // Submits and waits for the request, if one went out.
    void submit(CommissionDialog* dialog) {
        // Clearing the bars first means that one seen afterwards comes from this submission and
        // not from an earlier step.
        page->snackBars()->clearAll();
        const QPointer<CommissionDialog> open(dialog);  // an accepted one closes and goes
        dialog->submit();
        // The pointer is tested before the dialog is asked, because an accepted request may
        // already have destroyed it. When a local check stops the submission nothing is sending,
        // and the wait ends at once.
        until([&] { return !open || !open->isSending(); });
    }
    // Climbs from the dialog to the route layer that holds it and clicks near the layer's corner,
    // away from the dialog in it.
    void tapOutside(QWidget* dialog) {
        QWidget* layer = dialog->parentWidget();
        while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
        // A fatal assertion in a helper leaves the helper only; the calling test goes on with its
        // next line.
        ASSERT_NE(layer, nullptr);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(2, 2));
        elapse(400ms);
    }
    // Gives null for a row past the last card, and also when the card has no label of that name,
    // so a caller can test for either.
    QLabel* recordLabel(int row, const char* name) const {
        const auto cards = page->findChildren<QWidget*>(QStringLiteral("inviteRecord"));
        return row < cards.size() ? cards[row]->findChild<QLabel*>(QString::fromUtf8(name)) : nullptr;
    }

    // Set by open(), or by hand where a test reaches the page another way. The helpers above use
    // it without a check.
    InviteView* page = nullptr;
};

TEST_F(InviteViewTest, TheAccountRowOpensThePageWithTheDemoFigures) {
    nav.reset();
    auto* account = show(new ProfileView(ports()));
    until([&] { return !account->isLoading(); });
    QTest::mouseClick(account->menu()->button(AccountEntry::invite), Qt::LeftButton);
    elapse(500ms);
    // The page was opened through the account menu and not by open(), so it has to be taken from
    // the top route before settle() can wait on it.
    page = top<InviteView>();
    ASSERT_NE(page, nullptr);
    settle();
    EXPECT_EQ(page->codes().size(), 2);
    EXPECT_EQ(page->visitTexts(), (QStringList{QStringLiteral("访问次数: 42"), QStringLiteral("访问次数: 3")}));
    EXPECT_TRUE(page->codesEmpty()->isHidden());
    EXPECT_EQ(page->figure(InviteFigure::rate), QStringLiteral("10%"));
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("¥25.00"));
    EXPECT_FALSE(page->withdrawClosed());
    EXPECT_EQ(page->withdrawMethods(), (QStringList{QStringLiteral("支付宝"), QStringLiteral("USDT")}));
    EXPECT_EQ(page->withdrawButton()->text(), QStringLiteral("申请提现"));
    // Twelve records: ten, then the rest.
    EXPECT_EQ(page->recordCount(), 10);
    EXPECT_EQ(page->total(), 12);
    // The extra row depends on the total being above the rows held: 12 against 10 here, and 12
    // against 12 after the next page.
    EXPECT_TRUE(page->hasMoreRow());
    // The records are on tab 1, so it is selected before the button below them is clicked.
    page->selectTab(1);
    elapse(50ms);
    EXPECT_EQ(page->currentTab(), 1);
    QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 12);
    EXPECT_FALSE(page->hasMoreRow());
    EXPECT_EQ(detailQueries(), (QStringList{QStringLiteral("current=1&page_size=10"),
                                            QStringLiteral("current=2&page_size=10")}));
    // A reload keeps the tab.
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->currentTab(), 1);
    // A reload starts the records over at the first page, so the two rows of page 2 are gone
    // again, although the tab stays.
    EXPECT_EQ(page->recordCount(), 10);
}

TEST_F(InviteViewTest, AfterABrightnessChangeThePagePaintsAsOneBuiltInTheNewBrightness) {
    const auto [restyled, built] = restyledAndBuiltDark([&] { open(); });
    // A color fixed when a widget was built, and not taken again on the change, would show up here
    // as differing pixels.
    EXPECT_EQ(differingPixels(restyled, built), 0);
}

TEST_F(InviteViewTest, ShortOrNullStatGivesZerosAndTheSymbolIsEverywhere) {
    // Only positions 0 and 1 are present and the second is null, so the remaining figures are
    // tested as missing. The records route is not scripted and keeps its normal answer.
    server->script(QStringLiteral("/user/invite/fetch"), answer({{"codes", ApiJson::array()}, {"stat", {4, nullptr}}}));
    server->script(QStringLiteral("/user/comm/config"), answer({{"currency_symbol", "$"}, {"withdraw_methods", {"USDT"}}}));
    open();
    EXPECT_EQ(page->figure(InviteFigure::registered), QStringLiteral("4"));
    EXPECT_EQ(page->figure(InviteFigure::confirmed), QStringLiteral("$0.00"));
    EXPECT_EQ(page->figure(InviteFigure::pending), QStringLiteral("$0.00"));
    EXPECT_EQ(page->figure(InviteFigure::rate), QStringLiteral("0%"));
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("$0.00"));
    EXPECT_FALSE(page->codesEmpty()->isHidden());
    // Five characters reach just past the two characters, the colon and the space to the symbol,
    // so the check does not depend on the amount that follows.
    EXPECT_EQ(recordLabel(0, "orderAmount")->text().left(5), QStringLiteral("订单: $"));
    EXPECT_EQ(recordLabel(0, "commission")->text().left(2), QStringLiteral("+$"));
    auto* transfer = openDialog<TransferDialog>(true);
    EXPECT_EQ(transfer->availableText(), QStringLiteral("可转金额: $0.00"));
    // The first dialog is closed and given time to leave, since the next one is looked up as the
    // top route.
    transfer->closeWith(std::nullopt);
    elapse(400ms);
    auto* withdraw = openDialog<WithdrawDialog>(false);
    EXPECT_EQ(withdraw->availableText(), QStringLiteral("可提金额: $0.00"));
    // With a method on offer the dialog starts with the first one selected, and the user need not
    // choose.
    EXPECT_EQ(withdraw->selectedMethod(), QStringLiteral("USDT"));
}

// An oversized symbol is dropped in favor of "¥" while the methods in the same answer are still
// used. The 250 at position 4 stays readable beside a broken count and gives 2.50.
TEST_F(InviteViewTest, ASymbolOfThousandsOfCharactersReadsAsNoneAndOutOfRangeCountsAsZero) {
    server->script(QStringLiteral("/user/invite/fetch"),
                   answer({{"codes", ApiJson::array()}, {"stat", {1e300, nullptr, nullptr, nullptr, 250}}}));
    server->script(QStringLiteral("/user/comm/config"),
                   answer({{"currency_symbol", std::string(18000, 'S')}, {"withdraw_methods", {"USDT"}}}));
    open();
    EXPECT_EQ(page->figure(InviteFigure::registered), QStringLiteral("0"));
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("¥2.50"));
    auto* withdraw = openDialog<WithdrawDialog>(false);
    EXPECT_EQ(withdraw->availableText(), QStringLiteral("可提金额: ¥2.50"));
}

TEST_F(InviteViewTest, FiguresThatCannotBeReadShowAsMissingNeverWrappedOrNegative) {
    // This is 2^64, one past the largest unsigned 64-bit value. It stands as a visit count, a
    // registered count and a rate, to show that each reader turns it down by itself.
    const ApiJson huge = ApiJson::parse("18446744073709551616");
    server->script(QStringLiteral("/user/invite/fetch"),
                   answer({{"codes", {{{"code", "A"}, {"pv", -3}}, {{"code", "B"}, {"pv", huge}}}},
                           {"stat", {huge, -1, 0.5, huge, -250}}}));
    server->script(QStringLiteral("/user/invite/details"),
                   answer({{"total", 1},
                           {"data", {{{"order_amount", 1e308}, {"get_amount", -100}, {"trade_no", "T"},
                                      {"created_at", -1}}}}}));
    open();
    EXPECT_EQ(page->figure(InviteFigure::registered), QStringLiteral("0"));
    EXPECT_EQ(page->figure(InviteFigure::rate), QStringLiteral("0%"));
    EXPECT_EQ(page->figure(InviteFigure::confirmed), QStringLiteral("¥0.00"));
    EXPECT_EQ(page->figure(InviteFigure::pending), QStringLiteral("¥0.00"));
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("¥0.00"));
    EXPECT_EQ(page->visitTexts(), (QStringList{QStringLiteral("访问次数: 0"), QStringLiteral("访问次数: 0")}));
    // The labels are dereferenced on the following lines, so a missing card has to end the test
    // here.
    ASSERT_NE(recordLabel(0, "orderAmount"), nullptr);
    EXPECT_EQ(recordLabel(0, "orderAmount")->text(), QStringLiteral("订单: ¥0.00"));
    EXPECT_EQ(recordLabel(0, "commission")->text(), QStringLiteral("+¥0.00"));
    // A commission of -100 reads as 0 and takes the ordinary text color; the success color is for
    // amounts above zero.
    EXPECT_EQ(recordLabel(0, "commission")->palette().color(QPalette::WindowText), AppColors::textPrimary());
    EXPECT_EQ(recordLabel(0, "createdAt")->text(), QStringLiteral("-"));
    auto* transfer = openDialog<TransferDialog>(true);
    EXPECT_EQ(transfer->availableText(), QStringLiteral("可转金额: ¥0.00"));
}

// Withdrawal is open unless the panel answers with the number 1, and a configuration that did not
// arrive counts as closed.
TEST_F(InviteViewTest, WithdrawalClosesOnlyForOneAndAFailedConfigCountsAsClosed) {
    struct Case {
        const char* name;
        std::optional<ApiJson> config;  // none: the request fails
        bool closed;
    };
    // Similar values do not close it: true and the text "1" leave withdrawal open. In the row of
    // wrong kinds the number 1 still takes effect although the entries beside it are unusable.
    const std::vector<Case> cases = {
        {"absent", ApiJson{{"withdraw_methods", {"USDT"}}}, false},
        {"zero", ApiJson{{"withdraw_close", 0}}, false},
        {"true", ApiJson{{"withdraw_close", true}}, false},
        {"text", ApiJson{{"withdraw_close", "1"}}, false},
        {"one", ApiJson{{"withdraw_close", 1}}, true},
        // A list that is not one, a symbol that is no text: absent, and the load goes on.
        {"wrong kinds", ApiJson{{"withdraw_close", 1}, {"withdraw_methods", "USDT"}, {"currency_symbol", 5}}, true},
        {"failed", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->script(QStringLiteral("/user/comm/config"), c.config ? answer(*c.config) : failure());
        open();
        EXPECT_EQ(page->withdrawClosed(), c.closed);
        EXPECT_EQ(page->withdrawButton()->text(), c.closed ? QStringLiteral("提现关闭") : QStringLiteral("申请提现"));
        EXPECT_EQ(page->recordCount(), 10);  // the records page came all the same
        EXPECT_EQ(page->currencySymbol(), "¥");
        // The closed button is clicked as well, because the changed label alone would not show
        // that the dialog stays shut. The wait gives a dialog time to appear if one were opened.
        if (c.closed) {
            QTest::mouseClick(page->withdrawButton(), Qt::LeftButton);
            elapse(400ms);
            EXPECT_EQ(top<WithdrawDialog>(), nullptr);
        }
    }
    // After a failed configuration a good load reopens it.
    server->unscript(QStringLiteral("/user/comm/config"));
    // The last case was the failed one, so this page is closed at this point. It is reloaded and
    // not opened anew, which shows that the closed state is not kept.
    page->loadData();
    settle();
    EXPECT_FALSE(page->withdrawClosed());
    QTest::mouseClick(page->withdrawButton(), Qt::LeftButton);
    elapse(400ms);
    EXPECT_NE(top<WithdrawDialog>(), nullptr);
}

TEST_F(InviteViewTest, RecordPagesCountOnlyOnceTheyArrived) {
    const QString path = QStringLiteral("/user/invite/details");
    // A queued answer serves one request, so the order of enqueue calls is the order of the
    // replies. The total of 25 makes three pages of 10, 10 and 5 rows.
    server->enqueue(path, answer({{"total", 25}, {"data", rows(10)}}));
    open();
    EXPECT_EQ(page->recordCount(), 10);
    EXPECT_TRUE(page->hasMoreRow());
    // Page 2 fails: the rows stay, and the retry asks page 2 again.
    server->enqueue(path, failure());
    page->loadMore();
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 10);
    // The page number moves on only with a page that arrived. Had the failed request raised it to
    // 2, the retry would ask for page 3 and rows 10 to 19 would be skipped.
    EXPECT_EQ(page->currentPage(), 1);
    server->enqueue(path, answer({{"total", 25}, {"data", rows(10, 10)}}));
    page->loadMore();
    // A pull while a page loads does nothing.
    page->loadDetails(true);
    until([&] { return !page->isLoadingDetails(); });
    server->enqueue(path, answer({{"total", 25}, {"data", rows(5, 20)}}));
    page->loadMore();
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 25);
    EXPECT_FALSE(page->hasMoreRow());
    // Page 2 appears twice, once for the failure and once for the retry. The pull made during the
    // load left no trace; otherwise a second "current=1" would stand in this list.
    EXPECT_EQ(detailQueries(), (QStringList{QStringLiteral("current=1&page_size=10"), QStringLiteral("current=2&page_size=10"),
                                            QStringLiteral("current=2&page_size=10"), QStringLiteral("current=3&page_size=10")}));
    // A failed pull-to-refresh keeps every row.
    server->enqueue(path, failure());
    // A pull asks for the first page and replaces the rows only when the answer is usable. Both
    // the failure here and the unreadable total below therefore leave the 25 rows standing.
    page->loadDetails(true);
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 25);
    // A total of the wrong kind ends that load and changes nothing.
    server->enqueue(path, answer({{"total", "many"}, {"data", rows(1)}}));
    page->loadDetails(true);
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 25);
    // A bare list: all its rows and no more row; the row's details.
    ApiJson bare = rows(3);
    // Row 1 has its entries present but empty or zero, and row 2 has none. An empty trade number
    // gets no label, a time of 0 shows as "-", and missing amounts show as 0.00.
    bare[1] = {{"order_amount", 500}, {"get_amount", 0}, {"trade_no", ""}, {"created_at", 0}};
    bare[2] = ApiJson::object();
    server->enqueue(path, answer(bare));
    page->loadDetails(true);
    until([&] { return !page->isLoadingDetails(); });
    EXPECT_EQ(page->recordCount(), 3);
    // A bare list carries no total, so the number of its rows serves as one and no further page is
    // offered.
    EXPECT_EQ(page->total(), 3);
    EXPECT_FALSE(page->hasMoreRow());
    const auto cards = page->findChildren<QWidget*>(QStringLiteral("inviteRecord"));
    ASSERT_EQ(cards.size(), 3);
    EXPECT_NE(cards[0]->findChild<ServiceElidedText*>(QStringLiteral("tradeNo")), nullptr);
    EXPECT_EQ(cards[1]->findChild<ServiceElidedText*>(QStringLiteral("tradeNo")), nullptr);
    EXPECT_EQ(recordLabel(1, "createdAt")->text(), QStringLiteral("-"));
    EXPECT_EQ(recordLabel(1, "commission")->text(), QStringLiteral("+¥0.00"));
    EXPECT_EQ(recordLabel(1, "commission")->palette().color(QPalette::WindowText), AppColors::textPrimary());
    EXPECT_EQ(recordLabel(0, "commission")->palette().color(QPalette::WindowText),
              QColor::fromRgba(AppColors::kSuccessGreen));
    EXPECT_EQ(recordLabel(2, "orderAmount")->text(), QStringLiteral("订单: ¥0.00"));
    // No records: the empty state.
    server->enqueue(path, answer({{"total", 0}, {"data", ApiJson::array()}}));
    page->loadDetails(true);
    until([&] { return !page->isLoadingDetails(); });
    // In Qt a widget is visible only when its parents are too, so the records tab has to be in
    // front before the empty state can be checked.
    page->selectTab(1);
    elapse(50ms);
    EXPECT_TRUE(page->recordsEmpty()->isVisible());
}

// A record total the panel cannot mean reads as absent: the rows that came
// are the total, never a wrapped or negative one, nor a "more" row that
// never ends.
TEST_F(InviteViewTest, ARecordTotalOutOfRangeCountsTheRowsThatCame) {
    const QString path = QStringLiteral("/user/invite/details");
    open();
    // For each total sent, the total the page should report and whether it should offer another
    // page. Each answer brings four rows.
    struct Case {
        const char* name;
        ApiJson total;
        std::int64_t shown;
        bool more;
    };
    // Forced into a signed integer, 2^64 - 1 would be -1 and 2^63 the lowest value. The cap itself
    // is accepted and one more is not. A null differs from the out-of-range values: it reads as 0
    // and not as the four rows, but still offers no further page.
    const std::vector<Case> cases = {
        {"2^64 - 1", ApiJson(std::uint64_t(18446744073709551615ull)), 4, false},
        {"2^63", ApiJson(std::uint64_t(9223372036854775808ull)), 4, false},
        {"-1", ApiJson(-1), 4, false},
        {"int64 min", ApiJson(std::numeric_limits<std::int64_t>::min()), 4, false},
        {"past the count cap", ApiJson(panelread::kMaxCount + 1), 4, false},
        {"null", ApiJson(nullptr), 0, false},
        {"25", ApiJson(25), 25, true},
        {"the count cap", ApiJson(panelread::kMaxCount), panelread::kMaxCount, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->enqueue(path, answer({{"total", c.total}, {"data", rows(4)}}));
        // A pull replaces the rows, so the count stays at 4 for each case and does not grow from
        // one to the next.
        page->loadDetails(true);
        until([&] { return !page->isLoadingDetails(); });
        EXPECT_EQ(page->recordCount(), 4);
        EXPECT_EQ(page->total(), c.shown);
        EXPECT_EQ(page->hasMoreRow(), c.more);
    }
}

TEST_F(InviteViewTest, ARefreshWhileLoadingDoesNothing) {
    panel::RouteScript held;
    held.hold = true;
    open();
    // Cleared after the first load, so the counts at the end cover the reload alone.
    server->clearRequests();
    server->enqueue(QStringLiteral("/user/invite/fetch"), held);
    page->loadData();
    elapse(50ms);
    // The held reply proves that the load is under way before the button is clicked. Without this
    // wait the click could come before the request and test nothing.
    until([&] { return server->heldCount(QStringLiteral("/user/invite/fetch")) == 1; });
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    elapse(50ms);
    EXPECT_TRUE(page->isLoading());
    server->releaseHeld(QStringLiteral("/user/invite/fetch"));
    settle();
    // One request to each route belongs to loadData(); a second load started by the click would
    // make it two.
    EXPECT_EQ(requestsTo("/user/invite/fetch").size(), 1u);
    EXPECT_EQ(requestsTo("/user/comm/config").size(), 1u);
}

TEST_F(InviteViewTest, CopyAndGenerate) {
    // The empty answer serves the first load only. The reload after generating gets the panel's
    // own list, its two codes and the new one, hence the three codes expected below.
    server->enqueue(QStringLiteral("/user/invite/fetch"), answer({{"codes", ApiJson::array()}, {"stat", ApiJson::array()}}));
    open();
    EXPECT_FALSE(page->codesEmpty()->isHidden());
    QTest::mouseClick(page->generateButton(), Qt::LeftButton);
    // The bar and the reload are separate results of one generation, so both are awaited before
    // the codes are counted.
    until([&] { return page->snackBars()->isShowing() && !page->isLoading(); });
    settle();
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("生成成功"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::success);
    ASSERT_EQ(page->codes().size(), 3);
    EXPECT_EQ(page->visitTexts().back(), QStringLiteral("访问次数: 0"));
    // A refusal: the panel's message in red, no reload.
    server->script(QStringLiteral("/user/invite/save"), failure(422, "邀请码数量已达上限"));
    page->snackBars()->clearAll();
    // The log is emptied so that any fetch found afterwards could come only from the refused
    // generation.
    server->clearRequests();
    page->generateCode();
    until([&] { return page->snackBars()->isShowing(); });
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("邀请码数量已达上限"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);
    EXPECT_TRUE(requestsTo("/user/invite/fetch").empty());

    // The copy button of a tile, with and without a website.
    const QString code = page->codes().front();
    // The first tile belongs to the first code, so its copied text can be compared with
    // codes().front().
    auto* copy = page->findChildren<QWidget*>(QStringLiteral("inviteCode")).front()->findChild<CopyButton*>();
    ASSERT_NE(copy, nullptr);
    struct Copy {
        const char* website;
        QString text;
        const char* message;
    };
    for (const Copy& c : {Copy{"", code, "邀请码已复制"},
                          Copy{"https://t.example", "https://t.example/#/register?code=" + code, "邀请链接已复制"},
                          Copy{"https://t.example/", "https://t.example//#/register?code=" + code, "邀请链接已复制"}}) {
        SCOPED_TRACE(c.website);
        // The configuration is changed while the page stays open, and the same button is clicked
        // again. The website must therefore be read at the time of the click and not when the page
        // is built.
        AppConfig config = *AppConfigService::config();
        config.invitationWebsite = c.website;
        AppConfigService::resetForTest(config);
        page->snackBars()->clearAll();
        // Emptied before each click, so the comparison also catches a click that copies twice or
        // not at all.
        clipboard.texts.clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(clipboard.texts, std::vector<QString>{c.text});
        EXPECT_EQ(page->snackBars()->currentText(), QString::fromUtf8(c.message));
    }
}

// The remote configuration as the panel serves it: the copied link is the
// site's address, the registration path once, and the code.
TEST_F(InviteViewTest, TheServedConfigurationGivesALinkWithTheRegistrationPathOnce) {
    // The address points at the test server itself, so the configuration goes through the real
    // fetch and parsing and is not set by hand.
    AppConfigService::setConfigUrls({server->url().toStdString() + "/web-config.json?form=plain"});
    const std::optional<AppConfig> served = awaitReal(AppConfigService::fetchConfig());
    ASSERT_TRUE(served.has_value());
    open();
    ASSERT_FALSE(page->codes().isEmpty());
    const QString code = page->codes().front();
    auto* copy = page->findChildren<QWidget*>(QStringLiteral("inviteCode")).front()->findChild<CopyButton*>();
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    ASSERT_EQ(clipboard.texts.size(), 1u);
    const QString link = clipboard.texts.front();
    EXPECT_EQ(link.toStdString(), (server->url() + QStringLiteral("/#/register?code=") + code).toStdString());
    // The whole link is compared above; this count tells plainly when the path was joined to an
    // address that already had it.
    EXPECT_EQ(link.count(QStringLiteral("/#/register?code=")), 1) << link.toStdString();
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("邀请链接已复制"));
}

// In a short window the codes lie below the fold: the code a generation
// made is scrolled into view, clear of the bar that tells of it.
TEST_F(InviteViewTest, ANewCodeShowsAboveTheBar) {
    // The low window forces the scrolling that is tested. In a tall one the new tile could be in
    // view without it.
    window.resize(480, 560);
    open();
    const QStringList before = page->codes();
    page->generateCode();
    until([&] { return page->snackBars()->isShowing() && page->codes().size() == before.size() + 1; });
    settle();
    ASSERT_EQ(page->snackBars()->currentText(), QStringLiteral("生成成功"));
    const QStringList now = page->codes();
    const auto tiles = page->findChildren<QWidget*>(QStringLiteral("inviteCode"));
    // Tiles and codes are matched by index below, which holds only if there are as many of one as
    // of the other.
    ASSERT_EQ(tiles.size(), now.size());
    qsizetype fresh = -1;
    // The new code is found as the one absent from the earlier list, so the test does not depend
    // on where the page places it.
    for (qsizetype i = 0; i < now.size(); ++i)
        if (!before.contains(now[i])) fresh = i;
    ASSERT_GE(fresh, 0);
    QWidget* tile = tiles[fresh];
    // Tile and viewport are both mapped to the page's coordinates, because rectangles measured in
    // different parents could not be compared with each other or with the bar.
    const QRect onPage(tile->mapTo(page, QPoint()), tile->size());
    const QRect viewport(page->overviewArea()->viewport()->mapTo(page, QPoint()),
                         page->overviewArea()->viewport()->size());
    EXPECT_TRUE(viewport.contains(onPage)) << "the new code is in view";
    EXPECT_FALSE(onPage.intersects(page->snackBars()->barGeometry()))
        << "and not under the bar: " << onPage.bottom() << " below " << page->snackBars()->barGeometry().top();
}

TEST_F(InviteViewTest, AmountChecksOfBothDialogs) {
    open();
    // An amount and account as typed, with either the cents that must reach the panel or the
    // message shown when nothing is sent. The account is unused for a transfer.
    struct Case {
        const char* amount;
        const char* account;
        std::optional<std::int64_t> sent;
        const char* message;  // the bar when nothing is sent
    };
    // Demo commission: 2500 cents.
    const std::vector<Case> shared = {
        {"", "acct", std::nullopt, "请输入有效金额"},
        {"abc", "acct", std::nullopt, "请输入有效金额"},
        {"0", "acct", std::nullopt, "请输入有效金额"},
        {"-1", "acct", std::nullopt, "请输入有效金额"},
        {"1000001", "acct", std::nullopt, "请输入有效金额"},
        {"0.29", "acct", 29, nullptr},
        {" 12.345 ", "acct", 1235, nullptr},
    };
    // Both dialogs run the shared rows, then the ones where they differ: a transfer above the
    // available amount goes out, while a withdrawal above it is stopped locally.
    for (const bool transfer : {true, false}) {
        std::vector<Case> cases = shared;
        if (transfer) {
            cases.push_back({"30", "", 3000, nullptr});  // above the available amount: the panel decides
        } else {
            // 25.01 is 2501 cents against 2500 available, one cent too many, while the row with 25
            // hits the limit exactly and passes.
            cases.push_back({"25.01", "acct", std::nullopt, "提现金额不能大于可提佣金"});
            cases.push_back({"1", "   ", std::nullopt, "请输入收款账户"});
            cases.push_back({"25", "  acct  ", 2500, nullptr});  // equal passes, the account trimmed
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(transfer ? "transfer " : "withdraw ") + c.amount + "|" + c.account);
            // Each answer refused, so the dialog stays and the figures stay put.
            const QString path = transfer ? QStringLiteral("/user/transfer") : QStringLiteral("/user/ticket/withdraw");
            server->script(path, failure(422, "已拒绝"));
            server->clearRequests();
            // The two branches have different pointer types, so one is cast to the common base to
            // give the expression a single type.
            CommissionDialog* dialog = transfer ? static_cast<CommissionDialog*>(openDialog<TransferDialog>(true))
                                                : openDialog<WithdrawDialog>(false);
            ASSERT_NE(dialog, nullptr);
            dialog->amountField()->setText(QString::fromUtf8(c.amount));
            if (!transfer) static_cast<WithdrawDialog*>(dialog)->accountField()->setText(QString::fromUtf8(c.account));
            submit(dialog);
            const auto sent = requestsTo(transfer ? "/user/transfer" : "/user/ticket/withdraw");
            if (c.sent) {
                ASSERT_EQ(sent.size(), 1u);
                const std::string body = sent.front().body.toStdString();
                if (transfer) {
                    EXPECT_EQ(body, "{\"transfer_amount\":" + std::to_string(*c.sent) + "}");
                } else {
                    // The full body is compared, so the order of the keys counts too. The account
                    // has lost its outer spaces and the method is the first on offer, as none was
                    // chosen.
                    EXPECT_EQ(body, "{\"withdraw_amount\":" + std::to_string(*c.sent) +
                                        ",\"withdraw_account\":\"acct\",\"withdraw_method\":\"支付宝\"}");
                }
                // Refused: red, the dialog still open with what was typed.
                EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("已拒绝"));
                EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);
            } else {
                EXPECT_TRUE(sent.empty());
                EXPECT_EQ(page->snackBars()->currentText(), QString::fromUtf8(c.message));
            }
            EXPECT_TRUE(isRouteOpen(dialog));
            // The field keeps the text as typed, spaces included, even where the amount sent was
            // trimmed and rounded: " 12.345 " stays while 1235 goes out.
            EXPECT_EQ(dialog->amountField()->text(), QString::fromUtf8(c.amount));
            EXPECT_FALSE(dialog->submitButton()->isBusy());
            dialog->closeWith(std::nullopt);
            elapse(400ms);
            server->unscript(path);
        }
    }
    // A refusal without a message has the dialog's own text.
    panel::RouteScript bare;
    // A status of 200 does not make it a success: "fail" in the body is enough for the refusal.
    bare.status = 200;
    bare.body = R"({"status":"fail"})";
    server->script(QStringLiteral("/user/transfer"), bare);
    auto* transfer = openDialog<TransferDialog>(true);
    transfer->amountField()->setText(QStringLiteral("1"));
    submit(transfer);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("转账失败"));
}

// A refusal whose message is empty is told with the action's own text, as
// one without a message is.
TEST_F(InviteViewTest, AnEmptyMessageGivesTheActionsOwnText) {
    open();
    panel::RouteScript empty;
    empty.status = 200;
    empty.body = R"({"status":"fail","message":""})";
    // The three actions share one answer, so the differing texts below can come only from the
    // action that was refused.
    for (const char* path : {"/user/invite/save", "/user/transfer", "/user/ticket/withdraw"})
        server->script(QString::fromUtf8(path), empty);

    page->snackBars()->clearAll();
    page->generateCode();
    until([&] { return page->snackBars()->isShowing(); });
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("生成失败"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);

    auto* transfer = openDialog<TransferDialog>(true);
    ASSERT_NE(transfer, nullptr);
    transfer->amountField()->setText(QStringLiteral("1"));
    submit(transfer);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("转账失败"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);
    transfer->closeWith(std::nullopt);
    elapse(400ms);

    auto* withdraw = openDialog<WithdrawDialog>(false);
    ASSERT_NE(withdraw, nullptr);
    withdraw->amountField()->setText(QStringLiteral("1"));
    withdraw->accountField()->setText(QStringLiteral("acct"));
    submit(withdraw);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("提现申请失败"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);
}

TEST_F(InviteViewTest, NoMethodsAsksForOne) {
    server->script(QStringLiteral("/user/comm/config"), answer({{"withdraw_methods", ApiJson::array()}}));
    open();
    auto* dialog = openDialog<WithdrawDialog>(false);
    ASSERT_NE(dialog, nullptr);
    // With an empty list nothing is preselected, and the dialog opens all the same.
    EXPECT_FALSE(dialog->selectedMethod().has_value());
    dialog->amountField()->setText(QStringLiteral("1"));
    dialog->accountField()->setText(QStringLiteral("acct"));
    // Amount and account are both valid here, so the missing method is the only thing left to stop
    // the submission.
    submit(dialog);
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("请选择提现方式"));
    EXPECT_TRUE(requestsTo("/user/ticket/withdraw").empty());
}

TEST_F(InviteViewTest, AcceptedRequestsCloseAndReloadAndTheAccountStaysOutOfTheLogs) {
    std::vector<std::string> lines;
    // Both sinks write to one list, so the search at the end covers the log and the console lines
    // together.
    CommonPrint::attach([&lines](LogLevel, const std::string& line) { lines.push_back(line); });
    setConsoleLineSink([&lines](const std::string& line) { lines.push_back(line); });
    open();
    // Asks the panel directly and not the page, so the transfer is confirmed where the money is
    // kept. A missing balance reads as -1.
    const auto balance = [&] {
        const ApiResponse info = awaitReal(ports().api.get("/user/info"));
        return info.data.value("balance", std::int64_t(-1));
    };
    const std::int64_t before = balance();
    // The log is cleared after the balance was read, so the single fetch expected below is the
    // reload that follows the transfer.
    server->clearRequests();
    auto* transfer = openDialog<TransferDialog>(true);
    transfer->amountField()->setText(QStringLiteral("1"));
    submit(transfer);
    until([&] { return page->snackBars()->isShowing(); });
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("转账成功"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::success);
    settle();
    EXPECT_EQ(top<TransferDialog>(), nullptr);
    EXPECT_EQ(balance(), before + 100);
    EXPECT_EQ(requestsTo("/user/invite/fetch").size(), 1u);
    // The 100 cents moved leave 2400 of the 2500, and the 400 withdrawn next leave 2000.
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("¥24.00"));

    // The withdrawal: the second method chosen, a secret account.
    auto* withdraw = openDialog<WithdrawDialog>(false);
    // Index 1 is the second method, so the body must name USDT and not the preselected one.
    withdraw->chooseMethod(1);
    withdraw->amountField()->setText(QStringLiteral("4"));
    withdraw->accountField()->setText(QStringLiteral("payee-8842-secret"));
    submit(withdraw);
    until([&] { return page->snackBars()->isShowing(); });
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("提现申请已提交"));
    settle();
    EXPECT_EQ(page->figure(InviteFigure::withdrawable), QStringLiteral("¥20.00"));
    const auto sent = requestsTo("/user/ticket/withdraw");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().body.toStdString(),
              R"({"withdraw_amount":400,"withdraw_account":"payee-8842-secret","withdraw_method":"USDT"})");
    // With no lines captured the loop below would pass without checking anything.
    ASSERT_FALSE(lines.empty());
    // The search uses only the start of the account, so a shortened form of it in a line is found
    // as well.
    for (const std::string& line : lines) EXPECT_EQ(line.find("payee-8842"), std::string::npos) << line;
}

TEST_F(InviteViewTest, ATapOutsideDuringTheRequestLeavesNoBarAndNoReload) {
    open();
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/transfer"), held);
    server->clearRequests();
    auto* transfer = openDialog<TransferDialog>(true);
    transfer->amountField()->setText(QStringLiteral("1"));
    page->snackBars()->clearAll();
    // Called directly because the submit() helper waits until sending is over, and the held reply
    // keeps this request running.
    transfer->submit();
    until([&] { return server->heldCount(QStringLiteral("/user/transfer")) == 1; });
    EXPECT_TRUE(transfer->submitButton()->isBusy());
    // The request count checked further down stays at one only if this second call sends nothing.
    transfer->submit();  // inert while it runs
    tapOutside(transfer);
    EXPECT_EQ(top<TransferDialog>(), nullptr);
    server->releaseHeld(QStringLiteral("/user/transfer"));
    until([&] { return requestsTo("/user/transfer").size() == 1; });
    // The checks that follow expect nothing to happen, so the late reply first gets time to have
    // an effect.
    elapse(300ms);
    EXPECT_FALSE(page->snackBars()->isShowing());
    // An accepted transfer normally reloads the figures; with its dialog already gone, the reply
    // must start neither a reload nor a bar.
    EXPECT_TRUE(requestsTo("/user/invite/fetch").empty());
    EXPECT_FALSE(page->isLoading());
}

}  // namespace
}  // namespace tessarin

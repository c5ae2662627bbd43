// The account page against the panel stand-in and the action holders: the
// figures of its cards, the copy, the reload rule on the page's return, the
// lenient group link, the menu's rows and links, the pages it opens, the
// update check and the logout's failure path.
#include "accel/views/account/account_figures.h"
#include "accel/navigation/accel_sidebar.h"
#include "accel/views/account/account_menu.h"
#include "accel/views/account/profile_view.h"
#include "accel/views/account/traffic_view.h"
#include "accel/views/kit/app_colors.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/support/tickets_view.h"
#include "accel/views/wallet/gift_card_dialog.h"
#include "accel/views/wallet/wallet_view.h"
#include "l10n/l10n.h"
#include "models/accel_navigation.h"
#include "pages/back_handling.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "pages/placeholder_page.h"
#include "pages/scaffold.h"
#include "pages/shell_hooks.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "views/profiles/overwrite/overwrite_view.h"
#include "views/service_view_fixture.h"
#include "views/tools_view.h"
#include "widgets/icons.h"

#include <QTest>
#include <QWheelEvent>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Stands in for the update dialogs: it records what would have been shown and answers at once, so
// the check runs to its end without a click.
class RecordingUpdateDialogs final : public UpdateDialogs {
public:
    QFuture<std::optional<bool>> showUpdate(const UpdateCheckResult&) override {
        ++updates;
        return QtFuture::makeReadyFuture(std::optional<bool>(false));
    }
    QFuture<void> showResult(bool error) override {
        // Keeps the error flag of each result in the order shown; the size of the list is the
        // number of result dialogs.
        results.push_back(error);
        return QtFuture::makeReadyFuture();
    }
    int updates = 0;
    std::vector<bool> results;
};

// Fixture for the account page. A test scripts the panel's answers, calls open(), which builds the
// page and waits for its load, then reads the page or taps its buttons. Answers must be scripted
// before open(), because the load starts with the page.
class ProfileViewTest : public test::ServiceViewTest {
protected:
    // The tools page and the update check read the catalogue.
    static void SetUpTestSuite() { AppLocalizations::load(Locale(QStringLiteral("en"))); }
    // The base set-up comes first, as it provides the server that the sign-in talks to. The
    // requests of the sign-in are then dropped, so requestsTo() counts the page's own.
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
        server->clearRequests();
    }
    void TearDown() override {
        // Cleared before the base tears the widgets down, since the pointer does not own the page.
        page = nullptr;
        ServiceViewTest::TearDown();
    }
    // The wrapping the panel puts around an answer's data. It takes parsed JSON, so literals such
    // as NaN, which JSON lacks, need a body written by hand.
    static ApiJson envelope(const ApiJson& data) {
        return ApiJson{{"status", "success"}, {"message", ""}, {"data", data}};
    }
    // The usage answer the panel gives from now on.
    void usageAnswer(const ApiJson& data) {
        panel::RouteScript script;
        script.body = QByteArray::fromStdString(envelope(data).dump());
        server->script(QStringLiteral("/user/getSubscribe"), script);
    }
    // Counterpart for the user configuration, from which the page takes the group link. The script
    // stays in force over later open() calls until it is replaced.
    void configAnswer(const ApiJson& data) {
        panel::RouteScript script;
        script.body = QByteArray::fromStdString(envelope(data).dump());
        server->script(QStringLiteral("/user/comm/config"), script);
    }
    // Drops the old navigator with its pages and shows a fresh account page. Pointers taken from
    // an earlier page, its menu or its snack bars are dangling afterwards.
    ProfileView* open() {
        nav.reset();
        page = show(new ProfileView(ports()));
        settle();
        return page;
    }
    // Waits for the running load to end. Events are processed inside the wait because the answers
    // arrive through the event loop, and the pump afterwards lets the page take up the result. A
    // load that does not end fails the expectation. The page must be set.
    void settle() {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !page->isLoading();
        }));
        pump();
    }
    // Counts since the log was last cleared. The path is compared without its query.
    int requestsTo(const char* path) const {
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    // The button of that text in the navigator's top route.
    ServiceButton* topButton(const QString& text) const {
        // The search is limited to the top route, so a dialog's button is not mistaken for one of
        // the page beneath. Without a match the result is null, which tap() reports as a failure.
        Route* route = nav->topRoute();
        for (auto* button : route->page()->findChildren<ServiceButton*>())
            if (button->text() == text) return button;
        return nullptr;
    }
    // Titles of the rows now shown, top to bottom; hidden rows are absent from the list.
    QStringList rowTitles() const {
        QStringList titles;
        for (const auto& row : page->menu()->shownRows()) titles << row.title;
        return titles;
    }
    void tap(QAbstractButton* button) {
        // An assert in a helper leaves the helper and not the test, so the lines after a failed
        // tap still run.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        // Moves the time on a little, so that what the click set off has begun when the caller
        // looks.
        elapse(50ms);
    }

    // Not owned: it belongs to the widget tree under the navigator and is valid until the next
    // open() or a reset of the navigator.
    ProfileView* page = nullptr;
};

// Checks the byte format on its own first, then the cards as the page draws them from a scripted
// usage answer.
TEST_F(ProfileViewTest, FiguresOfTheCards) {
    EXPECT_EQ(profile::formatBytes(0), QStringLiteral("0 B"));
    const std::int64_t tb = 1024LL * 1024 * 1024 * 1024;
    // Zero and below give "0 B"; other values have two decimals and are divided by 1024 per unit,
    // so 1536 is 1.50 KB. TB is the last unit: 1024 TB stays "1024.00 TB" and does not move on to
    // a larger one.
    const std::vector<std::pair<std::int64_t, const char*>> bytes = {
        {-5, "0 B"},          {0, "0 B"},          {1023, "1023.00 B"},     {1024, "1.00 KB"},
        {1536, "1.50 KB"},    {1073741824, "1.00 GB"}, {1024 * tb, "1024.00 TB"}, {4096 * tb, "4096.00 TB"},
    };
    for (const auto& [value, text] : bytes) EXPECT_EQ(profile::formatBytes(value), QString::fromUtf8(text)) << value;

    // Taken once, before the rows are built, while the page reads its clock later. The margins
    // allow for that: with 7 days and 60 seconds there are still 7 days left as long as the page
    // opens within a minute.
    const auto now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char* name;
        ApiJson usage;
        const char* plan;
        QString chip;
        // Set with less than seven days left and once the end has passed. Plans without an end,
        // and ends that cannot be read, are not urgent.
        bool urgent;
        const char* traffic;
        // Used bytes (u plus d) over the total, held at 1: 12 GB of 10 GB gives 1.0. Without a
        // total it is 0, which avoids a division by zero.
        double fill;
        bool full;  // the bar is red
    };
    // The date in local time, as the chip shows it; a day worked out in UTC could differ near
    // midnight.
    const auto day = [](std::int64_t at) { return QDateTime::fromSecsSinceEpoch(at).toString(QStringLiteral("yyyy-MM-dd")); };
    const std::int64_t gb = 1073741824;
    // The plan_id decides between "未订阅" and a plan; a plan without a name reads "未知套餐". An end of
    // 0, or none, is "永久" with a plan and "无套餐" without one. The bar turns red above 90 %: 9 of 10
    // GB is not red, 91 of 100 GB is. Values such as 1e300, -5 or 18446744073709551615, too large
    // for a signed 64-bit integer, count as 0 bytes.
    const std::vector<Case> cases = {
        {"no usage at all", ApiJson::object(), "未订阅", QStringLiteral("无套餐"), false, "0 B / 0 B", 0, false},
        {"0 without a plan", ApiJson{{"expired_at", 0}, {"plan_id", nullptr}}, "未订阅", QStringLiteral("无套餐"), false,
         "0 B / 0 B", 0, false},
        {"0 with a plan", ApiJson{{"expired_at", 0}, {"plan_id", 3}, {"plan", {{"name", "Pro"}}}}, "Pro",
         QStringLiteral("永久"), false, "0 B / 0 B", 0, false},
        {"a plan without a name", ApiJson{{"plan_id", 3}}, "未知套餐", QStringLiteral("永久"), false, "0 B / 0 B", 0, false},
        {"6 days 23 hours left", ApiJson{{"expired_at", now + 6 * 86400 + 23 * 3600}, {"plan_id", 3}}, "未知套餐",
         day(now + 6 * 86400 + 23 * 3600), true, "0 B / 0 B", 0, false},
        {"7 days left", ApiJson{{"expired_at", now + 7 * 86400 + 60}, {"plan_id", 3}}, "未知套餐",
         day(now + 7 * 86400 + 60), false, "0 B / 0 B", 0, false},
        {"expired yesterday", ApiJson{{"expired_at", now - 86400}, {"plan_id", 3}}, "未知套餐", day(now - 86400), true,
         "0 B / 0 B", 0, false},
        {"used without a total", ApiJson{{"u", gb}, {"d", gb}, {"transfer_enable", 0}}, "未订阅",
         QStringLiteral("无套餐"), false, "2.00 GB / 0 B", 0, false},
        {"exactly 90 %", ApiJson{{"u", 9 * gb}, {"d", 0}, {"transfer_enable", 10 * gb}}, "未订阅",
         QStringLiteral("无套餐"), false, "9.00 GB / 10.00 GB", 0.9, false},
        {"91 %", ApiJson{{"u", 90 * gb}, {"d", gb}, {"transfer_enable", 100 * gb}}, "未订阅", QStringLiteral("无套餐"),
         false, "91.00 GB / 100.00 GB", 0.91, true},
        {"over the total", ApiJson{{"u", 8 * gb}, {"d", 4 * gb}, {"transfer_enable", 10 * gb}}, "未订阅",
         QStringLiteral("无套餐"), false, "12.00 GB / 10.00 GB", 1.0, true},
        // An end that cannot be read is unknown: never no end, nor no plan.
        {"an unreadable end", ApiJson{{"expired_at", "never"}, {"plan_id", 1}, {"plan", {{"name", "月付套餐"}}}},
         "月付套餐", QStringLiteral("未知"), false, "0 B / 0 B", 0.0, false},
        {"figures out of range", ApiJson{{"u", 1e300}, {"d", -5}, {"transfer_enable", 18446744073709551615ull}},
         "未订阅", QStringLiteral("无套餐"), false, "0 B / 0 B", 0.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usageAnswer(c.usage);
        // A new page per row, so the figures come from a full load and not from a redraw of the
        // last one.
        open();
        EXPECT_FALSE(page->error().has_value());
        EXPECT_EQ(page->planText(), QString::fromUtf8(c.plan));
        EXPECT_EQ(page->expiryChipText(), c.chip);
        EXPECT_EQ(page->expiryChipUrgent(), c.urgent);
        EXPECT_EQ(page->trafficText(), QString::fromUtf8(c.traffic));
        EXPECT_DOUBLE_EQ(page->traffic().fill, c.fill);
        EXPECT_EQ(page->traffic().urgent, c.full);
        EXPECT_FALSE(page->updatedText().isEmpty()) << "a stored answer has its time";
    }
}

// A usage answer with figures that cannot be read (out of range, of another
// kind, or NaN and Infinity literals that JSON has no form for) still shows
// every figure that can, with a note that some could not be read.
TEST_F(ProfileViewTest, UnreadableFiguresCostOnlyThemselvesAndAreNamed) {
    const auto now = QDateTime::currentSecsSinceEpoch();
    const QString day = QDateTime::fromSecsSinceEpoch(now + 30 * 86400).toString(QStringLiteral("yyyy-MM-dd"));
    // The end as text, because the answers here are put together as strings.
    const std::string at = std::to_string(now + 30 * 86400);
    const std::string rest = R"("plan_id":1,"plan":{"name":"月付套餐"},"reset_day":9)";
    // One GB up and one GB down of ten, which the page shows as "2.00 GB / 10.00 GB".
    const std::string gb = R"("u":1073741824,"d":1073741824,"transfer_enable":10737418240)";
    struct Case {
        const char* name;
        std::string data;  // the answer's data, as the panel wrote it
        const char* email;
        const char* plan;
        QString chip;
        const char* traffic;
        // Whether the page must say that some figures could not be read.
        bool note;
    };
    // Most rows spoil one field of the first row, and the others must then look as they do there.
    // The row with NaN inside the e-mail and the plan name guards the handling of the bare
    // literals: the same words within quotes, also after an escaped quote, have to arrive
    // unchanged.
    const std::vector<Case> cases = {
        {"all readable", R"({"email":"demo@tessarin.example","expired_at":)" + at + "," + rest + "," + gb + "}",
         "demo@tessarin.example", "月付套餐", day, "2.00 GB / 10.00 GB", false},
        {"an end of 1e300", R"({"email":"demo@tessarin.example","expired_at":1e300,)" + rest + "," + gb + "}",
         "demo@tessarin.example", "月付套餐", QStringLiteral("未知"), "2.00 GB / 10.00 GB", true},
        {"an end of NaN", R"({"email":"demo@tessarin.example","expired_at":NaN,)" + rest + "," + gb + "}",
         "demo@tessarin.example", "月付套餐", QStringLiteral("未知"), "2.00 GB / 10.00 GB", true},
        {"bytes of NaN and Infinity",
         R"({"email":"demo@tessarin.example","expired_at":)" + at + "," + rest +
             R"(,"u":NaN,"d":-Infinity,"transfer_enable":Infinity})",
         "demo@tessarin.example", "月付套餐", day, "0 B / 0 B", true},
        {"NaN beside texts that name it",
         R"({"email":"NaN \"Infinity\"@tessarin.example","expired_at":NaN,"plan_id":1,"plan":{"name":"NaN, Infinity"}})",
         "NaN \"Infinity\"@tessarin.example", "NaN, Infinity", QStringLiteral("未知"), "0 B / 0 B", true},
        {"an e-mail that is no text", R"({"email":5,"expired_at":)" + at + "," + rest + "," + gb + "}", "",
         "月付套餐", day, "2.00 GB / 10.00 GB", true},
        {"a plan that is no object", R"({"email":"demo@tessarin.example","expired_at":)" + at +
                                          R"(,"plan_id":1,"plan":"月付套餐",)" + gb + "}",
         "demo@tessarin.example", "未知套餐", day, "2.00 GB / 10.00 GB", true},
        {"reset days out of range", R"({"email":"demo@tessarin.example","expired_at":)" + at +
                                         R"(,"plan_id":1,"plan":{"name":"月付套餐"},"reset_day":1e300,)" + gb + "}",
         "demo@tessarin.example", "月付套餐", day, "2.00 GB / 10.00 GB", true},
    };
    const QString note = AppLocalizations::current()->accountFiguresUnreadable();
    // Were the note empty, rows with and without it would expect the same text and the comparison
    // below would tell nothing.
    ASSERT_FALSE(note.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel::RouteScript script;
        // Written by hand and not through envelope(), which takes parsed JSON and so has no way to
        // carry a bare NaN.
        script.body = QByteArray::fromStdString(R"({"status":"success","message":"","data":)" + c.data + "}");
        server->script(QStringLiteral("/user/getSubscribe"), script);
        open();
        // Unreadable figures are no failure of the load, so the page's error stays unset.
        EXPECT_FALSE(page->error().has_value());
        EXPECT_EQ(page->emailText(), QString::fromUtf8(c.email));
        EXPECT_EQ(page->planText(), QString::fromUtf8(c.plan));
        EXPECT_EQ(page->expiryChipText(), c.chip);
        // Holds for each row: the end is either 30 days away or unknown, and an unknown end raises
        // no alarm.
        EXPECT_FALSE(page->expiryChipUrgent());
        EXPECT_EQ(page->trafficText(), QString::fromUtf8(c.traffic));
        EXPECT_EQ(page->unreadableText(), c.note ? note : QString());
    }
}

TEST_F(ProfileViewTest, ATenMebibytePlanNameReachesTheLabelCutToALine) {
    // Grows by four bytes a turn until it has at least 10 << 20, that is 10485760 bytes.
    std::string name = "月付套餐 ";
    while (name.size() < (std::size_t(10) << 20)) name += "Pro ";
    usageAnswer(ApiJson{{"plan_id", 1}, {"plan", {{"name", name}}}});
    open();
    const QString shown = page->planText();
    // The length is what placeCharacters allows for one line at the name's font size, plus one for
    // the cut mark. The label thus gets a short text and does not have to lay out ten million
    // characters.
    EXPECT_EQ(shown.size(), placeCharacters(kWidestLine, 1, profile::kPlanNamePixelSize) + 1);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("月付套餐 Pro Pro")));
    EXPECT_TRUE(shown.endsWith(QChar(kCutMark)));
}

TEST_F(ProfileViewTest, EveryTitleOfTheMenuFitsBesideTheSidebar) {
    usageAnswer(ApiJson{{"email", "demo@tessarin.example"}, {"plan_id", 1}, {"plan", {{"name", "高级套餐"}}}});
    // The entries that do not hang on the configuration. Support, website and group link are left
    // out, because their rows can be hidden and button() is asserted not to be null.
    const std::vector<AccountEntry> entries = {AccountEntry::orders,   AccountEntry::traffic, AccountEntry::tickets,
                                               AccountEntry::wallet,   AccountEntry::invite,  AccountEntry::giftCard,
                                               AccountEntry::overwrite, AccountEntry::tools,  AccountEntry::checkUpdate};
    struct Case {
        int window;  // the page has what the 256-wide sidebar leaves
        std::optional<QBoxLayout::Direction> tiles;  // none: whichever lets the titles fit
    };
    // At 601 the page has 601 - 256 = 345 pixels and the tiles must stack; at 1200 it has 944 and
    // they must stand side by side. The widths between leave the direction open.
    for (const Case c : {Case{601, QBoxLayout::TopToBottom}, Case{700, std::nullopt}, Case{760, std::nullopt},
                         Case{1200, QBoxLayout::LeftToRight}}) {
        SCOPED_TRACE(c.window);
        // Resized before the page is built, so the first layout already works with this width.
        window.resize(c.window - SidebarStyle::width, 900);
        open();
        for (const AccountEntry entry : entries) {
            ASSERT_NE(page->menu()->button(entry), nullptr);
            EXPECT_FALSE(page->menu()->titleCut(entry)) << page->menu()->button(entry)->text().toStdString();
            // The button's right edge in the page's coordinates; beyond the page's width it would
            // be cut off.
            EXPECT_LE(page->menu()->button(entry)->mapTo(page, QPoint(page->menu()->button(entry)->width(), 0)).x(),
                      page->width());
        }
        if (c.tiles) EXPECT_EQ(page->menu()->tileLayout()->direction(), *c.tiles);
        // No card asks for more than the page: the window kept its width.
        EXPECT_EQ(window.width(), c.window - SidebarStyle::width);
        // A content whose minimum is wider than the page would have to be scrolled sideways or
        // clipped.
        EXPECT_LE(page->scrollArea()->widget()->minimumSizeHint().width(), page->width());
        // The casts give both entries one type, which the braced list of the loop needs.
        for (QWidget* part : {static_cast<QWidget*>(page->renewButton()), static_cast<QWidget*>(page->resetButton())})
            EXPECT_LE(part->mapTo(page, QPoint(part->width(), 0)).x(), page->width());
    }
}

TEST_F(ProfileViewTest, WithoutALoginThePageShowsNoUsage) {
    finish(AuthService::logout());
    // Logging out is not enough for this test: the usage holder is emptied as well, so no earlier
    // answer is left for the page to draw.
    usage->clear();
    open();
    EXPECT_FALSE(page->error().has_value());
    EXPECT_EQ(page->emailText(), QString());
    EXPECT_EQ(page->planText(), QStringLiteral("未订阅"));
    EXPECT_EQ(page->expiryChipText(), QStringLiteral("无套餐"));
    EXPECT_FALSE(page->expiryChipUrgent());
    EXPECT_EQ(page->trafficText(), QStringLiteral("0 B / 0 B"));
    EXPECT_EQ(page->traffic().fill, 0);
    // With no stored answer there is no time to show.
    EXPECT_EQ(page->updatedText(), QString());
    EXPECT_EQ(page->resetText(), QString());
}

// The copy mark stands right after the address, short or cut.
TEST_F(ProfileViewTest, TheCopyMarkFollowsTheEmail) {
    // A short address that fits and a long one that may have to be cut.
    for (const char* email : {"a@example.com", "someone.with.a.very.long.address.indeed@example.com"}) {
        SCOPED_TRACE(email);
        usageAnswer(ApiJson{{"email", email}, {"plan_id", 1}, {"plan", {{"name", "月付套餐"}}}});
        open();
        QWidget* line = page->emailLine();
        QWidget* copy = page->copyButton();
        // Right edge of the address line and left edge of the copy mark, both in page coordinates
        // because the two need not share a parent. The gap may be 0 to 8 pixels.
        const int lineRight = line->mapTo(page, QPoint(line->width(), 0)).x();
        const int copyLeft = copy->mapTo(page, QPoint()).x();
        EXPECT_GE(copyLeft, lineRight);
        EXPECT_LE(copyLeft - lineRight, 8);
        // The line may not be wider than its text plus 2 pixels. A line that stretched over the
        // free space would carry the mark away from a short address.
        EXPECT_LE(line->width(), QFontMetrics(line->font()).horizontalAdvance(QString::fromUtf8(email)) + 2);
        EXPECT_LE(copy->mapTo(page, QPoint(copy->width(), 0)).x(), page->width());
    }
}

// Follows the cards through a load, a copy, an answer that arrives without a load, and the renewal
// button.
TEST_F(ProfileViewTest, TheCardsShowTheAccountAndCopyTheEmail) {
    usageAnswer(ApiJson{{"email", "someone.with.a.long.address@example.com"}, {"plan_id", 1},
                        {"plan", {{"name", "月付套餐"}}}, {"reset_day", 12}});
    open();
    EXPECT_EQ(page->emailText(), QStringLiteral("someone.with.a.long.address@example.com"));
    EXPECT_EQ(page->resetText(), QStringLiteral("已用流量将在12日后重置"));
    // Days out of range or of another kind show no line, never "1e+300日".
    for (const ApiJson& odd : {ApiJson(1e300), ApiJson(-3), ApiJson("soon"), ApiJson::array()}) {
        // In turn 1e300, -3, a text and an array: none is a count of days, so the line is left
        // empty.
        usageAnswer(ApiJson{{"plan_id", 1}, {"reset_day", odd}});
        open();
        EXPECT_EQ(page->resetText(), QString()) << odd.dump();
    }
    // Drops the answer of the last odd row, so the next page starts without it.
    usage->clear();
    usageAnswer(ApiJson{{"email", "someone.with.a.long.address@example.com"}, {"plan_id", 1},
                        {"plan", {{"name", "月付套餐"}}}, {"reset_day", 12}});
    open();
    tap(page->copyButton());
    // One copy, and the full address, even if the line on screen is cut.
    EXPECT_EQ(clipboard.texts, std::vector<QString>{QStringLiteral("someone.with.a.long.address@example.com")});
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("已复制邮箱"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::success);
    // A new usage answer redraws the cards without a load.
    const int loads = page->loadsStarted();
    // This answer has no plan_id. The plan has to fall back to "未订阅", which shows that a new
    // answer replaces the old one and is not merged into it.
    usageAnswer(ApiJson{{"email", "b@example.com"}});
    // Refreshed through the usage holder and not through the page, which has to notice the change
    // by itself.
    finish(usage->refresh());
    EXPECT_EQ(page->emailText(), QStringLiteral("b@example.com"));
    EXPECT_EQ(page->planText(), QStringLiteral("未订阅"));
    EXPECT_EQ(page->loadsStarted(), loads);
    // "续费套餐" turns the navigation to the plans.
    tap(page->renewButton());
    // The button sets the current page label in the container; moving to the plans is left to
    // whoever follows that label.
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::plans);
}

// The rule runs when the page is shown again, on a clock the test moves.
TEST_F(ProfileViewTest, TheReloadRuleOnTheWayBack) {
    open();
    // The load made by opening the page is counted, so 1 below means that no reload took place.
    ASSERT_EQ(page->loadsStarted(), 1);
    ASSERT_TRUE(usage->updatedAt().has_value());
    // Ages are counted from the moment the usage was stored. With the page's clock at anchor plus
    // offset they are exact to the millisecond, however long the test takes.
    const QDateTime anchor = *usage->updatedAt();
    qint64 offsetMs = 0;
    // The offset is captured by reference: assigning offsetMs moves the page's clock, while
    // elapse() does not touch it.
    page->setClock([&] { return anchor.addMSecs(offsetMs); });
    // Brings the page back into view by one of two roads, as the rule must act alike on both, and
    // then waits for a load that may have started.
    const auto showAgain = [&](int how) {
        if (how == 0) {  // a page pushed over it and closed
            (void)nav->push<QVariant>(BaseNavigator::routeFor(new PlaceholderSubPage(QStringLiteral("x")), false));
            // Lets the pushed page finish its transition before it is closed again.
            elapse(400ms);
            nav->pop();
            elapse(400ms);
        } else {  // the window hidden and shown
            window.hide();
            elapse(10ms);
            window.show();
            elapse(10ms);
        }
        settle();
    };
    struct Case {
        const char* name;
        qint64 usageAgeMs;
        // Loads since the page was opened, the first one included.
        int loads;
    };
    // The page's last load began before the usage was stored, so it is
    // always at least as old.
    const std::vector<Case> cases = {
        {"usage 3 s old", 3000, 1}, {"usage 4.999 s old", 4999, 1}, {"usage 5 s old", 5000, 2}};
    // The limit is five seconds and inclusive: an age of 4999 ms keeps the figures, 5000 ms loads
    // again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offsetMs = c.usageAgeMs;
        // In the last row the first road reloads. The second comes at the same clock time, where
        // that load is 0 s old, so the count stays at 2.
        for (int how : {0, 1}) {
            showAgain(how);
            EXPECT_EQ(page->loadsStarted(), c.loads) << "way " << how;
        }
    }
    // Usage never fetched, the page's own load 3 s and then 5 s old.
    finish(AuthService::logout());
    // With no usage time left, the age of the page's own load is what the rule has to go by.
    usage->clear();
    // Well past the offsets used so far, so the load started next is the newest event on the
    // page's clock.
    offsetMs = 100000;
    page->loadUserData();
    settle();
    const int before = page->loadsStarted();
    // 103000 - 100000 is 3 s, too young for a reload; the 105000 below makes it 5 s, which is
    // enough.
    offsetMs = 103000;
    showAgain(1);
    EXPECT_EQ(page->loadsStarted(), before);
    offsetMs = 105000;
    showAgain(1);
    EXPECT_EQ(page->loadsStarted(), before + 1);
    // A pull at the top always loads.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // The clock still stands at 105000, where the last load is 0 s old and the rule would refuse.
    // The wheel turned up at the top of the page loads nevertheless.
    QCoreApplication::sendEvent(page->scrollArea()->viewport(), &wheel);
    settle();
    EXPECT_EQ(page->loadsStarted(), before + 2);
}

TEST_F(ProfileViewTest, ASlowConfigurationAnswerStartsNoSecondLoad) {
    panel::RouteScript held;
    // The server keeps the request open until releaseHeld() is called.
    held.hold = true;
    server->script(QStringLiteral("/user/comm/config"), held);
    nav.reset();
    // Built by hand and not with open(), which would wait for the end of a load that is being
    // held.
    page = show(new ProfileView(ports()));
    const QDateTime anchor = QDateTime::currentDateTime();
    qint64 offsetMs = 0;
    page->setClock([&] { return anchor.addMSecs(offsetMs); });
    // Goes on once the request has arrived at the server; from then on the load is surely under
    // way.
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount(QStringLiteral("/user/comm/config")) == 1; }));
    // Hides and shows the page once per second of its clock. At 5000 and 6000 ms the limit of the
    // reload rule is reached while the first load still runs.
    for (qint64 at = 1000; at <= 6000; at += 1000) {
        offsetMs = at;
        elapse(1s);
        window.hide();
        window.show();
        page->repaint();
        pump();
    }
    EXPECT_TRUE(page->isLoading());
    offsetMs = 60000;  // also once the usage is long stale
    server->releaseHeld(QStringLiteral("/user/comm/config"));
    settle();
    page->repaint();
    elapse(1s);
    // Neither the returns during the wait nor the old usage at its end led to a second load.
    EXPECT_EQ(page->loadsStarted(), 1);
    EXPECT_EQ(requestsTo("/user/comm/config"), 1);
    EXPECT_FALSE(page->error().has_value());
}

// Rows over the remote configuration and the panel's group link; a link of
// another type counts as none and keeps the page.
TEST_F(ProfileViewTest, TheMenuRowsFollowTheirConditions) {
    // The rows that stay when the configuration offers nothing; in the full case the optional ones
    // stand between the first and the second of them.
    const QStringList always = {"我的工单", "我的钱包", "邀请管理", "礼品卡兑换", "自定义覆写", "工具箱", "检查更新"};
    struct Case {
        const char* name;
        std::string website;
        std::string serviceType;
        std::string serviceToken;
        std::optional<ApiJson> link;  // none: the key is absent
        QStringList rows;
    };
    // Support needs both a known type and a token. The group row needs a text that is not empty:
    // an absent key, null, 42 or an object hides it and does not fail the load.
    const std::vector<Case> cases = {
        {"all hidden", "", "", "", ApiJson(nullptr), always},
        {"no group link key", "", "", "", std::nullopt, always},
        {"empty link", "", "", "", ApiJson(""), always},
        {"a number as link", "", "", "", ApiJson(42), always},
        {"an object as link", "", "", "", ApiJson{{"url", "https://t.me/x"}}, always},
        {"unknown service type", "", "other", "t", ApiJson(nullptr), always},
        {"type without token", "", "crisp", "", ApiJson(nullptr), always},
        {"everything", "https://tessarin.example", "crisp", "abc", ApiJson("https://t.me/group"),
         {"我的工单", "在线客服", "官方网站", "加入群组", "我的钱包", "邀请管理", "礼品卡兑换", "自定义覆写", "工具箱",
          "检查更新"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy of the current configuration and changes three fields. It must be in
        // place before open(), which builds the menu.
        AppConfig config = *AppConfigService::config();
        config.website = c.website;
        config.customerServiceType = c.serviceType;
        config.customerServiceToken = c.serviceToken;
        AppConfigService::resetForTest(config);
        ApiJson data{{"currency_symbol", "¥"}};
        // Left out altogether for nullopt, which is a different answer from a key with the value
        // null.
        if (c.link) data["telegram_discuss_link"] = *c.link;
        configAnswer(data);
        open();
        EXPECT_FALSE(page->error().has_value());
        EXPECT_EQ(rowTitles(), c.rows);
        const auto rows = page->menu()->shownRows();
        // Exactly the final row carries the flag, however many rows above it are hidden.
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].isLast, i + 1 == rows.size()) << i;
        // The last row is the update check, whose subtitle names the running version.
        EXPECT_TRUE(rows.back().subtitle.startsWith(QStringLiteral("当前版本 v")));
    }
    // The icons the rows name are glyphs of the font.
    for (const auto& row : accountMenuRows({QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), {}}))
        EXPECT_TRUE(MaterialIcons::isSingleGlyph(row.icon)) << row.icon.toStdString();
    // A name that is no glyph would be drawn as letters, so the tiles are checked like the rows.
    for (const auto& tile : accountMenuTiles()) EXPECT_TRUE(MaterialIcons::isSingleGlyph(tile.icon));
}

TEST_F(ProfileViewTest, LinksGoOutOnlyWhenSafe) {
    struct Case {
        const char* website;
        bool opened;
    };
    // The file and javascript schemes are turned down before the launcher is asked, while https
    // reaches it.
    for (const Case c : {Case{"file:///x", false}, Case{"javascript:alert(1)", false},
                         Case{"https://tessarin.example/", true}}) {
        SCOPED_TRACE(c.website);
        // The launcher outlives the rows, so its record is emptied for each of them.
        launcher.opened.clear();
        AppConfig config = *AppConfigService::config();
        config.website = c.website;
        AppConfigService::resetForTest(config);
        open();
        tap(page->menu()->button(AccountEntry::website));
        if (c.opened) {
            ASSERT_EQ(launcher.opened.size(), 1u);
            EXPECT_EQ(launcher.opened.front(), QUrl(QString::fromUtf8(c.website)));
            EXPECT_FALSE(page->snackBars()->isShowing());
        } else {
            EXPECT_TRUE(launcher.opened.empty());
            // The refusal quotes the address as it was configured, which lets the user see what
            // was wrong with it.
            EXPECT_EQ(page->snackBars()->currentText(),
                      QStringLiteral("无法打开链接: ") + QString::fromUtf8(c.website));
        }
    }
}

// Without a browser the support address is still the user's: the bar
// stays and copies it.
TEST_F(ProfileViewTest, ALinkNoBrowserTakesIsOfferedToCopy) {
    AppConfig config = *AppConfigService::config();
    config.customerServiceType = "crisp";
    config.customerServiceToken = "abc";
    config.website = "https://tessarin.example/";
    AppConfigService::resetForTest(config);
    // The address is worked out from type and token; the assert guards the dereference below.
    const std::optional<std::string> chat = AppConfigService::customerServiceUrl();
    ASSERT_TRUE(chat.has_value());
    // The launcher still records the address but reports that nothing opened it, so this is a
    // failed opening and not a refused link.
    launcher.result = false;
    for (const auto& [entry, url] : {std::pair{AccountEntry::customerService, QString::fromStdString(*chat)},
                                     std::pair{AccountEntry::website, QStringLiteral("https://tessarin.example/")}}) {
        SCOPED_TRACE(url.toStdString());
        clipboard.texts.clear();
        open();
        tap(page->menu()->button(entry));
        // The record is not emptied between the two entries, hence back() and not front().
        ASSERT_EQ(launcher.opened.back(), QUrl(url));
        SnackBarHost* bars = page->snackBars();
        EXPECT_EQ(bars->currentText(), QStringLiteral("无法打开链接: ") + url);
        ASSERT_TRUE(bars->currentIsPersistent());
        ASSERT_NE(bars->actionButton(), nullptr);
        EXPECT_EQ(bars->actionButton()->text(), QStringLiteral("复制链接"));
        // The wait shows that the bar does not go by itself; the user has time to use its action.
        elapse(10s);
        EXPECT_EQ(bars->currentText(), QStringLiteral("无法打开链接: ") + url);
        // The action copies the bare address, without the words before it, and the confirmation
        // takes the place of the lasting bar.
        tap(bars->actionButton());
        EXPECT_EQ(clipboard.texts, std::vector<QString>{url});
        EXPECT_EQ(bars->currentText(), QStringLiteral("链接已复制"));
    }
}

// Opens the entries one after another from the same page. The half seconds let a route's
// transition finish before top() is asked or the next tap is made; a tap during a transition could
// miss its button.
TEST_F(ProfileViewTest, EntriesOpenTheirPages) {
    open();
    // The wallet page, and the gift card dialog over the page.
    tap(page->menu()->button(AccountEntry::wallet));
    elapse(500ms);
    ASSERT_NE(top<WalletView>(), nullptr);
    nav->pop();
    elapse(500ms);
    tap(page->menu()->button(AccountEntry::giftCard));
    elapse(500ms);
    ASSERT_NE(top<GiftCardDialog>(), nullptr);
    nav->pop();
    elapse(500ms);
    // After both were closed the very same page is on top again, not a new one.
    EXPECT_EQ(top<ProfileView>(), page);
    // The orders page, and the reset flow's confirmation over the page.
    tap(page->menu()->button(AccountEntry::orders));
    elapse(500ms);
    ASSERT_NE(top<OrdersView>(), nullptr);
    nav->pop();
    elapse(500ms);
    tap(page->resetButton());
    elapse(500ms);
    ASSERT_NE(top<ServiceDialog>(), nullptr);
    // The button asks first: its dialog lies over the account page.
    EXPECT_EQ(top<ServiceDialog>()->title(), QStringLiteral("确认重置流量"));
    nav->pop();
    elapse(500ms);
    // The traffic log and the tickets pages.
    tap(page->menu()->button(AccountEntry::traffic));
    elapse(500ms);
    EXPECT_NE(top<TrafficView>(), nullptr);
    nav->pop();
    elapse(500ms);
    tap(page->menu()->button(AccountEntry::tickets));
    elapse(500ms);
    EXPECT_NE(top<TicketsView>(), nullptr);
    nav->pop();
    elapse(500ms);
    EXPECT_EQ(top<ProfileView>(), page);
    // The override editor needs a current profile.
    std::vector<std::string> notices;
    GlobalState::Presenters presenters;
    // Captures a local list by reference, so the presenters are replaced right after the tap,
    // before the list can go out of scope.
    presenters.notice = [&notices](const std::string& text) { notices.push_back(text); };
    globalState().setPresenters(std::move(presenters));
    // No current profile. The tap must then give the notice below and leave the account page on
    // top.
    container->holder(currentProfileIdProvider).setState(std::nullopt);
    elapse(50ms);
    tap(page->menu()->button(AccountEntry::overwrite));
    globalState().setPresenters({});
    EXPECT_EQ(notices, std::vector<std::string>{"请先获取订阅配置"});
    EXPECT_EQ(top<ProfileView>(), page);
    container->holder(currentProfileIdProvider).setState(std::int64_t(7));
    tap(page->menu()->button(AccountEntry::overwrite));
    elapse(500ms);
    // The current profile's override editor, on the service background.
    auto* overwrite = top<OverwriteView>();
    ASSERT_NE(overwrite, nullptr);
    // The editor is opened for the profile that is current at the time of the tap, here 7.
    EXPECT_EQ(overwrite->profileId(), 7);
    // The editor is shared with the rest of the application, so its background is checked to be
    // the one used by the service pages.
    EXPECT_EQ(overwrite->scaffold()->background(), AppColors::pageBg());
    nav->pop();
    elapse(500ms);
    // The tools page, on the service background.
    tap(page->menu()->button(AccountEntry::tools));
    elapse(500ms);
    auto* tools = top<ToolsView>();
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->scaffold()->background(), AppColors::pageBg());
}

TEST_F(ProfileViewTest, TheUpdateCheckRunsUnderTheLoadingFlagAndShowsItsResult) {
    // Holds the update check at the server to see the loading flag on, then lets it finish and
    // sees the flag go off.
    RecordingUpdateDialogs dialogs;
    AccelController::Deps deps;
    deps.container = container.get();
    deps.launcher = &launcher;
    deps.scheduler = &scheduler;
    deps.dialogs = &dialogs;
    deps.log = [](LogLevel, const std::string&) {};
    // Replaces the fixture's controller by one with the recording dialogs. The ports are then
    // built anew, because the old ones were made for the controller that is now gone.
    controller = std::make_unique<AccelController>(deps);
    ports_ = std::make_unique<ServiceViewPorts>(ServiceViewPorts{
        *client, *usage, *controller, nullptr, launcher, clipboard, picker, *container, scheduler, images.get()});
    AppConfigService::setConfigUrls({server->url().toStdString() + "/web-config.json?form=plain"});
    open();
    panel::RouteScript held;
    // Held from here on, after the page has loaded, so the wait concerns the check started by the
    // tap.
    held.hold = true;
    server->script(QStringLiteral("/web-config.json"), held);
    tap(page->menu()->button(AccountEntry::checkUpdate));
    ASSERT_TRUE(test::waitUntil([&] { return server->heldCount(QStringLiteral("/web-config.json")) == 1; }));
    // Read while the answer is still outstanding, which is the one moment at which the flag is
    // certain to be on.
    EXPECT_TRUE(container->read(loadingProvider(LoadingTag::proxies)));
    // Taken off before the release, so a further request for this path is not held again.
    server->unscript(QStringLiteral("/web-config.json"));
    server->releaseHeld(QStringLiteral("/web-config.json"));
    // Either dialog ends the wait: the test asks that a result is shown, not which one.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return dialogs.updates + int(dialogs.results.size()) > 0;
    }));
    // The flag stays on for its minimum second, on the view's clock.
    elapse(std::chrono::milliseconds(Loading::kMinimumOnMs));
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::proxies)));
}

TEST_F(ProfileViewTest, LogoutAsksFirstAndAFailingStepKeepsTheUser) {
    open();
    int runs = 0;
    // Replaces the real steps with one that counts its runs and fails, so the login is left alone
    // and a run too early is noticed.
    page->setLogoutSteps([&runs] {
        ++runs;
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("disk full")));
    });
    // Cancel, and a tap outside: nothing happens.
    tap(page->logoutButton());
    ASSERT_NE(topButton(QStringLiteral("取消")), nullptr);
    EXPECT_NE(topButton(QStringLiteral("确定退出")), nullptr);
    tap(topButton(QStringLiteral("取消")));
    elapse(500ms);
    tap(page->logoutButton());
    elapse(500ms);
    // The corner at (4, 4) lies outside the dialog. The widget found there takes the click, with
    // the point mapped into its own coordinates.
    QWidget* outside = nav->childAt(QPoint(4, 4));
    ASSERT_NE(outside, nullptr);
    QTest::mouseClick(outside, Qt::LeftButton, {}, outside->mapFrom(nav.get(), QPoint(4, 4)));
    elapse(500ms);
    EXPECT_EQ(top<ProfileView>(), page);
    // Two dismissed dialogs and no run: the steps wait for the confirmation.
    EXPECT_EQ(runs, 0);
    // Confirmed: the progress comes and goes, the failure shows, the user stays.
    tap(page->logoutButton());
    tap(topButton(QStringLiteral("确定退出")));
    elapse(500ms);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(top<ProfileView>(), page) << "the progress is closed";
    // The text of the exception is put after the fixed words, so the user learns the cause.
    EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("退出登录失败: disk full"));
    EXPECT_EQ(page->snackBars()->currentKind(), SnackKind::failure);
    // A failing step must leave the login usable and the user on the page.
    EXPECT_TRUE(AuthService::isLoggedIn());
}

// The shell keeps the account page and looks at the rule when it is turned to.
TEST_F(ProfileViewTest, TheShellKeepsThePageAndTurningToItRunsTheRule) {
    ShellHooks hooks;
    // Supplies the account page; for other labels the hook gives null.
    hooks.buildPage = [this](PageLabel label) -> QWidget* {
        return label == PageLabel::profile ? new ProfileView(ports()) : nullptr;
    };
    installShellHooks(hooks);
    LocalHomeState state(AccelNavigation::getItems());
    state.setAnimateToPage(false);
    state.setViewWidth(480);
    // Set before the shell is shown, so it starts on the account page.
    state.setCurrentPageLabel(PageLabel::profile);
    auto* shell = show(new HomePage(state, nullptr, &clock));
    elapse(100ms);
    // Index 2 is the place of the account page in this shell's page view. The cast gives null for
    // another page, which the assert below catches.
    page = qobject_cast<ProfileView*>(shell->pageView()->pageAt(2));
    ASSERT_NE(page, nullptr);
    settle();
    const QDateTime anchor = *usage->updatedAt();
    // The usage is 1 s old at the first return, below the five second limit, so the load count
    // stays at 1.
    qint64 offsetMs = 1000;
    page->setClock([&] { return anchor.addMSecs(offsetMs); });
    state.setCurrentPageLabel(PageLabel::home);
    elapse(500ms);
    EXPECT_EQ(shell->pageView()->pageAt(2), page) << "kept";
    state.setCurrentPageLabel(PageLabel::profile);
    elapse(500ms);
    EXPECT_EQ(page->loadsStarted(), 1);
    state.setCurrentPageLabel(PageLabel::home);
    elapse(500ms);
    // At 6 s the limit is passed, and turning to the kept page starts the second load.
    offsetMs = 6000;
    state.setCurrentPageLabel(PageLabel::profile);
    elapse(500ms);
    settle();
    EXPECT_EQ(page->loadsStarted(), 2);
    // The shell holds on to the local state, so the navigator is reset here, before that state
    // goes out of scope, and page is cleared with it. The hooks are emptied last, for the tests
    // that follow.
    page = nullptr;
    nav.reset();
    installShellHooks({});
}

}  // namespace
}  // namespace tessarin

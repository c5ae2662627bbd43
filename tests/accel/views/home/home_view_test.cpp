// The service home page against the panel stand-in and the action holders:
// the plan rule, the power button, the refresh and its notice, the node
// card, the control cards, and the page's end.
#include <limits>
#include "accel/views/home/home_view.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/kit/snack_bar.h"
#include "models/accel_navigation.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "pages/shell_hooks.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "views/proxies/proxies_view.h"
#include "views/service_view_fixture.h"
#include "views/standard_pages.h"
#include "widgets/toggles.h"

#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class HomeViewTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        // The seeded popup notice would show as a route 500 ms after a load
        // whenever no test before this one in the process showed it; the
        // popup has its own tests, and here it would count as a page.
        AccelHomeView::resetPopupNoticeShownForTest(true);
        signIn();
        // Requests made while signing in are dropped here, so `requestsTo` counts from the page's
        // own first load.
        server->clearRequests();
    }

    // The usage answer the panel gives from now on.
    void usageAnswer(const ApiJson& data) {
        panel::RouteScript script;
        // Wraps the data in the panel's usual envelope. An empty object is still a successful
        // answer, which is how the tests express an account without a plan.
        script.body = QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", ""}, {"data", data}}.dump());
        server->script(QStringLiteral("/user/getSubscribe"), script);
    }
    AccelHomeView* open() {
        page = show(new AccelHomeView(ports()));
        settle(page);
        return page;
    }
    // Lets the page's requests come back.
    void settle(AccelHomeView* home) {
        // Both flags are checked because a first load and a refresh are tracked apart. A timeout
        // is an EXPECT failure, so the test goes on and its later checks still report.
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !home->isLoading() && !home->isRefreshing();
        }));
        pump();
    }
    int requestsTo(const char* path) const {
        // The count is a running total since `SetUp`, not since the last call: a page opened once
        // and refreshed once gives 2.
        int n = 0;
        for (const auto& r : server->requests()) n += r.path == path ? 1 : 0;
        return n;
    }
    // Real time, not the manual clock that `elapse` moves.
    static std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

    // Set by `open` but owned by the navigation: `nav.reset()` destroys the page and leaves this
    // pointer dangling until the next `open`.
    AccelHomeView* page = nullptr;
};

// Nothing keeps a colour of the brightness it was built in (the summary's
// small icons once did).
TEST_F(HomeViewTest, AfterABrightnessChangeThePagePaintsAsOneBuiltInTheNewBrightness) {
    const auto [restyled, built] = restyledAndBuiltDark([&] { open(); });
    // No tolerance: one pixel that kept its old colour fails the test.
    EXPECT_EQ(differingPixels(restyled, built), 0);
}

// The expiry text and the right to start are separate results. An `expired_at` of 0 reads as
// permanent with or without a plan, yet only the row with a `plan_id` may start.
TEST_F(HomeViewTest, ThePlanRuleDecidesTheTextAndThePowerTap) {
    struct Case {
        const char* name;
        ApiJson usage;
        const char* expire;
        bool starts;
    };
    const auto now = nowSeconds();
    // The time left is cut down to whole units of the largest one that fits: 36 hours is 1.5 days
    // and shows 1 day, 90 minutes shows 1 hour, 30 seconds shows 0 minutes and still starts. One
    // second past the end is already expired.
    const std::vector<Case> cases = {
        {"no plan at all", ApiJson::object(), "暂无套餐", false},
        {"0 with a plan", ApiJson{{"expired_at", 0}, {"plan_id", 2}}, "永久有效", true},
        {"0 without a plan", ApiJson{{"expired_at", 0}, {"plan_id", nullptr}}, "永久有效", false},
        {"absent with a plan", ApiJson{{"plan_id", 2}}, "永久有效", true},
        {"36 hours ahead", ApiJson{{"expired_at", now + 36 * 3600}, {"plan_id", 2}}, "有效期还剩 1 天", true},
        {"90 minutes ahead", ApiJson{{"expired_at", now + 90 * 60}, {"plan_id", 2}}, "有效期还剩 1 小时", true},
        {"30 seconds ahead", ApiJson{{"expired_at", now + 30}, {"plan_id", 2}}, "有效期还剩 0 分钟", true},
        {"a second past", ApiJson{{"expired_at", now - 1}, {"plan_id", 2}}, "已过期", false},
        // An end that cannot be read never passes for a plan without one.
        {"a word", ApiJson{{"expired_at", "never"}, {"plan_id", 2}}, "暂无套餐", false},
        {"far out of range", ApiJson{{"expired_at", 1e300}, {"plan_id", 2}}, "暂无套餐", false},
        {"negative", ApiJson{{"expired_at", -5}, {"plan_id", 2}}, "暂无套餐", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        usageAnswer(c.usage);
        open();
        EXPECT_EQ(page->expireText(), QString::fromUtf8(c.expire));
        EXPECT_EQ(page->statusText(), QStringLiteral("未连接"));
        EXPECT_EQ(page->captionText(), QStringLiteral("点击按钮开启安全连接"));
        // The tap lands 40 pixels above the middle of the widget, on the round button itself; the
        // next test names the same point `circle`.
        QTest::mouseClick(page->powerButton(), Qt::LeftButton, {}, page->powerButton()->rect().center() - QPoint(0, 40));
        elapse(50ms);
        if (c.starts) {
            EXPECT_FALSE(page->snackBars()->isShowing());
            // The start is not instant. The check before this wait only shows that no refusal
            // appeared; the run time is expected once two more seconds have passed.
            elapse(2s);
            EXPECT_TRUE(runTime().has_value());
            EXPECT_EQ(page->statusText(), QStringLiteral("已连接"));
            EXPECT_EQ(page->captionText(), QStringLiteral("安全隧道已启动"));
            // The start switched the system proxy on first.
            EXPECT_TRUE(container->read(networkSettingProvider).systemProxy);
            // Stops the run, since the next row expects a fresh page to read as not connected.
            finish(controller->updateStatus(false));
        } else {
            // An ASSERT, because the text and the clean-up below only make sense with a bar on
            // screen.
            ASSERT_TRUE(page->snackBars()->currentIsPersistent());
            EXPECT_EQ(page->snackBars()->currentText(), QStringLiteral("当前没有可用套餐，请先购买套餐"));
            EXPECT_FALSE(runTime().has_value());
            page->snackBars()->clearAll();
        }
        // Destroys this row's page, so the next `open` builds a new one that loads the next row's
        // answer.
        nav.reset();
    }
}

TEST_F(HomeViewTest, ARefusedStartOffersThePlansAndEachTapQueuesABar) {
    usageAnswer(ApiJson::object());
    open();
    const QPoint circle = page->powerButton()->rect().center() - QPoint(0, 40);
    QTest::mouseClick(page->powerButton(), Qt::LeftButton, {}, circle);
    QTest::mouseClick(page->powerButton(), Qt::LeftButton, {}, circle);
    // Ten seconds show that the bar does not time out: the first refusal is still current and the
    // second still waits behind it. `waitingCount` leaves out the bar on screen, so two taps give
    // 1.
    elapse(10s);
    SnackBarHost* bars = page->snackBars();
    ASSERT_TRUE(bars->currentIsPersistent());
    EXPECT_EQ(bars->waitingCount(), 1);
    ASSERT_NE(bars->actionButton(), nullptr);
    EXPECT_EQ(bars->actionButton()->text(), QStringLiteral("去购买"));
    // The action does two things at once: it moves the navigation to the plans page and closes its
    // own bar, which lets the waiting one take its place.
    QTest::mouseClick(bars->actionButton(), Qt::LeftButton);
    elapse(10ms);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::plans);
    EXPECT_TRUE(bars->currentIsPersistent()) << "the second refusal's bar follows";
}

TEST_F(HomeViewTest, AStopNeedsNoPlan) {
    usageAnswer(ApiJson::object());
    open();
    // Started through the controller, not by a tap, because the page would refuse to start without
    // a plan. The tap below then has a running connection to stop, and the plan rule must not get
    // in its way.
    finish(controller->updateStatus(true));
    elapse(50ms);
    ASSERT_TRUE(runTime().has_value());
    EXPECT_EQ(page->statusText(), QStringLiteral("已连接"));
    QTest::mouseClick(page->powerButton(), Qt::LeftButton, {}, page->powerButton()->rect().center() - QPoint(0, 40));
    elapse(100ms);
    pump();
    EXPECT_FALSE(page->snackBars()->isShowing());
    EXPECT_FALSE(runTime().has_value());
    EXPECT_EQ(page->statusText(), QStringLiteral("未连接"));
}

TEST_F(HomeViewTest, TrafficAndTheUpdateLine) {
    struct Case {
        ApiJson usage;
        const char* traffic;
    };
    const std::int64_t gb = 1073741824;
    // Remaining is the allowance less upload and download, never below zero: 3 - 0.5 - 1 gives 1.5
    // GB, while 1 - 1 - 1 would be -1 and shows 0. A missing allowance counts as 0.
    const std::vector<Case> cases = {
        {ApiJson{{"transfer_enable", 3 * gb}, {"u", gb / 2}, {"d", gb}, {"plan_id", 1}}, "剩余流量: 1.5 GB"},
        {ApiJson{{"transfer_enable", gb}, {"u", gb}, {"d", gb}, {"plan_id", 1}}, "剩余流量: 0 GB"},
        {ApiJson{{"plan_id", 1}}, "剩余流量: 0 GB"},
    };
    for (const auto& c : cases) {
        usageAnswer(c.usage);
        open();
        EXPECT_EQ(page->trafficText(), QString::fromUtf8(c.traffic)) << c.usage.dump();
        // Checked first because the next line dereferences it.
        ASSERT_TRUE(usage->updatedAt().has_value());
        EXPECT_EQ(page->updatedText(), QStringLiteral("套餐流量更新于 ") + usage->updatedAt()->toString("MM-dd HH:mm"));
        nav.reset();
    }
    // Figures out of range count as absent: the sum never wraps into a large remainder.
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max() - 1;
    const auto remaining = [](const ApiJson& usage) { return home::remainingBytes(&usage); };
    // Each `huge` is 2^63 - 2, so adding the two would wrap to -4 and leave 4 bytes more than the
    // allowance. Both count as 0 instead, and the full 3 GB remains.
    EXPECT_EQ(remaining(ApiJson{{"transfer_enable", 3 * gb}, {"u", huge}, {"d", huge}}), 3 * gb);
    // This row and the two after it spoil the allowance itself: too large for 64 bits, negative,
    // or a string. Each counts as 0, and so nothing remains.
    EXPECT_EQ(remaining(ApiJson{{"transfer_enable", 1e300}, {"u", 0}, {"d", 0}}), 0);
    EXPECT_EQ(remaining(ApiJson{{"transfer_enable", -gb}, {"u", 0}, {"d", 0}}), 0);
    EXPECT_EQ(remaining(ApiJson{{"transfer_enable", "9"}, {"u", 0}, {"d", 0}}), 0);
    EXPECT_EQ(home::formatBytes(0), QStringLiteral("0 GB"));
    EXPECT_EQ(home::formatBytes(-5), QStringLiteral("0 GB"));
    EXPECT_EQ(home::formatBytes(gb * 3 / 2), QStringLiteral("1.5 GB"));
    // Zero and below have their own text without a decimal. A single byte goes through the normal
    // one-decimal rounding and shows as 0.0.
    EXPECT_EQ(home::formatBytes(1), QStringLiteral("0.0 GB"));
}

TEST_F(HomeViewTest, WithoutAnswersThePageShowsNoPlan) {
    panel::RouteScript failing;
    // A failed request must look like an account without a plan, except for the update line: with
    // no successful answer there is no time to show, so it stays empty.
    failing.status = 500;
    server->script(QStringLiteral("/user/getSubscribe"), failing);
    open();
    EXPECT_EQ(page->expireText(), QStringLiteral("暂无套餐"));
    EXPECT_EQ(page->trafficText(), QStringLiteral("剩余流量: 0 GB"));
    EXPECT_EQ(page->updatedText(), QString());
}

TEST_F(HomeViewTest, TheNodeCardFollowsTheModeAndTheSelection) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    Group proxy = group("Proxy");
    proxy.hidden = false;  // rule mode shows only groups known not to be hidden
    container->holder(groupsProvider).setState(std::vector<Group>{proxy});
    open();
    EXPECT_EQ(page->nodeText(), QStringLiteral("自动选择"));
    // The mode changes in its holder, not through the page, and the text is read with no wait in
    // between, so the card has to follow at once. Going back to rule mode brings the first text
    // back.
    container->holder(patchClashConfigProvider).update([](const PatchClashConfig& c) {
        return copyWith(c, [](PatchClashConfig& p) { p.mode = Mode::direct; });
    });
    EXPECT_EQ(page->nodeText(), QStringLiteral("点击选择接入点"));
    container->holder(patchClashConfigProvider).update([](const PatchClashConfig& c) {
        return copyWith(c, [](PatchClashConfig& p) { p.mode = Mode::rule; });
    });
    EXPECT_EQ(page->nodeText(), QStringLiteral("自动选择"));

    // A tap opens the standard proxies page over the home page, built the
    // way start-up hands it to the navigation.
    globalState().container.reset();
    // The pointer is only lent, as the fixture still owns the container. It is taken out again at
    // the end of the test so the global state does not outlive what it points to.
    globalState().container.set(container.get());
    installProxiesPage();
    QTest::mouseClick(page->nodeCard(), Qt::LeftButton);
    // Gives the route time to finish its transition before the routes are counted.
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 2);
    EXPECT_NE(qobject_cast<ProxiesView*>(nav->topRoute()->page()), nullptr) << "the proxies view, not a placeholder";
    clearStandardPages();
    nav->pop();
    elapse(400ms);
    EXPECT_EQ(nav->routeCount(), 1);
    globalState().container.reset();
}

TEST_F(HomeViewTest, ModeSegmentsAndTheTunSwitchGoThroughTheirHolders) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    open();
    int modeChanges = 0;
    kept.push_back(container->listen(patchClashConfigProvider, [&](const auto&, const auto&) { ++modeChanges; }));
    QTest::mouseClick(page->modeSegment(Mode::global), Qt::LeftButton);
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
    // Taken after the mode tap, so the comparison below sees only what the switch changed.
    const PatchClashConfig before = container->read(patchClashConfigProvider);
    page->tunSwitch()->click();
    const PatchClashConfig after = container->read(patchClashConfigProvider);
    EXPECT_TRUE(after.tun.enable);
    PatchClashConfig expected = before;
    expected.tun.enable = true;
    EXPECT_EQ(after, expected) << "only tun.enable changes";
    EXPECT_TRUE(page->tunSwitch()->value());
    // The selected segment again: changeMode still runs (and changes nothing).
    QTest::mouseClick(page->modeSegment(Mode::global), Qt::LeftButton);
    EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
}

TEST_F(HomeViewTest, TheControlCardsStandSideBySideFrom520) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    // The padding on both sides is added to the window so that the content itself is exactly 520
    // wide, the first width that fits two columns. One pixel less, below, stacks the cards with
    // the tun card on top.
    window.resize(520 + 2 * HomeViewStyle::paddingX, 1400);
    open();
    elapse(50ms);
    EXPECT_TRUE(page->controlsSideBySide());
    EXPECT_EQ(page->tunCard()->y(), page->modeCard()->y());
    EXPECT_EQ(page->tunCard()->height(), page->modeCard()->height());
    EXPECT_LT(page->tunCard()->x(), page->modeCard()->x());
    window.resize(519 + 2 * HomeViewStyle::paddingX, 1400);
    elapse(50ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->controlsSideBySide());
    EXPECT_LT(page->tunCard()->y(), page->modeCard()->y());
}

TEST_F(HomeViewTest, ADoubleRefreshSendsOneSetAndAlwaysEndsWithItsNotice) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    open();
    // One load sends each request once; these are the baselines for the totals after the refresh.
    EXPECT_EQ(requestsTo("/user/info"), 1);
    EXPECT_EQ(requestsTo("/user/notice/fetch"), 1);
    EXPECT_EQ(requestsTo("/user/getSubscribe"), 1);
    // These are the messages the page reported to the fixture, not the panel notices that
    // `page->notices()` returns.
    notices.clear();
    page->handleRefreshSubscription();
    // Called before any event is processed, so the first refresh is still under way. The second
    // call must be dropped: the totals below go from 1 to 2, not 3, and one message is reported,
    // not two.
    page->handleRefreshSubscription();
    EXPECT_TRUE(page->isRefreshing());
    EXPECT_FALSE(page->refreshButton()->isEnabled());
    settle(page);
    EXPECT_EQ(requestsTo("/user/info"), 2);
    EXPECT_EQ(requestsTo("/user/notice/fetch"), 2);
    EXPECT_FALSE(page->isRefreshing());
    EXPECT_TRUE(page->refreshButton()->isEnabled());
    // No import service: the update failed, and the page says so.
    EXPECT_EQ(notices, std::vector<std::string>{home::kNodesUpdateFailed});

    struct Case {
        const char* name;
        panel::RouteScript answer;
    };
    panel::RouteScript serverError;
    serverError.status = 500;
    serverError.body = QByteArray(R"({"status":"fail","message":"坏了","data":null})");
    panel::RouteScript refused;
    refused.body = QByteArray(R"({"status":"fail","message":"不行","data":null})");
    panel::RouteScript malformed;
    // The 5 is not an object and cannot be a notice. Only that element is lost, not the whole
    // list.
    malformed.body = QByteArray(R"({"status":"success","data":[5,{"title":"好","content":"<p>x</p>","show":1}]})");
    for (const auto& c : {Case{"a 500", serverError}, Case{"a 200 fail", refused}, Case{"a bad element", malformed}}) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // `enqueue` is used here rather than `script`, so each answer serves the single refresh
        // that follows.
        server->enqueue(QStringLiteral("/user/notice/fetch"), c.answer);
        page->handleRefreshSubscription();
        settle(page);
        // The message is about the node update, so it is the same however the notice request
        // fails, and it comes exactly once per refresh.
        EXPECT_EQ(notices, std::vector<std::string>{home::kNodesUpdateFailed});
        EXPECT_FALSE(page->isRefreshing());
    }
    // The bad element was skipped; the good one kept.
    ASSERT_EQ(page->notices().size(), 1u);
    EXPECT_EQ(page->notices().front().title, "好");
}

TEST_F(HomeViewTest, NothingRunsAfterThePageIsGone) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    panel::RouteScript held;
    held.hold = true;
    server->script(QStringLiteral("/user/info"), held);
    page = show(new AccelHomeView(ports()));
    // Waits until the request has really reached the panel, so the page is destroyed with an
    // answer still outstanding.
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return server->heldCount(QStringLiteral("/user/info")) == 1;
    }));
    // A QPointer turns null when its object is destroyed, which proves that the reset deleted the
    // page and did not just hide it.
    QPointer<AccelHomeView> watched(page);
    nav.reset();
    EXPECT_FALSE(watched);
    server->releaseHeld(QStringLiteral("/user/info"));
    // Real waiting, because the released answer travels through the network stack and the manual
    // clock has no effect on it.
    QTest::qWait(100);
    pump();
    // The usage listener went with the page.
    usage->clear();
    pump();
    // Nothing is left to compare: the test passes if neither the late answer nor the usage change
    // touched the destroyed page.
    SUCCEED();
}

// The shell builds the home page through the root's hook, anew (with a new
// load) each time it is shown again.
TEST_F(HomeViewTest, TheShellReloadsTheHomePageEachTimeItIsShown) {
    usageAnswer(ApiJson{{"plan_id", 1}});
    ShellHooks hooks;
    // Only the home label gets a page here; the others return null.
    hooks.buildPage = [this](PageLabel label) -> QWidget* {
        return label == PageLabel::home ? new AccelHomeView(ports()) : nullptr;
    };
    installShellHooks(hooks);
    LocalHomeState state(AccelNavigation::getItems());
    state.setAnimateToPage(false);
    state.setViewWidth(480);
    state.setCurrentPageLabel(PageLabel::home);
    auto* shell = show(new HomePage(state, nullptr, &clock));
    // Looks the page up anew on each call, since the shell destroys it when another page is shown
    // and an earlier pointer would dangle. Null means that the home page is not built.
    const auto homeLoaded = [&] {
        auto* home = qobject_cast<AccelHomeView*>(shell->pageView()->pageAt(0));
        if (home) settle(home);
        return home;
    };
    ASSERT_NE(homeLoaded(), nullptr);
    EXPECT_EQ(requestsTo("/user/info"), 1);
    state.setCurrentPageLabel(PageLabel::plans);
    elapse(1s);
    EXPECT_EQ(shell->pageView()->pageAt(0), nullptr) << "the home page is not kept";
    state.setCurrentPageLabel(PageLabel::home);
    elapse(1s);
    ASSERT_NE(homeLoaded(), nullptr);
    // The second showing sent its own request, so nothing was reused from the first.
    EXPECT_EQ(requestsTo("/user/info"), 2);
    // The shell works on the local `state`, so it has to go before `state` leaves scope. The hooks
    // are emptied next because their lambda captures this fixture.
    nav.reset();
    installShellHooks({});
}

}  // namespace
}  // namespace tessarin

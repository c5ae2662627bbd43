// The connections and requests pages: the poll's cadence, the filter, closing
// connections, the throttled request feed, following, and the detail rows.
#include "views_fixture.h"

#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "pages/scaffold.h"
#include "providers/runtime/core_lists.h"
#include "views/connections/connections_view.h"
#include "views/connections/requests_view.h"
#include "views/connections/tracker_info_item.h"
#include "views/live_list.h"
#include "widgets/null_status.h"

#include <QLabel>
#include <QListView>
#include <QAbstractButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Builds a TCP connection to port 443 with a fixed start time, so the date shown in the detail
// rows can be compared literally. Tests vary the id, host, chains, process and address, the fields
// that the filter cases search.
TrackerInfo trackerInfo(const std::string& id, const std::string& host, std::vector<std::string> chains,
                 const std::string& process = "", const std::string& ip = "10.0.0.1") {
    TrackerInfo t;
    t.id = id;
    t.start = DateTime::local(2026, 12, 15, 10, 41, 9);
    t.metadata.network = "tcp";
    t.metadata.host = host;
    t.metadata.destinationIP = ip;
    t.metadata.destinationPort = "443";
    t.metadata.process = process;
    t.chains = std::move(chains);
    t.rule = "Match";
    return t;
}

// Runs a page against a scripted core with a clock and frames moved by hand. Time passes only
// through elapse(), and work put off to a frame waits for frames.frame(); pump() then lets answers
// arrive.
class TrackerPagesTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
        // Replaces the requests list, so a test counts just the requests it adds.
        container->holder(requestsProvider).setState(FixedList<TrackerInfo>(1000));
    }
    void TearDown() override {
        // The page was built on the container, so it has to go before the base class tears down.
        page.reset();
        ViewsTest::TearDown();
        resetLocalizationForTesting();
    }
    // Takes ownership of the page and destroys the one opened before it. The page counts as shown,
    // and so gets laid out, without appearing on screen; the fixed size keeps row and chip
    // positions usable for clicks.
    template <typename V>
    V& open(V* made) {
        page.reset(made);
        made->setAttribute(Qt::WA_DontShowOnScreen);
        made->resize(480, 640);
        made->show();
        return *made;
    }
    // Reads the ids in row order from the model, so it sees the filtered and sorted result and not
    // the core's answer.
    static std::vector<std::string> shown(TrackerInfosList* body) {
        std::vector<std::string> out;
        for (int row = 0; row < body->model()->rowCount(); ++row) out.push_back(body->model()->at(row).id);
        return out;
    }
    // The fetches the page has started.
    int fetches() { return core.count("getConnections"); }

    // Declared before the page so that it outlives it: a requests page is given a pointer to this
    // throttler.
    Throttler throttler{scheduler};
    std::unique_ptr<QWidget> page;
};

TEST_F(TrackerPagesTest, ConnectionsAreFetchedAfterAFrameThenASecondAfterEachAnswerNeverTwoAtOnce) {
    core.answerAlways("getConnections", std::vector<TrackerInfo>{trackerInfo("a", "example.com", {"HK"})});
    // Keeps the answer back until release(), which leaves the first fetch in flight while time
    // moves on.
    core.hold("getConnections");
    auto& v = open(new ConnectionsView(*container));
    EXPECT_EQ(fetches(), 0);  // nothing before the first frame
    frames.frame();
    EXPECT_EQ(fetches(), 1);
    // Three seconds are several poll intervals, yet no second fetch may start while the first is
    // unanswered.
    elapse(3s);
    frames.frame();
    EXPECT_EQ(fetches(), 1);  // the answer is still out
    v.setQuery("exam");       // typed while it is out
    ASSERT_TRUE(core.release("getConnections"));
    pump();
    EXPECT_EQ(shown(v.body()), std::vector<std::string>{"a"});
    EXPECT_EQ(v.state().query, "exam");

    // The interval runs from the answer, not from the request: after 990 ms a frame starts
    // nothing, and the last 10 ms complete the second.
    elapse(990ms);
    frames.frame();
    EXPECT_EQ(fetches(), 1);
    elapse(10ms);
    EXPECT_EQ(fetches(), 1);  // the second waits for a frame too
    frames.frame();
    pump();
    EXPECT_EQ(fetches(), 2);
    // An answer that fails keeps the list, and the poll goes on.
    core.fail("getConnections", "core did not answer");
    elapse(1s);
    frames.frame();
    pump();
    EXPECT_EQ(fetches(), 3);
    EXPECT_EQ(shown(v.body()), std::vector<std::string>{"a"});
    elapse(1s);
    frames.frame();
    pump();
    EXPECT_EQ(fetches(), 4);

    // A closed page polls no more.
    page.reset();
    elapse(2s);
    frames.frame();
    EXPECT_EQ(fetches(), 4);
}

TEST_F(TrackerPagesTest, TheQueryAndKeywordsFilterTheConnections) {
    // The rows differ in one searched field each way: the second has no host and an address with a
    // leading space, and the other two share the default address.
    core.answerAlways("getConnections", std::vector<TrackerInfo>{trackerInfo("a", "example.com", {"HK", "Auto"}, "curl"),
                                                                 trackerInfo("b", "", {"DIRECT"}, "", " 10.9.9.9"),
                                                                 trackerInfo("c", "video.test", {"JP"}, "player")});
    auto& v = open(new ConnectionsView(*container));
    frames.frame();
    pump();
    // Keywords and query both have to match. For the joined chains, "HK" and "Auto" give "hkauto",
    // which contains "kaut" although neither name does.
    const struct {
        std::vector<std::string> keywords;
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, "", {"a", "b", "c"}},
        {{}, "  EXAMPLE ", {"a"}},      // trimmed and lower-cased for the host
        {{}, " tcp ", {"a", "b", "c"}},  // the network
        {{}, "kaut", {"a"}},             // the chain names joined
        {{}, "play", {"c"}},             // the process
        {{}, " 10.9", {"b"}},            // the destination address as typed, spaces and all
        {{"HK"}, "", {"a"}},
        {{"HK", "curl"}, "", {"a"}},  // chains and process name together
        {{"HK", "JP"}, "", {}},       // every keyword must match
        {{"nowhere"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // One page serves the whole table, so both filters are set each time to replace those of
        // the previous case.
        v.setKeywords(c.keywords);
        v.setQuery(c.query);
        EXPECT_EQ(shown(v.body()), c.expected);
        // Asks whether the empty state would be visible within the page, whatever the state of the
        // page's own window.
        EXPECT_EQ(v.body()->emptyState()->isVisibleTo(&v), c.expected.empty());
    }
}

TEST_F(TrackerPagesTest, RowsCloseTheirConnectionAndAddChainKeywords) {
    core.answerAlways("getConnections",
                      std::vector<TrackerInfo>{trackerInfo("a", "example.com", {"HK", "Auto"}), trackerInfo("b", "b.test", {"JP"})});
    auto& v = open(new ConnectionsView(*container));
    frames.frame();
    pump();
    QListView* list = v.body()->list();
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Forces the layout now; the rectangles read next would otherwise depend on when the view lays
    // itself out.
    list->doItemsLayout();
    const QRect first = list->visualRect(list->model()->index(0, 0));
    const QRect second = list->visualRect(list->model()->index(1, 0));
    // QRect::bottom() is the last pixel inside the rectangle, so a row that follows directly
    // starts one below it.
    EXPECT_EQ(second.top(), first.bottom() + 1);  // no gap between the rows

    // The block button closes that connection, then the list is fetched again.
    const int before = fetches();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, v.body()->delegate()->blockRect(second).center());
    pump();
    EXPECT_EQ(core.argumentsOf("closeConnection"), std::vector<std::string>{"b"});
    EXPECT_EQ(fetches(), before + 1);
    // A failed close still fetches the list again.
    core.fail("closeConnection", "gone");
    finish(v.handleBlockConnection("a"));
    EXPECT_EQ(fetches(), before + 2);

    // Clear all closes every connection at once.
    const int closes = core.count("closeConnections");
    finish(v.clearAll());
    EXPECT_EQ(core.count("closeConnections"), closes + 1);
    EXPECT_EQ(fetches(), before + 3);

    // A chain chip adds its name as a keyword chip.
    const auto chips = v.body()->delegate()->chipRects(first, v.body()->model()->at(0));
    ASSERT_EQ(chips.size(), 2u);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chips[1].first.center());
    EXPECT_EQ(v.scaffold()->keywords(), QStringList{"Auto"});
    // The two are the click on "b" and the failed call for "a"; a failed close is counted as well.
    EXPECT_EQ(core.count("closeConnection"), 2);  // the chip closed nothing
}

// Requests arriving close together lead to one redraw, which shows the list as it stands when the
// window ends.
TEST_F(TrackerPagesTest, RequestsAreDrawnNewestFirstOnceAWindowWithTheLastList) {
    auto& requests = container->holder(requestsProvider);
    requests.addRequest(trackerInfo("r0", "first.test", {"DIRECT"}));
    auto& v = open(new RequestsView(*container, RequestsViewDeps{&throttler}));
    EXPECT_EQ(shown(v.body()), std::vector<std::string>{"r0"});
    const int before = v.redraws();
    // Ten requests 20 ms apart take 200 ms, which is still inside the window. The further 100 ms
    // below bring it to 300 ms, and the next frame draws the ten at once.
    for (int i = 1; i <= 10; ++i) {
        requests.addRequest(trackerInfo("r" + std::to_string(i), "host.test", {"DIRECT"}));
        elapse(20ms);
    }
    frames.frame();
    EXPECT_EQ(v.redraws(), before);  // the window has not ended
    elapse(100ms);
    frames.frame();
    EXPECT_EQ(v.redraws(), before + 1);
    const auto now = shown(v.body());
    ASSERT_EQ(now.size(), 11u);
    EXPECT_EQ(now.front(), "r10");
    EXPECT_EQ(now.back(), "r0");
    // Nothing arrived since the redraw, so another 300 ms must not cause a second one.
    elapse(300ms);
    frames.frame();
    EXPECT_EQ(v.redraws(), before + 1);
}

// The newest request is the top row, so following means a scroll value of 0, and any move away
// from it ends the following.
TEST_F(TrackerPagesTest, ScrollingRequestsByHandStopsFollowingUntilTheButtonIsPressed) {
    auto& requests = container->holder(requestsProvider);
    for (int i = 0; i < 100; ++i) requests.addRequest(trackerInfo("r" + std::to_string(i), "host.test", {"DIRECT"}));
    auto& v = open(new RequestsView(*container, RequestsViewDeps{&throttler}));
    QScrollBar* bar = v.body()->list()->verticalScrollBar();
    // Without enough rows to scroll, setValue(300) would be clamped and the test would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(v.followButton()->following());
    bar->setValue(300);
    EXPECT_FALSE(v.state().autoScrollToEnd);
    EXPECT_FALSE(v.followButton()->following());  // the vertical-align-top icon
    // The new row enters the model at the top, but the scroll value has to stay as it was.
    requests.addRequest(trackerInfo("new", "host.test", {"DIRECT"}));
    elapse(300ms);
    frames.frame();
    EXPECT_EQ(bar->value(), 300);  // stays where the user left it
    EXPECT_EQ(v.body()->model()->at(0).id, "new");
    v.followButton()->current()->click();
    EXPECT_TRUE(v.state().autoScrollToEnd);
    EXPECT_EQ(bar->value(), 0);  // the newest request in view
}

// A reset makes a view drop its selection and layout, so an answer with the same ids should arrive
// as changed data instead.
TEST_F(TrackerPagesTest, AnAnswerWithTheSameConnectionsUpdatesTheRowsInPlace) {
    std::vector<TrackerInfo> answer{trackerInfo("a", "a.test", {"HK"}), trackerInfo("b", "b.test", {"JP"})};
    core.answerAlways("getConnections", answer);
    auto& v = open(new ConnectionsView(*container));
    frames.frame();
    pump();
    ASSERT_EQ(shown(v.body()), (std::vector<std::string>{"a", "b"}));
    // Attached after the first answer, so the spies do not count the initial filling of the list.
    QSignalSpy resets(v.body()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(v.body()->model(), &QAbstractItemModel::dataChanged);
    // The figures moved: the rows stay, only their contents change.
    answer[1].download = 4096;
    core.answerAlways("getConnections", answer);
    finish(v.updateConnections());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(v.body()->model()->at(1).download, 4096);
    // A connection gone: the rows are laid out anew.
    core.answerAlways("getConnections", std::vector<TrackerInfo>{answer[1]});
    finish(v.updateConnections());
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(shown(v.body()), std::vector<std::string>{"b"});
}

TEST_F(TrackerPagesTest, ChainChipsPastTheRowsWidthScrollIntoViewAndStayTappable) {
    std::vector<std::string> chains;
    // Twelve long names are wider than the 480 pixel page, so the line overflows and has something
    // to scroll.
    for (int i = 0; i < 12; ++i) chains.push_back("Relay chain hop " + std::to_string(i));
    core.answerAlways("getConnections", std::vector<TrackerInfo>{trackerInfo("a", "a.test", chains)});
    auto& v = open(new ConnectionsView(*container));
    frames.frame();
    pump();
    QListView* list = v.body()->list();
    list->doItemsLayout();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    TrackerInfoDelegate* delegate = v.body()->delegate();
    const QRect area = delegate->chipsArea(row);
    // Every chain has its chip, the last ones past the free width.
    auto chips = delegate->chipRects(row, v.body()->model()->at(0));
    ASSERT_EQ(chips.size(), chains.size());
    EXPECT_GT(chips.back().first.right(), area.right());
    ASSERT_GT(delegate->chipsOverflow(row, v.body()->model()->at(0)), 0);

    // A sideways wheel over the chips line scrolls it, not the list.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(QPointF(area.center()), list->viewport()->mapToGlobal(QPointF(area.center())), QPoint(),
                          QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list->viewport(), &wheel);
    }
    // Chip rectangles move with the scroll offset, so they are read again after each scroll.
    chips = delegate->chipRects(row, v.body()->model()->at(0));
    EXPECT_TRUE(area.contains(chips.back().first.center()));
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    // The chip scrolled into view adds its keyword; a refresh keeps the place.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, chips.back().first.center());
    EXPECT_EQ(v.scaffold()->keywords(), QStringList{"Relay chain hop 11"});
    // Taken away again so that the empty keyword list at the end shows that the drag added none.
    v.scaffold()->removeKeyword(QStringLiteral("Relay chain hop 11"));
    finish(v.updateConnections());
    // An equal rectangle after the refresh means that the offset of this connection was kept.
    EXPECT_EQ(delegate->chipRects(row, v.body()->model()->at(0)).back().first, chips.back().first);

    // Dragging the line back is a scroll, not a tap: no chip is taken.
    const int before = delegate->chipsOffset("a");
    // Starts 100 pixels left of the middle and ends 50 right of it. Moving the content right
    // brings back earlier chips, so the offset falls by the full 150.
    const QPoint from = area.center() - QPoint(100, 0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
    for (int dx = 1; dx <= 150; ++dx) {
        const QPointF at(from + QPoint(dx, 0));
        // A move has no changed button, hence NoButton, and reports the held left button
        // separately; this is what makes it a drag.
        QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    }
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from + QPoint(150, 0));
    EXPECT_EQ(delegate->chipsOffset("a"), before - 150);
    EXPECT_TRUE(v.scaffold()->keywords().isEmpty());
}

TEST_F(TrackerPagesTest, RowsAndTheDetailSheetFollowTheTextScale) {
    TrackerInfo info = trackerInfo("a", "example.com", {"HK"}, "curl");
    // Builds a new detail view per call, so its fonts are made under the scale set just before. A
    // missing label gives -1 both times, which fails the comparison below.
    const auto measure = [&] {
        TrackerInfoDetailView detail(info);
        auto* host = detail.findChild<QLabel*>(QStringLiteral("Host"));
        return std::pair{TrackerInfoDelegate::rowHeight(), host ? host->font().pixelSize() : -1};
    };
    TextScale::setCurrent(1.0);
    const auto normal = measure();
    TextScale::setCurrent(1.4);
    const auto large = measure();
    // The scale is a static setting, so it goes back to 1.0 before the checks and does not carry
    // over into later tests.
    TextScale::setCurrent(1.0);
    EXPECT_GT(large.first, normal.first);
    EXPECT_GT(large.second, normal.second);
}

// Compares the complete row lists, so an extra row or a changed order fails as much as a missing
// one.
TEST(TrackerInfoDetailRows, EachEntryShowsOnlyUnderItsCondition) {
    ASSERT_TRUE(AppLocalizations::load(*Locale::fromSetting(QStringLiteral("en"))).isFinished());
    // Has a port but no address, and still gets no destination row. The 1536 bytes are shown as
    // 1536 / 1024 = 1.5KB.
    TrackerInfo bare = trackerInfo("x", "", {"DIRECT"}, "", "");
    bare.upload = 1536;
    TrackerInfo full = trackerInfo("y", "example.com", {"HK"}, "curl");
    full.metadata.uid = 501;
    full.metadata.sourceIP = "192.168.1.2";
    full.metadata.sourcePort = "50412";
    // With the port empty, the destination is the address alone, without a colon.
    full.metadata.destinationPort = "";
    full.metadata.destinationGeoIP = {"US", "CA"};
    full.metadata.destinationIPASN = "AS13335";
    full.metadata.dnsMode = DnsMode::fakeIp;
    full.metadata.specialProxy = "wg";
    full.metadata.specialRules = "rules";
    full.metadata.remoteDestination = "1.1.1.1";
    full.rulePayload = "example.com";
    full.rule = "DomainSuffix";
    using Rows = std::vector<std::pair<QString, QString>>;
    const struct {
        TrackerInfo info;
        Rows expected;
    } cases[] = {
        {bare,
         {{"Creation time", "2026-12-15 10:41:09"},
          {"Network type", "tcp"},
          {"Rule", "Match"},
          {"Upload", "1.5KB"},
          {"Download", "0B"}}},
        {full,
         {{"Creation time", "2026-12-15 10:41:09"},
          {"Process", "curl(501)"},
          {"Network type", "tcp"},
          {"Rule", "DomainSuffix(example.com)"},
          {"Host", "example.com"},
          {"Source", "192.168.1.2:50412"},
          {"Destination", "10.0.0.1"},
          {"Upload", "0B"},
          {"Download", "0B"},
          {"Destination GeoIP", "US CA"},
          {"Destination IPASN", "AS13335"},
          {"DNS mode", "fakeIp"},
          {"Special proxy", "wg"},
          {"special rules", "rules"},
          {"Remote destination", "1.1.1.1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info.id);
        EXPECT_EQ(TrackerInfoDetailView::rows(c.info), c.expected);
    }
    // The values can be selected and copied; the chains come last as chips.
    TrackerInfoDetailView view(full);
    auto* value = view.findChild<QLabel*>(QStringLiteral("Host"));
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("chains")), nullptr);
    // There is no fixture here to undo the loading of the language, so the test does it.
    resetLocalizationForTesting();
}

}  // namespace
}  // namespace tessarin

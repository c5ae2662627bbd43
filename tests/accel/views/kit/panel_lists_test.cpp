// Long lists and long texts from the panel, served by the stand-in and read
// by each page as in the application: only the rows in view become widgets
// (while the list still scrolls to its last row), a conversation shows its
// newest messages first, and a name, subject or number of megabytes reaches
// its place cut. Also the lazy list itself: which rows a column of uneven
// rows makes for a band, and that it follows a scroll and a layout above it.
#include "accel/views/account/traffic_view.h"
#include "accel/views/invite/invite_view.h"
#include "accel/views/kit/lazy_rows.h"
#include "accel/views/kit/pull_to_refresh.h"
#include "accel/views/kit/service_widgets.h"
#include "accel/views/orders/orders_view.h"
#include "accel/views/shop/plan_cards.h"
#include "accel/views/shop/plan_content.h"
#include "accel/views/shop/plans_view.h"
#include "accel/views/support/tickets_view.h"
#include "views/service_view_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <string>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Far more than a screen of any of these rows, far fewer than the lists.
constexpr int kMostMadeRows = 60;

// ---- the lazy list

TEST(ColumnPlacementTest, RowsMeetingABand) {
    // Rows 10, 20, 30, ... high, 5 apart, inside a top margin of 7.
    ColumnPlacement column([](int i, int) { return 10 * (i + 1); }, QMargins(0, 7, 0, 3), 5);
    // Tops: 7, 22, 47, 82, 127; the last row ends at 177.
    EXPECT_EQ(column.height(5, 100), 177 + 3);
    // Arguments are row, number of rows and width. Row 2 starts at 7 + 10 + 5 + 20 + 5 = 47 and is
    // 30 high.
    EXPECT_EQ(column.box(2, 5, 100), QRect(0, 47, 100, 30));
    EXPECT_EQ(column.box(4, 5, 100), QRect(0, 127, 100, 50));
    struct Case {
        int top, bottom, first, last;
    };
    // Both the band and the resulting rows are half open: bottom and last are excluded. Row 0 ends
    // at 17 and row 1 starts at 22, so a band from 20 starts in the gap and still counts row 0.
    // The band 22 to 47 leaves out row 2, which starts at 47. A band that meets no row gives first
    // equal to last, as in 0, 0 and 5, 5.
    for (const Case& c : std::vector<Case>{{0, 7, 0, 0},        // above the first row
                                            {0, 8, 0, 1},
                                            {20, 50, 0, 3},      // the gap after row 0 counts with it
                                            {22, 47, 1, 2},
                                            {100, 1000, 3, 5},
                                            {176, 1000, 4, 5},
                                            {177, 1000, 5, 5}}) {  // row 4 ends at 177
        SCOPED_TRACE(std::to_string(c.top) + ".." + std::to_string(c.bottom));
        EXPECT_EQ(column.between(c.top, c.bottom, 5, 100), std::make_pair(c.first, c.last));
    }
    // With a count of zero the range is empty, whatever the band.
    EXPECT_EQ(column.between(0, 100, 0, 100), std::make_pair(0, 0));
}

TEST(LazyRowsTest, MakesTheRowsInViewAsItScrollsAndAsALayoutAboveMovesIt) {
    QScrollArea area;
    // The content widget takes the viewport's width and grows to the height its layout asks for,
    // which gives the scroll bar its range.
    area.setWidgetResizable(true);
    area.resize(300, 400);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A fixed block above the list makes list coordinates differ from content coordinates by 100,
    // and can later move the list without a scroll.
    auto* above = new QWidget;
    above->setFixedHeight(100);
    column->addWidget(above);
    int made = 0;
    // The placement gives a fixed height of 50 per row, and the second function builds the widget
    // for a row. Counting its calls tells rows made anew from rows kept.
    auto* list = new LazyRows(std::make_unique<ColumnPlacement>([](int, int) { return 50; }), [&made](int i) {
        ++made;
        auto* row = new QLabel(QString::number(i));
        // The name lets the end of the test find row labels that still exist as children, even
        // ones the list no longer counts.
        row->setObjectName(QStringLiteral("row"));
        return row;
    });
    column->addWidget(list);
    area.setWidget(content);
    list->setCount(10'000);
    area.show();
    QCoreApplication::processEvents();
    // Read after the area is shown and laid out, as the frame and scroll bars can make the
    // viewport smaller than the area.
    const int viewport = area.viewport()->height();
    // Finds the first run of made rows and returns its first and last index, both included. The
    // walk stops at the first gap after the run, and the result is -1, -1 when no row is made.
    const auto madeRange = [&] {
        std::pair<int, int> range{-1, -1};
        for (int i = 0; i < list->count() && (range.first < 0 || list->row(i)); ++i)
            if (list->row(i)) range = {range.first < 0 ? i : range.first, i};
        return range;
    };
    // Rows 0.. under the 100 high block, half a view more below.
    EXPECT_EQ(list->height(), 500'000);
    EXPECT_EQ(madeRange().first, 0);
    // The end of the band in list coordinates, hence the 100 taken off. With a viewport of 400 and
    // an overscan of a half it is 400 + 200 - 100 = 500; (500 + 49) / 50 - 1 gives 9, the last row
    // that starts before 500.
    const int bandEnd = viewport + int(viewport * LazyRowsStyle::overscan) - 100;
    EXPECT_EQ(madeRange().second, (bandEnd + 49) / 50 - 1);
    EXPECT_LE(list->madeRows(), 20);

    // Row 5,000 starts at 5,000 * 50 = 250,000 in the list; adding the block's 100 puts it at the
    // top of the view.
    area.verticalScrollBar()->setValue(100 + 250'000);
    QCoreApplication::processEvents();
    // Row 0 is far outside the band now, so its widget must be gone and row() gives null.
    EXPECT_EQ(list->row(0), nullptr);
    ASSERT_NE(list->row(5'000), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(list->row(5'000))->text(), QStringLiteral("5000"));
    // Geometry is relative to the list, so the block above does not show in it.
    EXPECT_EQ(list->row(5'000)->geometry(), QRect(0, 250'000, list->width(), 50));
    EXPECT_LE(list->madeRows(), 20);

    // The block above grows: the list moves down without a scroll, and the
    // rows now in view are made.
    const int before = list->row(5'000) ? 5'000 : -1;
    // Grows the block by 2,000, which is 40 rows. The scroll value stays, so the row at the top of
    // the view becomes 5,000 - 40 = 4,960.
    above->setFixedHeight(100 + 50 * 40);
    // Applies the new heights at once instead of waiting for the posted layout request.
    column->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(before, 5'000);
    EXPECT_NE(list->row(5'000 - 40), nullptr);
    EXPECT_LE(list->madeRows(), 20);

    // The end is reached; a new count drops every row made.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    // Lets the list react to the jump before row 9,999, the last of 10,000, is looked up.
    QCoreApplication::processEvents();
    EXPECT_NE(list->row(9'999), nullptr);
    list->setKeptRows(3);
    const int sofar = made;
    // Rows made under the old count must not be reused: the counter rises by exactly 2, one call
    // for each of the two new rows.
    list->setCount(2);
    QCoreApplication::processEvents();
    // A widget dropped with deleteLater() remains a child until its DeferredDelete event is
    // delivered. Sending these events here keeps such rows out of the count by name below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list->madeRows(), 2);
    EXPECT_EQ(made, sofar + 2);
    EXPECT_EQ(content->findChildren<QLabel*>(QStringLiteral("row")).size(), 2);
}

// ---- the pages

class PanelListsTest : public test::ServiceViewTest {
protected:
    // The base fixture has to be set up before signing in, and a test then starts with the session
    // its pages need.
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
    }
    // Lets go of nav before the base fixture is torn down, so that it does not outlive what the
    // base class takes apart.
    void TearDown() override {
        nav.reset();
        ServiceViewTest::TearDown();
    }
    // Wraps the data in the status, message and data envelope and scripts it as the answer for the
    // route. Call it before the page is shown, since a page starts loading by itself.
    void serve(const QString& route, const ApiJson& data) {
        panel::RouteScript script;
        script.body = QByteArray::fromStdString(ApiJson{{"status", "success"}, {"message", ""}, {"data", data}}.dump());
        server->script(route, script);
    }
    // A ceiling against a hang, not a speed goal: reading and decoding these
    // answers takes seconds under the sanitizers, many more on a loaded machine.
    void settle(const std::function<bool()>& done) {
        // Waits for a condition while running the event loop, without which replies would not
        // arrive. A timeout records a failure but does not leave the test, so callers still assert
        // on what they read next. The pump and the deferred deletes afterwards settle the widgets
        // before they are counted.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            60s));
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Jumps to the end in one step, then handles pending events and deletions, so that counts
    // taken next leave out rows dropped by the jump.
    void scrollToEnd(QAbstractScrollArea* area) {
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(bar->maximum());
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Widgets of type T shown in `page`.
    template <typename T>
    int shown(QWidget* page, const QString& name = {}) const {
        // Counts by isVisibleTo(), so children hidden within the page are left out, whether or not
        // the page itself is on screen. Without a name, each T found is a candidate.
        int count = 0;
        for (T* w : page->findChildren<T*>(name))
            if (w->isVisibleTo(page)) ++count;
        return count;
    }
    // The longest text of a label in `page`.
    static qsizetype longestLabel(QWidget* page) {
        // Tooltips are measured too, so a text cut on the label but whole in its tooltip still
        // exceeds the limit.
        qsizetype longest = 0;
        for (QLabel* label : page->findChildren<QLabel*>())
            longest = std::max({longest, label->text().size(), label->toolTip().size()});
        return longest;
    }
    // The size is in bytes and is a minimum: whole words are added until it is reached, so a UTF-8
    // character is not split. With the default word of 3 bytes, 1 << 20 = 1,048,576 gives 349,526
    // words, or 1,048,578 bytes.
    static std::string huge(std::size_t bytes, const std::string& word = "巨") {
        std::string out;
        out.reserve(bytes + word.size());
        while (out.size() < bytes) out += word;
        return out;
    }
};

TEST_F(PanelListsTest, TwentyThousandTicketsMakeOnlyTheCardsInViewAndASubjectOfAMegabyteIsCut) {
    ApiJson tickets = ApiJson::array();
    for (int i = 0; i < 20'000; ++i)
        tickets.push_back({{"id", i + 1}, {"subject", "工单 " + std::to_string(i)}, {"level", 1}, {"status", 0},
                           {"reply_status", 0}, {"updated_at", 1765800000}});
    // Only the first subject is long. It is in view at the start and is opened again at the end of
    // the test, so both the card and the header have to cut it.
    tickets[0]["subject"] = huge(1 << 20);
    serve(QStringLiteral("/user/ticket/fetch"), tickets);
    auto* page = show(new TicketsView(ports()));
    settle([&] { return !page->isLoading(); });
    ASSERT_EQ(page->tickets().size(), 20'000u);
    // One status text per made card serves as the count of cards. The lower bound on the next line
    // keeps an empty page from passing.
    EXPECT_LE(page->cardStatusTexts().size(), kMostMadeRows);
    EXPECT_GE(page->cardStatusTexts().size(), 3);
    EXPECT_LE(longestLabel(page), TicketsViewStyle::cardSubjectCharacters + 1);

    // The list still reaches its last ticket, which opens as any other.
    auto* area = page->findChild<PullToRefreshArea*>();
    ASSERT_NE(area, nullptr);
    // The last card does not exist until the list is scrolled to it, so the click below has to
    // come after this.
    scrollToEnd(area);
    ASSERT_NE(page->card(19'999), nullptr);
    EXPECT_LE(page->cardStatusTexts().size(), kMostMadeRows);
    QTest::mouseClick(page->card(19'999), Qt::LeftButton, {}, QPoint(40, 30));
    ASSERT_TRUE(page->isDetailMode());
    // Ids start at 1, so the card at index 19,999 carries id 20,000.
    EXPECT_EQ((*page->selectedTicket())["id"], 20'000);

    // The conversation's header reads only the start of the long subject.
    page->backToList();
    // Index 0 is the ticket with the long subject.
    page->selectTicket(0);
    pump();
    EXPECT_LE(longestLabel(page), TicketsViewStyle::headerSubjectCharacters + 1);
}

TEST_F(PanelListsTest, AConversationOfManyRepliesShowsItsNewestAndEarlierOnesOnRequest) {
    ApiJson messages = ApiJson::array();
    for (int i = 0; i < 2'000; ++i)
        messages.push_back({{"message", "回复 " + std::to_string(i)}, {"is_me", i % 2}, {"created_at", 1765800000}});
    // The script answers this route with a single ticket, not a list. The page therefore gets its
    // list from showTickets() below, and its conversation from this answer when the ticket is
    // selected.
    serve(QStringLiteral("/user/ticket/fetch"),
          ApiJson{{"id", 1}, {"subject", "长对话"}, {"status", 1}, {"reply_status", 1}, {"message", messages}});
    auto* page = show(new TicketsView(ports()));
    // The page's own first load must be over before a list is put in, or its late answer could
    // replace that list.
    settle([&] { return !page->isLoading(); });
    page->showTickets(ApiJson::array({{{"id", 1}, {"subject", "长对话"}, {"status", 1}}}));
    page->selectTicket(0);
    settle([&] { return !page->isLoadingDetail(); });
    ASSERT_EQ(page->messages().size(), 2'000u);
    // The page holds all 2,000 messages, but just one page of them has become bubbles.
    EXPECT_EQ(int(page->bubbles().size()), TicketsViewStyle::messagePage);
    ASSERT_NE(page->earlierButton(), nullptr);

    // Bubbles run from oldest to newest, so the last is the newest. Its pointer is compared after
    // the click to show that the same widget was kept, not an equal one built again.
    QWidget* newest = page->bubbles().back();
    page->earlierButton()->click();
    pump();
    EXPECT_EQ(int(page->bubbles().size()), 2 * TicketsViewStyle::messagePage);
    EXPECT_EQ(page->bubbles().back(), newest) << "the shown bubbles stay; earlier ones join above";
    while (page->earlierButton()) page->showEarlierMessages();
    // earlierButton() gives null once nothing earlier is left, which ends the loop above; by then
    // each message has its bubble.
    EXPECT_EQ(page->bubbles().size(), 2'000u);
}

TEST_F(PanelListsTest, TwentyThousandOrdersMakeOnlyTheCardsInViewAndANumberOfTenMegabytesIsCutOnlyOnScreen) {
    ApiJson orders = ApiJson::array();
    // Each third order has status 0 and the others 3, so cards of different heights alternate and
    // the list cannot count on one height.
    for (int i = 0; i < 20'000; ++i)
        orders.push_back({{"trade_no", "T" + std::to_string(i)}, {"status", i % 3 == 0 ? 0 : 3}, {"type", 1},
                          {"total_amount", 1000}, {"created_at", 1765800000}, {"plan", {{"name", "套餐"}}}});
    // One byte per digit, so the number has exactly 10 << 20 = 10,485,760 characters.
    const std::string longNumber = huge(10 << 20, "7");
    orders[0]["trade_no"] = longNumber;
    orders[0]["plan"]["name"] = huge(1 << 20);
    serve(QStringLiteral("/user/order/fetch"), orders);
    auto* view = show(new OrdersView(ports()));
    settle([&] { return !view->isLoading(); });
    ASSERT_EQ(view->orders().size(), 20'000u);
    EXPECT_LE(view->cards().size(), std::size_t(kMostMadeRows));
    // Needed before front() is called on the next line, as an empty list would have no first card.
    ASSERT_FALSE(view->cards().empty());
    OrderCard* first = view->cards().front();
    EXPECT_LE(first->tradeNoText().size(), OrdersViewStyle::lineCharacters + 10);
    EXPECT_LE(first->planText().size(), OrdersViewStyle::lineCharacters + 1);
    // Paying or cancelling still names the whole number.
    EXPECT_EQ(first->tradeNo(), longNumber);

    scrollToEnd(view->list());
    EXPECT_LE(view->cards().size(), std::size_t(kMostMadeRows));
    ASSERT_FALSE(view->cards().empty());
    // Cards are in list order, so the last one made belongs to the last order, numbered from i =
    // 19,999.
    EXPECT_EQ(view->cards().back()->tradeNo(), "T19999");
    // Waiting and finished cards keep their own heights.
    for (OrderCard* card : view->cards()) EXPECT_GE(card->height(), card->minimumSizeHint().height());
}

TEST_F(PanelListsTest, TwentyThousandTrafficRecordsMakeOnlyTheRowsInView) {
    ApiJson records = ApiJson::array();
    for (int i = 0; i < 20'000; ++i)
        records.push_back({{"record_at", 1700000000 + i * 3600}, {"u", 1 << 20}, {"d", 2 << 20}, {"server_rate", "1"}});
    serve(QStringLiteral("/user/stat/getTrafficLog"), records);
    auto* page = show(new TrafficView(ports()));
    settle([&] { return !page->isLoading(); });
    ASSERT_EQ(page->records().size(), 20'000u);
    // Made rows are counted as visible ServiceCard widgets, so any other card of that type on the
    // page counts towards the ceiling too.
    EXPECT_LE(shown<ServiceCard>(page), kMostMadeRows);
    scrollToEnd(page->scrollArea());
    EXPECT_LE(shown<ServiceCard>(page), kMostMadeRows);
    // The lower bound is checked at the end of the scroll, where a list that had lost its rows
    // would otherwise pass.
    EXPECT_GE(shown<ServiceCard>(page), 3);
}

TEST_F(PanelListsTest, FiveThousandInvitationCodesMakeOnlyTheTilesInViewAndCopyWhole) {
    ApiJson codes = ApiJson::array();
    for (int i = 0; i < 5'000; ++i) codes.push_back({{"code", "C" + std::to_string(i)}, {"pv", i}});
    // Plain ASCII, so the code has exactly 1 << 20 characters and can be searched for whole in the
    // copied text.
    const std::string longCode = huge(1 << 20, "K");
    codes[0]["code"] = longCode;
    serve(QStringLiteral("/user/invite/fetch"), ApiJson{{"codes", codes}, {"stat", ApiJson::array({0, 0, 0, 0, 0})}});
    auto* page = show(new InviteView(ports()));
    settle([&] { return !page->isLoading(); });
    ASSERT_EQ(page->codes().size(), 5'000);
    EXPECT_LE(shown<QWidget>(page, QStringLiteral("inviteCode")), kMostMadeRows);
    EXPECT_LE(longestLabel(page), InviteViewStyle::codeCharacters + 1);
    scrollToEnd(page->overviewArea());
    EXPECT_LE(shown<QWidget>(page, QStringLiteral("inviteCode")), kMostMadeRows);

    // The first tile's copy takes the whole code.
    page->overviewArea()->verticalScrollBar()->setValue(0);
    // Back at the top, the first tiles have to be made again before they can be looked for.
    pump();
    // findChildren() follows the order of the object tree, not the place on screen, and tiles can
    // be made in another order after scrolling. The loop therefore compares the heights of visible
    // tiles in page coordinates and keeps the topmost.
    QWidget* tile = nullptr;
    for (QWidget* w : page->findChildren<QWidget*>(QStringLiteral("inviteCode")))
        if (w->isVisibleTo(page) && (!tile || w->mapTo(page, QPoint()).y() < tile->mapTo(page, QPoint()).y())) tile = w;
    ASSERT_NE(tile, nullptr);
    auto buttons = tile->findChildren<QAbstractButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    buttons.front()->click();
    pump();
    ASSERT_FALSE(clipboard.texts.empty());
    // Tests for containment, so other text around the code is allowed as long as the code is there
    // uncut.
    EXPECT_TRUE(clipboard.texts.back().contains(QString::fromStdString(longCode)));
}

TEST_F(PanelListsTest, FiveThousandPlansMakeOnlyTheCardsInViewAndLongNamesAndContentsAreCut) {
    ApiJson plans = ApiJson::array();
    for (int i = 0; i < 5'000; ++i)
        plans.push_back({{"id", i + 1}, {"name", "套餐 " + std::to_string(i)}, {"transfer_enable", 100},
                         {"month_price", 1000}, {"year_price", 10000}, {"content", "流量;速度;设备"}});
    // Three long inputs on three plans: a name, a plain text content and an HTML content. The
    // contents take different forms, so both are held to the preview limit below.
    plans[0]["name"] = huge(4 << 20);
    plans[1]["content"] = huge(2 << 20, "word ");
    plans[2]["content"] = "<p>" + huge(2 << 20, "word ") + "</p>";
    serve(QStringLiteral("/user/plan/fetch"), plans);
    // The window's size decides how many cards are in view, so it is set before the page is shown.
    window.resize(1100, 1000);
    auto* page = show(new PlansView(ports()));
    settle([&] { return !page->isLoading(); });
    ASSERT_EQ(page->plans().size(), 5'000u);
    EXPECT_LE(page->cards().size(), std::size_t(kMostMadeRows));
    // card() takes a plan id, not an index: ids run from 1 to 5,000, so card(1) is the plan with
    // the long name and card(5'000) the last one.
    ASSERT_NE(page->card(1), nullptr);
    EXPECT_LE(page->card(1)->nameText().size(), PlansViewStyle::nameCharacters + 1);
    // These are indexes into plans(), so they name the plans with ids 2 and 3. The preview is
    // computed directly, which checks both its text and its feature rows without needing their
    // cards.
    for (std::size_t i : {1u, 2u}) {
        const plancontent::Preview preview = plancontent::previewOf(page->plans()[i]);
        EXPECT_LE(preview.text.size(), plancontent::kPreviewCharacters + 1) << i;
        for (const PlanFeature& row : preview.rows) EXPECT_LE(row.feature.size(), plancontent::kPreviewCharacters + 1);
    }
    scrollToEnd(page->scrollArea());
    EXPECT_LE(page->cards().size(), std::size_t(kMostMadeRows));
    EXPECT_NE(page->card(5'000), nullptr);
}

}  // namespace
}  // namespace tessarin

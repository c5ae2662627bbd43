// The home page's notices against the panel stand-in: the banner's pager,
// chip and dots, the popup's once-per-run rule on the manual clock, the
// two dialogs' outside taps, and a notice body that reads nothing local.
#include "accel/views/home/home_notices.h"
#include "accel/views/home/home_view.h"
#include "accel/views/kit/remote_image.h"
#include "accel/views/kit/safe_rich_text.h"
#include "accel/views/kit/service_dialogs.h"
#include "accel/views/kit/service_widgets.h"
#include "support/allocation_count.h"
#include "support/bulk_server.h"
#include "views/service_view_fixture.h"
#include "views/ui_stretch.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWheelEvent>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class HomeNoticesTest : public test::ServiceViewTest {
protected:
    void SetUp() override {
        ServiceViewTest::SetUp();
        signIn();
        server->store().removeNotices();
        AccelHomeView::resetPopupNoticeShownForTest();
    }
    void TearDown() override {
        AccelHomeView::resetPopupNoticeShownForTest();
        ServiceViewTest::TearDown();
    }
    void addNotice(const std::string& title, ApiJson tags = ApiJson::array(),
                   std::optional<std::string> image = std::nullopt, const std::string& content = "<p>正文</p>") {
        server->store().addNotice(title, content, image, tags, 1);
    }
    AccelHomeView* open() {
        auto* home = show(new AccelHomeView(ports()));
        settle(home);
        return home;
    }
    void settle(AccelHomeView* home) {
        EXPECT_TRUE(test::waitUntil([&] {
            QCoreApplication::processEvents();
            return !home->isLoading() && !home->isRefreshing();
        }));
        pump();
    }
    void refresh(AccelHomeView* home) {
        home->handleRefreshSubscription();
        settle(home);
    }
    // The notice dialog on top, or null.
    ServiceDialog* noticeDialog() const {
        auto* dialog = top<ServiceDialog>();
        return dialog && dialog->objectName() == QStringLiteral("noticeDialog") ? dialog : nullptr;
    }
    static QString titleOf(ServiceDialog* dialog) {
        auto* title = dialog->findChild<QWidget*>(QStringLiteral("noticeTitle"));
        return title ? title->accessibleName() : QString();
    }
    static QString actionOf(ServiceDialog* dialog) {
        auto* button = dialog->findChild<ServiceButton*>(QStringLiteral("noticeAction"));
        return button ? button->text() : QString();
    }
    static void tapOutside(ServiceDialog* dialog) {
        QWidget* layer = dialog->parentWidget();
        while (layer && !qobject_cast<RouteLayer*>(layer)) layer = layer->parentWidget();
        ASSERT_NE(layer, nullptr);
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(2, 2), layer->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(layer, &event);
    }
    static void swipe(QWidget* pager, QPoint delta) {
        const QPointF at(pager->width() / 2.0, pager->height() / 2.0);
        QWheelEvent event(at, pager->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(pager, &event);
    }
    // How many notice dialogs show over the next two seconds, each closed with its button.
    int popupsShown() {
        int shown = 0;
        for (int i = 0; i < 4; ++i) {
            elapse(500ms);
            if (auto* dialog = noticeDialog()) {
                ++shown;
                dialog->closeWith(true);
                elapse(300ms);
            }
        }
        return shown;
    }
};

TEST_F(HomeNoticesTest, OneNoticeIsALineThatOpensItsDetail) {
    addNotice("只有一条");
    auto* home = open();
    auto* banner = home->noticeBanner();
    ASSERT_TRUE(banner->isVisible());
    EXPECT_TRUE(banner->chipText().isEmpty());
    EXPECT_TRUE(banner->dots().empty());
    // Sideways swipes do nothing with one notice.
    swipe(banner->pager(), {-240, 0});
    EXPECT_EQ(banner->currentIndex(), 0);

    QTest::mouseClick(banner->pager(), Qt::LeftButton, {}, banner->pager()->rect().center());
    elapse(300ms);
    auto* dialog = noticeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), QStringLiteral("只有一条"));
    EXPECT_EQ(actionOf(dialog), QStringLiteral("关闭"));
    // The detail closes with a tap outside.
    tapOutside(dialog);
    elapse(300ms);
    EXPECT_EQ(noticeDialog(), nullptr);
    EXPECT_EQ(nav->routeCount(), 1);
}

TEST(NoticeBannerDots, ManyNoticesDrawOnlyTheDotsThatFitAroundTheCurrentOne) {
    NoticeBanner banner;
    std::vector<Notice> notices(5000);
    banner.setNotices(notices);
    banner.resize(360, banner.sizeHint().height());
    const int inner = 360 - 2 * (ServiceCardStyle::shadowMargin + 12);
    for (const int index : {0, 2500, 4999}) {
        SCOPED_TRACE(index);
        banner.setCurrentIndex(index, false);
        const auto [first, end] = banner.visibleDots();
        EXPECT_LE(first, index);
        EXPECT_GT(end, index);
        EXPECT_GT(end - first, 5);
        const int drawn = (end - first - 1) * (NoticeStyle::dot + NoticeStyle::dotGap) + NoticeStyle::wideDot;
        EXPECT_LE(drawn, inner);
    }
    // A few notices draw all their dots.
    banner.setNotices(std::vector<Notice>(3));
    EXPECT_EQ(banner.visibleDots(), (std::pair<int, int>{0, 3}));
}

TEST_F(HomeNoticesTest, ATenMebibytePopupShowsItsStartCutAndNeverHoldsTheWindow) {
    std::string content = "<p>" + std::string(100 * 1024, 'y') + "</p><p>";
    while (content.size() < (std::size_t(10) << 20)) content += "很长的公告 words ";
    content += "</p>";
    addNotice("长公告", ApiJson::array({"弹窗"}), std::nullopt, content);
    auto* home = show(new AccelHomeView(ports()));
    EXPECT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !home->isLoading();
    }, 120s));
    // Measured from here: the in-process panel writes its answer on this
    // thread too, and that is not the page's work.
    test::UiStretchMeter meter;
    elapse(600ms);
    ASSERT_NE(noticeDialog(), nullptr);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const auto stretch = meter.longest();
    auto* body = noticeDialog()->findChild<SafeRichText*>(QStringLiteral("noticeBody"));
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isCut());
    const QString plain = body->document()->toPlainText();
    EXPECT_LE(plain.size(), SafeRichTextStyle::maxShownCharacters + 1);
    EXPECT_TRUE(plain.endsWith(QChar(kCutMark)));
    EXPECT_LE(body->document()->idealWidth(), body->width() + 1) << "the long run wraps inside the dialog";
    // A few widths are tried while the layout settles; each is laid out once.
    EXPECT_LE(body->layoutRuns(), 8);
    // The goal is a frame's worth; the bound leaves room for a loaded machine
    // and instrumented builds (the in-process panel writes its answer on
    // this thread too), far below the minutes the whole text once took.
    EXPECT_LT(stretch, test::kUiStretchBound) << "the UI thread was held for " << stretch.count() << " ms";
    // Laid out for the width it is shown at, and as tall as that layout.
    EXPECT_EQ(body->laidOutWidth(), body->width());
    EXPECT_EQ(body->height(), body->measure(body->width()).height);
    EXPECT_EQ(body->layoutRuns(), 1) << "the widths the dialog tried were not laid out";
}

// A title is one line: the banner and the popup hold no more of it than the
// widest line shows, so neither measures nor elides megabytes.
TEST_F(HomeNoticesTest, ATenMebibyteTitleReachesTheBannerAndThePopupCutToALine) {
    std::string title = "公告 ";
    while (title.size() < (std::size_t(10) << 20)) title += "a very long title ";
    addNotice(title, ApiJson::array({"弹窗"}));
    auto* home = open();
    elapse(600ms);
    const qsizetype line = placeCharacters(kWidestLine, 1, NoticeStyle::titlePixelSize);
    const QString start = QString::fromStdString(title.substr(0, 64));
    auto* banner = home->noticeBanner();
    ASSERT_EQ(banner->titles().size(), 1u);
    const QString& shown = banner->titles().front();
    EXPECT_EQ(shown.size(), line + 1);
    EXPECT_TRUE(shown.startsWith(start));
    EXPECT_TRUE(shown.endsWith(QChar(kCutMark)));
    auto* dialog = noticeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), shown);
}

// A notice list of thousands is several allocations a notice: the page reads
// it where the decode left it, each notice's texts moved out, not copied.
TEST_F(HomeNoticesTest, ALongNoticeListIsReadFromItsAnswerWithoutCopiesHere) {
    if (!test::kAllocationsCounted) GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
    constexpr int kNotices = 5'000;
    ApiJson list = ApiJson::array();
    for (int i = 0; i < kNotices; ++i)
        list.push_back({{"id", i + 1}, {"title", "第 " + std::to_string(i) + " 条公告的标题，写得足够长"},
                        {"content", "<p>第 " + std::to_string(i) + " 条公告的正文，写得足够长。</p>"},
                        {"img_url", nullptr}, {"tags", ApiJson::array({"公告"})}, {"show", 1},
                        {"created_at", 1765800000}});
    // Written by the stand-in as it is and held, so its work and the page's
    // making stay off the count.
    panel::RouteScript answer;
    answer.status = 200;
    answer.body = QByteArray::fromStdString(
        ApiJson{{"status", "success"}, {"message", "操作成功"}, {"data", std::move(list)}}.dump());
    answer.hold = true;
    server->enqueue(QStringLiteral("/user/notice/fetch"), answer);
    auto* home = show(new AccelHomeView(ports()));
    ASSERT_TRUE(test::waitUntil([&] {
        QCoreApplication::processEvents();
        return server->heldCount(QStringLiteral("/user/notice/fetch")) == 1;
    }));
    pump();

    const test::AllocationCount before = test::allocationsHere;
    server->releaseHeld(QStringLiteral("/user/notice/fetch"));
    // Each turn lets the workers finish first, so the loop's own share does
    // not grow with how long they take.
    QElapsedTimer waited;
    waited.start();
    while (home->isLoading() && waited.elapsed() < 60'000) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    const test::AllocationCount after = test::allocationsHere;
    ASSERT_FALSE(home->isLoading());
    ASSERT_EQ(home->noticeBanner()->titles().size(), std::size_t(kNotices));
    // One copy of the list alone is about ten allocations a notice; the
    // page's own (a notice and its banner line) are about one.
    EXPECT_LT(after.allocations - before.allocations, std::uint64_t(4 * kNotices));
    EXPECT_LT(after.frees - before.frees, std::uint64_t(2 * kNotices));
}

TEST_F(HomeNoticesTest, AnEndlessNoticeListEndsAtTheCapAndTheWindowStaysResponsive) {
    panel::RouteScript endless;
    endless.endless = true;
    server->script(QStringLiteral("/user/notice/fetch"), endless);
    test::MemoryPeak peak;
    test::UiStretchMeter meter;
    auto* home = show(new AccelHomeView(ports()));
    const bool loaded = test::waitUntil([&] {
        peak.sample();
        return !home->isLoading();
    }, 60s);
    const auto stretch = meter.longest();
    ASSERT_TRUE(loaded) << "still loading after " << server->streamedBytes() << " bytes of notices";
    pump();
    // The list failed at the cap: no banner and no popup, the rest of the page as usual.
    EXPECT_FALSE(home->noticeBanner()->isVisible());
    EXPECT_EQ(noticeDialog(), nullptr);
    EXPECT_LT(server->streamedBytes(), qint64(64) << 20);
    EXPECT_LT(peak.growth(), (qint64(128) << 20) + test::kSanitizerMemorySlack);
    EXPECT_LT(stretch, test::kUiStretchBound) << "the UI thread was held for " << stretch.count() << " ms";

    // Once the panel answers sanely again, the next refresh shows its notices.
    server->unscript(QStringLiteral("/user/notice/fetch"));
    addNotice("恢复了");
    refresh(home);
    EXPECT_TRUE(home->noticeBanner()->isVisible());
}

TEST_F(HomeNoticesTest, SeveralNoticesPageOnlyWhenTheUserSwipes) {
    for (const char* title : {"一", "二", "三"}) addNotice(title);
    auto* home = open();
    auto* banner = home->noticeBanner();
    EXPECT_EQ(banner->chipText(), QStringLiteral("3条"));
    EXPECT_EQ(banner->dots(), (std::vector<bool>{true, false, false}));
    // Time alone never turns the page, nor does a vertical wheel turn.
    elapse(3s);
    swipe(banner->pager(), {0, -240});
    EXPECT_EQ(banner->currentIndex(), 0);

    struct Step {
        const char* name;
        std::function<void(QWidget*)> act;
        std::vector<bool> dots;
    };
    const std::vector<Step> steps = {
        {"a sideways wheel swipe", [](QWidget* p) { swipe(p, {-120, 0}); }, {false, true, false}},
        {"a small swipe does not turn", [](QWidget* p) { swipe(p, {-40, 0}); }, {false, true, false}},
        {"it adds up", [](QWidget* p) { swipe(p, {-80, 0}); }, {false, false, true}},
        {"no page past the last", [](QWidget* p) { swipe(p, {-240, 0}); }, {false, false, true}},
        {"a drag to the right goes back",
         [](QWidget* p) {
             const QPoint c = p->rect().center();
             QTest::mousePress(p, Qt::LeftButton, {}, c);
             QTest::mouseMove(p, c + QPoint(30, 0));
             QTest::mouseMove(p, c + QPoint(90, 0));
             QTest::mouseRelease(p, Qt::LeftButton, {}, c + QPoint(90, 0));
         },
         {false, true, false}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(banner->pager());
        elapse(300ms);
        EXPECT_EQ(banner->dots(), step.dots);
    }
    // A drag is not a tap: no dialog opened.
    EXPECT_EQ(noticeDialog(), nullptr);
    // A tap opens the notice of the page shown.
    QTest::mouseClick(banner->pager(), Qt::LeftButton, {}, banner->pager()->rect().center());
    elapse(300ms);
    ASSERT_NE(noticeDialog(), nullptr);
    EXPECT_EQ(titleOf(noticeDialog()), QStringLiteral("二"));
    noticeDialog()->closeWith(true);
    elapse(300ms);

    // A refresh with fewer notices keeps the index inside them.
    swipe(banner->pager(), {-120, 0});
    ASSERT_EQ(banner->currentIndex(), 2);
    server->store().removeNotices();
    addNotice("四");
    addNotice("五");
    refresh(home);
    EXPECT_EQ(banner->currentIndex(), 0);
    EXPECT_EQ(banner->dots(), (std::vector<bool>{true, false}));
    server->store().removeNotices();
    addNotice("六");
    refresh(home);
    EXPECT_EQ(banner->currentIndex(), 0);
    EXPECT_TRUE(banner->dots().empty());
    QTest::mouseClick(banner->pager(), Qt::LeftButton, {}, banner->pager()->rect().center());
    elapse(300ms);
    ASSERT_NE(noticeDialog(), nullptr);
    EXPECT_EQ(titleOf(noticeDialog()), QStringLiteral("六"));
}

TEST_F(HomeNoticesTest, TheFirstPopupNoticeShowsOncePerRun) {
    addNotice("弹窗公告不算", ApiJson::array({"弹窗公告"}));
    addNotice("第一条弹窗", ApiJson::array({"活动", "弹窗"}));
    addNotice("第二条弹窗", ApiJson::array({"弹窗"}));
    auto* home = open();
    // Half a second after the load.
    elapse(400ms);
    EXPECT_EQ(noticeDialog(), nullptr);
    elapse(200ms);
    auto* dialog = noticeDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(titleOf(dialog), QStringLiteral("第一条弹窗"));
    EXPECT_EQ(actionOf(dialog), QStringLiteral("我知道了"));
    // A tap outside leaves the popup; its button closes it.
    tapOutside(dialog);
    nav->maybePop();
    elapse(300ms);
    ASSERT_EQ(noticeDialog(), dialog);
    QTest::mouseClick(dialog->findChild<ServiceButton*>(QStringLiteral("noticeAction")), Qt::LeftButton);
    elapse(300ms);
    EXPECT_EQ(noticeDialog(), nullptr);

    // Neither refreshes nor a new home page show it again.
    refresh(home);
    refresh(home);
    EXPECT_EQ(popupsShown(), 0);
    nav.reset();
    open();
    EXPECT_EQ(popupsShown(), 0);
    EXPECT_TRUE(AccelHomeView::popupNoticeShown());
}

TEST_F(HomeNoticesTest, OnlyATagEqualToPopupCountsAndALaterOneStillPops) {
    addNotice("标签包含弹窗", ApiJson::array({"弹窗公告", "系统弹窗"}));
    auto* home = open();
    EXPECT_EQ(popupsShown(), 0);
    EXPECT_FALSE(AccelHomeView::popupNoticeShown());
    // The first tagged notice to arrive with a refresh pops then.
    addNotice("后来的弹窗", ApiJson::array({"弹窗"}));
    refresh(home);
    elapse(600ms);
    ASSERT_NE(noticeDialog(), nullptr);
    EXPECT_EQ(titleOf(noticeDialog()), QStringLiteral("后来的弹窗"));
    noticeDialog()->closeWith(true);
    EXPECT_EQ(popupsShown(), 0);
}

TEST_F(HomeNoticesTest, AHomePageGoneWithinTheDelayLeavesThePopupToTheNextOne) {
    addNotice("弹窗", ApiJson::array({"弹窗"}));
    open();
    elapse(200ms);
    nav.reset();
    elapse(1s);
    EXPECT_FALSE(AccelHomeView::popupNoticeShown());
    open();
    EXPECT_EQ(popupsShown(), 1);
    nav.reset();
    open();
    EXPECT_EQ(popupsShown(), 0);
}

TEST_F(HomeNoticesTest, ANoticeBodyReadsNothingLocalAndItsLinksOpenNothing) {
    const std::string picture = server->url().toStdString() + "/images/notice-banner.bmp";
    const std::string broken = server->url().toStdString() + "/images/missing.png";
    struct Case {
        const char* name;
        std::optional<std::string> image;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"the stand-in's picture", picture, true},
        {"a broken address", broken, false},
        {"a local file", std::string("file:///etc/hosts"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notice notice;
        notice.title = "图片";
        notice.imgUrl = c.image;
        notice.content = "<p>文字</p><img src=\"file:///etc/hosts\"><img src=\"rel.png\"><a href=\"https://e.com/\">链接</a>";
        auto* page = new QWidget;
        show(page);
        (void)showNoticeDetailDialog(page, images.get(), notice);
        elapse(300ms);
        auto* dialog = noticeDialog();
        ASSERT_NE(dialog, nullptr);
        auto* image = dialog->findChild<RemoteImage*>();
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(test::waitUntil([&] {
            QThreadPool::globalInstance()->waitForDone(10);
            QCoreApplication::processEvents();
            return image->isLoaded() || image->hasFailed();
        }));
        pump();
        EXPECT_EQ(image->isLoaded(), c.loads);
        EXPECT_EQ(image->isVisible(), c.loads) << "a failed picture takes no room";
        if (c.loads) {
            auto* scroll = dialog->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the dialog grew with the late picture";
        }
        auto* body = dialog->findChild<SafeRichText*>(QStringLiteral("noticeBody"));
        ASSERT_NE(body, nullptr);
        EXPECT_TRUE(body->isVisible());
        EXPECT_TRUE(body->requestedImages().isEmpty()) << "local and relative pictures are never fetched";
        EXPECT_TRUE(body->document()->toPlainText().contains(QStringLiteral("文字")));
        for (int y = 0; y < body->height(); y += 6)
            for (int x = 0; x < body->width(); x += 12) QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        elapse(300ms);
        EXPECT_TRUE(launcher.opened.empty());
        ASSERT_NE(noticeDialog(), nullptr) << "a click inside the body does not close the detail";
        nav.reset();
    }
}

}  // namespace
}  // namespace tessarin

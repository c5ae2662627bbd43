// The desktop sidebar offscreen over the real state holders: the 600 rule,
// the side width after the frame, the highlight, taps and the progress strip.
#include "accel/navigation/accel_sidebar.h"
#include "pages/shell_install.h"
#include "pages/theme_manager.h"
#include "providers/derived/run_derived.h"
#include "providers/derived/view_derived.h"
#include "providers/derived/navigation_derived.h"
#include "providers/runtime/families.h"
#include "providers/runtime/view_holders.h"
#include "views/service_view_fixture.h"

#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Runs the sidebar container over the base fixture's state container and controller. Two widths
// matter: the view width held in viewSizeProvider and the widget's own size. The helpers normally
// move both together, and tests set them apart on purpose. Building or resizing only lays out; the
// side width reaches its holder once frame() has run.
class SidebarTest : public test::ServiceViewTest {
protected:
    // The sidebar refers to the controller and the container, so it has to go before the base
    // class releases them.
    void TearDown() override {
        sidebar.reset();
        ServiceViewTest::TearDown();
    }
    // The view size is set before construction, so the first layout already sees the right width.
    // No frame is drawn here, which leaves the side width report pending for the caller to check.
    AccelSidebarContainer* build(double width) {
        setView(width);
        content = new QWidget;
        sidebar = std::make_unique<AccelSidebarContainer>(*container, *controller, content, nullptr, &clock);
        sidebar->resize(int(width), 800);
        sidebar->setAttribute(Qt::WA_DontShowOnScreen);
        sidebar->show();
        QCoreApplication::processEvents();
        return sidebar.get();
    }
    void setView(double width) { container->holder(viewSizeProvider).setState(Size{width, 800}); }
    // The view size changes before the widget does, so the layout that follows the resize is not
    // measured against the old view width.
    void resizeTo(int width) {
        setView(width);
        sidebar->resize(width, 800);
        QCoreApplication::processEvents();
    }
    // The frame is drawn: what waited for it runs.
    void frame() {
        frames.frame();
        QCoreApplication::processEvents();
    }
    double sideWidth() { return container->read(sideWidthProvider); }

    QWidget* content = nullptr;
    std::unique_ptr<AccelSidebarContainer> sidebar;
};

TEST_F(SidebarTest, At600TheContentStandsAloneAndAboveTheSidebarBesideIt) {
    struct Case {
        double width;
        bool sidebar;
    };
    // 600 and 601 sit on either side of the limit: at 600 the content gets all 600 pixels, at 601
    // the sidebar takes 256 and leaves 345.
    for (const Case c : {Case{600, false}, Case{601, true}, Case{400, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.width);
        build(c.width);
        EXPECT_EQ(sidebar->sidebar() != nullptr, c.sidebar);
        const int side = c.sidebar ? SidebarStyle::width : 0;
        EXPECT_EQ(sidebar->contentArea()->geometry(), QRect(side, 0, int(c.width) - side, 800));
        EXPECT_EQ(content->size(), QSize(int(c.width) - side, 800));
        if (c.sidebar) {
            // The literal pins the width itself, where the geometry checks above would follow any
            // change of the constant.
            EXPECT_EQ(sidebar->sidebar()->width(), 256);
        }
        frame();
        sidebar.reset();
    }
    // A mobile view reports no width at all.
    container->holder(sideWidthProvider).setState(-1);
    // The -1 was put in by hand and cannot come from the subtraction, which gives 500 - 500 = 0
    // here. Finding it untouched after the frame shows that nothing was written.
    build(500);
    frame();
    EXPECT_EQ(sideWidth(), -1);
}

// The reported value is the view width less the width of the content area: 1000 - 744 = 256. It
// stays the same at 1200, 1100 and 1050, as long as view and widget agree.
TEST_F(SidebarTest, TheSideWidthIsReportedAfterTheFrameAndOnlyWhenItChanged) {
    build(1000);
    EXPECT_EQ(sideWidth(), 0) << "nothing before the frame is drawn";
    frame();
    EXPECT_EQ(sideWidth(), 256);
    int reports = 0;
    // Listening starts after the first report, so the count covers later changes alone.
    kept.push_back(container->listen(sideWidthProvider, [&](const auto&, const auto&) { ++reports; }));
    resizeTo(1200);
    frame();
    EXPECT_EQ(sideWidth(), 256);
    EXPECT_EQ(reports, 0) << "an unchanged width is not written";
    // Several layouts before one frame: one report task.
    resizeTo(1100);
    resizeTo(1050);
    EXPECT_LE(frames.pendingCount(), 1u);
    frame();
    EXPECT_EQ(frames.pendingCount(), 0u) << "the report does not ask for another";
    // The view and the area disagree (the window has a border): the difference is reported.
    setView(1300);
    // The content area is now 1280 - 256 = 1024 wide, and 1300 - 1024 = 276. This is the one
    // report the listener gets to see.
    sidebar->resize(1280, 800);
    QCoreApplication::processEvents();
    frame();
    EXPECT_EQ(sideWidth(), 276);
    EXPECT_EQ(reports, 1);
}

TEST_F(SidebarTest, AResizedWindowGivesTheProxiesTheColumnsOfItsNewWidth) {
    // The window's own chain: the theme manager reports the view size and the
    // sidebar its side width, each after the frame; nothing presets the size.
    content = new QWidget;
    // The theme manager takes the bar as its child, so the `sidebar` member stays empty. `view` is
    // local and is gone before TearDown releases the container and the controller.
    auto* bar = new AccelSidebarContainer(*container, *controller, content, nullptr, &clock);
    std::unique_ptr<ThemeManager> view(installThemeManager(bar, *container));
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(1200, 820);
    view->show();
    QCoreApplication::processEvents();
    // The second frame gives work set off by the first a chance to finish. That a single frame is
    // enough is checked separately at the end.
    frame();
    frame();
    // Standard layout: content width / 250 rounded up.
    struct Step {
        int width;
        std::int64_t columns;
    };
    // With 256 taken off, 1200 leaves 944, or 3.8 columns, rounded up to 4; 800 leaves 544, giving
    // 3; 1000 leaves 744, just under three full columns; 1440 leaves 1184, giving 5. Coming back
    // to 1200 shows that the result does not depend on the direction of the change.
    for (const Step step : {Step{1200, 4}, Step{800, 3}, Step{1200, 4}, Step{1000, 3}, Step{1440, 5}}) {
        SCOPED_TRACE(step.width);
        view->resize(step.width, 820);
        QCoreApplication::processEvents();
        frame();
        frame();
        EXPECT_EQ(container->read(viewSizeProvider).width, step.width);
        EXPECT_EQ(sideWidth(), SidebarStyle::width);
        EXPECT_EQ(container->read(contentWidthProvider), step.width - SidebarStyle::width);
        EXPECT_EQ(container->read(proxiesColumnsProvider), step.columns);
    }
    // One frame after a resize is enough: the width is never reported against a stale view size.
    int reports = 0;
    // The step from 1440 to 900 must go from 5 columns to 3, since 644 / 250 is 2.6. A side width
    // taken against the old view size would be 1440 - 644 = 796 and would show up as a report.
    kept.push_back(container->listen(sideWidthProvider, [&](const auto&, const auto&) { ++reports; }));
    view->resize(900, 820);
    QCoreApplication::processEvents();
    frame();
    EXPECT_EQ(container->read(proxiesColumnsProvider), 3);
    EXPECT_EQ(reports, 0) << "the side width did not change";
}

TEST_F(SidebarTest, ItemsHighlightTheCurrentPageAndTapsSetTheLabel) {
    build(1000);
    AccelSidebar* bar = sidebar->sidebar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->items().size(), 3u);
    const std::vector<QString> labels{QStringLiteral("仪表盘"), QStringLiteral("套餐商城"), QStringLiteral("用户中心")};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bar->items()[i]->text(), labels[i]);
        EXPECT_EQ(bar->items()[i]->size(), QSize(207, 40));
    }
    // The start label, dashboard, is none of the three: home is highlighted.
    ASSERT_EQ(container->read(currentPageLabelProvider), PageLabel::dashboard);
    EXPECT_TRUE(bar->items()[0]->isSelected());
    EXPECT_FALSE(bar->items()[1]->isSelected());

    // The fixture has animations switched off, so the highlight can be checked right after the
    // click, without moving the clock.
    QTest::mouseClick(bar->items()[1], Qt::LeftButton);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::plans);
    EXPECT_TRUE(bar->items()[1]->isSelected());
    EXPECT_FALSE(bar->items()[0]->isSelected());
    // The selection moves over 200 ms on the frame clock.
    clock.setAnimationsEnabled(true);
    QTest::mouseClick(bar->items()[0], Qt::LeftButton);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::home);
    // 100 ms is half of the move, so the value has to lie strictly between the ends. The further
    // 150 ms bring it to 250 ms, past the end. isSelected() tells which item is current,
    // selection() how far its highlight has come.
    elapse(100ms);
    EXPECT_GT(bar->items()[0]->selection(), 0.0);
    EXPECT_LT(bar->items()[0]->selection(), 1.0);
    elapse(150ms);
    EXPECT_EQ(bar->items()[0]->selection(), 1.0);
    EXPECT_EQ(bar->items()[1]->selection(), 0.0);

    // A tap on the selected item sets the same label again.
    int told = 0;
    kept.push_back(container->listen(currentPageLabelProvider, [&](const auto&, const auto&) { ++told; }));
    QTest::mouseClick(bar->items()[0], Qt::LeftButton);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::home);
    EXPECT_TRUE(bar->items()[0]->isSelected());

    // The user card is a second way to the profile page, so the third item has to light up
    // although it was not tapped itself.
    QTest::mouseClick(bar->userCard(), Qt::LeftButton);
    EXPECT_EQ(container->read(currentPageLabelProvider), PageLabel::profile);
    EXPECT_TRUE(bar->items()[2]->isSelected());
}

TEST_F(SidebarTest, TheStripShowsOnlyWideAndWhileTheProxiesLoad) {
    build(1000);
    AccelSidebar* bar = sidebar->sidebar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->progressStrip()->isVisible());
    container->holder(loadingProvider(LoadingTag::proxies)).setState(true);
    // No events are processed between the flag and this check, so the strip has to follow the
    // holder at once.
    EXPECT_TRUE(bar->progressStrip()->isVisible());
    EXPECT_EQ(bar->progressStrip()->geometry(), QRect(256 - SidebarStyle::stripWidth, 0, SidebarStyle::stripWidth, 800));
    // The profiles flag goes up before the proxies flag comes down, so a strip that followed
    // either flag would still be visible.
    container->holder(loadingProvider(LoadingTag::profiles)).setState(true);
    container->holder(loadingProvider(LoadingTag::proxies)).setState(false);
    EXPECT_FALSE(bar->progressStrip()->isVisible()) << "only the proxies' flag counts";
    // Narrow: no sidebar, no strip, even while loading.
    container->holder(loadingProvider(LoadingTag::proxies)).setState(true);
    // The proxies flag stays set while the width goes to 600 and back, so the returning sidebar
    // must read its present value, with no change to announce it. The sidebar is fetched anew
    // afterwards because `bar` dates from before it was removed.
    resizeTo(600);
    EXPECT_EQ(sidebar->sidebar(), nullptr);
    resizeTo(900);
    ASSERT_NE(sidebar->sidebar(), nullptr);
    EXPECT_TRUE(sidebar->sidebar()->progressStrip()->isVisible());
}

// Dashboard and home share one text, so a label cannot be recovered from what is shown. The table
// is written by hand: a new page label is covered once it gets a row here.
TEST(SidebarLabels, EveryPageLabelHasItsText) {
    const std::vector<std::pair<PageLabel, const char*>> table = {
        {PageLabel::dashboard, "仪表盘"}, {PageLabel::proxies, "代理"},    {PageLabel::profiles, "配置"},
        {PageLabel::tools, "工具"},       {PageLabel::logs, "日志"},       {PageLabel::requests, "请求"},
        {PageLabel::resources, "资源"},   {PageLabel::connections, "连接"}, {PageLabel::home, "仪表盘"},
        {PageLabel::plans, "套餐商城"},   {PageLabel::more, "更多"},       {PageLabel::profile, "用户中心"},
    };
    for (const auto& [label, text] : table) EXPECT_EQ(sidebarLabel(label), QString::fromUtf8(text));
}

}  // namespace
}  // namespace tessarin

/*
 * Checks popup menus at two levels: the placement arithmetic on plain sizes and points, and then
 * whole menus opened from an anchor box inside a navigator. The fixture puts the navigator beside
 * a sidebar, and its helper builds a box whose button or open() call pushes the menu as a second
 * route. From there the tests click, press Esc or resize, and read back geometry, route count and
 * the box's open flag. Transitions run on a manual clock, so a test must advance it before it
 * reads a state that a transition brings about.
 */
#include "manual_clock.h"
#include "widgets/animated_cross_slide.h"
#include "widgets/navigator.h"
#include "widgets/popup.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The target gives the card's right edge and its top, not its top left corner. The expected x is
// the target less the card's width, held 16 inside the right edge and then never below 0. For
// target x 840 and width 200 that is 640, cut to 800 - 16 - 200 = 584; for target x 50 it is -150,
// raised to 0.
TEST(PopupPlacementTest, PlacesTheCardByTheTargetInsideTheAreaLessTheMargin) {
    struct Case {
        const char* name;
        QSize area, card;
        QPoint target;
        QRect expected;
    };
    const std::vector<Case> cases{
        {"room everywhere", {800, 600}, {200, 100}, {400, 100}, {200, 100, 200, 100}},
        {"right-edge anchor keeps 16 from the right", {800, 600}, {200, 100}, {800 - 48 + 48 + 40, 100},
         {800 - 16 - 200, 100, 200, 100}},
        {"overflow at the bottom is lifted 16 above it", {800, 600}, {200, 300}, {400, 500},
         {200, 600 - 16 - 300, 200, 300}},
        {"left of the area is never crossed", {800, 600}, {200, 100}, {50, 20}, {0, 20, 200, 100}},
        {"larger than the area: at 0 and cut", {300, 200}, {400, 500}, {250, 30}, {0, 0, 300, 200}},
        {"larger than the area less the margin: at 0", {300, 200}, {290, 190}, {250, 30}, {0, 0, 290, 190}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PopupPlacement::place(c.area, c.card, c.target), c.expected) << c.name;
    }
    // The target: anchor + extra offset + one icon button right and 32 down.
    EXPECT_EQ(PopupPlacement::target({100, 40}, {0, 0}), QPoint(148, 72));
    // The extra offset is added to the fixed step: 40 + 20 + 32 = 92 down, with x unchanged at 100
    // + 48.
    EXPECT_EQ(PopupPlacement::target({100, 40}, {0, 20}), QPoint(148, 92));
}

class PopupTest : public test::ManualClockTest {
protected:
    PopupTest() {
        window.resize(1000, 600);
        // A sidebar beside the page's own navigator, as on the wide layouts.
        auto* sidebar = new QWidget(&window);
        sidebar->setGeometry(0, 0, 200, 600);
        page = new QWidget();
        // The page becomes the navigator's first route, so an open menu makes the route count 2.
        nav = new Navigator(page, &window, &clock);
        nav->setGeometry(200, 0, 800, 600);
        window.show();
    }
    // The box is a child of the page, so the position is in page coordinates and leaves out the
    // sidebar's 200. The items are copied into the menu builder, so they need not outlive this
    // call.
    CommonPopupBox* makeBox(std::vector<PopupMenuItemData> items, QPoint at) {
        auto* box = new CommonPopupBox(
            [](const CommonPopupBox::Open& open) {
                auto* button = new QPushButton(QStringLiteral("more"));
                button->setFixedSize(40, 40);
                // The callback is captured by copy, since the reference parameter cannot be relied
                // on once the builder has returned. The 20 shifts the menu down from its normal
                // place.
                QObject::connect(button, &QPushButton::clicked, [open] { open({0, 20}); });
                return button;
            },
            [this, items] { return new CommonPopupMenu(items, nullptr, &clock); }, page, &clock);
        box->setGeometry(QRect(at, QSize(40, 40)));
        box->show();
        return box;
    }
    // Gives null when the top route's page is no popup menu, for instance once the menu's route is
    // gone.
    CommonPopupMenu* menu() { return qobject_cast<CommonPopupMenu*>(nav->topRoute()->page()); }
    // Sends a press without a release, so a layer clicked this way has to act on the press alone.
    static void click(QWidget* w, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
    }

    QWidget window;
    QWidget* page = nullptr;
    Navigator* nav = nullptr;
};

PopupMenuItemData entry(std::string label, std::function<void()> action, std::optional<std::string> icon = {},
                        bool danger = false, std::vector<PopupMenuItemData> sub = {}) {
    return {std::move(label), std::move(action), std::move(icon), danger, std::move(sub)};
}

// One entry of each kind: plain, disabled through its empty action, one with sub-entries, and a
// dangerous one. The log is held by pointer and must outlive the clicks. "More" has an action of
// its own as well, so a test can tell that it is not run.
std::vector<PopupMenuItemData> sampleItems(std::vector<std::string>* log) {
    std::vector<PopupMenuItemData> items;
    items.push_back(entry("Edit", [log] { log->push_back("edit"); }, "edit"));
    items.push_back(entry("Disabled", {}));
    items.push_back(entry("More", [log] { log->push_back("more-own"); }, "more_vert", false,
                          {entry("Inner", [log] { log->push_back("inner"); })}));
    items.push_back(entry("Delete", [log] { log->push_back("delete"); }, std::nullopt, true));
    return items;
}

TEST_F(PopupTest, OpensBesideItsAnchorInThePageAreaWhateverTheSidebar) {
    std::vector<std::string> log;
    auto* box = makeBox(sampleItems(&log), {300, 100});
    QTest::mouseClick(qobject_cast<QPushButton*>(box->findChild<QPushButton*>()), Qt::LeftButton);
    ASSERT_TRUE(box->isOpen());
    advance(300ms);
    auto* card = menu();
    ASSERT_NE(card, nullptr);
    // Right edge at the anchor's left + 48, top 52 below the anchor's top,
    // in the page area, not a sidebar width away.
    EXPECT_EQ(card->geometry().right() + 1, 300 + 48);
    // 32 of the normal step plus the 20 that the button passes to open.
    EXPECT_EQ(card->geometry().top(), 100 + 52);
    EXPECT_GE(card->width(), 200);
    EXPECT_EQ(nav->routeCount(), 2);
    // A click outside closes it and clears the open flag.
    auto* layer = qobject_cast<RouteLayer*>(card->parentWidget());
    EXPECT_EQ(layer->accessibleName(), QStringLiteral("Dismiss"));
    // The point is above the card, whose top is at 152, so it hits the layer's free area.
    click(layer, {10, 10});
    advance(300ms);
    EXPECT_EQ(nav->routeCount(), 1);
    EXPECT_FALSE(box->isOpen());
    EXPECT_TRUE(log.empty());
}

TEST_F(PopupTest, EscClosesThePopup) {
    std::vector<std::string> log;
    auto* box = makeBox(sampleItems(&log), {300, 100});
    box->open();
    advance(300ms);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes straight to the menu, so the test does not depend on which widget has the
    // focus.
    QCoreApplication::sendEvent(menu(), &esc);
    advance(300ms);
    EXPECT_FALSE(box->isOpen());
}

TEST_F(PopupTest, EntriesActAfterClosingAndDisabledOnesAreInertAndFaded) {
    std::vector<std::string> log;
    auto* box = makeBox(sampleItems(&log), {300, 100});
    box->open();
    advance(300ms);
    const auto entries = menu()->list()->entries();
    ASSERT_EQ(entries.size(), 4);
    // No divider after the last entry.
    EXPECT_TRUE(entries[0]->hasDivider());
    EXPECT_FALSE(entries[3]->hasDivider());
    // Disabled: faded to 77 and inert.
    EXPECT_FALSE(entries[1]->isEnabled());
    EXPECT_EQ(entries[1]->contentColor().alpha(), 77);
    QTest::mouseClick(entries[1], Qt::LeftButton);
    EXPECT_TRUE(box->isOpen());
    // Danger in the error colours.
    const auto& colors = currentTheme().colors;
    EXPECT_EQ(entries[3]->contentColor(), colors.onError);
    EXPECT_EQ(entries[3]->containerColor(), colors.error);
    EXPECT_EQ(entries[0]->containerColor(), overlaySurface(colors, OverlayKind::menu));
    // The route is already closing when the action runs.
    bool closingWhenRun = false;
    // Each route change notes whether the log is still empty. The flag ends up true only if the
    // last change came before the action logged anything, which fixes the order: close first, then
    // act.
    QObject::connect(nav, &Navigator::routesChanged, [&] { closingWhenRun = log.empty(); });
    QTest::mouseClick(entries[0], Qt::LeftButton);
    // No time has passed since the click: the action and the route's removal are immediate, while
    // the open flag is checked only after the closing time.
    EXPECT_EQ(log, std::vector<std::string>{"edit"});
    EXPECT_TRUE(closingWhenRun);
    EXPECT_EQ(nav->routeCount(), 1);
    advance(300ms);
    EXPECT_FALSE(box->isOpen());
}

TEST_F(PopupTest, SubMenuKeepsThePopupOpenAndItsBackReturns) {
    std::vector<std::string> log;
    auto* box = makeBox(sampleItems(&log), {300, 100});
    box->open();
    advance(300ms);
    auto* list = menu()->list();
    QTest::mouseClick(list->entries()[2], Qt::LeftButton);
    EXPECT_TRUE(box->isOpen());
    EXPECT_TRUE(log.empty()) << "an entry with sub-entries ignores its own action";
    EXPECT_TRUE(list->subMenuShown());
    EXPECT_EQ(list->subMenuTitle(), QStringLiteral("More"));
    advance(125ms);
    // 125 ms falls inside the slide, so its position has to be strictly between both ends; the
    // next 200 ms bring it to rest.
    EXPECT_GT(list->slide()->t(), 0.0);
    EXPECT_LT(list->slide()->t(), 1.0);
    advance(200ms);
    ASSERT_NE(list->nested(), nullptr);
    ASSERT_EQ(list->nested()->entries().size(), 1);
    // Pending events, such as layout requests, are delivered first so that the sizes below are the
    // settled ones.
    QCoreApplication::sendPostedEvents();
    auto* inner = list->nested()->entries()[0];
    EXPECT_TRUE(inner->isVisible());
    EXPECT_GE(inner->width(), 200);
    EXPECT_EQ(inner->height(), inner->sizeHint().height());
    EXPECT_GE(list->entries()[0]->width(), 200);
    EXPECT_EQ(menu()->height(), menu()->sizeHint().height()) << "the card follows the sub-menu's size";
    QTest::mouseClick(list->backButton(), Qt::LeftButton);
    // The flag turns at once on the click, but the slide needs time to get back to its first side.
    EXPECT_FALSE(list->subMenuShown());
    advance(300ms);
    EXPECT_EQ(list->slide()->crossSlideState(), CrossSlideState::showFirst);
    // The nested entry acts like any other.
    QTest::mouseClick(list->entries()[2], Qt::LeftButton);
    advance(300ms);
    QTest::mouseClick(list->nested()->entries()[0], Qt::LeftButton);
    EXPECT_EQ(log, std::vector<std::string>{"inner"});
    advance(300ms);
    EXPECT_FALSE(box->isOpen());
}

TEST_F(PopupTest, CardFollowsItsAnchorAfterAResize) {
    std::vector<std::string> log;
    auto* box = makeBox(sampleItems(&log), {700, 100});
    box->open();
    advance(300ms);
    // The right edge is at 700 + 48 = 748, inside the limit of 800 - 16 = 784, so nothing is
    // clamped yet.
    const QRect before = menu()->geometry();
    // The anchor keeps to the page's right edge as the page narrows.
    nav->resize(600, 600);
    // Keeps the same 60 between the box and the right edge: 800 - 740 before, 600 - 540 now.
    box->move(500, 100);
    // Only the clamp acts before the frame; the anchor is followed after it.
    EXPECT_EQ(menu()->geometry().right() + 1, 600 - 16);
    advance(16ms);
    // The new anchor gives 548, less than the limit of 584, so the card leaves the clamped place
    // and moves left.
    EXPECT_EQ(menu()->geometry().right() + 1, std::min(500 + 48, 600 - 16));
    EXPECT_NE(menu()->geometry(), before);
}

TEST_F(PopupTest, ACardTallerThanTheAreaIsCutAndScrolls) {
    std::vector<PopupMenuItemData> items;
    // The count only has to make the list taller than the area's 600, which takes more than 15 per
    // entry.
    for (int i = 0; i < 40; ++i) items.push_back(entry("Entry " + std::to_string(i), [] {}));
    auto* box = makeBox(items, {300, 100});
    box->open();
    advance(300ms);
    // Keeping 16 free at the bottom would put the top below zero, so 0 wins and the height is cut
    // to the full 600, without a margin.
    EXPECT_EQ(menu()->geometry().top(), 0);
    EXPECT_EQ(menu()->height(), 600);
    EXPECT_GT(menu()->scrollArea()->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace tessarin

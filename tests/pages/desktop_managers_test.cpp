#include "pages/status_overlay.h"
#include "pages/theme_manager.h"
#include "pages/tray_manager.h"

#include "common/text_scale.h"
#include "l10n/l10n.h"
#include "widgets/buttons.h"

#include "support/test_support.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// --- tray -------------------------------------------------------------------

class TrayManagerTest : public ::testing::Test {
protected:
    // The menu labels are translated texts, so English must be loaded before a menu is built. A
    // failed assertion here also keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en")))); }

    // The actions write to one list, so a test can check their order as well as whether they ran.
    // They capture the fixture, which outlives the managers created inside a test.
    TrayActions recorders() {
        TrayActions a;
        a.show = [this] { calls.push_back("show"); };
        a.changeMode = [this](Mode m) { calls.push_back("mode:" + std::string(enumName(m))); };
        a.renderActive = [this] { calls.push_back("active"); };
        return a;
    }

    RecordingTrayPlatform platform;
    std::vector<std::string> calls;
};

TEST_F(TrayManagerTest, UpdateDrawsIconTooltipAndMenuAndChoicesRunTheirItem) {
    TrayManager tray(platform, recorders());
    TrayState state;
    // With both flags set the icon must be the TUN one, not one for merely running.
    state.isStart = true;
    state.tunEnable = true;
    ASSERT_TRUE(test::waitFor(tray.update(state)));
    EXPECT_EQ(platform.icon, TrayIconKind::tun);
    EXPECT_EQ(platform.toolTip, QStringLiteral("Tessarin"));
    ASSERT_EQ(platform.menu.size(), 14u);
    EXPECT_EQ(platform.menu[7], (TrayEntry{TrayItemKind::checkbox, QStringLiteral("TUN"), true}));

    // The manager has registered itself as the platform's listener, so calling it directly stands
    // for a user's click.
    platform.listener->onTrayIconClicked();
    platform.listener->onTrayItemChosen(4);  // Global
    platform.listener->onTrayItemChosen(99);  // not in the menu
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "mode:global", "active"}));

    (void)tray.destroy();
    EXPECT_TRUE(platform.destroyed);
}

TEST_F(TrayManagerTest, WithoutATrayItSaysWhyAndDrawsNothing) {
    test::LogCapture logs;
    platform.unavailable = QStringLiteral("the desktop shows no system tray");
    TrayManager tray(platform, recorders());
    auto done = tray.update(TrayState{});
    ASSERT_TRUE(test::waitFor(done));
    // Waiting on a future rethrows an exception stored in it. A missing tray must therefore end as
    // a normal result, with the reason only in the log.
    EXPECT_NO_THROW(done.waitForFinished());
    EXPECT_EQ(platform.menuUpdates, 0);
    EXPECT_EQ(platform.listener, nullptr);
    EXPECT_TRUE(logs.containsLine("tray unavailable: the desktop shows no system tray"));
}

// --- notices ----------------------------------------------------------------

class StatusManagerTest : public ::testing::Test {
protected:
    StatusManagerTest() : overlay(new QWidget, queue) { overlay.resize(1200, 800); }

    // Declaration order matters: the queue refers to the scheduler and the overlay to the queue,
    // so each is built after what it uses and destroyed before it.
    ManualScheduler scheduler;
    StatusQueue queue{scheduler};
    StatusManager overlay;
};

TEST_F(StatusManagerTest, TheCardSitsTopRightAtMost500WideAndShowsThreeLines) {
    overlay.show();
    // Five lines are more than the card shows, so the text has to be cut.
    queue.message("line one is here\nline two is here\nline three\nline four\nline five");
    NoticeCard* card = overlay.currentCard();
    ASSERT_NE(card, nullptr);
    const int margin = NoticeCard::shadowMargin();
    const QRect layer = overlay.layer()->geometry();
    // The card itself, without its shadow.
    EXPECT_EQ(layer.top() + margin, 96 + 8);
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the edge.
    // Without its shadow the card ends 12 short of the window's 1200.
    EXPECT_EQ(layer.right() + 1 - margin, 1200 - 12);
    EXPECT_EQ(layer.width() - 2 * margin, 500);
    EXPECT_GE(layer.height() - 2 * margin, NoticeCardStyle::minHeight);

    const QStringList lines = card->shownLines();
    ASSERT_EQ(lines.size(), 3);
    // The character is the ellipsis that marks the cut at the end of the third line.
    EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();

    // Less than 500 of room: the card takes what there is.
    overlay.resize(300, 800);
    // 300 less 12 on each side leaves 276, which is under the 500 limit.
    EXPECT_EQ(overlay.layer()->width() - 2 * margin, 300 - 2 * 12);

    // A short text is one line.
    scheduler.advance(3s);
    // The first notice has run out by now; otherwise this one would wait behind it and the current
    // card would still be the long one.
    queue.message("copied");
    ASSERT_NE(overlay.currentCard(), nullptr);
    EXPECT_EQ(overlay.currentCard()->shownLines(), QStringList{QStringLiteral("copied")});
    scheduler.advance(3s);
    EXPECT_EQ(overlay.currentCard(), nullptr);
    EXPECT_FALSE(overlay.layer()->isVisible());
}

// The next notice replaces the one before in place: the layer moves from the
// old card's size to the new one's instead of vanishing and reappearing.
TEST_F(StatusManagerTest, TheNextNoticeGrowsTheLayerFromTheOldSize) {
    overlay.show();
    queue.message("copied");
    // Waits behind the first notice, so the geometry read next is still that of the short card.
    queue.message("line one is here\nline two is here\nline three");
    const QRect shortLayer = overlay.layer()->geometry();
    scheduler.advance(3s);
    NoticeCard* card = overlay.currentCard();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->shownLines().size(), 3);
    // The width stays as it is, so the new card's height at that width is where the layer must end
    // up.
    const int target = card->heightFor(shortLayer.width());
    ASSERT_GT(target, shortLayer.height());
    EXPECT_TRUE(overlay.layer()->isVisible());
    EXPECT_EQ(overlay.layer()->geometry(), shortLayer) << "the size change starts from the old card";
    // Nothing advances the manual scheduler here: the growth runs on real time and has to be
    // waited for.
    EXPECT_TRUE(test::waitUntil([&] { return overlay.layer()->height() == target; }));
    EXPECT_EQ(overlay.layer()->y(), shortLayer.y()) << "the layer's top stays put";
}

// Where the card shows on screen: its own rectangle cut by every widget
// between it and the overlay.
QRect shownRect(const QWidget* card, const QWidget* root) {
    // All rectangles are mapped to the root's coordinates so that they can be intersected. A card
    // 500 wide inside a parent only 100 wide would come out as 100, which the card's own size
    // would not reveal. The root itself does not cut.
    QRect shown(card->mapTo(root, QPoint(0, 0)), card->size());
    for (const QWidget* w = card->parentWidget(); w && w != root; w = w->parentWidget())
        shown &= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
    return shown;
}

// Each notice of a run reads like the first: after the layer went empty, the
// next card is not left at a widget's default size.
TEST_F(StatusManagerTest, EveryLaterNoticeIsAsLargeAsTheFirst) {
    overlay.show();
    const QString longText = QStringLiteral("line one is here\nline two is here\nline three\nline four");
    const int margin = NoticeCard::shadowMargin();
    // Each round ends with no card, so the second and third start from an emptied layer, which is
    // the case in question.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        queue.message(longText.toStdString());
        NoticeCard* card = overlay.currentCard();
        ASSERT_NE(card, nullptr);
        // The host the card is drawn in, also while it fades in.
        const QRect layer = overlay.layer()->geometry();
        EXPECT_EQ(layer.width() - 2 * margin, 500);
        EXPECT_EQ(card->parentWidget()->size(), layer.size());
        EXPECT_EQ(card->size(), layer.size());
        // The card can still be left of its host while it enters, and the visible part would then
        // be cut. Its sizes are checked before this wait, its visible area after it.
        ASSERT_TRUE(test::waitUntil([&] { return overlay.currentCard() == card && card->pos().x() >= 0; }));
        const QRect shown = shownRect(card, &overlay);
        EXPECT_EQ(shown, layer);
        EXPECT_GE(shown.height() - 2 * margin, NoticeCardStyle::minHeight);
        const QStringList lines = card->shownLines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
        scheduler.advance(3s);
        ASSERT_EQ(overlay.currentCard(), nullptr);
    }
    // A narrower window after the layer went empty: the next card takes the room there is.
    overlay.resize(300, 800);
    queue.message("copied");
    NoticeCard* card = overlay.currentCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->parentWidget()->width() - 2 * margin, 300 - 2 * 12);
    EXPECT_GE(card->parentWidget()->height() - 2 * margin, NoticeCardStyle::minHeight);
}

TEST_F(StatusManagerTest, ASwipeDismissesAndTheButtonRunsItsActionOnce) {
    overlay.show();
    int runs = 0;
    queue.message("swipe me");
    queue.message("with action", MessageActionState{"Undo", [&] { ++runs; }});
    NoticeCard* card = overlay.currentCard();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->actionButton(), nullptr);
    // The drag starts 40 from the right edge and moves left by half the card's width, so on a card
    // this wide it also ends inside it.
    const QPoint from(card->width() - 40, card->height() / 2);
    QTest::mousePress(card, Qt::LeftButton, {}, from);
    QTest::mouseMove(card, from - QPoint(card->width() / 2, 0));
    QTest::mouseRelease(card, Qt::LeftButton, {}, from - QPoint(card->width() / 2, 0));
    ASSERT_EQ(queue.shown().size(), 1u);
    EXPECT_EQ(queue.shown().back().text, "with action");

    // The swipe dismissed the earlier card, so the pointer must be fetched again before use.
    card = overlay.currentCard();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->actionButton(), nullptr);
    EXPECT_EQ(card->actionButton()->text(), QStringLiteral("Undo"));
    QTest::mouseClick(card->actionButton(), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    // The scheduler was never advanced, so it was the click that removed the notice and not its
    // time running out.
    EXPECT_TRUE(queue.shown().empty());
}

// --- theme --------------------------------------------------------------------

ThemeProps::TextScale textScale(bool enable, double scale) {
    ThemeProps::TextScale t;
    t.enable = enable;
    t.scale = scale;
    return t;
}

TEST(ThemeManagerTest, TheEffectiveTextScaleIsClamped) {
    const double platform = TextScale::platformDefault();
    struct Case {
        ThemeProps::TextScale setting;
        double platformFactor;
        double expected;
    };
    // With the setting enabled its own scale counts and the platform's is ignored: 0.8 on a
    // platform of 1.5 stays 0.8. Disabled, the platform's factor counts and the scale is ignored.
    // Either one is held between 0.8 and 1.4, so a platform of 1.5 gives 1.4 and one of 0.7 gives
    // 0.8.
    const std::vector<Case> cases = {
        {textScale(true, 1.2), 1.0, 1.2},  {textScale(true, 0.5), 1.0, 0.8}, {textScale(true, 2.0), 1.0, 1.4},
        {textScale(true, 0.8), 1.5, 0.8},  {textScale(false, 1.2), 1.5, 1.4}, {textScale(false, 2.0), 0.7, 0.8},
        {textScale(false, 1.2), 1.1, 1.1},
    };
    for (const auto& c : cases) {
        TextScale::setPlatformDefault(c.platformFactor);
        EXPECT_DOUBLE_EQ(ThemeManager::effectiveScale(c.setting), c.expected)
            << c.setting.enable << " " << c.setting.scale << " on " << c.platformFactor;
    }
    // The platform default is shared by the whole process, so later tests would otherwise see the
    // last case's factor.
    TextScale::setPlatformDefault(platform);
}

TEST(ThemeManagerTest, EachBuildMakesFreshMetricsAndTheViewSizeFollowsResizes) {
    const double before = TextScale::current();
    // Declared before the manager, whose callback writes to it by reference, so that it is
    // destroyed after it.
    std::vector<Size> sizes;
    auto* label = new QWidget;
    ThemeManager manager(label, [&](const Size& s) { sizes.push_back(s); });
    manager.build(textScale(true, 1.2));
    const auto first = ThemeManager::measure();
    ASSERT_NE(first, nullptr);
    EXPECT_DOUBLE_EQ(first->textScale(), 1.2);
    EXPECT_DOUBLE_EQ(ThemeManager::theme()->textScale(), 1.2);
    EXPECT_DOUBLE_EQ(TextScale::current(), 1.2);
    manager.build(textScale(true, 1.2));
    // The scale is the same as before, yet a second build must not hand back the earlier metrics.
    EXPECT_NE(ThemeManager::measure(), first);

    // The one-line heights follow the scale.
    const double at12 = ThemeManager::measure()->bodyMediumHeight();
    manager.build(textScale(true, 1.0));
    EXPECT_GT(at12, ThemeManager::measure()->bodyMediumHeight());

    manager.resize(800, 600);
    manager.show();
    manager.resize(1200, 700);
    QCoreApplication::processEvents();
    ASSERT_FALSE(sizes.empty());
    // Only the last report is checked, since the number of sizes reported on the way is not fixed.
    EXPECT_EQ(sizes.back(), (Size{1200, 700}));
    EXPECT_EQ(label->size(), QSize(1200, 700));
    TextScale::setCurrent(before);
}

}  // namespace
}  // namespace tessarin

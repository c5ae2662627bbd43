// The proxy card: its geometry, its delay line, the delay tests of one proxy
// and of a group, and the choice of a proxy by group type.

#include "views/proxies/delay_test.h"
#include "views/proxies/proxy_card.h"
#include "views_fixture.h"

#include "common/measure.h"
#include "providers/derived/run_derived.h"
#include "providers/settings/settings_holders.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Scaled line heights plus fixed parts. At scale 1.0 expand comes to 2 * 20 + 16 + 28 + 16 + 6 =
// 106, shrink to 84 and min to 64. At 1.3 the lines grow to 26 and 20.8 while the 28 and the 6
// stay, which makes expand 127.6.
TEST(ProxyCardGeometry, HeightsFollowTheOneLineHeightsAndTheTextScale) {
    // Line heights of the type scale: bodyMedium 20, bodySmall 16, labelSmall 16.
    struct Case {
        ProxyCardType type;
        double scale;
        double height;
    };
    const Case cases[] = {
        {ProxyCardType::expand, 1.0, 2 * 20 + 16 + 28 + 16 + 6},
        {ProxyCardType::shrink, 1.0, 2 * 20 + 16 + 28},
        {ProxyCardType::min, 1.0, 20 + 16 + 28},
        {ProxyCardType::expand, 1.3, 2 * 26 + 20.8 + 28 + 20.8 + 6},
        {ProxyCardType::shrink, 1.3, 2 * 26 + 20.8 + 28},
        {ProxyCardType::min, 1.3, 26 + 20.8 + 28},
    };
    for (const auto& c : cases) {
        Measure measure(TextTheme{}, c.scale);
        EXPECT_NEAR(getItemHeight(c.type, measure), c.height, 0.01)
            << enumName(c.type) << " at " << c.scale;
    }
}

// The offset is row * (height + 8) - 8, with row = index / columns rounded down. For index 7 in 3
// columns at height 64 that is row 2, so 2 * 72 - 8 = 136.
TEST(ProxyCardGeometry, ScrollOffsetOfTheSelectedRow) {
    struct Case {
        std::int64_t index, columns;
        double height, offset;
    };
    const Case cases[] = {
        {0, 2, 100, -8},       // first row: the caller's top padding makes it 8
        {1, 2, 100, -8},       // still the first row
        {2, 2, 100, 100},      // second row
        {5, 2, 100, 208},      // third row: two rows and one gap
        {7, 3, 64, 136},       // third row of three columns
        {11, 4, 106, 2 * 106 + 8},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scrollToSelectedOffset(c.index, c.columns, c.height), c.offset)
            << c.index << "/" << c.columns;
}

// A missing value means untested and 0 means a test is running; negative values read as a timeout,
// -5000 just like -1. Green ends at 599, so the pair 599 and 600 pins that limit.
TEST(ProxyCardDelayLine, ShowsTheDisplayedValueByThresholds) {
    const QColor theme(0xFF6750A4);
    struct Case {
        std::optional<std::int64_t> value;
        DelayShow show;
        QString text;
        QRgb color;
    };
    const Case cases[] = {
        {std::nullopt, DelayShow::bolt, {}, theme.rgba()},
        {0, DelayShow::testing, {}, theme.rgba()},
        {-1, DelayShow::timeout, QStringLiteral("Timeout"), kDelayRed},
        {-5000, DelayShow::timeout, QStringLiteral("Timeout"), kDelayRed},
        {1, DelayShow::value, QStringLiteral("1 ms"), kDelayGreen},
        {599, DelayShow::value, QStringLiteral("599 ms"), kDelayGreen},
        {600, DelayShow::value, QStringLiteral("600 ms"), 0xFFC57F0A},
        {4200, DelayShow::value, QStringLiteral("4200 ms"), kDelayAmber},
    };
    for (const auto& c : cases) {
        const DelayLook look = delayLookFor(c.value, theme);
        EXPECT_EQ(look.show, c.show) << c.value.value_or(-99);
        EXPECT_EQ(look.text, c.text);
        EXPECT_EQ(look.color.rgba(), c.color) << c.value.value_or(-99);
        EXPECT_EQ(look.tappable(), c.show != DelayShow::testing);
    }
}

// The five groups cover the group types that treat a choice differently. Auto is both a member of
// Proxy and a group of its own, currently on JP, so cards of Proxy can show a proxy that stands
// for another one.
class ProxyCardTest : public test::ViewsTest {
protected:
    void SetUp() override {
        ViewsTest::SetUp();
        setGroups({group("Proxy", GroupType::Selector, {proxy("Auto", "URLTest"), proxy("HK"), proxy("JP")}),
                   group("Auto", GroupType::URLTest, {proxy("HK"), proxy("JP")}, "JP"),
                   group("Fallback", GroupType::Fallback, {proxy("HK"), proxy("JP")}, "HK"),
                   group("Balance", GroupType::LoadBalance, {proxy("HK"), proxy("JP")}),
                   group("Chain", GroupType::Relay, {proxy("HK"), proxy("JP")})});
    }
    // Makes a fresh card each time, so several cards may show the same proxy and have to agree
    // through the container. The real item height is used because the delay line and the click
    // positions depend on the card's size.
    ProxyCard* card(const std::string& groupName, const std::string& name, GroupType type,
                    ProxyCardType cardType = ProxyCardType::expand, const std::string& proxyType = "Shadowsocks") {
        auto* made = new ProxyCard(*container, ProxyCardData{groupName, proxy(name, proxyType), type, cardType, {}},
                                   host.get(), &clock);
        made->resize(240, int(getItemHeight(cardType)));
        return made;
    }
    std::vector<std::pair<std::string, std::string>> changes() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& call : core.calls())
            if (call.operation == "changeProxy") out.emplace_back(call.arguments.at(0), call.arguments.at(1));
        return out;
    }
    std::map<std::string, std::string> stored() { return container->read(currentProfileProvider)->selectedMap; }
};

TEST(ProxyCardDelayLine, TheKeptBoltLooksAsTheDrawnOneWhereverItLands) {
    // Drawn straight (a painter not at full opacity) and copied from the
    // kept picture, at whole and in-between places and in two colours.
    for (const QColor& color : {QColor(Qt::black), QColor::fromRgba(kDelayGreen)}) {
        for (const QPointF at : {QPointF(12, 30), QPointF(12.5, 30.25), QPointF(3.3, 7.8)}) {
            std::array<QImage, 2> images;
            for (std::size_t i = 0; i < images.size(); ++i) {
                images[i] = QImage(40, 50, QImage::Format_ARGB32_Premultiplied);
                images[i].fill(Qt::white);
                QPainter painter(&images[i]);
                painter.setRenderHint(QPainter::Antialiasing);
                // 0.9999 takes the straight drawing and 1.0 the copy. The difference in opacity is
                // far below one colour step, so it cannot account for a mismatch.
                painter.setOpacity(i == 0 ? 0.9999 : 1.0);
                paintDelayBolt(painter, QRectF(at, QSizeF(16, 16)), color);
            }
            int worst = 0;
            int inked = 0;
            for (int y = 0; y < images[0].height(); ++y) {
                for (int x = 0; x < images[0].width(); ++x) {
                    const QColor a = images[0].pixelColor(x, y), b = images[1].pixelColor(x, y);
                    worst = std::max({worst, qAbs(a.red() - b.red()), qAbs(a.green() - b.green()),
                                      qAbs(a.blue() - b.blue())});
                    // Counts the pixels the copy left other than white. Two blank images would be
                    // equal too, so the match below means nothing without this count.
                    inked += b != QColor(Qt::white);
                }
            }
            EXPECT_GT(inked, 20) << at.x() << "," << at.y();
            // A shade at the edges at most; a glyph a pixel off differs by far more.
            EXPECT_LE(worst, 12) << at.x() << "," << at.y();
        }
    }
}

TEST_F(ProxyCardTest, TheBoltTurnsIntoTheSpinnerThenIntoTheValue) {
    ProxyCard* hk = card("Proxy", "HK", GroupType::Selector);
    EXPECT_EQ(hk->delayLook().show, DelayShow::bolt);
    // The hold has to come before the tap; otherwise the answer could arrive at once and the
    // spinner state would be missed.
    core.hold("getDelay");
    core.answer("getDelay", Delay{"", "", 120});
    hk->tapDelay();
    pump();
    EXPECT_EQ(hk->delayLook().show, DelayShow::testing);
    hk->tapDelay();  // the spinner takes no taps
    EXPECT_EQ(core.count("getDelay"), 1);
    ASSERT_TRUE(core.release("getDelay"));
    pump();
    EXPECT_EQ(hk->delayLook().text, QStringLiteral("120 ms"));
    EXPECT_EQ(core.argumentsOf("getDelay"), std::vector<std::string>{"HK"});

    // A click on the delay line tests again; a click elsewhere chooses.
    core.answer("getDelay", Delay{"", "", -1});
    host->show();
    QTest::mouseClick(hk, Qt::LeftButton, {}, hk->delayRect().center().toPoint());
    pump();
    EXPECT_EQ(hk->delayLook().show, DelayShow::timeout);
    // The delay line takes the click for itself, so testing a proxy must not choose it as well.
    EXPECT_TRUE(stored().empty());
    QTest::mouseClick(hk, Qt::LeftButton, {}, QPoint(hk->width() / 2, 8));
    EXPECT_EQ(stored().at("Proxy"), "HK");
}

TEST_F(ProxyCardTest, AGroupCardStoresTheDelayUnderTheProxyItResolvesTo) {
    ProxyCard* autoCard = card("Proxy", "Auto", GroupType::Selector, ProxyCardType::expand, "URLTest");
    ProxyCard* jp = card("Proxy", "JP", GroupType::Selector);
    ProxyCard* jpInAuto = card("Auto", "JP", GroupType::URLTest, ProxyCardType::min);
    ProxyCard* hk = card("Proxy", "HK", GroupType::Selector);
    EXPECT_EQ(autoCard->description(), QStringLiteral("URLTest(JP)"));
    core.answer("getDelay", Delay{"", "", 87});
    // Auto is followed to its current proxy JP, which is what the core gets to test. The 87 is
    // stored under JP, so all three cards that resolve to JP show it, and Auto itself has no
    // value.
    autoCard->tapDelay();
    pump();
    EXPECT_EQ(core.argumentsOf("getDelay"), std::vector<std::string>{"JP"});
    EXPECT_EQ(measured("JP", appTestUrl()), 87);
    EXPECT_EQ(measured("Auto", appTestUrl()), std::nullopt);
    for (ProxyCard* shows : {autoCard, jp, jpInAuto}) EXPECT_EQ(shows->delay(), 87) << shows->data().proxy.name;
    EXPECT_EQ(hk->delay(), std::nullopt);
}

// A points to B and B back to A, so following the current choices has no natural end and has to
// stop on its own.
TEST_F(ProxyCardTest, ACycleOfGroupsOrAnEmptyNameTestsNothingAndEnds) {
    setGroups({group("A", GroupType::Selector, {proxy("B", "Selector")}, "B"),
               group("B", GroupType::Selector, {proxy("A", "Selector")}, "A")});
    auto cycle = proxyDelayTest(*container, proxy("A", "Selector"), std::nullopt);
    pump();
    EXPECT_TRUE(cycle.isFinished());
    // No pump here: with an empty name the future must be finished on return, without a call to
    // the core.
    auto empty = proxyDelayTest(*container, proxy(""), std::nullopt);
    EXPECT_TRUE(empty.isFinished());
    EXPECT_EQ(core.argumentsOf("getDelay").size(), 1u);  // the cycle ends on a name, tested once
}

TEST_F(ProxyCardTest, AGroupTestKeepsAtMostAHundredCallsOpenAndBumpsTheSortOnceAtTheEnd) {
    std::vector<Proxy> many;
    for (int i = 0; i < 250; ++i) many.push_back(proxy("node " + std::to_string(i)));
    setGroups({group("Big", GroupType::Selector, many)});
    for (int i = 0; i < 250; ++i) core.hold("getDelay");
    core.answerAlways("getDelay", Delay{"", "", 42});
    const std::int64_t sortBefore = container->read(sortNumProvider);
    int sortTold = 0;
    auto counting = container->listen(sortNumProvider, [&](const auto&, const auto&) { ++sortTold; });

    QFuture<void> test = delayTest(*container, many, std::nullopt);
    pump();
    // Every card shows the spinner at once, with one window of calls open.
    for (const auto& p : many) ASSERT_EQ(measured(p.name, appTestUrl()), 0) << p.name;
    EXPECT_EQ(core.heldCount("getDelay"), 100u);
    // The window is watched through the whole run: 100 at the start, and after a release one
    // waiting call may take the free place, so the peak must stay 100.
    std::size_t most = core.heldCount("getDelay");
    int answered = 0;
    while (core.release("getDelay")) {
        ++answered;
        pump();
        most = std::max(most, core.heldCount("getDelay"));
        // The sort number must stay as it is until the last answer; listeners would otherwise be
        // told up to 250 times.
        if (answered < 250) EXPECT_EQ(sortTold, 0) << answered;
    }
    EXPECT_EQ(answered, 250);
    EXPECT_EQ(most, 100u);
    EXPECT_TRUE(test.isFinished());
    EXPECT_EQ(container->read(sortNumProvider), sortBefore + 1);
    EXPECT_EQ(sortTold, 1);
    for (const auto& p : many) EXPECT_EQ(measured(p.name, appTestUrl()), 42);

    // An empty list finishes too and still bumps the sort, so the count ends two above the start.
    QFuture<void> none = delayTest(*container, {}, std::nullopt);
    pump();
    EXPECT_TRUE(none.isFinished());
    EXPECT_EQ(container->read(sortNumProvider), sortBefore + 2);
}

// The steps build on each other: the second press on HK in Auto meets the HK stored by the first
// and turns it into an empty string, while the same repeat in the selector group stores HK again.
// Load balance and relay groups refuse with a notice and store nothing.
TEST_F(ProxyCardTest, ChoosingFollowsTheGroupType) {
    struct Step {
        std::string group;
        GroupType type;
        std::string pressed;
        // Nothing and an empty string are different results here: nothing means the group has no
        // entry in the map, an empty string is an entry that was cleared.
        std::optional<std::string> storedAfter;  // none: nothing stored for the group
        bool notice;
    };
    const Step steps[] = {
        {"Proxy", GroupType::Selector, "HK", "HK", false},
        {"Proxy", GroupType::Selector, "HK", "HK", false},  // sent again
        {"Auto", GroupType::URLTest, "HK", "HK", false},
        {"Auto", GroupType::URLTest, "HK", "", false},  // the fixed choice is cleared
        {"Fallback", GroupType::Fallback, "JP", "JP", false},
        {"Fallback", GroupType::Fallback, "JP", "", false},
        {"Balance", GroupType::LoadBalance, "HK", std::nullopt, true},
        {"Chain", GroupType::Relay, "JP", std::nullopt, true},
    };
    std::vector<std::pair<std::string, std::string>> expectedSent;
    for (const auto& step : steps) {
        notices.clear();
        ProxyCard* pressed = card(step.group, step.pressed, step.type);
        pressed->press();
        const auto map = stored();
        const auto it = map.find(step.group);
        EXPECT_EQ(it == map.end() ? std::nullopt : std::optional<std::string>(it->second), step.storedAfter)
            << step.group << " " << step.pressed;
        EXPECT_EQ(notices.size(), step.notice ? 1u : 0u);
        if (step.notice) EXPECT_EQ(notices.at(0), "The current proxy group cannot be selected.");
        // A cleared choice is sent as well, with an empty name, so the six steps that store
        // something give six calls.
        if (step.storedAfter) expectedSent.emplace_back(step.group, *step.storedAfter);
        // Lets a send that waits after the press go out before the next step; the repeated HK
        // could otherwise not be told from one call.
        elapse(700ms);
    }
    EXPECT_EQ(changes(), expectedSent);
}

TEST_F(ProxyCardTest, TheMarkShowsTheFixedChoiceWhileTheHighlightFollowsTheCore) {
    ProxyCard* hk = card("Auto", "HK", GroupType::URLTest);
    ProxyCard* jp = card("Auto", "JP", GroupType::URLTest);
    EXPECT_TRUE(jp->isSelected());  // the core's choice
    EXPECT_FALSE(hk->hasComputedMark());
    // Stores HK as the fixed choice of Auto. The mark reads that choice, while the highlight keeps
    // following JP, the proxy the core still reports.
    hk->press();
    EXPECT_TRUE(hk->hasComputedMark());
    EXPECT_TRUE(jp->isSelected());  // until the core reports the new choice
    EXPECT_FALSE(hk->isSelected());
    hk->press();
    EXPECT_FALSE(hk->hasComputedMark());
    // In a selector group the stored choice itself is the selection, so the highlight moves at
    // once and no mark is shown.
    ProxyCard* plain = card("Proxy", "HK", GroupType::Selector);
    plain->press();
    EXPECT_FALSE(plain->hasComputedMark());
    EXPECT_TRUE(plain->isSelected());
}

TEST_F(ProxyCardTest, PicksInTwoGroupsWithin600msBothReachTheCore) {
    card("Proxy", "JP", GroupType::Selector)->press();
    // The second pick comes before the first has waited out its 600 ms. A single pending slot
    // would lose JP for Proxy; both must be kept.
    elapse(200ms);
    card("Auto", "HK", GroupType::URLTest)->press();
    elapse(700ms);
    // Both reach the core; the action sends them in group-name order.
    auto sent = changes();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{{"Auto", "HK"}, {"Proxy", "JP"}}));
}

TEST_F(ProxyCardTest, RebindingShowsTheNewProxyAtOnce) {
    core.answer("getDelay", Delay{"", "", 300});
    finish(proxyDelayTest(*container, proxy("JP"), std::nullopt));
    ProxyCard* c = card("Proxy", "HK", GroupType::Selector, ProxyCardType::shrink);
    EXPECT_EQ(c->delay(), std::nullopt);
    // The delay was measured before the card existed and nothing is pumped after the rebind, so
    // bind() itself has to bring in the new proxy's value.
    c->bind(ProxyCardData{"Proxy", proxy("JP"), GroupType::Selector, ProxyCardType::shrink, {}});
    EXPECT_EQ(c->delay(), 300);
    EXPECT_EQ(c->delayLook().text, QStringLiteral("300 ms"));
    // The shrink card puts the delay at the right end.
    EXPECT_NEAR(c->delayRect().right(), c->width() - ProxyCard::kStyle.horizontalPadding, 0.5);
}

TEST_F(ProxyCardTest, AReleaseAfterTheCardWasReboundChoosesNothing) {
    ProxyCard* c = card("Proxy", "HK", GroupType::Selector);
    QTest::mousePress(c, Qt::LeftButton, {}, c->rect().center());
    // The list scrolled under the held pointer and gave the card another proxy.
    c->bind(ProxyCardData{"Proxy", proxy("JP"), GroupType::Selector, ProxyCardType::expand, {}});
    QTest::mouseRelease(c, Qt::LeftButton, {}, c->rect().center());
    // Passes the wait before sending, so a choice wrongly made by the release would show up in the
    // calls.
    elapse(700ms);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(stored().count("Proxy"), 0u);
    // A press and release on the rebound card chooses its new proxy.
    QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
    elapse(700ms);
    EXPECT_EQ(changes(), (std::vector<std::pair<std::string, std::string>>{{"Proxy", "JP"}}));
}

// A card recycled within a group keeps that group's subscriptions: what it
// shows must still be its new proxy's selection, mark and description, and
// follow later changes.
TEST_F(ProxyCardTest, ARecycledCardShowsAndFollowsItsNewProxysSelectionMarkAndDescription) {
    const auto in = [](const std::string& group, const std::string& name, GroupType type,
                       const std::string& proxyType = "Shadowsocks") {
        return ProxyCardData{group, proxy(name, proxyType), type, ProxyCardType::expand, {}};
    };
    ProxyCard* c = card("Auto", "HK", GroupType::URLTest);
    EXPECT_FALSE(c->isSelected());
    c->bind(in("Auto", "JP", GroupType::URLTest));
    EXPECT_TRUE(c->isSelected());  // the core's choice
    EXPECT_FALSE(c->hasComputedMark());
    // Another card stores HK for Auto. This one shows JP at the moment, so it must stay without a
    // mark even though its group changed.
    card("Auto", "HK", GroupType::URLTest)->press();
    EXPECT_FALSE(c->hasComputedMark());
    // Nothing changes in the store here, so no listener can bring the mark; the rebind has to work
    // it out for the new name.
    c->bind(in("Auto", "HK", GroupType::URLTest));
    EXPECT_TRUE(c->hasComputedMark());
    EXPECT_FALSE(c->isSelected());

    c->bind(in("Proxy", "JP", GroupType::Selector));
    EXPECT_FALSE(c->hasComputedMark());
    card("Proxy", "JP", GroupType::Selector)->press();
    EXPECT_TRUE(c->isSelected());
    c->bind(in("Proxy", "HK", GroupType::Selector));
    EXPECT_FALSE(c->isSelected());
    card("Proxy", "HK", GroupType::Selector)->press();
    EXPECT_TRUE(c->isSelected());  // a change after the rebind still reaches it

    // Auto is a group itself, so its description names its type and current proxy, while the plain
    // JP below shows its type alone.
    c->bind(in("Proxy", "Auto", GroupType::Selector, "URLTest"));
    EXPECT_EQ(c->description(), QStringLiteral("URLTest(JP)"));
    EXPECT_FALSE(c->isSelected());
    c->bind(in("Proxy", "JP", GroupType::Selector, "Trojan"));
    EXPECT_EQ(c->description(), QStringLiteral("Trojan"));
    // HK is selected here without a press, because the core reports it for Fallback.
    c->bind(in("Fallback", "HK", GroupType::Fallback));
    EXPECT_TRUE(c->isSelected());
    EXPECT_EQ(c->description(), QStringLiteral("Shadowsocks"));
}

TEST_F(ProxyCardTest, TheSelectedOffsetReadsTheSelectionAndColumns) {
    const std::vector<Proxy> members{proxy("Auto"), proxy("HK"), proxy("JP")};
    container->holder(profilesActionProvider).updateCurrentSelectedMap("Proxy", "JP");
    const auto columns = container->read(proxiesColumnsProvider);
    const double h = getItemHeight(ProxyCardType::expand);
    // JP is index 2 in members, so the expected offset uses that index with the columns in force.
    // A group without a selection, like Nowhere, falls back to -8, the offset of the first row.
    EXPECT_DOUBLE_EQ(getScrollToSelectedOffset(*container, "Proxy", members), scrollToSelectedOffset(2, columns, h));
    EXPECT_DOUBLE_EQ(getScrollToSelectedOffset(*container, "Nowhere", members), -8);
}

}  // namespace
}  // namespace tessarin

/*
 * Checks cards, buttons, chips and the floating button, first through the functions that choose
 * colours and shapes, then on real widgets. The colour tests compare against the current theme's
 * scheme, so they hold whichever scheme is active. Widget tests send hover and mouse events
 * straight to the widget, and the handlers have run when the helper returns. The text scale is
 * process-wide and is put back by the test that changes it, while the floating button's animation
 * runs on a manual clock.
 */
#include "common/colors.h"
#include "common/format.h"
#include "common/text_scale.h"
#include "manual_clock.h"
#include "widgets/buttons.h"
#include "widgets/card.h"
#include "widgets/chip.h"
#include "widgets/fab.h"
#include "widgets/scopes.h"
#include "widgets/superellipse.h"
#include "widgets/text.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using C = ColorExtension;

// Returns a reference into the current theme, so colours are looked up at the time of the call and
// not fixed when the tests are set up.
const ColorScheme& scheme() {
    return currentTheme().colors;
}

// One row of the border table: the three flags go to cardBorder() with the type, and an empty
// expected colour means that no border is drawn at all, which differs from a transparent one.
struct BorderCase {
    CommonCardType type;
    bool selected;
    bool danger;
    bool interacting;
    std::optional<QColor> expected;
};

TEST(CardColours, BorderTableInEveryState) {
    const auto& s = scheme();
    const std::vector<BorderCase> cases = {
        // filled: only danger draws a border, always the error colour
        {CommonCardType::filled, true, true, false, s.error},
        {CommonCardType::filled, true, true, true, s.error},
        {CommonCardType::filled, false, true, false, s.error},
        {CommonCardType::filled, false, true, true, s.error},
        {CommonCardType::filled, true, false, true, std::nullopt},
        {CommonCardType::filled, false, false, true, std::nullopt},
        {CommonCardType::filled, false, false, false, std::nullopt},
        // plain
        {CommonCardType::plain, true, true, true, C::opacity80(s.error)},
        {CommonCardType::plain, true, true, false, C::opacity60(s.error)},
        {CommonCardType::plain, false, true, true, C::opacity38(s.error)},
        {CommonCardType::plain, false, true, false, C::opacity30(s.error)},
        {CommonCardType::plain, true, false, true, C::opacity80(s.primary)},
        {CommonCardType::plain, true, false, false, s.primary},
        {CommonCardType::plain, false, false, true, C::opacity60(s.primary)},
        {CommonCardType::plain, false, false, false, s.surfaceContainerHighest},
    };
    for (const auto& c : cases) {
        const auto got = cardBorder({c.type, c.selected, c.danger}, c.interacting, s);
        EXPECT_EQ(got.has_value(), c.expected.has_value())
            << int(c.type) << c.selected << c.danger << c.interacting;
        // Guards the dereference when one side has no border; that mismatch is already reported by
        // the check above, and the loop goes on to the next row.
        if (got && c.expected) {
            EXPECT_EQ(got->rgba(), c.expected->rgba()) << int(c.type) << c.selected << c.danger << c.interacting;
        }
    }
}

// Selection picks the background, while danger takes precedence for text and icon. A card with
// both flags therefore shows the error colour over the same background as a selected card without
// danger.
TEST(CardColours, BackgroundFollowsSelectionAndDangerBeatsSelectionForTheForeground) {
    const auto& s = scheme();
    // Compared through rgba() because the opacity is part of the result: the filled card's
    // selected background is the container colour at 80 percent, the plain card's is the colour
    // itself.
    EXPECT_EQ(cardBackground({CommonCardType::filled, true, false}, s).rgba(), C::opacity80(s.secondaryContainer).rgba());
    EXPECT_EQ(cardBackground({CommonCardType::filled, false, false}, s), s.surfaceContainerHigh);
    EXPECT_EQ(cardBackground({CommonCardType::plain, true, false}, s), s.secondaryContainer);
    EXPECT_EQ(cardBackground({CommonCardType::plain, false, false}, s), s.surfaceContainerLow);
    for (auto type : {CommonCardType::plain, CommonCardType::filled}) {
        // danger and selected: error text and icon over the selected background
        EXPECT_EQ(cardForeground({type, true, true}, s), s.error);
        EXPECT_EQ(cardBackground({type, true, true}, s).rgba(), cardBackground({type, true, false}, s).rgba());
        EXPECT_EQ(cardIconColor({type, true, true}, s), s.error);
        EXPECT_EQ(cardForeground({type, true, false}, s), s.onSecondaryContainer);
        EXPECT_EQ(cardForeground({type, false, false}, s), s.onSurfaceVariant);
        EXPECT_EQ(cardIconColor({type, true, false}, s), s.primary);
    }
}

// Sends the enter or leave event by hand, since no real pointer moves during the test.
void hover(QWidget* w, bool in) {
    QEvent e(in ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(w, &e);
    // Keeps underMouse() in agreement with the simulated hover for code that asks the widget
    // instead of handling the event.
    w->setAttribute(Qt::WA_UnderMouse, in);
}

// Presses and releases the left button at the widget's centre. The events are sent, not posted, so
// the action has already run when this returns.
void click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event: left is held on the press and no
        // button is held on the release.
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
}

// The corner eases out of the edge: where a circle of the same radius would
// already have met the edge, the smoothed corner is still bending, and at
// the corner's middle it passes where that circle does.
TEST(CornerShape, CornersEaseOutOfTheEdgesAndMeetTheCircleMidway) {
    // With a radius of 14 the corner begins 1.6 × 14 = 22.4 from the vertex, at x = 177.6 on this
    // box, whereas a circle would begin at x = 186.
    const QRectF box(0, 0, 200, 120);
    const double r = 14;
    const QPainterPath shape = roundedSuperellipse(box, r);
    // Where the boundary crosses a line, scanning inward from the top edge.
    const auto topAt = [&](double x) {
        for (double y = 0; y < 60; y += 0.01)
            if (shape.contains(QPointF(x, y))) return y;
        // Reached only when no point in the upper half is inside, and far enough from the expected
        // values to fail the comparisons.
        return 60.0;
    };
    EXPECT_NEAR(topAt(100), 0, 0.02) << "straight edges stay straight";
    // Samples x = 177.1, half a unit before the corner begins, where the edge must still be
    // straight.
    EXPECT_NEAR(topAt(200 - 1.6 * r - 0.5), 0, 0.05) << "the corner starts 1.6 radii from the vertex";
    EXPECT_GT(topAt(200 - r), 0.05) << "a circle would touch the edge here; the easing has begun";
    // On the diagonal the middle of the corner lies on the circle.
    const double onCircle = r - r / std::sqrt(2.0);
    // Walks from the top right vertex along the diagonal, so t is the distance inward on both
    // axes. The circle is met at 14 - 14 / √2, about 4.10.
    double diagonal = 0;
    for (double t = 0; t < 30; t += 0.01)
        if (shape.contains(QPointF(200 - t, t))) {
            diagonal = t;
            break;
        }
    EXPECT_NEAR(diagonal, onCircle, 0.1);
    // Every corner alike: the shape is symmetric about both middles.
    for (const QPointF p : {QPointF(3, 3), QPointF(1.5, 8), QPointF(8, 1.5), QPointF(4.2, 4.5)}) {
        // The points lie on both sides of the curve: (3, 3) is cut off by the corner, while (4.2,
        // 4.5) is just inside. Each is mirrored across the middle lines x = 100 and y = 60.
        EXPECT_EQ(shape.contains(p), shape.contains(QPointF(200 - p.x(), p.y())));
        EXPECT_EQ(shape.contains(p), shape.contains(QPointF(p.x(), 120 - p.y())));
        EXPECT_EQ(shape.contains(p), shape.contains(QPointF(200 - p.x(), 120 - p.y())));
    }
    // Too short a side for the easing: a pill whose ends are half circles.
    const QPainterPath pill = roundedSuperellipse(QRectF(0, 0, 100, 20), 40);
    EXPECT_TRUE(pill.contains(QPointF(10, 10)));
    // A height of 20 holds the radius to 10 although 40 was asked for. The half circle crosses the
    // diagonal at 10 - 10 / √2, about 2.93, so 2.63 must be outside and 3.23 inside.
    EXPECT_FALSE(pill.contains(QPointF(10 - 10 / std::sqrt(2.0) - 0.3, 10 - 10 / std::sqrt(2.0) - 0.3)));
    EXPECT_TRUE(pill.contains(QPointF(10 - 10 / std::sqrt(2.0) + 0.3, 10 - 10 / std::sqrt(2.0) + 0.3)));
    // With no radius the corner is square, so a point a hundredth from the vertex still belongs to
    // the shape.
    EXPECT_TRUE(roundedSuperellipse(box, 0).contains(QPointF(0.01, 0.01)));
}

// Cards, chips and the segmented bar share that corner.
TEST(CornerShape, TheCardDrawsIt) {
    CommonCardOptions options;
    options.radius = 18;
    CommonCard card(new QLabel(QStringLiteral("x")), std::move(options));
    card.resize(160, 90);
    // The outline runs half a pixel inside the card, here from 0.5 to 159.5 across and from 0.5 to
    // 89.5 down. Paths are compared exactly, so another radius or inset fails.
    const QPainterPath expected = roundedSuperellipse(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18);
    EXPECT_EQ(card.shapePath(), expected);
}

// An action is what makes this card active. The steps then visit the four plain rows of the border
// table without danger: idle, hovered, selected, and both together.
TEST(CommonCardWidget, ActiveCardBordersAnswerHoverAndPressRunsTheAction) {
    int pressed = 0;
    CommonCardOptions options;
    options.onPressed = [&] { ++pressed; };
    CommonCard card(new QLabel(QStringLiteral("x")), options);
    card.resize(200, 80);
    card.show();
    EXPECT_EQ(card.border()->rgba(), scheme().surfaceContainerHighest.rgba());
    hover(&card, true);
    EXPECT_EQ(card.border()->rgba(), C::opacity60(scheme().primary).rgba());
    hover(&card, false);
    card.setSelected(true);
    EXPECT_EQ(card.border()->rgba(), scheme().primary.rgba());
    // Selection stays on while the hover returns, so the border goes from the full primary colour
    // to its 80 percent form.
    hover(&card, true);
    EXPECT_EQ(card.border()->rgba(), C::opacity80(scheme().primary).rgba());
    click(&card);
    EXPECT_EQ(pressed, 1);
    // The content colour is carried by the palette, which is how child widgets such as the label
    // inherit it.
    EXPECT_EQ(card.palette().color(QPalette::WindowText), scheme().onSecondaryContainer);
}

TEST(CommonCardWidget, InactiveCardIgnoresHoverFocusAndPressAndKeepsItsLook) {
    // Empty options carry no onPressed, and that alone makes the card inactive.
    CommonCard card(new QLabel(QStringLiteral("x")), {});
    card.resize(200, 80);
    card.show();
    // Taken before the hover, so the later comparison shows that the hover changed nothing.
    const QColor background = card.background();
    hover(&card, true);
    card.setFocus();
    EXPECT_FALSE(card.interaction().interacting());
    EXPECT_EQ(card.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(card.border()->rgba(), scheme().surfaceContainerHighest.rgba());
    EXPECT_EQ(card.background(), background);
    // Text takes the disabled colour while border and background stay those of an idle card.
    EXPECT_EQ(card.foreground(), disabledContentColor(scheme()));
    click(&card);  // nothing to run and nothing breaks
}

TEST(CommonCardWidget, InfoHeaderSitsOnTheChildWithoutBottomPadding) {
    CommonCardOptions options;
    options.info = Info{QStringLiteral("Traffic"), QStringLiteral("bolt")};
    auto* child = new QLabel(QStringLiteral("body"));
    CommonCard card(child, options);
    auto* header = card.findChild<InfoHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->padding().bottom(), 0);
    card.resize(240, 120);
    card.show();
    // Lays the card out at once; otherwise the geometry read below would wait for a layout request
    // still in the event queue.
    card.layout()->activate();
    // QRect::bottom() is the last row inside the rectangle, so one more is the first row below the
    // header, which must be the child's top.
    EXPECT_EQ(header->geometry().bottom() + 1, child->geometry().top());
}

TEST(InfoHeaderWidget, ActionsTakeEightOffTopAndBottomAndTheLabelIsCutNotTheActions) {
    InfoHeader plain(Info{QStringLiteral("Label"), {}});
    auto* action = new CommonIconButton(IconButtonRole::standard, QStringLiteral("more_vert"));
    InfoHeader withActions(Info{QStringLiteral("A label long enough to be cut at this narrow width"), {}}, {action});
    // Actions make the header taller by themselves, so each side gives up 8 units of padding,
    // scaled by mAp like the padding itself.
    EXPECT_DOUBLE_EQ(plain.padding().top() - withActions.padding().top(), 8 * NumExt::mAp(1));
    EXPECT_DOUBLE_EQ(plain.padding().bottom() - withActions.padding().bottom(), 8 * NumExt::mAp(1));
    // Narrow on purpose: label and action cannot both have their full width, and it is the label
    // that has to yield.
    withActions.resize(180, 60);
    withActions.show();
    withActions.layout()->activate();
    auto* label = withActions.findChild<TooltipText*>(QStringLiteral("infoLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isCut());
    EXPECT_LE(action->geometry().right(), withActions.width());
    // Its preferred width shows that the button was not squeezed to make room for the text.
    EXPECT_EQ(action->width(), action->sizeHint().width());
}

TEST(CompactButtonThemes, IconsAre20TimesApAndFilledButtonsShrink) {
    // The scale is shared by the process. The loop has no assertion that returns early, so the
    // restore after it is reached even when a check fails.
    const double saved = TextScale::current();
    // At a scale of 1.4 the side is 24 and not 20 × 1.4 = 28, so the text scale does not reach the
    // icon in full.
    for (auto [scale, side] : {std::pair{1.0, 20.0}, std::pair{1.4, 24.0}}) {
        TextScale::setCurrent(scale);
        auto* button = new CommonIconButton(IconButtonRole::standard, QStringLiteral("add"));
        CommonMinIconButtonTheme theme(button);
        EXPECT_DOUBLE_EQ(button->metrics().iconSize, side) << scale;
        EXPECT_EQ(button->metrics().horizontalPadding, 4);
        // Outside the theme the standard size holds.
        CommonIconButton alone(IconButtonRole::standard, QStringLiteral("add"));
        EXPECT_DOUBLE_EQ(alone.metrics().iconSize, 24);
    }
    TextScale::setCurrent(saved);
    auto* filled = new CommonButton(ButtonRole::filled, QStringLiteral("Save"));
    CommonMinFilledButtonTheme theme(filled);
    CommonButton plain(ButtonRole::filled, QStringLiteral("Save"));
    // A wrapped button is compared with an unwrapped twin of the same label, so the differences in
    // size come from the theme.
    EXPECT_EQ(filled->metrics().horizontalPadding, 8);
    EXPECT_LT(filled->sizeHint().height(), plain.sizeHint().height());
    EXPECT_LT(filled->sizeHint().width(), plain.sizeHint().width());
}

TEST(ButtonColoursAndStates, RolesAndTheStateLayer) {
    const auto& s = scheme();
    EXPECT_EQ(buttonColors(ButtonRole::filled, s, true).container, s.primary);
    EXPECT_EQ(buttonColors(ButtonRole::tonal, s, true).container, s.secondaryContainer);
    EXPECT_EQ(*buttonColors(ButtonRole::outlined, s, true).border, s.outline);
    EXPECT_EQ(buttonColors(ButtonRole::text, s, true).container.alpha(), 0);
    EXPECT_EQ(buttonColors(ButtonRole::filled, s, false).content, disabledContentColor(s));
    EXPECT_EQ(iconButtonColors(IconButtonRole::filledTonal, s, true).content, s.onSecondaryContainer);
    // States do not add up: hover alone gives the hover opacity, and with three flags set the
    // pressed opacity is used by itself.
    EXPECT_DOUBLE_EQ((Interaction{true, false, false}).layerOpacity(), StateLayerTokens::hover);
    EXPECT_DOUBLE_EQ((Interaction{true, true, true}).layerOpacity(), StateLayerTokens::pressed);
    EXPECT_FALSE((Interaction{}).interacting());
}

TEST(CommonChipWidget, DeleteMarkRunsTheActionAndAnActionChipRunsOnPress) {
    int deleted = 0, pressed = 0;
    CommonChip del(QStringLiteral("error"), [&] { ++deleted; }, ChipType::deleteChip);
    del.resize(del.sizeHint());
    del.show();
    click(&del);  // the body is not the mark
    EXPECT_EQ(deleted, 0);
    const QPointF mark = del.deleteMarkRect().center();
    // click() aims at the centre, which on a delete chip is the body, so the press and release on
    // the mark are sent by hand.
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, mark, del.mapToGlobal(mark), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&del, &e);
    }
    EXPECT_EQ(deleted, 1);
    CommonChip action(QStringLiteral("go"), [&] { ++pressed; });
    action.resize(action.sizeHint());
    action.show();
    // An action chip has no mark, so a press on its body runs the callback that a delete chip
    // keeps for the mark.
    EXPECT_TRUE(action.deleteMarkRect().isEmpty());
    click(&action);
    EXPECT_EQ(pressed, 1);
}

class FabTest : public test::ManualClockTest {};

TEST_F(FabTest, WithoutAScopeTheLabelShowsAndTheScopeCollapsesAndExtendsIt) {
    // Without a host there is no scope to ask, and the button falls back to its extended form.
    CommonFloatingActionButton alone(QStringLiteral("add"), QStringLiteral("Add"), nullptr, &clock);
    alone.show();
    EXPECT_TRUE(alone.isExtended());
    EXPECT_DOUBLE_EQ(alone.extent(), 1.0);

    QWidget host;
    CommonScaffoldFabExtendedProvider::place(&host, true);
    auto* fab = new CommonFloatingActionButton(QStringLiteral("add"), QStringLiteral("Add"), &host, &clock);
    host.show();
    const int wide = fab->sizeHint().width();
    CommonScaffoldFabExtendedProvider::place(&host, false);
    // The target state flips at once, but extent() and the width follow over the animation and are
    // read after 300 ms of manual time.
    EXPECT_FALSE(fab->isExtended());
    advance(300ms);
    EXPECT_DOUBLE_EQ(fab->extent(), 0.0);
    // The collapsed width is 56, with nothing left in it for the label.
    EXPECT_EQ(fab->sizeHint().width(), 16 + 24 + 16);
    CommonScaffoldFabExtendedProvider::place(&host, true);
    advance(300ms);
    EXPECT_DOUBLE_EQ(fab->extent(), 1.0);
    // Extending again must end at exactly the width measured before the collapse.
    EXPECT_EQ(fab->sizeHint().width(), wide);
}

}  // namespace
}  // namespace tessarin

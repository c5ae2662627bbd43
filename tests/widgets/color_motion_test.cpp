// The 200 ms colour changes on the frame clock: each starts from the colour
// on screen, is between the two halfway and ends exactly on the target.
#include "manual_clock.h"
#include "widgets/animated_color.h"
#include "widgets/card.h"
#include "widgets/list_rows.h"
#include "widgets/theme.h"

#include <functional>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ColorMotionTest : public test::ManualClockTest {
protected:
    // ThemeHost is a process-wide singleton and the theme cases leave it dark, so the light theme
    // is put back for whatever test runs next.
    void TearDown() override { ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light)); }
};

TEST_F(ColorMotionTest, ChangesEndOnTheTargetAt200ms) {
    struct Case {
        const char* name;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> change;  // what moves the colour
        std::function<QWidget*()> settled;      // the same widget built in the new state
        QPoint probe;                           // a pixel of the painted colour
    };
    const auto toDark = [](QWidget*) {
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::dark));
    };
    // The inner lambda copies the flag, so the factory stays valid after this call returns.
    const auto item = [](bool selected) {
        return [selected] { return new CommonSelectedListItem(selected, QStringLiteral("row"), {}, {}); };
    };
    const std::vector<Case> cases{
        {"select icon on a theme change", [] { return new SelectIcon; }, toDark, [] { return new SelectIcon; },
         {12, 2}},
        {"selected list item on selection", item(false),
         [](QWidget* w) { static_cast<CommonSelectedListItem*>(w)->setSelected(true); }, item(true), {24, 20}},
        {"selected list item on a theme change", item(true), toDark, item(true), {24, 20}},
    };
    // Renders the widget as it stands now. The point is in image pixels, which match widget
    // coordinates at a device pixel ratio of 1.
    const auto pixel = [](QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have left the theme dark, and then toDark would change nothing.
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), Brightness::light));
        std::unique_ptr<QWidget> widget(c.make());
        // The 24 by 24 floor keeps probe (12, 2) inside the image; x = 24 needs a size hint wider
        // than 24.
        widget->resize(widget->sizeHint().expandedTo(QSize(24, 24)));
        widget->show();
        const QColor before = pixel(widget.get(), c.probe);
        c.change(widget.get());
        // Built after the change, so it takes the new theme or selection at construction and shows
        // the target colour without a transition.
        std::unique_ptr<QWidget> reference(c.settled());
        reference->resize(widget->size());
        reference->show();
        const QColor after = pixel(reference.get(), c.probe);
        // With equal colours the start and end checks would pass without any animation. A failure
        // here ends the whole test, including later cases.
        ASSERT_NE(before, after);
        // The clock has not advanced since the change, so the old colour must still be painted.
        EXPECT_EQ(pixel(widget.get(), c.probe), before) << "no jump at the start";
        advance(100ms);
        const QColor halfway = pixel(widget.get(), c.probe);
        EXPECT_NE(halfway, before);
        EXPECT_NE(halfway, after);
        advance(100ms);
        EXPECT_EQ(pixel(widget.get(), c.probe), after);
    }
}

TEST_F(ColorMotionTest, ARetargetMidwayStartsFromTheColourOnScreen) {
    QColor target(Qt::black);
    QObject owner;
    // The lambda reads target by reference, so each assignment below takes effect through the
    // retarget() that follows it. target and owner are declared first and so outlive color.
    AnimatedColor color([&] { return target; }, &owner, &clock);
    target = Qt::white;
    color.retarget();
    advance(100ms);
    const QColor midway = color.value();
    EXPECT_GT(midway.lightness(), 0);
    EXPECT_LT(midway.lightness(), 255);
    target = Qt::black;
    color.retarget();
    EXPECT_EQ(color.value(), midway);
    // The retarget began a new run at the midway colour, so it is given the full 200 ms, not the
    // 100 ms left of the first.
    advance(200ms);
    EXPECT_EQ(color.value(), QColor(Qt::black));
    EXPECT_FALSE(color.isAnimating());
    target = Qt::red;
    // Passing false skips the animation: the value is red with no clock advance.
    color.retarget(false);
    EXPECT_EQ(color.value(), QColor(Qt::red));
}

}  // namespace
}  // namespace tessarin

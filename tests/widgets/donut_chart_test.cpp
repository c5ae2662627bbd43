/*
 * Checks the ring chart in two layers: the pure functions that turn data into arcs and blend two
 * data lists, then the widget that animates between lists. A manual clock drives the widget, so
 * mid-animation values can be tested exactly. Blending happens on a logarithmic scale of the
 * stored values, and lists of different lengths switch at once. One test changes the global text
 * scale and sets it back afterwards.
 */
#include "common/text_scale.h"
#include "manual_clock.h"
#include "widgets/donut_chart.h"

#include <QImage>

#include <cmath>
#include <numbers>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

const QColor kUp(0x6750A4), kDown(0x7D5260), kOther(0x625B71);

TEST(DonutChart, GeometryOfTheWorkedExample) {
    // The stroke of 10 insets the ring by 5 on each side, leaving 90 x 90. Two sweeps and two gaps
    // fill the circle: 2 x 2.87437 + 2 x 0.26722 = 6.28318. The first arc starts half a gap after
    // the top, -1.5708 + 0.1336 = -1.4372, and the second starts one sweep and one gap later.
    const auto g = donutGeometry({100, 100}, {DonutChartData(5, kUp), DonutChartData(5, kDown)}, 1.0);
    EXPECT_DOUBLE_EQ(g.stroke, 10);
    EXPECT_EQ(g.ring, QRectF(5, 5, 90, 90));
    EXPECT_NEAR(g.gap, 0.26722, 1e-5);
    ASSERT_EQ(g.arcs.size(), 2u);
    EXPECT_NEAR(g.arcs[0].sweep, 2.87437, 1e-5);
    EXPECT_NEAR(g.arcs[1].sweep, 2.87437, 1e-5);
    EXPECT_NEAR(g.arcs[0].start, -1.43719, 1e-5);
    EXPECT_NEAR(g.arcs[1].start, 1.70441, 1e-5);
    EXPECT_EQ(g.arcs[1].color, kDown);
    // The stroke follows the text scale.
    EXPECT_DOUBLE_EQ(donutGeometry({100, 100}, {DonutChartData(1, kUp)}, 1.4).stroke, 12);
    // Zero still gets an arc.
    const auto zero = donutGeometry({100, 100}, {DonutChartData(0, kUp), DonutChartData(99, kDown)}, 1.0);
    ASSERT_EQ(zero.arcs.size(), 2u);
    // The constructor stores the value plus one, so 0 is kept as 1 and still has a share of the
    // total. It also keeps the logarithm used in blending finite.
    EXPECT_GT(zero.arcs[0].sweep, 0.0);
}

// The limit includes equality: a 20 x 20 box leaves a ring of 20 - 10 = 10, exactly one stroke,
// and already gives no arcs. fromStored() skips the added one, which is the way to reach a total
// of zero here.
TEST(DonutChart, NothingToDrawGivesNoArcs) {
    const std::vector<DonutChartData> two{DonutChartData(1, kUp), DonutChartData(2, kDown)};
    const struct {
        const char* name;
        QSizeF box;
        std::vector<DonutChartData> data;
    } cases[] = {{"empty list", {100, 100}, {}},
                 {"10 x 10: the ring is narrower than its stroke", {10, 10}, two},
                 {"0 x 0: the first layout", {0, 0}, two},
                 {"20 x 20: centre line exactly one stroke", {20, 20}, two},
                 {"no positive total", {100, 100}, {DonutChartData::fromStored(0, kUp)}}};
    for (const auto& c : cases) {
        const auto g = donutGeometry(c.box, c.data, 1.0);
        EXPECT_TRUE(g.arcs.empty()) << c.name;
        // A ring without width or data without a total must not turn into a division by zero that
        // leaves NaN in the result.
        EXPECT_FALSE(std::isnan(g.gap)) << c.name;
    }
}

TEST(DonutChart, LogInterpolation) {
    const std::vector<DonutChartData> from{DonutChartData::fromStored(10, kUp)};
    const std::vector<DonutChartData> to{DonutChartData::fromStored(100, kUp)};
    // Halfway on a logarithmic scale is the geometric mean, sqrt(10 x 100) = 31.62, not the
    // arithmetic mean of 55.
    EXPECT_NEAR(interpolateDonut(from, to, 0.5)[0].value(), 31.62, 0.005);
    // The ends are the stored values themselves: no value is increased twice.
    EXPECT_DOUBLE_EQ(interpolateDonut(from, to, 1.0)[0].value(), 100);
    EXPECT_NEAR(interpolateDonut(from, to, 0.0)[0].value(), 10, 1e-9);
    // Different lengths jump to the new list.
    const std::vector<DonutChartData> three{DonutChartData(1, kUp), DonutChartData(2, kDown), DonutChartData(3, kOther)};
    EXPECT_EQ(interpolateDonut(from, three, 0.3), three);
    EXPECT_TRUE(interpolateDonut(from, {}, 0.3).empty());
    EXPECT_EQ(toString(DonutChartData(10, kUp)), "DonutChartData{_value: 11}");
    EXPECT_EQ(DonutChartData(1, kUp), DonutChartData(1, kUp));
    EXPECT_EQ(DonutChartData(1, kUp).hash(), DonutChartData(1, kUp).hash());
    // Colour takes part in equality, so a change of colour alone counts as new data.
    EXPECT_NE(DonutChartData(1, kUp), DonutChartData(1, kDown));
}

class DonutChartWidget : public test::ManualClockTest {
protected:
    static bool paintsAnything(DonutChart& chart) {
        // A chart of size 0 x 0 would give a null image that cannot be painted on, so at least one
        // pixel is kept.
        QImage image(chart.size().expandedTo({1, 1}), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        chart.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y))) return true;
        return false;
    }
};

// The constructor's added one turns 9 and 99 into stored values of 10 and 100, which gives round
// numbers to blend. No ticker may exist while nothing changes, neither after construction nor
// after setting equal data.
TEST_F(DonutChartWidget, AnimatesFromThePreviousDataAndEndsOnTheSameArcs) {
    const std::vector<DonutChartData> a{DonutChartData(9, kUp), DonutChartData(99, kDown)};
    const std::vector<DonutChartData> b{DonutChartData(99, kUp), DonutChartData(9, kDown)};
    const std::vector<DonutChartData> c{DonutChartData(999, kUp), DonutChartData(0, kDown)};
    DonutChart chart(a, nullptr, &clock);
    chart.resize(100, 100);
    EXPECT_EQ(chart.shownData(), a);  // created with data: shown without animating
    EXPECT_EQ(clock.tickerCount(), 0u);
    chart.setData(a);  // equal data: nothing
    EXPECT_EQ(clock.tickerCount(), 0u);

    chart.setData(b);
    advance(150ms);
    // 150ms is half of the 300ms run, so the first value stands at the geometric mean of 10 and
    // 100.
    EXPECT_NEAR(chart.shownData()[0].value(), std::sqrt(10.0 * 100.0), 1e-6);
    chart.setData(c);  // mid-run: from b, not from what is shown
    // Replacing the data mid-run makes the interrupted target, b, the new starting point, so the
    // chart shows b in full at once.
    EXPECT_EQ(chart.shownData(), b);
    advance(300ms);
    EXPECT_EQ(chart.shownData(), c);
    // Same arcs as a chart that never animated.
    DonutChart still(c, nullptr, &clock);
    still.resize(100, 100);
    const auto animated = chart.geometryNow(), direct = still.geometryNow();
    ASSERT_EQ(animated.arcs.size(), direct.arcs.size());
    // The arcs must agree to the last digits, so an animation leaves no rounding residue at its
    // end.
    for (std::size_t i = 0; i < direct.arcs.size(); ++i) {
        EXPECT_DOUBLE_EQ(animated.arcs[i].start, direct.arcs[i].start);
        EXPECT_DOUBLE_EQ(animated.arcs[i].sweep, direct.arcs[i].sweep);
    }
    EXPECT_TRUE(paintsAnything(chart));

    // Two to three values jump at once.
    const std::vector<DonutChartData> three{DonutChartData(1, kUp), DonutChartData(2, kDown), DonutChartData(3, kOther)};
    chart.setData(three);
    advance(16ms);
    EXPECT_EQ(chart.shownData(), three);
    chart.setData({});
    EXPECT_FALSE(paintsAnything(chart));
}

TEST_F(DonutChartWidget, SmallBoxesPaintNothing) {
    DonutChart chart({DonutChartData(1, kUp), DonutChartData(2, kDown)}, nullptr, &clock);
    for (const QSize size : {QSize(10, 10), QSize(0, 0)}) {
        chart.resize(size);
        EXPECT_TRUE(chart.geometryNow().arcs.empty());
        EXPECT_FALSE(paintsAnything(chart));
    }
    // The scale is global and read when geometry is computed; it goes back to 1.0 below so that
    // other tests are unaffected.
    TextScale::setCurrent(1.4);
    chart.resize(100, 100);
    EXPECT_DOUBLE_EQ(chart.geometryNow().stroke, 12);
    TextScale::setCurrent(1.0);
}

}  // namespace
}  // namespace tessarin

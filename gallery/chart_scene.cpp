/*
 * Lays out a page with two tab bars and two donut charts, lets 600 ms pass, then moves one bar
 * from Rule to Direct and stops `phase` later, so the page is returned at a chosen point of that
 * slide. The other bar stays on Global for comparison. The thumb colour is not worked out by the
 * bar: thumbFor supplies it from the mode, so the value and the colour have to be changed
 * together.
 */
#include "gallery_parts.h"
#include "scenes.h"
#include "widgets/donut_chart.h"
#include "widgets/tab_bar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

using namespace std::chrono_literals;

// The tab bar paints no background of its own; its owner gives it a track.
class Track final : public QWidget {
public:
    // The layout makes the track the parent of its content, and the fixed width of 300 with no
    // margins is what sets the bar's width.
    explicit Track(QWidget* content) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        setFixedWidth(300);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentTheme().colors.surfaceContainerHighest);
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
};

// The dashboard's outbound mode colours its thumb.
QColor thumbFor(const QString& mode) {
    const auto& c = currentTheme().colors;
    if (mode == QLatin1String("global")) return c.tertiaryContainer;
    if (mode == QLatin1String("direct")) return c.secondaryContainer;
    // "rule" ends up here, and so does a mode this function does not know.
    return c.primaryContainer;
}

// The first string is the value that setValue and thumbFor work with, the second is the label;
// changing a value here means changing it in both of those.
std::vector<CommonTabBar::Segment> modes() {
    return {{"rule", "Rule"}, {"global", "Global"}, {"direct", "Direct"}};
}

QWidget* donut(std::vector<DonutChartData> data) {
    auto* chart = new DonutChart(std::move(data));
    chart->setFixedSize(120, 120);
    return chart;
}

}  // namespace

QWidget* buildChartScene(const SceneContext& context, std::chrono::milliseconds phase) {
    auto* page = new Page();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    layout->setSpacing(SpacingTokens::l);
    layout->addWidget(new Text(QStringLiteral("Segmented tab bar and donut chart"), currentTheme().text.headlineSmall,
                               [](const ColorScheme& c) { return c.onSurface; }));

    auto* resting = new CommonTabBar(modes(), QStringLiteral("global"), thumbFor("global"));
    auto* sliding = new CommonTabBar(modes(), QStringLiteral("rule"), thumbFor("rule"));
    auto* bars = new QWidget();
    auto* barsLayout = new QVBoxLayout(bars);
    barsLayout->setContentsMargins(0, 0, 0, 0);
    barsLayout->setSpacing(SpacingTokens::l);
    barsLayout->addWidget(captioned(new Track(resting), QStringLiteral("at rest on Global")));
    barsLayout->addWidget(captioned(new Track(sliding), QStringLiteral("sliding from Rule to Direct")));
    layout->addWidget(new Section(QStringLiteral("CommonTabBar"), bars));

    const auto& c = currentTheme().colors;
    auto* charts = new QWidget();
    auto* chartsLayout = new QHBoxLayout(charts);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->setSpacing(SpacingTokens::xxl);
    // 3.2 of 4.3 billion, so the first value is about 74 per cent of the whole.
    chartsLayout->addWidget(captioned(donut({DonutChartData(3.2e9, c.primary), DonutChartData(1.1e9, c.tertiary)}),
                                      QStringLiteral("upload and download")));
    // The values need not add up to 100: these sum to 75, which makes the shares about 53, 33 and
    // 13 per cent.
    chartsLayout->addWidget(captioned(donut({DonutChartData(40, c.primary), DonutChartData(25, c.tertiary),
                                             DonutChartData(10, c.secondary)}),
                                      QStringLiteral("three values")));
    chartsLayout->addStretch();
    layout->addWidget(new Section(QStringLiteral("DonutChart"), charts));
    layout->addStretch();

    page->resize(800, 600);
    context.advance(600ms);
    (void)sliding->thumbRectNow();  // the frame drawn at rest, which the slide starts from
    // Colour and value change with no time passing between them, so `phase` counts from the same
    // instant for both.
    sliding->setThumbColor(thumbFor("direct"));
    sliding->setValue(QStringLiteral("direct"));
    context.advance(phase);
    return page;
}

}  // namespace tessarin::gallery

/*
 * Builds the dashboard grid from one table of sample tiles, either at rest in a plain Grid or in a
 * SuperGrid for editing. Both get four columns and 16-pixel gaps, so the two pictures can be
 * compared. The page is shown off screen and laid out first, then the glide moment deletes a tile,
 * and finally time is advanced to the wanted phase. Tiles take their colours from the current
 * theme when they paint.
 */
#include "gallery_parts.h"
#include "scenes.h"
#include "widgets/grid.h"
#include "widgets/super_grid.h"
#include "widgets/theme.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin::gallery {
namespace {

using namespace std::chrono_literals;

// A stand-in dashboard tile: an outlined card with a title, rows tall.
class Tile final : public QWidget {
public:
    Tile(QString title, int rows) : title_(std::move(title)), rows_(rows) {}
    // The 16 equals the grid's main-axis gap, so a tall tile lines up with two short ones stacked:
    // one row gives 80, two give 2 × 80 + 16 = 176.
    QSize sizeHint() const override { return {120, rows_ * 80 + (rows_ - 1) * 16}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& theme = currentTheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.colors.outlineVariant, 1));
        p.setBrush(theme.colors.surfaceContainerLow);
        // Moved in by half a pixel, so the 1-pixel outline lies on whole pixels and is not cut off
        // at the edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setFont(theme.text.titleMedium.font());
        p.setPen(theme.colors.onSurface);
        p.drawText(QRectF(rect()).adjusted(16, 12, -16, -12), Qt::AlignLeft | Qt::AlignTop, title_);
    }

private:
    QString title_;
    int rows_;
};

// The span counts columns of the four, and rows sets the tile's height through its size hint.
struct TileSpec {
    const char* title;
    int span;
    int rows;
};
constexpr TileSpec kTiles[] = {{"Network speed", 2, 1}, {"Outbound mode", 2, 2}, {"Traffic", 1, 1},
                               {"Memory", 1, 1},        {"Network", 2, 1},       {"Intranet IP", 1, 1}};

}  // namespace

QWidget* buildGridScene(const SceneContext& context, GridMoment moment, std::chrono::milliseconds phase) {
    auto* page = new Page();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    layout->setSpacing(SpacingTokens::l);
    const bool editing = moment != GridMoment::rest;
    layout->addWidget(new Text(editing ? QStringLiteral("Dashboard grid, editing") : QStringLiteral("Dashboard grid"),
                               currentTheme().text.headlineSmall, [](const ColorScheme& c) { return c.onSurface; }));
    SuperGrid* super = nullptr;
    if (!editing) {
        auto* grid = new Grid;
        grid->setCrossAxisCount(4);
        grid->setCrossAxisSpacing(16);
        grid->setMainAxisSpacing(16);
        for (const auto& t : kTiles) grid->addItem(new Tile(QString::fromLatin1(t.title), t.rows), t.span);
        layout->addWidget(grid);
    } else {
        std::vector<SuperGridItem> items;
        for (const auto& t : kTiles) items.push_back({new Tile(QString::fromLatin1(t.title), t.rows), t.span});
        SuperGrid::Options options;
        options.metrics = {4, 16, 16};
        double draw = 0.1;
        // A repeatable sequence instead of chance: from 0.1 it gives 0.47, 0.84, then 0.21 from
        // 1.21.
        options.random = [draw]() mutable { return draw = std::fmod(draw + 0.37, 1.0); };
        super = new SuperGrid(std::move(items), options);
        layout->addWidget(super);
    }
    layout->addStretch();
    page->setAttribute(Qt::WA_DontShowOnScreen);
    page->resize(800, 520);
    page->show();
    // Places the tiles at once, so the deletion below starts from their real positions.
    layout->activate();
    if (super && moment == GridMoment::glide) {
        // Delete the second tile: its fade runs first, then the others glide up.
        super->badgeOf(super->currentChildren()[1].content)->click();
        // 320 ms let the fade end; the step of 0 ms then gives what follows it a turn without
        // using up any of the phase.
        context.advance(320ms);
        context.advance(0ms);
    }
    // Goes in frames of 16 ms, with a shorter last one to land exactly on the phase: 40 ms runs as
    // 16, 16 and 8. A phase of zero advances nothing.
    for (auto t = 0ms; t < phase; t += 16ms) context.advance(std::min(16ms, phase - t));
    return page;
}

}  // namespace tessarin::gallery

#include "common/blur.h"
#include "gallery_parts.h"
#include "scenes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace tessarin::gallery {
namespace {

struct RoleSwatch {
    const char* name;
    QColor ColorScheme::*fill;
    QColor ColorScheme::*ink;
};

const std::vector<RoleSwatch>& swatches() {
    static const std::vector<RoleSwatch> list = {
        {"primary", &ColorScheme::primary, &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer, &ColorScheme::onPrimaryContainer},
        {"secondary", &ColorScheme::secondary, &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer},
        {"tertiary", &ColorScheme::tertiary, &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer},
        {"error", &ColorScheme::error, &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer, &ColorScheme::onErrorContainer},
        {"surface", &ColorScheme::surface, &ColorScheme::onSurface},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow, &ColorScheme::onSurface},
        {"surfaceContainer", &ColorScheme::surfaceContainer, &ColorScheme::onSurface},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, &ColorScheme::onSurface},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, &ColorScheme::onSurface},
        {"surfaceVariant", &ColorScheme::surfaceVariant, &ColorScheme::onSurfaceVariant},
        {"inverseSurface", &ColorScheme::inverseSurface, &ColorScheme::onInverseSurface},
        {"outline", &ColorScheme::outline, &ColorScheme::surface},
    };
    return list;
}

class RoleGrid final : public QWidget {
public:
    static constexpr int kColumns = 4;
    static constexpr int kCellHeight = 56;
    [[nodiscard]] QSize sizeHint() const override {
        const int rows = (static_cast<int>(swatches().size()) + kColumns - 1) / kColumns;
        return {4 * 180, rows * kCellHeight + (rows - 1) * SpacingTokens::s};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& c = currentTheme().colors;
        const double cellWidth = (width() - (kColumns - 1) * SpacingTokens::s) / static_cast<double>(kColumns);
        for (std::size_t i = 0; i < swatches().size(); ++i) {
            const auto& s = swatches()[i];
            const int column = static_cast<int>(i) % kColumns, row = static_cast<int>(i) / kColumns;
            const QRectF cell(column * (cellWidth + SpacingTokens::s), row * (kCellHeight + SpacingTokens::s),
                              cellWidth, kCellHeight);
            painter.setPen(QPen(c.outlineVariant, 1));
            painter.setBrush(c.*(s.fill));
            painter.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), ShapeTokens::medium, ShapeTokens::medium);
            painter.setPen(c.*(s.ink));
            painter.setFont(currentTheme().text.labelMedium.font());
            painter.drawText(cell.adjusted(SpacingTokens::m, SpacingTokens::s, -SpacingTokens::m, -SpacingTokens::s),
                             Qt::AlignLeft | Qt::AlignTop, QString::fromLatin1(s.name));
            painter.setFont(currentTheme().text.labelSmall.font());
            painter.drawText(cell.adjusted(SpacingTokens::m, SpacingTokens::s, -SpacingTokens::m, -SpacingTokens::s),
                             Qt::AlignLeft | Qt::AlignBottom, (c.*(s.fill)).name().toUpper());
        }
    }
};

// Rounded boxes at each radius of the shape scale, with their shadow level.
class ShapeRow final : public QWidget {
public:
    [[nodiscard]] QSize sizeHint() const override { return {720, 96}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& t = currentTheme();
        const struct {
            const char* name;
            double radius;
            double elevation;
        } shapes[] = {{"none", ShapeTokens::none, ElevationTokens::level0},
                      {"extraSmall 4", ShapeTokens::extraSmall, ElevationTokens::level1},
                      {"small 8", ShapeTokens::small, ElevationTokens::level2},
                      {"medium 12", ShapeTokens::medium, ElevationTokens::level3},
                      {"large 16", ShapeTokens::large, ElevationTokens::level4},
                      {"extraLarge 28", ShapeTokens::extraLarge, ElevationTokens::level5}};
        const int box = 64;
        const double cell = width() / 6.0;
        const double gap = cell - box;
        for (int i = 0; i < 6; ++i) {
            const QRectF r(i * cell + gap / 2, 4, box, box);
            // The shadow: the shape's silhouette blurred by the elevation.
            const double e = shapes[i].elevation;
            if (e > 0) {
                QImage mask(box + 48, box + 48, QImage::Format_ARGB32_Premultiplied);
                mask.fill(Qt::transparent);
                QPainter m(&mask);
                m.setRenderHint(QPainter::Antialiasing);
                m.setPen(Qt::NoPen);
                QColor shadow = t.colors.shadow;
                shadow.setAlpha(ElevationTokens::shadowAlpha);
                m.setBrush(shadow);
                m.drawRoundedRect(QRectF(24, 24, box, box), shapes[i].radius, shapes[i].radius);
                m.end();
                const QImage blurred = gaussianBlur(mask, e * ElevationTokens::shadowBlurPerDp / 2);
                painter.drawImage(r.topLeft() + QPointF(-24, -24 + e * ElevationTokens::shadowOffsetPerDp), blurred);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(t.colors.surfaceContainerHighest);
            painter.drawRoundedRect(r, shapes[i].radius, shapes[i].radius);
            painter.setPen(t.colors.onSurfaceVariant);
            painter.setFont(t.text.labelSmall.font());
            painter.drawText(QRectF(r.left() - gap / 2, r.bottom() + 6, box + gap, 16), Qt::AlignHCenter,
                             QString::fromLatin1(shapes[i].name));
        }
    }
};

// A primary-container button in each interaction state.
class StateRow final : public QWidget {
public:
    [[nodiscard]] QSize sizeHint() const override { return {720, 72}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& t = currentTheme();
        const struct {
            const char* name;
            double layer;
        } states[] = {{"enabled", 0},
                      {"hover 8%", StateLayerTokens::hover},
                      {"focus 10%", StateLayerTokens::focus},
                      {"pressed 10%", StateLayerTokens::pressed},
                      {"dragged 16%", StateLayerTokens::dragged}};
        const double w = 120, gap = (width() - 5 * w) / 4.0;
        for (int i = 0; i < 5; ++i) {
            const QRectF r(i * (w + gap), 4, w, 40);
            painter.setPen(Qt::NoPen);
            painter.setBrush(stateLayer(t.colors.primaryContainer, t.colors.onPrimaryContainer, states[i].layer));
            painter.drawRoundedRect(r, 20, 20);
            if (i == 2) {  // focus also shows its ring
                painter.setPen(QPen(t.colors.secondary, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 23, 23);
            }
            painter.setPen(t.colors.onPrimaryContainer);
            painter.setFont(t.text.labelLarge.font());
            painter.drawText(r, Qt::AlignCenter, QStringLiteral("Connect"));
            painter.setPen(t.colors.onSurfaceVariant);
            painter.setFont(t.text.labelSmall.font());
            painter.drawText(QRectF(r.left(), r.bottom() + 8, w, 16), Qt::AlignHCenter,
                             QString::fromLatin1(states[i].name));
        }
    }
};

QWidget* typeScale(const QString& language) {
    const auto& t = currentTheme().text;
    const QString sample = language == QLatin1String("zh") ? QStringLiteral("快速、私密的连接 Proxy 代理")
                                                           : QStringLiteral("Fast, private connections");
    const struct {
        const char* name;
        const TextStyle* style;
    } rows[] = {{"displaySmall", &t.displaySmall},   {"headlineMedium", &t.headlineMedium},
                {"headlineSmall", &t.headlineSmall}, {"titleLarge", &t.titleLarge},
                {"titleMedium", &t.titleMedium},     {"titleSmall", &t.titleSmall},
                {"bodyLarge", &t.bodyLarge},         {"bodyMedium", &t.bodyMedium},
                {"bodySmall", &t.bodySmall},         {"labelLarge", &t.labelLarge},
                {"labelMedium", &t.labelMedium},     {"labelSmall", &t.labelSmall}};
    auto* box = new QWidget();
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(SpacingTokens::xl);
    grid->setVerticalSpacing(SpacingTokens::xs);
    int row = 0;
    for (const auto& r : rows) {
        const auto& s = *r.style;
        grid->addWidget(new Text(QStringLiteral("%1  %2/%3 · %4")
                                     .arg(QString::fromLatin1(r.name))
                                     .arg(s.size)
                                     .arg(s.lineHeight)
                                     .arg(s.weight),
                                 t.labelMedium, [](const ColorScheme& c) { return c.onSurfaceVariant; }),
                        row, 0, Qt::AlignVCenter);
        grid->addWidget(new Text(sample, s, [](const ColorScheme& c) { return c.onSurface; }), row, 1);
        ++row;
    }
    grid->setColumnStretch(1, 1);
    return box;
}

}  // namespace

QWidget* buildTokenSheet(const SceneContext& context) {
    auto* page = new Page();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl, SpacingTokens::xl);
    layout->setSpacing(SpacingTokens::l);
    layout->addWidget(new Text(QStringLiteral("Theme tokens"), currentTheme().text.headlineSmall,
                               [](const ColorScheme& c) { return c.onSurface; }));
    layout->addWidget(new Section(QStringLiteral("Colour roles"), new RoleGrid()));
    layout->addWidget(new Section(QStringLiteral("Type scale"), typeScale(context.language)));
    layout->addWidget(new Section(QStringLiteral("Shapes and elevation"), new ShapeRow()));
    layout->addWidget(new Section(QStringLiteral("State layers"), new StateRow()));
    layout->addStretch();
    return page;
}

}  // namespace tessarin::gallery

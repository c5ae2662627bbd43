#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

namespace tessarin {

// Material icons by name, drawn from the Material Icons font, whose
// ligatures turn a name such as "expand_more" into its glyph.
struct MaterialIcons {
    static constexpr const char* kFamily = "Material Icons";
    // Loads the font from the system's font folder once; false when missing.
    static bool ensureLoaded();
    [[nodiscard]] static QFont font(double pixelSize);
    // Whether the name shapes to exactly one glyph of the font.
    [[nodiscard]] static bool isSingleGlyph(const QString& name);
    // Draws the icon centred in `rect`, sized to its shorter side.
    static void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color);
};

// The icon names the shared components use.
namespace IconNames {
inline const QString expandMore = QStringLiteral("expand_more");
inline const QString check = QStringLiteral("check");
inline const QString close = QStringLiteral("close");
inline const QString more = QStringLiteral("more_vert");
inline const QString edit = QStringLiteral("edit");
inline const QString arrowUpward = QStringLiteral("arrow_upward");
inline const QString arrowDownward = QStringLiteral("arrow_downward");
inline const QString bolt = QStringLiteral("bolt");
inline const QString reportProblem = QStringLiteral("report_problem");
inline const QString contentCopy = QStringLiteral("content_copy");
}  // namespace IconNames

}  // namespace tessarin

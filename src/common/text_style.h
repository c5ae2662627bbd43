#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>

#include <optional>

namespace tessarin {

// One style of the type scale: sizes in logical pixels at text scale 1, with
// an explicit line height so rows can be sized before layout.
struct TextStyle {
    double size = 14;
    double lineHeight = 20;
    int weight = 400;
    double letterSpacing = 0;  // pixels
    std::optional<QColor> color;
    QStringList families;  // empty: the theme's default families

    bool operator==(const TextStyle&) const = default;

    [[nodiscard]] static TextStyle scale(double size, double lineHeight, int weight, double letterSpacing) {
        TextStyle style;
        style.size = size, style.lineHeight = lineHeight, style.weight = weight, style.letterSpacing = letterSpacing;
        return style;
    }

    // Roboto first, then CJK and emoji fallbacks.
    [[nodiscard]] static QStringList defaultFamilies();
    // The font at the given text scale.
    [[nodiscard]] QFont font(double textScale = 1.0) const;
};

// The Material 3 type scale.
struct TextTheme {
    TextStyle displayLarge = TextStyle::scale(57, 64, 400, -0.25);
    TextStyle displayMedium = TextStyle::scale(45, 52, 400, 0);
    TextStyle displaySmall = TextStyle::scale(36, 44, 400, 0);
    TextStyle headlineLarge = TextStyle::scale(32, 40, 400, 0);
    TextStyle headlineMedium = TextStyle::scale(28, 36, 400, 0);
    TextStyle headlineSmall = TextStyle::scale(24, 32, 400, 0);
    TextStyle titleLarge = TextStyle::scale(22, 28, 400, 0);
    TextStyle titleMedium = TextStyle::scale(16, 24, 500, 0.15);
    TextStyle titleSmall = TextStyle::scale(14, 20, 500, 0.1);
    TextStyle labelLarge = TextStyle::scale(14, 20, 500, 0.1);
    TextStyle labelMedium = TextStyle::scale(12, 16, 500, 0.5);
    TextStyle labelSmall = TextStyle::scale(11, 16, 500, 0.5);
    TextStyle bodyLarge = TextStyle::scale(16, 24, 400, 0.5);
    TextStyle bodyMedium = TextStyle::scale(14, 20, 400, 0.25);
    TextStyle bodySmall = TextStyle::scale(12, 16, 400, 0.4);

    bool operator==(const TextTheme&) const = default;
};

// Style variants; each returns a changed copy.
struct TextStyleExtension {
    // Colour at alpha 204 / 153; a style without colour stays without.
    [[nodiscard]] static TextStyle toLight(TextStyle style);
    [[nodiscard]] static TextStyle toLighter(TextStyle style);
    [[nodiscard]] static TextStyle toBold(TextStyle style) { return style.weight = 700, style; }
    [[nodiscard]] static TextStyle toSoftBold(TextStyle style) { return style.weight = 500, style; }
    [[nodiscard]] static TextStyle adjustSize(TextStyle style, double by) { return style.size += by, style; }
    [[nodiscard]] static TextStyle toJetBrainsMono(TextStyle style) {
        return style.families = QStringList{QStringLiteral("JetBrains Mono")}, style;
    }
};

}  // namespace tessarin

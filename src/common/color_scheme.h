#pragma once

#include "enum/enums.h"

#include <QColor>

#include <cstdint>
#include <optional>

namespace tessarin {

// The system accent colour where the platform offers none (Linux has no
// dynamic palette), and so the seed when no primary colour is chosen.
inline constexpr QRgb defaultAccentColor = 0xFF03A9F4;

// Every colour role of a Material 3 scheme. Names follow the published role
// names so ColorSchemeExtension::toPureBlack and the theme tokens apply.
struct ColorScheme {
    Brightness brightness = Brightness::light;

    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor surfaceTint;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor outline, outlineVariant;
    QColor shadow, scrim;

    bool operator==(const ColorScheme&) const = default;

    // The scheme the Material 3 colour system derives from a seed colour for
    // the given brightness and variant.
    [[nodiscard]] static ColorScheme fromSeed(const QColor& seed, Brightness brightness,
                                              DynamicSchemeVariant variant = DynamicSchemeVariant::tonalSpot);

    // The seed: the chosen primary colour (ARGB) when there is one, else the
    // platform palette's primary when it has a palette, else its accent colour.
    [[nodiscard]] static QColor seedColor(std::optional<std::int64_t> primaryColor,
                                          const std::optional<QColor>& dynamicPrimary = std::nullopt,
                                          QColor accentColor = QColor::fromRgba(defaultAccentColor));
};

}  // namespace tessarin

/*
 * Derives a complete set of interface colours from one seed, and chooses which seed to use.
 * fromSeed converts the seed to Hct, builds one dynamic scheme from it and resolves each role
 * against that scheme into a plain QColor. The result holds finished colours, so a change of seed,
 * brightness or variant calls for a new fromSeed call. seedColor is independent of that path and
 * keeps no state.
 */
#include "common/color_scheme.h"

#include "common/color/dynamic_scheme.h"
#include "common/color/material_roles.h"

namespace tessarin {

ColorScheme ColorScheme::fromSeed(const QColor& seed, Brightness brightness, DynamicSchemeVariant variant) {
    namespace r = color::roles;
    // The seed's alpha plays no part: schemes are opaque.
    const auto source = color::Hct::fromArgb(seed.rgb());
    const auto scheme = color::DynamicScheme::make(source, variant, brightness == Brightness::dark);
    // Resolving every role against the same scheme keeps the colours consistent with each other.
    // fromRgba is used because it takes over the alpha bits, which fromRgb would ignore.
    const auto get = [&](const color::DynamicColor& role) { return QColor::fromRgba(role.getArgb(scheme)); };

    ColorScheme s;
    s.brightness = brightness;
    s.primary = get(r::primary());
    s.onPrimary = get(r::onPrimary());
    s.primaryContainer = get(r::primaryContainer());
    s.onPrimaryContainer = get(r::onPrimaryContainer());
    s.primaryFixed = get(r::primaryFixed());
    s.primaryFixedDim = get(r::primaryFixedDim());
    s.onPrimaryFixed = get(r::onPrimaryFixed());
    s.onPrimaryFixedVariant = get(r::onPrimaryFixedVariant());
    s.secondary = get(r::secondary());
    s.onSecondary = get(r::onSecondary());
    s.secondaryContainer = get(r::secondaryContainer());
    s.onSecondaryContainer = get(r::onSecondaryContainer());
    s.secondaryFixed = get(r::secondaryFixed());
    s.secondaryFixedDim = get(r::secondaryFixedDim());
    s.onSecondaryFixed = get(r::onSecondaryFixed());
    s.onSecondaryFixedVariant = get(r::onSecondaryFixedVariant());
    s.tertiary = get(r::tertiary());
    s.onTertiary = get(r::onTertiary());
    s.tertiaryContainer = get(r::tertiaryContainer());
    s.onTertiaryContainer = get(r::onTertiaryContainer());
    s.tertiaryFixed = get(r::tertiaryFixed());
    s.tertiaryFixedDim = get(r::tertiaryFixedDim());
    s.onTertiaryFixed = get(r::onTertiaryFixed());
    s.onTertiaryFixedVariant = get(r::onTertiaryFixedVariant());
    s.error = get(r::error());
    s.onError = get(r::onError());
    s.errorContainer = get(r::errorContainer());
    s.onErrorContainer = get(r::onErrorContainer());
    s.surface = get(r::surface());
    s.onSurface = get(r::onSurface());
    s.surfaceVariant = get(r::surfaceVariant());
    s.onSurfaceVariant = get(r::onSurfaceVariant());
    s.surfaceDim = get(r::surfaceDim());
    s.surfaceBright = get(r::surfaceBright());
    s.surfaceContainerLowest = get(r::surfaceContainerLowest());
    s.surfaceContainerLow = get(r::surfaceContainerLow());
    s.surfaceContainer = get(r::surfaceContainer());
    s.surfaceContainerHigh = get(r::surfaceContainerHigh());
    s.surfaceContainerHighest = get(r::surfaceContainerHighest());
    s.surfaceTint = get(r::surfaceTint());
    s.inverseSurface = get(r::inverseSurface());
    // The one field whose name differs from its role: onInverseSurface is filled from
    // inverseOnSurface.
    s.onInverseSurface = get(r::inverseOnSurface());
    s.inversePrimary = get(r::inversePrimary());
    s.outline = get(r::outline());
    s.outlineVariant = get(r::outlineVariant());
    s.shadow = get(r::shadow());
    s.scrim = get(r::scrim());
    return s;
}

// The first source present wins: the stored number, then the dynamic colour, then the accent.
// Presence alone decides for the number, so a stored 0 wins too and gives transparent black.
// Masking to the low 32 bits makes 4284960932 and its negative 32-bit form -10006364 the same
// colour, 0xFF6750A4.
QColor ColorScheme::seedColor(std::optional<std::int64_t> primaryColor, const std::optional<QColor>& dynamicPrimary,
                              QColor accentColor) {
    // Bits 24..31 alpha, 16..23 red, 8..15 green, 0..7 blue; higher bits are not colour.
    if (primaryColor) return QColor::fromRgba(static_cast<QRgb>(static_cast<std::uint64_t>(*primaryColor) & 0xFFFFFFFFu));
    // An optional can hold a default-built QColor, which is invalid; that case falls through to
    // the accent.
    if (dynamicPrimary && dynamicPrimary->isValid()) return *dynamicPrimary;
    return accentColor;
}

}  // namespace tessarin

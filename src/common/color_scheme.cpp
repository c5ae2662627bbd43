#include "common/color_scheme.h"

namespace tessarin {

// Placeholder until the HCT scheme lands: the published baseline roles, so
// the theme has every role to read. The seed and variant are not used yet.
ColorScheme ColorScheme::fromSeed(const QColor& /*seed*/, Brightness brightness, DynamicSchemeVariant /*variant*/) {
    ColorScheme s;
    s.brightness = brightness;
    const bool dark = brightness == Brightness::dark;
    auto c = [](unsigned rgb) { return QColor::fromRgb(rgb); };
    s.primary = c(dark ? 0xD0BCFF : 0x6750A4);
    s.onPrimary = c(dark ? 0x381E72 : 0xFFFFFF);
    s.primaryContainer = c(dark ? 0x4F378B : 0xEADDFF);
    s.onPrimaryContainer = c(dark ? 0xEADDFF : 0x21005D);
    s.primaryFixed = c(0xEADDFF);
    s.primaryFixedDim = c(0xD0BCFF);
    s.onPrimaryFixed = c(0x21005D);
    s.onPrimaryFixedVariant = c(0x4F378B);
    s.secondary = c(dark ? 0xCCC2DC : 0x625B71);
    s.onSecondary = c(dark ? 0x332D41 : 0xFFFFFF);
    s.secondaryContainer = c(dark ? 0x4A4458 : 0xE8DEF8);
    s.onSecondaryContainer = c(dark ? 0xE8DEF8 : 0x1D192B);
    s.secondaryFixed = c(0xE8DEF8);
    s.secondaryFixedDim = c(0xCCC2DC);
    s.onSecondaryFixed = c(0x1D192B);
    s.onSecondaryFixedVariant = c(0x4A4458);
    s.tertiary = c(dark ? 0xEFB8C8 : 0x7D5260);
    s.onTertiary = c(dark ? 0x492532 : 0xFFFFFF);
    s.tertiaryContainer = c(dark ? 0x633B48 : 0xFFD8E4);
    s.onTertiaryContainer = c(dark ? 0xFFD8E4 : 0x31111D);
    s.tertiaryFixed = c(0xFFD8E4);
    s.tertiaryFixedDim = c(0xEFB8C8);
    s.onTertiaryFixed = c(0x31111D);
    s.onTertiaryFixedVariant = c(0x633B48);
    s.error = c(dark ? 0xF2B8B5 : 0xB3261E);
    s.onError = c(dark ? 0x601410 : 0xFFFFFF);
    s.errorContainer = c(dark ? 0x8C1D18 : 0xF9DEDC);
    s.onErrorContainer = c(dark ? 0xF9DEDC : 0x410E0B);
    s.surface = c(dark ? 0x141218 : 0xFEF7FF);
    s.onSurface = c(dark ? 0xE6E0E9 : 0x1D1B20);
    s.surfaceVariant = c(dark ? 0x49454F : 0xE7E0EC);
    s.onSurfaceVariant = c(dark ? 0xCAC4D0 : 0x49454F);
    s.surfaceDim = c(dark ? 0x141218 : 0xDED8E1);
    s.surfaceBright = c(dark ? 0x3B383E : 0xFEF7FF);
    s.surfaceContainerLowest = c(dark ? 0x0F0D13 : 0xFFFFFF);
    s.surfaceContainerLow = c(dark ? 0x1D1B20 : 0xF7F2FA);
    s.surfaceContainer = c(dark ? 0x211F26 : 0xF3EDF7);
    s.surfaceContainerHigh = c(dark ? 0x2B2930 : 0xECE6F0);
    s.surfaceContainerHighest = c(dark ? 0x36343B : 0xE6E0E9);
    s.surfaceTint = s.primary;
    s.inverseSurface = c(dark ? 0xE6E0E9 : 0x322F35);
    s.onInverseSurface = c(dark ? 0x322F35 : 0xF5EFF7);
    s.inversePrimary = c(dark ? 0x6750A4 : 0xD0BCFF);
    s.outline = c(dark ? 0x938F99 : 0x79747E);
    s.outlineVariant = c(dark ? 0x49454F : 0xCAC4D0);
    s.shadow = c(0x000000);
    s.scrim = c(0x000000);
    return s;
}

}  // namespace tessarin

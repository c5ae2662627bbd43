/*
 * Offers the colour roles as functions that each hand back a rule, not a finished colour. A caller
 * resolves the rule against a scheme, as ColorScheme::fromSeed does through getArgb, so one
 * function serves light and dark schemes and every variant. highestSurface alone takes the scheme
 * up front, because which surface it picks depends on the scheme's brightness.
 */
#pragma once

#include "common/color/dynamic_color.h"

// Every Material 3 colour role as a rule over a dynamic scheme.
namespace tessarin::color::roles {

// The surface text on any container must read on: the brightest in a dark
// scheme, the dimmest in a light one.
[[nodiscard]] const DynamicColor& highestSurface(const DynamicScheme& s);

// A role named with "on" is for text and icons drawn over its partner, such as onSurface over
// surface. Treat the two as a pair: changing one rule alone can cost the contrast between them.
[[nodiscard]] const DynamicColor& background();
[[nodiscard]] const DynamicColor& onBackground();
[[nodiscard]] const DynamicColor& surface();
[[nodiscard]] const DynamicColor& surfaceDim();
[[nodiscard]] const DynamicColor& surfaceBright();
[[nodiscard]] const DynamicColor& surfaceContainerLowest();
[[nodiscard]] const DynamicColor& surfaceContainerLow();
[[nodiscard]] const DynamicColor& surfaceContainer();
[[nodiscard]] const DynamicColor& surfaceContainerHigh();
[[nodiscard]] const DynamicColor& surfaceContainerHighest();
[[nodiscard]] const DynamicColor& onSurface();
[[nodiscard]] const DynamicColor& surfaceVariant();
[[nodiscard]] const DynamicColor& onSurfaceVariant();
[[nodiscard]] const DynamicColor& inverseSurface();
[[nodiscard]] const DynamicColor& inverseOnSurface();
[[nodiscard]] const DynamicColor& outline();
[[nodiscard]] const DynamicColor& outlineVariant();
[[nodiscard]] const DynamicColor& shadow();
[[nodiscard]] const DynamicColor& scrim();
[[nodiscard]] const DynamicColor& surfaceTint();

// The four accent families share one shape: the accent, its text colour, a container and the
// container's text colour. inversePrimary stands apart as the accent for use on inverseSurface.
[[nodiscard]] const DynamicColor& primary();
[[nodiscard]] const DynamicColor& onPrimary();
[[nodiscard]] const DynamicColor& primaryContainer();
[[nodiscard]] const DynamicColor& onPrimaryContainer();
[[nodiscard]] const DynamicColor& inversePrimary();
[[nodiscard]] const DynamicColor& secondary();
[[nodiscard]] const DynamicColor& onSecondary();
[[nodiscard]] const DynamicColor& secondaryContainer();
[[nodiscard]] const DynamicColor& onSecondaryContainer();
[[nodiscard]] const DynamicColor& tertiary();
[[nodiscard]] const DynamicColor& onTertiary();
[[nodiscard]] const DynamicColor& tertiaryContainer();
[[nodiscard]] const DynamicColor& onTertiaryContainer();
[[nodiscard]] const DynamicColor& error();
[[nodiscard]] const DynamicColor& onError();
[[nodiscard]] const DynamicColor& errorContainer();
[[nodiscard]] const DynamicColor& onErrorContainer();

// In Material 3 the fixed roles keep the same tone in light and dark schemes, unlike the
// containers above. The error family has none.
[[nodiscard]] const DynamicColor& primaryFixed();
[[nodiscard]] const DynamicColor& primaryFixedDim();
[[nodiscard]] const DynamicColor& onPrimaryFixed();
[[nodiscard]] const DynamicColor& onPrimaryFixedVariant();
[[nodiscard]] const DynamicColor& secondaryFixed();
[[nodiscard]] const DynamicColor& secondaryFixedDim();
[[nodiscard]] const DynamicColor& onSecondaryFixed();
[[nodiscard]] const DynamicColor& onSecondaryFixedVariant();
[[nodiscard]] const DynamicColor& tertiaryFixed();
[[nodiscard]] const DynamicColor& tertiaryFixedDim();
[[nodiscard]] const DynamicColor& onTertiaryFixed();
[[nodiscard]] const DynamicColor& onTertiaryFixedVariant();

}  // namespace tessarin::color::roles

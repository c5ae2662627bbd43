/*
 * Defines the Material colour roles as descriptions that DynamicColor resolves. Each role function
 * builds its object on first use and returns the same one from then on; it names a palette, a
 * wanted tone and, where contrast matters, a background and a curve. Roles refer to one another
 * through functions that run while a tone is being resolved, so the order in which they are
 * created does not matter. Text and accents lead through their backgrounds to a surface, whose
 * tone comes straight from the scheme.
 */
#include "common/color/material_roles.h"

#include "common/color/temperature.h"

#include <algorithm>
#include <cmath>

namespace tessarin::color::roles {

namespace {

using S = const DynamicScheme&;

// The selectors return references into the scheme, so the scheme must outlive what they return.
const TonalPalette& primaryPalette(S s) { return s.primaryPalette; }
const TonalPalette& secondaryPalette(S s) { return s.secondaryPalette; }
const TonalPalette& tertiaryPalette(S s) { return s.tertiaryPalette; }
const TonalPalette& neutralPalette(S s) { return s.neutralPalette; }
const TonalPalette& neutralVariantPalette(S s) { return s.neutralVariantPalette; }
const TonalPalette& errorPalette(S s) { return s.errorPalette; }

// Fidelity and content keep the source colour's own tone for the containers.
bool isFidelity(S s) {
    return s.variant == DynamicSchemeVariant::fidelity || s.variant == DynamicSchemeVariant::content;
}
bool isMonochrome(S s) { return s.variant == DynamicSchemeVariant::monochrome; }

// The tones are captured by copy, so the function stays valid after this call ends. The dark tone
// comes first here and in the other helpers.
DynamicColor::SchemeFn tones(double dark, double light) {
    return [=](S s) { return s.isDark ? dark : light; };
}
DynamicColor::SchemeFn fixedTone(double tone) {
    return [=](S) { return tone; };
}
// A tone that is one value in a monochrome scheme and another otherwise.
DynamicColor::SchemeFn monoOr(double mono, double other) {
    return [=](S s) { return isMonochrome(s) ? mono : other; };
}
// A dark-scheme tone from a curve over contrast levels, a fixed light one.
DynamicColor::SchemeFn darkCurve(ContrastCurve dark, double light) {
    return [=](S s) { return s.isDark ? dark.get(s.contrastLevel) : light; };
}
// The four numbers of a curve are tones here, not ratios, for levels -1, 0, 0.5 and 1.
DynamicColor::SchemeFn curves(ContrastCurve dark, ContrastCurve light) {
    return [=](S s) { return s.isDark ? dark.get(s.contrastLevel) : light.get(s.contrastLevel); };
}

// Wraps a role that ignores the scheme as a background function. The role is fetched when the
// wrapper is called and not while the role using it is being built.
template <const DynamicColor& (*Role)()>
const DynamicColor& on(S) {
    return Role();
}

// Fetching both roles late is essential: a role and its partner name each other, and doing so
// during construction would re-enter a static that is still being initialised. The addresses are
// those of the single role objects, which getTone compares with its own. Pairs made here are kept
// 10 tones apart.
template <const DynamicColor& (*A)(), const DynamicColor& (*B)(), TonePolarity Polarity, bool StayTogether>
ToneDeltaPair pair(S) {
    return {&A(), &B(), 10.0, Polarity, StayTogether};
}

// A ratio of 21 can be met by black on white alone; on other backgrounds foregroundTone settles
// for the best end of the scale.
constexpr ContrastCurve kText{4.5, 7, 11, 21};
constexpr ContrastCurve kAccent{3, 4.5, 7, 7};
// Any tone meets a ratio of 1, so at standard contrast a container can keep its wanted tone unless
// the pair or the awkward zone moves it.
constexpr ContrastCurve kContainer{1, 1, 3, 4.5};
constexpr ContrastCurve kSubtleText{3, 4.5, 7, 11};

// Tone of the seed colour held by the container, and the text on it.
double sourceTone(S s) { return s.sourceColor.tone(); }

// The tone nearest `tone` where the palette reaches its chroma, searching
// lighter or darker: keeps a vivid source's container vivid.
double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone) {
    // sRGB limits chroma differently at each tone, so Hct::from may return less than was asked.
    // The search moves one tone at a time until the chroma is reached.
    double answer = tone;
    Hct closestToChroma = Hct::from(hue, chroma, tone);
    if (closestToChroma.chroma() < chroma) {
        double chromaPeak = closestToChroma.chroma();
        while (closestToChroma.chroma() < chroma) {
            answer += byDecreasingTone ? -1.0 : 1.0;
            const Hct potential = Hct::from(hue, chroma, answer);
            // Chroma has started to fall, so the peak in this direction is behind and going on
            // would not help. The answer has already taken this last step.
            if (chromaPeak > potential.chroma()) break;
            // Within 0.4 is near enough. Asked for chroma 30, the search stops at the first tone
            // that gives more than 29.6, if chroma is rising up to there.
            if (std::abs(potential.chroma() - chroma) < 0.4) break;
            const double potentialDelta = std::abs(potential.chroma() - chroma);
            const double currentDelta = std::abs(closestToChroma.chroma() - chroma);
            if (potentialDelta < currentDelta) closestToChroma = potential;
            chromaPeak = std::max(chromaPeak, potential.chroma());
        }
    }
    return answer;
}

}  // namespace

// Picks the surface nearest in tone to the text: the brightest of the neutral surfaces in a dark
// scheme, the darkest in a light one. Text that passes here also passes on the others. At standard
// contrast this is tone 24 or 87.
const DynamicColor& highestSurface(S s) { return s.isDark ? surfaceBright() : surfaceDim(); }

// Surfaces.

const DynamicColor& background() {
    // With no background, getTone returns the wanted tone as it is, 6 or 98. The field names must
    // follow the order of the struct, and those left out keep their defaults.
    static const DynamicColor c{.name = "background", .palette = neutralPalette, .tone = tones(6, 98), .isBackground = true};
    return c;
}
const DynamicColor& onBackground() {
    // Asks for less than kText, though its wanted tones go well beyond: 90 on 6 gives about 14, so
    // it stays at 90 at standard contrast.
    static const DynamicColor c{.name = "on_background", .palette = neutralPalette, .tone = tones(90, 10),
                                .background = on<background>, .contrastCurve = ContrastCurve{3, 3, 4.5, 7}};
    return c;
}
const DynamicColor& surface() {
    // Has the same tones as background, but stays a role of its own so that either can be changed
    // alone.
    static const DynamicColor c{.name = "surface", .palette = neutralPalette, .tone = tones(6, 98), .isBackground = true};
    return c;
}
const DynamicColor& surfaceDim() {
    // Surfaces have no background, so the contrast level reaches them through these curves alone.
    // In a light scheme this one darkens as contrast rises: level 0.75 gives 77.5.
    static const DynamicColor c{.name = "surface_dim", .palette = neutralPalette,
                                .tone = curves({6, 6, 6, 6}, {87, 87, 80, 75}), .isBackground = true};
    return c;
}
const DynamicColor& surfaceBright() {
    // The counterpart of surfaceDim: the dark scheme is the one that moves, from 24 up to 34,
    // while light stays at 98.
    static const DynamicColor c{.name = "surface_bright", .palette = neutralPalette,
                                .tone = darkCurve({24, 24, 29, 34}, 98), .isBackground = true};
    return c;
}
const DynamicColor& surfaceContainerLowest() {
    // Reaches pure black in a dark scheme at high contrast, and is pure white in any light scheme.
    static const DynamicColor c{.name = "surface_container_lowest", .palette = neutralPalette,
                                .tone = darkCurve({4, 4, 2, 0}, 100), .isBackground = true};
    return c;
}
const DynamicColor& surfaceContainerLow() {
    // The five containers form a ladder away from the lowest. At standard contrast they are 4, 10,
    // 12, 17, 22 in dark schemes and 100, 96, 94, 92, 90 in light ones.
    static const DynamicColor c{.name = "surface_container_low", .palette = neutralPalette,
                                .tone = curves({10, 10, 11, 12}, {96, 96, 96, 95}), .isBackground = true};
    return c;
}
const DynamicColor& surfaceContainer() {
    // The steps widen with contrast: at level 1 the dark ladder is 0, 12, 20, 25, 30 and the light
    // one 100, 95, 90, 85, 80.
    static const DynamicColor c{.name = "surface_container", .palette = neutralPalette,
                                .tone = curves({12, 12, 16, 20}, {94, 94, 92, 90}), .isBackground = true};
    return c;
}
const DynamicColor& surfaceContainerHigh() {
    static const DynamicColor c{.name = "surface_container_high", .palette = neutralPalette,
                                .tone = curves({17, 17, 21, 25}, {92, 92, 88, 85}), .isBackground = true};
    return c;
}
const DynamicColor& surfaceContainerHighest() {
    // Must stay darker than surfaceBright in dark schemes and lighter than surfaceDim in light
    // ones, since highestSurface counts on those two being the extremes: 22 against 24, and 90
    // against 87.
    static const DynamicColor c{.name = "surface_container_highest", .palette = neutralPalette,
                                .tone = curves({22, 22, 26, 30}, {90, 90, 84, 80}), .isBackground = true};
    return c;
}
const DynamicColor& onSurface() {
    // In a light scheme, 10 on 87 gives about 12, above the 7 needed. At high contrast the
    // background is 75 and 21 cannot be reached, so the text goes to black.
    static const DynamicColor c{.name = "on_surface", .palette = neutralPalette, .tone = tones(90, 10),
                                .background = highestSurface, .contrastCurve = kText};
    return c;
}
const DynamicColor& surfaceVariant() {
    // Uses the neutral variant palette and, having no background, does not react to the contrast
    // level.
    static const DynamicColor c{.name = "surface_variant", .palette = neutralVariantPalette, .tone = tones(30, 90),
                                .isBackground = true};
    return c;
}
const DynamicColor& onSurfaceVariant() {
    // Softer than onSurface: 80 on 24 gives about 6.8 and 30 on 87 about 6.7, enough for the
    // standard 4.5 but not for the 7 of medium contrast, where the tone starts to move.
    static const DynamicColor c{.name = "on_surface_variant", .palette = neutralVariantPalette,
                                .tone = tones(80, 30), .background = highestSurface, .contrastCurve = kSubtleText};
    return c;
}
const DynamicColor& inverseSurface() {
    // Runs against the scheme, light in dark and dark in light. isBackground is left unset with no
    // effect on the tone, because getTone reads it just for roles that have a background.
    static const DynamicColor c{.name = "inverse_surface", .palette = neutralPalette, .tone = tones(90, 20)};
    return c;
}
const DynamicColor& inverseOnSurface() {
    // Measured against inverseSurface, since highestSurface lies at the other end of the scale.
    static const DynamicColor c{.name = "inverse_on_surface", .palette = neutralPalette, .tone = tones(20, 95),
                                .background = on<inverseSurface>, .contrastCurve = kText};
    return c;
}
const DynamicColor& outline() {
    // Tone 50 is fine here, because the awkward zone is avoided by backgrounds and pairs and this
    // is neither. On 87 it gives about 3.2, just over the 3 needed.
    static const DynamicColor c{.name = "outline", .palette = neutralVariantPalette, .tone = tones(60, 50),
                                .background = highestSurface, .contrastCurve = ContrastCurve{1.5, 3, 4.5, 7}};
    return c;
}
const DynamicColor& outlineVariant() {
    // With a ratio of 1 at standard contrast it may stay faint, at 30 or 80; from there the
    // required ratio rises to 3 at medium.
    static const DynamicColor c{.name = "outline_variant", .palette = neutralVariantPalette, .tone = tones(30, 80),
                                .background = highestSurface, .contrastCurve = kContainer};
    return c;
}
const DynamicColor& shadow() {
    // Tone 0 is black whatever the palette's hue, and with no background it holds at all contrast
    // levels.
    static const DynamicColor c{.name = "shadow", .palette = neutralPalette, .tone = fixedTone(0)};
    return c;
}
const DynamicColor& scrim() {
    static const DynamicColor c{.name = "scrim", .palette = neutralPalette, .tone = fixedTone(0)};
    return c;
}
const DynamicColor& surfaceTint() {
    // Starts from the usual tones of primary but has no contrast or pair, so the two can part when
    // the contrast level changes or the scheme is monochrome.
    static const DynamicColor c{.name = "surface_tint", .palette = primaryPalette, .tone = tones(80, 40),
                                .isBackground = true};
    return c;
}

// Primary.

const DynamicColor& primary() {
    // Monochrome has no chroma to stand out with, so it goes to pure white or black. The pair
    // lists the container first, as the role nearer the background; both roles must give the same
    // pair in the same order, or they would solve to different tones. In a usual light scheme, 40
    // on 87 gives about 4.6, just above the 4.5 needed.
    static const DynamicColor c{
        .name = "primary",
        .palette = primaryPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 100.0 : 0.0) : (s.isDark ? 80.0 : 40.0); },
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = pair<primaryContainer, primary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onPrimary() {
    // Measured against primary as resolved, so it follows when contrast or pairing moves primary.
    // White on 40 gives about 6.5, short of 7, and foregroundTone then returns 100 again as the
    // best there is.
    static const DynamicColor c{
        .name = "on_primary",
        .palette = primaryPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 10.0 : 90.0) : (s.isDark ? 20.0 : 100.0); },
        .background = on<primary>,
        .contrastCurve = kText};
    return c;
}
const DynamicColor& primaryContainer() {
    static const DynamicColor c{
        .name = "primary_container",
        .palette = primaryPalette,
        .tone =
            [](S s) {
                // A source tone can land in the awkward zone. Tone 55 in a light scheme is moved
                // to 49, and primary from 40 to 39 to keep the distance of 10.
                if (isFidelity(s)) return sourceTone(s);
                if (isMonochrome(s)) return s.isDark ? 85.0 : 25.0;
                return s.isDark ? 30.0 : 90.0;
            },
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = pair<primaryContainer, primary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onPrimaryContainer() {
    static const DynamicColor c{
        .name = "on_primary_container",
        .palette = primaryPalette,
        .tone =
            [](S s) {
                // Uses the container's wanted tone, not its resolved one, for a first guess;
                // getTone then checks the guess against the resolved container.
                if (isFidelity(s)) return DynamicColor::foregroundTone(primaryContainer().tone(s), 4.5);
                if (isMonochrome(s)) return s.isDark ? 0.0 : 100.0;
                return s.isDark ? 90.0 : 30.0;
            },
        .background = on<primaryContainer>,
        .contrastCurve = kSubtleText};
    return c;
}
const DynamicColor& inversePrimary() {
    // Swaps the light and dark tones of primary to suit inverseSurface: in a dark scheme, 40 on 90
    // gives about 5, above the 4.5 needed.
    static const DynamicColor c{.name = "inverse_primary", .palette = primaryPalette, .tone = tones(40, 80),
                                .background = on<inverseSurface>, .contrastCurve = kAccent};
    return c;
}

// Secondary.

const DynamicColor& secondary() {
    // Has no monochrome case: the usual tones 80 and 40 serve there too, as greys.
    static const DynamicColor c{.name = "secondary",
                                .palette = secondaryPalette,
                                .tone = tones(80, 40),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kAccent,
                                .toneDeltaPair = pair<secondaryContainer, secondary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onSecondary() {
    // Monochrome differs in dark schemes alone, with 10 in place of 20.
    static const DynamicColor c{
        .name = "on_secondary",
        .palette = secondaryPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 10.0 : 100.0) : (s.isDark ? 20.0 : 100.0); },
        .background = on<secondary>,
        .contrastCurve = kText};
    return c;
}
const DynamicColor& secondaryContainer() {
    static const DynamicColor c{
        .name = "secondary_container",
        .palette = secondaryPalette,
        .tone =
            [](S s) {
                // Also the starting point of the chroma search for fidelity and content.
                const double initialTone = s.isDark ? 30.0 : 90.0;
                if (isMonochrome(s)) return s.isDark ? 30.0 : 85.0;
                if (!isFidelity(s)) return initialTone;
                // Goes down from 90 in a light scheme and up from 30 in a dark one, toward the
                // middle tones, where sRGB usually has more chroma.
                return findDesiredChromaByTone(s.secondaryPalette.hue(), s.secondaryPalette.chroma(), initialTone,
                                               !s.isDark);
            },
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = pair<secondaryContainer, secondary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onSecondaryContainer() {
    static const DynamicColor c{
        .name = "on_secondary_container",
        .palette = secondaryPalette,
        .tone =
            [](S s) {
                // Monochrome text is darker in light schemes, 10 in place of 30, because its
                // container is also darker, at 85.
                if (isMonochrome(s)) return s.isDark ? 90.0 : 10.0;
                if (!isFidelity(s)) return s.isDark ? 90.0 : 30.0;
                return DynamicColor::foregroundTone(secondaryContainer().tone(s), 4.5);
            },
        .background = on<secondaryContainer>,
        .contrastCurve = kSubtleText};
    return c;
}

// Tertiary.

const DynamicColor& tertiary() {
    // Monochrome uses 90 and 25, a step short of the pure white and black of primary, so that the
    // two can be told apart without hue.
    static const DynamicColor c{
        .name = "tertiary",
        .palette = tertiaryPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 90.0 : 25.0) : (s.isDark ? 80.0 : 40.0); },
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccent,
        .toneDeltaPair = pair<tertiaryContainer, tertiary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onTertiary() {
    // Takes the same tones as onPrimary, but is measured against tertiary, so the two can still
    // end up different.
    static const DynamicColor c{
        .name = "on_tertiary",
        .palette = tertiaryPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 10.0 : 90.0) : (s.isDark ? 20.0 : 100.0); },
        .background = on<tertiary>,
        .contrastCurve = kText};
    return c;
}
const DynamicColor& tertiaryContainer() {
    static const DynamicColor c{
        .name = "tertiary_container",
        .palette = tertiaryPalette,
        .tone =
            [](S s) {
                // 60 and 49 lie just outside the awkward zone on either side, so getTone leaves
                // them where they are.
                if (isMonochrome(s)) return s.isDark ? 60.0 : 49.0;
                if (!isFidelity(s)) return s.isDark ? 30.0 : 90.0;
                // Takes the tertiary palette's colour at the source's tone and keeps just the tone
                // of the adjusted result; hue and chroma still come from the palette.
                return fixIfDisliked(s.tertiaryPalette.hct(sourceTone(s))).tone();
            },
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = pair<tertiaryContainer, tertiary, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onTertiaryContainer() {
    static const DynamicColor c{
        .name = "on_tertiary_container",
        .palette = tertiaryPalette,
        .tone =
            [](S s) {
                // Black on 60 in dark and white on 49 in light: the container sits near the
                // middle, so the text needs the ends of the scale.
                if (isMonochrome(s)) return s.isDark ? 0.0 : 100.0;
                if (!isFidelity(s)) return s.isDark ? 90.0 : 30.0;
                return DynamicColor::foregroundTone(tertiaryContainer().tone(s), 4.5);
            },
        .background = on<tertiaryContainer>,
        .contrastCurve = kSubtleText};
    return c;
}

// Error.

const DynamicColor& error() {
    // No variant is singled out, because the error palette is the same for all of them.
    static const DynamicColor c{.name = "error",
                                .palette = errorPalette,
                                .tone = tones(80, 40),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kAccent,
                                .toneDeltaPair = pair<errorContainer, error, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onError() {
    // White stays the wanted tone in a light scheme even where 7 is out of reach on tone 40; the
    // fallback in foregroundTone gives 100 as well.
    static const DynamicColor c{.name = "on_error", .palette = errorPalette, .tone = tones(20, 100),
                                .background = on<error>, .contrastCurve = kText};
    return c;
}
const DynamicColor& errorContainer() {
    // Does not follow the source tone for fidelity and content as the other containers do, since
    // the error palette does not come from the source.
    static const DynamicColor c{.name = "error_container",
                                .palette = errorPalette,
                                .tone = tones(30, 90),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kContainer,
                                .toneDeltaPair = pair<errorContainer, error, TonePolarity::nearer, false>};
    return c;
}
const DynamicColor& onErrorContainer() {
    // In a light scheme, monochrome wants 10 in place of 30; in a dark one the two cases agree at
    // 90.
    static const DynamicColor c{
        .name = "on_error_container",
        .palette = errorPalette,
        .tone = [](S s) { return isMonochrome(s) ? (s.isDark ? 90.0 : 10.0) : (s.isDark ? 90.0 : 30.0); },
        .background = on<errorContainer>,
        .contrastCurve = kSubtleText};
    return c;
}

// Fixed roles: the same tones in light and dark schemes.

const DynamicColor& primaryFixed() {
    // The wanted tones ignore brightness, but the background does not, so the resolved tones can
    // still differ between light and dark when contrast is raised. By polarity this role is the
    // lighter of the two: it is nearer the background in light schemes and farther in dark ones.
    // 90 and 80 are exactly 10 apart, so the pair leaves them alone.
    static const DynamicColor c{.name = "primary_fixed",
                                .palette = primaryPalette,
                                .tone = monoOr(40, 90),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kContainer,
                                .toneDeltaPair = pair<primaryFixed, primaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& primaryFixedDim() {
    // Repeats the pair of primaryFixed in the same order. Staying together means that when either
    // tone falls in the awkward zone, both end up on the same side of it.
    static const DynamicColor c{.name = "primary_fixed_dim",
                                .palette = primaryPalette,
                                .tone = monoOr(30, 80),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kContainer,
                                .toneDeltaPair = pair<primaryFixed, primaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& onPrimaryFixed() {
    // The text may sit on either fixed tone, so both are checked: 10 gives about 10 on 80 and 13
    // on 90. In monochrome, white gives about 6.5 on 40, short of 7, and getTone settles on 100.
    static const DynamicColor c{.name = "on_primary_fixed", .palette = primaryPalette, .tone = monoOr(100, 10),
                                .background = on<primaryFixedDim>, .secondBackground = on<primaryFixed>,
                                .contrastCurve = kText};
    return c;
}
const DynamicColor& onPrimaryFixedVariant() {
    // Softer than onPrimaryFixed: 30 on 80 gives about 5.5, enough for 4.5. In monochrome, 90 on
    // 40 gives about 5.
    static const DynamicColor c{.name = "on_primary_fixed_variant", .palette = primaryPalette, .tone = monoOr(90, 30),
                                .background = on<primaryFixedDim>, .secondBackground = on<primaryFixed>,
                                .contrastCurve = kSubtleText};
    return c;
}
const DynamicColor& secondaryFixed() {
    // Stays light in monochrome, at 80, while the primary and tertiary ones drop to 40; this sets
    // it apart where hue cannot.
    static const DynamicColor c{
        .name = "secondary_fixed",
        .palette = secondaryPalette,
        .tone = monoOr(80, 90),
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = pair<secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& secondaryFixedDim() {
    // At 70 in monochrome it is the harder of the two backgrounds for dark text, and so sets the
    // limit for the two text roles below.
    static const DynamicColor c{
        .name = "secondary_fixed_dim",
        .palette = secondaryPalette,
        .tone = monoOr(70, 80),
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainer,
        .toneDeltaPair = pair<secondaryFixed, secondaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& onSecondaryFixed() {
    // Needs no monochrome case, as both backgrounds are light either way: 10 on 70 still gives
    // about 7.5, above 7.
    static const DynamicColor c{.name = "on_secondary_fixed", .palette = secondaryPalette, .tone = fixedTone(10),
                                .background = on<secondaryFixedDim>, .secondBackground = on<secondaryFixed>,
                                .contrastCurve = kText};
    return c;
}
const DynamicColor& onSecondaryFixedVariant() {
    // Monochrome needs the darker 25: on 70 it gives about 4.9, while 30 would give about 4.1 and
    // miss the 4.5 required.
    static const DynamicColor c{.name = "on_secondary_fixed_variant", .palette = secondaryPalette,
                                .tone = monoOr(25, 30), .background = on<secondaryFixedDim>,
                                .secondBackground = on<secondaryFixed>, .contrastCurve = kSubtleText};
    return c;
}
const DynamicColor& tertiaryFixed() {
    // Same tones as primaryFixed, so in monochrome the two look alike at equal contrast.
    static const DynamicColor c{.name = "tertiary_fixed",
                                .palette = tertiaryPalette,
                                .tone = monoOr(40, 90),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kContainer,
                                .toneDeltaPair = pair<tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& tertiaryFixedDim() {
    // Wants 10 less than tertiaryFixed in both cases, the least distance the pair allows, so any
    // move of the nearer tone toward it pushes the farther one on.
    static const DynamicColor c{.name = "tertiary_fixed_dim",
                                .palette = tertiaryPalette,
                                .tone = monoOr(30, 80),
                                .isBackground = true,
                                .background = highestSurface,
                                .contrastCurve = kContainer,
                                .toneDeltaPair = pair<tertiaryFixed, tertiaryFixedDim, TonePolarity::lighter, true>};
    return c;
}
const DynamicColor& onTertiaryFixed() {
    // Light text in monochrome and dark text otherwise, because the backgrounds change from 30 and
    // 40 to 80 and 90.
    static const DynamicColor c{.name = "on_tertiary_fixed", .palette = tertiaryPalette, .tone = monoOr(100, 10),
                                .background = on<tertiaryFixedDim>, .secondBackground = on<tertiaryFixed>,
                                .contrastCurve = kText};
    return c;
}
const DynamicColor& onTertiaryFixedVariant() {
    // The dim tone is given first and the plain one second, but the order matters little: getTone
    // goes on to check the lighter and the darker of the two.
    static const DynamicColor c{.name = "on_tertiary_fixed_variant", .palette = tertiaryPalette,
                                .tone = monoOr(90, 30), .background = on<tertiaryFixedDim>,
                                .secondBackground = on<tertiaryFixed>, .contrastCurve = kSubtleText};
    return c;
}

}  // namespace tessarin::color::roles

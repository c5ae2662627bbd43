/*
 * Checks the colour maths and the schemes built on it. A grid of sRGB colours goes through hue,
 * chroma and tone and back, and tone is compared with an L* formula written out here. Generated
 * schemes are then compared role by role with stored reference rows, and across many seeds for
 * opacity, contrast and the order of the surface containers. The last tests cover which colour
 * becomes the seed and what the pure black option changes. Roles are reached through pointers to
 * members, so one loop can serve a whole table of them.
 */
#include "common/color/cam16.h"
#include "common/color/color_math.h"
#include "common/color/hct.h"
#include "common/color_scheme.h"
#include "common/colors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace tessarin {
namespace {

using color::Argb;
using color::Hct;

// Every sRGB colour whose channels are multiples of 15: 18^3 colours, the
// extremes and the near-black corner included.
std::vector<Argb> srgbGrid() {
    // 255 / 15 = 17, so each channel takes 18 values and the last one is exactly 255; the total is
    // 5832.
    std::vector<Argb> grid;
    for (int r = 0; r <= 255; r += 15)
        for (int g = 0; g <= 255; g += 15)
            for (int b = 0; b <= 255; b += 15) grid.push_back(color::argbFromRgb(r, g, b));
    return grid;
}

// Pads to eight digits so that a zero alpha stays visible: 0x0003A9F4 becomes "#0003A9F4". The
// fixture is compared as text, so the upper case matters.
QString hex(Argb argb) { return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper(); }

// L* written out from the CIE definitions, apart from the code under test.
double cieLstar(Argb argb) {
    // Undoes the sRGB transfer curve for one 8-bit channel, giving 0 to 1; the small values lie on
    // a straight segment and the rest on a power curve.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double y = 0.2126 * linear(color::redFromArgb(argb)) + 0.7152 * linear(color::greenFromArgb(argb)) +
                     0.0722 * linear(color::blueFromArgb(argb));
    // The two branches meet at y = 216 / 24389: the cube root is 6 / 29, so 116 * 6 / 29 - 16 = 8,
    // and the straight line gives 216 / 27 = 8.
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt(y) - 16.0 : y * 24389.0 / 27.0;
}

// Luminance here runs from 0 to 100, so 5.0 is added where a 0 to 1 scale would use 0.05. White
// against black gives 105 / 5 = 21. Taking max and min makes the argument order irrelevant.
double contrastRatio(const QColor& a, const QColor& b) {
    const double ya = color::yFromLstar(color::lstarFromArgb(a.rgba()));
    const double yb = color::yFromLstar(color::lstarFromArgb(b.rgba()));
    return (std::max(ya, yb) + 5.0) / (std::min(ya, yb) + 5.0);
}

TEST(Hct, PrimariesHaveTheirKnownAppearance) {
    struct Case {
        Argb argb;
        double hue, chroma, tone;
    };
    // Published CAM16 figures of the sRGB primaries and white (hue, chroma) and their L*.
    const Case cases[] = {
        {0xFFFF0000, 27.4082, 113.3579, 53.2329},
        {0xFF00FF00, 142.1399, 108.4101, 87.7370},
        {0xFF0000FF, 282.7882, 87.2307, 32.3026},
        {0xFFFFFFFF, 209.4920, 2.8690, 100.0},
        {0xFF000000, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.argb).toStdString());
        const Hct hct = Hct::fromArgb(c.argb);
        // The tolerance is one unit in the last decimal of the listed figures.
        EXPECT_NEAR(hct.hue(), c.hue, 1e-4);
        EXPECT_NEAR(hct.chroma(), c.chroma, 1e-4);
        EXPECT_NEAR(hct.tone(), c.tone, 1e-4);
    }
}

TEST(Hct, SrgbRoundTripsThroughHctExactly) {
    for (const Argb argb : srgbGrid()) {
        const Hct hct = Hct::fromArgb(argb);
        // Compared as text so that a mismatch prints readable colours, and asserted so that the
        // first one ends the test instead of reporting thousands.
        ASSERT_EQ(hex(Hct::from(hct.hue(), hct.chroma(), hct.tone()).toArgb()), hex(argb))
            << "hue " << hct.hue() << " chroma " << hct.chroma() << " tone " << hct.tone();
    }
}

TEST(Hct, ToneIsLstar) {
    for (const Argb argb : srgbGrid()) {
        EXPECT_NEAR(Hct::fromArgb(argb).tone(), cieLstar(argb), 1e-6) << hex(argb).toStdString();
    }
    // Asked for any hue, chroma and tone, the solver keeps the tone; only
    // rounding to 8-bit channels moves it, by less than half a unit.
    for (double hue = 0; hue < 360; hue += 15) {
        for (const double chroma : {0.0, 10.0, 40.0, 120.0}) {
            for (double tone = 0; tone <= 100; tone += 5) {
                const Hct solved = Hct::from(hue, chroma, tone);
                EXPECT_NEAR(solved.tone(), tone, 0.5) << hue << " " << chroma;
                // Computed from the rounded 8-bit colour on both sides, so the tolerance can be
                // tight here while the tone above needs half a unit.
                EXPECT_NEAR(color::lstarFromArgb(solved.toArgb()), cieLstar(solved.toArgb()), 1e-6);
            }
        }
    }
}

TEST(Hct, ChromaBeyondSrgbGivesTheMostAtThatHueAndTone) {
    const Hct within = Hct::from(250, 30, 50);
    EXPECT_NEAR(within.chroma(), 30, 1.0);
    EXPECT_NEAR(within.hue(), 250, 2.0);

    const Hct beyond = Hct::from(250, 200, 50);
    // chroma() reports what was reached, not the 200 requested.
    EXPECT_LT(beyond.chroma(), 200);
    EXPECT_GT(beyond.chroma(), within.chroma());
    EXPECT_NEAR(beyond.tone(), 50, 0.5);
    EXPECT_NEAR(beyond.hue(), 250, 2.0);
    // Nothing of that hue and tone has more chroma than the answer.
    for (double chroma = beyond.chroma() + 2; chroma < 200; chroma += 10)
        EXPECT_LE(Hct::from(250, chroma, 50).chroma(), beyond.chroma() + 1.0);
}

struct RoleOf {
    const char* name;
    QColor ColorScheme::*member;
};

// The names must match the JSON keys exactly, because at() throws on a missing key.
constexpr RoleOf kFixtureRoles[] = {
    {"primary", &ColorScheme::primary},
    {"secondary", &ColorScheme::secondary},
    {"tertiary", &ColorScheme::tertiary},
    {"surface", &ColorScheme::surface},
    {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
    {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
    {"surfaceContainer", &ColorScheme::surfaceContainer},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
    {"error", &ColorScheme::error},
};

// The fixture was computed once with the reference implementation of the
// Material 3 colour system (see tools/color_fixture); equality is exact.
TEST(ColorScheme, EqualsTheReferenceForThreeSeedsAllVariantsBothBrightnesses) {
    const auto rows = nlohmann::json::parse(test::readFixture(QStringLiteral("color/schemes.json")).toStdString());
    // Three seeds, nine variants and two brightnesses make 54 rows. The set below shows that nine
    // different variants are really among them, which the count alone would not.
    ASSERT_EQ(rows.size(), 3u * 9u * 2u);
    std::set<DynamicSchemeVariant> variantsSeen;
    for (const auto& row : rows) {
        const auto seedText = row.at("seed").get<std::string>();
        const auto variant = tryEnumFromText<DynamicSchemeVariant>(row.at("variant").get<std::string>());
        ASSERT_TRUE(variant.has_value()) << row.at("variant");
        variantsSeen.insert(*variant);
        const Brightness brightness = row.at("brightness") == "dark" ? Brightness::dark : Brightness::light;
        SCOPED_TRACE(seedText + " " + row.at("variant").get<std::string>() + " " +
                     row.at("brightness").get<std::string>());

        // Drops the leading "#" and reads the rest as hexadecimal; a seed of "#FF03A9F4" would
        // give 0xFF03A9F4.
        const QColor seed = QColor::fromRgba(static_cast<QRgb>(std::stoul(seedText.substr(1), nullptr, 16)));
        const ColorScheme scheme = ColorScheme::fromSeed(seed, brightness, *variant);
        EXPECT_EQ(scheme.brightness, brightness);
        // role.member binds before .*, so the pointer is taken from the table row and then applied
        // to the scheme.
        for (const auto& role : kFixtureRoles)
            EXPECT_EQ(hex((scheme.*role.member).rgba()).toStdString(), row.at(role.name).get<std::string>())
                << role.name;
    }
    EXPECT_EQ(variantsSeen.size(), 9u);
}

// A role is checked for validity and opacity only when it is listed here, so a new field of this
// kind needs an entry.
constexpr QColor ColorScheme::*kAllRoles[] = {
    &ColorScheme::primary, &ColorScheme::onPrimary, &ColorScheme::primaryContainer,
    &ColorScheme::onPrimaryContainer, &ColorScheme::primaryFixed, &ColorScheme::primaryFixedDim,
    &ColorScheme::onPrimaryFixed, &ColorScheme::onPrimaryFixedVariant, &ColorScheme::secondary,
    &ColorScheme::onSecondary, &ColorScheme::secondaryContainer, &ColorScheme::onSecondaryContainer,
    &ColorScheme::secondaryFixed, &ColorScheme::secondaryFixedDim, &ColorScheme::onSecondaryFixed,
    &ColorScheme::onSecondaryFixedVariant, &ColorScheme::tertiary, &ColorScheme::onTertiary,
    &ColorScheme::tertiaryContainer, &ColorScheme::onTertiaryContainer, &ColorScheme::tertiaryFixed,
    &ColorScheme::tertiaryFixedDim, &ColorScheme::onTertiaryFixed, &ColorScheme::onTertiaryFixedVariant,
    &ColorScheme::error, &ColorScheme::onError, &ColorScheme::errorContainer,
    &ColorScheme::onErrorContainer, &ColorScheme::surface, &ColorScheme::onSurface,
    &ColorScheme::surfaceVariant, &ColorScheme::onSurfaceVariant, &ColorScheme::surfaceDim,
    &ColorScheme::surfaceBright, &ColorScheme::surfaceContainerLowest, &ColorScheme::surfaceContainerLow,
    &ColorScheme::surfaceContainer, &ColorScheme::surfaceContainerHigh, &ColorScheme::surfaceContainerHighest,
    &ColorScheme::surfaceTint, &ColorScheme::inverseSurface, &ColorScheme::onInverseSurface,
    &ColorScheme::inversePrimary, &ColorScheme::outline, &ColorScheme::outlineVariant,
    &ColorScheme::shadow, &ColorScheme::scrim,
};

// Text roles stay readable on their backgrounds for any seed, including
// greys, pure primaries and near-black or near-white seeds.
TEST(ColorScheme, EveryRoleIsOpaqueAndTextReadsOnItsBackground) {
    const QRgb seeds[] = {0xFF03A9F4, 0xFF000000, 0xFFFFFFFF, 0xFF808080, 0xFFFF0000, 0xFF00FF00,
                          0xFF0000FF, 0xFF665390, 0xFFABD397, 0xFF0A0A12, 0xFFFAFAF0};
    for (const QRgb seed : seeds) {
        for (const auto variant : allValues<DynamicSchemeVariant>()) {
            for (const auto brightness : {Brightness::light, Brightness::dark}) {
                SCOPED_TRACE(hex(seed).toStdString() + " " + std::string(enumName(variant)) + " " +
                             std::string(enumName(brightness)));
                const ColorScheme s = ColorScheme::fromSeed(QColor::fromRgba(seed), brightness, variant);
                for (const auto member : kAllRoles) {
                    // An unset QColor still reports alpha 255, so the opacity check alone would
                    // miss a role that was never filled in.
                    EXPECT_TRUE((s.*member).isValid());
                    EXPECT_EQ((s.*member).alpha(), 255);
                }
                // 4.5:1 is the readable-text floor; the rounding to sRGB may take a hair off.
                constexpr double kText = 4.5 - 0.05;
                EXPECT_GE(contrastRatio(s.onPrimary, s.primary), kText);
                EXPECT_GE(contrastRatio(s.onSecondary, s.secondary), kText);
                EXPECT_GE(contrastRatio(s.onTertiary, s.tertiary), kText);
                EXPECT_GE(contrastRatio(s.onError, s.error), kText);
                EXPECT_GE(contrastRatio(s.onSurface, s.surface), kText);
                // The highest container is the last of the steps checked below, so surface text is
                // held to the limit at both that end and the plain surface.
                EXPECT_GE(contrastRatio(s.onSurface, s.surfaceContainerHighest), kText);
                EXPECT_GE(contrastRatio(s.onPrimaryContainer, s.primaryContainer), kText);
                EXPECT_GE(contrastRatio(s.onSecondaryContainer, s.secondaryContainer), kText);
                EXPECT_GE(contrastRatio(s.onTertiaryContainer, s.tertiaryContainer), kText);
                EXPECT_GE(contrastRatio(s.onErrorContainer, s.errorContainer), kText);
                // The five containers step from the surface away from the background.
                const double dir = brightness == Brightness::dark ? 1 : -1;
                // Multiplying by dir lets one comparison serve both cases. In a light scheme tones
                // fall, so 96 followed by 94 becomes -96 < -94; in a dark one they rise and dir
                // leaves them as they are.
                const auto tone = [](const QColor& c) { return color::lstarFromArgb(c.rgba()); };
                EXPECT_LT(dir * tone(s.surfaceContainerLowest), dir * tone(s.surfaceContainerLow));
                EXPECT_LT(dir * tone(s.surfaceContainerLow), dir * tone(s.surfaceContainer));
                EXPECT_LT(dir * tone(s.surfaceContainer), dir * tone(s.surfaceContainerHigh));
                EXPECT_LT(dir * tone(s.surfaceContainerHigh), dir * tone(s.surfaceContainerHighest));
            }
        }
    }
}

// Same colour with alpha 0 and alpha 255. seedColor() may pass on a translucent colour, so
// fromSeed() has to ignore its alpha or the roles would depend on it.
TEST(ColorScheme, SeedAlphaPlaysNoPart) {
    for (const auto variant : {DynamicSchemeVariant::tonalSpot, DynamicSchemeVariant::content}) {
        EXPECT_EQ(ColorScheme::fromSeed(QColor::fromRgba(0x0003A9F4), Brightness::dark, variant),
                  ColorScheme::fromSeed(QColor::fromRgba(0xFF03A9F4), Brightness::dark, variant));
    }
}

TEST(ColorScheme, SeedIsThePrimaryColourElseThePlatformPaletteElseTheAccent) {
    const QColor dynamic = QColor::fromRgba(0xFF123456);
    const QColor accent = QColor::fromRgba(0xFF654321);
    struct Case {
        const char* name;
        // Wider than 32 bits, so a value can carry extra high bits; only the low 32 are used:
        // 0x1FF00FF00 becomes 0xFF00FF00.
        std::optional<std::int64_t> primaryColor;
        // Can be absent, or present but holding an invalid QColor; both cases move on to the
        // accent.
        std::optional<QColor> dynamicPrimary;
        QRgb expected;
    };
    const Case cases[] = {
        {"chosen colour wins", 0xFF795548, dynamic, 0xFF795548},
        {"alpha kept from the chosen colour", 0x80FF0000, std::nullopt, 0x80FF0000},
        {"bits above 32 are not colour", 0x1FF00FF00LL, std::nullopt, 0xFF00FF00},
        {"platform palette next", std::nullopt, dynamic, 0xFF123456},
        {"an invalid palette colour is no palette", std::nullopt, QColor(), 0xFF654321},
        {"accent last", std::nullopt, std::nullopt, 0xFF654321},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(ColorScheme::seedColor(c.primaryColor, c.dynamicPrimary, accent).rgba()), hex(c.expected))
            << c.name;
    }
    // Without a platform accent the seed is the default accent colour.
    EXPECT_EQ(ColorScheme::seedColor(std::nullopt).rgba(), 0xFF03A9F4u);
    EXPECT_EQ(defaultAccentColor, 0xFF03A9F4u);
}

TEST(ColorScheme, PureBlackAppliesToGeneratedSchemes) {
    const ColorScheme dark = ColorScheme::fromSeed(QColor::fromRgba(defaultAccentColor), Brightness::dark);
    const ColorScheme black = ColorSchemeExtension::toPureBlack(dark, true);
    EXPECT_EQ(black.surface, QColor(0, 0, 0));
    // Only the plain surface is expected to be black; the container is the generated one darkened,
    // and primary is left alone.
    EXPECT_EQ(black.surfaceContainer, ColorExtension::darken(dark.surfaceContainer));
    EXPECT_EQ(black.primary, dark.primary);
    EXPECT_EQ(ColorSchemeExtension::toPureBlack(dark, false), dark);
}

}  // namespace
}  // namespace tessarin

/*
 * Checks the palette of named colours and shadows against the brightness reported by an
 * installable source. That source is static state shared by the whole process, so a test installs
 * one, reads colours through static getters, and the fixture removes it afterwards. The later
 * tests cover what happens around the source: a widget whose palette is recoloured after a theme
 * change, a source that throws or is absent, and one bound to a state container that is destroyed
 * while still installed.
 */
#include "accel/views/kit/app_colors.h"

#include "platform/platform_brightness.h"
#include "providers/container/state_container.h"
#include "providers/derived/view_derived.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "widgets/theme.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace tessarin {
namespace {

class AppColorsTest : public ::testing::Test {
protected:
    // Runs after the test body has ended, so a source holding a reference to a local of that body
    // does not stay installed for the next test.
    void TearDown() override { AppColors::setBrightnessSource(nullptr); }
};

TEST_F(AppColorsTest, EveryMemberTakesTheValueOfTheBrightnessInForce) {
    struct Case {
        const char* name;
        QColor (*get)();
        QRgb dark;
        QRgb light;
    };
    // Values are 0xAARRGGBB, dark before light. For textTertiary, 0xFF747D8C is expected under a
    // dark source and 0xFFD1D5DC under a light one.
    const Case cases[] = {
        {"textPrimary", &AppColors::textPrimary, 0xFFE8EAED, 0xFF1A1C1E},
        {"primaryAction", &AppColors::primaryAction, 0xFFE8EAED, 0xFF1A1C1E},
        {"textSecondary", &AppColors::textSecondary, 0xFFA8B0BC, 0xFF99A1AF},
        {"textTertiary", &AppColors::textTertiary, 0xFF747D8C, 0xFFD1D5DC},
        {"featureText", &AppColors::featureText, 0xFFC2C8D2, 0xFF4A5565},
        {"pageBg", &AppColors::pageBg, 0xFF0F1115, 0xFFF8F9FA},
        {"surface", &AppColors::surface, 0xFF181B20, 0xFFFFFFFF},
        {"surfaceLow", &AppColors::surfaceLow, 0xFF20242B, 0xFFF9FAFB},
        {"border", &AppColors::border, 0xFF303640, 0xFFF3F4F6},
        {"onPrimaryAction", &AppColors::onPrimaryAction, 0xFF101113, 0xFFFFFFFF},
    };
    for (Brightness brightness : {Brightness::dark, Brightness::light}) {
        AppColors::setBrightnessSource([brightness] { return brightness; });
        EXPECT_EQ(AppColors::isDark(), brightness == Brightness::dark);
        for (const Case& c : cases) {
            // rgba() keeps the alpha byte, so a colour with the right channels that is not opaque
            // fails as well.
            EXPECT_EQ(c.get().rgba(), brightness == Brightness::dark ? c.dark : c.light) << c.name;
        }
    }
}

TEST_F(AppColorsTest, GreenTakesTheGivenAlphaAndTheShadowsFollowTheBrightness) {
    EXPECT_EQ(AppColors::greenBg(), QColor::fromRgbF(0x22 / 255.f, 0xC5 / 255.f, 0x5E / 255.f, 0.1f));
    EXPECT_NEAR(AppColors::greenBg(0.2).alphaF(), 0.2, 0.005);
    // rgb() leaves the alpha out, which allows a comparison with an opaque colour: the given alpha
    // must not alter the green itself.
    EXPECT_EQ(AppColors::greenBg(0.2).rgb(), QColor(0x22C55E).rgb());

    AppColors::setBrightnessSource([] { return Brightness::dark; });
    auto card = AppColors::cardShadow();
    // Stops the test here on a wrong count, since card[1] is read below.
    ASSERT_EQ(card.size(), 2u);
    EXPECT_NEAR(card[0].color.alphaF(), 0.28, 0.005);
    EXPECT_EQ(card[0].blur, 10);
    EXPECT_EQ(card[1].blur, 6);
    EXPECT_EQ(card[0].offset, QPointF(0, 1));
    // Shadows darken the dark page too: each is no lighter than the page.
    for (const auto& shadows : {card, AppColors::selectedShadow()}) {
        for (const AppShadow& shadow : shadows) {
            // lightness() ignores alpha, so this compares the shadow's own colour with the page,
            // not the blended result.
            EXPECT_LE(shadow.color.lightness(), AppColors::pageBg().lightness()) << shadow.color.name().toStdString();
        }
    }
    AppColors::setBrightnessSource([] { return Brightness::light; });
    card = AppColors::cardShadow();
    EXPECT_NEAR(card[0].color.alphaF(), 0.10, 0.005);
    EXPECT_EQ(card[0].blur, 3);
    EXPECT_EQ(card[0].color.rgb(), QColor(0x1A1C1E).rgb());
    const auto selected = AppColors::selectedShadow();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].offset, QPointF(0, 2));
    EXPECT_EQ(selected[1].blur, 3);
    EXPECT_NEAR(selected[0].color.alphaF(), 0.20, 0.005);
}

// A text handed to Qt in a palette follows the brightness in place: each
// named colour (white read as the text on a primary action) becomes its
// counterpart with its alpha; a colour of its own stays.
TEST_F(AppColorsTest, APaletteThatFollowsTakesTheNamedColoursOfTheNewBrightness) {
    // The theme belongs to a shared host, so it is kept here and put back at the end.
    const Theme saved = currentTheme();
    Brightness brightness = Brightness::light;
    // Captured by reference: assigning to the local switches the source without installing
    // another.
    AppColors::setBrightnessSource([&brightness] { return brightness; });
    QWidget label;
    QPalette palette = label.palette();
    QColor faded = AppColors::textSecondary();
    faded.setAlpha(128);
    palette.setColor(QPalette::WindowText, faded);
    // In the light palette this is 0xFFFFFFFF, the same white as surface. In the dark one they
    // part, 0xFF101113 against 0xFF181B20, so the expectation below shows which of the two was
    // chosen.
    palette.setColor(QPalette::Text, AppColors::onPrimaryAction());
    palette.setColor(QPalette::Base, QColor(0x123456));
    label.setPalette(palette);
    AppColors::follow(&label);
    for (const Brightness next : {Brightness::dark, Brightness::light}) {
        // The source must change before setTheme(), so that a reaction to the new theme already
        // reads the new colours.
        brightness = next;
        ThemeHost::instance().setTheme(Theme::build(QColor(0x6750A4), next));
        QColor secondary = AppColors::textSecondary();
        secondary.setAlpha(128);
        EXPECT_EQ(label.palette().color(QPalette::WindowText), secondary);
        EXPECT_EQ(label.palette().color(QPalette::Text), AppColors::onPrimaryAction());
        EXPECT_EQ(label.palette().color(QPalette::Base), QColor(0x123456));
    }
    ThemeHost::instance().setTheme(saved);
}

TEST_F(AppColorsTest, AFailingOrMissingSourceFallsBackToTheDesktop) {
    // The first check needs no source installed; the second installs one that throws, and the
    // exception must not leave brightness().
    const Brightness desktop = DesktopPortalBrightness::paletteBrightness();
    EXPECT_EQ(AppColors::brightness(), desktop);
    AppColors::setBrightnessSource([]() -> Brightness { throw std::runtime_error("not yet"); });
    EXPECT_EQ(AppColors::brightness(), desktop);
}

TEST_F(AppColorsTest, TheContainerSourceFollowsTheThemeSettingAndOutlivesTheContainer) {
    const Brightness desktop = DesktopPortalBrightness::paletteBrightness();
    // Taking the opposite of the desktop keeps a value from the setting distinct from the
    // fallback.
    const Brightness other = desktop == Brightness::dark ? Brightness::light : Brightness::dark;
    auto container = std::make_unique<StateContainer>(
        std::vector<Override>{systemBrightnessProvider.overrideWithValue(desktop)});
    AppColors::setBrightnessSource(AppColors::containerSource(*container));
    container->holder(themeSettingProvider).update([other](ThemeProps t) {
        t.themeMode = other == Brightness::dark ? ThemeMode::dark : ThemeMode::light;
        return t;
    });
    EXPECT_EQ(AppColors::brightness(), other);
    // The source stays installed while its container goes, so the next read must notice that and
    // use the desktop value.
    container.reset();
    EXPECT_EQ(AppColors::brightness(), desktop);
}

}  // namespace
}  // namespace tessarin

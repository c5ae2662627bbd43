// The window's colours follow the theme settings without rebuilding pages.
#include "pages/app_theme.h"

#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "widgets/material_style.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

class AppThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = currentTheme();
        applyTheme(*qApp);
        container.holder(systemBrightnessProvider).setState(Brightness::light);
    }
    void TearDown() override { ThemeHost::instance().setTheme(saved); }

    void change(const std::function<void(ThemeProps&)>& edit) {
        ThemeProps props = container.read(themeSettingProvider);
        edit(props);
        container.holder(themeSettingProvider).setState(props);
    }

    Theme saved;
    StateContainer container;
};

TEST_F(AppThemeTest, EachThemeSettingRepaintsTheWindowsTokensInPlace) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    auto* page = new QWidget(&window);
    QPointer<QWidget> kept(page);
    followAppTheme(container, &window);
    EXPECT_FALSE(currentTheme().isDark());
    int repaints = 0;
    QObject::connect(&ThemeHost::instance(), &ThemeHost::changed, &window, [&repaints] { ++repaints; });

    struct Case {
        const char* what;
        std::function<void(ThemeProps&)> edit;
        std::function<QColor(const Theme&)> token;
    };
    const Case cases[] = {
        {"theme mode", [](ThemeProps& p) { p.themeMode = ThemeMode::dark; },
         [](const Theme& t) { return t.colors.surface; }},
        {"primary colour", [](ThemeProps& p) { p.primaryColor = 0xFFE91E63; },
         [](const Theme& t) { return t.colors.primary; }},
        {"scheme variant", [](ThemeProps& p) { p.schemeVariant = DynamicSchemeVariant::monochrome; },
         [](const Theme& t) { return t.colors.primary; }},
        {"pure black", [](ThemeProps& p) { p.pureBlack = true; },
         [](const Theme& t) { return t.colors.surface; }},
    };
    int told = 0;
    for (const Case& c : cases) {
        const QColor before = c.token(currentTheme());
        change(c.edit);
        const QColor after = c.token(currentTheme());
        EXPECT_NE(after, before) << c.what;
        EXPECT_EQ(repaints, ++told) << c.what;
        // The stock widgets' palette follows the same tokens.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), currentTheme().colors.surface) << c.what;
    }
    EXPECT_TRUE(currentTheme().isDark());
    EXPECT_EQ(currentTheme().colors.surface, QColor(0, 0, 0));
    // Pure black is for dark only; the desktop's brightness counts in system mode.
    change([](ThemeProps& p) { p.themeMode = ThemeMode::system; });
    EXPECT_FALSE(currentTheme().isDark());
    EXPECT_NE(currentTheme().colors.surface, QColor(0, 0, 0));
    container.holder(systemBrightnessProvider).setState(Brightness::dark);
    EXPECT_TRUE(currentTheme().isDark());
    // Nothing was rebuilt for it.
    EXPECT_TRUE(kept);
    // A setting that leaves the colours as they are repaints nothing.
    const int before = repaints;
    change([](ThemeProps& p) { p.textScale.scale = 1.2; });
    EXPECT_EQ(repaints, before);
}

// A widget handed role colours in a palette of its own takes the same roles
// of the new scheme in place (alpha kept; white read as on-primary text);
// a colour that is no role stays.
TEST_F(AppThemeTest, OwnPalettesOfRoleColoursTakeTheNewSchemesRoles) {
    const ColorScheme light = ColorScheme::fromSeed(QColor(0x6750A4), Brightness::light);
    const ColorScheme dark = ColorScheme::fromSeed(QColor(0x6750A4), Brightness::dark);
    applyColorScheme(light);
    QWidget widget;
    QPalette palette = widget.palette();
    QColor faded = light.onSurfaceVariant;
    faded.setAlpha(204);
    palette.setColor(QPalette::WindowText, faded);
    palette.setColor(QPalette::Window, light.surfaceContainerHigh);
    palette.setColor(QPalette::Text, light.onPrimary);
    palette.setColor(QPalette::Base, QColor(0x123456));
    widget.setPalette(palette);
    applyColorScheme(dark);
    QColor darkFaded = dark.onSurfaceVariant;
    darkFaded.setAlpha(204);
    EXPECT_EQ(widget.palette().color(QPalette::WindowText), darkFaded);
    EXPECT_EQ(widget.palette().color(QPalette::Window), dark.surfaceContainerHigh);
    EXPECT_EQ(widget.palette().color(QPalette::Text), dark.onPrimary);
    EXPECT_EQ(widget.palette().color(QPalette::Base), QColor(0x123456));
    applyColorScheme(light);
    EXPECT_EQ(widget.palette().color(QPalette::WindowText), faded);
}

}  // namespace
}  // namespace tessarin

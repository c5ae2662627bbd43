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

}  // namespace
}  // namespace tessarin

// The theme scope builds its subtree anew on a brightness change, and only then.
#include "accel/views/accel_theme_scope.h"

#include "accel/module/accel_controller.h"
#include "accel/navigation/accel_sidebar.h"
#include "pages/app_theme.h"
#include "widgets/theme.h"

#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Counts the builder's runs while the brightness is changed through the system value and through
// the theme setting.
TEST(AccelThemeScope, RebuildsItsSubtreeOnABrightnessChangeOnly) {
    StateContainer container;
    // Set before the scope is made, so the first build does not depend on the machine's own
    // brightness.
    container.holder(systemBrightnessProvider).setState(Brightness::light);
    int builds = 0;
    std::unique_ptr<QWidget> scope(wrapHome(container, [&builds] {
        ++builds;
        return new QWidget();
    }));
    auto* themed = static_cast<AccelThemeScope*>(scope.get());
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(themed->brightness(), Brightness::light);
    // A QPointer turns null when its widget is destroyed, which is how the end of the old subtree
    // is seen below.
    QPointer<QWidget> first = themed->child();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), themed);

    // The same brightness by another road: no rebuild.
    ThemeProps light = container.read(themeSettingProvider);
    light.themeMode = ThemeMode::light;
    container.holder(themeSettingProvider).setState(light);
    EXPECT_EQ(builds, 1);

    ThemeProps dark = light;
    dark.themeMode = ThemeMode::dark;
    container.holder(themeSettingProvider).setState(dark);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(themed->brightness(), Brightness::dark);
    // Comparing addresses works because the old child still exists here; after its deletion a new
    // widget could get the same address.
    EXPECT_NE(themed->child(), first.data());
    // The old subtree goes once the event that changed the theme is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deferred delete had to be delivered by hand, as no event loop runs in this test.
    EXPECT_FALSE(first);

    container.holder(systemBrightnessProvider).setState(Brightness::light);  // overridden by the setting
    EXPECT_EQ(builds, 2);
}

TEST(AccelThemeScope, TheHomeRebuiltForAnotherBrightnessIsMadeInItsColours) {
    // The current theme is process-wide, so it is put back at the end for the tests that follow.
    const Theme saved = currentTheme();
    StateContainer container;
    container.holder(systemBrightnessProvider).setState(Brightness::light);
    QObject owner;
    followAppTheme(container, &owner);  // as the application does, before the home
    std::vector<bool> builtDark;
    std::unique_ptr<QWidget> scope(wrapHome(container, [&builtDark] {
        builtDark.push_back(currentTheme().isDark());
        return new QWidget();
    }));
    container.holder(systemBrightnessProvider).setState(Brightness::dark);
    container.holder(systemBrightnessProvider).setState(Brightness::light);
    // One build at the start and one per change. A builder running before the theme had switched
    // would record the previous brightness.
    EXPECT_EQ(builtDark, (std::vector<bool>{false, true, false}));
    ThemeHost::instance().setTheme(saved);
}

TEST(AccelThemeScope, TheSidebarWrapperHoldsItsContent) {
    StateContainer container;
    AccelController::Deps deps;
    deps.container = &container;
    AccelController controller(deps);
    // Made without a parent. It becomes a descendant of the wrapper and is destroyed with it, so
    // it must not be deleted here.
    auto* content = new QWidget();
    std::unique_ptr<QWidget> wrapper(wrapSidebar(container, controller, content));
    auto* sidebar = qobject_cast<AccelSidebarContainer*>(wrapper.get());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->content(), content);
    EXPECT_TRUE(wrapper->isAncestorOf(content));
}

}  // namespace
}  // namespace tessarin

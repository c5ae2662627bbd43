// The theme scope keeps its subtree across brightness changes.
#include "accel/views/shell/accel_theme_scope.h"

#include "accel/module/accel_controller.h"
#include "accel/navigation/accel_sidebar.h"
#include "models/accel_navigation.h"
#include "pages/app_theme.h"
#include "pages/back_handling.h"
#include "pages/home_page.h"
#include "pages/home_state_port.h"
#include "widgets/manual_clock.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include "providers/container/state_container.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// The system brightness stays light for the whole test and only the theme mode setting turns dark,
// so the scope has to take its brightness from the setting over the system. The build counter and
// the QPointer together tell a child that was kept from one that was built again or replaced.
TEST(AccelThemeScope, BuildsItsSubtreeOnceAndFollowsTheBrightness) {
    StateContainer container;
    container.holder(systemBrightnessProvider).setState(Brightness::light);
    int builds = 0;
    std::unique_ptr<QWidget> scope(wrapHome(container, [&builds] {
        ++builds;
        return new QWidget();
    }));
    // The cast is unchecked: it relies on wrapHome returning the scope itself as the outermost
    // widget.
    auto* themed = static_cast<AccelThemeScope*>(scope.get());
    QPointer<QWidget> first = themed->child();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->parentWidget(), themed);
    EXPECT_EQ(themed->brightness(), Brightness::light);

    // Starts from the current settings so that the theme mode is the one field that changes.
    ThemeProps dark = container.read(themeSettingProvider);
    dark.themeMode = ThemeMode::dark;
    container.holder(themeSettingProvider).setState(dark);
    // A child dropped through deleteLater would still be alive at this point. Flushing the
    // deferred deletes clears `first` in that case, so the comparison below cannot be met by a
    // widget that is merely waiting to go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(themed->brightness(), Brightness::dark);
    EXPECT_EQ(themed->child(), first.data());
    EXPECT_EQ(builds, 1);
}

// The shell as the application has it: a wide home whose page pushed a page
// of its own, scrolled down. Light to dark and back restyles in place: the
// page, its navigator's stack, its text and its scroll position stay, and
// the colours in force are those of the new brightness.
class ThemeScopeShellTest : public test::ManualClockTest {
protected:
    // The port is handed a plain pointer to `state`, so the destructor has to take it back before
    // the members go.
    ThemeScopeShellTest() { setHomeStatePort(&state); }
    // The window goes first, while the port and the test's theme are still in force, so no page
    // lives to see either one change. Left to member destruction, it would outlast both steps.
    ~ThemeScopeShellTest() override {
        window.reset();
        setHomeStatePort(nullptr);
        ThemeHost::instance().setTheme(saved);
    }
    void settle() {
        // Each round delivers posted events and then moves the manual clock by 500 ms, 1.5 s in
        // all. Repeating it lets events posted by one round's timers and frames be handled in the
        // next.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            advance(500ms);
        }
        // Deferred deletes are asked for by type, because the plain call above leaves them queued
        // when no event loop is running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const Theme saved = currentTheme();
    LocalHomeState state{AccelNavigation::getItems()};
    StateContainer container;
    // Context object for followAppTheme. Being declared after the container, it is destroyed
    // before it.
    QObject owner;
    std::unique_ptr<QWidget> window;
};

TEST_F(ThemeScopeShellTest, APushedPageStaysWithItsStateAndScrollAcrossBrightnessChanges) {
    container.holder(systemBrightnessProvider).setState(Brightness::light);
    followAppTheme(container, &owner);  // as the application does, before the home
    QPointer<HomePage> home;
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new Navigator(wrapHome(container,
                                        [this, &home]() -> QWidget* {
                                            home = new HomePage(state, nullptr, &clock);
                                            return home;
                                        }),
                               nullptr, &clock);
    layout->addWidget(root);
    window->resize(1000, 700);
    window->show();
    settle();
    ASSERT_TRUE(home);
    const int index = home->pageView()->currentIndex();
    Navigator* pages = home->pageView()->navigatorAt(index);
    ASSERT_NE(pages, nullptr);  // wide: each page has its own navigator

    // A pushed page with typed text and a scrolled list.
    auto* pushed = new QWidget();
    auto* column = new QVBoxLayout(pushed);
    auto* field = new QLineEdit(pushed);
    field->setText(QStringLiteral("kept"));
    auto* area = new QScrollArea(pushed);
    auto* tall = new QWidget();
    // 3000 pixels in a window 700 high leave a scroll range well beyond the 240 set below, so that
    // value is not clamped.
    tall->setFixedSize(200, 3000);
    area->setWidget(tall);
    column->addWidget(field);
    column->addWidget(area);
    QPointer<QWidget> page(pushed);
    (void)BaseNavigator::push<QString>(home->pageView()->pageAt(index), pushed);
    settle();
    ASSERT_EQ(pages->routeCount(), 2);
    area->verticalScrollBar()->setValue(240);

    // The test starts out light, so dark comes first and each pass is a real change. Light in the
    // middle covers the way back.
    for (const Brightness brightness : {Brightness::dark, Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::dark ? "dark" : "light");
        container.holder(systemBrightnessProvider).setState(brightness);
        settle();
        EXPECT_EQ(currentTheme().isDark(), brightness == Brightness::dark);
        // These two stop the test before the raw pointers are used: `field` and `area` belong to
        // the pushed page and would dangle if it had been rebuilt.
        ASSERT_TRUE(home);
        ASSERT_TRUE(page);
        EXPECT_EQ(home->pageView()->navigatorAt(index), pages);
        EXPECT_EQ(pages->routeCount(), 2);
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(field->text(), QStringLiteral("kept"));
        EXPECT_EQ(area->verticalScrollBar()->value(), 240);
    }
}

// The content is handed over as a raw pointer and goes with the wrapper. The wrapper is declared
// after the controller and the container it refers to, so it is destroyed before them.
TEST(AccelThemeScope, TheSidebarWrapperHoldsItsContent) {
    StateContainer container;
    AccelController::Deps deps;
    deps.container = &container;
    AccelController controller(deps);
    auto* content = new QWidget();
    std::unique_ptr<QWidget> wrapper(wrapSidebar(container, controller, content));
    auto* sidebar = qobject_cast<AccelSidebarContainer*>(wrapper.get());
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->content(), content);
    EXPECT_TRUE(wrapper->isAncestorOf(content));
}

}  // namespace
}  // namespace tessarin

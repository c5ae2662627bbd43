// The window, the tray, hot keys, the theme and the notices as start-up puts
// them together: their places in the manager chain, the widget layers around
// the home content, the tray the system actions reach, and the notices of the
// global state on the status layer. Desktop services are recording fakes.

#include "app/app_shell.h"

#include "common/timing.h"
#include "common/preferences.h"
#include "common/render.h"
#include "database/database.h"
#include "l10n/l10n.h"
#include "platform/autostart_platform.h"
#include "platform/recording_hot_key_platform.h"
#include "platform/recording_proxy_platform.h"
#include "platform/tray_platform.h"
#include "platform/window_platform.h"
#include "providers/actions/system_action.h"
#include "providers/actions/system_action_ports.h"
#include "providers/app_services.h"
#include "providers/container/state_container.h"
#include "providers/global_state.h"
#include "providers/settings/settings_holders.h"
#include "support/fake_core_operations.h"
#include "support/fake_services.h"
#include "support/test_support.h"
#include "widgets/buttons.h"

#include <QMainWindow>

#include "pages/app_env_manager.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class AppShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::waitFor(AppLocalizations::load(Locale("en"))));
        installDatabase(std::make_unique<Database>(home.file("database.sqlite")));
        installPreferences(std::make_unique<Preferences>(SharedPreferences::open(home.file("shared_preferences.json"))));
        core.answerAlways<bool>("destroy", true);
        AppServices s;
        s.scheduler = &clock;
        s.debouncer = &debouncer;
        s.core = &core;
        s.frames = &frames;
        std::vector<Override> overrides{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))};
        for (auto& o : buildConfigOverrides(Config{})) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));

        host = new QMainWindow;
        home_ = new QWidget;
        displays.displayList = {{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
        shell = std::make_unique<AppShell>(host, home_, WindowProps{}, render(),
                                           ShellPlatforms{displays, tray, hotKeys}, [this] { ++backOrExits; }, clock);
    }
    void TearDown() override {
        globalState().setPresenters({});
        chain.clear();
        action.reset();
        delete host;
        shell.reset();
        container.reset();
        installPreferences(nullptr);
        installDatabase(nullptr);
    }

    // The tray first, then the system actions that take it, as start-up does.
    void buildActions() {
        SystemActionPeers peers;
        peers.window = &shell->window();
        peers.tray = &shell->buildTray(*container, [this]() -> SystemAction& { return *action; });
        peers.proxy = &proxy;
        peers.endProcess = [this] { ++ends; };
        action = std::make_unique<SystemAction>(systemActionPorts(*container, peers), clock);
    }
    // The whole chain, start-up's own managers stood in by plain objects.
    void buildChain() {
        buildActions();
        shell->addHeader(chain);
        for (const char* own : {"ConnectivityManager", "CoreManager", "AppStateManager", "ProxyManager"}) {
            chain.add(own, std::make_unique<QObject>());
        }
        shell->addPlatformManagers(chain, *container, *action, autoLaunch());
        shell->addAppManagers(chain, *container);
    }

    test::TempHome home;
    ManualScheduler clock;
    Debouncer debouncer{clock};
    test::FakeCoreOperations core;
    test::ManualFrameTasks frames;
    RecordingWindowPlatform displays;
    RecordingTrayPlatform tray;
    RecordingHotKeyPlatform hotKeys;
    RecordingProxyPlatform proxy;
    std::unique_ptr<StateContainer> container;
    QMainWindow* host = nullptr;
    QWidget* home_ = nullptr;
    std::unique_ptr<AppShell> shell;
    std::unique_ptr<SystemAction> action;
    ManagerChain chain;
    int backOrExits = 0;
    int ends = 0;
};

TEST_F(AppShellTest, TheManagersJoinTheChainInOrderAndLayerTheWindowAroundTheHome) {
    EXPECT_TRUE(host->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(host->size(), QSize(1024, 768));
    EXPECT_EQ(host->minimumSize(), AppWindow::kMinimumSize);
    EXPECT_FALSE(host->isVisible());

    buildChain();
    EXPECT_EQ(chain.names(), (std::vector<std::string>{"WindowHeaderContainer", "ConnectivityManager", "CoreManager",
                                                       "AppStateManager", "ProxyManager", "HotKeyManager",
                                                       "TrayManager", "WindowManager", "ThemeManager",
                                                       "StatusManager", "AppEnvManager"}));

    // Innermost to outermost: home, title bar, theme, notices, the run's
    // banner, the window.
    QWidget* header = home_->parentWidget();
    ASSERT_NE(qobject_cast<WindowHeaderContainer*>(header), nullptr);
    ASSERT_NE(qobject_cast<ThemeManager*>(header->parentWidget()), nullptr);
    auto* status = qobject_cast<StatusManager*>(header->parentWidget()->parentWidget());
    ASSERT_NE(status, nullptr);
    auto* env = qobject_cast<AppEnvManager*>(status->parentWidget());
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(host->centralWidget(), env);

    // The theme's first build is where the global state finds it.
    ASSERT_TRUE(globalState().measure.isSet());
    EXPECT_EQ(globalState().measure.get(), ThemeManager::measure());
    EXPECT_DOUBLE_EQ(globalState().theme.get()->textScale(), 1.0);

    // The title bar's close asks back-or-exit; the window is never closed.
    qobject_cast<WindowHeaderContainer*>(header)->header()->closeButton()->click();
    EXPECT_EQ(backOrExits, 1);

    // Widget managers stay with the window: clearing the chain leaves them.
    chain.clear();
    EXPECT_EQ(host->centralWidget(), env);
    EXPECT_EQ(home_->parentWidget(), header);
}

TEST_F(AppShellTest, TheSystemActionsDrawAndFollowTheTrayBuiltBeforeThem) {
    buildChain();
    ASSERT_TRUE(test::waitFor(action->updateTray()));
    EXPECT_EQ(tray.toolTip, QStringLiteral("Tessarin"));
    EXPECT_EQ(tray.icon, TrayIconKind::stopped);
    const int drawn = tray.menuUpdates;
    ASSERT_GT(drawn, 0);

    auto indexOf = [&](const QString& label) {
        for (std::size_t i = 0; i < tray.menu.size(); ++i) {
            if (tray.menu[i].label == label) return static_cast<int>(i);
        }
        return -1;
    };

    // A changed tray state redraws it.
    const int global = indexOf(QStringLiteral("Global"));
    ASSERT_GE(global, 0);
    ASSERT_NE(tray.listener, nullptr);
    tray.listener->onTrayItemChosen(global);
    ASSERT_TRUE(test::waitUntil([&] { return tray.menuUpdates > drawn; }));
    EXPECT_TRUE(tray.menu[static_cast<std::size_t>(global)].checked);

    // Its exit reaches the system actions built after it, which take the
    // tray down and end the run.
    tray.listener->onTrayItemChosen(indexOf(QStringLiteral("Exit")));
    ASSERT_TRUE(test::waitUntil([&] { return proxy.pending() == 1; }));
    proxy.answer(true);
    ASSERT_TRUE(test::waitUntil([&] { return ends == 1; }));
    EXPECT_TRUE(tray.destroyed);
}

TEST_F(AppShellTest, ATrayCountsOnlyWhereTheDesktopShowsIt) {
    struct Case {
        QString unavailable;
        bool available;
    };
    for (const auto& c : {Case{{}, true}, Case{QStringLiteral("the desktop shows no system tray"), false}}) {
        SCOPED_TRACE(c.unavailable.toStdString());
        tray.unavailable = c.unavailable;
        EXPECT_FALSE(shell->trayAvailable());  // nothing built yet
        action.reset();
        buildActions();
        EXPECT_EQ(shell->trayAvailable(), c.available);
    }
}

TEST_F(AppShellTest, GlobalNoticesShowOnTheStatusLayerOneAtATime) {
    buildChain();
    host->resize(1200, 800);
    GlobalState::Presenters presenters;
    presenters.notice = shell->noticePresenter();
    globalState().setPresenters(std::move(presenters));

    globalState().showNotifier("first");
    globalState().showNotifier("second");
    ASSERT_EQ(shell->notices().shown().size(), 1u);
    EXPECT_EQ(shell->notices().shown().front().text, "first");
    // The notices layer sits inside the run's banner.
    auto* env = qobject_cast<AppEnvManager*>(host->centralWidget());
    ASSERT_NE(env, nullptr);
    auto* status = qobject_cast<StatusManager*>(env->child());
    ASSERT_NE(status, nullptr);
    EXPECT_NE(status->currentCard(), nullptr);

    clock.advance(3s);
    ASSERT_EQ(shell->notices().shown().size(), 1u);
    EXPECT_EQ(shell->notices().shown().front().text, "second");
    clock.advance(3s);
    EXPECT_TRUE(shell->notices().shown().empty());

    // A presenter kept past the shell drops the text instead of reaching a
    // queue that is gone.
    auto kept = shell->noticePresenter();
    chain.clear();
    delete host;
    host = nullptr;
    shell.reset();
    EXPECT_NO_FATAL_FAILURE(kept("late"));
}

}  // namespace
}  // namespace tessarin

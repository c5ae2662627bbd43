/*
 * Runs the system actions with their ports bound to real settings holders, so a switch pressed on
 * the action is read back from the container. Window, tray and process end write to one shared
 * log, which gives their order, while the proxy and the core are checked through their own
 * records. An exit stands still until a test answers the proxy and the tray. Time moves only with
 * the manual clock, so a save seen without an advance was made by the action and not by the
 * debounce timer.
 */
#include "providers/actions/system_action_ports.h"

#include "common/preferences.h"
#include "platform/recording_proxy_platform.h"
#include "providers/derived/run_derived.h"
#include "providers/holders_fixture.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "providers/settings/settings_holders.h"
#include "recording_peers.h"
#include "support/fake_core_operations.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// The system actions over a container seeded with a settings document that
// is kept saved, over a settings store in a temporary home; the window, the
// tray, the system proxy and the core are recording fakes.
class SystemActionPortsTest : public test::HolderTest {
protected:
    void SetUp() override {
        test::HolderTest::SetUp();
        installPreferences(std::make_unique<Preferences>(SharedPreferences::open(home.file("shared_preferences.json"))));
        // Answers each destroy call with true, so an exit gets past the core without a test
        // stepping in.
        core.answerAlways<bool>("destroy", true);
        AppServices s;
        s.scheduler = &clock;
        s.debouncer = &debouncer;
        s.core = &core;
        std::vector<Override> overrides{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))};
        for (auto& o : buildConfigOverrides(Config{})) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));
        saving = keepSettingsSaved(*container);
        // The last peer takes the place of ending the process: it only logs and counts, so a test
        // can look at the state after an exit.
        SystemActionPeers peers{&window, &tray, &proxy, [this] {
                                    log->push_back("end");
                                    ++ends;
                                }};
        action = std::make_unique<SystemAction>(systemActionPorts(*container, peers), clock);
    }
    void TearDown() override {
        // The action goes first because its ports were made from the container.
        action.reset();
        saving.close();
        container.reset();
        installPreferences(nullptr);
        test::HolderTest::TearDown();
    }

    // The document stored under "config", or null.
    Json storedConfig() const {
        QFile file(home.file("shared_preferences.json"));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        const Json stored = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!stored.is_object() || !stored.contains("config")) return nullptr;
        return Json::parse(stored["config"].get<std::string>());
    }
    // Answers the system proxy and the tray as the exit reaches them.
    void answerPeers(const QFuture<void>& done) {
        // Waits for both requests to be open, since answering earlier would have nothing to
        // answer. A failed ASSERT here leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(test::waitUntil([&] { return proxy.pending() == 1 && tray.destroying; }));
        proxy.answer(true);
        tray.finishDestroy();
        ASSERT_TRUE(test::waitFor(done));
    }

    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    ManualScheduler clock;
    Debouncer debouncer{clock};
    test::FakeCoreOperations core;
    test::RecordingWindow window{log};
    test::RecordingTray tray{log};
    RecordingProxyPlatform proxy;
    int ends = 0;
    Subscription saving;
    std::unique_ptr<SystemAction> action;
};

TEST_F(SystemActionPortsTest, SwitchesWriteTheirSettingPartAndKeepTheRest) {
    // Sets a neighbouring value first: a switch that wrote a fresh part instead of editing the
    // present one would lose the 7893.
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.mixedPort = 7893;
        return p;
    });
    const auto bypass = container->read(networkSettingProvider).bypassDomain;

    action->updateTun();
    EXPECT_TRUE(container->read(patchClashConfigProvider).tun.enable);
    action->updateTun();
    EXPECT_FALSE(container->read(patchClashConfigProvider).tun.enable);
    EXPECT_EQ(container->read(patchClashConfigProvider).mixedPort, 7893);

    const bool systemProxy = container->read(networkSettingProvider).systemProxy;
    action->updateSystemProxy();
    EXPECT_EQ(container->read(networkSettingProvider).systemProxy, !systemProxy);
    EXPECT_EQ(container->read(networkSettingProvider).bypassDomain, bypass);

    const bool autoLaunch = container->read(appSettingProvider).autoLaunch;
    action->updateAutoLaunch();
    EXPECT_EQ(container->read(appSettingProvider).autoLaunch, !autoLaunch);
}

TEST_F(SystemActionPortsTest, TrayGetsTheTrayStateAndTheLocalAddressGoesToItsHolder) {
    container->holder(runTimeProvider).setState(1000);
    (void)action->updateTray();
    ASSERT_EQ(tray.updates.size(), 1u);
    EXPECT_EQ(tray.updates[0], container->read(trayStateProvider));
    EXPECT_TRUE(tray.updates[0].isStart);

    // Each later change redraws it; an equal value does not.
    QObject trayManager;
    followTrayState(*container, *action, &trayManager);
    EXPECT_EQ(tray.updates.size(), 1u) << "not for the present value";
    container->holder(patchClashConfigProvider).update([](PatchClashConfig p) {
        p.mode = Mode::global;
        return p;
    });
    ASSERT_EQ(tray.updates.size(), 2u);
    EXPECT_EQ(tray.updates[1].mode, Mode::global);
    // Going from 1000 to 2000 changes the run time, but isStart is true for both, so the derived
    // state is equal and the tray is not redrawn.
    container->holder(runTimeProvider).setState(2000);  // still started
    EXPECT_EQ(tray.updates.size(), 2u);

    // Puts an address in first, so that the clearing at the start of the update is visible.
    container->holder(localIpProvider).setState(std::string("10.0.0.2"));
    auto done = action->updateLocalIp();
    EXPECT_EQ(container->read(localIpProvider), std::nullopt);
    clock.advance(300ms);
    ASSERT_TRUE(test::waitFor(done));
    EXPECT_TRUE(container->read(localIpProvider).has_value()) << "the machine's address, empty when it has none";
}

TEST_F(SystemActionPortsTest, ExitStopsTheSystemProxyDestroysTheCoreAndWritesThePendingSave) {
    container->holder(overrideDnsProvider).setState(true);  // a save now waits for its debounce
    ASSERT_TRUE(debouncer.isPending(FunctionTag::savePreferences));

    SystemActionExit exit;
    // The exit object can exist before the action does; until attach() gives it one, it throws
    // instead of dropping the request.
    EXPECT_THROW(exit.handleExit(), std::logic_error) << "nothing to run yet";
    exit.attach(action.get());
    static_cast<ApplicationExit&>(exit).handleExit();
    ASSERT_TRUE(test::waitUntil([&] { return proxy.pending() == 1; }));
    EXPECT_EQ(proxy.calls(), (std::vector<RecordingProxyPlatform::Call>{{"StopProxy", 0, {}}}));
    proxy.answer(false);  // a refusal is logged, the exit goes on
    tray.finishDestroy();
    ASSERT_TRUE(test::waitUntil([&] { return ends == 1; }));
    EXPECT_EQ(core.count("destroy"), 1);
    EXPECT_FALSE(debouncer.isPending(FunctionTag::savePreferences));
    ASSERT_TRUE(storedConfig().is_object()) << "the pending save is written before the end";
    // The clock has not moved, so the debounce timer never fired; the write came from the exit.
    EXPECT_EQ(storedConfig()["overrideDns"], true);
    // The window is closed twice, and the end comes after both. Proxy, core and save leave no
    // entry in this log.
    EXPECT_EQ(*log, (std::vector<std::string>{"destroy tray", "close window", "close window", "end"}));
}

TEST_F(SystemActionPortsTest, BackOrExitReadsTheBlockAndTheMinimizeSetting) {
    container->holder(backBlockProvider).backBlock();
    ASSERT_TRUE(test::waitFor(action->handleBackOrExit()));
    EXPECT_TRUE(log->empty());
    container->holder(backBlockProvider).unBackBlock();

    // The hiding below relies on this default, so a changed default stops the test here instead of
    // failing later for no clear reason.
    ASSERT_TRUE(container->read(appSettingProvider).minimizeOnExit);
    ASSERT_TRUE(test::waitFor(action->handleBackOrExit()));
    EXPECT_EQ(*log, std::vector<std::string>{"hide"});
    // No setting has been changed so far, so the action saves on its own account before it hides.
    EXPECT_TRUE(storedConfig().is_object()) << "saved before hiding";
    EXPECT_TRUE(proxy.calls().empty());

    container->holder(appSettingProvider).update([](AppSettingProps a) {
        a.minimizeOnExit = false;
        return a;
    });
    auto done = action->handleBackOrExit();
    // With the setting off, the same call becomes a full exit, which needs both answers to finish.
    answerPeers(done);
    EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace tessarin

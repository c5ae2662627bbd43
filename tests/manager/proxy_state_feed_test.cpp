/*
 * Checks that followProxyState() turns changes in the state container into states for a
 * ProxyManager. The tests write to the holders for the network settings, the port, the run time
 * and the Wi-Fi name, then pump the event loop and look at the calls on the recording platform.
 * The manager sends one call at a time, so answer() has to release each before the next can
 * appear.
 */
#include "manager/proxy_state_feed.h"

#include "platform/recording_proxy_platform.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/settings/settings_holders.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using Call = RecordingProxyPlatform::Call;

// The manager as start-up builds it: over the holders, with the system
// proxy's answers released by the test.
class ProxyStateFeedTest : public ::testing::Test {
protected:
    ProxyStateFeedTest() {
        // The holders get their start values from a default Config. The vector only gathers the
        // overrides, which are then moved into the container.
        for (auto& o : buildConfigOverrides(Config{})) overrides.push_back(std::move(o));
        container = std::make_unique<StateContainer>(std::move(overrides));
        manager = std::make_unique<ProxyManager>(&platform);
    }
    ~ProxyStateFeedTest() override {
        // The manager goes before the container whose state feeds it, and both go before the
        // platform the manager points to.
        manager.reset();
        container.reset();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void network(bool systemProxy, std::vector<std::string> bypass) {
        // update() is given the current value and returns the changed one, so settings not named
        // here keep their values.
        container->holder(networkSettingProvider).update([&](NetworkProps n) {
            n.systemProxy = systemProxy;
            n.bypassDomain = bypass;
            return n;
        });
    }
    void mixedPort(std::int64_t port) {
        container->holder(patchClashConfigProvider).update([port](PatchClashConfig p) {
            p.mixedPort = port;
            return p;
        });
    }
    void running(bool on) {
        // Running is told by a run time being present. The number itself plays no part in these
        // tests.
        container->holder(runTimeProvider).setState(on ? std::optional<std::int64_t>(1000) : std::nullopt);
    }
    // Answers the pending call and lets the next one start.
    void answer() {
        platform.answer(true);
        settle();
    }

    std::vector<Override> overrides;
    std::unique_ptr<StateContainer> container;
    RecordingProxyPlatform platform;
    std::unique_ptr<ProxyManager> manager;
};

TEST_F(ProxyStateFeedTest, StartUpStopsFirstThenFollowsStartPortAndSwitch) {
    // The switch is on before the feed starts, but nothing runs yet, so the first state asks for a
    // stop.
    network(true, {"localhost", "10.*"});
    followProxyState(*container, *manager);
    settle();
    ASSERT_EQ(platform.calls(), std::vector<Call>{(Call{"StopProxy", 0, {}})}) << "the first state, at once";

    running(true);
    mixedPort(7891);  // while the stop is still unanswered: waits its turn
    settle();
    EXPECT_EQ(platform.calls().size(), 1u);
    answer();
    ASSERT_EQ(platform.calls().size(), 2u);
    // Both changes made during the wait are kept as separate states: first the start with the
    // default port 7890, then the new port 7891. They are not merged into one call.
    EXPECT_EQ(platform.calls()[1], (Call{"StartProxy", 7890, {"localhost", "10.*"}}));
    answer();
    ASSERT_EQ(platform.calls().size(), 3u);
    EXPECT_EQ(platform.calls()[2], (Call{"StartProxy", 7891, {"localhost", "10.*"}}));
    answer();

    network(true, {"localhost", "10.*"});  // the same list saved again
    settle();
    EXPECT_EQ(platform.calls().size(), 3u);

    network(false, {"localhost", "10.*"});
    settle();
    ASSERT_EQ(platform.calls().size(), 4u);
    // Turning the switch off is enough for a stop, although the run time is still set.
    EXPECT_EQ(platform.calls()[3].method, "StopProxy");
    answer();
}

TEST_F(ProxyStateFeedTest, TheSwitchWhileStoppedOnlyStopsAndSuspensionStops) {
    network(false, {"localhost"});
    followProxyState(*container, *manager);
    settle();
    answer();
    network(true, {"localhost"});  // switched on while stopped
    settle();
    answer();
    running(true);
    settle();
    answer();
    // On an excluded Wi-Fi the run is suspended: the system proxy goes off.
    container->holder(excludeSSIDsProvider).setState({"cafe"});
    // The exclusion list alone matches nothing yet. Once the current name is on it the run counts
    // as suspended, which gives one more stop while the run time stays set.
    container->holder(currentSSIDProvider).setState(std::string("cafe"));
    settle();
    answer();
    std::vector<QString> methods;
    for (const auto& call : platform.calls()) methods.push_back(call.method);
    EXPECT_EQ(methods, (std::vector<QString>{"StopProxy", "StopProxy", "StartProxy", "StopProxy"}));
    EXPECT_EQ(platform.pending(), 0u);
}

TEST_F(ProxyStateFeedTest, AManagerDestroyedFirstHearsNothingMore) {
    followProxyState(*container, *manager);
    settle();
    answer();
    manager.reset();
    // The container is still alive and its state still changes, but the feed must no longer reach
    // the destroyed manager, so the count stays at the first stop.
    running(true);
    settle();
    EXPECT_EQ(platform.calls().size(), 1u);
}

}  // namespace
}  // namespace tessarin

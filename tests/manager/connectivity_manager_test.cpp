/*
 * Drives a ConnectivityManager and its ConnectivityChangeHandler from a recording platform and
 * checks what lands in a StateContainer: the check counter, the SSID and the local address. A
 * reported list goes to the manager's callback, which notes it in `changes` and hands it to the
 * handler. SSID answers are released by the test, and the delayed address read is released by a
 * manual scheduler. So a test reports, answers, then pumps the event loop or advances the clock
 * before it reads the state.
 */
#include "manager/connectivity_manager.h"

#include "common/scheduler.h"
#include "platform/recording_connectivity_platform.h"
#include "providers/actions/system_action.h"
#include "providers/app_services.h"
#include "providers/runtime/network_state.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

using K = ConnectivityResult;

class ConnectivityManagerTest : public ::testing::Test {
protected:
    ConnectivityManagerTest()
        : container(),
          system(localIpPorts(), scheduler),
          handler(container, [this] { return system.updateLocalIp(); }) {}

    SystemActionPorts localIpPorts() {
        SystemActionPorts ports;
        ports.setLocalIp = [this](std::optional<QString> ip) {
            // An absent address is stored as nullopt, so the tests can see the moment of clearing
            // as well as the new value.
            container.holder(localIpProvider)
                .setState(ip ? std::optional<std::string>(ip->toStdString()) : std::nullopt);
        };
        // The read is ready at once, so the delay the tests measure comes from the scheduler
        // alone.
        ports.readLocalIp = [] { return QtFuture::makeReadyFuture(QStringLiteral("10.0.0.7")); };
        return ports;
    }

    void makeManager() {
        manager = std::make_unique<ConnectivityManager>(platform, container, [this](const ConnectionKinds& kinds) {
            changes.push_back(kinds);
            handler(kinds);
        });
        manager->start();
    }
    std::int64_t checks() { return container.read(checkIpNumProvider); }
    std::optional<std::string> ssid() { return container.read(currentSSIDProvider); }
    static void settle() { QCoreApplication::processEvents(); }

    // Declaration order matters: `system` and `handler` are built from `scheduler` and
    // `container`, so those stand above them. `manager` comes after the objects it is built on and
    // is therefore destroyed before them.
    ManualScheduler scheduler;
    StateContainer container;
    RecordingConnectivityPlatform platform;
    SystemAction system;
    ConnectivityChangeHandler handler;
    std::unique_ptr<ConnectivityManager> manager;
    std::vector<ConnectionKinds> changes;
};

// Each row: the lists the platform reports and the check counter after each.
struct CheckRow {
    const char* name;
    std::vector<ConnectionKinds> lists;
    std::vector<std::int64_t> counter;
};

TEST_F(ConnectivityManagerTest, TheCheckCounterRisesUnlessTheVpnPresenceChanged) {
    // The handler starts as if no VPN were present, so a first list with a VPN counts as a change
    // of presence and leaves 0. In the "TUN joining" row, Ethernet gives 1, the VPN appearing
    // keeps 1, and Wi-Fi with the VPN still there gives 2.
    const std::vector<CheckRow> rows = {
        {"first change without a VPN", {{K::wifi}}, {1}},
        {"first change with a VPN", {{K::wifi, K::vpn}}, {0}},
        {"Wi-Fi to Ethernet", {{K::wifi}, {K::ethernet}}, {1, 2}},
        {"TUN joining, then another change", {{K::ethernet}, {K::ethernet, K::vpn}, {K::wifi, K::vpn}}, {1, 1, 2}},
        {"TUN leaving", {{K::ethernet, K::vpn}, {K::ethernet}, {K::ethernet}}, {0, 0, 1}},
        {"no network at all", {{K::none}, {K::none}}, {1, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StateContainer fresh;
        // No address updater is passed, so this test exercises the counter and the remembered VPN
        // flag only.
        ConnectivityChangeHandler app(fresh, nullptr);
        for (std::size_t i = 0; i < row.lists.size(); ++i) {
            app(row.lists[i]);
            EXPECT_EQ(fresh.read(checkIpNumProvider), row.counter[i]) << "after list " << i;
        }
        EXPECT_EQ(app.previousVpn(), containsKind(row.lists.back(), K::vpn));
    }
}

TEST_F(ConnectivityManagerTest, WifiToEthernetClearsTheSsidAtOnceAndRereadsTheLocalAddress) {
    makeManager();
    ASSERT_TRUE(platform.subscribed());
    platform.report({K::wifi});
    EXPECT_EQ(changes.size(), 1u) << "the callback does not wait for the SSID";
    EXPECT_EQ(checks(), 1);
    platform.answerSsid("home");
    settle();
    EXPECT_EQ(ssid(), "home");
    scheduler.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(container.read(localIpProvider), "10.0.0.7");

    platform.report({K::ethernet});
    EXPECT_EQ(ssid(), std::nullopt) << "no Wi-Fi: no name, without asking";
    EXPECT_EQ(platform.pendingSsidQuestions(), 0u);
    EXPECT_EQ(container.read(localIpProvider), std::nullopt) << "cleared while the address settles";
    // The two steps pin the delay at exactly 300 ms: still empty after 299, filled one millisecond
    // later.
    scheduler.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(container.read(localIpProvider), std::nullopt);
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(container.read(localIpProvider), "10.0.0.7");
    EXPECT_EQ(checks(), 2);
}

TEST_F(ConnectivityManagerTest, TheLastSsidAnswerToArriveWinsAndAFailedOneChangesNothing) {
    makeManager();
    platform.report({K::wifi});
    platform.report({K::wifi, K::vpn});
    ASSERT_EQ(platform.pendingSsidQuestions(), 2u);
    // The answers come back in reverse order of the questions. The stored name follows arrival, so
    // "older" overwrites "newer".
    platform.answerSsid("newer", /*newest=*/true);
    settle();
    platform.answerSsid("older");
    settle();
    EXPECT_EQ(ssid(), "older");

    platform.report({K::wifi});
    // The failure leaves the stored name alone, while the report itself still reaches the callback
    // as the third change.
    platform.failSsid("the SSID could not be read");
    settle();
    EXPECT_EQ(ssid(), "older");
    EXPECT_EQ(changes.size(), 3u);

    platform.report({K::wifi});
    platform.answerSsid(std::nullopt);
    settle();
    EXPECT_EQ(ssid(), std::nullopt) << "an answer of no value is stored too";
}

TEST_F(ConnectivityManagerTest, DisposingCancelsTheSubscriptionAndDropsLateAnswers) {
    makeManager();
    EXPECT_EQ(platform.subscribeCount, 1);
    platform.report({K::wifi});
    // One SSID question is still open here, so the answer given below arrives after the manager is
    // gone and must not be stored.
    manager.reset();
    EXPECT_EQ(platform.unsubscribeCount, 1);
    EXPECT_FALSE(platform.subscribed());
    platform.answerSsid("gone");
    settle();
    EXPECT_EQ(ssid(), std::nullopt);
    platform.report({K::ethernet});
    EXPECT_EQ(changes.size(), 1u);
}

}  // namespace
}  // namespace tessarin

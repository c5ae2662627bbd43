/*
 * Runs the system actions alone, with ports that are small functions over the fixture's own
 * fields. A call on the action goes through a port and leaves its mark in a flag, a counter, the
 * list of addresses or the window's calls, which the tests then read. The address lookup waits on
 * the manual clock, so those tests move it by hand. Other cases leave ports unset or let them
 * fail, which the action has to bear.
 */
#include "providers/actions/system_action.h"
#include "recording_peers.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

using test::RecordingWindow;

// The ports capture the fixture's address, so it must outlive the action and stay in place. The
// tests declare it first, which destroys it last.
struct Fixture {
    bool tun = false, systemProxy = false, autoLaunch = true;
    std::vector<std::optional<QString>> localIps;
    int trayUpdates = 0;
    RecordingWindow window;
    ManualScheduler scheduler;
    std::function<QFuture<QString>()> readLocalIp = [] { return QtFuture::makeReadyFuture(QStringLiteral("192.168.1.5")); };

    SystemAction action() {
        SystemActionPorts ports;
        ports.tun = {[this] { return tun; }, [this](bool v) { tun = v; }};
        ports.systemProxy = {[this] { return systemProxy; }, [this](bool v) { systemProxy = v; }};
        ports.autoLaunch = {[this] { return autoLaunch; }, [this](bool v) { autoLaunch = v; }};
        ports.setLocalIp = [this](std::optional<QString> ip) { localIps.push_back(std::move(ip)); };
        // Goes through the field at each call, so a test can swap the answer after the action is
        // built.
        ports.readLocalIp = [this] { return readLocalIp(); };
        ports.updateTray = [this] {
            ++trayUpdates;
            return QtFuture::makeReadyFuture();
        };
        ports.window = &window;
        return SystemAction(std::move(ports), scheduler);
    }
};

TEST(SystemAction, SwitchesOnlyFlipTheirSettingAndTellTheLog) {
    test::LogCapture log;
    Fixture f;
    auto action = f.action();
    action.updateTun();
    action.updateTun();
    EXPECT_FALSE(f.tun) << "pressed twice: back to the first value";
    action.updateSystemProxy();
    EXPECT_TRUE(f.systemProxy);
    action.updateAutoLaunch();
    EXPECT_FALSE(f.autoLaunch);

    std::vector<std::string> messages;
    for (const auto& r : log.records())
        if (r.category == "TunSwitch" || r.category == "ProxySwitch") messages.push_back(r.category + ": " + r.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"TunSwitch: toggle tun from=false to=true",
                                                  "TunSwitch: toggle tun from=true to=false",
                                                  "ProxySwitch: toggle system proxy from=false to=true"}));
}

TEST(SystemAction, ViewKeyHidesAVisibleWindowAndShowsAHiddenOne) {
    struct Case {
        const char* name;
        std::optional<bool> visible;
        bool fails;
        std::string expected;
    };
    // Only a definite false shows the window. No answer and a failed question both count as
    // visible.
    const Case cases[] = {
        {"visible", true, false, "hide"},
        {"hidden", false, false, "show"},
        {"no answer", std::nullopt, false, "hide"},
        {"the question failed", std::nullopt, true, "hide"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.window.visible = c.visible;
        f.window.fails = c.fails;
        auto action = f.action();
        auto done = action.updateVisible();
        ASSERT_TRUE(test::waitFor(done));
        // Comparing the whole list also rules out a second call, such as a show after the hide.
        EXPECT_EQ(*f.window.calls, std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST(SystemAction, WithoutWindowOrTrayNothingHappens) {
    SystemActionPorts ports;
    ManualScheduler scheduler;
    // Neither a window nor a tray port is set, and both calls have to return finished futures
    // instead of reaching for them.
    SystemAction action(std::move(ports), scheduler);
    EXPECT_TRUE(action.updateVisible().isFinished());
    EXPECT_TRUE(action.updateTray().isFinished());
}

TEST(SystemAction, TrayGetsTheStateAndATrayErrorEndsOnlyThatUpdate) {
    Fixture f;
    auto action = f.action();
    action.updateTray();
    EXPECT_EQ(f.trayUpdates, 1);

    SystemActionPorts ports;
    // Throws while being called instead of returning a failed future, so the action has to catch
    // it itself.
    ports.updateTray = []() -> QFuture<void> { throw std::runtime_error("no tray icon"); };
    ManualScheduler scheduler;
    SystemAction failing(std::move(ports), scheduler);
    EXPECT_NO_THROW(failing.updateTray());
}

TEST(SystemAction, LocalIpIsNoneFor300msAfterAConnectivityChange) {
    Fixture f;
    auto action = f.action();
    auto first = action.updateLocalIp();
    EXPECT_EQ(f.localIps, (std::vector<std::optional<QString>>{std::nullopt}));
    f.scheduler.advance(299ms);
    EXPECT_EQ(f.localIps.size(), 1u);
    // A second change within the wait clears again and waits on its own.
    auto second = action.updateLocalIp();
    // The clock now stands at 300 ms: the first wait ends and reads its address, as the second
    // change did not cancel it.
    f.scheduler.advance(1ms);
    ASSERT_TRUE(test::waitFor(first));
    EXPECT_EQ(f.localIps, (std::vector<std::optional<QString>>{std::nullopt, std::nullopt, "192.168.1.5"}));
    f.readLocalIp = [] { return QtFuture::makeReadyFuture(QStringLiteral("10.0.0.7")); };
    // The second wait began at 299 ms and ends at 599, where the swapped answer is read.
    f.scheduler.advance(299ms);
    ASSERT_TRUE(test::waitFor(second));
    EXPECT_EQ(f.localIps.back(), "10.0.0.7") << "the later answer wins";
}

TEST(SystemAction, AFailedAddressLookupLeavesNoneAndIsReported) {
    test::LogCapture log;
    Fixture f;
    f.readLocalIp = [] {
        return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("no interfaces")));
    };
    auto action = f.action();
    auto done = action.updateLocalIp();
    f.scheduler.advance(300ms);
    ASSERT_TRUE(test::waitFor(done));
    // Just the clearing is recorded; a failed lookup writes no second value.
    EXPECT_EQ(f.localIps, (std::vector<std::optional<QString>>{std::nullopt}));
    bool reported = false;
    for (const auto& r : log.records()) reported = reported || r.event == "zone_uncaught_error";
    EXPECT_TRUE(reported);
}

}  // namespace
}  // namespace tessarin

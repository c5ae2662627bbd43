/*
 * Feeds states into a ProxyManager and checks the calls it makes on a recording platform, whose
 * answers are released by the test. One call is out at a time: later states wait in order until
 * the pending answer has come in and the event loop has run. That is why the tests alternate
 * between onState() or answer() and settle(). Log lines and diagnostic records are checked
 * alongside, as is a manager that has no platform at all.
 */
#include "manager/proxy_manager.h"
#include "platform/recording_proxy_platform.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

namespace tessarin {
namespace {

using Call = RecordingProxyPlatform::Call;

const QStringList kBypass{"localhost", "10.*"};

// The parameters are ordered by how often tests vary them, so the port comes before the bypass
// list here but after it in the struct.
ProxyManagerState state(bool isStart, bool systemProxy, int port = 7890, QStringList bypass = kBypass) {
    return {isStart, systemProxy, std::move(bypass), port};
}

void settle() {
    // Several rounds give work that is posted while handling one round its turn as well.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::vector<DiagnosticRecord> updates(const test::LogCapture& log) {
    auto records = log.records();
    // Records of other categories and events are dropped, so the tests can address the remaining
    // ones by index.
    std::erase_if(records, [](const DiagnosticRecord& r) {
        return r.category != "ProxySwitch" || r.event != "system_proxy_update";
    });
    return records;
}

TEST(ProxyManager, OneCallPerDistinctStateStrictlyInTurn) {
    test::LogCapture log;
    RecordingProxyPlatform platform;
    ProxyManager manager(&platform);

    // Start-up: not started yet, switch on. Then the proxy starts, the port changes.
    manager.onState(state(false, true));
    manager.onState(state(true, true));
    manager.onState(state(true, true, 7891));
    settle();
    // The second call waits for the first answer.
    ASSERT_EQ(platform.calls().size(), 1u);
    // A stop carries no settings: port 0 and an empty bypass list, whatever the state holds.
    EXPECT_EQ(platform.calls()[0], (Call{"StopProxy", 0, {}}));

    platform.answer(true);
    settle();
    ASSERT_EQ(platform.calls().size(), 2u);
    EXPECT_EQ(platform.calls()[1], (Call{"StartProxy", 7890, kBypass}));
    // An equal state (the same bypass list saved again) makes no call.
    manager.onState(state(true, true, 7891));
    platform.answer(std::nullopt);  // null counts as success
    settle();
    ASSERT_EQ(platform.calls().size(), 3u);
    EXPECT_EQ(platform.calls()[2], (Call{"StartProxy", 7891, kBypass}));
    platform.answer(true);
    settle();
    EXPECT_EQ(platform.calls().size(), 3u);
    EXPECT_FALSE(manager.busy());

    // Each update is traced: the call's stage, then success with the result
    // (fields as the log line shows them).
    const auto records = updates(log);
    // Three calls with two records each: the even indexes hold the call's stage, the odd ones its
    // outcome. The shared trace id ties a pair together.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0].stage, "stop_proxy");
    EXPECT_EQ(records[0].fields["platform"], "linux");
    EXPECT_EQ(records[0].fields["isStart"], "false");
    EXPECT_EQ(records[0].fields["systemProxy"], "true");
    // The record shows the port of the state, although the StopProxy call itself was sent with 0.
    EXPECT_EQ(records[0].fields["port"], "7890");
    EXPECT_EQ(records[0].fields["bypass"], R"(["localhost","10.*"])");
    EXPECT_EQ(records[1].stage, "success");
    EXPECT_EQ(records[1].traceId, records[0].traceId);
    EXPECT_EQ(records[2].stage, "start_proxy");
    // The null answer to the second call is logged as `<empty>` but still has the stage "success".
    EXPECT_EQ(records[3].fields["result"], "<empty>");
    EXPECT_EQ(records[5].fields["result"], "true");
}

TEST(ProxyManager, SwitchOffOrNotStartedOnlyStops) {
    RecordingProxyPlatform platform;
    ProxyManager manager(&platform);
    // A start needs both flags, so these three combinations all lead to a stop. They are still
    // three calls, because equality is judged on the whole state and not on the resulting call.
    for (const auto& s : {state(false, false), state(true, false), state(false, true)}) {
        manager.onState(s);
        settle();
        platform.answer(true);
        settle();
    }
    ASSERT_EQ(platform.calls().size(), 3u);
    EXPECT_TRUE(std::all_of(platform.calls().begin(), platform.calls().end(),
                            [](const Call& c) { return c.method == "StopProxy"; }));
}

TEST(ProxyManager, FailuresAreLoggedAndLaterStatesStillApplied) {
    test::LogCapture log;
    RecordingProxyPlatform platform;
    ProxyManager manager(&platform);
    manager.onState(state(true, true));
    manager.onState(state(false, true));
    manager.onState(state(true, true, 7000));
    settle();
    // The two ways to fail are told apart: an answer of false is logged as a warning, an exception
    // as an error. Neither blocks the queue, so the third state still gets its call and succeeds.
    platform.answer(false);
    settle();
    platform.fail("no handler for the channel");
    settle();
    ASSERT_EQ(platform.calls().size(), 3u);
    platform.answer(true);
    settle();

    const auto lines = log.lines();
    const auto has = [&](const std::string& text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("update system proxy failed"));
    EXPECT_TRUE(has("update system proxy failed: no handler for the channel"));
    const auto records = updates(log);
    // Again two records per call, so indexes 1, 3 and 5 are the outcomes of the three calls.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].stage, "failed");
    EXPECT_EQ(records[1].level, DiagnosticLogLevel::warning);
    EXPECT_EQ(records[1].fields["result"], "false");
    EXPECT_EQ(records[3].level, DiagnosticLogLevel::error);  // the exception event
    EXPECT_EQ(records[5].stage, "success");
}

TEST(ProxyManager, NoDesktopSupportTellsOnceWithTheAddressAndNeverFails) {
    test::LogCapture log;
    std::vector<int> told;
    // A null platform stands for a desktop without support. The callback receives the port the
    // user would have to set by hand.
    ProxyManager manager(nullptr, nullptr, [&](int port) { told.push_back(port); });
    // Stopping needs nothing; each wanted proxy after the first tells nothing new.
    manager.onState(state(false, true));
    manager.onState(state(true, false));
    EXPECT_TRUE(told.empty());
    manager.onState(state(true, true, 7891));
    manager.onState(state(false, true));
    manager.onState(state(true, true, 7892));
    settle();
    EXPECT_FALSE(manager.busy());
    // The port 7892 is wanted later but not told, even though a stop came in between.
    EXPECT_EQ(told, std::vector<int>{7891});
    const auto lines = log.lines();
    const auto count = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("set 127.0.0.1:7891 by hand"), 1);
    EXPECT_EQ(count("update system proxy failed"), 0);
    const auto records = updates(log);
    // The single record belongs to the one notice. The stops and the second wanted proxy leave
    // none.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, DiagnosticLogLevel::warning);
    EXPECT_EQ(records[0].stage, "unavailable");
    EXPECT_EQ(records[0].fields["address"], "127.0.0.1:7891");
}

TEST(ProxyManager, DestroyedWhileACallIsPendingHearsNothing) {
    RecordingProxyPlatform platform;
    {
        // The inner scope destroys the manager while its StartProxy call is unanswered. The
        // platform outlives it, so the answer below arrives with nobody left to take it and must
        // not lead to another call.
        ProxyManager manager(&platform);
        manager.onState(state(true, true));
        settle();
    }
    platform.answer(true);
    settle();
    EXPECT_EQ(platform.calls().size(), 1u);
}

}  // namespace
}  // namespace tessarin

/*
 * Checks what the proxies action sends to a recording core and what it leaves in the container.
 * The tests let the fixture settle with pump(), drive the action, move time on with elapse() or
 * wait with finish(), and then read the core's recorded calls or a provider. The debounce tests
 * depend on exact steps, so an extra elapse() in one of them shifts the expectations after it.
 */
#include "providers/actions_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

class ProxiesActionTest : public test::ActionsTest {
protected:
    // The (group, proxy) of every change the core received, in order.
    std::vector<std::pair<std::string, std::string>> changes() const {
        std::vector<std::pair<std::string, std::string>> out;
        // at() throws when a call was recorded with fewer than two arguments, so a changed call
        // shape fails the test instead of reading past the end.
        for (const auto& call : core.calls())
            if (call.operation == "changeProxy") out.emplace_back(call.arguments.at(0), call.arguments.at(1));
        return out;
    }
};

TEST_F(ProxiesActionTest, ABurstInOneGroupSendsTheLastPickThenRefreshesTheGroups600msLater) {
    pump();
    // Taken after pump(), so refreshes made while starting do not count.
    const int refreshesBefore = core.count("getProxiesGroups");
    proxies().changeProxyDebounce("Proxy", "HK");
    elapse(200ms);
    proxies().changeProxyDebounce("Proxy", "JP");
    elapse(200ms);
    proxies().changeProxyDebounce("Proxy", "US");
    // Each pick restarts the wait. The last one comes at 400 ms, so at 990 ms, well past 600 ms
    // from the first pick, nothing may have been sent; 10 ms more completes the last pick's own
    // 600 ms.
    elapse(590ms);
    EXPECT_TRUE(changes().empty());
    elapse(10ms);
    EXPECT_EQ(changes(), (std::vector<std::pair<std::string, std::string>>{{"Proxy", "US"}}));
    EXPECT_EQ(core.count("getProxiesGroups"), refreshesBefore);
    // The refresh has a wait of its own that begins when the change is sent: still silent after
    // 590 ms, made at 600 ms.
    elapse(590ms);
    EXPECT_EQ(core.count("getProxiesGroups"), refreshesBefore);
    elapse(10ms);
    EXPECT_EQ(core.count("getProxiesGroups"), refreshesBefore + 1);
    EXPECT_EQ(changes().size(), 1u);
}

TEST_F(ProxiesActionTest, PicksInTwoGroupsWithinTheWaitBothReachTheCore) {
    pump();
    proxies().changeProxyDebounce("Streaming", "HK");
    elapse(300ms);
    proxies().changeProxyDebounce("Proxy", "JP");
    proxies().changeProxyDebounce("Streaming", "SG");  // the group's later pick wins
    // The pick at 0 ms was replaced at 300 ms, so both groups fall due at 900 ms. Proxy is sent
    // first because its pick was made just before Streaming's second one.
    elapse(600ms);
    EXPECT_EQ(changes(), (std::vector<std::pair<std::string, std::string>>{{"Proxy", "JP"}, {"Streaming", "SG"}}));
}

TEST_F(ProxiesActionTest, AChangeClosesOrResetsByTheSettingAndAlwaysAsksForAnIpCheck) {
    pump();
    for (const bool close : {true, false}) {
        container->holder(appSettingProvider).update([close](AppSettingProps a) {
            a.closeConnections = close;
            return a;
        });
        // Cleared after the setting is changed and before the pick, so the counts below belong to
        // this one change.
        core.clearCalls();
        const auto before = checkIpNum();
        finish(proxies().changeProxy("Proxy", "HK"));
        EXPECT_EQ(core.count("closeConnections"), close ? 1 : 0) << close;
        EXPECT_EQ(core.count("resetConnections"), close ? 0 : 1) << close;
        EXPECT_EQ(checkIpNum(), before + 1) << close;
    }
    // Refused or failed in the core: the connections are still handled and
    // the check still asked for.
    core.answer("changeProxy", std::string("proxy not found"));
    core.fail("changeProxy", "core gone");
    for (int i = 0; i < 2; ++i) {
        core.clearCalls();
        const auto before = checkIpNum();
        finish(proxies().changeProxy("Proxy", "Nowhere"));
        // The loop above ended with closeConnections set to false, which is why a reset is
        // expected here and not a close.
        EXPECT_EQ(core.count("resetConnections"), 1);
        EXPECT_EQ(checkIpNum(), before + 1);
    }
}

TEST_F(ProxiesActionTest, ProviderUpdatesHoldTheFlagWhileRunningGiveTheCoresMessageAndAlwaysClearIt) {
    pump();
    ExternalProvider stale;
    stale.name = "subs";
    stale.type = "Proxy";
    container->holder(providersProvider).setState({stale});
    // The listener is stored in kept so that the flag has a subscriber through the whole test and
    // is not only looked at by single reads.
    kept.push_back(container->listen(isUpdatingProvider(stale.updatingKey()), [](const auto&, const auto&) {}));
    const auto updating = [&] { return container->read(isUpdatingProvider(stale.updatingKey())); };

    // The flag is raised by the update itself and held until the core answers.
    core.hold("updateExternalProvider");
    core.answer("updateExternalProvider", std::string("provider subs not found"));
    auto slow = proxies().updateProvider(stale);
    pump();
    EXPECT_TRUE(updating());
    EXPECT_FALSE(slow.isFinished());
    ASSERT_TRUE(core.release("updateExternalProvider"));
    // Unknown to the core: its message comes back.
    EXPECT_EQ(finish(slow), "provider subs not found");
    EXPECT_FALSE(updating());
    // After a refusal there is no new copy to fetch, so the core must not be asked for one.
    EXPECT_EQ(core.count("getExternalProvider"), 0);

    // Refreshed: the core's new copy replaces the stored one.
    ExternalProvider fresh = stale;
    // Only the type differs, which tells the new copy from the stale one. The comparison with a
    // one-element list also shows that it was not appended.
    fresh.type = "Rule";
    core.answer("getExternalProvider", std::optional<ExternalProvider>(fresh));
    EXPECT_EQ(finish(proxies().updateProvider(stale)), "");
    EXPECT_EQ(container->read(providersProvider), std::vector<ExternalProvider>{fresh});
    EXPECT_FALSE(updating());

    // A failing call: raised, the flag still cleared.
    core.fail("updateExternalProvider", "core gone");
    auto failed = proxies().updateProvider(stale);
    // Gives up after 50 steps of 10 ms, 500 ms in all. waitForFinished() then rethrows the
    // exception stored in the future.
    for (int i = 0; i < 50 && !failed.isFinished(); ++i) elapse(10ms);
    EXPECT_THROW(failed.waitForFinished(), std::exception);
    EXPECT_FALSE(updating());
}

TEST_F(ProxiesActionTest, UnfoldedGroupsAreWrittenToTheCurrentProfileAndDelaysRecorded) {
    pump();
    OrderedSet<std::string> unfolded;
    unfolded.insert("Proxy");
    unfolded.insert("Auto");
    proxies().updateCurrentUnfoldSet(unfolded);
    // Dereferences the current profile, so this test relies on the fixture having one selected.
    EXPECT_EQ(container->read(currentProfileProvider)->unfoldSet, unfolded);

    proxies().setDelay(Delay{"HK", "https://example.com/generate_204", 120});
    // The table is keyed by test URL first and by proxy name second.
    const DelayMap delays = container->read(delayDataSourceProvider);
    EXPECT_EQ(delays.at("https://example.com/generate_204").at("HK"), 120);
}

}  // namespace
}  // namespace tessarin

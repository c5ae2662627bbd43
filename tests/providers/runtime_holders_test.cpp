/*
 * Checks the runtime state holders by driving them through a StateContainer. A test builds a
 * container, with overrides where it needs seeded state or fake services, takes a reference to a
 * holder, changes it and reads the value back through the container. Where notification matters, a
 * Told is attached before the change and its count shows how many changes were heard, which
 * separates holders that compare by value from those that announce any new object. Time in the
 * loading tests comes from a ManualScheduler, so it moves just when a test advances it.
 */
#include "providers/app_services.h"
#include "providers/runtime/app_state_overrides.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_state.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"

#include "support/fake_core_operations.h"
#include "support/test_support.h"

#include "told.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tessarin {
namespace {

using test::Told;

using namespace std::chrono_literals;

// Every field of the start-up record distinct from its default and from the
// other fields of its type, so an override reading the wrong field shows.
AppState distinctAppState() {
    AppState s;
    s.isInit = true;
    s.backBlock = true;
    s.pageLabel = PageLabel::logs;
    s.packages = {Package{"pkg.one", "One"}};
    s.sortNum = 3;
    s.viewSize = Size{640, 480};
    s.sideWidth = 72.5;
    s.delayMap = {{"https://t.example/204", {{"HK-01", 120}}}};
    s.groups = {Group{GroupType::URLTest, {}, std::string("HK-01"), false, std::nullopt, "", "Auto"}};
    s.checkIpNum = 5;
    s.brightness = Brightness::light;
    s.runTime = 42'000;
    ExternalProvider provider;
    provider.name = "subs";
    s.providers = {provider};
    s.localIp = "192.168.7.9";
    // The three bounded lists have capacities 11, 13 and 17 with one item in each, so a list
    // seeded with the wrong capacity shows even where the item counts agree.
    s.requests = FixedList<TrackerInfo>(11, {TrackerInfo{}});
    s.version = 10;
    s.logs = FixedList<Log>(13, {Log{LogLevel::warning, "first", "2025-01-31 10:00:00"}});
    s.traffics = FixedList<Traffic>(17, {Traffic{1, 2}});
    s.totalTraffic = Traffic{300, 400};
    s.realTunEnable = true;
    s.coreStatus = CoreStatus::connected;
    return s;
}

TEST(AppStateOverrides, EachOfTheTwentyTwoSeedsItsOwnField) {
    const AppState s = distinctAppState();
    const auto overrides = buildAppStateOverrides(s);
    const std::vector<std::string> order = {
        "initProvider", "backBlockProvider", "currentPageLabelProvider", "packagesProvider", "sortNumProvider",
        "viewSizeProvider", "sideWidthProvider", "delayDataSourceProvider", "groupsProvider", "checkIpNumProvider",
        "systemBrightnessProvider", "runTimeProvider", "providersProvider", "localIpProvider", "requestsProvider",
        "versionProvider", "logsProvider", "trafficsProvider", "totalTrafficProvider", "realTunEnableProvider",
        "systemUiOverlayStyleStateProvider", "coreStatusProvider"};
    // The whole vector of names is compared, so a missing, extra, repeated or reordered override
    // fails here even if the values read below are right.
    std::vector<std::string> names;
    for (const auto& o : overrides) names.push_back(o.name());
    EXPECT_EQ(names, order);

    // From here the values go the full way: the overrides seed the holders and the container reads
    // them back, so a right name over a wrong field is caught.
    StateContainer c(overrides);
    EXPECT_EQ(c.read(initProvider), s.isInit);
    EXPECT_EQ(c.read(backBlockProvider), s.backBlock);
    EXPECT_EQ(c.read(currentPageLabelProvider), s.pageLabel);
    EXPECT_EQ(c.read(packagesProvider), s.packages);
    EXPECT_EQ(c.read(sortNumProvider), s.sortNum);
    EXPECT_EQ(c.read(viewSizeProvider), s.viewSize);
    EXPECT_EQ(c.read(sideWidthProvider), s.sideWidth);
    EXPECT_EQ(c.read(delayDataSourceProvider), s.delayMap);
    EXPECT_EQ(c.read(groupsProvider), s.groups);
    EXPECT_EQ(c.read(checkIpNumProvider), s.checkIpNum);
    EXPECT_EQ(c.read(systemBrightnessProvider), s.brightness);
    EXPECT_EQ(c.read(runTimeProvider), s.runTime);
    EXPECT_EQ(c.read(providersProvider), s.providers);
    EXPECT_EQ(c.read(localIpProvider), s.localIp);
    EXPECT_EQ(c.read(requestsProvider).capacity(), 11u);
    EXPECT_EQ(c.read(requestsProvider).list(), s.requests.list());
    EXPECT_EQ(c.read(versionProvider), s.version);
    EXPECT_EQ(c.read(logsProvider).capacity(), 13u);
    EXPECT_EQ(c.read(logsProvider).list(), s.logs.list());
    EXPECT_EQ(c.read(trafficsProvider).capacity(), 17u);
    EXPECT_EQ(c.read(trafficsProvider).list(), s.traffics.list());
    EXPECT_EQ(c.read(totalTrafficProvider), s.totalTraffic);
    EXPECT_EQ(c.read(realTunEnableProvider), s.realTunEnable);
    EXPECT_EQ(c.read(systemUiOverlayStyleStateProvider), s.systemUiOverlayStyle);
    EXPECT_EQ(c.read(coreStatusProvider), s.coreStatus);
}

// Two containers show where a start value comes from. With the initial AppState the core status
// reads connecting; in the bare container the same holder builds its own value, disconnected. The
// SSID, location permission and battery holders are not among the seeded names, so their own
// builds answer in the first container as well.
TEST(AppStateOverrides, UnseededHoldersStartFromTheirBuilds) {
    StateContainer c(buildAppStateOverrides(AppState::initial(Brightness::light, 10)));
    EXPECT_EQ(c.read(coreStatusProvider), CoreStatus::connecting);  // seeded
    EXPECT_EQ(c.read(systemBrightnessProvider), Brightness::light);
    EXPECT_EQ(c.read(logsProvider).capacity(), AppState::logsCapacity);
    EXPECT_EQ(c.read(currentSSIDProvider), std::nullopt);
    EXPECT_EQ(c.read(locationPermissionsProvider), WifiSsidPermission::denied);
    EXPECT_FALSE(c.read(batteryOptimizationDisableProvider));

    StateContainer bare;
    EXPECT_EQ(bare.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(bare.read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(bare.read(logsProvider).capacity(), 0u);
}

// --- bounded lists ----------------------------------------------------------------

TEST(BoundedLists, AnEqualNewListIsHeardByEveryListener) {
    StateContainer c;
    Told traffics(c, trafficsProvider);
    Told logs(c, logsProvider);
    auto& holder = c.holder(trafficsProvider);
    holder.setState(holder.state().copyWith());  // same items, new object
    EXPECT_EQ(traffics.count, 1);
    holder.update([](const FixedList<Traffic>& list) { return list.copyWith(); });
    EXPECT_EQ(traffics.count, 2);
    holder.clear();  // already empty: still a new list
    EXPECT_EQ(traffics.count, 3);

    // The unseeded log list already has capacity 0 and no items, so this sets an equal value, and
    // it is still heard.
    c.holder(logsProvider).setState(FixedList<Log>(0));
    EXPECT_EQ(logs.count, 1);
}

TEST(BoundedLists, AddingKeepsTheCapacityAndDropsTheOldest) {
    StateContainer c({trafficsProvider.overrideWithValue(FixedList<Traffic>(2)),
                      requestsProvider.overrideWithValue(FixedList<TrackerInfo>(2)),
                      logsProvider.overrideWithValue(FixedList<Log>(2))});
    auto& traffics = c.holder(trafficsProvider);
    // With room for 2, adding 1, 2 and 3 pushes out 1 and leaves {2, 2}, {3, 3}, oldest first.
    for (int i = 1; i <= 3; ++i) traffics.addTraffic(Traffic{double(i), double(i)});
    EXPECT_EQ(c.read(trafficsProvider).list(), (std::vector<Traffic>{{2, 2}, {3, 3}}));
    EXPECT_EQ(c.read(trafficsProvider).capacity(), 2u);
    // Clearing removes the items but must hand on the capacity; a fresh list of capacity 0 would
    // keep nothing added later.
    traffics.clear();
    EXPECT_TRUE(c.read(trafficsProvider).empty());
    EXPECT_EQ(c.read(trafficsProvider).capacity(), 2u);

    auto& requests = c.holder(requestsProvider);
    for (const char* id : {"a", "b", "c"}) {
        TrackerInfo info;
        info.id = id;
        requests.addRequest(info);
    }
    ASSERT_EQ(c.read(requestsProvider).size(), 2u);
    EXPECT_EQ(c.read(requestsProvider)[0].id, "b");

    auto& logs = c.holder(logsProvider);
    for (const char* line : {"one", "two", "three"}) logs.add(Log::app(line));
    ASSERT_EQ(c.read(logsProvider).size(), 2u);
    EXPECT_EQ(c.read(logsProvider)[1].payload, "three");
}

TEST(Logs, ALineAddedAfterTheHolderWasUnmountedIsDropped) {
    StateContainer root;
    auto owner = std::make_unique<QObject>();
    // The scope is a child of root and is owned by the QObject, which deletes it; there is no
    // delete here, and scope dangles after owner.reset().
    auto* scope = new StateContainer(root, {logsProvider.overrideWithValue(FixedList<Log>(5))}, owner.get());
    // The adder is a callable that may outlive its holder. It is taken while the scope is alive,
    // and calling it afterwards has to be a no-op instead of a write through a dead holder.
    auto add = scope->holder(logsProvider).adder();
    add(Log::app("while mounted"));
    EXPECT_EQ(scope->read(logsProvider).size(), 1u);

    owner.reset();  // leaving the scope disposes its holder
    add(Log::app("after"));  // nothing to touch, nothing written
    EXPECT_TRUE(root.read(logsProvider).empty());
}

// --- delays and providers ---------------------------------------------------------------

TEST(DelayDataSource, OnlyAChangedDelayIsHeard) {
    StateContainer c;
    Told told(c, delayDataSourceProvider);
    auto& delays = c.holder(delayDataSourceProvider);
    const std::string url = "https://t.example/204";

    delays.setDelay({"HK-01", url, std::nullopt});  // none equals an absent entry
    EXPECT_EQ(told.count, 0);
    delays.setDelay({"HK-01", url, 120});
    EXPECT_EQ(told.count, 1);
    delays.setDelay({"HK-01", url, 120});
    EXPECT_EQ(told.count, 1);
    delays.setDelay({"HK-01", "https://other.example/204", 120});  // a new URL
    EXPECT_EQ(told.count, 2);
    // The count goes 0, 1, 1, 2, 3 over the five calls: absent, first value, same value, same
    // proxy under another URL, changed value.
    delays.setDelay({"HK-01", url, -1});
    EXPECT_EQ(told.count, 3);

    const DelayMap expected = {{url, {{"HK-01", -1}}}, {"https://other.example/204", {{"HK-01", 120}}}};
    EXPECT_EQ(c.read(delayDataSourceProvider), expected);
}

TEST(Providers, SetProviderReplacesByNameAndLeavesAnUnknownNameAlone) {
    ExternalProvider a;
    a.name = "a";
    ExternalProvider b;
    b.name = "b";
    StateContainer c({providersProvider.overrideWithValue({a, b})});
    Told told(c, providersProvider);
    auto& providers = c.holder(providersProvider);

    ExternalProvider unknown;
    unknown.name = "zzz";
    providers.setProvider(unknown);
    providers.setProvider(std::nullopt);
    EXPECT_EQ(told.count, 0);  // the stored list object was never replaced

    // The copy keeps the name b, which is the match, and differs in count. It takes the old
    // entry's place, so a stays first.
    ExternalProvider newer = b;
    newer.count = 7;
    providers.setProvider(newer);
    EXPECT_EQ(told.count, 1);
    EXPECT_EQ(c.read(providersProvider), (std::vector<ExternalProvider>{a, newer}));
}

TEST(Providers, SyncStoresTheCoresListAsItComes) {
    test::FakeCoreOperations core;
    ExternalProvider p;
    p.name = "from-core";
    core.answer("getExternalProviders", std::vector<ExternalProvider>{p});
    AppServices services;
    services.core = &core;
    StateContainer c({servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services))});

    auto synced = c.holder(providersProvider).syncProviders();
    // The sync is asynchronous, so the list is read after its future has finished. ASSERT stops
    // the test if the wait fails.
    ASSERT_TRUE(test::waitFor(synced));
    EXPECT_EQ(c.read(providersProvider), std::vector<ExternalProvider>{p});

    // The prepared answer served the first sync. The stored list is replaced, not merged, so
    // from-core has to disappear.
    synced = c.holder(providersProvider).syncProviders();  // no answer: empty
    ASSERT_TRUE(test::waitFor(synced));
    EXPECT_TRUE(c.read(providersProvider).empty());
}

// --- counters and flags ---------------------------------------------------------------

TEST(Counters, EveryAddIsHeardAndFlagsFollowTheirOperations) {
    StateContainer c;
    Told checks(c, checkIpNumProvider);
    Told sorts(c, sortNumProvider);
    c.holder(checkIpNumProvider).add();
    c.holder(checkIpNumProvider).add();
    c.holder(sortNumProvider).add();
    EXPECT_EQ(checks.count, 2);
    EXPECT_EQ(sorts.count, 1);
    EXPECT_EQ(c.read(checkIpNumProvider), 2);

    c.holder(backBlockProvider).backBlock();
    EXPECT_TRUE(c.read(backBlockProvider));
    c.holder(backBlockProvider).unBackBlock();
    EXPECT_FALSE(c.read(backBlockProvider));
    // Two blocks: the first one removed leaves the second in force; an extra
    // removal never goes below none.
    c.holder(backBlockProvider).backBlock();
    c.holder(backBlockProvider).backBlock();
    c.holder(backBlockProvider).unBackBlock();
    EXPECT_TRUE(c.read(backBlockProvider));
    c.holder(backBlockProvider).unBackBlock();
    c.holder(backBlockProvider).unBackBlock();
    EXPECT_FALSE(c.read(backBlockProvider));
    // Shows that the extra removal was not remembered: had the count gone to -1, this block would
    // bring it to 0 and the flag would still be false.
    c.holder(backBlockProvider).backBlock();
    EXPECT_TRUE(c.read(backBlockProvider));
    c.holder(backBlockProvider).unBackBlock();
    c.holder(currentPageLabelProvider).toProfiles();
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::profiles);
}

// --- view mode --------------------------------------------------------------------------

TEST(ViewMode, TheLimitsBelongToTheLowerMode) {
    struct Case {
        double width;
        ViewMode mode;
    };
    // The comparison is inclusive at the top of a mode: 600 is still mobile and 600.5 is laptop,
    // 840 still laptop and 840.5 desktop. A NaN compares false with both limits, so it falls
    // through to the last mode.
    const Case cases[] = {{0, ViewMode::mobile},       {600, ViewMode::mobile},  {600.5, ViewMode::laptop},
                          {840, ViewMode::laptop},     {840.5, ViewMode::desktop},
                          {std::numeric_limits<double>::quiet_NaN(), ViewMode::desktop}};
    StateContainer c;
    // Six widths give two changes. That the first one, 0, is unheard also shows the view starts as
    // mobile before the loop sets a size.
    Told modes(c, viewModeProvider);
    for (const auto& [width, mode] : cases) {
        c.holder(viewSizeProvider).setState(Size{width, 500});
        EXPECT_EQ(c.read(viewModeProvider), mode) << width;
        EXPECT_EQ(c.read(isMobileViewProvider), mode == ViewMode::mobile) << width;
    }
    // mobile -> laptop -> desktop (NaN stays desktop, unheard)
    EXPECT_EQ(modes.count, 2);
}

TEST(ViewMode, ANotANumberWidthIsAlwaysHeard) {
    StateContainer c;
    Told widths(c, sideWidthProvider);
    c.holder(sideWidthProvider).setState(std::nan(""));
    // NaN is unequal to itself, so a holder that compares by value sees a change each time, even
    // between two NaNs.
    c.holder(sideWidthProvider).setState(std::nan(""));
    EXPECT_EQ(widths.count, 2);
}

// --- Loading ---------------------------------------------------------------------------------

class LoadingTest : public ::testing::Test {
protected:
    // Hands the holders a scheduler that the tests move by hand, so the one-second limit is
    // checked to the millisecond without waiting.
    LoadingTest() {
        AppServices s;
        s.scheduler = &scheduler;
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))});
    }
    Loading& loading() { return container->holder(loadingProvider(LoadingTag::proxies)); }
    bool on() { return container->read(loadingProvider(LoadingTag::proxies)); }

    // Declared before container so that it is destroyed after it, since the container's services
    // point at it.
    ManualScheduler scheduler;
    std::unique_ptr<StateContainer> container;
};

TEST_F(LoadingTest, AStopSoonAfterTheStartKeepsTheFlagOnForTheRestOfTheSecond) {
    loading().start();
    EXPECT_TRUE(on());
    scheduler.advance(300ms);
    // Started at 0 and stopped at 300, the flag is due to go off at 1000: 700 remain, so it is
    // still on after 699 and off after one more.
    loading().stop();
    EXPECT_TRUE(on());
    scheduler.advance(699ms);
    EXPECT_TRUE(on());
    scheduler.advance(1ms);
    EXPECT_FALSE(on());
}

TEST_F(LoadingTest, AStartInBetweenHoldsTheFlagUntilItsOwnStop) {
    loading().start();
    scheduler.advance(300ms);
    loading().stop();
    scheduler.advance(200ms);
    loading().start();  // cancels the pending stop
    // The clock goes from 500 to 5500, past 1000 where the first stop was due, and the flag stays
    // on.
    scheduler.advance(5000ms);
    EXPECT_TRUE(on());
    loading().stop();  // more than a second after its start: at once
    EXPECT_FALSE(on());
}

TEST_F(LoadingTest, AnOlderStopTimerDoesNotEndALaterStart) {
    loading().start();
    loading().stop();  // timer A at 1000
    loading().stop();  // timer B at 1000 replaces the field; A stays armed
    loading().start();  // cancels B only, same millisecond as the first start
    // Timer A fires here and must leave the flag alone, since the later start has had no stop.
    // Both starts fall in the same millisecond, so comparing start times could not tell them
    // apart.
    scheduler.advance(1000ms);
    EXPECT_TRUE(on());
}

TEST_F(LoadingTest, AStopWithoutAStartClearsAtOnce) {
    // setState raises the flag without start(), so there is no start time to measure a second
    // from; the stop clears at once and must leave no timer behind.
    container->holder(loadingProvider(LoadingTag::profiles)).setState(true);
    container->holder(loadingProvider(LoadingTag::profiles)).stop();
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::profiles)));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(LoadingTest, TagsAreIndependent) {
    loading().start();
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::profiles)));
}

// --- view-owned families ---------------------------------------------------------------------

TEST(ViewFamilies, ItemIsTypedPerViewAndComparedByItsValue) {
    StateContainer c;
    Told told(c, itemProvider<std::string>("profiles-view"));
    auto& item = c.holder(itemProvider<std::string>("profiles-view"));
    EXPECT_EQ(item.state(), std::nullopt);
    item.update([](auto) { return std::optional<std::string>("a"); });
    item.update([](auto) { return std::optional<std::string>("a"); });
    EXPECT_EQ(told.count, 1);

    auto& ids = c.holder(itemsProvider<std::int64_t>("profiles-view.selection"));
    ids.update([](std::set<std::int64_t> s) {
        s.insert(3);
        return s;
    });
    EXPECT_EQ(c.read(itemsProvider<std::int64_t>("profiles-view.selection")), (std::set<std::int64_t>{3}));
    // The same key with another value type is refused, never reinterpreted.
    EXPECT_THROW((void)c.read(itemProvider<int>("profiles-view")), std::logic_error);
}

TEST(ViewFamilies, SearchTextsAndUpdateFlagsGoWithTheirLastWatcher) {
    StateContainer c;
    {
        // The only listener of the query, gone at the end of this block. The updating flag is set
        // with no listener at all.
        Told told(c, queryProvider(QueryTag::proxies));
        c.holder(queryProvider(QueryTag::proxies)).setState("tok");
        c.holder(isUpdatingProvider("profile_1")).setState(true);
        EXPECT_EQ(c.read(queryProvider(QueryTag::proxies)), "tok");
    }
    // Disposal is put off until after the last listener has left, and this call carries it out
    // now; the reads below then build new holders with their start values.
    c.flushDisposals();
    EXPECT_EQ(c.read(queryProvider(QueryTag::proxies)), "");
    EXPECT_FALSE(c.read(isUpdatingProvider("profile_1")));
}

}  // namespace
}  // namespace tessarin

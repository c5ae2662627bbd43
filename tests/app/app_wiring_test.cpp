// What the running application hands the state layer: the delay a card
// shows follows the remote latency settings, and the log writer's lines
// reach the in-app log list once attached.
#include "app/app_runtime.h"

#include "accel/config/app_config_service.h"
#include "common/print.h"
#include "providers/container/state_container.h"
#include "providers/database/profiles.h"
#include "providers/derived/run_derived.h"
#include "providers/runtime/core_lists.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Checks two links between process-wide services and a state container. The first test installs a
// remote configuration, builds a container over the runtime's services, stores a measured delay
// and reads back what a card would show. The second attaches the log writer to a container and
// reads the container's log list. The configuration service and the log writer outlive a
// container, so each test puts back the one it changed before it ends.
TEST(AppWiring, TheRemoteLatencySettingsChangeTheShownDelay) {
    test::TempHome home;
    AppRuntimeOptions options;
    options.binDir = test::binDir();
    options.systemProxy = false;
    AppRuntime runtime(options);
    const std::string url = "https://card/204";
    AppConfig reducing;
    reducing.latencyReductionPct = "50";
    reducing.minLatencyThresholdMs = "100";
    struct Case {
        const char* what;
        std::optional<AppConfig> config;
        std::optional<std::int64_t> shown;
    };
    // With 50 percent off, the measured 300 shows as 150, which still lies above the threshold of
    // 100. Without a configuration the 300 comes through unchanged.
    for (const Case& c : {Case{"no remote configuration", std::nullopt, 300}, Case{"halved", reducing, 150}}) {
        AppConfigService::resetForTest(c.config);
        StateContainer container({servicesProvider.overrideWithValue(runtime.services({})),
                                  profilesProvider.overrideWithValue(std::vector<Profile>{})});
        container.holder(delayDataSourceProvider).setDelay({"HK 01", url, 300});
        EXPECT_EQ(container.read(delayProvider(DelayKey{"HK 01", url})), c.shown) << c.what;
    }
    AppConfigService::resetForTest();
}

TEST(AppWiring, AnAttachedLogWriterFillsTheInAppLogWithTheCallersLevel) {
    StateContainer container;
    CommonPrint::log("before the attach");
    attachAppLog(container);
    CommonPrint::log("core connected");
    CommonPrint::log("update system proxy failed", LogLevel::warning);
    const auto logs = container.read(logsProvider).list();
    // Detached before the assertions, because a failing ASSERT returns at once and would leave the
    // writer attached to a destroyed container.
    CommonPrint::attach({});
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].payload, "[APP] core connected");
    EXPECT_EQ(logs[0].logLevel, LogLevel::info);
    EXPECT_EQ(logs[1].payload, "[APP] update system proxy failed");
    EXPECT_EQ(logs[1].logLevel, LogLevel::warning);
}

}  // namespace
}  // namespace tessarin

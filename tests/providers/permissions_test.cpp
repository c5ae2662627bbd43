/*
 * Checks that the battery optimization query switches its loading flag off whether it succeeds or
 * fails, and that it stores an answer only on success. SetUp turns both flags on, so a check that
 * did nothing would be noticed. On failure the future carries the exception to the caller while
 * the stored answer stays untouched.
 */
#include "providers/actions/permissions.h"
#include "providers/app_services.h"
#include "providers/runtime/families.h"
#include "providers/runtime/network_state.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace tessarin {
namespace {

class PermissionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppServices s;
        s.scheduler = &scheduler;
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(s))});
        // Both start in the state the check must leave.
        container->holder(batteryOptimizationDisableProvider).setState(true);
        container->holder(loadingProvider(LoadingTag::batteryOptimization)).setState(true);
    }
    // Both flags must be off together; the check runs asynchronously, so this is polled rather
    // than read once.
    bool flagsSettled() {
        return !container->read(batteryOptimizationDisableProvider) &&
               !container->read(loadingProvider(LoadingTag::batteryOptimization));
    }

    ManualScheduler scheduler;
    std::unique_ptr<StateContainer> container;
};

TEST_F(PermissionsTest, CheckLeavesBatteryOptimizationAndItsLoadingFlagFalse) {
    const auto location = container->read(locationPermissionsProvider);
    container->holder(permissionsProvider).check();
    EXPECT_TRUE(test::waitUntil([&] { return flagsSettled(); }));
    // The location check asks nothing on the desktop.
    EXPECT_EQ(container->read(locationPermissionsProvider), location);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(PermissionsTest, AFailingPlatformAnswerStillTurnsTheLoadingFlagOffAndRaises) {
    auto& permissions = container->holder(permissionsProvider);
    // The query is replaceable, so the failure is made here: a future that already holds the
    // exception.
    permissions.batteryOptimizationQuery = [] {
        return QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error("no service")));
    };
    auto done = permissions.checkBatteryOptimizationDisable();
    ASSERT_TRUE(test::waitFor(done));
    // Waiting on a finished future rethrows its stored exception, which waitFor() above does not
    // do.
    EXPECT_THROW(done.waitForFinished(), std::runtime_error);
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::batteryOptimization)));
    // The stored answer is left as it was.
    EXPECT_TRUE(container->read(batteryOptimizationDisableProvider));
}

}  // namespace
}  // namespace tessarin

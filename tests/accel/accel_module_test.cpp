#include "accel/module/accel_module.h"

#include "panel_api_fixture.h"

namespace tessarin::test {
namespace {

using namespace std::chrono_literals;

class AccelModuleInit : public PanelApiFixture {
protected:
    ManualScheduler clock;
};

// A held configuration document holds the start for 3 s and no longer.
TEST_F(AccelModuleInit, HeldDocumentReleasesTheStartAfterThreeSeconds) {
    AppConfigService::setConfigUrls({server->url().toStdString() + "/web-config.json"});
    panel::RouteScript hold;
    hold.hold = true;
    // Released at the end as a failure, so the late answer stores nothing.
    hold.status = 500;
    hold.body = "{}";
    server->script(QStringLiteral("/web-config.json"), hold);

    auto started = AccelModule::init(clock);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/web-config.json")) == 1; }));
    clock.advance(2999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(started.isFinished());
    clock.advance(1ms);
    EXPECT_TRUE(waitFor(started));
    started.waitForFinished();  // never fails
    server->releaseHeld(QStringLiteral("/web-config.json"));
}

// A document that cannot be had ends the wait at once, without a failure.
TEST_F(AccelModuleInit, FailedFetchEndsTheWaitAtOnce) {
    AppConfigService::setConfigUrls({"http://127.0.0.1:9/closed"});
    auto started = AccelModule::init(clock);
    EXPECT_TRUE(waitFor(started));
    started.waitForFinished();
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST(BoundedWait, EndsByTheWorkOrTheLimit) {
    ManualScheduler clock;
    QPromise<void> work;
    work.start();
    auto limited = boundedWait(work.future(), clock, 3s);
    clock.advance(3s);
    ASSERT_TRUE(limited.isFinished());
    EXPECT_FALSE(limited.result());
    work.finish();

    QPromise<void> failing;
    failing.start();
    auto ended = boundedWait(failing.future(), clock, 3s);
    failing.setException(std::make_exception_ptr(std::runtime_error("stop failed")));
    failing.finish();
    ASSERT_TRUE(waitFor(ended));
    EXPECT_TRUE(ended.result());
    EXPECT_EQ(clock.pendingCount(), 0u);
}

}  // namespace
}  // namespace tessarin::test

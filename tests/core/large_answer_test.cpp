// A large getProxies answer over a real local socket, from a core on another
// thread, reaches the groups while the UI thread keeps turning.
#include "common/print.h"
#include "core/core_controller.h"

#include "core/app_state_fakes.h"
#include "core/core_test_support.h"
#include "support/test_support.h"
#include "support/threaded_core_peer.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <optional>

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// Holds the pool's one thread until released, so that what the UI thread
// hands to a worker waits there; restores the pool on the way out.
class HeldPool {
public:
    HeldPool() : pool_(*QThreadPool::globalInstance()), threads_(pool_.maxThreadCount()) {
        pool_.waitForDone();
        pool_.setMaxThreadCount(1);
        pool_.start([this] { gate_.acquire(); });
    }
    ~HeldPool() {
        release();
        pool_.waitForDone();
        pool_.setMaxThreadCount(threads_);
    }
    void release() {
        if (!released_) gate_.release();
        released_ = true;
    }
    [[nodiscard]] bool released() const { return released_; }

private:
    QThreadPool& pool_;
    int threads_;
    QSemaphore gate_;
    bool released_ = false;
};

// The application's end of the pipe, for a core on another thread.
class LargeAnswer : public ::testing::Test {
protected:
    LargeAnswer() {
        lib.init();
        service.emplace(lib, sockets.filePath(QStringLiteral("core.sock")), events, scheduler);
    }

    test::TempHome home;
    QTemporaryDir sockets;
    NativeIpcLib lib;
    ManualScheduler scheduler;
    test::EventRecorder events;
    std::optional<CoreService> service;
};

TEST_F(LargeAnswer, ReachesTheGroupsWhileAUiTimerFiresDuringTheDecode) {
    test::LogCapture logs;
    test::FakeHelper helper;
    test::FakeAdmin admin;
    CoreService& service = *this->service;
    CoreLifecycle lifecycle(service, events, helper, admin, scheduler, QStringLiteral("/x"));
    CoreController controller(service, lifecycle);
    constexpr int kProxies = 20'000;
    constexpr int kGroups = 20;
    test::ThreadedCorePeer core(service.transport().pipeName(), test::makeProxiesData(kProxies, kGroups, 0));
    ASSERT_TRUE(test::waitUntil([&] { return service.transport().isConnected(); }));
    ASSERT_GT(core.answerBytes(), 5'000'000);

    HeldPool pool;
    // The timer lets the decode go only once it has fired with the answer
    // handed to a worker and the groups not yet there: were the answer
    // decoded on this thread, the timer could not fire in between.
    int ticksDuringDecode = 0;
    const auto decodesBefore = service.workerDecodeCount();
    auto groups = controller.getProxiesGroups("", {}, {}, ProxiesSortType::name);
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (service.workerDecodeCount() == decodesBefore || groups.isFinished()) return;
        ++ticksDuringDecode;
        pool.release();
    });
    timer.start();

    ASSERT_TRUE(test::waitFor(groups, std::chrono::seconds(60)));
    timer.stop();
    EXPECT_GE(ticksDuringDecode, 1);
    EXPECT_EQ(service.workerDecodeCount(), decodesBefore + 1);

    const SharedGroups result = groups.result();
    ASSERT_NE(result, nullptr);
    // GLOBAL, then the groups in its order; GLOBAL lists DIRECT, the groups
    // and every proxy.
    ASSERT_EQ(result->size(), std::size_t(1 + kGroups));
    EXPECT_EQ(result->front().name, "GLOBAL");
    EXPECT_EQ(result->front().all.size(), std::size_t(1 + kGroups + kProxies));
    EXPECT_EQ((*result)[1].name, "Group 0");
    EXPECT_EQ(result->back().name, "Group " + std::to_string(kGroups - 1));
    EXPECT_EQ(result->back().all.size(), std::size_t(kProxies));
    const std::string debugLine = "[GlobalModeDebug] raw getProxies GLOBAL: type=Selector now=DIRECT all.count=" +
                                  std::to_string(1 + kGroups + kProxies);
    // A developer line: release builds leave it out.
    if (kDeveloperLines) EXPECT_TRUE(test::waitUntil([&] { return logs.containsLine(debugLine); }));
    else EXPECT_FALSE(logs.containsLine("[GlobalModeDebug]"));
}

// Calls in flight together each get their own whole answer, in the order
// asked, also when a later request reaches the core while the first large
// answer is still going out.
TEST_F(LargeAnswer, CallsInFlightTogetherEachGetTheirWholeAnswer) {
    CoreService& service = *this->service;
    test::ThreadedCorePeer core(service.transport().pipeName(), test::makeProxiesData(10'000, 2, 0));
    ASSERT_TRUE(test::waitUntil([&] { return service.transport().isConnected(); }));
    // Several of the core's slices of 1 MiB.
    ASSERT_GT(core.answerBytes(), 3 * (qsizetype(1) << 20));

    auto first = service.call(ActionMethod::getProxies);
    auto other = service.call(ActionMethod::getConnections);
    auto second = service.call(ActionMethod::getProxies);
    for (auto* reply : {&first, &other, &second}) ASSERT_TRUE(test::waitFor(*reply, std::chrono::seconds(60)));

    ASSERT_TRUE(first.result().has_value());
    ASSERT_TRUE(second.result().has_value());
    EXPECT_EQ(first.result()->at("proxies").size(), std::size_t(5 + 10'000 + 2 + 1));
    EXPECT_EQ(*first.result(), *second.result());
    EXPECT_EQ(core.answered(), 3);
}

}  // namespace
}  // namespace tessarin

/*
 * Drives the address check by hand: time moves only when a test advances a ManualScheduler, and
 * answers arrive only when a test completes a stored promise. A check therefore takes three steps
 * in order: a request plus the debounce wait, an answer given to the numbered call, and a few
 * event loop passes that carry the answer into the state. The state pairs a loading flag with an
 * optional address, so "still checking" and "nothing found" differ only in the flag.
 */
#include "providers/runtime/network_detection.h"

#include "providers/app_services.h"
#include "providers/runtime/run_state.h"
#include "providers/runtime/view_holders.h"
#include "support/test_support.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// A checkIp whose answers the test gives, one promise per call.
struct FakeCheckIp {
    struct Call {
        std::shared_ptr<CancelToken> token;
        std::shared_ptr<QPromise<Result<IpInfo>>> promise;
    };
    std::vector<Call> calls;

    QFuture<Result<IpInfo>> operator()(const std::shared_ptr<CancelToken>& token) {
        // A QPromise destroyed before it finishes cancels its future, so the copy kept in calls
        // holds the check open until answer() is called.
        auto promise = std::make_shared<QPromise<Result<IpInfo>>>();
        promise->start();
        calls.push_back({token, promise});
        return promise->future();
    }
    void answer(std::size_t call, Result<IpInfo> result) {
        // at() throws when that check was not made, so a wrong call number fails the test rather
        // than reading past the vector.
        calls.at(call).promise->addResult(std::move(result));
        calls.at(call).promise->finish();
    }
};

const IpInfo kHome{"203.0.113.9", "NL"};

class NetworkDetectionTest : public ::testing::Test {
protected:
    NetworkDetectionTest() {
        AppServices services;
        services.scheduler = &clock;
        services.debouncer = &debouncer;
        services.checkIp = [this](const std::shared_ptr<CancelToken>& token) { return fake(token); };
        container = std::make_unique<StateContainer>(
            std::vector<Override>{servicesProvider.overrideWithValue(std::make_shared<const AppServices>(services))});
        container->holder(initProvider).setState(true);
    }
    NetworkDetection& detection() { return container->holder(networkDetectionProvider); }
    NetworkDetectionState state() { return container->read(networkDetectionProvider); }
    void setRunning(bool on) {
        container->holder(runTimeProvider).setState(on ? std::optional<std::int64_t>(1000) : std::nullopt);
    }
    // A request to check and the debounce wait.
    void check() {
        detection().startCheck();
        clock.advance(NetworkDetection::kDebounce);
    }
    // Lets the answer's continuation run on the event loop.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Members die in reverse order: the container goes first, while the clock, debouncer and fake
    // that its services point to still exist.
    ManualScheduler clock;
    Debouncer debouncer{clock};
    FakeCheckIp fake;
    std::unique_ptr<StateContainer> container;
};

TEST_F(NetworkDetectionTest, StoppedChecksRunFirstAndAfterARunButNotAfterAStoppedSuccess) {
    EXPECT_EQ(state(), (NetworkDetectionState{true, std::nullopt}));
    check();  // stopped, nothing before: runs
    ASSERT_EQ(fake.calls.size(), 1u);
    fake.answer(0, Result<IpInfo>::success(kHome));
    settle();
    EXPECT_EQ(state(), (NetworkDetectionState{false, kHome}));

    check();  // stopped after a stopped check that found an address
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(state(), (NetworkDetectionState{false, kHome}));

    setRunning(true);
    check();
    ASSERT_EQ(fake.calls.size(), 2u);
    fake.answer(1, Result<IpInfo>::success({"198.51.100.1", "JP"}));
    settle();
    setRunning(false);
    check();  // the previous check ran while started
    EXPECT_EQ(fake.calls.size(), 3u);
}

TEST_F(NetworkDetectionTest, ABurstGivesOneCheckAfterTheLastRequest) {
    detection().startCheck();
    clock.advance(100ms);
    detection().startCheck();
    clock.advance(100ms);
    detection().startCheck();
    // The requests came at 0, 100 and 200 ms, so this reaches 499 ms: past 300 ms, where the first
    // request alone would have fired, and 1 ms short of the end of the last one's wait.
    clock.advance(299ms);
    EXPECT_TRUE(fake.calls.empty());
    clock.advance(1ms);
    EXPECT_EQ(fake.calls.size(), 1u);
}

TEST_F(NetworkDetectionTest, ANewerCheckCancelsTheOlderAndOnlyItsAnswerShows) {
    check();
    check();
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_TRUE(fake.calls[0].token->isCancelled());
    EXPECT_FALSE(fake.calls[1].token->isCancelled());
    // The newer call is answered first, so the late answer would overwrite kHome if it were still
    // accepted.
    fake.answer(1, Result<IpInfo>::success(kHome));
    fake.answer(0, Result<IpInfo>::success({"192.0.2.1", "US"}));  // late, superseded
    settle();
    EXPECT_EQ(state(), (NetworkDetectionState{false, kHome}));
}

TEST_F(NetworkDetectionTest, NoResultShowsOnlyAfterTwoSecondsUnlessANewCheckStarts) {
    check();
    fake.answer(0, Result<IpInfo>{});
    settle();
    clock.advance(1999ms);
    EXPECT_EQ(state(), (NetworkDetectionState{true, std::nullopt}));
    clock.advance(1ms);
    EXPECT_EQ(state(), (NetworkDetectionState{false, std::nullopt}));

    check();
    fake.answer(1, Result<IpInfo>{});
    settle();
    // Half of the empty answer's two seconds is left, and the next check's debounce takes 300 ms
    // of it. That third call stays unanswered, so the 5000 ms that follow would expose a leftover
    // timer switching the flag off.
    clock.advance(1000ms);
    check();  // starts within the two seconds: "Timeout" never shows
    clock.advance(5000ms);
    EXPECT_EQ(state(), (NetworkDetectionState{true, std::nullopt}));
}

TEST_F(NetworkDetectionTest, NothingIsWrittenAfterDispose) {
    check();
    ASSERT_EQ(fake.calls.size(), 1u);
    auto token = fake.calls[0].token;
    // Destroys the holders with a check still open. No state is left to compare, so the rest
    // passes if no continuation or timer touches a destroyed holder.
    container.reset();
    EXPECT_TRUE(token->isCancelled());
    fake.answer(0, Result<IpInfo>::success(kHome));
    settle();
    clock.advance(5000ms);
}

}  // namespace
}  // namespace tessarin

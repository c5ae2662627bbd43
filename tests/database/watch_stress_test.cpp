// Watched queries and continuations under churn: a statement finishing on the
// database thread while the UI thread attaches its continuation must run that
// continuation exactly once, however the two interleave.

#include "database/db_fixture.h"

#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace tessarin {
namespace {

using test::await;

Query<std::int64_t> profileCount() {
    return {Table::profiles, [](Connection& c) {
                auto v = c.scalar("SELECT COUNT(*) FROM profiles");
                return v && std::holds_alternative<std::int64_t>(*v) ? std::get<std::int64_t>(*v) : -1;
            }};
}

// Spins the calling thread for a while that differs from call to call, so
// attaching lands before, during and after the statement's end.
void jitter(int round) {
    std::atomic<int> sink = 0;
    const int spins = (round * 7919) % 400;
    for (int i = 0; i < spins; ++i) sink.fetch_add(1, std::memory_order_relaxed);
}

class WatchStressTest : public test::DatabaseFixture {};

TEST_F(WatchStressTest, ContinuationsRunOnceWhenAttachedWhileTheStatementFinishes) {
    QObject context;
    constexpr int rounds = 20000;
    std::vector<int> runs(rounds, 0);
    std::vector<std::int64_t> seen(rounds, -1);
    for (int i = 0; i < rounds; ++i) {
        // The statement says when it is about to return; attaching a moment
        // later, a different moment each round, sweeps the instants around
        // the point where the future reports its end.
        auto reached = std::make_shared<std::atomic<bool>>(false);
        auto future = db->get(Query<std::int64_t>{{}, [i, reached](Connection&) {
                                                      reached->store(true);
                                                      return std::int64_t{i};
                                                  }});
        while (!reached->load()) {
        }
        jitter(i);
        future.then(&context, [&, i](QFuture<std::int64_t> done) {
            ++runs[i];
            seen[i] = done.result();
        });
        if (i % 64 == 0) QCoreApplication::processEvents();
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::all_of(runs.begin(), runs.end(), [](int n) { return n > 0; }); }));
    QCoreApplication::processEvents();  // a second run would be queued by now
    for (int i = 0; i < rounds; ++i) {
        ASSERT_EQ(runs[i], 1) << "round " << i;
        ASSERT_EQ(seen[i], i);
    }
}

TEST_F(WatchStressTest, WatchersFollowEveryWriteWhileOthersComeAndGo) {
    QObject context;
    constexpr int watchers = 6;
    constexpr int cycles = 300;
    std::vector<std::int64_t> latest(watchers, -1);
    std::deque<Watch> live;
    auto start = [&](int slot) {
        return db->watch<std::int64_t>(profileCount(), &context,
                                       [&latest, slot](const std::int64_t& n) { latest[slot] = n; });
    };
    for (int w = 0; w < watchers; ++w) live.push_back(start(w));

    std::int64_t churned = -1;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // A short-lived watcher on the same table, dropped while its first
        // run may still be in flight.
        {
            Watch passing = db->watch<std::int64_t>(profileCount(), &context,
                                                    [&churned](const std::int64_t& n) { churned = n; });
            jitter(cycle);
        }
        // One of the long-lived ones is replaced by a new subscription.
        const int slot = cycle % watchers;
        live[slot].cancel();
        live[slot] = start(slot);

        insertProfileRow(cycle + 1);
        const std::int64_t expected = cycle + 1;
        ASSERT_TRUE(test::waitUntil([&] {
            return std::all_of(latest.begin(), latest.end(), [&](std::int64_t n) { return n == expected; });
        })) << "cycle " << cycle;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM profiles"), cycles);
}

TEST_F(WatchStressTest, DestroyingTheDatabaseWithWatchersAndReadsInFlightIsClean) {
    for (int round = 0; round < 50; ++round) {
        auto context = std::make_unique<QObject>();
        std::int64_t last = -1;
        Watch watch = db->watch<std::int64_t>(profileCount(), context.get(), [&last](const std::int64_t& n) { last = n; });
        insertProfileRow(round + 1);
        auto pending = db->get(profileCount());
        int continued = 0;
        pending.then(context.get(), [&continued](QFuture<std::int64_t>) { ++continued; });
        jitter(round);
        // Everything goes at once: the queued statements finish first.
        db.reset();
        EXPECT_TRUE(pending.isFinished());
        context.reset();
        QCoreApplication::processEvents();
        EXPECT_LE(continued, 1);
        db = std::make_unique<Database>(home.file("database.sqlite"));
    }
}

}  // namespace
}  // namespace tessarin

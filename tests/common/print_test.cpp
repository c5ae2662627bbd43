/*
 * Checks that CommonPrint passes its lines, prefixed and with tokens masked, to one attached
 * function on the UI thread. The target is shared by the whole process, so the tests attach and
 * detach it explicitly; lines logged while none is attached are lost and not replayed.
 */
#include "common/print.h"

#include "support/test_support.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace tessarin {
namespace {

struct Entry {
    LogLevel level;
    std::string line;
    QThread* thread;
};

TEST(CommonPrint, ReachesTheListOnlyOnceAttachedMaskedWithLineBreaksKept) {
    std::vector<Entry> entries;
    CommonPrint::attach({});
    EXPECT_FALSE(CommonPrint::attached());
    CommonPrint::log("before attach");

    CommonPrint::attach([&](LogLevel level, const std::string& line) {
        entries.push_back({level, line, QThread::currentThread()});
    });
    CommonPrint::log("download failed\nhttps://sub.example.com/s?token=abcdefghijklmnopqrstu&n=1", LogLevel::error);
    CommonPrint::log("plain");
    // Detached before entries goes out of scope, since the function holds it by reference. Both
    // lines are there already: on the attaching thread no event loop has to run.
    CommonPrint::attach({});

    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].line, "[APP] download failed\nhttps://sub.example.com/s?token=abcd***&n=1");
    EXPECT_EQ(entries[1].level, LogLevel::info);
    EXPECT_EQ(entries[1].line, "[APP] plain");
}

TEST(CommonPrint, LinesFromOtherThreadsArriveOnTheUiThreadInOrder) {
    std::vector<Entry> entries;
    CommonPrint::attach([&](LogLevel level, const std::string& line) {
        entries.push_back({level, line, QThread::currentThread()});
    });
    std::thread worker([] {
        CommonPrint::log("one", LogLevel::warning);
        CommonPrint::log("two");
    });
    worker.join();
    EXPECT_TRUE(entries.empty());  // posted, not yet run
    // waitUntil lets the event loop run, which delivers the two posted lines in the order they
    // were logged.
    ASSERT_TRUE(test::waitUntil([&] { return entries.size() == 2; }));
    CommonPrint::attach({});
    EXPECT_EQ(entries[0].line, "[APP] one");
    EXPECT_EQ(entries[0].level, LogLevel::warning);
    EXPECT_EQ(entries[1].line, "[APP] two");
    for (const auto& e : entries) EXPECT_EQ(e.thread, QThread::currentThread());

    // Detached before the posted line runs: it goes nowhere.
    std::thread late([] { CommonPrint::log("late"); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace tessarin

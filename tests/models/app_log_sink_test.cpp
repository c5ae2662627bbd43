/*
 * Sends lines through CommonPrint into an appLogSink and checks the level, prefix and time stamp
 * of the resulting entries.
 */
#include "models/app_log_sink.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(AppLogSink, LinesBecomeStampedEntriesWithTheCallersLevel) {
    std::vector<Log> list;
    CommonPrint::attach(appLogSink([&](Log entry) { list.push_back(std::move(entry)); }));
    CommonPrint::log("core failed\nsecond line", LogLevel::error);
    CommonPrint::log("ok");
    // The sink refers to the local list, so it is detached before the list goes.
    CommonPrint::attach({});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].logLevel, LogLevel::error);
    EXPECT_EQ(list[0].payload, "[APP] core failed\nsecond line");
    EXPECT_EQ(list[0].dateTime.size(), 19u);  // "2025-01-31 18:05:09"
    EXPECT_EQ(list[1].logLevel, LogLevel::info);
}

}  // namespace
}  // namespace tessarin

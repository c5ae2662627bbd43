/*
 * Pins down how a measured delay becomes the one put on show. The table and the loop call
 * displayedDelay with explicit settings; the last test goes through getDisplayedDelay, which takes
 * the settings from the configuration held by AppConfigService. That configuration is shared by
 * the process, so the last test sets it before each call.
 */
#include "accel/module/displayed_delay.h"

#include "accel/config/app_config_service.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

constexpr const char* kFlag = "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 \xE9\xA6\x99\xE6\xB8\xAF";  // two surrogate pairs, then CJK

// The percent is the share kept: 300 at 50 gives 150. A result under the threshold becomes the
// threshold plus a small offset, so 400 at 10 gives 40, and with a threshold of 50 the row expects
// 49.
struct Case {
    std::optional<int> delay;
    std::optional<std::int64_t> percent;
    std::optional<std::int64_t> threshold;
    std::string name;
    std::string url;
    std::optional<int> shown;
};

TEST(DisplayedDelay, Table) {
    const std::string g = "http://www.gstatic.com/generate_204";
    const std::string cf = "https://cp.cloudflare.com";
    const Case cases[] = {
        {300, 50, 100, "HK 01", g, 150},
        {150, 50, 100, "HK 01", g, 100},  // offset 0
        {150, 50, 100, kFlag, cf, 96},    // hashed over UTF-16 units: -4
        {120, 50, 100, kFlag, cf, 102},
        {100, 50, 100, "HK 01", g, 100},  // not above the threshold
        {-1, 50, 100, "HK 01", g, -1},
        {0, 50, 100, "HK 01", g, 0},
        {300, 50, std::nullopt, "HK 01", g, 300},
        {300, std::nullopt, 100, "HK 01", g, 300},
        {std::nullopt, 50, 100, "HK 01", g, std::nullopt},
        {400, 10, 50, "JP", "http://t", 49},
        {80, 0, 0, "JP", "http://t", 0},
        {150, 25, 10, "JP", "http://t", 38},   // 37.5: halves away from zero
        {301, 50, 100, "JP", "http://t", 151}, // 150.5
    };
    for (const Case& c : cases) {
        // -999 stands for an absent delay, since -1 and 0 are rows of their own.
        SCOPED_TRACE(c.name + " " + std::to_string(c.delay.value_or(-999)));
        EXPECT_EQ(displayedDelay(c.delay, c.name, c.url, c.percent, c.threshold), c.shown);
    }
}

TEST(DisplayedDelay, LiftedValuesStayInBandAndStable) {
    // Half of each of these delays is below 100, up to 99.5 for 199, so each one is lifted.
    for (int delay = 101; delay < 200; ++delay) {
        const auto shown = displayedDelay(delay, "node", "http://t", 50, 100);
        ASSERT_TRUE(shown.has_value());
        EXPECT_GE(*shown, 95);
        EXPECT_LE(*shown, 105);
        EXPECT_EQ(displayedDelay(delay, "node", "http://t", 50, 100), shown);
    }
}

TEST(DisplayedDelay, ReadsTheHeldConfiguration) {
    AppConfig config;
    config.latencyReductionPct = "50";
    config.minLatencyThresholdMs = "100";
    AppConfigService::resetForTest(config);
    EXPECT_EQ(getDisplayedDelay(300, "HK 01", "http://t"), 150);
    // An empty text counts as no threshold, and the delay stays as measured.
    config.minLatencyThresholdMs = "";
    AppConfigService::resetForTest(config);
    EXPECT_EQ(getDisplayedDelay(300, "HK 01", "http://t"), 300);
    AppConfigService::resetForTest();
    EXPECT_EQ(getDisplayedDelay(300, "HK 01", "http://t"), 300);
}

}  // namespace
}  // namespace tessarin

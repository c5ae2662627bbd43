// The subscription import's lines reach the diagnostic log as traces, so an
// exported report holds them with their trace ids and elapsed times.
#include "accel/subscription/subscription_log.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

// A line of the form "trace name stage" sets the event and stage and opens a trace at its start. A
// plain line joins the trace open in its category, and its words before the first key=value become
// the stage: "race empty body url=..." gives race_empty_body under fetch_fastest_subscribe.
TEST(SubscriptionLog, LinesBecomeTracesPerCategoryWithIdsAndElapsedTimes) {
    test::LogCapture capture;
    const SubscriptionLog log = subscriptionLog();
    log("Subscribe", LogLevel::info, "trace auto_import start");
    log("Subscribe", LogLevel::info, "trace fetch_fastest_subscribe start");
    log("Subscribe", LogLevel::info, "race_start count=2");
    log("Subscribe", LogLevel::warning, "race empty body url=https://sub.example.com");
    log("ConfigImport", LogLevel::info, "trace import_subscription start url=https://sub.example.com");
    log("ConfigImport", LogLevel::info, "validate result=\"passed\"");
    log("ConfigImport", LogLevel::info, "success profileId=7");
    log("ConfigImport", LogLevel::info, "after the import");
    log("Subscribe", LogLevel::error, "trace fetch_fastest_subscribe failed error=timed out");

    // Every line also reaches the log writer under its category.
    EXPECT_TRUE(capture.containsLine("[APP] [Subscribe] race_start count=2"));
    EXPECT_TRUE(capture.containsLine("[APP] [ConfigImport] success profileId=7"));

    std::vector<DiagnosticRecord> records = capture.records();
    // Records from other categories are dropped so that the positions below match the nine lines
    // logged above.
    std::erase_if(records, [](const DiagnosticRecord& r) {
        return r.category != "Subscribe" && r.category != "ConfigImport";
    });
    struct Expected {
        const char* category;
        const char* event;
        const char* stage;
        DiagnosticLogLevel level;
    };
    // The eighth row follows the success line that ended the import's trace, so it falls back to
    // the general event name "subscription".
    const Expected expected[] = {
        {"Subscribe", "auto_import", "start", DiagnosticLogLevel::info},
        {"Subscribe", "fetch_fastest_subscribe", "start", DiagnosticLogLevel::info},
        {"Subscribe", "fetch_fastest_subscribe", "race_start", DiagnosticLogLevel::info},
        {"Subscribe", "fetch_fastest_subscribe", "race_empty_body", DiagnosticLogLevel::warning},
        {"ConfigImport", "import_subscription", "start", DiagnosticLogLevel::info},
        {"ConfigImport", "import_subscription", "validate", DiagnosticLogLevel::info},
        {"ConfigImport", "import_subscription", "success", DiagnosticLogLevel::info},
        {"ConfigImport", "subscription", "after_the_import", DiagnosticLogLevel::info},
        {"Subscribe", "fetch_fastest_subscribe", "failed", DiagnosticLogLevel::error},
    };
    // This must stop the test on a mismatch, since the loop and the checks after it index both
    // lists by the same position.
    ASSERT_EQ(records.size(), std::size(expected));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(records[i].line);
        EXPECT_EQ(records[i].category, expected[i].category);
        EXPECT_EQ(records[i].event, expected[i].event);
        EXPECT_EQ(records[i].stage, expected[i].stage);
        EXPECT_EQ(records[i].level, expected[i].level);
    }
    // One trace id per trace, shared by its stages; stages carry the time since the start.
    EXPECT_FALSE(records[1].traceId.empty());
    EXPECT_EQ(records[2].traceId, records[1].traceId);
    // Record 8 was logged after four ConfigImport lines, so an open trace in one category survives
    // lines from another.
    EXPECT_EQ(records[8].traceId, records[1].traceId);
    // Two traces started in the same category still get separate ids.
    EXPECT_NE(records[0].traceId, records[1].traceId);
    EXPECT_EQ(records[5].traceId, records[4].traceId);
    EXPECT_TRUE(records[2].fields.contains("elapsedMs"));
    EXPECT_TRUE(records[6].fields.contains("elapsedMs"));
    EXPECT_TRUE(records[7].traceId.empty());  // the import's trace ended with its success
    // The value contains a space, so the error field has to run to the end of the line and not
    // stop at the first word.
    EXPECT_EQ(records[8].fields["error"], "timed out");
}

}  // namespace
}  // namespace tessarin

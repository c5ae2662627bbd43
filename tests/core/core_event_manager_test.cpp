/*
 * Checks how core events travel from sendEvent through a queue to the listeners, and what is
 * logged on the way. Events are delivered later, either by the event loop or at once by
 * dispatchPending, which most tests call to stay independent of timing. Listeners write down what
 * they receive and a log capture collects the records, so both outputs of one event can be
 * compared. The tests cover order, log levels, masking of tokens, events that fail, and long
 * bursts that must leave the loop time for other work. A capture is set up before the events it
 * should see are sent.
 */
#include "core/core_event_manager.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

namespace tessarin {
namespace {

// Turns every call into one line of text, so a single vector comparison checks the kind, the
// content and the order of the calls.
struct RecordingListener final : CoreEventListener {
    void onLog(const Log& log) override { calls.push_back("log:" + toString(log.logLevel) + ":" + log.payload); }
    void onDelay(const Delay& delay) override { calls.push_back("delay:" + delay.name); }
    void onRequest(const TrackerInfo& info) override { calls.push_back("request:" + info.id); }
    void onLoaded(const std::string& name) override { calls.push_back("loaded:" + name); }
    void onCrash(const std::string& message) override {
        calls.push_back("crash:" + message);
        // Thrown after the call is written down, so a test can see both that the listener was
        // reached and that it failed.
        if (throwOnCrash) throw std::runtime_error("listener failed");
    }
    std::vector<std::string> calls;
    bool throwOnCrash = false;
};

// Taking Json by value lets a test write the data as a braced list: pairs that start with a text
// become an object, and a lone text stays a text.
CoreEvent event(CoreEventType type, Json data) {
    return CoreEvent{type, std::move(data)};
}

// Runtime is kept besides Core because uncaught errors are recorded there. An event that fails
// unexpectedly then adds a record and breaks the expected count.
std::vector<DiagnosticRecord> coreRecords(const test::LogCapture& capture) {
    std::vector<DiagnosticRecord> out;
    for (auto& r : capture.records()) {
        if (r.category == "Core" || r.category == "Runtime") out.push_back(r);
    }
    return out;
}

// A complete connection record, so that a request event decodes without an error; its id comes
// back as "request:c1".
const Json kRequest = {{"id", "c1"},
                       {"start", "2025-01-31T18:05:09.000Z"},
                       {"metadata", Json::object()},
                       {"chains", {"DIRECT"}},
                       {"rule", "MATCH"},
                       {"rulePayload", ""}};

TEST(CoreEventManager, DispatchesLaterInOrderToEveryListener) {
    CoreEventManager manager;
    RecordingListener a;
    RecordingListener b;
    manager.addListener(&a);
    manager.addListener(&b);
    manager.sendEvent(event(CoreEventType::log, {{"LogLevel", "info"}, {"Payload", "hello"}}));
    manager.sendEvent(event(CoreEventType::delay, {{"name", "p1"}, {"url", "u"}, {"value", 80}}));
    manager.sendEvent(event(CoreEventType::request, kRequest));
    manager.sendEvent(event(CoreEventType::loaded, "provider-a"));
    manager.sendEvent(event(CoreEventType::crash, "boom"));
    EXPECT_TRUE(a.calls.empty());  // not synchronous
    // Nothing calls dispatchPending here, so the events must arrive through the event loop while
    // the test waits.
    ASSERT_TRUE(test::waitUntil([&] { return b.calls.size() == 5; }));
    const std::vector<std::string> expected = {"log:LogLevel.info:hello", "delay:p1", "request:c1",
                                               "loaded:provider-a", "crash:boom"};
    EXPECT_EQ(a.calls, expected);
    EXPECT_EQ(b.calls, expected);

    manager.removeListener(&a);
    manager.sendEvent(event(CoreEventType::loaded, "x"));
    // Delivers the queue before returning, so the counts can be checked at once: the removed
    // listener stays at five calls and the other reaches six.
    manager.dispatchPending();
    EXPECT_EQ(a.calls.size(), 5u);
    EXPECT_EQ(b.calls.size(), 6u);
}

TEST(CoreEventManager, DiagnosticRecordsByEventAndLevel) {
    struct Case {
        CoreEvent event;
        // With nullptr the level of the case is not looked at, because there is no record to
        // compare it with.
        const char* record;  // expected event name, or nullptr for none
        DiagnosticLogLevel level;
    };
    // Info and debug lines leave no record, while warnings and errors are recorded at their own
    // level. An unknown level such as "loud" gives a core_log_parse error in place of core_log,
    // and delays and requests are not recorded at all.
    const std::vector<Case> cases = {
        {event(CoreEventType::log, {{"LogLevel", "info"}, {"Payload", "i"}}), nullptr, DiagnosticLogLevel::info},
        {event(CoreEventType::log, Json::object()), nullptr, DiagnosticLogLevel::info},  // no level counts as info
        {event(CoreEventType::log, {{"LogLevel", "debug"}}), nullptr, DiagnosticLogLevel::info},
        {event(CoreEventType::log, {{"LogLevel", "warning"}, {"Payload", "w"}}), "core_log", DiagnosticLogLevel::warning},
        {event(CoreEventType::log, {{"LogLevel", "error"}, {"Payload", "e"}}), "core_log", DiagnosticLogLevel::error},
        {event(CoreEventType::log, {{"LogLevel", "loud"}}), "core_log_parse", DiagnosticLogLevel::error},
        {event(CoreEventType::crash, "gone"), "core_crash", DiagnosticLogLevel::error},
        {event(CoreEventType::loaded, "prov"), "provider_loaded", DiagnosticLogLevel::info},
        {event(CoreEventType::delay, {{"name", "p"}, {"url", "u"}}), nullptr, DiagnosticLogLevel::info},
        {event(CoreEventType::request, kRequest), nullptr, DiagnosticLogLevel::info},
    };
    for (const auto& c : cases) {
        // A new manager and capture for each case keep the records of one case out of the count of
        // the next.
        CoreEventManager manager;  // no listener: recorded all the same
        test::LogCapture capture;
        manager.sendEvent(c.event);
        manager.dispatchPending();
        const auto records = coreRecords(capture);
        if (!c.record) {
            EXPECT_TRUE(records.empty()) << toString(c.event);
            continue;
        }
        ASSERT_EQ(records.size(), 1u) << toString(c.event);
        EXPECT_EQ(records[0].event, c.record);
        EXPECT_EQ(records[0].level, c.level);
    }

    // The second half checks the fields inside the records. Three events go through one manager,
    // so the records must also keep the order of sending.
    CoreEventManager manager;
    test::LogCapture capture;
    manager.sendEvent(event(CoreEventType::log, {{"LogLevel", "warning"}, {"Payload", "disk low"}}));
    manager.sendEvent(event(CoreEventType::crash, "gone"));
    manager.sendEvent(event(CoreEventType::loaded, "prov"));
    manager.dispatchPending();
    const auto records = coreRecords(capture);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fields["level"], "warning");
    EXPECT_EQ(records[0].fields["payload"], "disk low");
    // The length alone is compared, which keeps the test independent of the time at which it runs.
    EXPECT_EQ(records[0].fields["coreTime"].get<std::string>().size(), 19u);
    EXPECT_EQ(records[1].fields["message"], "gone");
    EXPECT_EQ(records[2].fields["provider"], "prov");
}

TEST(CoreEventManager, CoreLinesAreMaskedBeforeTheyAreWrittenOrShown) {
    CoreEventManager manager;
    RecordingListener listener;
    manager.addListener(&listener);
    test::LogCapture capture;
    // The token's first four characters may stay and the rest must become ***, so "abcdefgh..."
    // ends up as "abcd***". The address around it is kept, so the line remains useful.
    const std::string url = "https://sub.example.com/p?token=abcdefghijklmnopqrstu";
    manager.sendEvent(event(CoreEventType::log, {{"LogLevel", "error"}, {"Payload", "download " + url + " failed"}}));
    manager.sendEvent(event(CoreEventType::crash, "fetch " + url));
    manager.dispatchPending();

    const std::string masked = "https://sub.example.com/p?token=abcd***";
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"log:LogLevel.error:download " + masked + " failed",
                                                        "crash:fetch " + masked}));
    const auto records = coreRecords(capture);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fields["payload"], "download " + masked + " failed");
    EXPECT_EQ(records[1].fields["message"], "fetch " + masked);
    // Searches the whole written line and not just the two fields, so the hidden part of the
    // token, which starts at "e", may not appear anywhere else in the record.
    for (const auto& r : records) EXPECT_EQ(r.line.find("efghijklmnop"), std::string::npos) << r.line;
}

TEST(CoreEventManager, BadEventsReachTheErrorSinkAndSpareTheOthers) {
    CoreEventManager manager;
    RecordingListener first;
    RecordingListener second;
    // The throwing listener is added first, so the second one shows whether the exception stops
    // delivery to those after it.
    first.throwOnCrash = true;
    manager.addListener(&first);
    manager.addListener(&second);
    test::LogCapture capture;
    manager.sendEvent(event(CoreEventType::loaded, 42));              // not a text
    manager.sendEvent(event(CoreEventType::delay, "not an object"));  // wrong shape
    manager.sendEvent(event(CoreEventType::log, {{"LogLevel", 3}}));  // recorded, then fails again
    manager.sendEvent(event(CoreEventType::crash, "after"));          // first listener throws
    manager.sendEvent(event(CoreEventType::loaded, "ok"));
    manager.dispatchPending();

    // The malformed events reach neither listener. The first one still gets "loaded:ok", so
    // throwing once does not remove it or end the dispatch.
    EXPECT_EQ(first.calls, (std::vector<std::string>{"crash:after", "loaded:ok"}));
    EXPECT_EQ(second.calls, (std::vector<std::string>{"crash:after", "loaded:ok"}));
    int uncaught = 0;
    int logParse = 0;
    for (auto& r : capture.records()) {
        // A failed event is reported as a Runtime record instead of an exception leaving
        // dispatchPending. The log event with level 3 counts in both totals: once for the
        // unreadable level and once for the failed decoding.
        if (r.category == "Runtime" && r.event == "zone_uncaught_error") ++uncaught;
        if (r.event == "core_log_parse") ++logParse;
    }
    EXPECT_EQ(uncaught, 4);  // three bad shapes and the throwing listener
    EXPECT_EQ(logParse, 1);
}

TEST(CoreEventManager, ABurstIsDispatchedInTurnsThatLetTheLoopRunBetween) {
    CoreEventManager manager;
    // Each line takes a millisecond of the listener's time, so the burst
    // takes several turns.
    struct SlowListener final : CoreEventListener {
        void onLog(const Log& log) override {
            QElapsedTimer spent;
            spent.start();
            // Spins instead of sleeping, so that the thread is kept busy as real work would keep
            // it, until the timer shows a full millisecond.
            while (spent.elapsed() < 1) {
            }
            lines.push_back(log.payload);
        }
        void onDelay(const Delay&) override {}
        void onRequest(const TrackerInfo&) override {}
        void onLoaded(const std::string&) override {}
        void onCrash(const std::string&) override {}
        std::vector<std::string> lines;
    } listener;
    manager.addListener(&listener);
    // Forty lines of at least 1 ms make 40 ms or more of work. The burst must stay longer than one
    // dispatch turn, or the timer below would run after the last line and the upper bound would
    // fail.
    constexpr int kBurst = 40;
    std::vector<std::string> sent;
    for (int i = 0; i < kBurst; ++i) {
        sent.push_back("line " + std::to_string(i));
        manager.sendEvent(event(CoreEventType::log, {{"LogLevel", "info"}, {"Payload", sent.back()}}));
    }
    // Work queued behind the burst runs before the burst is through.
    std::size_t linesWhenOtherWorkRan = 0;
    bool otherWorkRan = false;
    // Queued after the burst, so it gets its chance when the first turn gives control back to the
    // event loop.
    QTimer::singleShot(0, [&] {
        otherWorkRan = true;
        linesWhenOtherWorkRan = listener.lines.size();
        // A line sent meanwhile comes after the whole burst.
        manager.sendEvent(event(CoreEventType::log, {{"LogLevel", "info"}, {"Payload", "later"}}));
    });
    // Waits for 41 lines: the 40 of the burst and the one sent from the timer.
    ASSERT_TRUE(test::waitUntil([&] { return listener.lines.size() == kBurst + 1; }));
    EXPECT_TRUE(otherWorkRan);
    // More than zero shows that dispatching had begun before the other work; fewer than 40 shows
    // that it paused before the end.
    EXPECT_GT(linesWhenOtherWorkRan, 0u);
    EXPECT_LT(linesWhenOtherWorkRan, std::size_t(kBurst));
    sent.push_back("later");
    // Pausing between turns must neither reorder nor drop lines, and "later" must not overtake the
    // lines that were still queued when it was sent.
    EXPECT_EQ(listener.lines, sent);
    EXPECT_EQ(manager.queued(), 0u);
}

}  // namespace
}  // namespace tessarin

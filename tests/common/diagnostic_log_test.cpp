/*
 * Checks the log service from the line it formats to the records, console and memory it feeds. The
 * fixture replaces the clock with a member that tests can move, which makes time stamps, session
 * ids and elapsed times exact, and LogCapture collects what was logged. Events carry masked
 * fields, traces repeat their id and context on each stage, and capture wraps work in a start and
 * a success or failed stage. Errors reaching the global handlers or the dispatch guard become
 * records too. diagnosticLog() is shared by the process, so the fixture resets it for its tests.
 */
#include "common/diagnostic_log.h"

#include "support/test_support.h"

#include <QPromise>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessarin {
namespace {

const QDateTime kLogNow(QDate(2026, 5, 4), QTime(9, 3, 7, 45));

// A fixed clock and an empty session for each test; the system clock after.
class DiagnosticLogTest : public ::testing::Test {
protected:
    // The clock must be in place before startSession, which builds the session id from it. The
    // trace counter is set back separately because a new session leaves it running.
    void SetUp() override {
        diagnosticLog().setClock([this] { return now; });
        diagnosticLog().startSession();
        diagnosticLog().setTraceCounterForTest(0);
    }
    // The lambda reads this fixture's now, so it has to go before the fixture does.
    void TearDown() override { diagnosticLog().setClock({}); }

    std::vector<DiagnosticRecord> records() const { return logs.records(); }

    QDateTime now = kLogNow;
    test::LogCapture logs;
};

TEST_F(DiagnosticLogTest, LineFormatConsoleAndMemory) {
    diagnosticLog().warning("Splash", "force update required");
    // Outer blanks are cut, the line breaks and the run of spaces each shrink to one space, and
    // single tabs stay, so the message fills one line.
    diagnosticLog().info("Other", "  first\r\n\r\nsecond   third\tand\ta tab  ");
    // A year below 1000 shows the padding to four digits.
    now = QDateTime(QDate(987, 1, 2), QTime(3, 4, 5, 6));
    diagnosticLog().error("API", "x");

    const auto lines = diagnosticLog().memoryLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2026-05-04 09:03:07.045 [WARN] [Splash] force update required");
    EXPECT_EQ(lines[1], "2026-05-04 09:03:07.045 [INFO] [Other] first second third\tand\ta tab");
    EXPECT_EQ(lines[2], "0987-01-02 03:04:05.006 [ERROR] [API] x");
    const auto console = logs.console();
    ASSERT_EQ(console.size(), 3u);
    EXPECT_EQ(console[0], "[DIAG] " + lines[0]);
    EXPECT_EQ(records()[1].message, "first second third\tand\ta tab");
}

TEST_F(DiagnosticLogTest, EventFieldsInOrderMaskedAndCleaned) {
    // Masking goes by key name, even inside a longer one such as UserPassword: password and cookie
    // hide the whole value, token keeps four characters. It also reaches into values, as with the
    // query token in url, the address in mail (two characters kept) and the nested password. Null
    // and blank text share one placeholder, and fields print in the order given here.
    diagnosticLog().event("Core", "shutdown", DiagnosticLogLevel::info, "start", "diag_x_shutdown_0003",
                          Json{{"isUser", true},
                               {"missing", nullptr},
                               {"blank", "  \n "},
                               {"UserPassword", "hunter2"},
                               {"authToken", "abcdefghijklmnopqrstuvwxyz"},
                               {"cookieJar", "c"},
                               {"url", "https://sub.example.com/s?token=abcdefghijklmnopqrstu&x=1"},
                               {"mail", "abc@example.com"},
                               {"multi", "a\n\tb"},
                               {"count", 3},
                               {"nested", {{"password", "p"}, {"list", {1, 2}}}}});
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].line,
              "2026-05-04 09:03:07.045 [INFO] [Core] event=shutdown stage=start traceId=diag_x_shutdown_0003 "
              "isUser=true missing=<empty> blank=<empty> UserPassword=*** authToken=abcd*** cookieJar=*** "
              "url=https://sub.example.com/s?token=abcd***&x=1 mail=ab***@example.com multi=a b count=3 "
              R"(nested={"password":"***","list":[1,2]})");
    // The stored fields are masked as well, so the records reveal no more than the printed line.
    EXPECT_EQ(recorded[0].fields["url"], "https://sub.example.com/s?token=abcd***&x=1");

    // No stage, no trace id, no fields.
    diagnosticLog().event("Auth", "logout", DiagnosticLogLevel::warning);
    EXPECT_EQ(records().back().line, "2026-05-04 09:03:07.045 [WARN] [Auth] event=logout");
}

TEST_F(DiagnosticLogTest, ExceptionAddsTypeTextAndFlattenedStack) {
    // The error's parts come after the caller's own fields, and line breaks in the error text and
    // the stack become spaces, so the record stays on one line.
    diagnosticLog().exception("Runtime", "boom", std::make_exception_ptr(std::runtime_error("bad\nthing")), "failed",
                              "t1", Json{{"where", "here"}}, "#0 main\n#1 start");
    const auto r = records().back();
    EXPECT_EQ(r.level, DiagnosticLogLevel::error);
    EXPECT_EQ(r.message,
              "event=boom stage=failed traceId=t1 where=here errorType=std::runtime_error error=bad thing "
              "stackTrace=#0 main #1 start");
    // An int is not a std::exception and has no what() to read, so type and text fall back to
    // fixed words.
    diagnosticLog().exception("Runtime", "odd", std::make_exception_ptr(42));
    EXPECT_EQ(records().back().message, "event=odd errorType=unknown error=unknown error");
}

TEST_F(DiagnosticLogTest, MemoryKeepsTheNewestThousand) {
    for (int i = 0; i < 1001; ++i) diagnosticLog().info("Core", "line " + std::to_string(i));
    const auto lines = diagnosticLog().memoryLines();
    ASSERT_EQ(lines.size(), DiagnosticLogService::kMemoryLines);
    EXPECT_TRUE(lines.front().ends_with("line 1"));
    EXPECT_TRUE(lines.back().ends_with("line 1000"));
}

TEST_F(DiagnosticLogTest, SessionsAndTraceIds) {
    EXPECT_EQ(diagnosticLog().sessionId(), "diag_20260504-090307");
    const auto first = diagnosticLog().trace("Core", "shut down!", Json{{"isUser", true}});
    // The space and the exclamation mark each become an underscore, and another one separates the
    // counter, hence the two before 0001. The event field keeps the raw name.
    EXPECT_EQ(first.traceId(), "diag_20260504-090307_shut_down__0001");
    EXPECT_EQ(records().back().line, "2026-05-04 09:03:07.045 [INFO] [Core] event=shut down! stage=start "
                                     "traceId=diag_20260504-090307_shut_down__0001 isUser=true");
    // The counter runs on across categories and event names.
    EXPECT_EQ(diagnosticLog().trace("OSS", "fetch").traceId(), "diag_20260504-090307_fetch_0002");

    // A new session empties the memory and changes the session part; the
    // counter goes on.
    now = now.addSecs(61);
    diagnosticLog().startSession();
    EXPECT_TRUE(diagnosticLog().memoryLines().empty());
    // 61 seconds after 09:03:07 is 09:04:08.
    EXPECT_EQ(diagnosticLog().trace("API", "login").traceId(), "diag_20260504-090408_login_0003");

    // Four digits are a minimum width: after 9999 the counter goes to 10000 and does not wrap.
    diagnosticLog().setTraceCounterForTest(9998);
    EXPECT_EQ(diagnosticLog().trace("API", "a").traceId(), "diag_20260504-090408_a_9999");
    EXPECT_EQ(diagnosticLog().trace("API", "a").traceId(), "diag_20260504-090408_a_10000");
}

TEST_F(DiagnosticLogTest, TraceStagesCarryContextFieldsAndElapsed) {
    // Making the trace already logs its start stage, so the three calls below bring the count to
    // four records.
    const auto trace = diagnosticLog().trace("Subscribe", "race", Json{{"count", 2}});
    now = now.addMSecs(250);
    // Elapsed time is taken from the log's clock, so moving now by 250 ms gives exactly 250.
    EXPECT_EQ(trace.elapsedMs(), 250);
    trace.info("progress", Json{{"winner", "b"}});
    trace.warning("slow");
    trace.error(std::make_exception_ptr(std::logic_error("lost")));
    const auto r = records();
    ASSERT_EQ(r.size(), 4u);
    const std::string id = trace.traceId();
    // The trace's context comes first, then the call's own fields, then elapsedMs; error fields
    // follow last.
    EXPECT_EQ(r[1].message, "event=race stage=progress traceId=" + id + " count=2 winner=b elapsedMs=250");
    EXPECT_EQ(r[2].level, DiagnosticLogLevel::warning);
    EXPECT_EQ(r[2].message, "event=race stage=slow traceId=" + id + " count=2 elapsedMs=250");
    EXPECT_EQ(r[3].message,
              "event=race stage=failed traceId=" + id + " count=2 elapsedMs=250 errorType=std::logic_error error=lost");
}

TEST_F(DiagnosticLogTest, CapturePlainWork) {
    EXPECT_EQ(diagnosticLog().capture("Core", "work", [] { return 5; }, Json{{"platform", "windows"}}), 5);
    int ran = 0;
    diagnosticLog().capture("Core", "void_work", [&] { ++ran; });
    EXPECT_EQ(ran, 1);
    // Without the written return type this lambda would return void, and a throw from work that
    // returns a value would go untested. The error is logged and then passed on to the caller.
    EXPECT_THROW(diagnosticLog().capture("Core", "bad", []() -> int { throw std::runtime_error("bad"); }),
                 std::runtime_error);
    const auto r = records();
    // Three calls with a start and an end record each, so the starts sit at 0, 2 and 4.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0].stage, "start");
    EXPECT_EQ(r[1].message, "event=work stage=success traceId=" + r[0].traceId + " platform=windows elapsedMs=0");
    EXPECT_EQ(r[3].stage, "success");
    EXPECT_EQ(r[5].stage, "failed");
    EXPECT_EQ(r[5].fields["error"], "bad");
}

TEST_F(DiagnosticLogTest, CaptureFuturesUntilTheySettle) {
    QPromise<int> okPromise;
    auto ok = diagnosticLog().capture("Core", "later", okPromise.future());
    QPromise<void> badPromise;
    // capture takes a future or a callable that returns one; for the callable, the end is logged
    // when the future settles, not when the callable returns.
    auto bad = diagnosticLog().capture("Core", "later_bad", [&] { return badPromise.future(); });
    EXPECT_EQ(records().size(), 2u);  // two starts, nothing settled yet

    // The good promise settles first, which fixes the order of the two end records checked below.
    okPromise.start();
    okPromise.addResult(7);
    okPromise.finish();
    badPromise.start();
    badPromise.setException(std::make_exception_ptr(std::runtime_error("gone")));
    badPromise.finish();
    // result() blocks until the future is finished, so a failed wait must stop the test here
    // instead of letting it hang below.
    ASSERT_TRUE(test::waitFor(ok));
    ASSERT_TRUE(test::waitFor(bad));
    EXPECT_EQ(ok.result(), 7);
    EXPECT_THROW(bad.waitForFinished(), std::runtime_error);

    const auto r = records();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[2].event, "later");
    EXPECT_EQ(r[2].stage, "success");
    EXPECT_EQ(r[2].traceId, r[0].traceId);
    EXPECT_EQ(r[3].event, "later_bad");
    EXPECT_EQ(r[3].stage, "failed");
    EXPECT_EQ(r[3].fields["error"], "gone");
}

TEST_F(DiagnosticLogTest, CategoriesAndTitles) {
    const auto& all = diagnosticCategories();
    EXPECT_EQ(all.front().name, "Startup");
    EXPECT_EQ(all.back().name, "AppLifecycle");
    EXPECT_EQ(diagnosticCategoryTitle("Runtime"), "运行时异常");
    // Storage gets the general title for other diagnostics.
    EXPECT_EQ(diagnosticCategoryTitle("Storage"), "其他诊断");
}

TEST_F(DiagnosticLogTest, FrameworkWarningsReachRuntimeOnce) {
    diagnosticLog().installGlobalHandlers();
    diagnosticLog().installGlobalHandlers();  // the second call changes nothing
    qWarning("something %s", "odd");
    qDebug("not a problem");
    std::vector<DiagnosticRecord> runtime;
    for (const auto& r : records())
        if (r.category == "Runtime") runtime.push_back(r);
    // One record shows both that the second install added nothing and that qDebug output stays
    // out.
    ASSERT_EQ(runtime.size(), 1u);
    EXPECT_EQ(runtime[0].event, "framework_error");
    EXPECT_EQ(runtime[0].level, DiagnosticLogLevel::error);
    // default is Qt's name for the category qWarning uses when none is given. silent is stored as
    // text, not as a bool.
    EXPECT_EQ(runtime[0].fields["library"], "default");
    EXPECT_EQ(runtime[0].fields["silent"], "false");
    EXPECT_EQ(runtime[0].fields["error"], "something odd");
}

TEST_F(DiagnosticLogTest, DispatchErrorsAreLoggedNotRethrown) {
    // A result passes through unchanged and logs nothing. A throw is logged and turned into false,
    // since Qt does not support exceptions leaving an event handler.
    EXPECT_TRUE(DiagnosticLogService::guardedDispatch([] { return true; }));
    EXPECT_FALSE(DiagnosticLogService::guardedDispatch([]() -> bool { throw std::runtime_error("in handler"); }));
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].category, "Runtime");
    EXPECT_EQ(r[0].event, "platform_dispatcher_error");
    EXPECT_EQ(r[0].fields["error"], "in handler");
}

}  // namespace
}  // namespace tessarin

namespace tessarin {
namespace {

TEST(DiagnosticLogDeathTest, TerminateIsLoggedBeforeTheProcessEnds) {
    // The threadsafe style runs the test binary again for the child instead of going on from a
    // plain fork, which is risky when the parent has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches the child's stderr, so a sink has to send the log lines there.
    EXPECT_DEATH(
        {
            diagnosticLog().addConsoleSink([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
            diagnosticLog().installGlobalHandlers();
            try {
                throw std::runtime_error("escaped");
            } catch (...) {
                // Called inside the catch block, where std::current_exception still holds the
                // error, so its type and text are available to a terminate handler.
                std::terminate();
            }
        },
        "\\[ERROR\\] \\[Runtime\\] event=platform_dispatcher_error errorType=std::runtime_error error=escaped");
}

}  // namespace
}  // namespace tessarin

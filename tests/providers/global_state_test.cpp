/*
 * Drives the application's global state object through guarded runs, notices, the choice of user
 * agent and values set at startup. The tests reach it through globalState() and first set the
 * presenters, agent sources or startup values they depend on. A guarded run turns a failed future
 * into a shown message and an empty result, and the tests follow that path from the error to the
 * `notices` list or to an installed presenter.
 */
#include "providers/global_state.h"

#include "providers/actions_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using test::ActionsTest;

// The error travels inside the returned future. The call itself does not throw, so safeRun has to
// look at the future to notice the failure.
QFuture<int> failing(const std::string& message) {
    return failedFuture<int>(std::make_exception_ptr(std::runtime_error(message)));
}

TEST_F(ActionsTest, ASafeRunReportsItsErrorAndGivesNone) {
    GlobalState& global = globalState();
    test::LogCapture logs;
    int ended = 0;
    SafeRunOptions options;
    options.onEnd = [&] { ++ended; };
    EXPECT_EQ(finish(global.safeRun<int>([] { return failing("boom"); }, options)), std::nullopt);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(notices, std::vector<std::string>{"boom"});
    const auto lines = logs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[APP] null ===> boom"), lines.end());

    // This run gets no options, so it leaves `ended` at 1 and the next failing run brings it to 2.
    EXPECT_EQ(finish(global.safeRun<int>([] { return readyFuture(7); })), 7);

    // Not silent and no window: showing the error fails, onEnd still runs.
    options.silence = false;
    auto shown = global.safeRun<int>([] { return failing("bang"); }, options);
    pump();
    EXPECT_EQ(ended, 2);
    // waitForFinished() rethrows an exception the future holds. A failure that could not be shown
    // therefore still reaches the caller, where a shown one ends as nullopt.
    EXPECT_THROW(shown.waitForFinished(), std::runtime_error);

    std::vector<std::optional<std::string>> titles;
    GlobalState::Presenters presenters;
    presenters.message = [&](const std::optional<std::string>& title, const std::string& message) {
        titles.push_back(title);
        EXPECT_EQ(message, "bang");
    };
    global.setPresenters(std::move(presenters));
    EXPECT_EQ(finish(global.safeRun<int>([] { return failing("bang"); }, options)), std::nullopt);
    EXPECT_EQ(titles, std::vector<std::optional<std::string>>{std::nullopt});
}

TEST_F(ActionsTest, ALoadingRunClearsItsFlagAlsoAfterAnError) {
    // The unfinished promise keeps the run in flight, so the flag can be read as true before the
    // error is let through.
    QPromise<void> gate;
    gate.start();
    auto run = globalState().loadingRun<void>([&] { return gate.future(); }, *container, LoadingTag::proxies, true);
    EXPECT_TRUE(container->read(loadingProvider(LoadingTag::proxies)));
    gate.setException(std::make_exception_ptr(std::runtime_error("lost")));
    gate.finish();
    finish(run);
    elapse(1000ms);  // the flag's minimum on-time
    EXPECT_FALSE(container->read(loadingProvider(LoadingTag::proxies)));
    EXPECT_EQ(notices, std::vector<std::string>{"lost"});
}

TEST_F(ActionsTest, TheUserAgentIsTheFirstOneThatIsNotBlank) {
    struct Case {
        std::optional<std::string> manual;
        std::optional<std::string> remote;
        std::string expected;
    };
    const std::string builtIn = "Moravel/v1.2.3 clash-verge Platform/windows";
    // Blank means empty or only whitespace, and the chosen value is trimmed: " mine/1 " wins over
    // "remote/2" and comes out as "mine/1", while "" and a tab both fall through to the built-in
    // agent.
    for (const Case& c : {Case{"  ", std::nullopt, builtIn}, Case{" mine/1 ", "remote/2", "mine/1"},
                          Case{std::nullopt, " remote/2", "remote/2"}, Case{"", "\t", builtIn}}) {
        // The lambdas capture a copy of the case, because the sources stay installed after this
        // loop's cases are gone.
        globalState().setUserAgentSources({[c] { return c.manual; }, [c] { return c.remote; }, "1.2.3"});
        test::LogCapture logs;
        EXPECT_EQ(globalState().ua(), c.expected);
        const auto lines = logs.lines();
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 matches only at the start, so this is a prefix test and the line
        // may go on after the effective agent.
        EXPECT_EQ(lines.back().rfind("[APP] [UA] effective=\"" + c.expected + "\"", 0), 0u) << lines.back();
    }
}

TEST_F(ActionsTest, AnEmptyNoticeShowsNothing) {
    globalState().showNotifier("");
    EXPECT_TRUE(notices.empty());
    globalState().setPresenters({});
    globalState().showNotifier("nobody sees this");  // no window: dropped, no error
}

TEST(StartupValueTest, FixedValuesFailOnAnEarlyReadAndOnASecondSet) {
    struct Case {
        bool replaceable;
        bool secondSetFails;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        StartupValue<std::string> value("coreSHA256", c.replaceable);
        EXPECT_FALSE(value.isSet());
        EXPECT_THROW((void)value.get(), std::logic_error);
        value.set("first");
        EXPECT_EQ(value.get(), "first");
        if (c.secondSetFails) {
            // A refused set must leave the first value in place, not just throw.
            EXPECT_THROW(value.set("second"), std::logic_error);
            EXPECT_EQ(value.get(), "first");
        } else {
            value.set("second");
            EXPECT_EQ(value.get(), "second");
        }
    }
}

TEST_F(ActionsTest, TheBuiltInAgentCarriesThePackageVersion) {
    // Resetting before and after keeps an earlier package version out of this test and 4.5.6 out
    // of later ones.
    globalState().resetStartupValues();
    globalState().packageInfo.set({"Tessarin", "tessarin", "4.5.6", "7"});
    globalState().setUserAgentSources({});
    EXPECT_EQ(globalState().ua(), "Moravel/v4.5.6 clash-verge Platform/windows");
    globalState().resetStartupValues();
}

}  // namespace
}  // namespace tessarin

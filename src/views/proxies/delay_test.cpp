/*
 * Runs delay tests for proxies and applies a press on a proxy card. Both kinds of test first
 * resolve a proxy to a name and URL, store a delay of 0 as the "testing" mark, then let
 * runDelayTest store the answer through the same holder. A single test finishes its promise on
 * that answer; a list test uses it to start the next waiting call. Answers are handled on the UI
 * loop, so the counters need no lock.
 */
#include "views/proxies/delay_test.h"

#include "common/text_ops.h"
#include "core/proxy_grouping.h"
#include "l10n/l10n.h"
#include "providers/actions/async_chain.h"
#include "providers/actions/profiles_action.h"
#include "providers/actions/proxies_action.h"
#include "providers/app_services.h"
#include "providers/derived/run_derived.h"
#include "providers/global_state.h"
#include "providers/runtime/core_lists.h"
#include "providers/runtime/view_holders.h"

#include <QPointer>
#include <QPromise>

#include <cstdio>
#include <deque>
#include <memory>

namespace tessarin {
namespace {

// Console only, and only in debug builds.
void proxyCardDebugLine([[maybe_unused]] const std::string& line) {
#ifndef NDEBUG
    std::fprintf(stderr, "%s\n", line.c_str());
#endif
}

// One resolved test: the proxy name the core measures and the URL.
struct ResolvedDelayTest {
    std::string name;
    std::string url;
};

// Follows the proxy through the group routes and picks the URL. A test URL found on the route wins
// if anything is left after trimming; a missing one, or one of blanks only, falls back to
// realTestUrlProvider with the caller's URL. An empty resolved name gives nullopt, which callers
// skip.
std::optional<ResolvedDelayTest> resolveDelayTest(StateContainer& container, const GroupRoutes& routes, const Proxy& proxy,
                                        const std::optional<std::string>& testUrl) {
    const SelectedProxyState state = routes.resolve(proxy.name);
    if (state.proxyName.empty()) return std::nullopt;
    std::string url;
    if (state.testUrl && !trimAscii(*state.testUrl).empty()) url = std::string(trimAscii(*state.testUrl));
    else url = container.read(realTestUrlProvider(testUrl));
    return ResolvedDelayTest{state.proxyName, url};
}

CoreOperations* delayTestCore(StateContainer& container) {
    return container.read(servicesProvider)->core;
}

// Starts one core call; `done` gets the stored value's delay, on the UI loop.
void runDelayTest(QPointer<StateContainer> container, CoreOperations* core, ResolvedDelayTest test, std::function<void()> done) {
    QFuture<Delay> call = guardedStart([&] {
        // Thrown within the guarded start, so a missing core ends as a failed test and not as an
        // exception to the caller.
        if (!core) throw std::logic_error("no core was handed to the state container");
        return core->getDelay(test.url, test.name);
    });
    call.then(globalState().context(), [container, test, done = std::move(done)](QFuture<Delay> answered) {
        // Starts as failed and keeps the name and URL that were asked for, so the result replaces
        // the "testing" mark set under the same pair.
        Delay delay{test.name, test.url, -1};
        try {
            const Delay got = answered.result();
            // An answer without a value is stored as -1 too, so no card is left in the testing
            // state.
            delay.value = got.value ? got.value : std::optional<std::int64_t>(-1);
        } catch (...) {
            // No answer and a failed call both read as a failed test.
        }
        if (container) container->holder(proxiesActionProvider).setDelay(delay);
        // Called even when the container is gone; otherwise the promise of a single test or the
        // window of a list test would stay open.
        if (done) done();
    });
}

QFuture<void> finishedDelayTest() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

}  // namespace

std::vector<Group> getGroups(StateContainer& container) {
    const GroupList groups = container.read(groupsProvider);
    return {groups.begin(), groups.end()};
}

QFuture<void> proxyDelayTest(StateContainer& container, const Proxy& proxy, const std::optional<std::string>& testUrl) {
    const auto test = resolveDelayTest(container, container.read(groupRoutesProvider), proxy, testUrl);
    if (!test) return finishedDelayTest();
    // The mark must be stored before the call starts, or it could overwrite the answer.
    container.holder(proxiesActionProvider).setDelay(Delay{test->name, test->url, 0});
    // Held by a shared pointer because QPromise cannot be copied, while std::function needs a
    // copyable callable.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    runDelayTest(QPointer<StateContainer>(&container), delayTestCore(container), *test, [promise] { promise->finish(); });
    return promise->future();
}

QFuture<void> delayTest(StateContainer& container, const ProxyMembers& proxies,
                        const std::optional<std::string>& testUrl) {
    // State of one list test, kept alive by the callbacks of its open calls. `waiting` holds tests
    // not yet started and `open` counts those without an answer.
    struct Run {
        QPointer<StateContainer> container;
        CoreOperations* core = nullptr;
        std::deque<ResolvedDelayTest> waiting;
        int open = 0;
        QPromise<void> promise;
        // Starts calls until the window is full or nothing waits; the last
        // answer bumps the re-sort counter once.
        static void pump(const std::shared_ptr<Run>& run) {
            // With 250 tests, 100 start and 150 wait. Each answer lowers `open` to 99 and pumps
            // again, which starts one more, until the queue is empty and `open` falls to 0.
            while (run->open < kDelayTestWindow && !run->waiting.empty()) {
                ResolvedDelayTest next = std::move(run->waiting.front());
                run->waiting.pop_front();
                ++run->open;
                runDelayTest(run->container, run->core, std::move(next), [run] {
                    --run->open;
                    pump(run);
                });
            }
            if (run->open == 0 && run->waiting.empty()) finish(run);
        }
        static void finish(const std::shared_ptr<Run>& run) {
            // Keeps the counter to a single step per run should this be reached again.
            if (run->promise.future().isFinished()) return;
            if (run->container) run->container->holder(sortNumProvider).add();
            run->promise.finish();
        }
    };
    auto run = std::make_shared<Run>();
    run->container = &container;
    run->core = delayTestCore(container);
    run->promise.start();
    // Read once, so the whole list is resolved against the same routes.
    const GroupRoutes routes = container.read(groupRoutesProvider);
    ProxiesAction& action = container.holder(proxiesActionProvider);
    // Every card shows the spinner before the first call goes out.
    for (const Proxy& proxy : proxies) {
        auto test = resolveDelayTest(container, routes, proxy, testUrl);
        if (!test) continue;
        action.setDelay(Delay{test->name, test->url, 0});
        // Proxies that resolve to the same name are queued once each and not merged.
        run->waiting.push_back(std::move(*test));
    }
    QFuture<void> result = run->promise.future();
    // If nothing was queued, this finishes the run at once and the returned future is already
    // done.
    Run::pump(run);
    return result;
}

void changeProxyOfCard(StateContainer& container, const std::string& groupName, const std::string& proxyName,
                       GroupType groupType) {
    const bool computed = isComputedSelected(groupType);
    const bool selector = groupType == GroupType::Selector;
    proxyCardDebugLine("[ProxyCard] _changeProxy: groupName=" + groupName + " proxy=" + proxyName +
              " type=" + std::string(enumName(groupType)) + " isComputedSelected=" + (computed ? "true" : "false") +
              " isSelector=" + (selector ? "true" : "false"));
    if (!selector && !computed) {
        proxyCardDebugLine("[ProxyCard] 不可选组，显示提示");
        globalState().showNotifier(AppLocalizations().notSelectedTip().toStdString());
        return;
    }
    const std::string current = container.read(proxyNameProvider(groupName)).value_or("");
    // The empty name stands for "no fixed choice". With "A" current, pressing "A" in a computed
    // group yields the empty name, while in a Selector group it yields "A" again.
    const std::string next = computed && current == proxyName ? std::string() : proxyName;
    proxyCardDebugLine("[ProxyCard] currentProxyName=" + current + " nextProxyName=" + next);
    container.holder(profilesActionProvider).updateCurrentSelectedMap(groupName, next);
    container.holder(proxiesActionProvider).changeProxyDebounce(groupName, next);
}

}  // namespace tessarin

/*
 * Fetches the user's subscription and keeps it as a profile. The panel names one address or
 * several mirrors; the downloaded answer, body included, then goes to an import, an update or a
 * caller that wants the latest text, and is validated before it is saved. The application is
 * reached through ports_. importing_ lets one of the two import entries run at a time, while the
 * remembered profile id decides between updating and creating. The log's parser reads the wording
 * of the lines: "trace <name> start", "failed error=" and a leading "success" open and end traces.
 */
#include "accel/subscription/subscription_service.h"

#include "common/async_flow.h"
#include "common/error_sink.h"
#include "core/profile_download.h"
#include "providers/actions/async_chain.h"

#include <QElapsedTimer>
#include <QPromise>

#include <exception>
#include <memory>

namespace tessarin {
namespace {

// The log keeps its open traces per category, so lines of the fetch do not land in the traces of
// the import around it.
constexpr const char* kSubscribe = "Subscribe";
constexpr const char* kImport = "ConfigImport";

std::string masked(const std::string& url) { return redactedUrl(QString::fromStdString(url)).toStdString(); }

// A missing header is logged as "null", which keeps it apart from one that is present but empty.
std::string headerText(const HttpResponse& response, const char* name) {
    const auto value = response.header(name);
    return value ? value->toStdString() : std::string("null");
}

// "url=... status=... cost=...ms bodySize=... content-type=... | subscription-userinfo=..."
std::string answerLine(const std::string& url, const HttpResponse& response, qint64 cost) {
    // Starts with "url=" because the log takes the words before the first key=value as the stage:
    // "race response url=..." is filed under "race_response".
    return "url=" + masked(url) + " status=" + std::to_string(response.status) + " cost=" + std::to_string(cost) +
           "ms bodySize=" + std::to_string(response.body.size()) +
           " content-type=" + headerText(response, "content-type") +
           " | subscription-userinfo=" + headerText(response, "subscription-userinfo");
}

// Goes through QString, whose trimming also removes Unicode spaces.
std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A malformed header gives no name rather than failing the import.
std::optional<std::string> dispositionName(const HttpResponse& response) {
    const auto header = response.header("content-disposition");
    if (!header) return std::nullopt;
    try {
        return getFileNameForDisposition(header->toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

SubscriptionInfo usageOf(const HttpResponse& response) {
    const auto header = response.header("subscription-userinfo");
    // The string_view passed on below points into this string, so it has to live until the parser
    // returns.
    const std::optional<std::string> text = header ? std::optional<std::string>(header->toStdString()) : std::nullopt;
    return SubscriptionInfo::formHString(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

SubscriptionService::SubscriptionService(Ports ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {}

// The log port may be left empty; the other ports are called without such a test.
void SubscriptionService::log(const char* category, LogLevel level, const std::string& text) const {
    if (ports_.log) ports_.log(category, level, text);
}

QFuture<std::optional<SubscribeResult>> SubscriptionService::fetchFastestSubscribeUrl() {
    return asFuture(fastestFlow());
}

// Answers nothing when the panel refuses, when it names no address and when a step throws a
// standard exception; the reasons differ only in the log.
QCoro::Task<std::optional<SubscribeResult>> SubscriptionService::fastestFlow() {
    // Futures are awaited through this guard so that the flow does not carry on with `this` once
    // the service is gone.
    const LifetimeGuard alive(this);
    log(kSubscribe, LogLevel::info, "trace fetch_fastest_subscribe start");
    try {
        const ApiResponse answer = co_await alive(ports_.panelGet("/user/getSubscribe"));
        if (!answer.success || answer.data.is_null()) {
            log(kSubscribe, LogLevel::warning, "subscribe_info_failed message=" + answer.message.value_or(""));
            co_return std::nullopt;
        }
        const ApiJson& data = answer.data;
        // The mirror list has precedence. A missing, null or empty list falls through to the
        // single address, while any other type throws and is logged by the catch below.
        if (data.is_object() && data.contains("subscribe_list")) {
            const ApiJson& list = data["subscribe_list"];
            if (!list.is_array() && !list.is_null()) throw std::runtime_error("subscribe_list is not a list");
            if (list.is_array() && !list.empty()) {
                std::vector<std::string> urls;
                // An item without text stays in as an empty address, so the count matches the
                // length of the list.
                for (const auto& item : list) urls.push_back(ApiResponse::textOf(item).value_or(""));
                log(kSubscribe, LogLevel::info, "race_start count=" + std::to_string(urls.size()));
                co_return co_await alive(race(urls));
            }
        }
        // An answer that is no object or lacks the key reads as null and ends as
        // "no_available_url"; a value that is neither null nor text is an error.
        const ApiJson url =
            data.is_object() && data.contains("subscribe_url") ? data["subscribe_url"] : ApiJson(nullptr);
        if (!url.is_null() && !url.is_string()) throw std::runtime_error("subscribe_url is not a text");
        if (url.is_null() || url.get<std::string>().empty()) {
            log(kSubscribe, LogLevel::warning, "no_available_url");
            co_return std::nullopt;
        }
        co_return co_await alive(single(url.get<std::string>()));
    } catch (const std::exception& e) {
        log(kSubscribe, LogLevel::error, std::string("trace fetch_fastest_subscribe failed error=") + e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<SubscribeResult>> SubscriptionService::single(std::string url) {
    const LifetimeGuard alive(this);
    log(kSubscribe, LogLevel::info, "single_url_start url=" + masked(url));
    QElapsedTimer clock;
    clock.start();
    try {
        const HttpResponse response = co_await alive(ports_.download(QString::fromStdString(url)));
        log(kSubscribe, LogLevel::info, "single url response " + answerLine(url, response, clock.elapsed()));
        // An empty body is only logged here and still returned, unlike in the race, where it
        // loses. The update and import steps refuse it themselves.
        if (response.body.isEmpty()) log(kSubscribe, LogLevel::warning, "single url empty body url=" + masked(url));
        SubscribeResult result{url, response};
        co_return result;
    } catch (const std::exception& e) {
        log(kSubscribe, LogLevel::warning, "single url failed url=" + masked(url) + " cost=" +
                                               std::to_string(clock.elapsed()) + "ms error=" + e.what());
    }
    co_return std::nullopt;
}

// Every mirror is asked at once; the first non-empty answer wins. An empty
// body counts as a failed mirror, so one broken mirror cannot abort an
// import another one serves. Losing downloads run on and are only logged.
struct SubscriptionService::Race {
    QPromise<std::optional<SubscribeResult>> promise;
    // True until the promise is answered or cancelled. It is cleared before that happens, so the
    // promise is finished once only.
    bool open = true;
    // Failed mirrors, empty bodies included. Late failures count as well, even after another
    // mirror has won.
    std::size_t failures = 0;
    std::size_t total = 0;

    // Ends the race unless a mirror has won it.
    void close(std::optional<SubscribeResult> result) {
        // A mirror that answers after the winner ends here and its result is dropped.
        if (!open) return;
        open = false;
        promise.addResult(std::move(result));
        promise.finish();
    }
};

// Needs at least one address. With none, no task would hold the state, and destroying the
// unanswered promise would cancel the future; fastestFlow therefore checks the list first.
QFuture<std::optional<SubscribeResult>> SubscriptionService::race(const std::vector<std::string>& urls) {
    auto state = std::make_shared<Race>();
    // Set before the loop because a task runs up to its first wait as soon as it is called: a
    // mirror that fails at once already compares its count with the total.
    state->total = urls.size();
    state->promise.start();
    QFuture<std::optional<SubscribeResult>> future = state->promise.future();
    // Nothing waits for these tasks. Each holds a share of the state, which keeps the promise
    // alive until the last download has ended.
    for (const auto& url : urls) detach(raceOne(state, url), "SubscriptionService.race");
    return future;
}

// The address is taken by value: the task outlives the caller's list, and a reference would dangle
// after the first wait. A non-empty body tries to win, while an empty one or an error counts as a
// failure.
QCoro::Task<void> SubscriptionService::raceOne(std::shared_ptr<Race> state, std::string url) {
    const LifetimeGuard alive(this);
    log(kSubscribe, LogLevel::info, "race request start url=" + masked(url));
    QElapsedTimer clock;
    clock.start();
    std::string failure;
    try {
        const HttpResponse response = co_await alive(ports_.download(QString::fromStdString(url)));
        log(kSubscribe, LogLevel::info, "race response " + answerLine(url, response, clock.elapsed()));
        if (!response.body.isEmpty()) {
            // Logged before close clears the flag, and only while the race is open, so a race has
            // one "selected" line at most.
            if (state->open) log(kSubscribe, LogLevel::info, "race selected url=" + masked(url));
            state->close(SubscribeResult{url, response});
            // Leaves without counting, even when it came too late to win. So once a mirror has
            // delivered a body, the failures cannot reach the total.
            co_return;
        }
        log(kSubscribe, LogLevel::warning, "race empty body url=" + masked(url));
        failure = "empty body";
    } catch (const FlowCancelled&) {
        // The service is gone: its caller's future ends cancelled.
        if (!alive.alive() && state->open) {
            // The first task to notice answers for the race; the cleared flag keeps the others
            // from finishing the promise again.
            state->open = false;
            state->promise.future().cancel();
            state->promise.finish();
        }
        // Passed on at once, because the logging after this block uses `this`.
        throw;
    } catch (...) {
        // Also describes exceptions that do not derive from std::exception, then goes on to be
        // counted below.
        failure = ErrorSink::describe(std::current_exception());
    }
    log(kSubscribe, LogLevel::warning,
        "race failed url=" + masked(url) + " cost=" + std::to_string(clock.elapsed()) + "ms error=" + failure);
    // The count rises whether or not the race is open. With three mirrors, two failures leave it
    // waiting for the third; the third failure makes 3 == 3 and ends it without a result.
    if (++state->failures == state->total && state->open) {
        log(kSubscribe, LogLevel::error, "all race urls failed count=" + std::to_string(state->failures));
        state->close(std::nullopt);
    }
}

// Runs one import at a time for both entries. False stands for skipped, failed and cancelled
// alike; only the log tells them apart.
QCoro::Task<bool> SubscriptionService::exclusive(const char* category, const char* trace, bool force) {
    const LifetimeGuard alive(this);
    // A second call is turned away and not queued. No wait lies between this test and setting the
    // flag, so another call on the same thread cannot slip in between.
    if (importing_) {
        log(category, LogLevel::info, std::string(force ? "force refresh replace" : "auto import") + " skipped importing=true");
        co_return false;
    }
    importing_ = true;
    log(category, LogLevel::info, std::string("trace ") + trace + " start");
    bool imported = false;
    try {
        if (force) imported = co_await forceRefreshFlow();
        else imported = co_await autoImportFlow();
    } catch (const FlowCancelled&) {
        // A cancelled step is no import; the guard below decides whether
        // the flag is still there to release.
    } catch (const std::exception& e) {
        log(category, LogLevel::error, std::string("trace ") + trace + " failed error=" + e.what());
    }
    // Has to come before the flag is written: if the service is gone, the flow must end here and
    // not touch the member.
    alive.check();
    importing_ = false;
    co_return imported;
}

QFuture<bool> SubscriptionService::autoImportSubscription() {
    return asFuture(exclusive(kImport, "auto_import", false));
}

QFuture<bool> SubscriptionService::forceRefreshAndReplaceSubscription() {
    return asFuture(exclusive(kImport, "force_refresh_replace", true));
}

// Does not validate the text itself, since both paths behind importOrUpdate do so before they
// save.
QCoro::Task<bool> SubscriptionService::autoImportFlow() {
    const LifetimeGuard alive(this);
    const std::optional<SubscribeResult> result = co_await alive(fetchFastestSubscribeUrl());
    if (!result) {
        log(kImport, LogLevel::warning, "fetch subscribe url failed");
        co_return false;
    }
    const bool imported = co_await importOrUpdate(*result, "auto import success");
    co_return imported;
}

QCoro::Task<bool> SubscriptionService::forceRefreshFlow() {
    const LifetimeGuard alive(this);
    const std::optional<SubscribeResult> result = co_await alive(fetchFastestSubscribeUrl());
    if (!result) co_return false;
    // Checked before a profile is even looked up, so a refused text ends the refresh early. The
    // update or import step validates the same body again before saving.
    const std::string message = co_await alive(ports_.validate(result->response.body));
    if (!message.empty()) {
        log(kImport, LogLevel::warning, "validate failed message=" + message);
        co_return false;
    }
    const bool imported = co_await importOrUpdate(*result, "force refresh replace success");
    co_return imported;
}

// Only the profile this service created is refreshed; while it exists it is
// updated, otherwise a new one is imported.
QCoro::Task<bool> SubscriptionService::importOrUpdate(SubscribeResult result, const char* success) {
    // Holds a copy, because the profile list may change while the update waits.
    std::optional<Profile> own;
    // If the remembered profile has been deleted, the search finds nothing and the import below
    // creates a new one, whose id then replaces the old one.
    if (const auto id = ports_.rememberedId()) {
        for (const auto& profile : ports_.profiles())
            if (profile.id == *id) own = profile;
    }
    bool ok = false;
    if (own) ok = co_await updateExisting(*own, result);
    else ok = co_await importFromResult(result);
    if (ok) {
        log(kImport, LogLevel::info, success);
        reportClient();
    }
    co_return ok;
}

// An empty message from the validator means the text passed; anything else is the reason it was
// refused.
void SubscriptionService::logValidation(const std::string& message) const {
    log(kImport, LogLevel::info, "validate result=\"" + (message.empty() ? std::string("passed") : message) + "\"");
    if (!message.empty()) log(kImport, LogLevel::warning, "validate failed message=" + message);
}

// Keeps the id and the other fields of the old profile and replaces label, address and usage. The
// label falls back step by step: the trimmed old one, then the name from the header, then the id.
// A blank label with no header name on profile 17 becomes "17".
Profile SubscriptionService::refreshedProfile(const Profile& profile, const SubscribeResult& result) {
    Profile next = profile;
    std::string label = trimmedText(profile.label);
    if (label.empty()) label = trimmedText(dispositionName(result.response).value_or(""));
    if (label.empty()) label = std::to_string(profile.id);
    next.label = label;
    next.url = result.url;
    next.subscriptionInfo = usageOf(result.response);
    return next;
}

QCoro::Task<bool> SubscriptionService::updateExisting(Profile profile, SubscribeResult result) {
    const LifetimeGuard alive(this);
    log(kImport, LogLevel::info, "trace update_subscription start profileId=" + std::to_string(profile.id) +
                                     " url=" + masked(result.url));
    // Refers into the by-value parameter, which lives in the coroutine's frame and so stays valid
    // across the waits below.
    const HttpResponse& response = result.response;
    log(kImport, LogLevel::info,
        "update content size=" + std::to_string(response.body.size()) + " status=" + std::to_string(response.status) +
            " subscription-userinfo=" + headerText(response, "subscription-userinfo"));
    // Stops before validation and saving, so the stored profile keeps its last content.
    if (response.body.isEmpty()) {
        log(kImport, LogLevel::warning, "empty content abort update");
        co_return false;
    }
    try {
        const std::string message = co_await alive(ports_.validate(response.body));
        logValidation(message);
        if (!message.empty()) co_return false;
        // The file is saved before the profile is set and applied; if saving fails, the catch is
        // reached with the profile list untouched.
        const Profile saved = co_await alive(ports_.saveFile(refreshedProfile(profile, result), response.body));
        ports_.setProfileAndAutoApply(saved);
        // The first word alone must form the stage "success", which ends this trace in the log.
        // With words put before it the trace would stay open.
        log(kImport, LogLevel::info, "success profileId=" + std::to_string(saved.id));
        co_return true;
    } catch (const std::exception& e) {
        log(kImport, LogLevel::error, std::string("trace update_subscription failed error=") + e.what());
    }
    co_return false;
}

QCoro::Task<bool> SubscriptionService::importFromResult(SubscribeResult result) {
    const LifetimeGuard alive(this);
    log(kImport, LogLevel::info, "trace import_subscription start url=" + masked(result.url));
    const HttpResponse& response = result.response;
    log(kImport, LogLevel::info,
        "content size=" + std::to_string(response.body.size()) + " status=" + std::to_string(response.status) +
            " content-disposition=" + headerText(response, "content-disposition") +
            " | subscription-userinfo=" + headerText(response, "subscription-userinfo"));
    if (response.body.isEmpty()) {
        log(kImport, LogLevel::warning, "empty content abort import");
        co_return false;
    }
    try {
        const std::string message = co_await alive(ports_.validate(response.body));
        logValidation(message);
        if (!message.empty()) co_return false;
        // The default label holds unless the header offers a name that is more than blanks.
        Profile profile = Profile::normal("自动订阅", result.url);
        if (const auto name = dispositionName(response); name && !trimmedText(*name).empty()) profile.label = *name;
        profile.subscriptionInfo = usageOf(response);
        // From here on the profile that saveFile returns is used, since its id is the one to list
        // and remember.
        const Profile saved = co_await alive(ports_.saveFile(profile, response.body));
        ports_.putProfile(saved);
        // Comes after saving and listing, so the id is not remembered for an import that failed.
        // The next import finds the profile by this id and updates it.
        ports_.remember(saved.id);
        log(kImport, LogLevel::info, "success profileId=" + std::to_string(saved.id));
        co_return true;
    } catch (const std::exception& e) {
        log(kImport, LogLevel::error, std::string("trace import_subscription failed error=") + e.what());
    }
    co_return false;
}

// Sent after a successful import and not waited for. The handler absorbs a failed answer, and the
// try block covers a throw while the request is being started.
void SubscriptionService::reportClient() {
    try {
        // No context object: the service may be gone when the answer comes,
        // and Qt 6.4 asserts on a context destroyed before its future ends.
        ports_.panelGet("/user/reportClient").onFailed([] { return ApiResponse{}; });
    } catch (...) {
        // The report never fails an import.
    }
}

QFuture<std::optional<SubscriptionService::Latest>> SubscriptionService::fetchLatestSubscription(
    const Profile& profile) {
    return asFuture(latestFlow(profile));
}

// Saves nothing: the caller gets the bytes and the refreshed profile to store itself. A failed
// fetch gives no value, whereas a refused text is thrown with the validator's message.
QCoro::Task<std::optional<SubscriptionService::Latest>> SubscriptionService::latestFlow(Profile profile) {
    const LifetimeGuard alive(this);
    const std::optional<SubscribeResult> result = co_await alive(fetchFastestSubscribeUrl());
    if (!result) co_return std::nullopt;
    const std::string message = co_await alive(ports_.validate(result->response.body));
    if (!message.empty()) throw std::runtime_error(message);
    Latest latest{result->response.body, refreshedProfile(profile, *result)};
    co_return latest;
}

QFuture<void> SubscriptionService::updateProfileWithLatestUrl(const Profile& profile) {
    const auto own = ports_.rememberedId();
    // A profile without an address, no remembered import or the id of another profile leads to the
    // ordinary update from the profile's own address. Only the imported profile asks the panel for
    // a fresh one.
    if (profile.url.empty() || !own || *own != profile.id)
        return guardedStart([&] { return ports_.updateProfile(profile); });
    return asFuture(updateFromLatestFlow(profile));
}

// Unlike the import flows this one catches nothing, so a failed fetch, validation or save reaches
// the caller through the future.
QCoro::Task<void> SubscriptionService::updateFromLatestFlow(Profile profile) {
    const LifetimeGuard alive(this);
    const std::optional<Latest> latest = co_await alive(fetchLatestSubscription(profile));
    if (!latest) throw std::runtime_error("获取订阅URL失败");
    const Profile saved = co_await alive(ports_.saveFile(latest->profile, latest->bytes));
    ports_.putProfile(saved);
    // The current id is read after the save, so a profile the user switched away from during the
    // download is stored but not applied.
    if (ports_.currentProfileId() == saved.id) ports_.applyProfileDebounce();
}

}  // namespace tessarin

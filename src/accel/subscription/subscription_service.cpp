#include "accel/subscription/subscription_service.h"

#include "common/error_sink.h"
#include "core/profile_download.h"
#include "providers/actions/async_chain.h"

#include <QElapsedTimer>
#include <QPromise>

#include <exception>
#include <memory>

namespace tessarin {
namespace {

constexpr const char* kSubscribe = "Subscribe";
constexpr const char* kImport = "ConfigImport";

std::string masked(const std::string& url) { return redactedUrl(QString::fromStdString(url)).toStdString(); }

std::string headerText(const HttpResponse& response, const char* name) {
    const auto value = response.header(name);
    return value ? value->toStdString() : std::string("null");
}

// "url=... status=... cost=...ms bodySize=... content-type=... | subscription-userinfo=..."
std::string answerLine(const std::string& url, const HttpResponse& response, qint64 cost) {
    return "url=" + masked(url) + " status=" + std::to_string(response.status) + " cost=" + std::to_string(cost) +
           "ms bodySize=" + std::to_string(response.body.size()) +
           " content-type=" + headerText(response, "content-type") +
           " | subscription-userinfo=" + headerText(response, "subscription-userinfo");
}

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
    const std::optional<std::string> text = header ? std::optional<std::string>(header->toStdString()) : std::nullopt;
    return SubscriptionInfo::formHString(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

}  // namespace

SubscriptionService::SubscriptionService(Ports ports, QObject* parent) : QObject(parent), ports_(std::move(ports)) {}

void SubscriptionService::log(const char* category, LogLevel level, const std::string& text) const {
    if (ports_.log) ports_.log(category, level, text);
}

QFuture<std::optional<SubscribeResult>> SubscriptionService::fetchFastestSubscribeUrl() {
    using Result = std::optional<SubscribeResult>;
    log(kSubscribe, LogLevel::info, "trace fetch_fastest_subscribe start");
    return guardedStart([this] {
               return chain(this, ports_.panelGet("/user/getSubscribe"), [this](const ApiResponse& answer) {
                   if (!answer.success || answer.data.is_null()) {
                       log(kSubscribe, LogLevel::warning,
                           "subscribe_info_failed message=" + answer.message.value_or(""));
                       return readyFuture<Result>(std::nullopt);
                   }
                   const ApiJson& data = answer.data;
                   if (data.is_object() && data.contains("subscribe_list")) {
                       const ApiJson& list = data["subscribe_list"];
                       if (!list.is_array() && !list.is_null()) throw std::runtime_error("subscribe_list is not a list");
                       if (list.is_array() && !list.empty()) {
                           std::vector<std::string> urls;
                           for (const auto& item : list) urls.push_back(ApiResponse::textOf(item).value_or(""));
                           log(kSubscribe, LogLevel::info, "race_start count=" + std::to_string(urls.size()));
                           return race(urls);
                       }
                   }
                   const ApiJson url = data.is_object() && data.contains("subscribe_url") ? data["subscribe_url"]
                                                                                          : ApiJson(nullptr);
                   if (!url.is_null() && !url.is_string()) throw std::runtime_error("subscribe_url is not a text");
                   if (url.is_null() || url.get<std::string>().empty()) {
                       log(kSubscribe, LogLevel::warning, "no_available_url");
                       return readyFuture<Result>(std::nullopt);
                   }
                   return single(url.get<std::string>());
               });
           })
        .onFailed(this, [this](const std::exception& e) -> Result {
            log(kSubscribe, LogLevel::error, std::string("trace fetch_fastest_subscribe failed error=") + e.what());
            return std::nullopt;
        });
}

QFuture<std::optional<SubscribeResult>> SubscriptionService::single(const std::string& url) {
    using Result = std::optional<SubscribeResult>;
    log(kSubscribe, LogLevel::info, "single_url_start url=" + masked(url));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return guardedStart([&] { return ports_.download(QString::fromStdString(url)); })
        .then(this, [this, url, clock](const HttpResponse& response) -> Result {
            log(kSubscribe, LogLevel::info, "single url response " + answerLine(url, response, clock->elapsed()));
            if (response.body.isEmpty()) log(kSubscribe, LogLevel::warning, "single url empty body url=" + masked(url));
            return SubscribeResult{url, response};
        })
        .onFailed(this, [this, url, clock](const std::exception& e) -> Result {
            log(kSubscribe, LogLevel::warning, "single url failed url=" + masked(url) + " cost=" +
                                                   std::to_string(clock->elapsed()) + "ms error=" + e.what());
            return std::nullopt;
        });
}

// Every mirror is asked at once; the first non-empty answer wins. An empty
// body counts as a failed mirror, so one broken mirror cannot abort an
// import another one serves. Losing downloads run on and are only logged.
QFuture<std::optional<SubscribeResult>> SubscriptionService::race(const std::vector<std::string>& urls) {
    using Result = std::optional<SubscribeResult>;
    struct State {
        QPromise<Result> promise;
        bool open = true;
        std::size_t failures = 0;
        std::size_t total = 0;
    };
    auto state = std::make_shared<State>();
    state->total = urls.size();
    state->promise.start();
    auto fail = [this, state](const std::string& url, qint64 cost, const std::string& error) {
        log(kSubscribe, LogLevel::warning,
            "race failed url=" + masked(url) + " cost=" + std::to_string(cost) + "ms error=" + error);
        if (++state->failures == state->total && state->open) {
            state->open = false;
            log(kSubscribe, LogLevel::error, "all race urls failed count=" + std::to_string(state->failures));
            state->promise.addResult(std::nullopt);
            state->promise.finish();
        }
    };
    for (const auto& url : urls) {
        log(kSubscribe, LogLevel::info, "race request start url=" + masked(url));
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        guardedStart([&] { return ports_.download(QString::fromStdString(url)); })
            .then(this,
                  [this, state, url, clock, fail](QFuture<HttpResponse> done) {
                      HttpResponse response;
                      try {
                          response = done.result();
                      } catch (...) {
                          fail(url, clock->elapsed(), ErrorSink::describe(std::current_exception()));
                          return;
                      }
                      log(kSubscribe, LogLevel::info, "race response " + answerLine(url, response, clock->elapsed()));
                      if (response.body.isEmpty()) {
                          log(kSubscribe, LogLevel::warning, "race empty body url=" + masked(url));
                          fail(url, clock->elapsed(), "empty body");
                          return;
                      }
                      if (!state->open) return;
                      state->open = false;
                      log(kSubscribe, LogLevel::info, "race selected url=" + masked(url));
                      state->promise.addResult(SubscribeResult{url, response});
                      state->promise.finish();
                  });
    }
    return state->promise.future();
}

QFuture<bool> SubscriptionService::guarded(const char* category, const char* trace,
                                           std::function<QFuture<bool>()> run) {
    if (importing_) {
        log(category, LogLevel::info,
            std::string(trace == std::string("auto_import") ? "auto import" : "force refresh replace") +
                " skipped importing=true");
        return readyFuture(false);
    }
    importing_ = true;
    log(category, LogLevel::info, std::string("trace ") + trace + " start");
    return guardedStart(run)
        .onFailed(this,
                  [this, category, trace](const std::exception& e) {
                      log(category, LogLevel::error, std::string("trace ") + trace + " failed error=" + e.what());
                      return false;
                  })
        .then(this, [this](QFuture<bool> done) {
            // Released on every way out, a cancelled step included.
            importing_ = false;
            try {
                return !done.isCanceled() && done.resultCount() > 0 && done.result();
            } catch (...) {
                return false;
            }
        });
}

QFuture<bool> SubscriptionService::autoImportSubscription() {
    return guarded(kImport, "auto_import", [this] {
        return chain(this, fetchFastestSubscribeUrl(), [this](const std::optional<SubscribeResult>& result) {
            if (!result) {
                log(kImport, LogLevel::warning, "fetch subscribe url failed");
                return readyFuture(false);
            }
            return importOrUpdate(*result, "auto import success");
        });
    });
}

QFuture<bool> SubscriptionService::forceRefreshAndReplaceSubscription() {
    return guarded(kImport, "force_refresh_replace", [this] {
        return chain(this, fetchFastestSubscribeUrl(), [this](const std::optional<SubscribeResult>& result) {
            if (!result) return readyFuture(false);
            return chain(this, ports_.validate(result->response.body.toStdString()),
                         [this, result = *result](const std::string& message) {
                             if (!message.empty()) {
                                 log(kImport, LogLevel::warning, "validate failed message=" + message);
                                 return readyFuture(false);
                             }
                             return importOrUpdate(result, "force refresh replace success");
                         });
        });
    });
}

// Only the profile this service created is refreshed; while it exists it is
// updated, otherwise a new one is imported.
QFuture<bool> SubscriptionService::importOrUpdate(const SubscribeResult& result, const char* success) {
    std::optional<Profile> own;
    if (const auto id = ports_.rememberedId()) {
        for (const auto& profile : ports_.profiles())
            if (profile.id == *id) own = profile;
    }
    auto step = own ? updateExisting(*own, result) : importFromResult(result);
    return step.then(this, [this, success](bool ok) {
        if (ok) {
            log(kImport, LogLevel::info, success);
            reportClient();
        }
        return ok;
    });
}

QFuture<std::string> SubscriptionService::validateLogged(const SubscribeResult& result) {
    return ports_.validate(result.response.body.toStdString()).then(this, [this](const std::string& message) {
        log(kImport, LogLevel::info, "validate result=\"" + (message.empty() ? std::string("passed") : message) + "\"");
        if (!message.empty()) log(kImport, LogLevel::warning, "validate failed message=" + message);
        return message;
    });
}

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

QFuture<bool> SubscriptionService::updateExisting(const Profile& profile, const SubscribeResult& result) {
    log(kImport, LogLevel::info, "trace update_subscription start profileId=" + std::to_string(profile.id) +
                                     " url=" + masked(result.url));
    const HttpResponse& response = result.response;
    log(kImport, LogLevel::info,
        "update content size=" + std::to_string(response.body.size()) + " status=" + std::to_string(response.status) +
            " subscription-userinfo=" + headerText(response, "subscription-userinfo"));
    if (response.body.isEmpty()) {
        log(kImport, LogLevel::warning, "empty content abort update");
        return readyFuture(false);
    }
    return chain(this, validateLogged(result), [this, profile, result](const std::string& message) {
               if (!message.empty()) return readyFuture(false);
               return chain(this, ports_.saveFile(refreshedProfile(profile, result), result.response.body),
                            [this](const Profile& saved) {
                                ports_.setProfileAndAutoApply(saved);
                                log(kImport, LogLevel::info, "success profileId=" + std::to_string(saved.id));
                                return readyFuture(true);
                            });
           })
        .onFailed(this, [this](const std::exception& e) {
            log(kImport, LogLevel::error, std::string("trace update_subscription failed error=") + e.what());
            return false;
        });
}

QFuture<bool> SubscriptionService::importFromResult(const SubscribeResult& result) {
    log(kImport, LogLevel::info, "trace import_subscription start url=" + masked(result.url));
    const HttpResponse& response = result.response;
    log(kImport, LogLevel::info,
        "content size=" + std::to_string(response.body.size()) + " status=" + std::to_string(response.status) +
            " content-disposition=" + headerText(response, "content-disposition") +
            " | subscription-userinfo=" + headerText(response, "subscription-userinfo"));
    if (response.body.isEmpty()) {
        log(kImport, LogLevel::warning, "empty content abort import");
        return readyFuture(false);
    }
    return chain(this, validateLogged(result), [this, result](const std::string& message) {
               if (!message.empty()) return readyFuture(false);
               Profile profile = Profile::normal("自动订阅", result.url);
               if (const auto name = dispositionName(result.response); name && !trimmedText(*name).empty())
                   profile.label = *name;
               profile.subscriptionInfo = usageOf(result.response);
               return chain(this, ports_.saveFile(profile, result.response.body), [this](const Profile& saved) {
                   ports_.putProfile(saved);
                   ports_.remember(saved.id);
                   log(kImport, LogLevel::info, "success profileId=" + std::to_string(saved.id));
                   return readyFuture(true);
               });
           })
        .onFailed(this, [this](const std::exception& e) {
            log(kImport, LogLevel::error, std::string("trace import_subscription failed error=") + e.what());
            return false;
        });
}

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
    using Result = std::optional<Latest>;
    return chain(this, fetchFastestSubscribeUrl(), [this, profile](const std::optional<SubscribeResult>& result) {
        if (!result) return readyFuture<Result>(std::nullopt);
        return ports_.validate(result->response.body.toStdString())
            .then(this, [profile, result = *result](const std::string& message) -> Result {
                if (!message.empty()) throw std::runtime_error(message);
                return Latest{result.response.body, refreshedProfile(profile, result)};
            });
    });
}

QFuture<void> SubscriptionService::updateProfileWithLatestUrl(const Profile& profile) {
    const auto own = ports_.rememberedId();
    if (profile.url.empty() || !own || *own != profile.id)
        return guardedStart([&] { return ports_.updateProfile(profile); });
    return chain(this, fetchLatestSubscription(profile), [this](const std::optional<Latest>& latest) {
        if (!latest) throw std::runtime_error("获取订阅URL失败");
        return chain(this, ports_.saveFile(latest->profile, latest->bytes), [this](const Profile& saved) {
            ports_.putProfile(saved);
            if (ports_.currentProfileId() == saved.id) ports_.applyProfileDebounce();
            return readyVoid();
        });
    });
}

}  // namespace tessarin

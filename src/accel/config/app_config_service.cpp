/*
 * Fetches the remote configuration, deciphers it, keeps it in one process-wide State and picks a
 * panel domain to talk to. fetchConfig starts tryNext, which walks the document URLs one at a
 * time; a usable answer goes to decodeAnswer, which parses it on a worker, stores it and calls
 * raceDomains. The caller's future finishes only after that race, so by then the domain choice is
 * settled too. A failure at any step moves on to the next URL instead of reaching the caller. The
 * getters read State without a lock, so they belong on the same thread as the fetch.
 */
#include "accel/config/app_config_service.h"

#include "accel/security/ecc_cipher.h"
#include "common/async_flow.h"
#include "common/deployment.h"
#include "common/diagnostic_log.h"
#include "common/error_sink.h"
#include "common/log_masks.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>

namespace tessarin {
namespace {

using JsonMap = nlohmann::json;

// Applies to each URL separately, and the URLs are tried in turn: three silent ones take about 30
// s before the fetch ends with none.
constexpr int kFetchTimeoutMs = 10'000;
// The probes run side by side, so even when every domain is silent the race ends after about 5 s.
constexpr int kProbeTimeoutMs = 5'000;

// decode, decodedBody and decodedWithKey belong together: the held decode may be reused only while
// both the body and the key match.
struct State {
    std::optional<AppConfig> config;
    // Stays empty until the first race has finished; apiBaseUrl covers that gap.
    std::optional<std::string> selectedDomain;
    // None means the deployment's list. An empty vector is a different thing: it leaves nothing to
    // try, so a fetch ends at once with none.
    std::optional<std::vector<std::string>> urls;
    // The last answer and its decode, under way or done: the start fetches
    // the same answer twice, the answers arrive within a millisecond, and
    // deciphering it again would only cost time. A decode that failed goes.
    QByteArray decodedBody;
    // Part of the match because the same body opened with another key is another result.
    std::string decodedWithKey;
    std::optional<QFuture<AppConfig>> decode;
};

State& state() {
    static State s;
    return s;
}

// Its own client with no proxy: the process-wide proxy rule and client
// settings never apply to the configuration fetch.
QNetworkAccessManager& configClient() {
    // The manager belongs to the thread that calls first, and the replies report there. It is
    // never deleted, so its destructor does not run during static destruction.
    static auto* manager = [] {
        auto* m = new QNetworkAccessManager();
        m->setProxy(QNetworkProxy::NoProxy);
        return m;
    }();
    return *manager;
}

// Turns a zero-based index into a position for the log: index 0 of 3 gives "1/3".
std::string progress(std::size_t index, std::size_t count) {
    return std::to_string(index + 1) + "/" + std::to_string(count);
}

// Text that is not JSON throws the parser's own error; valid JSON of another kind, such as [1],
// throws AppConfigDecodeError. Callers that fall back have to catch both.
JsonMap parseObject(const std::string& text) {
    JsonMap value = JsonMap::parse(text);
    if (!value.is_object()) throw AppConfigDecodeError("the configuration is not a JSON object");
    return value;
}

// Doubles as a test of whether the text is Base64 at all, so it is strict: one character outside
// the alphabet, even a line break inside the text, gives none.
std::optional<std::string> decodeBase64Utf8(const std::string& text) {
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString checked = utf8.decode(*decoded);  // decoding happens on conversion
    (void)checked;
    if (utf8.hasError()) return std::nullopt;
    // The original bytes are returned; the QString served only for the check.
    return decoded.decoded.toStdString();
}


// Links from the document are outside input: only https, or http to the
// loopback address, are raced or offered.
AppConfig withAllowedUrls(AppConfig config) {
    // The order is kept, because the first remaining domain is the fallback of the race and of
    // apiBaseUrl.
    std::vector<std::string> kept;
    for (const auto& domain : config.domain) {
        if (isAllowedRemoteUrl(domain)) {
            kept.push_back(domain);
        } else {
            diagnosticLog().warning("OSS", "domain dropped (not https) domain=" + domain);
        }
    }
    // May now be empty, in which case raceDomains has nothing to probe and finishes at once.
    config.domain = std::move(kept);
    if (!config.download.empty() && !isAllowedRemoteUrl(config.download)) {
        diagnosticLog().warning("OSS", "download link dropped (not https) download=" + config.download);
        config.download.clear();
    }
    return config;
}

// With options A=1 and B=2 the line reads list=[A:1, B:2], defaultLabel=A, defaultValue=1: the
// first option is the default, as in defaultUserAgent.
std::string userAgentLine(const AppConfig& config) {
    std::string list;
    for (const auto& option : config.userAgents) {
        if (!list.empty()) list += ", ";
        list += option.label + ":" + option.value;
    }
    const auto* first = config.userAgents.empty() ? nullptr : &config.userAgents.front();
    return "[AppConfigService] UA配置: list=[" + list + "], defaultLabel=" + (first ? first->label : "<fallback>") +
           ", defaultValue=" + (first ? first->value : "<fallback>");
}

// The reply is a child of the long-lived manager, so each finished handler must call deleteLater
// or replies pile up. A timeout aborts the request and still emits finished, which is what keeps
// tryNext and the race moving.
QNetworkReply* get(const std::string& url, int timeoutMs) {
    QNetworkRequest request{QUrl(QString::fromStdString(url))};
    request.setTransferTimeout(timeoutMs);
    return configClient().get(request);
}

// Without an HTTP answer the attribute is missing and this gives 0, which no range check takes for
// success.
int statusOf(QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A reply the client accepts: no transport error and a 2xx status.
bool accepted(QNetworkReply* reply) {
    const int status = statusOf(reply);
    return reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
}

// Probes every domain at once and selects the first that answers 200. When all fail, the first
// domain of the list is selected anyway, so the returned future always finishes normally and
// callers need no error path.
QFuture<void> raceDomains() {
    const auto config = state().config;
    if (!config || config->domain.empty()) return QtFuture::makeReadyFuture();
    // Shared by all the probe handlers and kept alive by them. done makes sure that the promise is
    // finished once, whichever reply comes first.
    struct Race {
        std::vector<std::string> domains;
        std::size_t failures = 0;
        bool done = false;
        QPromise<void> promise;
    };
    auto race = std::make_shared<Race>();
    race->domains = config->domain;
    race->promise.start();
    auto future = race->promise.future();
    const auto count = race->domains.size();
    diagnosticLog().info("Domain", "race start count=" + std::to_string(count));
    // The domain is stored before the promise finishes, so whatever waits for the race already
    // sees it in State.
    const auto finish = [race](const std::string& domain) {
        race->done = true;
        state().selectedDomain = domain;
        race->promise.finish();
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::string domain = race->domains[i];
        // Avoids a double slash: "panel/" and "panel" both give "panel/guest/comm/config".
        const std::string url = domain + (domain.ends_with('/') ? "guest/comm/config" : "/guest/comm/config");
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        QNetworkReply* reply = get(url, kProbeTimeoutMs);
        QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
            reply->deleteLater();
            const std::string cost = " cost=" + std::to_string(timer->elapsed()) + "ms";
            const std::string at = "index=" + progress(i, count) + " domain=" + domain;
            bool ok = false;
            if (!accepted(reply)) {
                // Covers transport errors and statuses outside 2xx. A 2xx other than 200, such as
                // 204, passes accepted and is turned down by the next branch.
                diagnosticLog().warning("Domain", "check failed " + at + cost +
                                                      " error=" + reply->errorString().toStdString());
            } else if (statusOf(reply) != 200) {
                diagnosticLog().warning("Domain", "check invalid " + at + " status=" +
                                                      std::to_string(statusOf(reply)) + cost);
            } else {
                diagnosticLog().info("Domain", "check success " + at + " status=200" + cost);
                ok = true;
            }
            // Replies that arrive after the decision are still logged with their cost, but change
            // nothing.
            if (race->done) return;
            if (ok) {
                diagnosticLog().info("Domain", "selected domain=" + domain);
                finish(domain);
            } else if (++race->failures == count) {
                // Reached only by the last failure: with three domains the third one brings
                // failures to 3. An earlier success would have set done and returned above.
                diagnosticLog().warning("Domain", "all failed fallback=" + race->domains.front());
                finish(race->domains.front());
            }
        });
    }
    return future;
}

// One run over the URLs, with a copy of the list. index is the URL being tried and moves only on
// failure; the promise gets exactly one result, a configuration or none.
struct Fetch {
    std::vector<std::string> urls;
    std::size_t index = 0;
    QPromise<std::optional<AppConfig>> promise;
};

// Declared early because decodeAnswer and tryNext call each other.
void tryNext(const std::shared_ptr<Fetch>& fetch);

// The answer is deciphered and parsed on a worker: milliseconds the UI thread
// would otherwise spend before the first frame. The fetch goes on on the
// client's thread.
QCoro::Task<void> decodeAnswer(std::shared_ptr<Fetch> fetch, std::string url, std::shared_ptr<QElapsedTimer> timer,
                               QByteArray body) {
    // The parameters are values, not references: the coroutine suspends below, and the handler
    // that started it has returned by the time it resumes.
    const std::size_t i = fetch->index;
    const auto count = fetch->urls.size();
    const auto cost = [&] { return " cost=" + std::to_string(timer->elapsed()) + "ms"; };
    const LifetimeGuard alive(&configClient());
    AppConfig config;
    const std::string key = deployment().appConfigPrivateKey;
    try {
        // Two overlapping fetches with the same body share one decode: the second finds the future
        // stored by the first, even if it is still running, and waits for it.
        if (!state().decode || state().decodedBody != body || state().decodedWithKey != key) {
            state().decode = QtConcurrent::run([body] {
                // A pool thread can outlive OpenSSL's clean-up at exit: the
                // cryptography library's state of this thread goes with the task.
                const auto stop = qScopeGuard([] { OPENSSL_thread_stop(); });
                // Trimmed because a leading line break would hide the "{" that parseConfig looks
                // for, and the strict Base64 check rejects white space.
                return AppConfig::fromJson(AppConfigService::parseConfig(body.trimmed().toStdString()));
            });
            state().decodedBody = body;
            state().decodedWithKey = key;
        }
        // A copy, since another fetch may replace or reset the held future while this one waits.
        const QFuture<AppConfig> decode = *state().decode;
        // The filter runs after the shared decode, so each fetch applies it to its own copy. What
        // the worker threw lands in the handlers below.
        config = withAllowedUrls(co_await alive(decode));
    } catch (const FlowCancelled&) {
        // A cancelled wait says nothing about the answer, so no further URL is tried and the
        // caller gets none.
        fetch->promise.addResult(std::optional<AppConfig>{});
        fetch->promise.finish();
        co_return;
    } catch (...) {
        // Drops the failed decode so that the same body is tried afresh next time. The comparison
        // is needed because another fetch may have stored a different answer during the wait, and
        // that one must stay.
        if (state().decodedBody == body && state().decodedWithKey == key) state().decode.reset();
        diagnosticLog().warning("OSS", "fetch failed index=" + progress(i, count) + " url=" + masks::urlMask(url) + cost() +
                                           " error=" + ErrorSink::describe(std::current_exception()));
        // Advance first: tryNext reads index, and would otherwise ask the same URL again.
        ++fetch->index;
        tryNext(fetch);
        co_return;
    }
    // Must come before raceDomains, which takes its domains from State. The getters therefore see
    // the new configuration while the probes are still running.
    state().config = config;
    diagnosticLog().info("OSS", "fetch success index=" + progress(i, count) + " status=200" + cost());
    diagnosticLog().info("OSS", userAgentLine(config));
    // Runs directly where the race finishes, or at once when there was no domain to probe. The
    // captured config is this fetch's own, even if another fetch has replaced the held one since.
    raceDomains().then(QtFuture::Launch::Sync, [fetch, config] {
        fetch->promise.addResult(config);
        fetch->promise.finish();
    });
}

void tryNext(const std::shared_ptr<Fetch>& fetch) {
    const auto count = fetch->urls.size();
    // Also catches an empty list, where index 0 already equals the count.
    if (fetch->index >= count) {
        diagnosticLog().error("OSS", "all config urls failed");
        fetch->promise.addResult(std::optional<AppConfig>{});
        fetch->promise.finish();
        return;
    }
    const std::size_t i = fetch->index;
    const std::string url = fetch->urls[i];
    // Handed on to decodeAnswer, so the cost logged on success covers the download and the
    // decoding together.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    diagnosticLog().info("OSS", "fetch start index=" + progress(i, count) + " url=" + masks::urlMask(url));
    QNetworkReply* reply = get(url, kFetchTimeoutMs);
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        reply->deleteLater();
        const auto cost = [&] { return " cost=" + std::to_string(timer->elapsed()) + "ms"; };
        if (!accepted(reply)) {
            diagnosticLog().warning("OSS", "fetch failed index=" + progress(i, count) + " url=" + masks::urlMask(url) + cost() +
                                               " error=" + reply->errorString().toStdString());
            ++fetch->index;
            return tryNext(fetch);
        }
        const QByteArray body = reply->readAll();
        const int status = statusOf(reply);
        // An empty body is rejected here, as it could not hold a configuration in any of the
        // accepted forms.
        if (status != 200 || body.isEmpty()) {
            diagnosticLog().warning("OSS", "fetch invalid response index=" + progress(i, count) +
                                               " status=" + std::to_string(status) + cost());
            ++fetch->index;
            return tryNext(fetch);
        }
        detach(decodeAnswer(fetch, url, timer, body), "AppConfigService.decode");
    });
}

}  // namespace

// Tells the forms apart by the first character, before and after Base64: {"a":1} is parsed
// directly, and eyJhIjoxfQ== decodes to the same object. It does not touch State, which is why
// decodeAnswer can run it on a worker.
nlohmann::json AppConfigService::parseConfig(const std::string& text) {
    if (text.starts_with('{')) return parseObject(text);
    const auto decoded = decodeBase64Utf8(text);
    // Enciphered text may itself be valid Base64, so the decoded bytes must also be UTF-8 and
    // start with "{" to count as JSON. Otherwise the original, undecoded text goes to the cipher,
    // and a failure there is final.
    if (!decoded || !decoded->starts_with('{')) return parseObject(EccCipher::decryptWithDeploymentKey(text));
    JsonMap map = parseObject(*decoded);
    auto it = map.find("encrypted");
    if (it == map.end()) return map;
    // Here a failure is not final: the surrounding object is still a usable configuration and is
    // returned as it is. On success the opened object replaces the surrounding one entirely; the
    // two are not merged.
    try {
        if (!it->is_string()) throw AppConfigDecodeError("\"encrypted\" is not a string");
        return parseObject(EccCipher::decryptWithDeploymentKey(it->get<std::string>()));
    } catch (...) {
        diagnosticLog().warning("OSS", "encrypted field decrypt failed error=" + ErrorSink::describe(std::current_exception()));
        return map;
    }
}

QFuture<std::optional<AppConfig>> AppConfigService::fetchConfig() {
    auto fetch = std::make_shared<Fetch>();
    // Copied, so setConfigUrls during a running fetch affects only later ones.
    fetch->urls = state().urls ? *state().urls : deployment().appConfigUrls;
    fetch->promise.start();
    auto future = fetch->promise.future();
    diagnosticLog().info("OSS", "fetch config start count=" + std::to_string(fetch->urls.size()));
    tryNext(fetch);
    return future;
}

void AppConfigService::setConfigUrls(std::vector<std::string> urls) {
    state().urls = std::move(urls);
}

std::optional<UpdateCheckResult> AppConfigService::checkForUpdate(const std::string& installedVersion) {
    // Without a held configuration there is no version to compare with, hence none.
    if (!state().config) return std::nullopt;
    return checkVersion(*state().config, installedVersion);
}

std::optional<AppConfig> AppConfigService::config() {
    return state().config;
}

std::optional<std::string> AppConfigService::selectedDomain() {
    return state().selectedDomain;
}

std::string AppConfigService::apiBaseUrl() {
    // The race's choice comes first, then the first listed domain while no race has finished, then
    // an empty string when nothing is loaded.
    if (state().selectedDomain) return *state().selectedDomain;
    if (state().config && !state().config->domain.empty()) return state().config->domain.front();
    return {};
}

std::vector<UserAgentOption> AppConfigService::userAgents() {
    return state().config ? state().config->userAgents : std::vector<UserAgentOption>{};
}

std::optional<std::string> AppConfigService::defaultUserAgent() {
    // userAgents returns a copy; the local keeps it alive while front is read.
    const auto options = userAgents();
    if (options.empty()) return std::nullopt;
    return options.front().value;
}

std::optional<std::string> AppConfigService::defaultUserAgentLabel() {
    const auto options = userAgents();
    if (options.empty()) return std::nullopt;
    return options.front().label;
}

// With one option labelled A for the value x, x gives A, an unknown y comes back as y, and no
// value gives the default label. The first match wins when a value is listed twice.
std::optional<std::string> AppConfigService::getUserAgentLabel(const std::optional<std::string>& value) {
    if (!value) return defaultUserAgentLabel();
    for (const auto& option : userAgents()) {
        if (option.value == *value) return option.label;
    }
    return value;
}

std::optional<std::string> AppConfigService::latencyReductionPct() {
    return state().config ? latencyPercent(state().config->latencyReductionPct) : std::nullopt;
}

std::optional<std::string> AppConfigService::minLatencyThresholdMs() {
    return state().config ? latencyThreshold(state().config->minLatencyThresholdMs) : std::nullopt;
}

// Checks only that both fields are filled. customerServiceUrl can still give none, when the type
// is one it does not know.
bool AppConfigService::hasCustomerService() {
    const auto& c = state().config;
    return c && !c->customerServiceType.empty() && !c->customerServiceToken.empty();
}

std::optional<std::string> AppConfigService::customerServiceUrl() {
    if (!hasCustomerService()) return std::nullopt;
    const auto& c = *state().config;
    std::string type = c.customerServiceType;
    // Makes the type case-insensitive, so "Crisp" matches "crisp". The unsigned char matters:
    // tolower is undefined for negative values.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto& d = deployment();
    QUrl url;
    QUrlQuery query;
    if (type == "chatwoot") {
        url = QUrl(QString::fromStdString(d.chatwootHost));
        // Replaces any path the configured host carries.
        url.setPath(QStringLiteral("/widget"));
        query.addQueryItem(QStringLiteral("website_token"), QString::fromStdString(c.customerServiceToken));
    } else if (type == "crisp") {
        url = QUrl(QString::fromStdString(d.crispHost));
        url.setPath(QStringLiteral("/chat/embed/"));
        query.addQueryItem(QStringLiteral("website_id"), QString::fromStdString(c.customerServiceToken));
    } else {
        return std::nullopt;
    }
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// The body and key of the last decode may stay, since an empty decode alone forces a new one.
void AppConfigService::resetForTest(std::optional<AppConfig> config) {
    state().config = std::move(config);
    state().selectedDomain.reset();
    state().urls.reset();
    state().decode.reset();
}

}  // namespace tessarin

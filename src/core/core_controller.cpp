/*
 * Sends requests to the core through a CoreService and turns the replies into typed results.
 * Parameters travel as JSON, records as JSON text inside "data"; `request` makes the call and runs
 * a converter on the optional answer, where no answer gives a fallback and an answer of the wrong
 * type throws into the future. Replies that can be very large, such as configurations, groups and
 * connections, are read on worker threads to keep the UI thread free. Many operations are also
 * wrapped by the diagnostic log, which gets the request's main fields and passes the future on.
 */
#include "core/core_controller.h"

#include "common/app_path.h"
#include "common/async_flow.h"
#include "common/error_sink.h"
#include "common/file_ops.h"
#include "common/print.h"
#include "common/diagnostic_log.h"
#include "core/config_generator.h"
#include "core/utf8_check.h"
#include "core/worker_tasks.h"
#include "models/json_text.h"
#include "platform/os_info.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace tessarin {
namespace {

using namespace std::chrono_literals;

std::string actionName(ActionMethod method) {
    return std::string(enumText(method));
}

std::string jsonTypeName(const Json& j) {
    return j.type_name();
}

// Kept apart from CoreCallError: this one means the core did answer, but with another type. For a
// number in place of a text the message reads "the core answered number where a text belongs",
// after the action's name.
[[noreturn]] void wrongAnswer(ActionMethod method, const Json& answer, const char* expected) {
    throw CoreAnswerTypeError(actionName(method) + ": the core answered " + jsonTypeName(answer) + " where " +
                              expected + " belongs");
}

// Each operation's answer type, with its fallback for no answer.
std::string textAnswer(ActionMethod method, const std::optional<Json>& answer, std::string fallback = {}) {
    // Only a missing answer gives the fallback. An empty text from the core is returned as it is,
    // and a JSON null is an answer of the wrong type and throws.
    if (!answer) return fallback;
    if (!answer->is_string()) wrongAnswer(method, *answer, "a text");
    return answer->get<std::string>();
}

bool boolAnswer(ActionMethod method, const std::optional<Json>& answer) {
    // A missing answer reads the same as the core saying false; callers cannot tell the two apart.
    if (!answer) return false;
    if (!answer->is_boolean()) wrongAnswer(method, *answer, "a boolean");
    return answer->get<bool>();
}

Json mapAnswer(ActionMethod method, std::optional<Json>&& answer) {
    if (!answer) return Json::object();
    if (!answer->is_object()) wrongAnswer(method, *answer, "a map");
    // The move is needed: `*answer` is not a local variable, so a plain return would copy the
    // whole map.
    return std::move(*answer);
}

// A parameter record travels as its JSON text inside "data".
template <typename R>
Json paramsText(const R& record) {
    // The result is a JSON string, not a map, so the core has to decode "data" a second time.
    return Json(Action::encodeJsonText(toJson(record)));
}

// Long texts are decoded on a worker, short ones in place.
QFuture<Json> commonToJSON(std::string text) {
    // Counted in UTF-16 units, not bytes: a text of 51,199 units is decoded in place, one of
    // 51,200 goes to a worker.
    constexpr std::size_t kWorkerLength = 51'200;
    if (checkUtf8(text).utf16Length >= kWorkerLength) return runWorker(&decodeJSONTask, std::move(text));
    // A failure in place is put into a future too, so callers see a bad text the same way
    // whichever path was taken.
    try {
        return QtFuture::makeReadyFuture(decodeJSONTask(text));
    } catch (...) {
        return QtFuture::makeExceptionalFuture<Json>(std::current_exception());
    }
}

// The reply's data: the text it was kept as, read here, or its value.
Json replyData(CoreService::Reply& reply) {
    // Consumes the reply: the text is taken out and released once it is parsed, so it does not
    // stay in memory beside the tree. The reply must hold a value, which callers check first.
    if (reply->dataText) return parseJsonText(std::exchange(reply->dataText, nullptr)->view());
    return std::move(reply->data);
}

// A missing answer is an error, never an empty configuration.
void checkConfigReply(CoreService::Reply& reply) {
    // Must run before replyData, which reads the reply without checking that there is one.
    if (!reply) throw CoreCallError(kCoreDidNotAnswer);
    if (reply->code != ResultType::success) {
        const Json data = replyData(reply);
        // An error given as a text becomes the message unchanged; other data is written out as
        // JSON, so the details are not lost.
        throw CoreCallError(data.is_string() ? data.get<std::string>() : data.dump());
    }
}

// The configuration's "rule" list as "rules", where generation reads it.
void renameRules(Json& config) {
    auto rule = config.find("rule");
    // Without a "rule" key "rules" is written as null, which generation reads as no rules.
    Json rules = rule == config.end() ? Json(nullptr) : std::move(*rule);
    // Erased before room is made: when "rule" was there its slot is now free, and reserveKeys
    // returns at once without moving entries.
    config.erase("rule");
    reserveKeys(config, 1);
    // Goes to the end of the map, or over the value of a "rules" already there.
    config["rules"] = std::move(rules);
}

// The "getConfig" reply as its caller gets it, taken apart without a copy.
ConfigTree configOfReply(CoreService::Reply reply) {
    checkConfigReply(reply);
    Json config = mapAnswer(ActionMethod::getConfig, replyData(reply));
    renameRules(config);
    return std::make_shared<Json>(std::move(config));
}

// The same with the proxy and group lists left as the answer's text.
SharedProfileConfig profileConfigOfReply(CoreService::Reply reply) {
    checkConfigReply(reply);
    // Only a text that opens as a map can have its lists left unread. Anything else takes the full
    // path, where a value that is not a map throws.
    if (!reply->dataText || reply->dataText->view().empty() || reply->dataText->view().front() != '{') {
        auto config = std::make_shared<ProfileConfig>();
        // The tree was just made and has no other owner, so it can be moved out of its pointer.
        config->tree = std::move(*configOfReply(std::move(reply)));
        return config;
    }
    // The text's ownership goes along, since the lists are kept as parts of it and read later.
    auto config = std::make_shared<ProfileConfig>(readProfileConfig(std::exchange(reply->dataText, nullptr)));
    // Only the tree is reshaped; the deferred lists are not touched.
    renameRules(config->tree);
    return config;
}

// Reads a "getConfig" answer on a worker: the socket's message goes there as
// its text, and its reading, reshaping and freeing never hold the UI thread.
template <typename T, typename Read>
QFuture<T> readConfigAnswer(CoreService& service, std::int64_t profileId, Read read) {
    // The path is worked out now, on the calling thread; the callback and the worker use nothing
    // of the controller, so they can finish after it has gone.
    const QString path = appPath().getProfilePath(profileId);
    // QPromise can only be moved, while the callback may need to be copied, hence the shared
    // pointer.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    service.invokeWhenConnectedAsText(
        ActionMethod::getConfig, Json(path.toStdString()), std::nullopt,
        [promise, read](CoreService::Reply reply) mutable {
            // Shared for the same reason: copying the task's closure copies a pointer and not the
            // reply.
            auto answer = std::make_shared<CoreService::Reply>(std::move(reply));
            QThreadPool::globalInstance()->start([promise = std::move(promise), answer = std::move(answer), read] {
                try {
                    // `read` gets the reply by value, so its text is freed on the worker as well.
                    promise->addResult(read(std::move(*answer)));
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                // Runs after a result and after an error alike; without it those waiting on the
                // future would never wake.
                promise->finish();
            });
        });
    return future;
}

}  // namespace

CoreController::CoreController(CoreService& service, CoreLifecycle& lifecycle, CoreControllerOptions options,
                               QObject* parent)
    : QObject(parent), service_(service), lifecycle_(lifecycle), options_(std::move(options)) {}

// Continuations that need nothing of the controller run where the service
// finishes its future (the UI loop), not on the controller's context: a
// controller destroyed first would leave them, and their callers, hanging.
template <typename T, typename Convert>
QFuture<T> CoreController::request(ActionMethod method, Json data, Convert convert,
                                   std::optional<std::chrono::milliseconds> timeout) {
    // `convert` runs only when the call itself succeeds; a failed call passes its exception on and
    // skips it. What `convert` throws, such as a wrong answer type, becomes the returned future's
    // exception.
    return service_.call(method, std::move(data), timeout)
        .then([convert = std::move(convert)](std::optional<Json> answer) -> T {
            return convert(std::move(answer));
        });
}

// The boolean is checked for its type and then dropped: false, or no answer at all, still finishes
// the future normally, while an answer of another type fails it.
QFuture<void> CoreController::acknowledge(ActionMethod method, Json data) {
    return request<void>(method, std::move(data), [method](std::optional<Json> answer) {
        (void)boolAnswer(method, answer);
    });
}

// --- lifecycle -------------------------------------------------------------------

QFuture<std::string> CoreController::preload() {
    return diagnosticLog().capture("Core", "preload", lifecycle_.preload());
}

QFuture<bool> CoreController::shutdown(bool isUser) {
    return diagnosticLog().capture("Core", "shutdown", lifecycle_.shutdown(isUser), Json{{"isUser", isUser}});
}

QFuture<bool> CoreController::destroy() {
    return lifecycle_.destroy();
}

// --- operations ------------------------------------------------------------------

QString CoreController::assetsDir() const {
    // A folder given in the options wins; otherwise the data lies beside the executable.
    if (!options_.assetsDir.isEmpty()) return options_.assetsDir;
    return AppPath::join(appPath().executableDirPath(), QStringLiteral("assets/data"));
}

// Runs on a worker, so it takes its paths as arguments and uses nothing of a controller.
void CoreController::initGeo(const QString& homeDir, const QString& assetsDir) {
    try {
        files::makeOwnerOnlyPath(homeDir);
        for (const char* name : kGeoDataFiles) {
            const QString target = AppPath::join(homeDir, QString::fromLatin1(name));
            // A file already there is kept, so data updated since the first start is not
            // overwritten by the bundled copy.
            if (QFileInfo::exists(target)) continue;
            QFile asset(AppPath::join(assetsDir, QString::fromLatin1(name)));
            if (!asset.open(QIODevice::ReadOnly)) {
                throw FileError("cannot read the asset " + asset.fileName().toStdString() + ": " +
                                asset.errorString().toStdString());
            }
            files::write(target, asset.readAll());
        }
    } catch (const std::exception& e) {
        CommonPrint::log(std::string("Failed to initialize geo data: ") + e.what(), LogLevel::error);
        // Rethrown after logging so that the future fails and initAfterGeo never sends the init
        // call.
        throw;
    }
}

QFuture<bool> CoreController::init(std::int64_t version) {
    // Both paths are read before the worker starts, which then has only its own copies.
    const QString home = appPath().homeDirPath();
    const QString assets = assetsDir();
    appPath().ensureHomeDir();
    // The files can be large: copied off the UI thread.
    auto geo = runWorker([assets](QString homeDir) { initGeo(homeDir, assets); }, home);
    // The copy is already running here; the coroutine waits for it, and the log's timing covers
    // both the copy and the core's answer.
    auto work = asFuture(initAfterGeo(std::move(geo), home, version));
    return diagnosticLog().capture("Core", "init", std::move(work), Json{{"version", version}, {"platform", platformName()}});
}

// Arguments are taken by value because the coroutine goes on after init has returned, when
// references to its locals would dangle.
QCoro::Task<bool> CoreController::initAfterGeo(QFuture<void> geo, QString home, std::int64_t version) {
    // Each await goes through the guard, since `request` is called on this object after the first
    // one resumes.
    const LifetimeGuard alive(this);
    // The core is told to initialise only once its data files are in place; a failed copy throws
    // from here.
    co_await alive(geo);
    const InitParams params{home.toStdString(), version};
    const auto answer = [](std::optional<Json> a) { return boolAnswer(ActionMethod::initClash, a); };
    co_return co_await alive(request<bool>(ActionMethod::initClash, paramsText(params), answer));
}

QFuture<bool> CoreController::isInit() {
    return request<bool>(ActionMethod::getIsInit, nullptr,
                         [](std::optional<Json> a) { return boolAnswer(ActionMethod::getIsInit, a); });
}

QFuture<std::string> CoreController::validateConfig(const QString& path) {
    // No answer comes back as the text kCoreDidNotAnswer and not as an exception, so the caller
    // meets it where it looks for the core's own message.
    auto work = request<std::string>(ActionMethod::validateConfig, Json(path.toStdString()), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::validateConfig, a, kCoreDidNotAnswer);
    });
    return diagnosticLog().capture("ConfigImport", "validate_config_file", std::move(work), Json{{"path", path.toStdString()}});
}

QFuture<std::string> CoreController::validateConfigWithData(const QByteArray& text) {
    // A subscription's text runs to tens of megabytes: the scratch file the
    // core reads is written on a worker.
    auto written = runWorker(
        [](QByteArray bytes) {
            // Shared so that the file can pass from the worker through the coroutine to the
            // converter, and lasts until the last of them lets go.
            auto scratch = std::make_shared<TempFile>(TempFile::create());
            // Both checks are needed: write may only fill a buffer, so a full disk can show first
            // at flush. The core opens the file by its path and must find every byte there.
            if (scratch->file().write(bytes) != bytes.size() || !scratch->file().flush())
                throw FileError("cannot write " + scratch->path().toStdString() + ": " +
                                scratch->file().errorString().toStdString());
            return scratch;
        },
        text);
    // Only the size is logged, not the subscription's text.
    return diagnosticLog().capture("ConfigImport", "validate_config_data", asFuture(validateScratch(std::move(written))),
                                   Json{{"bytes", std::int64_t(text.size())}});
}

QCoro::Task<std::string> CoreController::validateScratch(QFuture<std::shared_ptr<TempFile>> written) {
    const LifetimeGuard alive(this);
    std::shared_ptr<TempFile> scratch = co_await alive(written);
    // Read into a local first: the file's owner moves into the closure within the call below,
    // whose arguments have no fixed order of evaluation.
    const std::string path = scratch->path().toStdString();
    co_return co_await alive(request<std::string>(ActionMethod::validateConfig, Json(path),
                                                  // The scratch file goes when the answer (or its failure) is in.
                                                  [scratch = std::move(scratch)](std::optional<Json> a) {
                                                      return textAnswer(ActionMethod::validateConfig, a,
                                                                        kCoreDidNotAnswer);
                                                  }));
}

QFuture<std::string> CoreController::updateConfig(const UpdateParams& params) {
    // Without an answer this gives an empty text, unlike validateConfig; the same holds for
    // changeProxy and deleteFile.
    auto work = request<std::string>(ActionMethod::updateConfig, paramsText(params), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::updateConfig, a);
    });
    return diagnosticLog().capture("Core", "update_config", std::move(work),
                        Json{{"tunEnable", params.tun.enable},
                             {"mixedPort", params.mixedPort},
                             {"mode", std::string(enumText(params.mode))},
                             {"ipv6", params.ipv6},
                             {"logLevel", std::string(enumText(params.logLevel))}});
}

QFuture<ConfigTree> CoreController::getConfig(std::int64_t profileId) {
    // Gives the whole configuration as one tree, for callers that need to read its lists.
    return readConfigAnswer<ConfigTree>(service_, profileId, &configOfReply);
}

QFuture<SharedProfileConfig> CoreController::getProfileConfig(std::int64_t profileId) {
    // Leaves the proxy and group lists as text where it can, which needs far less memory than a
    // tree of a large profile.
    return readConfigAnswer<SharedProfileConfig>(service_, profileId, &profileConfigOfReply);
}

QFuture<SharedGroups> CoreController::getProxiesGroups(const std::string& testUrl, const DelayMap& delayMap,
                                                       const SelectedMap& selectedMap, ProxiesSortType sortType) {
    auto promise = std::make_shared<QPromise<SharedGroups>>();
    promise->start();
    auto future = promise->future();
    // The arguments are references that may be gone when the answer arrives, so everything the
    // grouping needs is copied now.
    ComputeGroupsState settings;
    settings.sortType = sortType;
    settings.delayMap = delayMap;
    settings.selectedMap = selectedMap;
    settings.defaultTestUrl = testUrl;
    // The answer can list every proxy of a big subscription: on this thread
    // it is only handed on, as the text it came in; the records, grouping,
    // the debug line and the freeing all happen on a worker.
    service_.invokeWhenConnectedAsText(
        ActionMethod::getProxies, nullptr, std::nullopt,
        [promise, settings = std::move(settings)](CoreService::Reply reply) mutable {
            // Stays null when there is no reply or the reply holds no text; the worker then gives
            // empty groups and not an error.
            std::shared_ptr<const JsonText> text;
            if (reply) text = std::move(reply->dataText);
            // The rest of the reply is dropped here; only the pointer to its text travels on.
            reply.reset();
            (void)QtConcurrent::run([promise, settings = std::move(settings), text = std::move(text)]() mutable {
                try {
                    if (text) {
                        // Points into `text`, so it must not be used once `text` is reset below.
                        const std::string_view view = text->view();
                        // A data that is not a map is refused as before; an
                        // empty answer is an empty map.
                        if (view.empty() || view.front() != '{')
                            (void)mapAnswer(ActionMethod::getProxies, parseJsonText(view));
                        auto answer = groupsOfAnswer(view, settings, kDeveloperLines);
                        // The records are built: the answer's text goes now, before the
                        // page builds its own from them, not when this task ends.
                        text.reset();
                        if (kDeveloperLines)
                            CommonPrint::log(answer.globalLine,
                                             answer.globalFound ? LogLevel::info : LogLevel::warning);
                        // Published only after the text has been let go, so a waiting caller does
                        // not start building its own records while it is still held.
                        promise->addResult(shareGroups(std::move(answer.groups)));
                    } else {
                        promise->addResult(shareGroups({}));
                    }
                } catch (...) {
                    promise->setException(std::current_exception());
                }
                // Outside the try, so the future ends whether the groups were built or an error
                // was stored.
                promise->finish();
            });
        });
    return future;
}

QFuture<std::string> CoreController::changeProxy(const ChangeProxyParams& params) {
    auto work = request<std::string>(ActionMethod::changeProxy, paramsText(params), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::changeProxy, a);
    });
    return diagnosticLog().capture("Core", "change_proxy", std::move(work),
                        Json{{"group", params.groupName}, {"proxy", params.proxyName}});
}

QFuture<Traffic> CoreController::traffic(ActionMethod method, bool onlyStatisticsProxy) {
    return request<Traffic>(method, Json(onlyStatisticsProxy), [method](std::optional<Json> a) {
        // Two layers: the answer is a JSON string whose content is itself JSON, so it is parsed
        // again here.
        const std::string text = textAnswer(method, a);
        // No answer and an empty text both give a default Traffic, since an empty text cannot be
        // parsed.
        if (text.empty()) return Traffic{};
        return fromJson<Traffic>(parseJsonText(text));
    });
}

QFuture<Traffic> CoreController::getTraffic(bool onlyStatisticsProxy) {
    return traffic(ActionMethod::getTraffic, onlyStatisticsProxy);
}

QFuture<Traffic> CoreController::getTotalTraffic(bool onlyStatisticsProxy) {
    return traffic(ActionMethod::getTotalTraffic, onlyStatisticsProxy);
}

// The future is dropped, so the caller is not told whether the reset took place; startLog and
// stopLog work the same way.
void CoreController::resetTraffic() {
    (void)service_.call(ActionMethod::resetTraffic);
}

QFuture<Delay> CoreController::getDelay(const std::string& url, const std::string& proxyName) {
    const TestDelayParams params{proxyName, 5000, url};
    const Json fields{{"proxy", proxyName}, {"url", url}};
    // The limit from the options goes with the call as its time-out, apart from the figure inside
    // the parameters, which is sent to the core.
    auto work = request<Delay>(
        ActionMethod::asyncTestDelay, paramsText(params),
        [url, proxyName, fields](std::optional<Json> a) {
            // No answer is turned into the JSON text of a delay of -1 and then read like a real
            // one, so both cases share one path and the caller gets a Delay for this proxy and
            // URL.
            const std::string fallback = Action::encodeJsonText(toJson(Delay{proxyName, url, -1}));
            const Delay delay = fromJson<Delay>(parseJsonText(textAnswer(ActionMethod::asyncTestDelay, a, fallback)));
            Json result = fields;
            result["delay"] = delay.value ? Json(*delay.value) : Json(nullptr);
            // A separate event, because the capture below records only that the call finished and
            // how long it took, not the delay measured.
            diagnosticLog().event("Core", "test_delay", DiagnosticLogLevel::info, "result", {}, result);
            return delay;
        },
        options_.delayLimit);
    return diagnosticLog().capture("Core", "test_delay", std::move(work), fields);
}

QFuture<std::vector<TrackerInfo>> CoreController::getConnections() {
    // Thousands of connections are megabytes of text, read twice (the answer
    // is a JSON text inside the message): the reading, the records and the
    // freeing of the text all happen on a worker. The future finishes there;
    // callers take the list on their own context.
    return service_.call(ActionMethod::getConnections)
        .then(QtFuture::Launch::Async, [](QFuture<std::optional<Json>> reply) {
            // Done inside a lambda so that the copied answer and its text are freed as soon as the
            // tree is built, before the records add to the memory in use.
            const Json answer = [&] {
                // A copy: a continuation must leave its future whole.
                const std::optional<Json> a = reply.result();
                // An empty text is not JSON: the caller keeps its previous list.
                return parseJsonText(textAnswer(ActionMethod::getConnections, a));
            }();
            std::vector<TrackerInfo> out;
            auto list = answer.find("connections");
            // An absent or null list means no connections and gives an empty result, not an error.
            if (list == answer.end() || list->is_null()) return out;
            out.reserve(list->size());
            // One record that cannot be read fails the whole future; no partial list is returned.
            for (const auto& item : *list) out.push_back(fromJson<TrackerInfo>(item));
            return out;
        });
}

QFuture<void> CoreController::closeConnections() {
    return acknowledge(ActionMethod::closeConnections);
}

QFuture<void> CoreController::resetConnections() {
    return acknowledge(ActionMethod::resetConnections);
}

QFuture<void> CoreController::closeConnection(const std::string& id) {
    return acknowledge(ActionMethod::closeConnection, Json(id));
}

QFuture<std::vector<ExternalProvider>> CoreController::getExternalProviders() {
    return service_.call(ActionMethod::getExternalProviders)
        .then(
              [](std::optional<Json> a) {
                  const std::string text = textAnswer(ActionMethod::getExternalProviders, a);
                  // Both branches return a future, because commonToJSON may go to a worker; unwrap
                  // below then flattens the nested future. An empty text, which also stands for no
                  // answer, counts as an empty list.
                  if (text.empty()) return QtFuture::makeReadyFuture(Json::array());
                  return commonToJSON(text);
              })
        .unwrap()
        .then([](Json list) {
            std::vector<ExternalProvider> out;
            // Checked before the loop, since iterating a JSON map would walk its values as if they
            // were providers.
            if (!list.is_array()) wrongAnswer(ActionMethod::getExternalProviders, list, "a list");
            for (const auto& item : list) out.push_back(fromJson<ExternalProvider>(item));
            return out;
        });
}

QFuture<std::optional<ExternalProvider>> CoreController::getExternalProvider(const std::string& name) {
    return request<std::optional<ExternalProvider>>(
        ActionMethod::getExternalProvider, Json(name), [](std::optional<Json> a) -> std::optional<ExternalProvider> {
            const std::string text = textAnswer(ActionMethod::getExternalProvider, a);
            // Means that the core knows no such provider or gave no answer; the caller cannot tell
            // which.
            if (text.empty()) return std::nullopt;
            return fromJson<ExternalProvider>(parseJsonText(text));
        });
}

QFuture<std::string> CoreController::updateGeoData(const UpdateGeoDataParams& params) {
    // No answer is reported as the text kCoreDidNotAnswer, as in the provider updates below, so it
    // is not mistaken for an empty text from the core.
    auto work = request<std::string>(ActionMethod::updateGeoData, paramsText(params), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::updateGeoData, a, kCoreDidNotAnswer);
    });
    return diagnosticLog().capture("Core", "update_geo_data", std::move(work),
                        Json{{"geoType", params.geoType}, {"geoName", params.geoName}});
}

QFuture<std::string> CoreController::updateExternalProvider(const std::string& name) {
    auto work = request<std::string>(ActionMethod::updateExternalProvider, Json(name), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::updateExternalProvider, a, kCoreDidNotAnswer);
    });
    return diagnosticLog().capture("Core", "update_external_provider", std::move(work), Json{{"provider", name}});
}

QFuture<std::string> CoreController::sideLoadExternalProvider(const std::string& text, const std::string& name) {
    auto work = request<std::string>(ActionMethod::sideLoadExternalProvider,
                                     paramsText(SideLoadProviderParams{name, text}), [](std::optional<Json> a) {
                                         return textAnswer(ActionMethod::sideLoadExternalProvider, a,
                                                           kCoreDidNotAnswer);
                                     });
    return diagnosticLog().capture("Core", "side_load_external_provider", std::move(work),
                        Json{{"provider", name}, {"bytes", std::int64_t(text.size())}});
}

void CoreController::startLog() {
    (void)service_.call(ActionMethod::startLog);
}

void CoreController::stopLog() {
    (void)service_.call(ActionMethod::stopLog);
}

QFuture<bool> CoreController::startListener() {
    // The request is sent while the arguments are evaluated, before capture takes its start time.
    // No answer counts as false, as in stopListener.
    return diagnosticLog().capture("Core", "start_listener",
                        request<bool>(ActionMethod::startListener, nullptr, [](std::optional<Json> a) {
                            return boolAnswer(ActionMethod::startListener, a);
                        }));
}

QFuture<bool> CoreController::stopListener() {
    return diagnosticLog().capture("Core", "stop_listener",
                        request<bool>(ActionMethod::stopListener, nullptr, [](std::optional<Json> a) {
                            return boolAnswer(ActionMethod::stopListener, a);
                        }));
}

QFuture<void> CoreController::crash() {
    // A core that goes down without replying is not a type error: a missing answer passes as an
    // acknowledgement.
    return acknowledge(ActionMethod::crash);
}

QFuture<std::string> CoreController::setupConfig(const SetupParams& params, const std::function<void()>& preloadInvoke,
                                                  const SetupState& state) {
    // Sent before preloadInvoke runs, so the two overlap. `params` is all the core gets from here;
    // `state` serves only the log fields below.
    auto work = request<std::string>(ActionMethod::setupConfig, paramsText(params), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::setupConfig, a, kCoreDidNotAnswer);
    });
    // Rules and groups are logged as counts, which keeps the entry small however large the profile
    // is.
    auto captured = diagnosticLog().capture("Core", "setup_config", std::move(work),
                                 Json{{"selectedCount", std::int64_t(params.selectedMap.size())},
                                      {"testUrl", params.testUrl},
                                      {"profileId", state.profileId ? Json(*state.profileId) : Json(nullptr)},
                                      {"overwriteType", std::string(enumText(state.overwriteType))},
                                      {"rules", std::int64_t(state.rules.size())},
                                      {"proxyGroups", std::int64_t(state.proxyGroups.size())},
                                      {"addedRules", std::int64_t(state.addedRules.size())},
                                      {"overrideDns", state.overrideDns}});
    // Runs while the core works on the set-up, whether or not it answers.
    if (preloadInvoke) guarded("CoreController::setupConfig preload", preloadInvoke);
    // The caller's future depends on the core's answer alone; preloadInvoke has already returned
    // by now and has no part in the result.
    return captured;
}

QFuture<std::string> CoreController::deleteFile(const QString& path) {
    // The path goes as a plain JSON string, not as an encoded record, like the paths and names in
    // the other calls with a single argument.
    return request<std::string>(ActionMethod::deleteFile, Json(path.toStdString()), [](std::optional<Json> a) {
        return textAnswer(ActionMethod::deleteFile, a);
    });
}

}  // namespace tessarin

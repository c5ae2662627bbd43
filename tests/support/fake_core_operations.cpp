/*
 * Logs each call and answers it from scripts the test set up beforehand. Most operations only turn
 * their arguments into texts and hand them to one template, which records the call, takes the
 * scripted answer and settles the future, at once or when the test releases it. Scripts, holds and
 * waiting calls are kept in maps keyed by the operation's name, so the name a test uses must match
 * the one passed here exactly. There is no locking, so calls and scripting belong on one thread.
 */
#include "support/fake_core_operations.h"

#include <QPromise>

#include <stdexcept>

namespace tessarin::test {

std::vector<std::string> FakeCoreOperations::operations() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.operation);
    return out;
}

// A call without arguments adds an empty string, so the result keeps one entry per call and its
// positions match the call order.
std::vector<std::string> FakeCoreOperations::argumentsOf(const std::string& operation) const {
    std::vector<std::string> out;
    for (const auto& call : calls_)
        if (call.operation == operation) out.push_back(call.arguments.empty() ? std::string() : call.arguments[0]);
    return out;
}

int FakeCoreOperations::count(const std::string& operation) const {
    int n = 0;
    for (const auto& call : calls_) n += call.operation == operation ? 1 : 0;
    return n;
}

// Queued answers are used up first, then the standing one repeats: with 1 queued and 2 standing,
// three calls get 1, 2, 2. An operation never scripted gives an empty value, which the callers
// turn into the empty answer of the type.
std::any FakeCoreOperations::next(const std::string& operation) {
    auto it = scripts_.find(operation);
    if (it == scripts_.end()) return {};
    if (!it->second.queued.empty()) {
        std::any value = std::move(it->second.queued.front());
        it->second.queued.pop_front();
        return value;
    }
    return it->second.standing;
}

template <typename T>
QFuture<T> FakeCoreOperations::reply(const std::string& operation, std::vector<std::string> arguments) {
    calls_.push_back({operation, std::move(arguments)});
    // The answer is picked at the time of the call, even if the call is then held. Scripting the
    // operation again before release() does not change what this call gets.
    const std::any scripted = next(operation);
    // Shared because QPromise can only be moved, while the std::function that stores a held call
    // needs a copyable callable.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    auto settle = [promise, scripted, operation] {
        // The pointer form of any_cast gives null on another type instead of throwing, so the
        // possible types can be tried in turn. For a void operation anything but a Failure counts
        // as success.
        if (const auto* failure = std::any_cast<Failure>(&scripted)) {
            promise->setException(std::make_exception_ptr(CoreCallError(failure->message)));
        } else if constexpr (!std::is_void_v<T>) {
            if (!scripted.has_value()) {
                // A configuration is never null: the empty answer is a null tree.
                if constexpr (std::is_same_v<T, ConfigTree>) promise->addResult(std::make_shared<Json>());
                else promise->addResult(T{});
            } else if (const auto* value = std::any_cast<T>(&scripted)) {
                // The match is on the exact type: a string literal scripted without std::string is
                // stored as const char* and ends in the logic_error below.
                promise->addResult(*value);
            } else if constexpr (std::is_same_v<T, ConfigTree>) {
                // A configuration scripted as a plain Json: each call gets a tree of its own.
                const auto* plain = std::any_cast<Json>(&scripted);
                if (!plain) throw std::logic_error("scripted answer of " + operation + " has the wrong type");
                promise->addResult(std::make_shared<Json>(*plain));
            } else {
                // Thrown out of the operation itself, or out of release() for a held call, and not
                // delivered through the future, so a mistake in a test's script is not taken for a
                // failure of the core.
                throw std::logic_error("scripted answer of " + operation + " has the wrong type");
            }
        }
        promise->finish();
    };
    QFuture<T> future = promise->future();
    // Each hold() covers one call. After two of them, three calls leave the first two waiting
    // while the third is answered at once, so answers can arrive out of order.
    if (auto hold = holds_.find(operation); hold != holds_.end() && hold->second > 0) {
        --hold->second;
        held_[operation].push_back(std::move(settle));
        return future;
    }
    settle();
    return future;
}

bool FakeCoreOperations::release(const std::string& operation) {
    auto it = held_.find(operation);
    if (it == held_.end() || it->second.empty()) return false;
    // Taken off the queue before it runs, because settling can run continuations that call this
    // object again, even release() for the same operation.
    auto settle = std::move(it->second.front());
    it->second.pop_front();
    settle();
    return true;
}

// Counts calls that are waiting, not holds that no call has used yet.
std::size_t FakeCoreOperations::heldCount(const std::string& operation) const {
    auto it = held_.find(operation);
    return it == held_.end() ? 0 : it->second.size();
}

QFuture<std::string> FakeCoreOperations::preload() { return reply<std::string>("preload", {}); }
QFuture<bool> FakeCoreOperations::init(std::int64_t version) {
    return reply<bool>("init", {std::to_string(version)});
}
QFuture<bool> FakeCoreOperations::isInit() { return reply<bool>("isInit", {}); }
bool FakeCoreOperations::isCompleted() const { return completed_; }
QFuture<bool> FakeCoreOperations::shutdown(bool isUser) {
    return reply<bool>("shutdown", {isUser ? "true" : "false"});
}
QFuture<bool> FakeCoreOperations::destroy() { return reply<bool>("destroy", {}); }
QFuture<ConfigTree> FakeCoreOperations::getConfig(std::int64_t profileId) {
    return reply<ConfigTree>("getConfig", {std::to_string(profileId)});
}
QFuture<std::string> FakeCoreOperations::setupConfig(const SetupParams& params,
                                                     const std::function<void()>& preloadInvoke,
                                                     const SetupState& state) {
    // The call is logged before the callback runs, so operations started by the callback come
    // later in the log. The callback runs even when the answer is a failure or is held.
    auto answer = reply<std::string>("setupConfig", {toJson(params).dump(), toString(state)});
    if (preloadInvoke) preloadInvoke();
    return answer;
}
QFuture<std::string> FakeCoreOperations::updateConfig(const UpdateParams& params) {
    return reply<std::string>("updateConfig", {toJson(params).dump()});
}
QFuture<std::string> FakeCoreOperations::validateConfig(const QString& path) {
    return reply<std::string>("validateConfig", {path.toStdString()});
}
QFuture<std::string> FakeCoreOperations::validateConfigWithData(const QByteArray& text) {
    return reply<std::string>("validateConfigWithData", {text.toStdString()});
}
QFuture<bool> FakeCoreOperations::startListener() { return reply<bool>("startListener", {}); }
QFuture<bool> FakeCoreOperations::stopListener() { return reply<bool>("stopListener", {}); }
QFuture<Traffic> FakeCoreOperations::getTraffic(bool onlyStatisticsProxy) {
    return reply<Traffic>("getTraffic", {onlyStatisticsProxy ? "true" : "false"});
}
QFuture<Traffic> FakeCoreOperations::getTotalTraffic(bool onlyStatisticsProxy) {
    return reply<Traffic>("getTotalTraffic", {onlyStatisticsProxy ? "true" : "false"});
}
// There is no future to answer, so only the log sees this call; scripts and holds for it have no
// effect.
void FakeCoreOperations::resetTraffic() { calls_.push_back({"resetTraffic", {}}); }
// Does not go through reply(), because two answer types are accepted. As a result hold() has no
// effect here and the future is always finished on return. The delay and selection maps are not
// logged.
QFuture<SharedGroups> FakeCoreOperations::getProxiesGroups(const std::string& testUrl, const DelayMap&,
                                                          const SelectedMap&, ProxiesSortType sortType) {
    calls_.push_back({"getProxiesGroups", {testUrl, toString(sortType)}});
    const std::any scripted = next("getProxiesGroups");
    if (const auto* failure = std::any_cast<Failure>(&scripted))
        return QtFuture::makeExceptionalFuture<SharedGroups>(std::make_exception_ptr(CoreCallError(failure->message)));
    // A shared list is handed on as the same object, so a test can check identity; a plain vector
    // is wrapped anew for each call.
    if (const auto* shared = std::any_cast<SharedGroups>(&scripted); shared && *shared)
        return QtFuture::makeReadyFuture(*shared);
    if (const auto* groups = std::any_cast<std::vector<Group>>(&scripted))
        return QtFuture::makeReadyFuture(shareGroups(*groups));
    // A null SharedGroups passes this check and is answered with an empty list, just like an
    // unscripted call.
    if (scripted.has_value() && !std::any_cast<SharedGroups>(&scripted))
        throw std::logic_error("scripted answer of getProxiesGroups has the wrong type");
    return QtFuture::makeReadyFuture(shareGroups({}));
}
QFuture<std::string> FakeCoreOperations::changeProxy(const ChangeProxyParams& params) {
    return reply<std::string>("changeProxy", {params.groupName, params.proxyName});
}
QFuture<std::vector<TrackerInfo>> FakeCoreOperations::getConnections() {
    return reply<std::vector<TrackerInfo>>("getConnections", {});
}
QFuture<void> FakeCoreOperations::closeConnection(const std::string& id) { return reply<void>("closeConnection", {id}); }
QFuture<std::string> FakeCoreOperations::updateGeoData(const UpdateGeoDataParams& params) {
    return reply<std::string>("updateGeoData", {params.geoType, params.geoName});
}
QFuture<void> FakeCoreOperations::closeConnections() { return reply<void>("closeConnections", {}); }
QFuture<void> FakeCoreOperations::resetConnections() { return reply<void>("resetConnections", {}); }
QFuture<std::vector<ExternalProvider>> FakeCoreOperations::getExternalProviders() {
    return reply<std::vector<ExternalProvider>>("getExternalProviders", {});
}
QFuture<std::optional<ExternalProvider>> FakeCoreOperations::getExternalProvider(const std::string& name) {
    return reply<std::optional<ExternalProvider>>("getExternalProvider", {name});
}
QFuture<std::string> FakeCoreOperations::updateExternalProvider(const std::string& name) {
    return reply<std::string>("updateExternalProvider", {name});
}
QFuture<std::string> FakeCoreOperations::sideLoadExternalProvider(const std::string& text, const std::string& name) {
    // Logged with the name first, unlike the parameters, so that argumentsOf() lists provider
    // names and not whole texts.
    return reply<std::string>("sideLoadExternalProvider", {name, text});
}
QFuture<Delay> FakeCoreOperations::getDelay(const std::string& url, const std::string& proxyName) {
    // A scripted failure skips this continuation and reaches the caller unchanged.
    return reply<Delay>("getDelay", {proxyName, url}).then([url, proxyName](Delay delay) {
        // Has to look at the name before it is overwritten: an empty name with no value marks the
        // default answer, which becomes -1. A scripted Delay that carries a name keeps its value
        // even when that is unset.
        if (delay.name.empty() && !delay.value) delay.value = -1;
        delay.name = proxyName;
        delay.url = url;
        return delay;
    });
}
QFuture<std::string> FakeCoreOperations::deleteFile(const QString& path) {
    return reply<std::string>("deleteFile", {path.toStdString()});
}

}  // namespace tessarin::test

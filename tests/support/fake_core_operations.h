#pragma once

// A scriptable stand-in for the core's operations, for the state holders and
// actions: every call is logged with its arguments as texts; each answer
// comes from the operation's queue of scripted answers, else its standing
// answer, else the empty answer of its type. A scripted failure fails that
// call's future with CoreCallError.
//
//   FakeCoreOperations core;
//   core.answer("deleteFile", std::string("not allowed"));  // the next deleteFile
//   core.answerAlways("getExternalProviders", providers);
//   core.fail("getConfig", "profile missing");
//   EXPECT_EQ(core.argumentsOf("deleteFile"), ...);

#include "core/core_controller.h"
#include "core/core_operations.h"

#include <any>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessarin::test {

class FakeCoreOperations final : public CoreOperations {
public:
    struct Call {
        std::string operation;
        std::vector<std::string> arguments;
    };

    // The value type must be the operation's (std::string for the text
    // answers, ...); void operations only fail or succeed. getConfig takes a
    // Json (each call gets a copy) or a ConfigTree (handed on as it is, once).
    // getProxiesGroups takes a std::vector<Group> or a SharedGroups.
    template <typename T>
    void answer(const std::string& operation, T value) {
        scripts_[operation].queued.emplace_back(std::move(value));
    }
    template <typename T>
    void answerAlways(const std::string& operation, T value) {
        scripts_[operation].standing = std::move(value);
    }
    void fail(const std::string& operation, std::string message) {
        scripts_[operation].queued.emplace_back(Failure{std::move(message)});
    }
    void failAlways(const std::string& operation, std::string message) {
        scripts_[operation].standing = Failure{std::move(message)};
    }
    void setCompleted(bool completed) { completed_ = completed; }
    // The next call of the operation gets its answer only at release():
    // a core that is slow to answer.
    void hold(const std::string& operation) { ++holds_[operation]; }
    // Answers the oldest held call of the operation; false when none waits.
    bool release(const std::string& operation);
    [[nodiscard]] std::size_t heldCount(const std::string& operation) const;

    [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
    [[nodiscard]] std::vector<std::string> operations() const;
    // The first argument of every call of the operation, in call order.
    [[nodiscard]] std::vector<std::string> argumentsOf(const std::string& operation) const;
    [[nodiscard]] int count(const std::string& operation) const;
    void clearCalls() { calls_.clear(); }

    QFuture<std::string> preload() override;
    QFuture<bool> init(std::int64_t version) override;
    QFuture<bool> isInit() override;
    [[nodiscard]] bool isCompleted() const override;
    QFuture<bool> shutdown(bool isUser) override;
    QFuture<bool> destroy() override;
    QFuture<ConfigTree> getConfig(std::int64_t profileId) override;
    QFuture<std::string> setupConfig(const SetupParams& params, const std::function<void()>& preloadInvoke,
                                     const SetupState& state) override;
    QFuture<std::string> updateConfig(const UpdateParams& params) override;
    QFuture<std::string> validateConfig(const QString& path) override;
    QFuture<std::string> validateConfigWithData(const QByteArray& text) override;
    QFuture<bool> startListener() override;
    QFuture<bool> stopListener() override;
    QFuture<Traffic> getTraffic(bool onlyStatisticsProxy) override;
    QFuture<Traffic> getTotalTraffic(bool onlyStatisticsProxy) override;
    void resetTraffic() override;
    QFuture<SharedGroups> getProxiesGroups(const std::string& testUrl, const DelayMap& delayMap,
                                           const SelectedMap& selectedMap, ProxiesSortType sortType) override;
    QFuture<std::string> changeProxy(const ChangeProxyParams& params) override;
    QFuture<std::vector<TrackerInfo>> getConnections() override;
    // Argument: the id.
    QFuture<void> closeConnection(const std::string& id) override;
    QFuture<void> closeConnections() override;
    QFuture<void> resetConnections() override;
    // Arguments: type, file name.
    QFuture<std::string> updateGeoData(const UpdateGeoDataParams& params) override;
    QFuture<std::vector<ExternalProvider>> getExternalProviders() override;
    QFuture<std::optional<ExternalProvider>> getExternalProvider(const std::string& name) override;
    QFuture<std::string> updateExternalProvider(const std::string& name) override;
    // Arguments: name, text.
    QFuture<std::string> sideLoadExternalProvider(const std::string& text, const std::string& name) override;
    // Arguments: proxy name, URL; the standing answer is a Delay (its name
    // and URL are replaced by the call's), else the value -1.
    QFuture<Delay> getDelay(const std::string& url, const std::string& proxyName) override;
    QFuture<std::string> deleteFile(const QString& path) override;

private:
    struct Failure {
        std::string message;
    };
    struct Script {
        std::deque<std::any> queued;
        std::any standing;
    };

    template <typename T>
    QFuture<T> reply(const std::string& operation, std::vector<std::string> arguments);
    std::any next(const std::string& operation);

    std::map<std::string, Script> scripts_;
    std::map<std::string, int> holds_;
    std::map<std::string, std::deque<std::function<void()>>> held_;
    std::vector<Call> calls_;
    bool completed_ = true;
};

}  // namespace tessarin::test

#pragma once

#include "core/core_lifecycle.h"
#include "core/core_operations.h"
#include "core/core_service.h"
#include "core/proxy_grouping.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"
#include "models/view_state.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <qcoro6/qcoro/qcorofwd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessarin {

class TempFile;

// The core answered with another JSON type than the operation's.
class CoreAnswerTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure the core reported, or no answer where one is needed.
class CoreCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What validateConfig, setupConfig, getConfig and the provider and geodata
// updates give when the core was not connected in time or did not answer: an
// error, never success.
inline constexpr const char* kCoreDidNotAnswer = "core did not answer";

// The four geodata files, in the order they are copied.
inline constexpr const char* kGeoDataFiles[] = {"GEOIP.metadb", "GEOIP.dat", "GEOSITE.dat", "ASN.mmdb"};

struct CoreControllerOptions {
    std::chrono::milliseconds delayLimit{6'000};
    // Where the application's geodata files are; empty: "assets/data" beside
    // the executable.
    QString assetsDir;
};

// One method per core operation: the argument, the time limit, the value
// used when no answer came, and the record the caller gets.
class CoreController final : public QObject, public CoreOperations {
    Q_OBJECT
public:
    CoreController(CoreService& service, CoreLifecycle& lifecycle, CoreControllerOptions options = {},
                   QObject* parent = nullptr);

    // Lifecycle.
    QFuture<std::string> preload() override;
    QFuture<bool> shutdown(bool isUser) override;
    QFuture<bool> destroy() override;
    [[nodiscard]] bool isCompleted() const override { return lifecycle_.isCompleted(); }

    QFuture<bool> init(std::int64_t version) override;
    QFuture<bool> isInit() override;
    // "" when the core accepts the file, else its error text.
    QFuture<std::string> validateConfig(const QString& path) override;
    QFuture<std::string> validateConfigWithData(const QByteArray& text) override;
    QFuture<std::string> updateConfig(const UpdateParams& params) override;
    // The parsed profile with its "rule" list under "rules"; fails with the
    // core's message.
    QFuture<ConfigTree> getConfig(std::int64_t profileId) override;
    QFuture<SharedProfileConfig> getProfileConfig(std::int64_t profileId) override;
    QFuture<SharedGroups> getProxiesGroups(const std::string& testUrl, const DelayMap& delayMap,
                                           const SelectedMap& selectedMap, ProxiesSortType sortType) override;
    QFuture<std::string> changeProxy(const ChangeProxyParams& params) override;
    QFuture<Traffic> getTraffic(bool onlyStatisticsProxy) override;
    QFuture<Traffic> getTotalTraffic(bool onlyStatisticsProxy) override;
    void resetTraffic() override;
    QFuture<Delay> getDelay(const std::string& url, const std::string& proxyName) override;
    QFuture<std::vector<TrackerInfo>> getConnections() override;
    QFuture<void> closeConnections() override;
    QFuture<void> resetConnections() override;
    QFuture<void> closeConnection(const std::string& id) override;
    QFuture<std::vector<ExternalProvider>> getExternalProviders() override;
    QFuture<std::optional<ExternalProvider>> getExternalProvider(const std::string& name) override;
    QFuture<std::string> updateGeoData(const UpdateGeoDataParams& params) override;
    QFuture<std::string> updateExternalProvider(const std::string& name) override;
    QFuture<std::string> sideLoadExternalProvider(const std::string& text, const std::string& name) override;
    void startLog();
    void stopLog();
    QFuture<bool> startListener() override;
    QFuture<bool> stopListener() override;
    QFuture<void> crash();
    // Starts the call, runs preloadInvoke at once without waiting, then gives
    // the answer ("" when accepted).
    QFuture<std::string> setupConfig(const SetupParams& params, const std::function<void()>& preloadInvoke,
                                     const SetupState& state) override;
    QFuture<std::string> deleteFile(const QString& path) override;

    // Copies each geodata file missing from the home out of assetsDir.
    // Throws on failure (after logging it).
    static void initGeo(const QString& homeDir, const QString& assetsDir);
    [[nodiscard]] QString assetsDir() const;

private:
    QCoro::Task<bool> initAfterGeo(QFuture<void> geo, QString home, std::int64_t version);
    QCoro::Task<std::string> validateScratch(QFuture<std::shared_ptr<TempFile>> written);
    template <typename T, typename Convert>
    QFuture<T> request(ActionMethod method, Json data, Convert convert,
                       std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    QFuture<Traffic> traffic(ActionMethod method, bool onlyStatisticsProxy);
    QFuture<void> acknowledge(ActionMethod method, Json data = nullptr);

    CoreService& service_;
    CoreLifecycle& lifecycle_;
    CoreControllerOptions options_;
};

}  // namespace tessarin

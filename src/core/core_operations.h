#pragma once

// The core's operations as the state holders and actions call them. The
// application hands in its CoreController; tests hand in a scriptable fake
// (tests/support/fake_core_operations.h). Every call runs on the UI loop and
// answers through a future; what an empty answer gives is said per call.

#include "core/deferred_lists.h"
#include "core/proxy_grouping.h"
#include "models/core_messages.h"
#include "models/core_payloads.h"
#include "models/group_list.h"
#include "models/view_state.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessarin {

// A parsed profile: each call's own tree, handed on and never copied (a
// large one is hundreds of megabytes); its caller may take it apart.
using ConfigTree = std::shared_ptr<Json>;

class CoreOperations {
public:
    virtual ~CoreOperations() = default;

    // --- process --------------------------------------------------------------
    // Starts the core and completes once its pipe is connected; fails when
    // the start fails.
    virtual QFuture<std::string> preload() = 0;
    // Geodata in place, then the core initialised with the home and the
    // operating system's major version.
    virtual QFuture<bool> init(std::int64_t version) = 0;
    // No answer counts as false.
    virtual QFuture<bool> isInit() = 0;
    [[nodiscard]] virtual bool isCompleted() const = 0;
    virtual QFuture<bool> shutdown(bool isUser) = 0;
    virtual QFuture<bool> destroy() = 0;

    // --- configuration ----------------------------------------------------------
    // The parsed profile with "rule" moved to "rules"; fails with the core's
    // message. Never null.
    virtual QFuture<ConfigTree> getConfig(std::int64_t profileId) = 0;
    // The same for generating the core's configuration from it: its proxy
    // and group lists may stay text (see deferred_lists.h). Never null.
    virtual QFuture<SharedProfileConfig> getProfileConfig(std::int64_t profileId) {
        return getConfig(profileId).then(QtFuture::Launch::Sync, [](ConfigTree tree) {
            auto config = std::make_shared<ProfileConfig>();
            config->tree = std::move(*tree);
            return config;
        });
    }
    // "" when accepted, else the core's message; preloadInvoke starts right
    // after the request went out.
    virtual QFuture<std::string> setupConfig(const SetupParams& params, const std::function<void()>& preloadInvoke,
                                             const SetupState& state) = 0;
    virtual QFuture<std::string> updateConfig(const UpdateParams& params) = 0;
    // "" when the file (or text) is a valid configuration, else why not.
    virtual QFuture<std::string> validateConfig(const QString& path) = 0;
    virtual QFuture<std::string> validateConfigWithData(const QByteArray& text) = 0;

    // --- run and traffic ----------------------------------------------------------
    virtual QFuture<bool> startListener() = 0;
    virtual QFuture<bool> stopListener() = 0;
    // An empty answer gives zero.
    virtual QFuture<Traffic> getTraffic(bool onlyStatisticsProxy) = 0;
    virtual QFuture<Traffic> getTotalTraffic(bool onlyStatisticsProxy) = 0;
    virtual void resetTraffic() = 0;

    // --- proxies and providers ----------------------------------------------------
    // The groups of the core's proxy list, members sorted: decoded and built
    // off the UI thread and handed over finished (never null; an empty answer
    // gives no groups).
    virtual QFuture<SharedGroups> getProxiesGroups(const std::string& testUrl, const DelayMap& delayMap,
                                                   const SelectedMap& selectedMap, ProxiesSortType sortType) = 0;
    virtual QFuture<std::string> changeProxy(const ChangeProxyParams& params) = 0;
    // The connections the core tracks now; an empty answer fails, so a
    // caller can keep what it shows.
    virtual QFuture<std::vector<TrackerInfo>> getConnections() = 0;
    virtual QFuture<void> closeConnection(const std::string& id) = 0;
    virtual QFuture<void> closeConnections() = 0;
    virtual QFuture<void> resetConnections() = 0;
    // "" when the core downloaded the file, else the error.
    virtual QFuture<std::string> updateGeoData(const UpdateGeoDataParams& params) = 0;
    // An empty answer gives an empty list / none.
    virtual QFuture<std::vector<ExternalProvider>> getExternalProviders() = 0;
    virtual QFuture<std::optional<ExternalProvider>> getExternalProvider(const std::string& name) = 0;
    // "" on success, else the core's message ("core did not answer" without one).
    virtual QFuture<std::string> updateExternalProvider(const std::string& name) = 0;
    // Replaces the provider's content with `text`; the core checks it and
    // writes its file only when it accepts it. "" on success, else the core's
    // message ("core did not answer" without one).
    virtual QFuture<std::string> sideLoadExternalProvider(const std::string& text, const std::string& name) = 0;
    // One delay test of the proxy against the URL; no answer gives -1.
    virtual QFuture<Delay> getDelay(const std::string& url, const std::string& proxyName) = 0;

    // --- files ------------------------------------------------------------------------
    // The core deletes a file or folder of the home's profiles or scripts;
    // "" on success (also without an answer), else the core's message.
    virtual QFuture<std::string> deleteFile(const QString& path) = 0;
};

}  // namespace tessarin
